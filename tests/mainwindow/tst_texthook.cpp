// The text burnt into converted frames: positions, fonts and styles, colour, the display time
// with its per-task duration text, Update/StopHook, the settings copy taken from the edit
// window, and a run through the real encoder.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "MediaProbe.h"
#include "common/ProgramValues.h"
#include "controls/ColorButton.h"
#include "controls/RadioGroup.h"
#include "rules/DurationText.h"
#include "rules/PictureOps.h"
#include "editwindow/TfrmOption.h"
#include "engine/TFFEncoder.h"

#include <QFontComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QThread>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <functional>

using namespace vidmaro;
using mediatest::countNear;
using mediatest::frameAt;

namespace {

// Opaque black, since qRgb sets alpha to 255; the helpers compare whole QRgb values, so the alpha
// channel has to match too.
const QRgb kBlack = qRgb(0, 0, 0);

// Frames are ARGB32 and uniformly filled, so any pixel that differs from a copy taken before the
// call was changed by the hook.
QImage blankFrame(int w, int h, QRgb fill = kBlack)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Bounding box of every pixel that differs from the untouched frame.
QRect inkRect(const QImage &img, const QImage &before)
{
    // Starts as a null rect and grows by union with each changed pixel, so two identical images
    // give an empty rect, which the tests check with isEmpty().
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != before.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

// Counts only exact matches, alpha included, so antialiased edge pixels never count; only solid
// glyph interiors in the chosen colour do.
int countColour(const QImage &img, QRgb c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) == c) ? 1 : 0;
    return n;
}

// One call as the encoder makes it; returns the record after the call.
THookInfo callHook(const TextOverlaySettings &s, TextOverlayTaskState &task, QImage &img, int frame,
                   int64_t pts, int taskIndex = 0)
{
    // Update is set to true and StopHook to false before the call, so whatever the test reads back
    // afterwards is what drawTextOverlayFrame changed, for example Update cleared on a frame it
    // left untouched.
    THookInfo h;
    h.TaskIndex = taskIndex;
    h.Bitmap = &img;
    h.FrameNumber = frame;
    h.PTS = pts;
    h.Update = true;
    h.StopHook = false;
    drawTextOverlayFrame(h, s, task);
    return h;
}

using Origin = std::function<QPoint(QSize frame, QSize text)>;

// The text colour is yellow (255, 255, 0), which other tests count by exact value.
// TextPosX/TextPosY (33, 41) only matter for the kTextVariabel row, where they become the expected
// corner.
TextOverlaySettings smallText(const QString &text, int position)
{
    TextOverlaySettings s;
    s.Text = text;
    s.FontName = QStringLiteral("DejaVu Sans");
    s.FontSize = 10; // 13 pixels: every position fits on a small frame
    s.Color = QColor(255, 255, 0);
    s.Position = position;
    s.TextPosX = 33;
    s.TextPosY = 41;
    return s;
}

} // namespace

// Lets the Origin lambda type be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Origin)

class TestTextHook : public QObject {
    Q_OBJECT
private slots:
    void durationTexts_data();
    void durationTexts();
    void positions_data();
    void positions();
    void colourAndFonts_data();
    void colourAndFonts();
    void transparentBackground();
    void styles();
    void displayTime_data();
    void displayTime();
    void emptyTextKeepsRunning();
    void fontAndDisplayTimePerTask();
    void ownSettingsPerTask();
    void settingsFromEditWindow();
    void encoderRun_data();
    void encoderRun();
};

// Durations are in microseconds and are cut down to whole seconds, never rounded up.
void TestTextHook::durationTexts_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("just below a second") << qint64(999999) << "00:00:00";
    // 3723456789 µs is 3723 whole seconds, which is 1 h, 2 min and 3 s; the remaining .456789 s is
    // dropped.
    QTest::newRow("1h 2m 3s") << qint64(3723456789LL) << "01:02:03";
    QTest::newRow("59.999999 s") << qint64(59999999) << "00:00:59";
    // 100 hours stays "100", so the hour field is not taken modulo 24 and can grow past two
    // digits.
    QTest::newRow("hours not wrapped") << qint64(100LL * 3600 * 1000000) << "100:00:00";
}

// Each row passes its microsecond count to durationText and compares the result with the expected
// string.
void TestTextHook::durationTexts()
{
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QCOMPARE(durationText(us), text);
}

void TestTextHook::positions_data()
{
    // Expected corner from the frame and the text's measured size (w, h) in its font.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<Origin>("origin");
    // One 160×120 frame serves every row except the overflow row; each lambda gives the expected
    // corner from the frame size and the measured text size.
    const QSize f(160, 120);
    QTest::newRow("li_oben") << int(kTextLiOben) << "HH" << f
                             << Origin([](QSize, QSize) { return QPoint(10, 20); });
    // Right-aligned with a 10-pixel margin. For example, text 20 pixels wide on a 160-wide frame
    // gives x = 160 − 20 − 10 = 130, with y fixed at 20.
    QTest::newRow("re_oben") << int(kTextReOben) << "HH" << f << Origin([](QSize fr, QSize t) {
        return QPoint(fr.width() - t.width() - 10, 20);
    });
    // The integer division rounds down, so an odd leftover width or height puts the text one pixel
    // nearer the top-left.
    QTest::newRow("mittig") << int(kTextMittig) << "HH" << f << Origin([](QSize fr, QSize t) {
        return QPoint((fr.width() - t.width()) / 2, (fr.height() - t.height()) / 2);
    });
    QTest::newRow("mittig, long text")
        << int(kTextMittig) << "Urlaub am See" << f << Origin([](QSize fr, QSize t) {
               return QPoint((fr.width() - t.width()) / 2, (fr.height() - t.height()) / 2);
           });
    QTest::newRow("li_ unten") << int(kTextLiUnten) << "HH" << f << Origin([](QSize fr, QSize t) {
        return QPoint(10, fr.height() - t.height() - 10);
    });
    QTest::newRow("re_unten") << int(kTextReUnten) << "HH" << f << Origin([](QSize fr, QSize t) {
        return QPoint(fr.width() - t.width() - 10, fr.height() - t.height() - 10);
    });
    QTest::newRow("variabel") << int(kTextVariabel) << "HH" << f
                              << Origin([](QSize, QSize) { return QPoint(33, 41); });
    // A position of -1 matches none of the constants, and the expected corner is then the frame's
    // own origin (0, 0).
    QTest::newRow("none chosen") << -1 << "HH" << f << Origin([](QSize, QSize) { return QPoint(0, 0); });
    // Wider than the frame: it starts at the left edge, never outside the picture.
    QTest::newRow("re_oben, 50 characters")
        << int(kTextReOben) << QString(50, QLatin1Char('H')) << QSize(320, 240)
        << Origin([](QSize, QSize) { return QPoint(0, 20); });
}

void TestTextHook::positions()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QSize, frame);
    QFETCH(Origin, origin);
    // The expected corner comes from the same font object and measuring function the hook uses, so
    // the comparison does not depend on which font the system actually supplies.
    const TextOverlaySettings s = smallText(text, position);
    // The measured size is in pixels of the rendered line and is what every Origin lambda takes as
    // its text size.
    const QSize measured = pic::measuredTextSize(textOverlayFont(s), text);
    const QPoint expected = origin(frame, measured);
    QCOMPARE(textOverlayOrigin(s, frame.width(), frame.height()), expected);

    QImage img = blankFrame(frame.width(), frame.height());
    const QImage before = img;
    TextOverlayTaskState task;
    // A fresh task state and pts 0 make this the task's first frame, so text is drawn and the hook
    // neither stops nor skips the write-back.
    const THookInfo h = callHook(s, task, img, 1, 0);
    QVERIFY(h.Update);
    QVERIFY(!h.StopHook);
    const QRect ink = inkRect(img, before);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(countColour(img, qRgb(255, 255, 0)) > 0, "the text colour itself is on the frame");
    // The corner is the top-left of the text line: the ink lies inside the measured box.
    const int px = pic::pointsToPixels(10);
    QVERIFY2(ink.left() >= expected.x() && ink.left() <= expected.x() + px / 2,
             qPrintable(QStringLiteral("left %1").arg(ink.left())));
    QVERIFY(ink.right() <= expected.x() + measured.width());
    QVERIFY2(ink.top() >= expected.y() && ink.top() <= expected.y() + measured.height() / 2,
             qPrintable(QStringLiteral("top %1").arg(ink.top())));
    QVERIFY(ink.bottom() <= expected.y() + measured.height());
    if (position == kTextMittig) {
        // Centred is centred: the ink's middle within a few pixels of the frame's.
        QVERIFY2(qAbs(ink.center().x() - frame.width() / 2) <= 3,
                 qPrintable(QString::number(ink.center().x())));
        QVERIFY2(qAbs(ink.center().y() - frame.height() / 2) <= 4,
                 qPrintable(QString::number(ink.center().y())));
    }
}

// The fallback rows use names the test system may not have, including an empty one; whatever font
// is substituted must still paint in the chosen colour.
void TestTextHook::colourAndFonts_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("DejaVu Sans, yellow") << "DejaVu Sans" << QColor(255, 255, 0);
    QTest::newRow("Tahoma falls back, red") << "Tahoma" << QColor(255, 0, 0);
    QTest::newRow("unknown font falls back, light blue") << "Keine Schrift XYZ" << QColor(10, 200, 250);
    QTest::newRow("empty font name, white") << "" << QColor(255, 255, 255);
}

void TestTextHook::colourAndFonts()
{
    QFETCH(QString, font);
    QFETCH(QColor, colour);
    TextOverlaySettings s = smallText(QStringLiteral("Beispiel"), kTextLiOben);
    s.FontName = font;
    // Raised from 10 so the strokes are thick enough to hold more than 100 pixels of the exact
    // colour.
    s.FontSize = 30;
    s.Color = colour;
    QImage img = blankFrame(320, 240);
    TextOverlayTaskState task;
    QVERIFY(callHook(s, task, img, 1, 0).Update);
    // A 40-pixel text has solid glyph interiors in exactly the chosen colour.
    QVERIFY2(countColour(img, colour.rgb()) > 100,
             qPrintable(QString::number(countColour(img, colour.rgb()))));
    // Every touched pixel is the colour blended over black, nothing else.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == kBlack)
                continue;
            // Antialiased edges blend the colour over black, so no channel can exceed the colour's
            // own channel; a box, a shadow or a wrong colour would break this.
            QVERIFY(qRed(p) <= colour.red() && qGreen(p) <= colour.green() && qBlue(p) <= colour.blue());
        }
}

void TestTextHook::transparentBackground()
{
    // A striped frame: a box behind the text would change the stripes between the glyphs.
    QImage img(200, 100, QImage::Format_ARGB32);
    // Each 3×3 cell alternates blue and green in a checkerboard, so a filled background behind the
    // text would change most pixels between the glyphs.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, (x / 3 + y / 3) % 2 ? qRgb(0, 0, 200) : qRgb(0, 120, 0));
    const QImage before = img;
    TextOverlaySettings s = smallText(QStringLiteral("i i i"), kTextLiOben);
    s.FontSize = 30;
    s.Color = QColor(255, 0, 0);
    TextOverlayTaskState task;
    QVERIFY(callHook(s, task, img, 1, 0).Update);
    const QRect ink = inkRect(img, before);
    QVERIFY(!ink.isEmpty());
    // The changed pixels are counted only inside the ink rectangle; thin "i" glyphs with wide
    // spaces leave most of that rectangle untouched unless something fills it.
    int changed = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            changed += img.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
    // Fewer than half of the rectangle's pixels may change; a solid box would change nearly all of
    // them.
    QVERIFY2(changed * 2 < ink.width() * ink.height(),
             qPrintable(QStringLiteral("%1 of %2").arg(changed).arg(ink.width() * ink.height())));
    // The text corner for this position lies at (10, 20), so the frame's top-left pixel must keep
    // its stripe colour.
    QCOMPARE(img.pixel(0, 0), before.pixel(0, 0));
}

void TestTextHook::styles()
{
    // Each draw uses a fresh task and a fresh black frame with white text at 30 points, so only
    // the style differs between images.
    auto draw = [](const QString &text, TextStyleSet style) {
        TextOverlaySettings s = smallText(text, kTextLiOben);
        s.FontSize = 30;
        s.Color = QColor(255, 255, 255);
        s.Style = style;
        QImage img = blankFrame(320, 120);
        TextOverlayTaskState task;
        callHook(s, task, img, 1, 0);
        return img;
    };
    // Every non-black pixel counts as ink, antialiased edges included.
    auto inkCount = [](const QImage &img) { return img.width() * img.height() - countColour(img, kBlack); };
    // Mean x of the ink in a band of rows.
    auto meanX = [](const QImage &img, int y0, int y1) {
        double sum = 0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) > 128) {
                    sum += x;
                    ++n;
                }
        return n ? sum / n : -1.0;
    };
    // Longest run of lit pixels in any row.
    auto longestRun = [](const QImage &img) {
        int best = 0;
        for (int y = 0; y < img.height(); ++y) {
            int run = 0;
            for (int x = 0; x < img.width(); ++x) {
                run = qGray(img.pixel(x, y)) > 128 ? run + 1 : 0;
                best = qMax(best, run);
            }
        }
        return best;
    };

    const QImage regular = draw(QStringLiteral("HI"), {});
    const QImage bold = draw(QStringLiteral("HI"), TextStyleFlag::Bold);
    // Bold must add more than a quarter to the ink of the same text; integer arithmetic, so 400
    // regular pixels need more than 500 in bold.
    QVERIFY2(inkCount(bold) > inkCount(regular) * 5 / 4,
             qPrintable(QStringLiteral("%1 vs %2").arg(inkCount(bold)).arg(inkCount(regular))));

    // An upright "I" has its top above its foot; an italic one leans right.
    const QImage upright = draw(QStringLiteral("I"), {});
    const QImage italic = draw(QStringLiteral("I"), TextStyleFlag::Italic);
    const QRect ui = inkRect(upright, blankFrame(320, 120));
    const QRect ii = inkRect(italic, blankFrame(320, 120));
    // The mean x of the top six rows and of the bottom six rows of an upright "I" lie within one
    // pixel of each other.
    QVERIFY(qAbs(meanX(upright, ui.top(), ui.top() + 5) - meanX(upright, ui.bottom() - 5, ui.bottom())) <
            1.0);
    // In italic the top rows must lie more than three pixels right of the foot.
    QVERIFY(meanX(italic, ii.top(), ii.top() + 5) > meanX(italic, ii.bottom() - 5, ii.bottom()) + 3.0);

    // The underline joins both letters in one row; without it the gap between them stays.
    const QImage underline = draw(QStringLiteral("HI"), TextStyleFlag::Underline);
    const QRect ri = inkRect(regular, blankFrame(320, 120));
    // Without underline no lit run in any row spans three quarters of the ink width, because of
    // the gap between H and I.
    QVERIFY(longestRun(regular) < ri.width() * 3 / 4);
    // The underline runs under both letters, so one row is lit for at least 90% of the plain
    // text's width, and its ink reaches below the plain text's bottom.
    QVERIFY(longestRun(underline) >= ri.width() * 9 / 10);
    QVERIFY(inkRect(underline, blankFrame(320, 120)).bottom() > ri.bottom());
}

void TestTextHook::displayTime_data()
{
    QTest::addColumn<qint64>("displayTime");
    QTest::addColumn<qint64>("pts");
    QTest::addColumn<bool>("drawn");
    // Display times and pts are both in microseconds; s is one second.
    const qint64 s = 1000000;
    QTest::newRow("00:00:00, first frame") << qint64(0) << qint64(0) << true;
    QTest::newRow("00:00:00, after an hour") << qint64(0) << 3600 * s << true;
    // A display time of 2 s keeps the text while the frame's whole seconds are at most 2, which is
    // up to 3 s − 1 µs; from 3 s on the hook stops.
    QTest::newRow("00:00:02 at 0 s") << 2 * s << qint64(0) << true;
    QTest::newRow("00:00:02 just below 3 s") << 2 * s << 3 * s - 1 << true;
    QTest::newRow("00:00:02 at 3 s") << 2 * s << 3 * s << false;
    QTest::newRow("00:00:05 at 5.96 s") << 5 * s << qint64(5960000) << true;
    QTest::newRow("00:00:05 at 6 s") << 5 * s << 6 * s << false;
    // 2.9 s behaves like 2 s: at 3 s the frame's second, 3, is past 2, so the fraction of the
    // display time gives no extra frames.
    QTest::newRow("milliseconds of the time ignored") << 2 * s + 900000 << 3 * s << false;
    QTest::newRow("01:00:00 at 00:59:59") << 3600 * s << 3599 * s << true;
    QTest::newRow("01:00:00 at 01:00:00.9") << 3600 * s << 3600 * s + 900000 << true;
    QTest::newRow("01:00:00 at 01:00:01") << 3600 * s << 3601 * s << false;
    // 60 s against 59 s: 0 minutes is below 1 minute, so the text is drawn even though 59 seconds
    // is more than the display time's 0 seconds part.
    QTest::newRow("00:01:00 at 00:00:59 (minutes compared before seconds)") << 60 * s << 59 * s << true;
}

// Two frames of one task: the first at pts 0 sets up the task's state, and the second at the row's
// pts decides whether it is drawn.
void TestTextHook::displayTime()
{
    QFETCH(qint64, displayTime);
    QFETCH(qint64, pts);
    QFETCH(bool, drawn);
    TextOverlaySettings s = smallText(QStringLiteral("HH"), kTextMittig);
    s.DisplayTime = displayTime;
    TextOverlayTaskState task;
    QImage first = blankFrame(160, 120);
    const THookInfo h1 = callHook(s, task, first, 1, 0); // sets the task's D
    QVERIFY(h1.Update && !h1.StopHook);

    QImage img = blankFrame(160, 120);
    const QImage before = img;
    const THookInfo h = callHook(s, task, img, 2, pts);
    QCOMPARE(h.StopHook, !drawn);
    QCOMPARE(h.Update, drawn); // an untouched frame is not written back
    // The frame is changed exactly when text is drawn; on a stopped frame the bitmap stays as it
    // was.
    QCOMPARE(img != before, drawn);
}

void TestTextHook::emptyTextKeepsRunning()
{
    TextOverlaySettings s = smallText(QString(), kTextLiOben);
    s.DisplayTime = 2000000;
    TextOverlayTaskState task;
    QImage img = blankFrame(160, 120);
    const QImage before = img;
    // Thirty frames, 0.1 s apart, cover 0 to 2.9 s, all within the 2-second display time; empty
    // text draws nothing, so Update is cleared, but the hook does not stop early.
    for (int i = 1; i <= 30; ++i) {
        const THookInfo h = callHook(s, task, img, i, int64_t(i - 1) * 100000);
        QVERIFY(!h.StopHook);
        QVERIFY(!h.Update);
    }
    QCOMPARE(img, before);
    // At 3.0 s the display time has passed and the hook stops even though it never drew.
    QVERIFY(callHook(s, task, img, 31, 3000000).StopHook);
}

void TestTextHook::fontAndDisplayTimePerTask()
{
    // Goes through TextOverlayHook instead of drawTextOverlayFrame, so the test covers per-task
    // state and settings swapped in between frames.
    TextOverlayHook hook;
    TextOverlaySettings s = smallText(QStringLiteral("HH"), kTextLiOben);
    s.FontSize = 10;
    s.DisplayTime = 1000000;
    hook.setSettings(s);
    // Update and StopHook are not set here, so the call uses whatever THookInfo starts with.
    auto call = [&](int task, int frame, int64_t pts, QImage &img) {
        THookInfo h;
        h.TaskIndex = task;
        h.Bitmap = &img;
        h.FrameNumber = frame;
        h.PTS = pts;
        hook.handler()(h);
        return h;
    };
    QImage a1 = blankFrame(160, 120);
    // Task 0's first frame fixes its font size at 10 points and its display time at 1 s.
    QVERIFY(call(0, 1, 0, a1).Update);
    const QRect small = inkRect(a1, blankFrame(160, 120));

    // New settings in the middle of task 0: its font and D stay from its first frame; text and
    // position are taken on every frame; task 1 starts with the new ones.
    s.FontSize = 30;
    s.DisplayTime = 5000000;
    s.Position = kTextLiUnten;
    hook.setSettings(s);
    QImage a2 = blankFrame(160, 120);
    QVERIFY(call(0, 2, 1500000, a2).Update);
    const QRect a2ink = inkRect(a2, blankFrame(160, 120));
    // Same-sized ink at 1.5 s shows the 10-point font kept. A top of at least 94 shows the new
    // bottom position taken, since with about 13-pixel text the corner is near 120 − 13 − 10 = 97.
    QCOMPARE(a2ink.size(), small.size());
    QVERIFY(a2ink.top() >= 94);
    QImage a3 = blankFrame(160, 120);
    // At 2 s the whole second, 2, is past task 0's kept 1 s, so it stops; the new 5 s has not
    // reached this task.
    QVERIFY(call(0, 3, 2000000, a3).StopHook); // D = 00:00:01 for task 0

    QImage b1 = blankFrame(160, 120);
    QVERIFY(call(1, 1, 0, b1).Update);
    // Task 1 starts after the change, so it draws in 30 points, more than twice as wide as the
    // 10-point text.
    QVERIFY(inkRect(b1, blankFrame(160, 120)).width() > small.width() * 2);
    QImage b2 = blankFrame(160, 120);
    const THookInfo hb2 = call(1, 2, 4000000, b2);
    QVERIFY(hb2.Update && !hb2.StopHook); // D = 00:00:05 for task 1

    // A new run reuses task index 0: its first frame takes the current settings again.
    QImage c1 = blankFrame(160, 120);
    // Index 0 is fresh because its first frame came again (frame 1, pts 0). It takes 5 s, so at 4
    // s the hook keeps going, where the old 1 s would have stopped it.
    QVERIFY(call(0, 1, 0, c1).Update);
    QImage c2 = blankFrame(160, 120);
    QVERIFY(!call(0, 2, 4000000, c2).StopHook);
}

void TestTextHook::ownSettingsPerTask()
{
    // Each job of a run brings its own text: task 1 draws its own colour, place and display
    // time; task 0 has none of its own and draws with the run's settings.
    TextOverlayHook hook;
    // 20 points: stems wide enough to hold pixels of exactly the text colour.
    TextOverlaySettings common = smallText(QStringLiteral("AAA"), kTextLiOben);
    common.FontSize = 20;
    hook.setSettings(common);
    TextOverlaySettings own = smallText(QStringLiteral("BBBBBB"), kTextReUnten);
    own.FontSize = 20;
    own.Color = QColor(0, 255, 255);
    own.DisplayTime = 1000000;
    // Only task 1 gets its own settings; settingsOf falls back to the run's settings for any task
    // without them.
    hook.setTaskSettings(1, own);
    QCOMPARE(hook.settingsOf(1).Text, QStringLiteral("BBBBBB"));
    QCOMPARE(hook.settingsOf(0).Text, QStringLiteral("AAA"));
    auto call = [&](int task, int frame, int64_t pts, QImage &img) {
        THookInfo h;
        h.TaskIndex = task;
        h.Bitmap = &img;
        h.FrameNumber = frame;
        h.PTS = pts;
        hook.handler()(h);
        return h;
    };
    const QImage blank = blankFrame(160, 120);
    QImage a = blankFrame(160, 120), b = blankFrame(160, 120);
    QVERIFY(call(0, 1, 0, a).Update);
    QVERIFY(call(1, 1, 0, b).Update);
    // Exact-colour counts tell the tasks apart: yellow from the common settings, cyan from task
    // 1's own.
    QVERIFY(countColour(a, qRgb(255, 255, 0)) > 0 && countColour(a, qRgb(0, 255, 255)) == 0);
    QVERIFY(countColour(b, qRgb(0, 255, 255)) > 0 && countColour(b, qRgb(255, 255, 0)) == 0);
    // On a 120-high frame, ink above row 60 fits the top position and ink below it fits the bottom
    // one; six B's must also be wider than three A's.
    QVERIFY(inkRect(a, blank).bottom() < 60);
    QVERIFY(inkRect(b, blank).top() > 60);
    QVERIFY(inkRect(b, blank).width() > inkRect(a, blank).width());
    // Task 1 ends at its own display time, task 0 (the whole video) goes on.
    QImage a2 = blankFrame(160, 120), b2 = blankFrame(160, 120);
    // At 2.5 s task 1 is past its own 1-second display time and stops, while task 0 keeps going
    // with the run's settings.
    QVERIFY(!call(0, 2, 2500000, a2).StopHook);
    QVERIFY(call(1, 2, 2500000, b2).StopHook);

    // Cleared for the next run: every task draws with the run's settings again.
    hook.clearTaskSettings();
    QImage b3 = blankFrame(160, 120);
    // Frame 1 starts task 1 afresh; with its own settings cleared it must draw yellow, not cyan.
    QVERIFY(call(1, 1, 0, b3).Update);
    QVERIFY(countColour(b3, qRgb(255, 255, 0)) > 0 && countColour(b3, qRgb(0, 255, 255)) == 0);
}

void TestTextHook::settingsFromEditWindow()
{
    // The form gets a context built on these values and the scripted prompt; the settings file is
    // kept in the test data folder.
    ProgramValues values;
    ScriptedPrompt prompt;
    AppContext ctx{values, prompt, {}};
    values.programFolder = testmedia::dataDir() + QLatin1Char('/');
    values.settingsFile = values.programFolder + QStringLiteral("texthook.ini");
    TfrmOption form(ctx);
    form.My_TextEdit->setText(QStringLiteral("Grüße"));
    form.TextLayer_Font->setEditText(QStringLiteral("Tahoma"));
    form.TextLayer_Fontsize->setValue(42);
    form.Text_ColorButton->setColor(QColor(12, 34, 56));
    // 0:01:05 is 65 seconds, expected back as 65 000 000 µs.
    form.TextTime_SpinEdit->setTime(QTime(0, 1, 5));
    form.TextPosition->setItemIndex(kTextVariabel);
    form.Bold_AdvGlowButton->setChecked(true);
    form.Underline_AdvGlowButton->setChecked(true);
    // The same style and free position are set in values as well as in the window, so the
    // expectations hold whichever of the two the form reads.
    values.TextStyle = TextStyleFlag::Bold | TextStyleFlag::Underline;
    values.TextPosX = 77;
    values.TextPosY = 88;

    const TextOverlaySettings s = form.CurrentEffects().textSettings;
    QCOMPARE(s.Text, QStringLiteral("Grüße"));
    QCOMPARE(s.FontName, QStringLiteral("Tahoma"));
    QCOMPARE(s.FontSize, 42);
    QCOMPARE(s.Color, QColor(12, 34, 56));
    QCOMPARE(s.DisplayTime, qint64(65) * 1000000);
    QCOMPARE(s.Position, int(kTextVariabel));
    QCOMPARE(s.Style, TextStyleFlag::Bold | TextStyleFlag::Underline);
    QCOMPARE(s.TextPosX, 77);
    QCOMPARE(s.TextPosY, 88);

    // The hook draws from the copy; a later edit in the window does not reach a running task.
    TextOverlayHook hook;
    // setSettings takes the copy; the edits that follow change only the window, and the hook must
    // still report the old text and position.
    hook.setSettings(s);
    form.My_TextEdit->setText(QStringLiteral("anders"));
    form.TextPosition->setItemIndex(kTextLiOben);
    QCOMPARE(hook.settings().Text, QStringLiteral("Grüße"));
    QCOMPARE(hook.settings().Position, int(kTextVariabel));
}

void TestTextHook::encoderRun_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("main thread, Start(0)") << 0;
    QTest::newRow("worker threads, Start(2)") << 2;
}

void TestTextHook::encoderRun()
{
    QFETCH(int, threads);
    // The source video is made by FFmpeg's lavfi testsrc2 pattern: 320×240, 10 frames per second,
    // 3 seconds, so 30 frames.
    const QString src = testmedia::fixture(
        QStringLiteral("texthook_src.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=3", "-c:v", "mpeg4", "-q:v", "3"});
    QVERIFY(!src.isEmpty());
    const QString dir = testmedia::dataDir() + QLatin1Char('/');
    const QString withText = dir + QStringLiteral("texthook_%1_text.mp4").arg(threads);
    const QString plain = dir + QStringLiteral("texthook_%1_plain.mp4").arg(threads);
    QFile::remove(withText);
    QFile::remove(plain);

    TextOverlaySettings s;
    s.Text = QStringLiteral("HHHH");
    s.FontName = QStringLiteral("Tahoma");
    s.FontSize = 30;
    s.Style = TextStyleFlag::Bold;
    s.Color = QColor(255, 0, 255);
    s.Position = kTextLiOben;
    // At 10 frames per second the frames at 0.0 to 1.9 s are drawn: 20 frames.
    s.DisplayTime = 1000000; // 00:00:01: frames below 2 s carry the text
    TextOverlayHook hook;
    hook.setSettings(s);

    TFFEncoder enc;
    // Atomics because with Start(2) the hook runs on worker threads while the main thread reads
    // these.
    std::atomic<int> calls{0};
    std::atomic<bool> offMainThread{false};
    QThread *mainThread = QThread::currentThread();
    auto draw = hook.handler();
    // The wrapper counts calls and notes the thread before handing each frame to the real handler.
    enc.SetVideoOutputHook([&](THookInfo &h) {
        ++calls;
        if (QThread::currentThread() != mainThread)
            offMainThread = true;
        draw(h);
    });
    bool runEnded = false;
    QList<TTerminateInfo> ends;
    // A negative TaskIndex marks the end of the whole run; every other report belongs to one task
    // and is collected.
    enc.OnTerminate = [&](const TTerminateInfo &t) {
        if (t.TaskIndex < 0)
            runEnded = true;
        else
            ends << t;
    };
    // Returns the new task index, or a negative value if adding the task or setting its output
    // fails; only the first task has the hook enabled.
    auto add = [&](const QString &out, bool withHook) {
        TInputOptions io;
        io.FileName = src;
        const int t = enc.AddTask(src, io);
        if (t < 0)
            return t;
        TOutputOptions oo;
        oo.FileName = out;
        oo.Options = " -c:v mpeg4 -b:v 1000k -an";
        oo.VideoOutputHook = withHook;
        return enc.SetOutput(t, out, oo) < 0 ? -1 : t;
    };
    QCOMPARE(add(withText, true), 0);
    QCOMPARE(add(plain, false), 1);
    // With 0 the run is expected on the calling thread, with 2 on worker threads, which
    // offMainThread checks below.
    enc.Start(threads);
    // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running until the run ends or 60 s pass, so
    // terminate callbacks can arrive.
    QTRY_VERIFY_WITH_TIMEOUT(runEnded, 60000);
    QCOMPARE(ends.size(), 2);
    for (const TTerminateInfo &t : ends)
        QVERIFY2(t.Finished && !t.Exception, qPrintable(t.ExceptionMsg));
    // 20 drawn frames plus the one at 2.0 s whose StopHook ends the hook gives 21. The plain task
    // has no hook, so it adds no calls.
    QCOMPARE(calls.load(), 21); // 0.0 .. 1.9 s drawn, the frame at 2.0 s stops the hook
    QCOMPARE(bool(offMainThread), threads > 0);

    // Where the text stands (top-left, from (10, 20)) the output carries its colour; the plain
    // conversion of the same frame does not; after the display time both agree.
    const QRect textBox(10, 20, 110, 40);
    // 0.5 s lies inside the display time and 2.5 s after it; each pair is the same frame from the
    // two outputs.
    const QImage early = frameAt(withText, 0.5), earlyPlain = frameAt(plain, 0.5);
    const QImage late = frameAt(withText, 2.5), latePlain = frameAt(plain, 2.5);
    QVERIFY(!early.isNull() && !earlyPlain.isNull() && !late.isNull() && !latePlain.isNull());
    const QColor magenta(255, 0, 255);
    // Counts pixels near magenta, within a tolerance of 60, inside the text box; the plain output
    // is the baseline, because the test pattern has some magenta of its own.
    const int onEarly = countNear(early, textBox, magenta, 60),
              onEarlyPlain = countNear(earlyPlain, textBox, magenta, 60);
    // The text must add more than 300 near-magenta pixels over the plain conversion, enough to
    // outweigh mpeg4 compression noise.
    QVERIFY2(onEarly > onEarlyPlain + 300,
             qPrintable(QStringLiteral("%1 vs %2").arg(onEarly).arg(onEarlyPlain)));
    // Not elsewhere: the bottom half carries no text.
    const QRect bottom(0, 140, 320, 100);
    // In the bottom half and in the late frames the two outputs may differ by fewer than 50 such
    // pixels, which leaves room for encoder noise but not for text.
    QVERIFY(qAbs(countNear(early, bottom, magenta, 60) - countNear(earlyPlain, bottom, magenta, 60)) < 50);
    const int onLate = countNear(late, textBox, magenta, 60),
              onLatePlain = countNear(latePlain, textBox, magenta, 60);
    QVERIFY2(qAbs(onLate - onLatePlain) < 50,
             qPrintable(QStringLiteral("%1 vs %2").arg(onLate).arg(onLatePlain)));
}

// QTEST_MAIN creates the application object that the form and the encoder's event-driven callbacks
// need, then runs every slot.
QTEST_MAIN(TestTextHook)
#include "tst_texthook.moc"
