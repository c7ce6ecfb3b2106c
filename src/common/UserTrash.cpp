#include "common/UserTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vidmaro {

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
static bool ownerOnlyFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return info.isWritable();
    if (!QDir().mkpath(path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(path).isDir();
}
#endif

QString userTrashFolder()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home))
            return {};
        dataHome = home + QStringLiteral("/.local/share");
    }
    const QString trash = QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
    if (!ownerOnlyFolder(trash) || !ownerOnlyFolder(trash + QStringLiteral("/files")) ||
        !ownerOnlyFolder(trash + QStringLiteral("/info")))
        return {};
    return trash;
#else
    return {};
#endif
}

TrashOutcome moveToUserTrash(const QString &path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without the user's trash Qt falls back to "files" and "info" folders in the current
    // folder, which is no trash at all; so the trash is made first, or nothing is moved.
    if (userTrashFolder().isEmpty())
        return TrashOutcome::NoTrash;
#endif
    QString where;
    if (!QFile::moveToTrash(path, &where))
        return TrashOutcome::NoTrash;
    return TrashOutcome::Moved;
}

} // namespace vidmaro
