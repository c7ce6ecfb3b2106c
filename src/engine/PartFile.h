#pragma once
// The ".part" file a task writes before its output is complete: whether a task writes through
// one, holding it while writing, and giving it its last name. Used by the task and by
// OutputReservation; callers outside the engine use OutputReservation.h.
//
// Everyone who removes a ".part" holds its flock lock and has checked, under that lock, that the
// name still leads to the locked file. So a ".part" whose lock is held is never removed by
// another writer, and one that was created but not yet locked may be taken for a stale one
// and removed: its creator sees that the name no longer leads to its file and tries again.

#include "engine/FileName.h"

#include <QByteArray>
#include <QString>
#include <string>

namespace vidmaro::engine {

// Whether an output is written through its ".part": a file the engine writes itself (the muxer
// opens no file of its own, as image sequences do), whose target is absent or a regular file.
// Devices (/dev/null), the names "-" and "pipe:..." and folders are written as named.
bool writesThroughPart(bool muxerOpensItsOwnFiles, const QString &target, const FileIdentity &targetNow);

// Identity of an open file.
FileIdentity descriptorIdentity(int fd);
// Whether anything has the name (a dangling symbolic link too).
bool nameTaken(const QByteArray &path);
// Whether the name leads to that regular file itself (not through a symbolic link).
bool nameLeadsTo(const QByteArray &path, const FileIdentity &id);
// Renames without replacing anything; false with errno EEXIST when `to` exists.
bool renameNoReplace(const QByteArray &from, const QByteArray &to);

// Moves a stopped task's part onto stoppedFileName(target) (the first free one); that name, or
// an empty one with *error when it could not be moved.
QString keepStoppedPart(const QByteArray &partPath, const QString &target, std::string *error);

// Held ".part" files of this process's reservations (by identity), so that the task writing
// for a reservation knows that the lock it finds held is its caller's. Thread-safe.
void registerReservedPart(const FileIdentity &id);
void unregisterReservedPart(const FileIdentity &id);
bool isReservedPart(const FileIdentity &id);

// The task's hold on its ".part" while it writes: a descriptor of the file, locked unless a
// reservation of this process already holds the lock. Owned by the task's worker thread.
class PartHold {
public:
    PartHold() = default;
    PartHold(const PartHold &) = delete;
    PartHold &operator=(const PartHold &) = delete;
    ~PartHold();

    // Opens (creating it when absent) and locks the part; false and *error when it is no
    // regular file or another task or program writes it.
    bool take(const QByteArray &path, std::string *error);
    bool held() const { return m_fd >= 0; }
    bool created() const { return m_created; }
    const QByteArray &path() const { return m_path; }
    const FileIdentity &identity() const { return m_id; }
    // Whether the name still leads to the held file.
    bool intact() const;
    // Removes the name while it still leads to the held file; emptyOnly: only when nothing was
    // written into it. Whether it was removed.
    bool remove(bool emptyOnly);
    void close();

private:
    int m_fd = -1;
    bool m_created = false;
    QByteArray m_path;
    FileIdentity m_id;
};

} // namespace vidmaro::engine
