#pragma once
// Moving a file to the user's trash. On Linux that is the freedesktop.org trash
// ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash, with its
// "files" and "info" folders), made when a fresh account has none yet; elsewhere the system's
// own recycle bin.

#include <QString>

namespace vidmaro {

// The user's trash folder, its "files" and "info" folders made (owner only) when missing;
// empty when it cannot be had (no home folder, nothing may be written there). Linux only; an
// empty text elsewhere.
QString userTrashFolder();

enum class TrashOutcome {
    Moved,   // the file is in the trash
    NoTrash, // no trash to be had for it: nothing was moved
};
TrashOutcome moveToUserTrash(const QString &path);

} // namespace vidmaro
