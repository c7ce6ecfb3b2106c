#include "controls/LayeredPictureView.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QTextDocument>
#include <utility>

class TextLayerItem : public QGraphicsTextItem {
public:
    explicit TextLayerItem(LayeredPictureView *view) : FView(view)
    {
        setFlag(ItemIsMovable);
        setFlag(ItemSendsGeometryChanges);
        setZValue(1);
        document()->setDocumentMargin(0);
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        if (change == ItemPositionChange)
            return FView->clampLayer(value.toPointF());
        if (change == ItemPositionHasChanged && FDragging)
            FView->layerDragged(pos());
        return QGraphicsTextItem::itemChange(change, value);
    }
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override
    {
        FDragging = true;
        QGraphicsTextItem::mousePressEvent(e);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override
    {
        QGraphicsTextItem::mouseReleaseEvent(e);
        FDragging = false;
    }

private:
    LayeredPictureView *FView;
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
    FUndo = QImage();
    return std::exchange(FPicture, QImage());
}

void LayeredPictureView::pictureChanged()
{
    FPixmapStale = true;
    if (isVisible())
        viewport()->update();
    FScene->setSceneRect(QRectF(QPointF(0, 0), QSizeF(FPicture.size())));
    if (FText)
        FText->setPos(clampLayer(FText->pos()));
    fitPicture();
}

void LayeredPictureView::undo()
{
    if (FUndo.isNull())
        return;
    FPicture = FUndo;
    pictureChanged();
}

void LayeredPictureView::mergeImage(const QImage &image, QPoint pos)
{
    if (FPicture.isNull() || image.isNull())
        return;
    if (FPicture.format() != QImage::Format_ARGB32 && FPicture.format() != QImage::Format_RGB32)
        FPicture = FPicture.convertToFormat(QImage::Format_ARGB32);
    {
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
    if (FText)
        return false;
    FText = new TextLayerItem(this);
    FScene->addItem(FText);
    return true;
}

void LayeredPictureView::removeLastLayer()
{
    if (!FText)
        return;
    FScene->removeItem(FText);
    delete FText;
    FText = nullptr;
}

void LayeredPictureView::setLayerText(const QString &text)
{
    if (FText) {
        FText->setPlainText(text);
        FText->setPos(clampLayer(FText->pos()));
    }
}

QString LayeredPictureView::layerText() const
{
    return FText ? FText->toPlainText() : QString();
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
        FText->setDefaultTextColor(color);
}

QColor LayeredPictureView::layerColor() const
{
    return FText ? FText->defaultTextColor() : QColor();
}

void LayeredPictureView::setLayerPos(QPoint pos)
{
    if (FText)
        FText->setPos(pos);
}

QPoint LayeredPictureView::layerPos() const
{
    return FText ? FText->pos().toPoint() : QPoint();
}

QSize LayeredPictureView::layerSize() const
{
    return FText ? FText->boundingRect().size().toSize() : QSize();
}

QPointF LayeredPictureView::clampLayer(QPointF pos) const
{
    if (!FText)
        return pos;
    const QSizeF s = FText->boundingRect().size();
    const qreal maxX = FPicture.width() - s.width();
    const qreal maxY = FPicture.height() - s.height();
    // A layer wider or taller than the picture sticks to the left or top edge.
    pos.setX(std::max<qreal>(0, std::min(pos.x(), maxX)));
    pos.setY(std::max<qreal>(0, std::min(pos.y(), maxY)));
    return QPointF(std::round(pos.x()), std::round(pos.y()));
}

void LayeredPictureView::layerDragged(QPointF pos)
{
    emit layerMoving(pos.toPoint());
}

void LayeredPictureView::fitPicture()
{
    resetTransform();
    if (FPicture.isNull())
        return;
    const QSize v = viewport()->size();
    const double s =
        std::min({1.0, double(v.width()) / FPicture.width(), double(v.height()) / FPicture.height()});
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
    updatePixmap();
    QGraphicsView::paintEvent(e);
}

void LayeredPictureView::resizeEvent(QResizeEvent *e)
{
    QGraphicsView::resizeEvent(e);
    fitPicture();
}

void LayeredPictureView::mouseDoubleClickEvent(QMouseEvent *e)
{
    QGraphicsView::mouseDoubleClickEvent(e);
    emit doubleClicked();
}
