#pragma once
// Picture view with layers: layer 0 is the picture itself (a pixmap item), layer 1 an optional
// text layer the user can drag, kept inside the picture. The text layer draws its text with the
// drawing of the text burnt into converted frames (pic::drawOverlayText), at its position in
// picture pixels. Overlays such as a watermark are painted into layer 0 at once (mergeImage),
// so they never stay a layer of their own. One undo state holds the picture as it was last saved.
// Main thread only.

#include <QColor>
#include <QFont>
#include <QGraphicsView>
#include <QImage>

class QGraphicsPixmapItem;
class QGraphicsScene;
class TextLayerItem;

class LayeredPictureView : public QGraphicsView {
    Q_OBJECT
public:
    explicit LayeredPictureView(QWidget *parent = nullptr);
    ~LayeredPictureView() override;

    // Layer 0.
    const QImage &picture() const { return FPicture; }
    void setPicture(const QImage &image);
    // The image the picture operations work on; call pictureChanged() after changing it.
    QImage &bitmap() { return FPicture; }
    void pictureChanged();

    // One undo state.
    void saveUndo() { FUndo = FPicture; }
    // Hands the picture over and forgets it and the undo state, so a caller that writes the
    // next frame into the returned image reuses its memory instead of copying it.
    QImage takePicture();
    bool hasUndo() const { return !FUndo.isNull(); }
    void undo();

    // Paints image into layer 0 with its top-left corner at pos (picture pixels).
    void mergeImage(const QImage &image, QPoint pos);

    // 1 + the text layer when it exists.
    int layerCount() const;
    bool addTextLayer();
    void removeLastLayer();
    bool hasTextLayer() const { return FText != nullptr; }

    // Text layer properties (no effect without a text layer). The size follows the text: the
    // line it stands on (advance and height in its font).
    void setLayerText(const QString &text);
    QString layerText() const;
    void setLayerFont(const QFont &font);
    QFont layerFont() const;
    void setLayerColor(const QColor &color);
    QColor layerColor() const;
    // Top-left corner in picture pixels, kept inside the picture.
    void setLayerPos(QPoint pos);
    QPoint layerPos() const;
    QSize layerSize() const;

    // Shrinks pictures larger than the view; smaller ones are shown 1:1.
    void fitPicture();

signals:
    // The user is dragging the text layer; pos is its clamped top-left corner.
    void layerMoving(QPoint pos);
    void doubleClicked();

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    friend class TextLayerItem;
    QPointF clampLayer(QPointF pos) const;
    // Makes the pixmap of layer 0 from the picture when it changed since.
    void updatePixmap();
    void layerDragged(QPointF pos);

    QGraphicsScene *FScene;
    QGraphicsPixmapItem *FPixmapItem;
    TextLayerItem *FText = nullptr;
    QImage FPicture;
    QImage FUndo;
    // The pixmap lags behind the picture until the view paints: a hidden view (the edit window
    // preparing a video without being shown) never converts its frames.
    bool FPixmapStale = false;
};
