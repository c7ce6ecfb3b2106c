#pragma once
// Pictures as 32-bit images in their own size (QImage::Format_ARGB32, BGRA bytes): the edit
// window's current frame and the picture the text hook of a conversion draws on.
// No state of its own; the caller's scaler cache belongs to the caller's thread.

#include "engine/media/Owners.h"

#include <QImage>

namespace vidmaro::engine::media {

enum class BgraResult {
    Ok,
    NoImage,    // the image could not be allocated
    NoScaler,   // no conversion from the picture's pixel format
    Incomplete, // the scaler gave fewer lines than the picture has
};

// The scaler's flags for a same-size conversion of a picture of this width: bicubic, and for
// widths that are no multiple of 16 accurate rounding. The scaler's fast same-size path (FFmpeg
// 5.1, x86) works on blocks of 16 pixels: for other widths it leaves the last pixels of each
// line unwritten (a stripe at the right edge) or writes past the picture's end.
int bgraFlags(int width);

// Converts f into image, which is made anew unless it already has f's size and Format_ARGB32.
// scaler is a cache kept between calls (replaced when the picture's size or format changes).
BgraResult toBgra(const AVFrame *f, QImage &image, ScalerPtr &scaler);
// The same for a cache held as a plain pointer by its owner, who frees it.
BgraResult toBgra(const AVFrame *f, QImage &image, SwsContext *&scaler);

} // namespace vidmaro::engine::media
