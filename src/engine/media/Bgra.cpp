/*
 * Converts a decoded picture into a 32-bit BGRA QImage of the same size through a swscale context
 * kept by the caller. The ScalerPtr overload lends its context to the plain-pointer overload and
 * takes back whatever that leaves, a replacement or null.
 */
#include "engine/media/Bgra.h"

namespace vidmaro::engine::media {

int bgraFlags(int width)
{
    // Width 1920 (1920 % 16 == 0) gets plain bicubic; width 1918 also gets SWS_ACCURATE_RND.
    return SWS_BICUBIC | (width % 16 ? SWS_ACCURATE_RND : 0);
}

BgraResult toBgra(const AVFrame *f, QImage &image, SwsContext *&scaler)
{
    const int w = f->width, h = f->height;
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_ARGB32)
        image = QImage(w, h, QImage::Format_ARGB32);
    if (image.isNull())
        return BgraResult::NoImage;
    // A context that does not fit is freed by the call; a null one comes back when none fits.
    scaler = sws_getCachedContext(scaler, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA, bgraFlags(w),
                                  nullptr, nullptr, nullptr);
    if (!scaler)
        return BgraResult::NoScaler;
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int lines = sws_scale(scaler, f->data, f->linesize, 0, h, dst, dstStride);
    return lines == h ? BgraResult::Ok : BgraResult::Incomplete;
}

BgraResult toBgra(const AVFrame *f, QImage &image, ScalerPtr &scaler)
{
    // Released first, since sws_getCachedContext may free it; reset then owns the returned
    // context.
    SwsContext *raw = scaler.release();
    const BgraResult r = toBgra(f, image, raw);
    scaler.reset(raw);
    return r;
}

} // namespace vidmaro::engine::media
