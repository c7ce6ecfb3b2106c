// The outputs are what the user set: option texts of the builder, with the audio copy flag as the
// run sets it, run through the ffmpeg tool and through the engine, and both outputs read back
// with ffprobe (audio codec, sample rate, channels, picture size, length).

#include "MediaProbe.h"
#include "PortraitMedia.h"
#include "TestMedia.h"
#include "engine/TFFDecoder.h"
#include "engine/helper_encoder.h"
#include "params/FormatPresets.h"
#include "rules/OptionBuilder.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace vidmaro;

using Choose = std::function<void(ParamChoices &, OptionSnapshot &)>;
// Registering Choose as a metatype lets QTest carry the row's setting lambda in a data column and
// hand it back through QFETCH.
Q_DECLARE_METATYPE(Choose)

namespace {

// 4 s of 176x144 H.264 with stereo AAC at 44.1 kHz, at the given frame rate.
QString source(const QString &rate)
{
    // The rate goes into the fixture name with '/' turned into '_', so "30000/1001" becomes
    // outputs_src_30000_1001.mp4 and each rate gets its own file; QString(rate) makes the copy
    // that replace() needs, since rate is const.
    return testmedia::fixture(QStringLiteral("outputs_src_%1.mp4").arg(QString(rate).replace('/', '_')),
                              {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=" + rate + ":duration=4",
                               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-ac",
                               "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a",
                               "aac", "-shortest"});
}

// The first quality of the preset entry that exists, smallest size first.
int smallQuality(int entry)
{
    // Qualities are tried from 7 down to 1, without 2, and the first that presetChoiceExists
    // accepts for the entry wins.
    for (int q : {7, 6, 5, 4, 3, 1})
        if (presetChoiceExists(entry, q))
            return q;
    // No listed quality exists for this entry, so applyPresetChoice gets quality 0.
    return 0;
}

// The start-up preset (MP4 / H.264 / AAC, 1280x960) and then the user's preset.
ParamChoices afterStartup(int entry)
{
    ParamChoices c;
    applyPresetChoice(c, 1, 3);
    // A negative entry keeps only the start-up preset, and the rows then change single fields such
    // as the format.
    if (entry >= 0)
        applyPresetChoice(c, entry, smallQuality(entry));
    // The size is set after both presets, so every row expects 320x240 unless it sets frameSize
    // itself, as the DVD rows do with 0.
    c.frameSize = 7; // 320x240 keeps the runs short
    return c;
}

// Seconds of the first video and the first audio stream, as ffprobe reads them (-1: none, 0: the
// stream does not say).
std::pair<double, double> streamSeconds(const QString &file)
{
    const mediatest::MediaFacts f = mediatest::probeMedia(file);
    const mediatest::StreamFacts *video = f.first(QStringLiteral("video"));
    const mediatest::StreamFacts *audio = f.first(QStringLiteral("audio"));
    // With value_or(0), a stream without a duration gives 0 and a missing stream gives -1.
    // soundFollowsSpeed then fails its length checks in either case, because every expected length
    // there is at least 0.8 s.
    return {video ? video->duration.value_or(0) : -1, audio ? audio->duration.value_or(0) : -1};
}

// The builder's inputs for one of the 176x144 fixtures, 25 fps, 44.1 kHz stereo.
OptionSnapshot fixtureSnapshot(const QString &file, const QString &outFolder)
{
    OptionSnapshot s;
    s.sourceFile = file;
    s.videoStreamIndex = 0;
    s.videoWidth = 176;
    s.videoHeight = 144;
    s.videoFrameRate = 25;
    s.videoRate = {25, 1};
    s.audioSampleRate = 44100;
    s.audioChannels = 2;
    // In µs: 4 000 000 is the 4 s of the fixtures, the same unit as startTime and endTime.
    s.duration = 4000000;
    s.processorCount = 2;
    s.aacEncoder = availableAacEncoder();
    s.overwrite = true;
    // toolAndEngine passes a folder ending in a name part such as "tool_" and the other tests pass
    // one ending in '/'. Either way, two builds from one snapshot can get different output names.
    s.outputFolder = outFolder;
    return s;
}

// Runs the built task through the engine; empty when it finished, else what went wrong and the
// output options.
QString convertBuilt(const BuiltOptions &b)
{
    const enctest::EngineResult e =
        enctest::runEngine(b.input.FileName, b.input.Options, b.output.FileName, b.output.Options);
    // A pass needs all three: the setup worked, the run finished, and no exception was caught.
    if (e.setupOk && e.finished && !e.exception)
        return {};
    // The output options are added in UTF-8 so that a failing QVERIFY2 shows what the engine was
    // given.
    return e.message + QStringLiteral("\n") + QString::fromUtf8(b.output.Options);
}

} // namespace

// Each private slot is a QTest test function, and a slot with a _data twin runs once for each row
// that twin adds.
class TestOutputsFfmpeg : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test, so its QSKIP skips every test of the class.
    void initTestCase();
    void toolAndEngine_data();
    void toolAndEngine();
    void soundFollowsSpeed_data();
    void soundFollowsSpeed();
    void h264From444_data();
    void h264From444();
    void portraitIntoWideSize();
};

void TestOutputsFfmpeg::initTestCase()
{
    // findExecutable searches the PATH, and an empty result means no ffmpeg tool can be started.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
}

void TestOutputsFfmpeg::toolAndEngine_data()
{
    QTest::addColumn<QString>("rate");       // source frame rate
    QTest::addColumn<Choose>("choose");      // the user's settings
    QTest::addColumn<QString>("audioCodec"); // expected, empty: no audio check
    QTest::addColumn<QString>("sampleRate");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("size");  // "WxH", empty: no video check
    QTest::addColumn<double>("length"); // seconds, negative: no check

    // Moving from the MP4 start-up preset to entry 10 must also change the audio codec: vorbis is
    // expected, and the audio copy flag that toolAndEngine computes has to end up false.
    QTest::newRow("OGV after MP4: vorbis, not the copied AAC")
        << "25" << Choose([](ParamChoices &c, OptionSnapshot &) { c = afterStartup(10); }) << "vorbis"
        << ""
        << ""
        << "320x240" << -1.0;
    // Entry 4 is expected to bring its own audio: AAC at 8000 Hz in mono.
    QTest::newRow("3GP: 8000 Hz mono")
        << "25" << Choose([](ParamChoices &c, OptionSnapshot &) { c = afterStartup(4); }) << "aac"
        << "8000"
        << "1"
        << "320x240" << -1.0;
    // PSP is chosen by its format name over the start-up settings, not by a preset entry, and must
    // turn the 44.1 kHz source into 24000 Hz.
    QTest::newRow("PSP: 24000 Hz") << "25" << Choose([](ParamChoices &c, OptionSnapshot &) {
        c = afterStartup(-1);
        c.format = ParamItems::formats().indexOf(QStringLiteral("PSP"));
    }) << "aac"
                                   << "24000"
                                   << "2"
                                   << "320x240" << -1.0;
    QTest::newRow("MP4 with Mono and 22050: no copy")
        << "25" << Choose([](ParamChoices &c, OptionSnapshot &) {
               c = afterStartup(-1);
               c.audioChannels = 1;
               // audioSampleRate holds a list index, not Hz; index 3 is expected to give 22050.
               // Changing rate and channels keeps the AAC audio from being copied.
               c.audioSampleRate = 3;
           })
        << "aac"
        << "22050"
        << "1"
        << "320x240" << -1.0;
    // AAC stays chosen, but the MP3 format is expected to write mp3 audio. The empty size column
    // skips the video check for this audio-only output.
    QTest::newRow("MP3 with AAC chosen") << "25" << Choose([](ParamChoices &c, OptionSnapshot &) {
        c = afterStartup(-1);
        c.format = ParamItems::formats().indexOf(QStringLiteral("MP3"));
    }) << "mp3"
                                         << "44100"
                                         << "2"
                                         << "" << -1.0;
    QTest::newRow("AC3 with AAC chosen") << "25" << Choose([](ParamChoices &c, OptionSnapshot &) {
        c = afterStartup(-1);
        c.format = ParamItems::formats().indexOf(QStringLiteral("AC3"));
    }) << "ac3"
                                         << "44100"
                                         << "2"
                                         << "" << -1.0;
    // With norm 0 and frameSize 0 the source decides. A 25 fps source gives PAL 720x576, and the
    // next row's 29.97 fps source gives NTSC 720x480.
    QTest::newRow("DVD Quelle from 25 fps: PAL") << "25" << Choose([](ParamChoices &c, OptionSnapshot &) {
        c = afterStartup(-1);
        c.format = ParamItems::formats().indexOf(QStringLiteral("DVD"));
        c.norm = 0;
        c.frameSize = 0;
    }) << "ac3"
                                                 << "48000"
                                                 << "2"
                                                 << "720x576" << -1.0;
    QTest::newRow("DVD Quelle from 29.97 fps: NTSC")
        << "30000/1001" << Choose([](ParamChoices &c, OptionSnapshot &) {
               c = afterStartup(-1);
               c.format = ParamItems::formats().indexOf(QStringLiteral("DVD"));
               c.norm = 0;
               c.frameSize = 0;
           })
        << "ac3"
        << "48000"
        << "2"
        << "720x480" << -1.0;
    // The second lambda argument is the snapshot itself, so the row can set a cut range. Speed 2
    // stretches the 2 s range by 1.4 to 2.8 s, checked against the container length within 0.15 s.
    QTest::newRow("range 1-3 s at speed 2: 2.8 s") << "25" << Choose([](ParamChoices &c, OptionSnapshot &s) {
        c = afterStartup(-1);
        c.speed = 2;
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
    }) << ""
                                                   << ""
                                                   << ""
                                                   << "320x240" << 2.8;
    // Speed -5 halves the length, like the "factor 0.5" row of soundFollowsSpeed: the 2 s range
    // becomes 1 s.
    QTest::newRow("range 1-3 s at speed -5: 1 s") << "25" << Choose([](ParamChoices &c, OptionSnapshot &s) {
        c = afterStartup(-1);
        c.speed = -5;
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
    }) << ""
                                                  << ""
                                                  << ""
                                                  << "320x240" << 1.0;
}

void TestOutputsFfmpeg::toolAndEngine()
{
    QFETCH(QString, rate);
    QFETCH(Choose, choose);
    QFETCH(QString, audioCodec);
    QFETCH(QString, sampleRate);
    QFETCH(QString, channels);
    QFETCH(QString, size);
    QFETCH(double, length);

    // Each rate has its own fixture. The snapshot below describes it: 176x144, 4 s.
    const QString src = source(rate);
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    QVERIFY(out.isValid());
    OptionSnapshot s;
    s.sourceFile = src;
    s.videoStreamIndex = 0;
    s.videoWidth = 176;
    s.videoHeight = 144;
    const QStringList r = rate.split('/');
    // "30000/1001" is split and divided to 29.97 fps; a plain "25" is read as a number.
    s.videoFrameRate = r.size() == 2 ? r[0].toDouble() / r[1].toDouble() : rate.toDouble();
    s.duration = 4000000;
    s.processorCount = 2;
    s.aacEncoder = availableAacEncoder();
    s.overwrite = true;
    // choose runs after the base fields are set, so it may replace s.params wholesale, as
    // afterStartup does, and overwrite range fields of s.
    choose(s.params, s);
    // The run's audio copy flag: the probed codec equals the chosen one and the format takes it.
    s.audioCopy = s.params.audioCodec > 0 && s.params.audioCodecCaption().toLower() == QLatin1String("aac") &&
                  audioCopyFits(s.params, QStringLiteral("aac"));

    // Both builds use the same snapshot and differ only in the output prefix, so the tool and the
    // engine get the same options and write separate files.
    s.outputFolder = out.path() + QStringLiteral("/tool_");
    const BuiltOptions tool = buildOptions(s);
    s.outputFolder = out.path() + QStringLiteral("/engine_");
    const BuiltOptions engine = buildOptions(s);

    QString log;
    // The reference run goes through the ffmpeg tool. On failure the message carries the tool's
    // log and the output options.
    QVERIFY2(enctest::runReference(tool.input.FileName, tool.input.Options, tool.output.FileName,
                                   tool.output.Options, &log),
             qPrintable(log + QStringLiteral("\n") + QString::fromUtf8(tool.output.Options)));
    const enctest::EngineResult e = enctest::runEngine(engine.input.FileName, engine.input.Options,
                                                       engine.output.FileName, engine.output.Options);
    QVERIFY2(e.setupOk && e.finished && !e.exception,
             qPrintable(e.message + QStringLiteral("\n") + QString::fromUtf8(engine.output.Options)));

    // The same expectations hold for both outputs, so the tool and the engine must agree on every
    // checked fact.
    for (const QString &file : {tool.output.FileName, engine.output.FileName}) {
        const mediatest::MediaFacts p = mediatest::probeMedia(file);
        QVERIFY2(p.ok, qPrintable(file + QStringLiteral(": ") + p.error));
        const mediatest::StreamFacts audio = p.firstOf(QStringLiteral("audio"));
        const mediatest::StreamFacts video = p.firstOf(QStringLiteral("video"));
        // An empty expected column skips that check, as the rows that test only length or only
        // audio do.
        if (!audioCodec.isEmpty())
            QCOMPARE(audio.codec, audioCodec);
        if (!sampleRate.isEmpty())
            QCOMPARE(audio.sampleRate, sampleRate.toInt());
        if (!channels.isEmpty())
            QCOMPARE(audio.channels, channels.toInt());
        if (!size.isEmpty())
            QCOMPARE(QStringLiteral("%1x%2").arg(video.width).arg(video.height), size);
        if (length >= 0) {
            // The length is the container's duration, not a stream's. A missing duration reads as
            // 0 and fails every row that expects a length.
            const double d = p.format.duration.value_or(0);
            QVERIFY2(qAbs(d - length) < 0.15, qPrintable(QStringLiteral("%1: %2 s").arg(file).arg(d)));
        }
    }
}

// "Ton anpassen": the sound is stretched with the picture, so both end together, also where the
// tempo filter has to be chained.
void TestOutputsFfmpeg::soundFollowsSpeed_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<qint64>("start"); // range in µs of the 4 s source; 0..0: the whole video
    QTest::addColumn<qint64>("end");
    QTest::addColumn<double>("seconds"); // expected output length
    QTest::newRow("factor 2, a range of 1 s") << 5 << qint64(1000000) << qint64(2000000) << 2.0;
    QTest::newRow("factor 0.5, the whole video") << -5 << qint64(0) << qint64(0) << 2.0;
    QTest::newRow("factor 0.2, chained tempo") << -8 << qint64(0) << qint64(0) << 0.8;
    QTest::newRow("factor 4, chained tempo") << 15 << qint64(1000000) << qint64(1500000) << 2.0;
}

void TestOutputsFfmpeg::soundFollowsSpeed()
{
    QFETCH(int, speed);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(double, seconds);
    const QString src = source(QStringLiteral("25"));
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    OptionSnapshot s = fixtureSnapshot(src, out.path() + QLatin1Char('/'));
    // Rows with 0..0 leave the range off, so the whole 4 s video is converted.
    if (end > start) {
        s.cutListHasRange = true;
        s.startTime = start;
        s.endTime = end;
    }
    s.params.speed = speed;
    // speedAudio makes the sound follow the picture's speed, not just the picture alone.
    s.params.speedAudio = true;
    const BuiltOptions b = buildOptions(s);
    const QString failure = convertBuilt(b);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // streamSeconds gives -1 for a missing stream and 0 for a stream without a duration, so either
    // fails the checks below.
    const auto [video, audio] = streamSeconds(b.output.FileName);
    const QString what = QStringLiteral("picture %1 s, sound %2 s; %3")
                             .arg(video)
                             .arg(audio)
                             .arg(QString::fromUtf8(b.output.Options));
    // Printed on every run, so passing rows also show the measured lengths and the options.
    qInfo("%s", qPrintable(what));
    // The picture must be within 0.1 s of the row's length. For example, factor 4 on the 0.5 s
    // range 1.0..1.5 s gives 2.0 s.
    QVERIFY2(qAbs(video - seconds) < 0.1, qPrintable(what));
    // Within one frame of the picture (25 fps).
    QVERIFY2(qAbs(audio - video) <= 0.04 + 1e-6, qPrintable(what));
}

// A 4:4:4 H.264 source (a screen recording) comes out in 4:2:0 wherever H.264 is written.
void TestOutputsFfmpeg::h264From444_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("videoCodec");
    QTest::newRow("MP4, encoder Quelle") << "MP4" << 0;
    QTest::newRow("MP4, H264") << "MP4" << 3;
    QTest::newRow("MKV") << "MKV" << 0;
    QTest::newRow("MOV, encoder Quelle") << "MOV" << 0;
}

void TestOutputsFfmpeg::h264From444()
{
    QFETCH(QString, format);
    QFETCH(int, videoCodec);
    // A 1 s clip encoded with yuv444p, so the H.264 source is 4:4:4.
    const QString src = testmedia::fixture(
        QStringLiteral("outputs_444.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", "-c:v", "libx264", "-preset",
         "veryfast", "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest"});
    QVERIFY(!src.isEmpty());
    // Checking the source first makes sure that a yuv420p result below really comes from a
    // conversion.
    QCOMPARE(mediatest::probeMedia(src).firstOf(QStringLiteral("video")).pixelFormat,
             QStringLiteral("yuv444p"));

    QTemporaryDir out;
    OptionSnapshot s = fixtureSnapshot(src, out.path() + QLatin1Char('/'));
    // 1 000 000 µs matches the 1 s fixture, replacing the 4 s that fixtureSnapshot sets.
    s.duration = 1000000;
    s.params.format = ParamItems::formats().indexOf(format);
    // 0 lets the source's encoder decide, while the "MP4, H264" row chooses H.264 outright with 3.
    // Both must still write 4:2:0.
    s.params.videoCodec = videoCodec;
    const BuiltOptions b = buildOptions(s);
    const QString failure = convertBuilt(b);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const mediatest::StreamFacts video =
        mediatest::probeMedia(b.output.FileName).firstOf(QStringLiteral("video"));
    // Codec and pixel format are joined into one string so that one failure message shows both.
    QCOMPARE(video.codec + QLatin1Char(',') + video.pixelFormat, QStringLiteral("h264,yuv420p"));
}

// A phone's portrait clip into the 16:9 preset size: upright, its aspect kept in square pixels,
// centred between black bars, as the decoder's upright facts lead the builder there.
void TestOutputsFfmpeg::portraitIntoWideSize()
{
    const QString src = portraitmedia::clip();
    QVERIFY(!src.isEmpty());
    TFFDecoder decoder;
    // The decoder's stream facts give the size and sample aspect that the builder is given below.
    QVERIFY(decoder.LoadFile(src));
    const TVideoStreamInfo vi = decoder.FirstVideoStreamInfo();

    QTemporaryDir out;
    OptionSnapshot s = fixtureSnapshot(src, out.path() + QLatin1Char('/'));
    s.videoWidth = vi.Width;
    s.videoHeight = vi.Height;
    s.sampleAspect = vi.SampleAspect;
    // 10 fps with no audio and 1 s replace the fixture defaults for this clip.
    s.videoFrameRate = 10;
    s.videoRate = {10, 1};
    s.hasAudio = false;
    s.duration = 1000000;
    s.params = afterStartup(-1);
    // The frame size is looked up by its list label. The check below rejects -1, a label not in
    // the list, and also index 0.
    s.params.frameSize = ParamItems::frameSizes().indexOf(QStringLiteral("1280x720   - HD"));
    QVERIFY(s.params.frameSize > 0);
    const BuiltOptions b = buildOptions(s);
    const QString failure = convertBuilt(b);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const mediatest::StreamFacts video =
        mediatest::probeMedia(b.output.FileName).firstOf(QStringLiteral("video"));
    QCOMPARE(QSize(video.width, video.height), QSize(1280, 720));
    // Square pixels: the output's sample aspect numerator equals its denominator.
    QCOMPARE(video.sampleAspect.num, video.sampleAspect.den);

    // The upright picture, 406x720 from x = 436: its red corner at the top left of the picture,
    // black bars at both sides.
    const QImage img = mediatest::frameAt(b.output.FileName, 0.5);
    QCOMPARE(img.size(), QSize(1280, 720));
    // 436 + 406 = 842, which leaves bars of 436 and 438 pixels. The 406x720 crop is the picture
    // that uprightProblem inspects.
    const QString why = portraitmedia::uprightProblem(img.copy(436, 0, 406, 720));
    QVERIFY2(why.isEmpty(), qPrintable(why + QStringLiteral(" ") + QString::fromUtf8(b.output.Options)));
    // x 10 and 420 lie in the left bar (below 436); x 860 and 1270 lie in the right bar (from
    // 842).
    for (const QPoint p : {QPoint(10, 10), QPoint(420, 360), QPoint(860, 360), QPoint(1270, 710)})
        QVERIFY2(portraitmedia::isBlack(img.pixelColor(p)),
                 qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(img.pixelColor(p).name())));
}

// Builds a main() without a GUI application object that runs every slot of the class.
QTEST_GUILESS_MAIN(TestOutputsFfmpeg)
#include "tst_outputs_ffmpeg.moc"
