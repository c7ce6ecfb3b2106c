/*
 * Implements the ".part" protocol with POSIX calls. A task first asks whether it writes through a
 * part at all. It then takes a PartHold: open or create the name, check that it is a regular file,
 * flock it, and confirm that the name still leads to the locked inode. At the end the part is
 * removed, or renamed without replacing anything. Identities are device+inode pairs from fstat or
 * lstat, so every check compares files, not names. A mutex-guarded set of the identities of parts
 * held by this process's reservations lets take() accept a lock that its caller already holds.
 */
#include "engine/PartFile.h"

#include "engine/OutputReservation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vidmaro::engine {

bool writesThroughPart(bool muxerOpensItsOwnFiles, const QString &target, const FileIdentity &targetNow)
{
    if (muxerOpensItsOwnFiles)
        return false;
    // "-" and "pipe:..." name standard output or a pipe, which cannot be written under another
    // name and renamed afterwards.
    if (target == QLatin1String("-") || target.startsWith(QLatin1String("pipe:")))
        return false;
    // An existing target that is no regular file is written as named: /dev/null exists and is a
    // device, so this gives false.
    return !targetNow.exists || targetNow.regular;
}

FileIdentity descriptorIdentity(int fd)
{
    FileIdentity id;
    struct stat st {};
    // On a negative descriptor or a failed fstat the identity stays default with exists false, so
    // nameLeadsTo and isReservedPart reject it.
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return id;
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    return id;
}

bool nameTaken(const QByteArray &path)
{
    struct stat st {};
    // lstat, not stat: a dangling symbolic link counts as taken, so no rename ever lands through
    // it.
    return ::lstat(path.constData(), &st) == 0;
}

bool nameLeadsTo(const QByteArray &path, const FileIdentity &id)
{
    struct stat st {};
    // lstat together with S_ISREG means that a symbolic link pointing to the file does not count
    // as leading to it.
    return id.exists && ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           quint64(st.st_dev) == id.device && quint64(st.st_ino) == id.inode;
}

bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the call or the flag is not supported here; any other failure, EEXIST
    // included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // File systems without it: a hard link is refused on an existing name just as well.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    // Nor hard links (FAT): look, then rename; only this last step can race.
    if (nameTaken(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

QString keepStoppedPart(const QByteArray &partPath, const QString &target, std::string *error)
{
    // `taken` counts any directory entry at all, so a dangling link or a folder under a candidate
    // also makes stoppedFileName move on.
    const auto taken = [](const QString &name) { return nameTaken(absoluteFileNameBytes(name)); };
    // A name found free can be taken by someone else before the rename: then the next one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = stoppedFileName(target, taken);
        if (name.isEmpty())
            break;
        if (renameNoReplace(partPath, absoluteFileNameBytes(name)))
            return name;
        // Only EEXIST means that the name was taken in between; any other error ends the loop with
        // the system's text.
        if (errno != EEXIST) {
            *error = std::strerror(errno);
            return {};
        }
    }
    *error = "no free name";
    return {};
}

namespace {

std::mutex registryMutex;
// The (device, inode) pairs of the parts held by this process's reservations.
std::set<std::pair<quint64, quint64>> registry; // under registryMutex

} // namespace

void registerReservedPart(const FileIdentity &id)
{
    std::lock_guard lock(registryMutex);
    registry.insert({id.device, id.inode});
}

void unregisterReservedPart(const FileIdentity &id)
{
    std::lock_guard lock(registryMutex);
    registry.erase({id.device, id.inode});
}

bool isReservedPart(const FileIdentity &id)
{
    std::lock_guard lock(registryMutex);
    // A default identity (exists false) never matches, even when some registered pair happens to
    // be (0, 0).
    return id.exists && registry.count({id.device, id.inode}) > 0;
}

PartHold::~PartHold()
{
    close();
}

bool PartHold::take(const QByteArray &path, std::string *error)
{
    // Any earlier descriptor is closed first, so one hold covers one path at a time.
    close();
    m_path = path;
    // A few rounds: the file we opened may be removed as stale by a reservation before we lock it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool created = true;
        // O_NONBLOCK: a FIFO under the name must not hang the task; it is refused below.
        int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            // The name already exists, so it is opened without O_CREAT; ENOENT means it vanished
            // between the two opens, and the round repeats.
            fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                continue;
        }
        if (fd < 0) {
            *error = errno == ELOOP ? std::string("a symbolic link has the name") : std::strerror(errno);
            return false;
        }
        const FileIdentity id = descriptorIdentity(fd);
        if (!id.regular) {
            ::close(fd);
            *error = "it is no regular file";
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (created) { // being removed as stale right now
                ::close(fd);
                continue;
            }
            // A lock held by a registered reservation of this process is accepted; this descriptor
            // then stays unlocked, and the reservation's lock covers the file.
            if (!isReservedPart(id)) {
                ::close(fd);
                *error = "another task or program is writing it";
                return false;
            }
        }
        // The name is checked after locking: a stale-part removal between open and flock would
        // otherwise leave us holding an unlinked file.
        if (!nameLeadsTo(path, id)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_created = created;
        m_id = id;
        return true;
    }
    *error = "it keeps being replaced";
    return false;
}

bool PartHold::intact() const
{
    return m_fd >= 0 && nameLeadsTo(m_path, m_id);
}

bool PartHold::remove(bool emptyOnly)
{
    if (!intact())
        return false;
    struct stat st {};
    // The size comes from the descriptor, so it is that of the held file; a failed fstat keeps the
    // file as well.
    if (emptyOnly && (::fstat(m_fd, &st) != 0 || st.st_size != 0))
        return false;
    return ::unlink(m_path.constData()) == 0;
}

void PartHold::close()
{
    // m_path and m_id stay as they are after closing; intact() is false anyway because m_fd is -1.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_created = false;
}

} // namespace vidmaro::engine
