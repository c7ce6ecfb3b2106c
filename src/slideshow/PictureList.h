#pragma once
// The slideshow's picture list: a list of full paths that also takes picture files dropped on
// it from the file manager.

#include <QListWidget>
#include <QStringList>

class PictureList : public QListWidget {
    Q_OBJECT
public:
    explicit PictureList(QWidget *parent = nullptr);

    // Drops are taken only while this is true (not during a run).
    bool acceptsPictures = true;

    // Local files of a drop: the pictures in drop order, and the rest.
    static void sortDroppedFiles(const QList<QUrl> &urls, QStringList *pictures, QStringList *others);

signals:
    // Files dropped on the list: the picture files among them, and the ones that are not.
    void picturesDropped(const QStringList &pictures, const QStringList &others);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool wanted(const QMimeData *data) const;
};
