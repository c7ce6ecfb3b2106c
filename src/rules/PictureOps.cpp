/*
 * QImage counterparts of the encoder's picture filters and the overlay text helpers, each working
 * on a copy or a new image. applyEffects chains the filters in the output's order: vflip, hflip,
 * negate, rotate, then the hue pass. overlayFont builds the font and measuredTextSize gives the
 * box that textPlacement places. drawOverlayText draws at that top-left corner, and overlayTextInk
 * reports the area it inks so a caller can repaint or crop exactly that region.
 */
#include "rules/PictureOps.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vidmaro::pic {

namespace {
// The hue pass reads each scan line as QRgb, which needs a 32-bit layout. ARGB32 and RGB32 are
// used as they are, and any other format is converted to ARGB32.
QImage argb(const QImage &img)
{
    if (img.format() == QImage::Format_ARGB32 || img.format() == QImage::Format_RGB32)
        return img;
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Rounds to the nearest integer inside 0..255, so 254.6 gives 255 and -3 gives 0.
inline int clamp255(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : int(v + 0.5);
}
} // namespace

QImage shiftHueSaturationValue(const QImage &src, int hue, int saturation, int brightness)
{
    if (src.isNull())
        return src;
    // An explicit copy, so writing the scan lines below never changes the caller's image, even
    // when argb handed it back unconverted.
    QImage img = argb(src).copy();
    const double h = hue / 100.0 * M_PI;
    // Position 0 gives factor 1 (unchanged), -10 gives 0 (grey) and 100 gives 11, which is clamped
    // to 10.
    const double s = std::clamp((saturation + 10) / 10.0, -10.0, 10.0);
    // The filter adds b × 25.5 to limited-range luma; in full range that is 255/219 as much.
    const double dy = std::clamp(brightness / 10.0, -10.0, 10.0) * 25.5 * 255.0 / 219.0;
    // Hue 0 gives c = s and sn = 0, so chroma is only scaled; hue 50 is a quarter turn with c = 0.
    const double c = std::cos(h) * s, sn = std::sin(h) * s;
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = line[x];
            const double r = qRed(px), g = qGreen(px), b = qBlue(px);
            const double Y = 0.299 * r + 0.587 * g + 0.114 * b + dy;
            const double U = -0.168736 * r - 0.331264 * g + 0.5 * b;
            const double V = 0.5 * r - 0.418688 * g - 0.081312 * b;
            // Chroma turned by the hue angle and scaled by the saturation, as the filter does.
            const double U2 = c * U - sn * V;
            const double V2 = sn * U + c * V;
            // Alpha is carried over from the source pixel.
            line[x] = qRgba(clamp255(Y + 1.402 * V2), clamp255(Y - 0.344136 * U2 - 0.714136 * V2),
                            clamp255(Y + 1.772 * U2), qAlpha(px));
        }
    }
    return img;
}

QImage flipHorizontal(const QImage &img)
{
    return img.mirrored(true, false);
}

QImage flipVertical(const QImage &img)
{
    return img.mirrored(false, true);
}

QImage negative(const QImage &src)
{
    QImage img = src.copy();
    img.invertPixels(QImage::InvertRgb);
    return img;
}

QImage rotate(const QImage &src, int degrees)
{
    // Any multiple of 360, including 0 and -360, returns the source untouched.
    if (src.isNull() || degrees % 360 == 0)
        return src;
    // The output keeps the source size, so a turned picture is cut at the frame edges and
    // uncovered corners stay black. A 1920x1080 frame at 90 degrees shows a centred 1080-wide
    // strip with black bands left and right.
    QImage out(src.size(), QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // With y pointing down a positive angle turns clockwise, like the rotate filter.
    p.translate(src.width() / 2.0, src.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-src.width() / 2.0, -src.height() / 2.0), src);
    return out;
}

// Items 0 and anything outside 1..5 give (0, 0). For a 1920x1080 frame and a 200x100 mark: right =
// 1710, bottom = 970, centre = (860, 490).
QPoint watermarkPos(int item, QSize frame, QSize mark)
{
    const int right = frame.width() - mark.width() - 10;
    const int bottom = frame.height() - mark.height() - 10;
    switch (item) {
    case 1:
        return {10, 10};
    case 2:
        return {right, 10};
    case 3:
        return {(frame.width() - mark.width()) / 2, (frame.height() - mark.height()) / 2};
    case 4:
        return {10, bottom};
    case 5:
        return {right, bottom};
    default:
        return {};
    }
}

int pointsToPixels(int points)
{
    // 96/72 pixels per point, rounded: 12 pt gives 16 px, 10 pt gives 13.33, which becomes 13.
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QPoint textPlacement(int item, QSize frame, QSize text, QPoint variable)
{
    const int right = frame.width() - text.width() - 10;
    const int bottom = frame.height() - text.height() - 10;
    QPoint p;
    switch (item) {
    case 0:
        p = {10, 20};
        break;
    case 1:
        p = {right, 20};
        break;
    case 2:
        p = {(frame.width() - text.width()) / 2, (frame.height() - text.height()) / 2};
        break;
    case 3:
        p = {10, bottom};
        break;
    case 4:
        p = {right, bottom};
        break;
    case 5:
        p = variable;
        break;
    default:
        break;
    }
    // A text larger than the frame would get a negative corner. With a 640-wide frame and a
    // 700-wide text, right is -70, and it is clamped to 0.
    return {std::max(0, p.x()), std::max(0, p.y())};
}

QFont overlayFont(const QString &family, int points, bool bold, bool italic, bool underline, double scale)
{
    QFont f;
    // An unknown or empty family keeps the default one, so the text stays visible without Tahoma.
    if (!family.trimmed().isEmpty())
        f.setFamily(family);
    // Points are clamped to 5..100 before scaling, and the pixel size never drops below 1. For
    // example, 12 pt at scale 0.5 gives 16 × 0.5 = 8 px. A pixel size keeps the text the same size
    // on any screen DPI.
    f.setPixelSize(
        std::max(1, static_cast<int>(std::lround(pointsToPixels(std::clamp(points, 5, 100)) * scale))));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

QSize measuredTextSize(const QFont &font, const QString &text)
{
    const QFontMetrics fm(font);
    // The width is the advance, not the ink; italic overhang is what overlayTextInk adds.
    return {fm.horizontalAdvance(text), fm.height()};
}

void drawOverlayText(QPainter &painter, const QFont &font, const QColor &color, const QString &text,
                     QPointF origin)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.setBackgroundMode(Qt::TransparentMode);
    // drawText takes a baseline point, so the ascent is added to turn the top-left origin into the
    // baseline.
    painter.drawText(QPointF(origin.x(), origin.y() + QFontMetrics(font).ascent()), text);
    painter.restore();
}

QRectF overlayTextInk(const QFont &font, const QString &text)
{
    const QFontMetricsF fm(font);
    const QRectF line(0, 0, fm.horizontalAdvance(text), fm.height());
    // The glyphs' own box, moved from the baseline to the line's top.
    const QRectF glyphs = fm.boundingRect(text).translated(0, QFontMetrics(font).ascent());
    // The line box joined with the glyph box, widened by one pixel on every side.
    return line.united(glyphs).adjusted(-1, -1, 1, 1);
}

QImage applyEffects(const QImage &img, const PreviewEffects &e)
{
    QImage out = img;
    if (e.vertFlip)
        out = flipVertical(out);
    if (e.horiFlip)
        out = flipHorizontal(out);
    if (e.negate)
        out = negative(out);
    if (e.rotate)
        out = rotate(out, e.rotateDegrees);
    // With shiftAlways set, the hue pass runs even at all-zero positions and sends the picture
    // through the YUV round trip.
    if (e.shiftAlways || e.hue != 0 || e.saturation != 0 || e.brightness != 0)
        out = shiftHueSaturationValue(out, e.hue, e.saturation, e.brightness);
    return out;
}

} // namespace vidmaro::pic
