#include "controls/VideoSurface.h"

#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

VideoSurface::VideoSurface(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    FPanelW = width();
    FPanelH = height();
}

VideoSurface::~VideoSurface()
{
    sws_freeContext(FSws);
}

QRect VideoSurface::fitRect(QSize panel, int width, int height, int sarNum, int sarDen)
{
    if (panel.isEmpty() || width <= 0 || height <= 0)
        return {};
    if (sarNum <= 0 || sarDen <= 0)
        sarNum = sarDen = 1;
    const double aspect = double(width) * sarNum / (double(height) * sarDen);
    int w = panel.width();
    int h = int(w / aspect + 0.5);
    if (h > panel.height()) {
        h = panel.height();
        w = int(h * aspect + 0.5);
    }
    w = std::clamp(w, 1, panel.width());
    h = std::clamp(h, 1, panel.height());
    return QRect((panel.width() - w) / 2, (panel.height() - h) / 2, w, h);
}

void VideoSurface::presentFrame(const AVFrame *frame)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0])
        return;
    const QRect rect = fitRect(QSize(FPanelW.load(), FPanelH.load()), frame->width, frame->height,
                               frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den);
    if (rect.isEmpty())
        return;
    {
        QMutexLocker lock(&FLock);
        FSws = sws_getCachedContext(FSws, frame->width, frame->height, AVPixelFormat(frame->format),
                                    rect.width(), rect.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
        if (!FSws)
            return;
        // The painter only copies the finished picture; a new buffer when the size changed so
        // that a picture still being painted is never written into.
        if (FPicture.size() != rect.size() || !FPicture.isDetached())
            FPicture = QImage(rect.size(), QImage::Format_RGB32);
        uint8_t *dst[4] = {FPicture.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(FPicture.bytesPerLine()), 0, 0, 0};
        sws_scale(FSws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        FRect = rect;
    }
    ++FPresented;
    if (!FUpdateQueued.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            FUpdateQueued = false;
            update();
        }, Qt::QueuedConnection);
}

void VideoSurface::clearFrame()
{
    {
        QMutexLocker lock(&FLock);
        FPicture = QImage();
        FRect = QRect();
    }
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void VideoSurface::setCaption(const QString &text)
{
    FCaption = text;
    update();
}

QImage VideoSurface::currentPicture() const
{
    QMutexLocker lock(&FLock);
    return FPicture.copy();
}

QRect VideoSurface::pictureRect() const
{
    QMutexLocker lock(&FLock);
    return FRect;
}

void VideoSurface::resizeEvent(QResizeEvent *event)
{
    FPanelW = event->size().width();
    FPanelH = event->size().height();
    QWidget::resizeEvent(event);
}

void VideoSurface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    QImage picture;
    QRect rect;
    {
        QMutexLocker lock(&FLock);
        picture = FPicture; // shared, not copied; the next picture goes into a new buffer
        rect = FRect;
    }
    if (!picture.isNull()) {
        // Drawn 1:1; after a resize the next picture comes at the new size.
        painter.drawImage(rect.topLeft(), picture);
        return;
    }
    if (!FCaption.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect.isEmpty() ? this->rect() : rect, Qt::AlignCenter | Qt::TextWordWrap,
                         FCaption);
    }
}
