/*
 * Holds one image and paints it into the rectangle fitRect computes, repainting on each new image;
 * mouse presses go out as a signal before the base class handles them.
 */
#include "helpwindows/PictureView.h"

#include <QMouseEvent>
#include <QPainter>

namespace vidmaro {

PictureView::PictureView(QWidget *parent) : QWidget(parent)
{
    // 0x383838 in the window's colour notation: a neutral dark grey behind the picture.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x38, 0x38, 0x38));
    setPalette(pal);
    // Without auto fill, the palette's Window colour would not be painted behind the picture.
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("rechts Klick für Menü"));
}

void PictureView::setImage(const QImage &image)
{
    FImage = image;
    update();
}

QRect PictureView::fitRect(const QSize &picture, const QRect &area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    QSize size = picture;
    // A 400 x 300 picture in a 200 x 200 area becomes 200 x 150, centred; a smaller one keeps its
    // size.
    if (size.width() > area.width() || size.height() > area.height())
        size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    return r;
}

void PictureView::paintEvent(QPaintEvent *)
{
    if (FImage.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitRect(FImage.size(), rect()), FImage);
}

void PictureView::mousePressEvent(QMouseEvent *event)
{
    emit mousePressed(event->button(), event->position().toPoint());
    QWidget::mousePressEvent(event);
}

} // namespace vidmaro
