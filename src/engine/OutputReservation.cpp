/*
 * Reserves an output name by creating and exclusively flocking a ".part" placeholder beside it;
 * whoever holds that lock alone decides whether the final name is free. reserveOutput walks
 * candidate names from the request and retries a name when a stale placeholder was removed. The
 * winner becomes a move-only OutputReservation that owns the descriptor and lock. On release it
 * removes the placeholder only while the name still leads to that same file and the file is empty.
 */
#include "engine/OutputReservation.h"

#include "engine/FileName.h"
#include "engine/PartFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vidmaro::engine {

QString partFileName(const QString &target)
{
    return target + QLatin1String(".part");
}

// Example: /v/clip.mp4 gives /v/clip_abgebrochen.mp4, then /v/clip_abgebrochen1.mp4 and so on.
// Without an exists check the first name is returned; after a million taken names the result is
// empty.
QString stoppedFileName(const QString &target, const std::function<bool(const QString &)> &exists)
{
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = target.lastIndexOf(QLatin1Char('.'));
    // For /v/.hidden the dot sits right after the slash, and for a.b/c the dot lies before it;
    // neither counts as an extension.
    const bool hasExtension = dot > slash + 1; // ".hidden" is a name without one
    const QString base = hasExtension ? target.left(dot) : target;
    const QString extension = hasExtension ? target.mid(dot) : QString();
    for (int n = 0; n < 1000000; ++n) {
        const QString name =
            base + QLatin1String("_abgebrochen") + (n > 0 ? QString::number(n) : QString()) + extension;
        if (!exists || !exists(name))
            return name;
    }
    return {};
}

// The one place that builds a held reservation.
struct ReservationAccess {
    // Also registers the placeholder's identity, which release unregisters.
    static OutputReservation make(int fd, const QString &target, const FileIdentity &id)
    {
        OutputReservation r;
        r.m_fd = fd;
        r.m_target = target;
        r.m_device = id.device;
        r.m_inode = id.inode;
        registerReservedPart(id);
        return r;
    }
};

// The source is left with descriptor -1, so its destructor releases nothing.
OutputReservation::OutputReservation(OutputReservation &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_target(std::move(other.m_target)), m_device(other.m_device),
      m_inode(other.m_inode)
{
    other.m_target.clear();
}

OutputReservation &OutputReservation::operator=(OutputReservation &&other) noexcept
{
    // The current reservation is released first, giving up its lock and empty placeholder before
    // the other's are taken over.
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_target = std::move(other.m_target);
        other.m_target.clear();
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

OutputReservation::~OutputReservation()
{
    release();
}

bool OutputReservation::isValid() const
{
    return m_fd >= 0;
}

QString OutputReservation::target() const
{
    return isValid() ? m_target : QString();
}

void OutputReservation::release()
{
    if (m_fd < 0)
        return;
    // The identity is rebuilt from the saved device and inode, so nameLeadsTo checks that the
    // ".part" name still leads to this very file. Closing the descriptor drops the lock.
    FileIdentity id;
    id.exists = id.regular = true;
    id.device = m_device;
    id.inode = m_inode;
    // Still under our lock: only our own placeholder, and only while nothing was written into it.
    struct stat st {};
    const QByteArray part = fileNameBytes(partFileName(m_target));
    if (nameLeadsTo(part, id) && ::fstat(m_fd, &st) == 0 && st.st_size == 0)
        ::unlink(part.constData());
    unregisterReservedPart(id);
    ::close(m_fd);
    m_fd = -1;
    m_target.clear();
}

namespace {

// Won carries the locked descriptor, Taken moves on to the next candidate, Again retries the same
// name, and Error ends the search.
enum class Outcome { Won, Taken, Again, Error };

struct Attempt {
    Outcome outcome = Outcome::Error;
    int fd = -1;
    FileIdentity id;
    int err = 0;
};

bool isInput(const FileIdentity &id, const std::vector<FileIdentity> &inputs)
{
    for (const FileIdentity &in : inputs)
        if (id == in)
            return true;
    return false;
}

// A ".part" is already there: held by a writer (taken), stale (removed under its lock: try
// again), or something we must not touch (taken).
Attempt inspectExistingPart(const QByteArray &part, const std::vector<FileIdentity> &inputs)
{
    Attempt a;
    // O_NOFOLLOW refuses a symbolic link under the ".part" name, and O_NONBLOCK keeps opening a
    // special file from blocking. ENOENT means the placeholder vanished meanwhile, so the name is
    // tried again; any other failure counts as taken.
    const int fd = ::open(part.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        a.outcome = errno == ENOENT ? Outcome::Again : Outcome::Taken;
        return a;
    }
    const FileIdentity id = descriptorIdentity(fd);
    // A non-regular file, one of the task's inputs, or a lock still held by a live writer is left
    // alone.
    if (!id.regular || isInput(id, inputs) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        a.outcome = Outcome::Taken;
        return a;
    }
    // Its writer is gone; we hold its lock now, so nobody else removes or takes it meanwhile.
    if (nameLeadsTo(part, id) && ::unlink(part.constData()) != 0) {
        a.err = errno;
        ::close(fd);
        a.outcome = a.err == ENOENT ? Outcome::Again : Outcome::Error;
        return a;
    }
    ::close(fd);
    a.outcome = Outcome::Again;
    return a;
}

Attempt tryCandidate(const QString &candidate, const ReserveRequest &request,
                     const std::vector<FileIdentity> &inputs)
{
    Attempt a;
    const QByteArray part = fileNameBytes(partFileName(candidate));
    // O_EXCL makes creation atomic, so at most one party creates the placeholder.
    const int fd = ::open(part.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return inspectExistingPart(part, inputs);
        a.err = errno;
        return a;
    }
    const FileIdentity id = descriptorIdentity(fd);
    // Someone took our new file for a stale one between its creation and our lock: again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !nameLeadsTo(part, id)) {
        ::close(fd);
        a.outcome = Outcome::Again;
        return a;
    }
    // Only now the final name: whoever holds the part decides about it, so two never both win.
    const QByteArray finalName = fileNameBytes(candidate);
    // With overwrite, an existing final name counts as free only when it is a regular file that is
    // not one of the inputs.
    bool free = !nameTaken(finalName);
    if (!free && request.overwrite) {
        const FileIdentity existing = fileIdentity(finalName);
        free = existing.regular && !isInput(existing, inputs);
    }
    if (!free) {
        ::unlink(part.constData()); // our own, under our lock
        ::close(fd);
        a.outcome = Outcome::Taken;
        return a;
    }
    a.outcome = Outcome::Won;
    a.fd = fd;
    a.id = id;
    return a;
}

QString folderError(const QString &candidate, int err)
{
    const QString folder = displayFileName(fileNameFromBytes(folderOf(fileNameBytes(candidate))));
    return QStringLiteral("Cannot create a file in the folder '%1': %2")
        .arg(folder, QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

// The error text is written only when error is non-null. Every failure returns an invalid
// reservation. Inputs that do not exist are skipped, and the others are compared by identity
// rather than by name.
OutputReservation reserveOutput(const ReserveRequest &request, QString *error)
{
    const auto setError = [error](const QString &text) {
        if (error)
            *error = text;
    };
    if (!request.candidate) {
        setError(QStringLiteral("No output name to reserve"));
        return {};
    }
    std::vector<FileIdentity> inputs;
    for (const QString &in : request.inputs) {
        const FileIdentity id = fileIdentity(absoluteFileNameBytes(in));
        if (id.exists)
            inputs.push_back(id);
    }
    QString last;
    for (int n = 0; n < request.maxTries; ++n) {
        const QString candidate = request.candidate(n);
        if (candidate.isEmpty()) {
            setError(QStringLiteral("No output name to reserve"));
            return {};
        }
        last = candidate;
        // A stale part is removed and the same name tried again, a few times at most.
        for (int round = 0; round < 8; ++round) {
            const Attempt a = tryCandidate(candidate, request, inputs);
            if (a.outcome == Outcome::Won)
                return ReservationAccess::make(a.fd, candidate, a.id);
            if (a.outcome == Outcome::Error) {
                setError(folderError(candidate, a.err));
                return {};
            }
            // Taken moves to the next candidate; eight Again rounds on one name also move on.
            if (a.outcome == Outcome::Taken)
                break;
        }
    }
    // With maxTries 0 no candidate is tried, and the message names an empty file name.
    setError(QStringLiteral("No free output name beside '%1' after %2 tries")
                 .arg(displayFileName(last))
                 .arg(request.maxTries));
    return {};
}

} // namespace vidmaro::engine
