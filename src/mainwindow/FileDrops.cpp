#include "mainwindow/FileDrops.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>

namespace vidmaro {

DroppedFiles droppedFiles(const QList<QUrl> &urls, const QStringList &folderPatterns)
{
    DroppedFiles out;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            out.notLocal << url.toDisplayString();
            continue;
        }
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        if (!info.isDir()) {
            // Missing files too: the add command names them as it names a vanished choice.
            out.files << path;
            continue;
        }
        const QFileInfoList entries = QDir(path).entryInfoList(
            folderPatterns, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
        if (entries.isEmpty())
            out.emptyDirs << path;
        for (const QFileInfo &entry : entries)
            out.files << entry.absoluteFilePath();
    }
    return out;
}

QStringList filterPatterns(const QString &dialogFilter, const QString &description)
{
    const QStringList parts = dialogFilter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i] != description)
            continue;
        // QDir matches them whatever the case of the names (QDir::CaseSensitive is not set).
        return parts[i + 1].split(u';', Qt::SkipEmptyParts);
    }
    return {};
}

bool hasLocalFiles(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

QString notLocalMessage(const QStringList &urls)
{
    return QStringLiteral("Nur Dateien dieses Computers können hinzugefügt werden, nicht übernommen:\n") +
           urls.join(u'\n');
}

QString noVideosInFolderMessage(const QString &folder)
{
    return QStringLiteral("Im Ordner \"%1\" sind keine Videodateien !").arg(QDir::toNativeSeparators(folder));
}

FileDropFilter::FileDropFilter(std::function<bool()> accepts,
                               std::function<void(const QList<QUrl> &)> dropped, QObject *parent)
    : QObject(parent), FAccepts(std::move(accepts)), FDropped(std::move(dropped))
{
}

bool FileDropFilter::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(e);
        if (hasLocalFiles(drag->mimeData()) && FAccepts()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(e);
        // The state may have changed since the drag entered (a run started meanwhile).
        if (!hasLocalFiles(drop->mimeData()) || !FAccepts()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The file manager waits for the end of the drop: the files are probed afterwards,
        // with messages that may need the user, not inside its drag.
        const QList<QUrl> urls = drop->mimeData()->urls();
        QTimer::singleShot(0, this, [this, urls] { FDropped(urls); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, e);
    }
}

} // namespace vidmaro
