#pragma once
// Vertical strip of thumbnails, one item per picture with three texts (top, info line,
// bottom). The full picture stays with its item, so callers get the bitmap back unscaled.
// A left or right click selects an item and emits imageSelected.

#include <QImage>
#include <QListWidget>

class ThumbnailStrip : public QListWidget {
    Q_OBJECT
public:
    explicit ThumbnailStrip(QWidget *parent = nullptr);

    int imageCount() const { return count(); }
    int appendImage(const QImage &image);
    void setImage(int index, const QImage &image);
    QImage image(int index) const;
    void removeImage(int index);
    void clearImages() { clear(); }

    void setTexts(int index, const QString &top, const QString &info, const QString &bottom);
    QString topText(int index) const;
    QString infoText(int index) const;
    QString bottomText(int index) const;

    void setSelectedIndex(int index);
    int selectedIndex() const { return currentRow(); }

    QSize thumbSize() const { return FThumbSize; }

signals:
    void imageSelected(int index);

protected:
    void mousePressEvent(QMouseEvent *e) override;

private:
    enum Role { ImageRole = Qt::UserRole + 1, TopRole, InfoRole, BottomRole };
    void refreshText(QListWidgetItem *item);
    QIcon iconFor(const QImage &image) const;

    QSize FThumbSize{150, 130};
};
