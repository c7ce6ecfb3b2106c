#include "controls/VideoSurface.h"

#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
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

int VideoSurface::scaleFlags(int width, int height, QSize target)
{
    // A picture kept at its own size goes through the scaler's fast same-size path, which in
    // FFmpeg 5.1 (x86) works on blocks of 16 pixels: other widths lose their last pixels or get
    // written past the end. Accurate rounding takes the exact path.
    const bool ownSize = target == QSize(width, height);
    return SWS_BILINEAR | (ownSize && width % 16 ? SWS_ACCURATE_RND : 0);
}

bool VideoSurface::scaleLocked(const AVFrame *frame)
{
    FBackReady = false;
    if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0])
        return false;
    const QRect rect = fitRect(QSize(FPanelW.load(), FPanelH.load()), frame->width, frame->height,
                               frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den);
    if (rect.isEmpty())
        return false;
    SwsContext *sws = sws_getCachedContext(
        FSws, frame->width, frame->height, AVPixelFormat(frame->format), rect.width(), rect.height(),
        AV_PIX_FMT_BGRA, scaleFlags(frame->width, frame->height, rect.size()), nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    // HD pictures use other colour coefficients than SD ones, and full-range sources have no
    // head room; the scaler takes both from the frame.
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED
                          ? (frame->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG)
                          : frame->colorspace;
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // A new context may come back at the old address: the key says when it is new.
    const std::array<int, 7> key = {frame->width,  frame->height, frame->format, rect.width(),
                                    rect.height(), space,         fullRange};
    FSws = sws;
    if (key != FScaleKey) {
        FScaleKey = key;
        int *invTable = nullptr, *table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(FSws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(FSws, sws_getCoefficients(space), fullRange, table, dstRange, brightness,
                                     contrast, saturation);
    }
    // The painter may still hold the last picture; then the next one goes into a new buffer.
    if (FBack.size() != rect.size() || !FBack.isDetached())
        FBack = QImage(rect.size(), QImage::Format_RGB32);
    uint8_t *dst[4] = {FBack.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(FBack.bytesPerLine()), 0, 0, 0};
    sws_scale(FSws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    FBackRect = rect;
    FBackReady = true;
    return true;
}

void VideoSurface::showLocked()
{
    if (!FBackReady)
        return;
    FBackReady = false;
    {
        QMutexLocker lock(&FLock);
        std::swap(FPicture, FBack);
        FRect = FBackRect;
    }
    ++FPresented;
    if (!FUpdateQueued.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                FUpdateQueued = false;
                update();
            },
            Qt::QueuedConnection);
}

void VideoSurface::presentFrame(const AVFrame *frame)
{
    // Scaled outside the picture's lock: the painter never waits for a conversion.
    QMutexLocker scaleLock(&FScaleLock);
    if (scaleLocked(frame))
        showLocked();
}

bool VideoSurface::prepareFrame(const AVFrame *frame)
{
    QMutexLocker scaleLock(&FScaleLock);
    return scaleLocked(frame);
}

void VideoSurface::showPreparedFrame()
{
    QMutexLocker scaleLock(&FScaleLock);
    showLocked();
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
        painter.drawText(rect.isEmpty() ? this->rect() : rect, Qt::AlignCenter | Qt::TextWordWrap, FCaption);
    }
}
