// Preview picture operations on small images: flips, negative, the rotation direction and the
// meaning of brightness, saturation and hue, the last two compared with the ffmpeg tool's
// filters of the same name on the same picture.

#include "TestMedia.h"
#include "rules/PictureOps.h"

#include <QtTest>

using namespace vidmaro;

// Checks the preview's picture operations on images built in code. matchesFfmpegFilters needs the
// ffmpeg tool to make its reference pictures.
class TestPictureOps : public QObject {
    Q_OBJECT
private slots:
    void flipsAndNegative();
    void rotationIsClockwise_data();
    void rotationIsClockwise();
    void identityAtZero();
    void hueMeaning_data();
    void hueMeaning();
    void matchesFfmpegFilters_data();
    void matchesFfmpegFilters();
    void placements_data();
    void placements();
};

// A 4x4 picture whose 2x2 quadrants have distinct colours, so each flip moves a known colour into
// a known corner.
static QImage quadrants()
{
    // red | green
    // blue | white
    QImage img(4, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            img.setPixel(x, y,
                         y < 2 ? (x < 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                               : (x < 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    return img;
}

void TestPictureOps::flipsAndNegative()
{
    const QImage q = quadrants();
    // Flipping left to right brings green to the top-left and white to the bottom-left; flipping
    // top to bottom brings blue to the top-left.
    QCOMPARE(pic::flipHorizontal(q).pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(pic::flipHorizontal(q).pixel(0, 3), qRgb(255, 255, 255));
    QCOMPARE(pic::flipVertical(q).pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(pic::flipVertical(q).pixel(3, 0), qRgb(255, 255, 255));
    // Each channel is inverted: red (255,0,0) becomes (0,255,255), and white becomes black.
    QCOMPARE(pic::negative(q).pixel(0, 0), qRgb(0, 255, 255));
    QCOMPARE(pic::negative(q).pixel(3, 3), qRgb(0, 0, 0));
    QCOMPARE(q.pixel(0, 0), qRgb(255, 0, 0)); // source untouched
}

void TestPictureOps::rotationIsClockwise_data()
{
    QTest::addColumn<int>("degrees");
    QTest::addColumn<QPoint>("where");
    // A red mark just right of the centre of a 41 × 41 picture.
    QTest::newRow("90 turns right to down") << 90 << QPoint(20, 32);
    QTest::newRow("-90 turns right to up") << -90 << QPoint(20, 8);
    QTest::newRow("180") << 180 << QPoint(8, 20);
}

void TestPictureOps::rotationIsClockwise()
{
    QFETCH(int, degrees);
    QFETCH(QPoint, where);
    QImage img(41, 41, QImage::Format_ARGB32);
    img.fill(Qt::gray);
    // A 5x5 red block at x 30..34, y 18..22 has its centre at (32,20), 12 pixels right of the
    // centre (20,20). A clockwise 90 moves it to (20,32), -90 to (20,8), and 180 to (8,20).
    for (int y = 18; y <= 22; ++y)
        for (int x = 30; x <= 34; ++x)
            img.setPixel(x, y, qRgb(255, 0, 0));
    const QImage out = pic::rotate(img, degrees);
    QCOMPARE(out.size(), img.size());
    QVERIFY2(qRed(out.pixel(where)) > 200 && qGreen(out.pixel(where)) < 60,
             qPrintable(QStringLiteral("pixel %1").arg(out.pixel(where), 0, 16)));
    // The block's old centre must no longer be red, so an image returned unturned fails.
    QVERIFY(qRed(out.pixel(32, 20)) < 200); // moved away from its place
    // Only ±90 leave the corners of a 60x20 picture uncovered; at 180 the turned picture covers
    // the frame again.
    if (degrees % 180 != 0) {
        // The uncovered corners of a non-square turn are black, as the filter leaves them.
        QImage wide(60, 20, QImage::Format_ARGB32);
        wide.fill(Qt::white);
        QCOMPARE(pic::rotate(wide, degrees).pixel(0, 0), qRgb(0, 0, 0));
    }
}

void TestPictureOps::identityAtZero()
{
    const QImage q = quadrants();
    // Zero shifts may still round through another colour model, so each channel may differ by 1.
    const QImage out = pic::shiftHueSaturationValue(q, 0, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const QRgb a = q.pixel(x, y), b = out.pixel(x, y);
            QVERIFY(qAbs(qRed(a) - qRed(b)) <= 1 && qAbs(qGreen(a) - qGreen(b)) <= 1 &&
                    qAbs(qBlue(a) - qBlue(b)) <= 1);
        }
    // Rotating by 0 must return an exactly equal image.
    QCOMPARE(pic::rotate(q, 0), q);
}

void TestPictureOps::hueMeaning_data()
{
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("sat");
    QTest::addColumn<int>("bright");
    QTest::addColumn<QString>("expect");
    // The scales match matchesFfmpegFilters_data: brightness/10 gives the filter's b, 1 +
    // saturation/10 its s, and hue × π/100 radians its H.
    QTest::newRow("brightness up") << 0 << 0 << 40 << "brighter";
    QTest::newRow("brightness down") << 0 << 0 << -40 << "darker";
    // Saturation -10 gives 1 - 10/10 = 0, so every channel must end within 2 of the others.
    QTest::newRow("saturation -100 greys") << 0 << -10 << 0 << "grey";
    QTest::newRow("saturation up") << 0 << 50 << 0 << "more saturated";
    // 67 × π/100 ≈ 2.1 rad, about a third of a turn, which must move the red of (180,60,60) to
    // green; -67 must move it to blue.
    QTest::newRow("hue +1/3 turns red towards green") << 67 << 0 << 0 << "green";
    QTest::newRow("hue -1/3 turns red towards blue") << -67 << 0 << 0 << "blue";
}

void TestPictureOps::hueMeaning()
{
    QFETCH(int, hue);
    QFETCH(int, sat);
    QFETCH(int, bright);
    QFETCH(QString, expect);
    QImage img(2, 2, QImage::Format_ARGB32);
    // A muted red, so brightness, saturation and hue each have room to move both ways.
    img.fill(QColor(180, 60, 60));
    const QColor c = pic::shiftHueSaturationValue(img, hue, sat, bright).pixelColor(0, 0);
    if (expect == "brighter")
        QVERIFY(c.value() > 200 && c.red() > 180);
    else if (expect == "darker")
        QVERIFY(c.red() < 140);
    else if (expect == "grey")
        QVERIFY(qAbs(c.red() - c.green()) <= 2 && qAbs(c.green() - c.blue()) <= 2);
    else if (expect == "more saturated")
        QVERIFY(c.hsvSaturation() > QColor(180, 60, 60).hsvSaturation());
    else if (expect == "blue")
        QVERIFY2(c.blue() > c.red() && c.blue() > c.green(), qPrintable(c.name()));
    else if (expect == "green")
        QVERIFY2(c.green() > c.red() && c.green() > c.blue(), qPrintable(c.name()));
}

void TestPictureOps::matchesFfmpegFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("sat");
    QTest::addColumn<int>("bright");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<bool>("negate");
    // 50 × π/100 = π/2 ≈ 1.5708, and -30 gives -0.3π ≈ -0.9425 for the filter's H.
    QTest::newRow("hue 50") << "hue=H=1.5707963267949" << 50 << 0 << 0 << 0 << false;
    QTest::newRow("hue -30") << "hue=H=-0.942477796076938" << -30 << 0 << 0 << 0 << false;
    // Saturation 5 gives 1 + 5/10 = 1.5, and brightness 20 gives 20/10 = 2.
    QTest::newRow("saturation 5") << "hue=s=1.5" << 0 << 5 << 0 << 0 << false;
    QTest::newRow("brightness 20") << "hue=b=2" << 0 << 0 << 20 << 0 << false;
    QTest::newRow("rotate 90") << "rotate=1.5707963267949" << 0 << 0 << 0 << 90 << false;
    // The output inverts first, then shifts the brightness: the preview in that order.
    QTest::newRow("negative and brightness 22") << "negate,hue=b=2.2" << 0 << 0 << 22 << 0 << true;
    QTest::newRow("negative, rotate, saturation")
        << "negate,rotate=1.5707963267949,hue=s=1.5" << 0 << 5 << 0 << 90 << true;
}

void TestPictureOps::matchesFfmpegFilters()
{
    QFETCH(QString, filter);
    QFETCH(int, hue);
    QFETCH(int, sat);
    QFETCH(int, bright);
    QFETCH(int, rotate);
    QFETCH(bool, negate);
    // Big flat patches so chroma subsampling does not matter in the middle of each.
    QImage img(64, 64, QImage::Format_RGB32);
    // One colour per 32x32 quadrant: (y/32)*2 + x/32 picks 0 at the top-left, then 1 to its right,
    // then 2 and 3 below.
    const QRgb colours[4] = {qRgb(200, 40, 40), qRgb(40, 180, 60), qRgb(50, 60, 200), qRgb(220, 200, 40)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, colours[(y / 32) * 2 + x / 32]);
    const QString dir = testmedia::dataDir();
    const QString in = dir + QStringLiteral("/ops_in.png");
    // Each row writes its own reference file, named after the data tag with spaces turned into
    // '_'.
    const QString out =
        dir + QStringLiteral("/ops_out_%1.png").arg(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(img.save(in));
    // An old file is removed first, so a failed run cannot leave a stale reference behind.
    QFile::remove(out);
    QString log;
    const int rc = testmedia::runTool(
        QStringLiteral("ffmpeg"),
        {"-y", "-hide_banner", "-loglevel", "error", "-i", in, "-vf", filter + ",format=rgb24", out}, &log);
    QVERIFY2(rc == 0, qPrintable(log));
    const QImage ref(out);
    QVERIFY(!ref.isNull());
    pic::PreviewEffects e;
    e.negate = negate;
    e.rotate = rotate != 0;
    e.rotateDegrees = rotate;
    e.shiftAlways = false;
    e.hue = hue;
    e.saturation = sat;
    e.brightness = bright;
    const QImage mine = pic::applyEffects(img, e);
    // Only the quadrant centres are compared, 16 pixels from every colour edge, where subsampling
    // and filtering leave the colours flat.
    for (QPoint p : {QPoint(16, 16), QPoint(48, 16), QPoint(16, 48), QPoint(48, 48)}) {
        const QColor a = ref.pixelColor(p), b = mine.pixelColor(p);
        const int diff =
            std::max({qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())});
        // Up to 16 per channel is allowed between the ffmpeg picture and the preview.
        QVERIFY2(diff <= 16, qPrintable(QStringLiteral("at %1,%2 ffmpeg %3 preview %4")
                                            .arg(p.x())
                                            .arg(p.y())
                                            .arg(a.name(), b.name())));
    }
}

void TestPictureOps::placements_data()
{
    QTest::addColumn<bool>("watermark");
    QTest::addColumn<int>("item");
    QTest::addColumn<QPoint>("pos");
    // Frame 1280 × 720; watermark 200 × 100; text 300 × 40; variable 50, 20.
    QTest::newRow("wm li oben") << true << 1 << QPoint(10, 10);
    QTest::newRow("wm re oben") << true << 2 << QPoint(1070, 10);
    QTest::newRow("wm mittig") << true << 3 << QPoint(540, 310);
    QTest::newRow("wm li unten") << true << 4 << QPoint(10, 610);
    QTest::newRow("wm re unten") << true << 5 << QPoint(1070, 610);
    // Text places start at 0 with a top line at 20. For example, 1280 - 300 - 10 = 970, 720 - 40 -
    // 10 = 670, and the centre is ((1280-300)/2, (720-40)/2) = (490, 340). Place 5 uses the given
    // point (50, 20), and -1 gives (0, 0).
    QTest::newRow("text li_oben") << false << 0 << QPoint(10, 20);
    QTest::newRow("text re_oben") << false << 1 << QPoint(970, 20);
    QTest::newRow("text mittig") << false << 2 << QPoint(490, 340);
    QTest::newRow("text li_ unten") << false << 3 << QPoint(10, 670);
    QTest::newRow("text re_unten") << false << 4 << QPoint(970, 670);
    QTest::newRow("text variabel") << false << 5 << QPoint(50, 20);
    QTest::newRow("text none chosen") << false << -1 << QPoint(0, 0);
    // A text never starts outside the picture.
    QTest::newRow("text wider than the frame, centred") << false << 102 << QPoint(0, 340);
    // 1280 - 2000 - 10 = -730 is raised to 0 for a 2000 pixel wide text, and centring gives
    // (1280-2000)/2 = -360, also raised to 0.
    QTest::newRow("text wider than the frame, re_oben") << false << 101 << QPoint(0, 20);
    QTest::newRow("text variabel left of and above the frame") << false << 105 << QPoint(0, 0);
}

void TestPictureOps::placements()
{
    QFETCH(bool, watermark);
    QFETCH(int, item);
    QFETCH(QPoint, pos);
    const QSize frame(1280, 720);
    // A watermark row passes its item to watermarkPos unchanged, while a text row goes through
    // textPlacement.
    if (watermark)
        QCOMPARE(pic::watermarkPos(item, frame, QSize(200, 100)), pos);
    else
        // Items past 100: the same item with a 2000 pixel wide text and the point (-30, -5).
        QCOMPARE(item >= 100 ? pic::textPlacement(item - 100, frame, QSize(2000, 40), QPoint(-30, -5))
                             : pic::textPlacement(item, frame, QSize(300, 40), QPoint(50, 20)),
                 pos);
}

QTEST_MAIN(TestPictureOps)
#include "tst_pictureops.moc"
