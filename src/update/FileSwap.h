#pragma once
// Puts a set of checked files into a folder together: either all of them take their place or,
// when any step fails, the folder is as it was. The files it replaces are moved aside into a
// backup folder first and stay there until every new file is in place, so a failure half-way
// can be rolled back. Every step is a rename within one file system. Window-free; runs on the
// caller's thread.

#include <QString>
#include <QStringList>
#include <functional>

namespace vidmaro::update {

// Renames from to to, replacing an existing file to (as rename(2) does); true on success.
using RenameFunction = std::function<bool(const QString &from, const QString &to)>;
bool renameReplacing(const QString &from, const QString &to);

// Moves each of names from fromFolder into toFolder; a file of that name already in toFolder
// goes to backupFolder first (created when missing). Returns true when all are in place. On
// false nothing in toFolder has changed, unless error says the rollback itself failed.
// The new files must all be in fromFolder, else nothing is moved. The backups are left for the
// caller to remove.
bool swapInTogether(const QString &fromFolder, const QString &toFolder, const QString &backupFolder,
                    const QStringList &names, QString &error, const RenameFunction &rename = renameReplacing);

} // namespace vidmaro::update
