#pragma once
// Picture operations of the edit window's preview, on QImage. They follow the meaning of the
// encoder's filters, so the preview looks like the converted video: "hue" (brightness,
// saturation, hue angle, worked on luma and chroma as the filter does), "hflip"/"vflip",
// "negate" and "rotate" (clockwise for positive angles, size kept, black corners).

#include <QImage>
#include <QPoint>
#include <QSize>

namespace vidmaro::pic {

// Track bar positions (−100..100) as the encoder's hue filter takes them: brightness b/10,
// saturation (s + 10)/10, hue angle h/100 × π.
QImage shiftHueSaturationValue(const QImage &img, int hue, int saturation, int brightness);
QImage flipHorizontal(const QImage &img);
QImage flipVertical(const QImage &img);
QImage negative(const QImage &img);
QImage rotate(const QImage &img, int degrees);

// Watermark positions: 1 "li oben", 2 "re oben", 3 "mittig", 4 "li unten", 5 "re unten"
// (0 "ohne" gives no place); margins of 10 pixels as the encoder's overlay uses them.
QPoint watermarkPos(int item, QSize frame, QSize mark);

// Text layer positions: 0 "li_oben", 1 "re_oben", 2 "mittig", 3 "li_ unten", 4 "re_unten",
// 5 "variabel". fontPoints is converted at 96 pixels per inch.
QPoint textLayerPos(int item, QSize picture, QSize layer, int fontPoints, QPoint variable);
int pointsToPixels(int points);

} // namespace vidmaro::pic
