/*
 * Picks the folder for the program's writable files: the program folder when this user may write
 * there, otherwise the per-user configuration folder, created first. Each answer ends with a
 * separator, so a file name can be appended directly.
 */
#include "common/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vidmaro {

namespace {

// Write and search permission are both needed to create a file inside the folder.
bool folderWritable(const QString &folder)
{
#ifdef Q_OS_UNIX
    // The system's own answer for this user (permission bits, read-only mounts).
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#else
    return QFileInfo(folder).isWritable();
#endif
}

QString withSeparator(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QDir::separator();
}

} // namespace

QString writableProgramFolder(const QString &programFolder,
                              const std::function<bool(const QString &)> &canWrite,
                              const QString &configFolder)
{
    // A given canWrite replaces the system check, so tests can choose the outcome.
    const bool writable = canWrite ? canWrite(programFolder) : folderWritable(programFolder);
    if (writable)
        return withSeparator(programFolder);
    const QString config = configFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                               : configFolder;
    // With no configuration folder known, the program folder is returned even though it failed the
    // check.
    if (config.isEmpty())
        return withSeparator(programFolder);
    QDir().mkpath(config);
    return withSeparator(QDir::toNativeSeparators(config));
}

} // namespace vidmaro
