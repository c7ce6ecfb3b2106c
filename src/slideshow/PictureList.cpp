/*
 * Takes local files dragged onto the picture list from outside. Drag-enter and drag-move events
 * ask wanted() whether to accept. The drop runs the same test, splits the files with
 * sortDroppedFiles and emits both lists through picturesDropped. The list's own items are left for
 * the receiver to change.
 */
#include "slideshow/PictureList.h"

#include "slideshow/SlideshowRules.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

PictureList::PictureList(QWidget *parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    // In a scroll area the viewport receives the drag events, so it must accept drops as well as
    // the widget.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void PictureList::sortDroppedFiles(const QList<QUrl> &urls, QStringList *pictures, QStringList *others)
{
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // Only existing files with a picture suffix count as pictures, stored as absolute paths;
        // folders and other files go to others as given.
        if (info.isFile() && vidmaro::slideshow::isPictureFileName(path))
            *pictures << info.absoluteFilePath();
        else
            *others << path;
    }
}

bool PictureList::wanted(const QMimeData *data) const
{
    // A drag is wanted only if it carries at least one local file, even when that file is not a
    // picture.
    if (!acceptsPictures || !isEnabled() || !data || !data->hasUrls())
        return false;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

void PictureList::dragEnterEvent(QDragEnterEvent *event)
{
    if (wanted(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PictureList::dragMoveEvent(QDragMoveEvent *event)
{
    if (wanted(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PictureList::dropEvent(QDropEvent *event)
{
    if (!wanted(event->mimeData())) {
        event->ignore();
        return;
    }
    QStringList pictures, others;
    sortDroppedFiles(event->mimeData()->urls(), &pictures, &others);
    event->acceptProposedAction();
    emit picturesDropped(pictures, others);
}
