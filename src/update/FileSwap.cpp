/*
 * Moves a set of new files into a folder as one unit by renames alone, moving any file they
 * replace into a backup folder first and undoing the completed steps in reverse when a rename
 * fails.
 */
#include "update/FileSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace vidmaro::update {

bool renameReplacing(const QString &from, const QString &to)
{
    std::error_code ec;
    // The error_code overload reports failure instead of throwing; encodeName gives the path bytes
    // the file system expects.
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    return !ec;
}

namespace {
// A dangling link is still a file that takes the name.
bool present(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link, so a link to nothing would count as absent without isSymLink().
    return info.exists() || info.isSymLink();
}
} // namespace

bool swapInTogether(const QString &fromFolder, const QString &toFolder, const QString &backupFolder,
                    const QStringList &names, QString &error, const RenameFunction &rename)
{
    const QDir from(fromFolder), to(toFolder), backup(backupFolder);
    for (const QString &name : names) {
        // All new files are checked before anything moves, so a missing one leaves both folders
        // untouched.
        if (!QFileInfo(from.filePath(name)).isFile()) {
            error = QStringLiteral("neue Datei fehlt: ") + name;
            return false;
        }
    }
    if (!QDir().mkpath(backupFolder)) {
        error = QStringLiteral("Sicherungsordner nicht anlegbar: ") + backupFolder;
        return false;
    }

    // What has been done so far, in order, so it can be undone in reverse.
    struct Step {
        QString name;
        bool backedUp = false;
        bool installed = false;
    };
    QList<Step> done;
    bool ok = true;
    for (const QString &name : names) {
        Step step{name};
        if (present(to.filePath(name))) {
            ok = rename(to.filePath(name), backup.filePath(name));
            step.backedUp = ok;
        }
        if (ok) {
            ok = rename(from.filePath(name), to.filePath(name));
            step.installed = ok;
        }
        // A failed step is recorded too, so its backup, if made, is undone.
        done << step;
        if (!ok) {
            error = QStringLiteral("nicht umbenennbar: ") + name;
            break;
        }
    }
    if (ok)
        return true;

    bool restored = true;
    for (qsizetype i = done.size() - 1; i >= 0; --i) {
        const Step &step = done[i];
        const QString target = to.filePath(step.name);
        if (step.backedUp)
            // Replaces the new file when it got in.
            restored = rename(backup.filePath(step.name), target) && restored;
        else if (step.installed)
            restored = QFile::remove(target) && restored;
    }
    if (!restored)
        error += QStringLiteral("; Zurücksetzen unvollständig, die alten Dateien liegen in ") + backupFolder;
    return false;
}

} // namespace vidmaro::update
