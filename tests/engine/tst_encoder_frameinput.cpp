// The frame input's end and stop, as a slideshow uses them: an end (or a stop) asked by the
// frame source itself keeps every frame it delivered, and the preview sink sees the frames being
// encoded. How the canvas reaches the adapter and its pictures the encoder.

#include "engine/FrameInput.h"
#include "engine/FrameSink.h"
#include "helper_encoder.h"

#include <QPainter>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

class TestEncoderFrameInput : public QObject {
    Q_OBJECT
private slots:
    void sourceStopKeepsDeliveredFrames_data();
    void sourceStopKeepsDeliveredFrames();
    void userStopWhileSourceWaits();
    void previewSeesEncodedFrames();
    void canvasHandOver_data();
    void canvasHandOver();

private:
    QString out(const QString &name) const { return QDir(testmedia::dataDir()).absoluteFilePath(name); }
};

namespace {

// Frame k is a grey level of its own, so the last frame of a file tells how far it got.
QColor shade(int k)
{
    return QColor::fromRgb(40 + 6 * (k % 30), 40 + 6 * (k % 30), 40 + 6 * (k % 30));
}

// The last picture of a video file.
QImage lastFrame(const QString &file)
{
    const QString png = file + QStringLiteral(".last.png");
    QFile::remove(png);
    testmedia::runTool(QStringLiteral("ffmpeg"),
                       {"-v", "error", "-y", "-sseof", "-1", "-i", file, "-update", "1", png});
    return QImage(png);
}

struct RunEnd {
    bool ended = false;
    bool runFinished = false;
    bool finished = false; // of the task
    bool exception = false;
    QString message;
    QString outputFile;
    void attach(TFFEncoder &enc)
    {
        enc.OnTerminate = [this](const TTerminateInfo &t) {
            if (t.TaskIndex < 0) {
                ended = true;
                runFinished = t.Finished;
                return;
            }
            finished = t.Finished;
            outputFile = t.OutputFileName;
            if (t.Exception) {
                exception = true;
                message = t.ExceptionMsg;
            }
        };
    }
};

class CountingSink : public TFrameSink {
public:
    void presentFrame(const AVFrame *frame) override
    {
        std::lock_guard lock(mutex);
        ++frames;
        width = frame->width;
        height = frame->height;
    }
    void clearFrame() override
    {
        std::lock_guard lock(mutex);
        ++clears;
    }
    std::mutex mutex;
    int frames = 0, clears = 0, width = 0, height = 0;
};

} // namespace

void TestEncoderFrameInput::sourceStopKeepsDeliveredFrames_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<bool>("withSound");
    QTest::addColumn<bool>("realTime");
    QTest::addColumn<bool>("ending"); // EndInputs, as the slideshow does; else Stop(false)
    QTest::newRow("mp4 with a longer sound track") << QByteArray("mp4") << true << false << true;
    QTest::newRow("avi with a longer sound track") << QByteArray("avi") << true << false << true;
    QTest::newRow("mp4 pictures only") << QByteArray("mp4") << false << false << true;
    QTest::newRow("mp4 at real pace") << QByteArray("mp4") << true << true << true;
    QTest::newRow("mp4 with a longer sound track, stopped") << QByteArray("mp4") << true << false << false;
    QTest::newRow("avi pictures only, stopped") << QByteArray("avi") << false << false << false;
}

// The source paints 25 frames and asks for the end (without waiting) in the event that paints
// the last one, as the slideshow does when its pictures are used up. Every one of the 25 frames
// is in the file, the last one included, and the sound track ends with them. Ended so, the task
// is finished and its file has the output's name; asked with Stop, the same file is kept under
// the stopped name.
void TestEncoderFrameInput::sourceStopKeepsDeliveredFrames()
{
    QFETCH(QByteArray, container);
    QFETCH(bool, withSound);
    QFETCH(bool, realTime);
    QFETCH(bool, ending);
    const QString sound = testmedia::fixture("fi_sound6.mp3", {"-f", "lavfi", "-i", "sine=d=6"});
    QVERIFY(!sound.isEmpty());
    constexpr int kFrames = 25;
    for (int round = 0; round < (realTime ? 1 : 2); ++round) {
        TFrameInputAdapter fia;
        TFFEncoder enc;
        RunEnd end;
        end.attach(enc);
        int painted = 0;
        fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
            if (painted >= kFrames)
                return -1;
            canvas.fill(shade(painted));
            if (++painted == kFrames) {
                if (ending)
                    enc.EndInputs();
                else
                    enc.Stop(false);
            }
            return 0;
        };
        TInputOptions io;
        io.Options = "-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 160x120";
        if (realTime)
            io.Options += " -re";
        const int t = enc.AddTask(fia.IdentityText(), io);
        QVERIFY2(t == 0, qPrintable(enc.LastErrMsg()));
        if (withSound) {
            TInputOptions ao;
            ao.Options = realTime ? " -re" : "";
            QCOMPARE(enc.AddInput(t, sound, ao), 1);
        }
        TOutputOptions oo;
        oo.Options = enctest::withCodecThreads("-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -r 10 -s 160x120");
        static int fileNumber = 0;
        const QString file =
            out(QStringLiteral("fi_stop_%1.%2").arg(++fileNumber).arg(QString::fromLatin1(container)));
        QVERIFY2(enc.SetOutput(t, file, oo) >= 0, qPrintable(enc.LastErrMsg()));
        QFile::remove(file);
        const QString kept = ending ? file : enctest::freeStoppedName(file);
        enc.Start(1);
        QTRY_VERIFY_WITH_TIMEOUT(end.ended, 60000);
        QVERIFY2(!end.exception, qPrintable(end.message));
        QCOMPARE(end.finished, ending);
        QCOMPARE(end.runFinished, ending);
        QCOMPARE(end.outputFile, kept);
        QCOMPARE(QFileInfo::exists(file), ending);
        QCOMPARE(painted, kFrames);
        QCOMPARE(mediatest::videoPackets(kept), kFrames);
        const mediatest::MediaFacts p = mediatest::probeMedia(kept);
        QCOMPARE(p.streams.size(), withSound ? 2 : 1);
        const double duration = p.format.duration.value_or(0);
        // The file ends with the pictures (2.5 s), not with the 6 s sound track.
        QVERIFY2(duration > 2.4 && duration < 2.75, qPrintable(QString::number(duration)));
        // The last frame is the one painted last.
        const QImage last = lastFrame(kept);
        QVERIFY(!last.isNull());
        QVERIFY2(qAbs(qGray(last.pixel(80, 60)) - shade(kFrames - 1).red()) < 10,
                 qPrintable(QString::number(qGray(last.pixel(80, 60)))));
    }
}

// The user's stop (with wait) while the worker waits for a frame: the call comes back at
// once, and the file is closed properly.
void TestEncoderFrameInput::userStopWhileSourceWaits()
{
    TFrameInputAdapter fia;
    TFFEncoder enc;
    RunEnd end;
    end.attach(enc);
    int painted = 0;
    bool stopped = false;
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        canvas.fill(shade(painted));
        ++painted;
        if (painted == 15 && !stopped) {
            stopped = true;
            // A stop that waits, asked from inside the event: the worker must not wait for it.
            enc.Stop(true);
        }
        return 0;
    };
    TInputOptions io;
    io.Options = "-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 160x120";
    const int t = enc.AddTask(fia.IdentityText(), io);
    QVERIFY(t == 0);
    TOutputOptions oo;
    oo.Options = enctest::withCodecThreads("-c:v libx264 -pix_fmt yuv420p -g 10 -r 10");
    const QString file = out("fi_userstop.mp4");
    const QString kept = enctest::freeStoppedName(file);
    QVERIFY(enc.SetOutput(t, file, oo) >= 0);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(end.ended, 60000);
    QVERIFY(!end.exception);
    QVERIFY(stopped);
    QVERIFY(!end.finished);
    QCOMPARE(end.outputFile, kept);
    const int frames = mediatest::videoPackets(kept);
    QVERIFY2(frames >= 14 && frames <= 15, qPrintable(QString::number(frames)));
}

// Preview on: every encoded frame goes to the sink at the output size; switched off in the
// middle, the sink is cleared and gets no more frames; without a sink nothing happens.
void TestEncoderFrameInput::previewSeesEncodedFrames()
{
    TFrameInputAdapter fia;
    TFFEncoder enc;
    RunEnd end;
    end.attach(enc);
    CountingSink sink;
    enc.SetPreviewSink(&sink);
    enc.PreviewVideo(true);
    QVERIFY(enc.PreviewVideoOn());
    int painted = 0;
    int seenAtSwitch = -1;
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        if (painted >= 40)
            return -1;
        canvas.fill(shade(painted));
        if (++painted == 30) {
            enc.PreviewVideo(false);
            std::lock_guard lock(sink.mutex);
            seenAtSwitch = sink.frames;
        }
        return 0;
    };
    TInputOptions io;
    io.Options = "-f frameinput -input_type canvas -pix_fmt bgra -r 25 -s 160x120";
    const int t = enc.AddTask(fia.IdentityText(), io);
    QVERIFY(t == 0);
    TOutputOptions oo;
    oo.Options = enctest::withCodecThreads("-c:v libx264 -pix_fmt yuv420p -g 10 -r 25 -s 96x72");
    QVERIFY(enc.SetOutput(t, out("fi_preview.mp4"), oo) >= 0);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(end.ended, 60000);
    QVERIFY(!end.exception);
    std::lock_guard lock(sink.mutex);
    QVERIFY2(seenAtSwitch >= 28 && seenAtSwitch <= 29, qPrintable(QString::number(seenAtSwitch)));
    QCOMPARE(sink.frames, seenAtSwitch);
    QCOMPARE(sink.clears, 1);
    QCOMPARE(sink.width, 96);
    QCOMPARE(sink.height, 72);
    QCOMPARE(mediatest::videoPackets(out("fi_preview.mp4")), 40);
}

enum class Painting {
    RowsInPlace,   // every row written through bits()
    FilledInPlace, // QImage::fill
    HalfPainted,   // only the left or the right half, alternately; the rest is filled black
    OwnPicture,    // the canvas replaced by a 32-bit picture the adapter made itself
    KeptCanvas,    // the adapter keeps each canvas and whitens the one it kept before
};
Q_DECLARE_METATYPE(Painting)

namespace {

// The BGRA pictures of a video file, one QImage per frame.
QList<QImage> decodedFrames(const QString &file, int width, int height)
{
    const QString raw = file + QStringLiteral(".bgra");
    QFile::remove(raw);
    QList<QImage> frames;
    if (testmedia::runTool(QStringLiteral("ffmpeg"),
                           {"-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgra", raw}) != 0)
        return frames;
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return frames;
    const QByteArray bytes = f.readAll();
    f.close();
    QFile::remove(raw);
    const qsizetype size = qsizetype(width) * height * 4;
    for (qsizetype at = 0; at + size <= bytes.size(); at += size)
        frames << QImage(reinterpret_cast<const uchar *>(bytes.constData() + at), width, height, width * 4,
                         QImage::Format_ARGB32)
                      .copy();
    return frames;
}

} // namespace

void TestEncoderFrameInput::canvasHandOver_data()
{
    QTest::addColumn<Painting>("painting");
    QTest::newRow("rows written in place") << Painting::RowsInPlace;
    QTest::newRow("filled in place") << Painting::FilledInPlace;
    QTest::newRow("half painted, the rest black") << Painting::HalfPainted;
    QTest::newRow("replaced by a picture of its own") << Painting::OwnPicture;
    QTest::newRow("kept by the adapter") << Painting::KeptCanvas;
}

// The canvas comes to the adapter's thread unshared: its first write does not copy it (the
// pixels are written where they were handed over). Whichever way the adapter paints, every
// frame of a lossless output holds exactly what it painted, black where it painted nothing
// (also where an earlier frame was painted), and a canvas the adapter keeps and changes later
// does not change the frames.
void TestEncoderFrameInput::canvasHandOver()
{
    QFETCH(Painting, painting);
    constexpr int kFrames = 12, kWidth = 160, kHeight = 120;
    TFrameInputAdapter fia;
    fia.PaintsWholeCanvas = painting != Painting::HalfPainted;
    TFFEncoder enc;
    RunEnd end;
    end.attach(enc);
    int painted = 0, copiedOnWrite = 0;
    QImage kept;
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        if (painted >= kFrames)
            return -1;
        const QRgb colour = shade(painted).rgb();
        const uchar *handed = canvas.constBits();
        switch (painting) {
        case Painting::RowsInPlace: {
            uchar *bits = canvas.bits();
            copiedOnWrite += bits != handed;
            for (int y = 0; y < canvas.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(bits + y * canvas.bytesPerLine());
                std::fill(line, line + canvas.width(), colour);
            }
            break;
        }
        case Painting::FilledInPlace:
            canvas.fill(colour);
            copiedOnWrite += canvas.constBits() != handed;
            break;
        case Painting::HalfPainted: {
            QPainter p(&canvas);
            p.fillRect(painted % 2 ? QRect(kWidth / 2, 0, kWidth / 2, kHeight) : QRect(0, 0, kWidth / 2, kHeight),
                       QColor(colour));
            p.end();
            copiedOnWrite += canvas.constBits() != handed;
            break;
        }
        case Painting::OwnPicture: {
            QImage own(kWidth, kHeight, QImage::Format_RGB32);
            own.fill(colour);
            canvas = own;
            break;
        }
        case Painting::KeptCanvas:
            canvas.fill(colour);
            copiedOnWrite += canvas.constBits() != handed;
            if (!kept.isNull())
                kept.fill(Qt::white);
            kept = canvas;
            break;
        }
        ++painted;
        return 0;
    };
    TInputOptions io;
    io.Options = "-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 160x120";
    const int t = enc.AddTask(fia.IdentityText(), io);
    QVERIFY2(t == 0, qPrintable(enc.LastErrMsg()));
    TOutputOptions oo;
    oo.Options = "-c:v rawvideo -pix_fmt bgra -r 10";
    static int fileNumber = 0;
    const QString file = out(QStringLiteral("fi_canvas_%1.nut").arg(++fileNumber));
    QVERIFY2(enc.SetOutput(t, file, oo) >= 0, qPrintable(enc.LastErrMsg()));
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(end.ended, 60000);
    QVERIFY2(!end.exception, qPrintable(end.message));
    QCOMPARE(painted, kFrames);
    QCOMPARE(copiedOnWrite, 0);
    const QList<QImage> frames = decodedFrames(file, kWidth, kHeight);
    QCOMPARE(frames.size(), kFrames);
    for (int k = 0; k < kFrames; ++k) {
        const QRgb colour = shade(k).rgb();
        const QRgb black = qRgb(0, 0, 0);
        for (const QPoint at : {QPoint(0, 0), QPoint(kWidth / 2 - 1, kHeight / 2), QPoint(kWidth / 2, kHeight / 2),
                                QPoint(kWidth - 1, kHeight - 1)}) {
            QRgb expected = colour;
            if (painting == Painting::HalfPainted && (at.x() < kWidth / 2) == (k % 2 == 1))
                expected = black;
            QVERIFY2(frames[k].pixel(at) == expected,
                     qPrintable(QStringLiteral("frame %1 at %2,%3: %4, expected %5")
                                    .arg(k)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(frames[k].pixel(at), 8, 16, QLatin1Char('0'))
                                    .arg(expected, 8, 16, QLatin1Char('0'))));
        }
    }
}

QTEST_GUILESS_MAIN(TestEncoderFrameInput)
#include "tst_encoder_frameinput.moc"
