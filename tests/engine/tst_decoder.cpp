// The navigation decoder: stream information, the format description, and exact stepping in
// presentation order checked against a plain full decode by ffmpeg (framemd5).

#include "engine/LogCapture.h"
#include "engine/TFFDecoder.h"
#include "helper_decoder.h"
#include "PortraitMedia.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QFile>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

using namespace decodertest;

namespace {

// Maps the row names made by addFileRows to their fixture builders; an unknown name gives an empty
// path.
QString fixtureByName(const QString &name)
{
    if (name == QLatin1String("mp4-bframes"))
        return mp4BFrames();
    if (name == QLatin1String("mkv-opengop"))
        return mkvOpenGop();
    if (name == QLatin1String("ts-mpeg2"))
        return tsMpeg2();
    if (name == QLatin1String("ts-h264"))
        return tsH264();
    if (name == QLatin1String("vfr"))
        return vfrFile();
    return {};
}

// "Frame i of the reference" as a readable failure text.
QString where(const Reference &ref, int i)
{
    // The range check lets isFrame pass the index its lookup finds for the shown frame without
    // reading outside frames, even when no reference frame matched.
    if (i < 0 || i >= ref.frames.size())
        return QStringLiteral("frame %1 (out of range)").arg(i);
    return QStringLiteral("frame %1 at %2 us").arg(i).arg(ref.frames[i].ptsUs);
}

// The decoder's current frame must be reference frame i.
bool isFrame(const TFFDecoder &dec, const Reference &ref, int i, QString *why)
{
    if (i < 0 || i >= ref.frames.size()) {
        *why = QStringLiteral("expected index %1 out of range").arg(i);
        return false;
    }
    const int64_t pts = dec.FrameInfo().PTS;
    const QString md5 = dec.FrameMD5();
    // Time and checksum must both agree: the time alone would accept a wrong picture at the right
    // place, and the checksum alone a repeated picture at the wrong time.
    if (pts != ref.frames[i].ptsUs || md5 != ref.frames[i].md5) {
        // The decoder's actual frame is looked up in the reference by checksum and time, so the
        // message tells which frame was shown instead of the expected one.
        const int actual = ref.indexOfMd5AndPts(md5, pts);
        *why = QStringLiteral("expected %1, got pts %2 (%3)")
                   .arg(where(ref, i))
                   .arg(pts)
                   .arg(where(ref, actual));
        return false;
    }
    return true;
}

// Cache limits in the tables: positive is bytes, 0 the default, negative that many frames of
// the file (the background decode works only with room for some frames besides the cache).
bool applyCacheLimit(TFFDecoder &dec, qint64 limit, const QString &file)
{
    // Zero leaves the decoder's own default in place, because SetCacheLimit is then never called.
    if (limit > 0)
        dec.SetCacheLimit(limit);
    if (limit >= 0)
        return true;
    // A negative limit needs the size of one frame: a separate decoder decodes the first frame,
    // and the bytes it then holds count as one frame. With -48 and 100000 bytes held, the limit is
    // 4800000 bytes. Fails when the file cannot be opened or decoded or nothing is held.
    TFFDecoder probe;
    if (!probe.LoadFile(file) || !probe.Decode(-1) || probe.CachedBytes() <= 0)
        return false;
    dec.SetCacheLimit(-limit * probe.CachedBytes());
    return true;
}

// A macro rather than a function because QFAIL returns from the test function it stands in; the
// do-while makes it one statement after an if.
#define CHECK_FRAME(dec, ref, i)                                                                             \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!isFrame(dec, ref, i, &why_))                                                                    \
            QFAIL(qPrintable(why_));                                                                         \
    } while (false)

// Frame-rate text as the add command reads it from the description: the 12 characters after the
// first "kb/s,", from their second character up to just before "fps".
QString frameRateText(const QString &info)
{
    const int k = info.indexOf(QLatin1String("kb/s,"));
    if (k < 0)
        return {};
    // Traced for "... 200 kb/s, 25 fps, 25 tbr": the 12 characters are " 25 fps, 25 ", "fps" is
    // found at 4 so f is 5, and mid(1, 2) gives "25".
    const QString s12 = info.mid(k + 5, 12);
    const int f = s12.indexOf(QLatin1String("fps")) + 1;
    // No "fps" within those 12 characters makes indexOf return -1, f becomes 0, and the text is
    // empty.
    if (f < 1)
        return {};
    return s12.mid(1, f - 3);
}

} // namespace

class TestDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void streamInfo_data();
    void streamInfo();
    void fileInfoText();
    void timesCountFromTheFileStart();
    void logCaptureIsPerThread();

    void forwardMatchesFullDecode_data();
    void forwardMatchesFullDecode();
    void backStepsMatchFullDecode_data();
    void backStepsMatchFullDecode();
    void keyFrameSteps_data();
    void keyFrameSteps();
    void seeks_data();
    void seeks();
    void randomWalk_data();
    void randomWalk();

    void copyToBitmap();
    void phoneClipUpright_data();
    void phoneClipUpright();
    void audioOnly();
    void unknownDuration();
    void badInput_data();
    void badInput();
    void truncatedFileIsWalkedWithoutFault();
    void closedDecoderRefusesEverything();
    void specialCharactersInPath();
    void decodersInSeveralThreads();
    void prefetchAtAPersonsPace_data();
    void prefetchAtAPersonsPace();
    void prefetchStopsWhenTheFileGoes_data();
    void prefetchStopsWhenTheFileGoes();
    void singleFrameFile();

private:
    void addFileRows(bool withCache);
};

// A skip in initTestCase skips every test of the class, since all of them build fixtures with the
// tool.
void TestDecoder::initTestCase()
{
    QString out;
    if (testmedia::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-version")}, &out) != 0)
        QSKIP("the ffmpeg tool is needed for the fixtures");
    // Decoding from a key frame inside an open group of pictures makes the codec complain about
    // references it never saw; that is expected here and would only bury the test output.
    av_log_set_level(AV_LOG_QUIET);
}

// --- stream information ---------------------------------------------------------------------------

void TestDecoder::streamInfo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    // Worked counts: 60 s at 25 fps gives 1500; 10 s at 30000/1001 gives 299.7, rounded to 300;
    // audio only counts ten steps per second, so 12.34 s gives 123.
    QTest::addColumn<int>("steps"); // navigation steps the edit window derives from the record

    QTest::newRow("25 fps for 60 s")
        << testmedia::fixture(QStringLiteral("dec_25fps_60s.mp4"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=64x48:rate=25"), QStringLiteral("-f"),
                               QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=sample_rate=8000"), QStringLiteral("-t"),
                               QStringLiteral("60"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                               QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"),
                               QStringLiteral("aac"), QStringLiteral("-shortest")})
        << 25 << 1 << 64 << 48 << "h264"
        << "aac" << 1500;
    QTest::newRow("30000/1001 for 10 s")
        << testmedia::fixture(QStringLiteral("dec_ntsc_10s.mkv"),
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=64x48:rate=30000/1001"), QStringLiteral("-t"),
                               QStringLiteral("10"), QStringLiteral("-c:v"), QStringLiteral("mpeg4")})
        << 30000 << 1001 << 64 << 48 << "mpeg4"
        << "" << 300;
    // An audio-only file reports a zero rate and size, and an empty video codec name.
    QTest::newRow("audio only 12.34 s") << decodertest::audioOnly() << 0 << 0 << 0 << 0 << ""
                                        << "pcm_s16le" << 123;
}

void TestDecoder::streamInfo()
{
    QFETCH(QString, file);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    QFETCH(int, steps);
    QVERIFY(!file.isEmpty());

    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(file, QString()), qPrintable(dec.LastErrMsg()));
    QCOMPARE(dec.FileName(), file);
    QCOMPARE(dec.FileSize(), QFileInfo(file).size());
    const TFileStreamInfo fi = dec.FileStreamInfo();
    // The file duration must be known in every row; the start time is checked only in rows that
    // have video.
    QVERIFY(fi.Duration != AV_NOPTS_VALUE_US);
    if (!videoCodec.isEmpty())
        QVERIFY(fi.StartTime != AV_NOPTS_VALUE_US);

    const TVideoStreamInfo vi = dec.FirstVideoStreamInfo();
    QCOMPARE(vi.FrameRate.num, rateNum);
    QCOMPARE(vi.FrameRate.den, rateDen);
    QCOMPARE(vi.Width, width);
    QCOMPARE(vi.Height, height);
    QCOMPARE(vi.CodecName, videoCodec);
    QCOMPARE(dec.FirstAudioStreamInfo().CodecName, audioCodec);
    QCOMPARE(dec.VideoStreamCount(), videoCodec.isEmpty() ? 0 : 1);
    QCOMPARE(dec.FirstVideoStreamIndex() >= 0, !videoCodec.isEmpty());
    QCOMPARE(dec.FirstAudioStreamIndex() >= 0, !audioCodec.isEmpty());

    // The edit window's frame count from these records.
    int count = 0;
    if (dec.VideoStreamCount() >= 1 && vi.FrameRate.den >= 1) {
        // The video stream's own duration is preferred when it is positive, otherwise the file's,
        // both in microseconds.
        const double d = vi.DurationScaled > 0 ? double(vi.DurationScaled) : double(fi.Duration);
        count = int(std::nearbyint(d / 1e6 * vi.FrameRate.num / vi.FrameRate.den));
    } else {
        count = int(std::nearbyint(double(fi.Duration) / 1e6 * 10.0));
    }
    QCOMPARE(count, steps);
    // Only the 60 s row checks exact lengths: the video stream lasts exactly 60 s, and the file
    // duration may differ by less than 40000 µs, one frame at 25 fps.
    if (rateNum == 25) {
        QCOMPARE(vi.DurationScaled, int64_t(60000000));
        QVERIFY2(std::llabs(fi.Duration - 60000000) < 40000, qPrintable(QString::number(fi.Duration)));
    }
}

void TestDecoder::fileInfoText()
{
    const QString file = mp4BFrames();
    QVERIFY(!file.isEmpty());
    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    const QString info = dec.FileInfoText();
    // The description has the layout of FFmpeg's input dump and includes the file name, duration
    // and codecs.
    QVERIFY2(info.startsWith(QLatin1String("Input #0, mov,mp4")), qPrintable(info));
    QVERIFY(info.contains(file));
    QVERIFY(info.contains(QLatin1String("Duration: 00:00:06.")));
    QVERIFY(info.contains(QLatin1String("Video: h264")));
    QVERIFY(info.contains(QLatin1String("Audio: aac")));
    // Reads the rate the way the add command does, so a change of layout that breaks that reading
    // fails here.
    QCOMPARE(frameRateText(info), QStringLiteral("25"));
    // The description stays after reading frames and goes with the file.
    QVERIFY(dec.Decode(-1));
    QCOMPARE(dec.FileInfoText(), info);
    // After CloseFile the description is gone as well.
    dec.CloseFile();
    QVERIFY(dec.FileInfoText().isEmpty());
}

void TestDecoder::timesCountFromTheFileStart()
{
    // An MPEG-TS time line starts at 1.4 s: frames are placed from 0, as a slider over the
    // duration and "-ss" before an input count, and seeks take such times too.
    const QString file = tsH264();
    QVERIFY(!file.isEmpty());
    const decodertest::Reference ref = decodertest::reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    // The transport stream starts later than 1 s, and the reference's origin is that same start
    // time, so both count from the file start.
    QVERIFY(dec.FileStreamInfo().StartTime > 1000000);
    QCOMPARE(ref.originUs, dec.FileStreamInfo().StartTime);
    QVERIFY(dec.Decode(-1));
    // The first frame lies within 0.1 s of 0 although the stream's own time line starts later.
    QVERIFY2(dec.FrameInfo().PTS >= 0 && dec.FrameInfo().PTS < 100000, qPrintable(QString::number(dec.FrameInfo().PTS)));
    CHECK_FRAME(dec, ref, 0);
    const int i = ref.firstAtOrAfter(1000000);
    QVERIFY(i > 0);
    // A seek to 1 s in file-start time must land on the first reference frame at or after it.
    QVERIFY(dec.Seek(1000000, 0) && dec.Decode(-1));
    CHECK_FRAME(dec, ref, i);
    QVERIFY(qAbs(dec.FrameInfo().PTS - 1000000) < 100000);

    // A file starting at 0 keeps its times.
    const QString mp4 = mp4BFrames();
    TFFDecoder plain;
    QVERIFY2(plain.LoadFile(mp4), qPrintable(plain.LastErrMsg()));
    QVERIFY(plain.FileStreamInfo().StartTime <= 0);
    QVERIFY(plain.Decode(-1));
    // value(0) gives a default frame when the reference is empty, so an empty reference makes the
    // comparison fail instead of crashing.
    QCOMPARE(plain.FrameInfo().PTS, decodertest::reference(mp4).frames.value(0).ptsUs);
}

void TestDecoder::logCaptureIsPerThread()
{
    std::atomic<bool> otherCaptured{false};
    QString mine;
    {
        // Each thread opens its own capture; each must see only lines logged in that thread.
        ScopedLogCapture capture;
        std::thread other([&] {
            ScopedLogCapture own;
            av_log(nullptr, AV_LOG_INFO, "from the other thread\n");
            otherCaptured = own.text() == QLatin1String("from the other thread\n");
        });
        // Formatted with arguments to show that the captured text is the printf result, not the
        // format string.
        av_log(nullptr, AV_LOG_INFO, "line %d of %s\n", 1, "mine");
        // The other thread has logged and finished while this capture was open, so its line
        // missing from "mine" shows captures are kept apart by thread.
        other.join();
        // Debug-level lines are not captured.
        av_log(nullptr, AV_LOG_DEBUG, "debug is not part of it\n");
        mine = capture.text();
    }
    QCOMPARE(mine, QStringLiteral("line 1 of mine\n"));
    QVERIFY(otherCaptured);

    // A thread without a capture is not swallowed.
    std::atomic<bool> taken{true};
    std::thread plain([&] {
        // logCaptureTake takes a va_list, as an FFmpeg log callback does, so the variadic lambda
        // builds one around the call.
        auto take = [](const char *fmt, ...) {
            va_list vl;
            va_start(vl, fmt);
            const bool t = logCaptureTake(nullptr, AV_LOG_INFO, fmt, vl);
            va_end(vl);
            return t;
        };
        // With no capture open in this thread, the line must not be taken and goes on to normal
        // logging.
        taken = take("%s", "x");
    });
    plain.join();
    QVERIFY(!taken);
}

// --- stepping -------------------------------------------------------------------------------------

void TestDecoder::addFileRows(bool withCache)
{
    // Rows of -48 appear only with withCache, and only the tests that pass their limit through
    // applyCacheLimit use them; keyFrameSteps and seeks hand the value straight to SetCacheLimit.
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("cacheLimit");
    const QStringList files{QStringLiteral("mp4-bframes"), QStringLiteral("mkv-opengop"),
                            QStringLiteral("ts-mpeg2"), QStringLiteral("ts-h264"), QStringLiteral("vfr")};
    for (const QString &f : files) {
        // A cache of a few frames forces the decoder to go back to key frames often.
        QTest::newRow(qPrintable(f + QStringLiteral(" small cache"))) << f << qint64(1);
        if (withCache) {
            QTest::newRow(qPrintable(f + QStringLiteral(" default cache"))) << f << qint64(0);
            // Room for 48 frames: the frames before the cached ones come from the background.
            QTest::newRow(qPrintable(f + QStringLiteral(" 48 frames"))) << f << qint64(-48);
        }
    }
}

void TestDecoder::forwardMatchesFullDecode_data()
{
    // Forward decoding is checked only with the small cache, as it never goes back.
    addFileRows(false);
}

void TestDecoder::forwardMatchesFullDecode()
{
    QFETCH(QString, name);
    const QString file = fixtureByName(name);
    QVERIFY(!file.isEmpty());
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));

    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    // Each Decode must give the next reference frame in presentation order, even across B frames
    // and open groups.
    for (int i = 0; i < ref.frames.size(); ++i) {
        QVERIFY2(dec.Decode(-1), qPrintable(where(ref, i) + QStringLiteral(": ") + dec.LastErrMsg()));
        CHECK_FRAME(dec, ref, i);
    }
    // Past the last frame Decode fails, and the last frame stays current.
    QVERIFY(!dec.Decode(-1));
    CHECK_FRAME(dec, ref, ref.frames.size() - 1); // the last frame stays current
}

void TestDecoder::backStepsMatchFullDecode_data()
{
    addFileRows(true);
}

void TestDecoder::backStepsMatchFullDecode()
{
    QFETCH(QString, name);
    QFETCH(qint64, cacheLimit);
    const QString file = fixtureByName(name);
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));

    TFFDecoder dec;
    // The cache limit is set before LoadFile, so the file is opened with it.
    QVERIFY(applyCacheLimit(dec, cacheLimit, file));
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    const int last = ref.frames.size() - 1;
    // Decodes to the end, so the walk back starts at the last frame.
    while (dec.Decode(-1)) {
    }
    CHECK_FRAME(dec, ref, last);
    // Steps back over every frame; with the small cache most steps must decode again from an
    // earlier key frame.
    for (int i = last - 1; i >= 0; --i) {
        QVERIFY2(dec.DecodePreviousFrame(-1),
                 qPrintable(where(ref, i) + QStringLiteral(": ") + dec.LastErrMsg()));
        CHECK_FRAME(dec, ref, i);
    }
    // At frame 0 a step back fails and frame 0 stays current.
    QVERIFY(!dec.DecodePreviousFrame(-1));
    CHECK_FRAME(dec, ref, 0);
    // And forward again over the frames just visited.
    for (int i = 1; i <= std::min(last, 40); ++i) {
        QVERIFY(dec.Decode(-1));
        CHECK_FRAME(dec, ref, i);
    }
}

void TestDecoder::keyFrameSteps_data()
{
    addFileRows(false);
}

void TestDecoder::keyFrameSteps()
{
    QFETCH(QString, name);
    QFETCH(qint64, cacheLimit);
    const QString file = fixtureByName(name);
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    int keyCount = 0;
    for (const RefFrame &f : ref.frames)
        keyCount += f.key ? 1 : 0;
    // At least three key frames give at least two steps in each direction.
    QVERIFY2(keyCount >= 3, "the fixture needs several groups of pictures");

    TFFDecoder dec;
    dec.SetCacheLimit(cacheLimit);
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    QVERIFY(dec.Decode(-1));
    int cur = 0;
    CHECK_FRAME(dec, ref, cur);
    // The decoder must follow the reference's key frames one by one; after the last one both
    // report none, and the loop ends.
    for (;;) {
        const int next = ref.nextKey(cur);
        const bool ok = dec.DecodeNextKeyFrame(-1);
        if (next < 0) {
            QVERIFY(!ok);
            break;
        }
        QVERIFY2(ok, qPrintable(where(ref, next) + QStringLiteral(": ") + dec.LastErrMsg()));
        cur = next;
        CHECK_FRAME(dec, ref, cur);
    }
    // From the last frame back key frame by key frame.
    while (dec.Decode(-1)) {
    }
    cur = ref.frames.size() - 1;
    for (;;) {
        const int prev = ref.previousKey(cur);
        const bool ok = dec.DecodePreviousKeyFrame(-1);
        if (prev < 0) {
            QVERIFY(!ok);
            break;
        }
        QVERIFY2(ok, qPrintable(where(ref, prev) + QStringLiteral(": ") + dec.LastErrMsg()));
        cur = prev;
        CHECK_FRAME(dec, ref, cur);
        // The edit window's "<<": the frame just before the previous key frame.
        if (cur > 0 && ref.previousKey(cur) >= 0) {
            QVERIFY(dec.DecodePreviousFrame(-1));
            CHECK_FRAME(dec, ref, cur - 1);
            QVERIFY(dec.Decode(-1));
            CHECK_FRAME(dec, ref, cur);
        }
    }
}

void TestDecoder::seeks_data()
{
    addFileRows(false);
}

void TestDecoder::seeks()
{
    QFETCH(QString, name);
    QFETCH(qint64, cacheLimit);
    const QString file = fixtureByName(name);
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    TFFDecoder dec;
    dec.SetCacheLimit(cacheLimit);
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    const int n = ref.frames.size();
    // A short way forward from the frames being decoded, with no key frame in between.
    for (int i = 0; i < 3; ++i)
        QVERIFY(dec.Decode(-1));
    // The fixture must have no key frame among frames 3 to 8, so the seek just before frame 8 can
    // be served by decoding on from the frames in progress.
    QVERIFY(ref.nextKey(2) < 0 || ref.nextKey(2) > 8);
    QVERIFY(dec.Seek(ref.frames[8].ptsUs - 1, 0));
    QVERIFY(dec.Decode(-1));
    CHECK_FRAME(dec, ref, 8);
    QVERIFY(dec.DecodePreviousFrame(-1));
    CHECK_FRAME(dec, ref, 7);
    // Exact positions, positions between frames, before the first and at the last frame, in an
    // order that jumps back and forth.
    QVector<int64_t> targets;
    // Target frames by index: middle, last, first, around a third and two thirds, and 5, in an
    // order that jumps back and forth.
    for (int i : {n / 2, n - 1, 0, n / 3, n / 3 + 1, n / 3 - 1, 2 * n / 3, 5})
        targets << ref.frames[i].ptsUs;
    // Worked cases: 1 µs after frame n/4 expects frame n/4+1; 1 s before the first frame expects
    // frame 0; 1 µs after frame n-2 expects the last frame.
    targets << ref.frames[n / 4].ptsUs + 1 << ref.frames[0].ptsUs - 1000000 << ref.frames[n - 2].ptsUs + 1;
    // The default flags and sfAny must both land on the first frame at or after t; only sfBackward
    // expects the key frame at or before t.
    for (const TSeekFlags flags : {0, int(sfAny), int(sfBackward)}) {
        for (const int64_t t : targets) {
            const QString ctx = QStringLiteral("seek to %1 flags %2").arg(t).arg(flags);
            QVERIFY2(dec.Seek(t, flags), qPrintable(ctx + QStringLiteral(": ") + dec.LastErrMsg()));
            QVERIFY2(dec.Decode(-1), qPrintable(ctx));
            const int expected = (flags == sfBackward) ? ref.keyAtOrBefore(t) : ref.firstAtOrAfter(t);
            QString why;
            QVERIFY2(isFrame(dec, ref, expected, &why), qPrintable(ctx + QStringLiteral(": ") + why));
            // The window decodes on to the target; then one step back must be exact as well.
            int cur = expected;
            // After a backward seek the current frame may lie before t; the decoder steps on until
            // the first frame at or after t, as the edit window does.
            while (ref.frames[cur].ptsUs < t && dec.Decode(-1))
                ++cur;
            QVERIFY2(isFrame(dec, ref, cur, &why), qPrintable(ctx + QStringLiteral(" on: ") + why));
            if (cur > 0) {
                QVERIFY(dec.DecodePreviousFrame(-1));
                QVERIFY2(isFrame(dec, ref, cur - 1, &why), qPrintable(ctx + QStringLiteral(" back: ") + why));
            }
        }
    }
    // Beyond the end there is no frame at or after t; a backward seek finds the last key frame.
    const int64_t beyond = ref.frames[n - 1].ptsUs + 10000000;
    // An exact seek past the end fails, as no frame lies at or after it; a backward seek there
    // still finds a key frame.
    QVERIFY(!dec.Seek(beyond, 0));
    QVERIFY(dec.Seek(beyond, sfBackward));
    QVERIFY(dec.Decode(-1));
    CHECK_FRAME(dec, ref, ref.keyAtOrBefore(beyond));
}

void TestDecoder::randomWalk_data()
{
    addFileRows(true);
}

// Any sequence of steps and seeks ends on the frame the full decode has there.
void TestDecoder::randomWalk()
{
    QFETCH(QString, name);
    QFETCH(qint64, cacheLimit);
    const QString file = fixtureByName(name);
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    TFFDecoder dec;
    QVERIFY(applyCacheLimit(dec, cacheLimit, file));
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    const int n = ref.frames.size();
    // The walk depends only on the row's name, so a failing row repeats the same walk on every
    // run.
    std::mt19937 rng(uint32_t(qHash(name)));
    QVERIFY(dec.Decode(-1));
    int cur = 0;
    QStringList trail;
    for (int step = 0; step < 160; ++step) {
        // Ops 0-2 step forward, 3-5 step back, 6 and 7 step by key frame, 8 seeks exactly and 9
        // seeks backward.
        const int op = int(rng() % 10);
        int expected = cur;
        bool expectOk = true;
        bool ok = false;
        QString what;
        if (op <= 2) {
            what = QStringLiteral("next");
            // At either end the step must fail and the current frame must stay.
            expectOk = cur + 1 < n;
            expected = expectOk ? cur + 1 : cur;
            ok = dec.Decode(-1);
        } else if (op <= 5) {
            what = QStringLiteral("previous");
            expectOk = cur > 0;
            expected = expectOk ? cur - 1 : cur;
            ok = dec.DecodePreviousFrame(-1);
        } else if (op == 6) {
            what = QStringLiteral("next key");
            const int k = ref.nextKey(cur);
            expectOk = k >= 0;
            expected = expectOk ? k : cur;
            ok = dec.DecodeNextKeyFrame(-1);
        } else if (op == 7) {
            what = QStringLiteral("previous key");
            const int k = ref.previousKey(cur);
            expectOk = k >= 0;
            expected = expectOk ? k : cur;
            ok = dec.DecodePreviousKeyFrame(-1);
        } else {
            const int m = int(rng() % uint32_t(n));
            const bool backward = op == 9;
            // Half the seeks aim 1 µs after a frame, so an exact seek must reach the following
            // frame.
            const int64_t t = ref.frames[m].ptsUs + (rng() % 2 ? 0 : 1);
            what = QStringLiteral("seek %1 %2").arg(t).arg(backward ? "backward" : "exact");
            expected = backward ? ref.keyAtOrBefore(t) : ref.firstAtOrAfter(t);
            // No expected frame means an exact seek past the last frame, which must fail.
            expectOk = expected >= 0;
            ok = dec.Seek(t, backward ? sfBackward : 0) && dec.Decode(-1);
            if (!expectOk)
                expected = cur;
        }
        // The last eight operations go into every failure message.
        trail << what;
        if (trail.size() > 8)
            trail.removeFirst();
        QVERIFY2(ok == expectOk, qPrintable(QStringLiteral("%1 from %2 returned %3 (%4)")
                                                .arg(what, where(ref, cur))
                                                .arg(ok)
                                                .arg(trail.join(QLatin1String(", ")))));
        // Which frame is current after a failed seek is not checked, so the walk starts again at
        // frame 0.
        if (!ok && !expectOk && what.startsWith(QLatin1String("seek"))) {
            // A failed seek leaves the decoder somewhere valid; re-sync with a seek we trust.
            QVERIFY(dec.Seek(ref.frames[0].ptsUs, 0) && dec.Decode(-1));
            cur = 0;
            continue;
        }
        QString why;
        QVERIFY2(isFrame(dec, ref, expected, &why),
                 qPrintable(what + QStringLiteral(" from ") + where(ref, cur) + QStringLiteral(": ") + why +
                            QStringLiteral(" (") + trail.join(QLatin1String(", ")) + QLatin1Char(')')));
        cur = expected;
    }
}

// --- pictures and other sources ------------------------------------------------------------------

void TestDecoder::copyToBitmap()
{
    const QString file = mp4BFrames();
    TFFDecoder dec;
    QImage img;
    // CopyToBitmap fails before a file is loaded and before any frame is decoded.
    QVERIFY(!dec.CopyToBitmap(img));
    QVERIFY(dec.LoadFile(file));
    QVERIFY(!dec.CopyToBitmap(img)); // nothing decoded yet
    QVERIFY(dec.Decode(-1));
    // The image is first given another size and format, so the comparisons below show that
    // CopyToBitmap replaces both.
    img = QImage(10, 10, QImage::Format_RGB888);
    QVERIFY(dec.CopyToBitmap(img));
    QCOMPARE(img.size(), QSize(160, 120));
    QCOMPARE(img.format(), QImage::Format_ARGB32);
    // testsrc2's picture: not one flat colour, and opaque.
    QSet<QRgb> colours;
    // Samples every seventh pixel in both directions; more than eight colours rules out a flat
    // picture.
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            colours.insert(img.pixel(x, y));
    QVERIFY(colours.size() > 8);
    QCOMPARE(qAlpha(img.pixel(80, 60)), 255);
    // A different frame gives a different picture.
    const QImage first = img.copy();
    QVERIFY(dec.DecodeNextKeyFrame(-1));
    QVERIFY(dec.CopyToBitmap(img));
    // The next key frame must give a picture different from the first frame's.
    QVERIFY(img != first);
}

// A phone clip is shown and measured upright, as the conversion turns it; the same picture
// stored without the matrix stays as it lies. The turn holds on every way of reaching a frame.
void TestDecoder::phoneClipUpright_data()
{
    QTest::addColumn<bool>("withMatrix");
    QTest::addColumn<QSize>("size");
    // The stored picture is 1280x720; the -90 degree matrix makes it report and copy as 720x1280.
    QTest::newRow("display matrix of -90 degrees: upright") << true << QSize(720, 1280);
    QTest::newRow("no matrix: as stored") << false << QSize(1280, 720);
}

void TestDecoder::phoneClipUpright()
{
    QFETCH(bool, withMatrix);
    QFETCH(QSize, size);
    const QString file = portraitmedia::clip();
    QVERIFY(!file.isEmpty());
    // The fixture must really carry the -90 degree matrix, or the upright rows would pass without
    // testing a turn.
    QVERIFY2(portraitmedia::probeText(file).contains(QStringLiteral("rotation of -90.00 degrees")),
             qPrintable(portraitmedia::probeText(file)));
    const QString opened =
        withMatrix ? file : QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("portrait_phone_lying.mp4"));
    TFFDecoder dec;
    QVERIFY(dec.LoadFile(opened));
    const TVideoStreamInfo vi = dec.FirstVideoStreamInfo();
    QCOMPARE(QSize(vi.Width, vi.Height), size);
    // Upright: red at the top left; lying as stored, the block is at the bottom left.
    const auto check = [&](const char *step) {
        QImage img;
        if (!dec.CopyToBitmap(img))
            return QStringLiteral("%1: no picture").arg(QLatin1String(step));
        if (img.size() != size)
            return QStringLiteral("%1: %2x%3").arg(QLatin1String(step)).arg(img.width()).arg(img.height());
        if (withMatrix) {
            const QString problem = portraitmedia::uprightProblem(img);
            return problem.isEmpty() ? problem : QLatin1String(step) + QStringLiteral(": ") + problem;
        }
        // As stored, the red block sits at the bottom left, while the top left and bottom right
        // are blue.
        const bool asStored = portraitmedia::isRed(img.pixelColor(20, 700)) &&
                              portraitmedia::isBlue(img.pixelColor(20, 20)) &&
                              portraitmedia::isBlue(img.pixelColor(1260, 700));
        return asStored ? QString() : QStringLiteral("%1: not as stored").arg(QLatin1String(step));
    };
    // The first frame's checksum from a second decoder of the same file, for comparison with dec
    // after a copy.
    const QString md5Before = [&] {
        TFFDecoder plain;
        return plain.LoadFile(opened) && plain.Decode(-1) ? plain.FrameMD5() : QString();
    }();
    QVERIFY(dec.Decode(-1));
    QString why = check("first frame");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The checksum stays the stored picture's: a copy turns, the cached frame does not.
    QImage img;
    QVERIFY(dec.CopyToBitmap(img));
    // The copy was turned, but the checksum still matches the second decoder's, so the cached
    // frame keeps the stored orientation.
    QCOMPARE(dec.FrameMD5(), md5Before);
    QVERIFY(dec.Decode(-1));
    QVERIFY(dec.Decode(-1));
    // Two steps forward and one back reach the second frame by a step back.
    QVERIFY(dec.DecodePreviousFrame(-1));
    why = check("step back");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(dec.Seek(700000, 0));
    QVERIFY(dec.Decode(-1));
    why = check("seek");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(dec.DecodePreviousKeyFrame(-1));
    why = check("previous key frame");
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Opened again, the next file is turned by its own matrix (or none).
    QVERIFY(dec.LoadFile(mp4BFrames()));
    QCOMPARE(QSize(dec.FirstVideoStreamInfo().Width, dec.FirstVideoStreamInfo().Height), QSize(160, 120));
    QVERIFY(dec.Decode(-1));
    QVERIFY(dec.CopyToBitmap(img));
    QCOMPARE(img.size(), QSize(160, 120));
}

void TestDecoder::audioOnly()
{
    const QString file = decodertest::audioOnly();
    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    QCOMPARE(dec.VideoStreamCount(), 0);
    QVERIFY(dec.FirstVideoStreamIndex() < 0);
    // The audio stream is stream 0 and the video index is negative.
    QCOMPARE(dec.FirstAudioStreamIndex(), 0);
    // The audio fixture lasts exactly 12340000 µs.
    QCOMPARE(dec.FileStreamInfo().Duration, int64_t(12340000));
    QCOMPARE(dec.FirstVideoStreamInfo().FrameRate.den, 0);
    // Every navigation call fails with a message, and no frame time is ever set.
    QVERIFY(!dec.Decode(-1));
    QVERIFY(!dec.LastErrMsg().isEmpty());
    QVERIFY(!dec.DecodePreviousFrame(-1));
    QVERIFY(!dec.DecodeNextKeyFrame(-1));
    QVERIFY(!dec.DecodePreviousKeyFrame(-1));
    QVERIFY(!dec.Seek(1000000, 0));
    QImage img;
    QVERIFY(!dec.CopyToBitmap(img));
    QCOMPARE(dec.FrameInfo().PTS, AV_NOPTS_VALUE_US);
}

void TestDecoder::unknownDuration()
{
    // A raw H.264 stream carries no duration.
    const QString file =
        testmedia::fixture(QStringLiteral("dec_raw.h264"),
                           {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc2=size=64x48:rate=25"), QStringLiteral("-t"),
                            QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"),
                            QStringLiteral("10"), QStringLiteral("-f"), QStringLiteral("h264")});
    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    QCOMPARE(dec.VideoStreamCount(), 1);
    QCOMPARE(dec.FirstVideoStreamInfo().DurationScaled, int64_t(0));
    QCOMPARE(dec.FileStreamInfo().Duration, AV_NOPTS_VALUE_US);
    int frames = 0;
    while (dec.Decode(-1) && frames < 1000)
        ++frames;
    // 2 s at 25 fps gives 50 frames; the bound of 1000 only ends the loop if Decode never fails.
    QCOMPARE(frames, 50);
    // Frames are numbered from the start at the nominal rate (25 fps: 40 ms each).
    QCOMPARE(dec.FrameInfo().PTS, int64_t(49 * 40000));
    QVERIFY(dec.DecodePreviousFrame(-1));
    QCOMPARE(dec.FrameInfo().PTS, int64_t(48 * 40000));
    // With -g 10 the key frames are at 0, 10, 20, 30 and 40; from frame 48 the previous key frame
    // is 40.
    QVERIFY2(dec.DecodePreviousKeyFrame(-1), qPrintable(dec.LastErrMsg()));
    QCOMPARE(dec.FrameInfo().PTS, int64_t(40 * 40000));
    // From key frame 40 the previous key frame is 30, so the search starts strictly before the
    // current frame.
    QVERIFY(dec.DecodePreviousKeyFrame(-1));
    QCOMPARE(dec.FrameInfo().PTS, int64_t(30 * 40000));
    QVERIFY(dec.DecodeNextKeyFrame(-1));
    QCOMPARE(dec.FrameInfo().PTS, int64_t(40 * 40000));
    // A backward seek to frame 25's time lands on key frame 20, while the exact seek below lands
    // on frame 25.
    QVERIFY(dec.Seek(25 * 40000, sfBackward));
    QVERIFY(dec.Decode(-1));
    QCOMPARE(dec.FrameInfo().PTS, int64_t(20 * 40000));
    QVERIFY(dec.Seek(25 * 40000, 0));
    QVERIFY(dec.Decode(-1));
    QCOMPARE(dec.FrameInfo().PTS, int64_t(25 * 40000));
}

void TestDecoder::badInput_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("format");
    const QString dir = testmedia::dataDir();
    QTest::newRow("missing") << dir + QStringLiteral("/dec_missing.mp4") << QString();
    {
        // The file is created empty; it is closed when f leaves the block.
        QFile f(dir + QStringLiteral("/dec_empty.mp4"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QTest::newRow("empty") << dir + QStringLiteral("/dec_empty.mp4") << QString();
    {
        QFile f(dir + QStringLiteral("/dec_text.mp4"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200; ++i)
            f.write("this is not a video at all, only some text in a file\n");
    }
    QTest::newRow("non-media") << dir + QStringLiteral("/dec_text.mp4") << QString();
    {
        // The index sits at the end of the file: cut off, nothing is playable.
        QFile src(mp4BFrames());
        QVERIFY(src.open(QIODevice::ReadOnly));
        QFile f(dir + QStringLiteral("/dec_cut_index.mp4"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only the first half of the file is kept.
        f.write(src.read(src.size() / 2));
    }
    QTest::newRow("truncated, index lost") << dir + QStringLiteral("/dec_cut_index.mp4") << QString();
    QTest::newRow("a folder") << dir << QString();
    // A readable file with an unknown format name must still be refused.
    QTest::newRow("unknown format name") << mp4BFrames() << QStringLiteral("no-such-format");
    QTest::newRow("no name") << QString() << QString();
}

void TestDecoder::badInput()
{
    QFETCH(QString, file);
    QFETCH(QString, format);
    TFFDecoder dec;
    QVERIFY(!dec.LoadFile(file, format));
    const QString msg = dec.LastErrMsg();
    QVERIFY(!msg.isEmpty());
    // When a name is given, the message must include it.
    if (!file.isEmpty())
        QVERIFY2(msg.contains(file), qPrintable(msg));
    // A failed load keeps nothing of the file: no name, no size, no streams, no frames.
    QVERIFY(dec.FileName().isEmpty());
    QCOMPARE(dec.FileSize(), int64_t(0));
    QCOMPARE(dec.VideoStreamCount(), 0);
    QVERIFY(!dec.Decode(-1));
    QVERIFY(!dec.DecodePreviousFrame(-1));
    QVERIFY(!dec.Seek(0, 0));
    // The decoder is usable again afterwards.
    QVERIFY2(dec.LoadFile(mp4BFrames()), qPrintable(dec.LastErrMsg()));
    QVERIFY(dec.Decode(-1));
}

void TestDecoder::truncatedFileIsWalkedWithoutFault()
{
    // A transport stream cut in the middle of a packet: what is there decodes; every call returns.
    const QString dir = testmedia::dataDir();
    QFile src(tsH264());
    QVERIFY(src.open(QIODevice::ReadOnly));
    const QString cut = dir + QStringLiteral("/dec_cut.ts");
    {
        QFile f(cut);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(src.read(src.size() * 3 / 5 + 77));
    }
    TFFDecoder dec;
    dec.SetCacheLimit(1);
    QVERIFY2(dec.LoadFile(cut), qPrintable(dec.LastErrMsg()));
    int frames = 0;
    int64_t last = AV_NOPTS_VALUE_US;
    // Times must rise strictly; the bound of 10000 only ends the loop if Decode never fails.
    while (dec.Decode(-1) && frames < 10000) {
        QVERIFY(dec.FrameInfo().PTS > last);
        last = dec.FrameInfo().PTS;
        ++frames;
    }
    QVERIFY(frames > 10);
    // Back steps, key frame steps and a backward seek on the cut file must all succeed on the
    // frames that remain.
    for (int i = 0; i < 20; ++i)
        QVERIFY(dec.DecodePreviousFrame(-1));
    QVERIFY(dec.DecodePreviousKeyFrame(-1));
    QVERIFY(dec.DecodeNextKeyFrame(-1));
    // 5 s past the last frame an exact seek fails and a backward seek succeeds.
    QVERIFY(!dec.Seek(last + 5000000, 0));
    QVERIFY(dec.Seek(last + 5000000, sfBackward));
    QVERIFY(dec.Decode(-1));
}

void TestDecoder::closedDecoderRefusesEverything()
{
    TFFDecoder dec;
    QImage img;
    // The closed state: every call fails or returns empty or none, and an error message is set.
    auto refuses = [&] {
        QVERIFY(!dec.Decode(-1));
        QVERIFY(!dec.DecodeNextKeyFrame(-1));
        QVERIFY(!dec.DecodePreviousKeyFrame(-1));
        QVERIFY(!dec.DecodePreviousFrame(-1));
        QVERIFY(!dec.Seek(0, 0));
        QVERIFY(!dec.Seek(0, sfBackward | sfAny));
        QVERIFY(!dec.CopyToBitmap(img));
        QVERIFY(dec.FileInfoText().isEmpty());
        QVERIFY(dec.FrameMD5().isEmpty());
        QCOMPARE(dec.FrameInfo().PTS, AV_NOPTS_VALUE_US);
        QCOMPARE(dec.FileStreamInfo().Duration, AV_NOPTS_VALUE_US);
        QCOMPARE(dec.FirstVideoStreamIndex(), -1);
        QCOMPARE(dec.FirstAudioStreamIndex(), -1);
        QCOMPARE(dec.VideoStreamCount(), 0);
        QVERIFY(!dec.LastErrMsg().isEmpty());
    };
    // Checked on a new decoder, after CloseFile twice in a row, and after closing a file that was
    // open and had been decoded and seeked.
    refuses();
    dec.CloseFile();
    dec.CloseFile();
    refuses();
    QVERIFY(dec.LoadFile(mp4BFrames()));
    QVERIFY(dec.Decode(-1));
    QVERIFY(dec.Seek(2000000, 0));
    dec.CloseFile();
    refuses();
    // Loading over an open file replaces it.
    QVERIFY(dec.LoadFile(tsMpeg2()));
    QVERIFY(dec.LoadFile(mkvOpenGop()));
    QCOMPARE(dec.FileName(), mkvOpenGop());
    QVERIFY(dec.Decode(-1));
    // The new file's first frame is at 0, so nothing of the replaced file remains current.
    QCOMPARE(dec.FrameInfo().PTS, int64_t(0));
}

void TestDecoder::specialCharactersInPath()
{
    const QString dir = testmedia::dataDir();
    // Spaces, quotes, shell characters and non-ASCII letters in one name; it must come back
    // unchanged and appear in the description.
    const QString name = dir + QStringLiteral("/dec clip 'a' \"b\" ;$(x) äöü.mp4");
    // QFile::copy does not overwrite, so a copy left from an earlier run is removed first.
    QFile::remove(name);
    QVERIFY(QFile::copy(mp4BFrames(), name));
    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(name), qPrintable(dec.LastErrMsg()));
    QCOMPARE(dec.FileName(), name);
    QVERIFY(dec.FileInfoText().contains(name));
    QVERIFY(dec.Decode(-1));
}

void TestDecoder::decodersInSeveralThreads()
{
    // The references are built on this thread before any decoder thread starts; each thread only
    // reads its own and writes only its own slots of failures and infos.
    const QStringList files{mp4BFrames(), tsMpeg2(), vfrFile()};
    QVector<Reference> refs;
    for (const QString &f : files)
        refs << reference(f);
    std::vector<std::thread> threads;
    std::vector<QString> failures(size_t(files.size()));
    std::vector<QString> infos(size_t(files.size()));
    for (int t = 0; t < files.size(); ++t) {
        threads.emplace_back([&, t] {
            TFFDecoder dec;
            // The small cache makes every step back in the threads decode again, so the threads
            // decode at the same time.
            dec.SetCacheLimit(1);
            if (!dec.LoadFile(files[t])) {
                failures[size_t(t)] = dec.LastErrMsg();
                return;
            }
            infos[size_t(t)] = dec.FileInfoText();
            const Reference &ref = refs[t];
            QString why;
            // Two rounds: forward over all frames, back to frame 0, then a backward seek before
            // the first frame, so the second round starts again at frame 0.
            for (int round = 0; round < 2; ++round) {
                for (int i = 0; i < ref.frames.size(); ++i)
                    if (!dec.Decode(-1) || !isFrame(dec, ref, i, &why)) {
                        failures[size_t(t)] = why + QStringLiteral(" forward ") + QString::number(i);
                        return;
                    }
                for (int i = ref.frames.size() - 2; i >= 0; --i)
                    if (!dec.DecodePreviousFrame(-1) || !isFrame(dec, ref, i, &why)) {
                        failures[size_t(t)] = why + QStringLiteral(" back ") + QString::number(i);
                        return;
                    }
                // The result is not checked; the next round's first Decode must still give frame
                // 0.
                dec.Seek(ref.frames[0].ptsUs - 1, sfBackward);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < files.size(); ++t) {
        QVERIFY2(failures[size_t(t)].isEmpty(),
                 qPrintable(files[t] + QStringLiteral(": ") + failures[size_t(t)]));
        // Each description names its own file, and only its own.
        QVERIFY(infos[size_t(t)].contains(files[t]));
        for (int o = 0; o < files.size(); ++o)
            if (o != t)
                QVERIFY(!infos[size_t(t)].contains(files[o]));
    }
}

// --- background decode -----------------------------------------------------------------------

void TestDecoder::prefetchAtAPersonsPace_data()
{
    QTest::addColumn<QString>("name");
    for (const char *f : {"mp4-bframes", "mkv-opengop", "ts-mpeg2", "ts-h264", "vfr"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// Steps with pauses between them, as a person makes them: the background decode has time, the
// steps take its frames, and every frame is still the full decode's. The memory held stays within
// the limit, also while the background decode runs.
void TestDecoder::prefetchAtAPersonsPace()
{
    QFETCH(QString, name);
    const QString file = fixtureByName(name);
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    TFFDecoder dec;
    // Room for 48 frames, so the background decode has space besides the frames the steps hold.
    QVERIFY(applyCacheLimit(dec, -48, file));
    QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
    const int n = ref.frames.size();
    // About 20 ms in four sleeps; after each the held bytes must be within the limit while the
    // background decode runs.
    auto pause = [&] {
        for (int i = 0; i < 4; ++i) {
            QThread::msleep(5);
            QVERIFY2(dec.CachedBytes() <= dec.CacheLimit(),
                     qPrintable(QStringLiteral("%1 bytes held").arg(dec.CachedBytes())));
        }
    };
    // Back from a jump near the end to the start, across every key frame.
    QVERIFY(dec.Seek(ref.frames[n - 2].ptsUs, 0));
    QVERIFY(dec.Decode(-1));
    CHECK_FRAME(dec, ref, n - 2);
    for (int i = n - 3; i >= 0; --i) {
        pause();
        QVERIFY2(dec.DecodePreviousFrame(-1), qPrintable(where(ref, i) + QStringLiteral(": ") + dec.LastErrMsg()));
        CHECK_FRAME(dec, ref, i);
    }
    QVERIFY(!dec.DecodePreviousFrame(-1));
    // The counter of frames taken from the background decode must have grown during the walk.
    const int64_t afterSteps = dec.PrefetchedFrames();
    QVERIFY2(afterSteps > 0, "no step took frames from the background decode");

    // "<<" again and again from the end: previous key frame, then the frame before it.
    QVERIFY(dec.Seek(ref.frames[n - 1].ptsUs, 0));
    QVERIFY(dec.Decode(-1));
    int cur = n - 1;
    for (;;) {
        pause();
        const int k = ref.previousKey(cur);
        // Stops at the first group: only with a key frame before k is the frame before k in an
        // earlier group.
        if (k <= 0 || ref.previousKey(k) < 0)
            break;
        QVERIFY(dec.DecodePreviousKeyFrame(-1));
        CHECK_FRAME(dec, ref, k);
        QVERIFY2(dec.DecodePreviousFrame(-1), qPrintable(where(ref, k - 1) + QStringLiteral(": ") + dec.LastErrMsg()));
        CHECK_FRAME(dec, ref, k - 1);
        cur = k - 1;
    }
    // ">>" and then back across the key frame reached.
    QVERIFY(dec.Seek(ref.frames[0].ptsUs, 0));
    QVERIFY(dec.Decode(-1));
    cur = 0;
    // Each next key frame, then one step back and one forward across it.
    while (ref.nextKey(cur) >= 0) {
        const int k = ref.nextKey(cur);
        QVERIFY(dec.DecodeNextKeyFrame(-1));
        CHECK_FRAME(dec, ref, k);
        pause();
        QVERIFY(dec.DecodePreviousFrame(-1));
        CHECK_FRAME(dec, ref, k - 1);
        QVERIFY(dec.Decode(-1));
        CHECK_FRAME(dec, ref, k);
        cur = k;
    }
    // Exact jumps, each followed at once (no pause) and after a pause by steps back.
    std::mt19937 rng(5);
    for (int j = 0; j < 12; ++j) {
        const int m = 1 + int(rng() % uint32_t(n - 1));
        QVERIFY(dec.Seek(ref.frames[m].ptsUs, 0));
        QVERIFY(dec.Decode(-1));
        CHECK_FRAME(dec, ref, m);
        // Odd jumps pause before stepping back; even ones step back at once, while the background
        // decode may still be starting.
        if (j % 2)
            pause();
        for (int i = m - 1; i >= std::max(0, m - 3); --i) {
            QVERIFY2(dec.DecodePreviousFrame(-1), qPrintable(where(ref, i) + QStringLiteral(": ") + dec.LastErrMsg()));
            CHECK_FRAME(dec, ref, i);
        }
    }
    // The jumps must have taken more frames from the background, and the held bytes must still be
    // within the limit.
    QVERIFY(dec.PrefetchedFrames() > afterSteps);
    QVERIFY(dec.CachedBytes() <= dec.CacheLimit());
    // Stopped and freed on request; stepping goes on.
    dec.CancelPrefetch();
    QVERIFY(dec.Seek(ref.frames[n / 2].ptsUs, 0));
    QVERIFY(dec.Decode(-1));
    CHECK_FRAME(dec, ref, n / 2);
    QVERIFY(dec.DecodePreviousFrame(-1));
    CHECK_FRAME(dec, ref, n / 2 - 1);
}

void TestDecoder::prefetchStopsWhenTheFileGoes_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("closed") << 0;
    QTest::newRow("another file loaded") << 1;
    QTest::newRow("deleted, then stepped on") << 2;
    QTest::newRow("decoder destroyed") << 3;
    QTest::newRow("cache limit changed") << 4;
}

// Whatever happens to the file while the background decodes: every call returns, nothing
// crashes, and the frames shown afterwards are right.
void TestDecoder::prefetchStopsWhenTheFileGoes()
{
    QFETCH(int, how);
    const QString dir = testmedia::dataDir();
    // Each row works on its own copy, so deleting it in row 2 touches no other row's file.
    const QString copy = dir + QStringLiteral("/dec_prefetch_%1.mp4").arg(how);
    QFile::remove(copy);
    QVERIFY(QFile::copy(mp4BFrames(), copy));
    const Reference ref = reference(copy);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    const int n = ref.frames.size();
    // Held by a pointer so that row 3 can destroy the decoder while the background decode is
    // running.
    auto dec = std::make_unique<TFFDecoder>();
    QVERIFY(applyCacheLimit(*dec, -48, copy));
    QVERIFY2(dec->LoadFile(copy), qPrintable(dec->LastErrMsg()));
    // A jump and a step back start the background decode of the frames before.
    QVERIFY(dec->Seek(ref.frames[n - 1].ptsUs, 0));
    QVERIFY(dec->Decode(-1));
    // The step back after the jump starts the background decode that the cases below cut off.
    QVERIFY(dec->DecodePreviousFrame(-1));
    CHECK_FRAME(*dec, ref, n - 2);
    switch (how) {
    case 0:
        dec->CloseFile();
        QVERIFY(!dec->DecodePreviousFrame(-1));
        // After closing, nothing is held any more.
        QCOMPARE(dec->CachedBytes(), int64_t(0));
        break;
    case 1: {
        // Another file replaces the one being decoded in the background; the frames shown must be
        // the new file's.
        QVERIFY(dec->LoadFile(tsMpeg2()));
        const Reference other = reference(tsMpeg2());
        QVERIFY(dec->Seek(other.frames[other.frames.size() - 1].ptsUs, 0));
        QVERIFY(dec->Decode(-1));
        QVERIFY(dec->DecodePreviousFrame(-1));
        CHECK_FRAME(*dec, other, other.frames.size() - 2);
        break;
    }
    case 2: {
        // The file is removed while open; the steps back and the seek below must still give the
        // full decode's frames.
        QVERIFY(QFile::remove(copy));
        for (int i = n - 3; i >= n - 80 && i >= 0; --i) {
            QVERIFY2(dec->DecodePreviousFrame(-1), qPrintable(where(ref, i) + QStringLiteral(": ") + dec->LastErrMsg()));
            CHECK_FRAME(*dec, ref, i);
        }
        QVERIFY(dec->Seek(ref.frames[n / 3].ptsUs, 0));
        QVERIFY(dec->Decode(-1));
        CHECK_FRAME(*dec, ref, n / 3);
        QVERIFY(dec->DecodePreviousFrame(-1));
        CHECK_FRAME(*dec, ref, n / 3 - 1);
        break;
    }
    case 3:
        // Destroyed while the background decode runs; the reset below then has nothing left to do.
        dec.reset();
        break;
    case 4:
        // Lowering the limit to one byte while the background decode runs must bring the held
        // bytes down to at most 8 MiB right away.
        dec->SetCacheLimit(1);
        QVERIFY(dec->CachedBytes() <= 8 * 1024 * 1024);
        for (int i = n - 3; i >= n - 60 && i >= 0; --i) {
            QVERIFY(dec->DecodePreviousFrame(-1));
            CHECK_FRAME(*dec, ref, i);
        }
        break;
    }
    // The decoder ends before its copy is removed in every case.
    dec.reset();
    QFile::remove(copy);
}

void TestDecoder::singleFrameFile()
{
    const QString file = testmedia::fixture(
        QStringLiteral("dec_one_frame.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=96x64:rate=25"),
         QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    const Reference ref = reference(file);
    QVERIFY2(ref.ok(), qPrintable(ref.error));
    QCOMPARE(ref.frames.size(), 1);
    // The default limit, room for 48 frames, and one byte.
    for (const qint64 limit : {qint64(0), qint64(-48), qint64(1)}) {
        TFFDecoder dec;
        QVERIFY(applyCacheLimit(dec, limit, file));
        QVERIFY2(dec.LoadFile(file), qPrintable(dec.LastErrMsg()));
        QVERIFY(dec.Decode(-1));
        CHECK_FRAME(dec, ref, 0);
        // With one frame there is no next, previous or key frame to step to.
        QVERIFY(!dec.Decode(-1));
        QVERIFY(!dec.DecodePreviousFrame(-1));
        QVERIFY(!dec.DecodePreviousKeyFrame(-1));
        QVERIFY(!dec.DecodeNextKeyFrame(-1));
        // An exact seek to the only frame's time succeeds and decodes it again.
        QVERIFY(dec.Seek(ref.frames[0].ptsUs, 0));
        QVERIFY(dec.Decode(-1));
        CHECK_FRAME(dec, ref, 0);
        QVERIFY(!dec.DecodePreviousFrame(-1));
        CHECK_FRAME(dec, ref, 0);
        // With the one-byte limit the current frame alone is larger than the limit, so only the
        // other limits are held to it.
        QVERIFY(dec.CachedBytes() <= dec.CacheLimit() || limit == 1);
    }
}

QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
