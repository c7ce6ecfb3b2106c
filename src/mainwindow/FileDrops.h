#pragma once
// Files dropped from a file manager onto the job list or the fast-join list: which of the
// dropped addresses become files of the add commands, and the filter that takes the drops for
// a list without changing the list's own class.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QMimeData;

namespace vidmaro {

struct DroppedFiles {
    QStringList files;     // local files, in the order dropped; a folder's files by name
    QStringList notLocal;  // addresses that are no file of this computer (shown, not taken)
    QStringList emptyDirs; // dropped folders without a file of the patterns
};

// Local files are taken as they are (the add command checks them as it checks the dialog's
// choice); a folder gives its files that match `folderPatterns` ("*.mp4", any case), not
// those of its subfolders.
DroppedFiles droppedFiles(const QList<QUrl> &urls, const QStringList &folderPatterns);
// The patterns of one description of a dialog filter ("Video Files" of the video dialog).
QStringList filterPatterns(const QString &dialogFilter, const QString &description);
// At least one dropped address is a local file or folder: only then is the drop welcome.
bool hasLocalFiles(const QMimeData *mime);

QString notLocalMessage(const QStringList &urls);
QString noVideosInFolderMessage(const QString &folder);

// Takes file drops for the widget it is installed on (a list's viewport): `accepts` says
// whether the list takes files now, `dropped` gets the addresses.
class FileDropFilter : public QObject {
public:
    FileDropFilter(std::function<bool()> accepts, std::function<void(const QList<QUrl> &)> dropped,
                   QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    std::function<bool()> FAccepts;
    std::function<void(const QList<QUrl> &)> FDropped;
};

} // namespace vidmaro
