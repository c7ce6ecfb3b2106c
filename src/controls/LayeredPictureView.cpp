/*
 * Shows a picture in a graphics scene as a pixmap item, with an optional movable text item above
 * it, and keeps the picture itself as a QImage that edits, merges and undo change. Every change to
 * the picture goes through pictureChanged(), which marks the pixmap stale, sizes the scene rect to
 * the picture, pulls the text item back inside it and refits the view. The pixmap is rebuilt only
 * in paintEvent. The text item asks the view to clamp each position it moves to, and it reports
 * user drags back through layerDragged(), which emits layerMoving().
 */
#include "controls/LayeredPictureView.h"

#include "rules/PictureOps.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <utility>

// The text layer draws its text with the burnt-in text's own drawing, at the layer's position
// in picture pixels: the preview's text is the output's text.
class TextLayerItem : public QGraphicsItem {
public:
    // Movable so the user can drag it. ItemSendsGeometryChanges is needed for itemChange() to
    // receive the position changes that clamp and report the drag. Z value 1 keeps it above the
    // pixmap item, which stays at the default 0.
    explicit TextLayerItem(LayeredPictureView *view) : FView(view)
    {
        setFlag(ItemIsMovable);
        setFlag(ItemSendsGeometryChanges);
        setZValue(1);
    }

    QString text() const { return FText; }
    QFont font() const { return FFont; }
    QColor color() const { return FColor; }
    // Text and font both change the ink rectangle, so they share change(). The colour leaves the
    // geometry alone and only repaints.
    void setText(const QString &text) { change(text, FFont); }
    void setFont(const QFont &font) { change(FText, font); }
    void setColor(const QColor &color)
    {
        FColor = color;
        update();
    }
    // The line the text stands on: its advance and its height.
    QSizeF lineSize() const { return vidmaro::pic::measuredTextSize(FFont, FText); }

    // The bounding rectangle is the text's ink as computed by overlayTextInk, not the line size.
    // It is refreshed in change() after prepareGeometryChange().
    QRectF boundingRect() const override { return FInk; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        // Draws at the item origin, and the item's position supplies the offset. The scene is the
        // picture at 1:1 and only the view is scaled, so that offset is in picture pixels.
        vidmaro::pic::drawOverlayText(*painter, FFont, FColor, FText, QPointF(0, 0));
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        // Every move, whether by drag or by setPos, is pulled inside the picture and rounded
        // before it takes effect.
        if (change == ItemPositionChange)
            return FView->clampLayer(value.toPointF());
        // Only moves made while the mouse is pressed on the item are reported. setPos calls from
        // the view stay silent and emit no layerMoving().
        if (change == ItemPositionHasChanged && FDragging)
            FView->layerDragged(pos());
        return QGraphicsItem::itemChange(change, value);
    }
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override
    {
        FDragging = true;
        QGraphicsItem::mousePressEvent(e);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override
    {
        // The flag is cleared after the base handler, so the drag counts until the release has
        // been handled.
        QGraphicsItem::mouseReleaseEvent(e);
        FDragging = false;
    }

private:
    void change(const QString &text, const QFont &font)
    {
        // prepareGeometryChange() must come before the ink rectangle changes, or the scene would
        // keep the old bounding rect and leave stale pixels.
        prepareGeometryChange();
        FText = text;
        FFont = font;
        FInk = vidmaro::pic::overlayTextInk(FFont, FText);
        update();
    }

    LayeredPictureView *FView;
    QString FText;
    QFont FFont;
    QColor FColor = Qt::yellow;
    QRectF FInk;
    bool FDragging = false;
};

LayeredPictureView::LayeredPictureView(QWidget *parent)
    : QGraphicsView(parent), FScene(new QGraphicsScene(this)), FPixmapItem(new QGraphicsPixmapItem)
{
    setScene(FScene);
    FScene->addItem(FPixmapItem);
    FPixmapItem->setTransformationMode(Qt::SmoothTransformation);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    setRenderHint(QPainter::SmoothPixmapTransform);
}

LayeredPictureView::~LayeredPictureView() = default;

void LayeredPictureView::setPicture(const QImage &image)
{
    FPicture = image;
    pictureChanged();
}

QImage LayeredPictureView::takePicture()
{
    // std::exchange leaves FPicture null and the undo image is dropped too, so the view keeps no
    // reference to the returned image's data.
    FUndo = QImage();
    return std::exchange(FPicture, QImage());
}

void LayeredPictureView::pictureChanged()
{
    FPixmapStale = true;
    if (isVisible())
        viewport()->update();
    // The scene rect follows the picture size, so the fit and the text clamp work in picture
    // pixels. A null picture gives an empty rect.
    FScene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(FPicture.size())));
    // A smaller new picture could leave the text outside it, so the text is clamped again.
    if (FText)
        FText->setPos(clampLayer(FText->pos()));
    fitPicture();
}

void LayeredPictureView::undo()
{
    // FUndo is not cleared on restore, so repeated undo() calls all return to the same saved
    // state.
    if (FUndo.isNull())
        return;
    FPicture = FUndo;
    pictureChanged();
}

void LayeredPictureView::mergeImage(const QImage &image, QPoint pos)
{
    if (FPicture.isNull() || image.isNull())
        return;
    // Pictures in any other format are converted to ARGB32 first, so QPainter draws the overlay,
    // alpha included, onto a 32-bit image.
    if (FPicture.format() != QImage::Format_ARGB32 && FPicture.format() != QImage::Format_RGB32)
        FPicture = FPicture.convertToFormat(QImage::Format_ARGB32);
    {
        // The painter lives in its own block so it has finished with the image before
        // pictureChanged() hands it on.
        QPainter p(&FPicture);
        p.drawImage(pos, image);
    }
    pictureChanged();
}

int LayeredPictureView::layerCount() const
{
    return FText ? 2 : 1;
}

bool LayeredPictureView::addTextLayer()
{
    // Only one text layer can exist. A second request returns false and leaves the existing one.
    if (FText)
        return false;
    // A new layer starts at the scene origin with empty text and a yellow colour.
    FText = new TextLayerItem(this);
    FScene->addItem(FText);
    return true;
}

void LayeredPictureView::removeLastLayer()
{
    if (!FText)
        return;
    // The item is removed from the scene before it is deleted and the pointer is cleared, so
    // layerCount() and the accessors fall back to their layer-less results.
    FScene->removeItem(FText);
    delete FText;
    FText = nullptr;
}

void LayeredPictureView::setLayerText(const QString &text)
{
    if (FText) {
        FText->setText(text);
        // New text changes the line size, so the current position is clamped again to keep a
        // longer layer inside the picture.
        FText->setPos(clampLayer(FText->pos()));
    }
}

QString LayeredPictureView::layerText() const
{
    return FText ? FText->text() : QString();
}

void LayeredPictureView::setLayerFont(const QFont &font)
{
    if (FText) {
        FText->setFont(font);
        FText->setPos(clampLayer(FText->pos()));
    }
}

QFont LayeredPictureView::layerFont() const
{
    return FText ? FText->font() : QFont();
}

void LayeredPictureView::setLayerColor(const QColor &color)
{
    if (FText)
        FText->setColor(color);
}

QColor LayeredPictureView::layerColor() const
{
    return FText ? FText->color() : QColor();
}

void LayeredPictureView::setLayerPos(QPoint pos)
{
    // setPos passes through itemChange(), which clamps and rounds the position.
    if (FText)
        FText->setPos(pos);
}

QPoint LayeredPictureView::layerPos() const
{
    return FText ? FText->pos().toPoint() : QPoint();
}

QSize LayeredPictureView::layerSize() const
{
    return FText ? FText->lineSize().toSize() : QSize();
}

QPointF LayeredPictureView::clampLayer(QPointF pos) const
{
    if (!FText)
        return pos;
    // Example: a 640x360 picture and a 200x40 line give maxX 440 and maxY 320, so a request of
    // (500.4, -3) becomes (440, 0).
    const QSizeF s = FText->lineSize();
    const qreal maxX = FPicture.width() - s.width();
    const qreal maxY = FPicture.height() - s.height();
    // A layer wider or taller than the picture sticks to the left or top edge.
    pos.setX(std::max<qreal>(0, std::min(pos.x(), maxX)));
    pos.setY(std::max<qreal>(0, std::min(pos.y(), maxY)));
    // Rounding keeps the layer on whole picture pixels, matching the integer values layerPos()
    // returns.
    return QPointF(std::round(pos.x()), std::round(pos.y()));
}

void LayeredPictureView::layerDragged(QPointF pos)
{
    emit layerMoving(pos.toPoint());
}

void LayeredPictureView::fitPicture()
{
    // The transform is reset before scaling, so repeated fits don't compound.
    resetTransform();
    if (FPicture.isNull())
        return;
    const QSize v = viewport()->size();
    // Example: a 1920x1080 picture in a 960x600 viewport gives min(1, 0.5, 0.556) = 0.5. A picture
    // smaller than the viewport keeps scale 1.
    const double s =
        std::min({1.0, double(v.width()) / FPicture.width(), double(v.height()) / FPicture.height()});
    // A zero-sized viewport gives 0, which is skipped rather than scaling the view to nothing.
    if (s > 0)
        scale(s, s);
}

void LayeredPictureView::updatePixmap()
{
    if (!FPixmapStale)
        return;
    FPixmapStale = false;
    FPixmapItem->setPixmap(QPixmap::fromImage(FPicture));
}

void LayeredPictureView::paintEvent(QPaintEvent *e)
{
    // The pixmap is brought up to date just before the scene paints, so it is built at most once
    // per change.
    updatePixmap();
    QGraphicsView::paintEvent(e);
}

void LayeredPictureView::resizeEvent(QResizeEvent *e)
{
    QGraphicsView::resizeEvent(e);
    // The fit runs after the base resize so that it uses the new viewport size.
    fitPicture();
}

void LayeredPictureView::mouseDoubleClickEvent(QMouseEvent *e)
{
    QGraphicsView::mouseDoubleClickEvent(e);
    // Emitted after the base handling, so scene items see the double-click first.
    emit doubleClicked();
}
