#pragma once
// Picture operations on QImage that follow the meaning of the encoder's filters: "hue"
// (brightness, saturation, hue angle, worked on luma and chroma as the filter does),
// "hflip"/"vflip", "negate" and "rotate" (clockwise for positive angles, size kept, black
// corners). The edit window's preview does not use them any more: it runs the output's own
// filters (editwindow/OutputPreview). The placement, font and drawing of the overlay text below
// are the ones of the burnt-in text and of the preview's text layer.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>

class QPainter;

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

// The picture settings the preview shows, in the order the encoder's filter chain applies them
// (vflip, hflip, negate, rotate, hue: the output inverts before it shifts brightness).
struct PreviewEffects {
    bool vertFlip = false;
    bool horiFlip = false;
    bool negate = false;
    bool rotate = false; // a newly shown frame is not rotated
    int rotateDegrees = 0;
    bool shiftAlways = true; // false: only when one of hue, saturation, brightness is not 0
    int hue = 0, saturation = 0, brightness = 0;
};
QImage applyEffects(const QImage &img, const PreviewEffects &e);

// Top-left corner of a text of size `text` on a frame of size `frame`, the same for the preview
// and the burnt-in text: 0 "li_oben" (10, 20), 1 "re_oben" 10 from the right edge, 2 "mittig"
// centred both ways, 3 "li_ unten" and 4 "re_unten" 10 above the bottom edge, 5 "variabel" the
// given point; anything else (0, 0). A text never starts left of or above the frame.
QPoint textPlacement(int item, QSize frame, QSize text, QPoint variable);

// Draws the overlay text with its line's top-left corner at origin, without a box behind it:
// the one drawing of the burnt-in text, which the preview's text layer draws with too.
void drawOverlayText(QPainter &painter, const QFont &font, const QColor &color, const QString &text,
                     QPointF origin);
// Where drawOverlayText puts ink, relative to origin (the line's box and whatever reaches beyond
// it: italic overhang, underline).
QRectF overlayTextInk(const QFont &font, const QString &text);

// The overlay text's font: family (an empty one keeps the default), size in points at 96 pixels
// per inch (as on the screen) times `scale`, style.
QFont overlayFont(const QString &family, int points, bool bold, bool italic, bool underline,
                  double scale = 1.0);
// Width (advance) and line height of the text in that font.
QSize measuredTextSize(const QFont &font, const QString &text);

int pointsToPixels(int points);

} // namespace vidmaro::pic
