// The video panel: where a picture goes (display aspect, letterbox), one scaling straight to that
// size, the caption without a picture, and a resize taking effect with the next picture.

#include "controls/VideoSurface.h"

#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// A grey-ramp YUV 4:2:0 frame.
struct TestFrame {
    AVFrame *f = av_frame_alloc();
    TestFrame(int w, int h, AVRational sar = {1, 1})
    {
        f->width = w;
        f->height = h;
        f->format = AV_PIX_FMT_YUV420P;
        f->sample_aspect_ratio = sar;
        av_frame_get_buffer(f, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][y * f->linesize[0] + x] = uint8_t(16 + (x * 219) / std::max(1, w - 1));
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < (h + 1) / 2; ++y)
                memset(f->data[p] + y * f->linesize[p], 128, size_t((w + 1) / 2));
    }
    ~TestFrame() { av_frame_free(&f); }
};

} // namespace

class TestVideoSurface : public QObject {
    Q_OBJECT

private slots:
    void fitRect_data()
    {
        QTest::addColumn<QSize>("panel");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("sarNum");
        QTest::addColumn<int>("sarDen");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("16:9 in a wider panel: bars left and right")
            << QSize(1000, 400) << QSize(1920, 1080) << 1 << 1 << QRect(144, 0, 711, 400);
        QTest::newRow("16:9 in a taller panel: bars above and below")
            << QSize(800, 800) << QSize(1280, 720) << 1 << 1 << QRect(0, 175, 800, 450);
        QTest::newRow("720x576 with 16:15 pixels is 4:3")
            << QSize(800, 600) << QSize(720, 576) << 16 << 15 << QRect(0, 0, 800, 600);
        QTest::newRow("anamorphic 2:1 pixels")
            << QSize(640, 480) << QSize(160, 120) << 2 << 1 << QRect(0, 120, 640, 240);
        QTest::newRow("unknown aspect counts as square")
            << QSize(200, 200) << QSize(100, 50) << 0 << 1 << QRect(0, 50, 200, 100);
        QTest::newRow("empty panel") << QSize(0, 0) << QSize(100, 50) << 1 << 1 << QRect();
    }
    void fitRect()
    {
        QFETCH(QSize, panel);
        QFETCH(QSize, picture);
        QFETCH(int, sarNum);
        QFETCH(int, sarDen);
        QFETCH(QRect, expected);
        QCOMPARE(VideoSurface::fitRect(panel, picture.width(), picture.height(), sarNum, sarDen), expected);
    }

    // Each picture is converted once to the panel's letterboxed size; a resize takes effect with
    // the next picture; without a picture the caption shows.
    void presentsAtPanelSize()
    {
        VideoSurface s;
        s.setCaption(QStringLiteral("waiting"));
        s.resize(400, 300);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QVERIFY(s.currentPicture().isNull());
        QImage shot = s.grab().toImage();
        QCOMPARE(s.caption(), QStringLiteral("waiting"));

        TestFrame wide(320, 180);
        s.presentFrame(wide.f);
        QCOMPARE(s.framesPresented(), 1);
        QCOMPARE(s.pictureRect(), QRect(0, 37, 400, 225));
        QImage pic = s.currentPicture();
        QCOMPARE(pic.size(), QSize(400, 225));
        // The ramp runs from black on the left to white on the right.
        QVERIFY(qGray(pic.pixel(2, 100)) < 30);
        QVERIFY(qGray(pic.pixel(397, 100)) > 225);
        QTRY_VERIFY(s.grab().toImage() != shot);
        shot = s.grab().toImage();
        // Black bars above and below.
        QCOMPARE(shot.pixelColor(200, 10), QColor(Qt::black));
        QCOMPARE(shot.pixelColor(200, 290), QColor(Qt::black));

        s.resize(200, 300);
        QTest::qWait(10);
        s.presentFrame(wide.f);
        QCOMPARE(s.currentPicture().size(), QSize(200, 113));

        s.clearFrame();
        QVERIFY(s.currentPicture().isNull());
        QCOMPARE(s.framesPresented(), 2);
    }

    // Converted ahead, shown at its time: nothing changes on screen before the show.
    void preparedThenShown()
    {
        VideoSurface s;
        s.resize(320, 240);
        TestFrame first(160, 120);
        s.presentFrame(first.f);
        const QImage before = s.currentPicture();
        TestFrame second(160, 120);
        memset(second.f->data[0], 235, size_t(second.f->linesize[0]) * 120); // white
        QVERIFY(s.prepareFrame(second.f));
        QCOMPARE(s.currentPicture(), before);
        QCOMPARE(s.framesPresented(), 1);
        s.showPreparedFrame();
        QCOMPARE(s.framesPresented(), 2);
        QVERIFY(qGray(s.currentPicture().pixel(5, 5)) > 245);
        // Nothing prepared: showing again changes nothing.
        s.showPreparedFrame();
        QCOMPARE(s.framesPresented(), 2);
        QVERIFY(!s.prepareFrame(nullptr));
    }

    void ownSizeFullyDrawn_data()
    {
        QTest::addColumn<int>("width");
        // The scaler's fast same-size path (FFmpeg 5.1) left the last pixels of each line of
        // these widths untouched (854) or wrote past the picture (856).
        QTest::newRow("854") << 854;
        QTest::newRow("856") << 856;
        QTest::newRow("1280") << 1280;
    }
    // A panel exactly as large as the picture: every column of it is drawn, the right edge too.
    void ownSizeFullyDrawn()
    {
        QFETCH(int, width);
        VideoSurface s;
        s.resize(width, 48);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QCOMPARE(s.size(), QSize(width, 48));
        TestFrame frame(width, 48);
        s.presentFrame(frame.f);
        const QImage shown = s.currentPicture();
        QCOMPARE(shown.size(), QSize(width, 48));
        for (int x = width - 16; x < width; ++x) {
            const int expected = x * 255 / (width - 1); // the luma ramp in full range
            for (int y : {0, 23, 47})
                QVERIFY2(qAbs(qGray(shown.pixel(x, y)) - expected) <= 12,
                         qPrintable(QStringLiteral("column %1: %2, not %3")
                                        .arg(x)
                                        .arg(qGray(shown.pixel(x, y)))
                                        .arg(expected)));
        }
    }
};

QTEST_MAIN(TestVideoSurface)
#include "tst_videosurface.moc"
