// The preview made the way the output is made: what the output option text does to the picture
// (its graph, the size "-s" and "-target" give, a copied video), a phone video upright as the
// decoder gives it, and pictures through real graphs (flips, crop, pad, deinterlacing, scaling,
// a watermark from a path full of characters the graph syntax uses, a graph that cannot be made).

#include "MediaProbe.h"
#include "TestMedia.h"
#include "editwindow/OutputPreview.h"
#include "engine/TFFDecoder.h"
#include "rules/OptionBuilder.h"

#include <QPainter>
#include <QtEndian>
#include <QtTest>

extern "C" {
#include <libavutil/display.h>
}

using namespace vidmaro;

namespace {

// Grey with a red square in the top-left quarter.
QImage marked(int w = 64, int h = 48)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(128, 128, 128));
    QPainter(&img).fillRect(QRect(0, 0, w / 4, h / 4), QColor(255, 0, 0));
    return img;
}

bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestOutputPreview : public QObject {
    Q_OBJECT
private slots:
    void planOfOptionText_data();
    void planOfOptionText();
    void phoneVideoUprightAsTheTool();
    void pictureThroughGraph_data();
    void pictureThroughGraph();
    void watermarkFromAnyPath();
    void graphThatCannotBeMade();
    void widthsOfEveryKindFullyDrawn_data();
    void widthsOfEveryKindFullyDrawn();
};

void TestOutputPreview::planOfOptionText_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<QString>("graph");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QString>("pixFmt");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("error");
    QTest::newRow("MP4, everything from the source")
        << QByteArray(" -b:a 128k -b:v 2048k -max_muxing_queue_size 4096 -sn") << 25 << 1 << QString()
        << QSize() << QString() << false << false;
    QTest::newRow("graph in quotes") << QByteArray(" -b:v 2048k -vf \"scale=1280:720,hflip\" -sn") << 25 << 1
                                     << QStringLiteral("scale=1280:720,hflip") << QSize() << QString()
                                     << false << false;
    QTest::newRow("pal-dvd sets size and pixel format")
        << QByteArray(" -target pal-dvd -sn") << 25 << 1 << QString() << QSize(720, 576)
        << QStringLiteral("yuv420p") << false << false;
    QTest::newRow("ntsc-vcd") << QByteArray(" -target ntsc-vcd") << 25 << 1 << QString() << QSize(352, 240)
                              << QStringLiteral("yuv420p") << false << false;
    QTest::newRow("dvd without norm at 29.97 fps is NTSC")
        << QByteArray(" -target dvd") << 30000 << 1001 << QString() << QSize(720, 480)
        << QStringLiteral("yuv420p") << false << false;
    QTest::newRow("-s") << QByteArray(" -s 320x240") << 25 << 1 << QString() << QSize(320, 240) << QString()
                        << false << false;
    QTest::newRow("H.264 in 4:2:0") << QByteArray(" -c:v libx264 -pix_fmt yuv420p") << 25 << 1 << QString()
                                    << QSize() << QStringLiteral("yuv420p") << false << false;
    QTest::newRow("copied video") << QByteArray(" -c:v copy") << 25 << 1 << QString() << QSize() << QString()
                                  << true << false;
    QTest::newRow("unknown option") << QByteArray(" -nosuchoption 1") << 25 << 1 << QString() << QSize()
                                    << QString() << false << true;
}

void TestOutputPreview::planOfOptionText()
{
    QFETCH(QByteArray, options);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(QString, graph);
    QFETCH(QSize, frameSize);
    QFETCH(QString, pixFmt);
    QFETCH(bool, copy);
    QFETCH(bool, error);
    const preview::Plan plan = preview::planOf(options, {rateNum, rateDen});
    QCOMPARE(plan.graph, graph);
    QCOMPARE(plan.frameSize, frameSize);
    QCOMPARE(plan.pixFmt, pixFmt);
    QCOMPARE(plan.copy, copy);
    QCOMPARE(!plan.error.isEmpty(), error);
}

// A video as phones store it: 96x64 lying, and in its track header the matrix that says to show
// it turned by 90 degrees (the ffmpeg tool of this version writes no such matrix itself).
static QString lyingVideo()
{
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("preview_lying.mp4"));
    if (QFileInfo(path).size() > 0)
        return path;
    const QString plain = testmedia::fixture(QStringLiteral("preview_lying_plain.mp4"),
                                             {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=10:duration=1",
                                              "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"});
    QFile in(plain);
    if (plain.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    // tkhd (version 0): 4 bytes each of version/flags, times, track, reserved, duration, then
    // 8 reserved, layer, group, volume, reserved (2 each), then the 3x3 matrix.
    const qsizetype tkhd = data.indexOf("tkhd");
    if (tkhd < 0)
        return {};
    int32_t m[9];
    av_display_rotation_set(m, 90);
    for (int i = 0; i < 9; ++i)
        qToBigEndian(m[i], data.data() + tkhd + 4 + 4 + 4 * 5 + 8 + 8 + 4 * i);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return {};
    return path;
}

// A phone video previews upright, turned as the tool and the engine turn it: the decoder hands
// the picture over upright and the preview's graph does not turn it again.
void TestOutputPreview::phoneVideoUprightAsTheTool()
{
    const QString lying = lyingVideo();
    QVERIFY(!lying.isEmpty());
    TFFDecoder decoder;
    QVERIFY(decoder.LoadFile(lying));
    QVERIFY(decoder.Decode(-1));
    QImage frame;
    QVERIFY(decoder.CopyToBitmap(frame));
    QCOMPARE(frame.size(), QSize(64, 96));
    const preview::Result r = preview::render(frame, preview::Plan{});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    const QImage tool = mediatest::frameAt(lying, 0);
    QCOMPARE(r.picture.size(), QSize(64, 96));
    QCOMPARE(tool.size(), QSize(64, 96));
    for (const QPoint p : {QPoint(5, 5), QPoint(58, 5), QPoint(5, 90), QPoint(58, 90), QPoint(32, 48)})
        QVERIFY2(near(r.picture.pixelColor(p), tool.pixelColor(p), 24) &&
                     near(frame.pixelColor(p), tool.pixelColor(p), 24),
                 qPrintable(QStringLiteral("%1,%2: %3 %4 %5")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(frame.pixelColor(p).name(), r.picture.pixelColor(p).name(),
                                     tool.pixelColor(p).name())));
}

void TestOutputPreview::pictureThroughGraph_data()
{
    QTest::addColumn<QString>("graph");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("red"); // a point that must be red, (-1, -1) for none
    QTest::addColumn<QPoint>("grey");
    QTest::addColumn<QColor>("padColour");
    QTest::newRow("nothing") << QString() << QSize() << QSize(64, 48) << QPoint(4, 4) << QPoint(60, 44)
                             << QColor();
    QTest::newRow("hflip") << QStringLiteral("hflip") << QSize() << QSize(64, 48) << QPoint(60, 4)
                           << QPoint(4, 4) << QColor();
    QTest::newRow("vflip,hflip") << QStringLiteral("vflip,hflip") << QSize() << QSize(64, 48)
                                 << QPoint(60, 44) << QPoint(4, 4) << QColor();
    QTest::newRow("crop to the red quarter") << QStringLiteral("crop=16:12:0:0") << QSize() << QSize(16, 12)
                                             << QPoint(8, 6) << QPoint(-1, -1) << QColor();
    QTest::newRow("yellow pad") << QStringLiteral("pad=80:64:8:8:yellow") << QSize() << QSize(80, 64)
                                << QPoint(12, 12) << QPoint(70, 54) << QColor(255, 255, 0);
    QTest::newRow("deinterlaced: one picture in, one out")
        << QStringLiteral("yadif") << QSize() << QSize(64, 48) << QPoint(4, 4) << QPoint(60, 44) << QColor();
    QTest::newRow("scaled by the graph") << QStringLiteral("scale=128:96") << QSize() << QSize(128, 96)
                                         << QPoint(10, 10) << QPoint(120, 90) << QColor();
    QTest::newRow("size of the target after the graph")
        << QStringLiteral("hflip") << QSize(720, 576) << QSize(720, 576) << QPoint(700, 20) << QPoint(20, 20)
        << QColor();
}

void TestOutputPreview::pictureThroughGraph()
{
    QFETCH(QString, graph);
    QFETCH(QSize, frameSize);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, grey);
    QFETCH(QColor, padColour);
    preview::Plan plan;
    plan.graph = graph;
    plan.frameSize = frameSize;
    const preview::Result r = preview::render(marked(), plan);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.picture.size(), size);
    QCOMPARE(r.picture.format(), QImage::Format_ARGB32);
    QVERIFY2(near(r.picture.pixelColor(red), QColor(255, 0, 0)),
             qPrintable(r.picture.pixelColor(red).name()));
    if (grey.x() >= 0)
        QVERIFY2(near(r.picture.pixelColor(grey), QColor(128, 128, 128)),
                 qPrintable(r.picture.pixelColor(grey).name()));
    if (padColour.isValid())
        QVERIFY2(near(r.picture.pixelColor(1, 1), padColour), qPrintable(r.picture.pixelColor(1, 1).name()));
}

// The watermark's picture comes from a folder and file name with blanks, apostrophes, commas,
// semicolons, brackets, colons and letters beyond ASCII: the graph the option builder writes
// for it reads that very file, and lays it where the output lays it.
void TestOutputPreview::watermarkFromAnyPath()
{
    const QString folder = testmedia::dataDir() + QStringLiteral("/wm [a], b; it's: ä");
    QVERIFY(QDir().mkpath(folder));
    const QString png = folder + QStringLiteral("/logo 'x'; [1].png");
    QImage logo(20, 10, QImage::Format_ARGB32);
    logo.fill(QColor(0, 0, 255));
    QVERIFY(logo.save(png));
    preview::Plan plan;
    plan.graph = watermarkGraph(QStringLiteral("hflip"), WatermarkBottomRight, png);
    const preview::Result r = preview::render(marked(), plan);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error + QStringLiteral(" | ") + plan.graph));
    // "re unten": 10 pixels from the right and the bottom edge, over the mirrored picture.
    QVERIFY(near(r.picture.pixelColor(64 - 10 - 10, 48 - 10 - 5), QColor(0, 0, 255)));
    QVERIFY(near(r.picture.pixelColor(64 - 10 + 2, 48 - 10 - 5), QColor(128, 128, 128)));
    QVERIFY(near(r.picture.pixelColor(60, 4), QColor(255, 0, 0)));
}

void TestOutputPreview::graphThatCannotBeMade()
{
    preview::Plan plan;
    plan.graph = QStringLiteral("nosuchfilter=1");
    const preview::Result r = preview::render(marked(), plan);
    QVERIFY(r.picture.isNull());
    QVERIFY(r.error.contains(QStringLiteral("nosuchfilter")));
    // A watermark whose picture has gone.
    plan.graph =
        watermarkGraph(QString(), WatermarkTopLeft, testmedia::dataDir() + QStringLiteral("/gone.png"));
    QVERIFY(preview::render(marked(), plan).picture.isNull());
    // An option text the engine refuses.
    QVERIFY(!preview::render(marked(), preview::planOf(" -nosuchoption 1")).error.isEmpty());
    QVERIFY(!preview::render(QImage(), preview::Plan{}).error.isEmpty());
}

void TestOutputPreview::widthsOfEveryKindFullyDrawn_data()
{
    QTest::addColumn<int>("width");
    for (int w : {854, 856, 860, 642, 360, 362, 1280})
        QTest::newRow(qPrintable(QString::number(w))) << w;
}

// Through a graph and back at widths the scaler's fast path gets wrong: the right edge keeps
// the picture's colour.
void TestOutputPreview::widthsOfEveryKindFullyDrawn()
{
    QFETCH(int, width);
    QImage img(width, 32, QImage::Format_ARGB32);
    img.fill(QColor(0, 200, 220));
    preview::Plan plan;
    plan.graph = QStringLiteral("vflip");
    const preview::Result r = preview::render(img, plan);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.picture.size(), QSize(width, 32));
    for (int x = width - 16; x < width; ++x)
        for (int y : {0, 15, 31})
            QVERIFY2(
                near(r.picture.pixelColor(x, y), QColor(0, 200, 220)),
                qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(r.picture.pixelColor(x, y).name())));
}

QTEST_MAIN(TestOutputPreview)
#include "tst_outputpreview.moc"
