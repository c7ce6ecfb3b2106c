#pragma once
// Output names held before a run: a task writes its output as target + ".part" and renames it
// when complete. Reserving a name creates that ".part" exclusively and locks it, so two tasks,
// or two Vidmaro processes converting into one folder, never pick the same target. QtCore only.
//
// Names are in the engine's form (engine/FileName.h): they go to the system as their bytes.

#include <QString>
#include <QStringList>
#include <functional>

namespace vidmaro::engine {

// The file a task writes while it is not complete: target + ".part".
QString partFileName(const QString &target);
// The name a stopped task's part is kept under: "<base>_abgebrochen<.ext>" beside the target, or
// "<base>_abgebrochen<n><.ext>" for the first n = 1, 2, ... whose name `exists` says is free.
// Empty when none of the first million is.
QString stoppedFileName(const QString &target, const std::function<bool(const QString &)> &exists);

// A target name held for one output of this process. Holding it means its ".part" file exists, was
// created exclusively (O_CREAT|O_EXCL) by us and is locked by us (flock LOCK_EX on our descriptor,
// so the lock ends with the process, also on SIGKILL). Move-only. The destructor (and release())
// closes it and removes the ".part" when it is still the very file we created (same device/inode)
// and still empty; a .part the engine renamed or filled is left.
// One object is used by one thread at a time (its owner's).
class OutputReservation {
public:
    OutputReservation() = default;
    OutputReservation(OutputReservation &&other) noexcept;
    OutputReservation &operator=(OutputReservation &&other) noexcept;
    OutputReservation(const OutputReservation &) = delete;
    OutputReservation &operator=(const OutputReservation &) = delete;
    ~OutputReservation();
    bool isValid() const;
    QString target() const; // the reserved final name (empty when invalid)
    void release();

private:
    friend struct ReservationAccess;
    int m_fd = -1;
    QString m_target;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

struct ReserveRequest {
    // candidate(0) is the wanted name, candidate(n) the n-th numbered alternative (e.g. clip_New.mp4,
    // clip_New1.mp4 ..).
    std::function<QString(int n)> candidate;
    // An existing final file under the candidate may be replaced (never one of `inputs`, never a
    // non-regular file).
    bool overwrite = false;
    // Files the run reads (sources, parts to join): a candidate that is the same file as one of them
    // (file identity: device+inode through links, as the engine's same-file check) is never taken,
    // overwrite or not.
    QStringList inputs;
    int maxTries = 10000;
};

// Reserves the first candidate that is free: its ".part" created exclusively and locked, and then
// (in this order, so two processes racing for one name never both win) the final name checked:
// absent, or (overwrite) a regular file that is no input. A ".part" that exists but whose lock can
// be taken (flock LOCK_NB succeeds: its writer is dead) is stale: it is removed and the candidate
// tried again; one whose lock is held (another task or process is writing it, including another
// reservation of this process) is taken: next candidate. A ".part" that is one of the inputs, or no
// regular file, is never removed: next candidate. Invalid result with *error set (system error
// text, the folder named) when the folder cannot be written or does not exist (stop at once, don't
// loop).
OutputReservation reserveOutput(const ReserveRequest &request, QString *error = nullptr);

} // namespace vidmaro::engine
