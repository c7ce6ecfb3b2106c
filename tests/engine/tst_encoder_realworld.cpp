// Files as people have them, not as encoders write them: recordings joined with cat, time stamps
// that jump forward or back, picture size and sound format changing in the middle, AVI with MP3
// or AC3 sound, files cut short and files with damaged bytes. Each is made here with the ffmpeg
// tool, converted by the engine and by the tool, and the outputs are compared with ffprobe. Where
// the tool gives up (or writes nothing usable), the engine must fail with a message.

#include "helper_encoder.h"

#include "engine/TFFLogger.h"

#include <QtTest>

namespace {

QString dataPath(const QString &name)
{
    return QDir(testmedia::dataDir()).absoluteFilePath(name);
}

// A piece of a recording: 25 fps test picture and a sine tone, as MPEG-TS unless the name says
// otherwise.
QString piece(const QString &name, const QString &size, int channels, const QString &offset = {})
{
    QStringList args{"-f",  "lavfi",
                     "-i",  "testsrc2=s=" + size + ":r=25:d=2",
                     "-f",  "lavfi",
                     "-i",  "sine=f=440:d=2:sample_rate=44100",
                     "-ac", QString::number(channels)};
    if (!offset.isEmpty())
        args << "-output_ts_offset" << offset;
    return testmedia::fixture(name, args);
}

// Files joined byte by byte, as `cat a b > c` does.
QString joined(const QString &name, const QStringList &parts)
{
    const QString path = dataPath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    QByteArray all;
    for (const QString &p : parts) {
        QFile f(p);
        if (p.isEmpty() || !f.open(QIODevice::ReadOnly))
            return {};
        all += f.readAll();
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(all) != all.size())
        return {};
    return path;
}

// The file without its last `cut` bytes.
QString truncated(const QString &name, const QString &source, int cut)
{
    QFile f(source);
    if (source.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() <= cut)
        return {};
    const QString path = dataPath(name);
    QFile out(path);
    const QByteArray head = f.read(f.size() - cut);
    if (!out.open(QIODevice::WriteOnly) || out.write(head) != head.size())
        return {};
    return path;
}

// The file with `count` bytes inverted at places chosen by a fixed-seed xorshift generator, past
// the first 64 bytes (the same places on every run and machine).
QString flipped(const QString &name, const QString &source, quint32 seed, int count)
{
    QFile f(source);
    if (source.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = f.readAll();
    if (b.size() <= 64)
        return {};
    quint32 x = quint32(quint64(seed) * 2654435761u) ? quint32(quint64(seed) * 2654435761u) : 1u;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const qsizetype pos = 64 + qsizetype(x % quint32(b.size() - 64));
        b[pos] = char(~quint8(b[pos]));
    }
    const QString path = dataPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(b) != b.size())
        return {};
    return path;
}

QString clean(const QString &rate, const QString &name, const QStringList &codecs)
{
    if (QFileInfo(dataPath(name)).size() > 0)
        return dataPath(name);
    QStringList args{"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2",
                     "-f", "lavfi", "-i", "sine=f=440:d=2:sample_rate=" + rate};
    args << codecs;
    return testmedia::fixture(name, args);
}

} // namespace

class TestEncoderRealWorld : public QObject {
    Q_OBJECT
private slots:
    void irregularFiles_data();
    void irregularFiles();
    void damagedTimeStampIsNotFilled();
    void logLinesNameTaskAndStream();
};

void TestEncoderRealWorld::irregularFiles_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("sameFrameCount"); // the number of video frames must agree as well

    const QString big = piece("rw_a_big.ts", "320x240", 1);
    const QString bigLate = piece("rw_b_big.ts", "320x240", 1, "2");
    const QString small = piece("rw_a_small.ts", "160x120", 1);
    const QString smallLate = piece("rw_b_small.ts", "160x120", 1, "2");
    const QString stereoLate = piece("rw_b_stereo.ts", "320x240", 2, "2");
    const QString hourLate = piece("rw_b_hour.ts", "320x240", 1, "3600");
    const QString mp4 = "_out.mp4";

    QTest::newRow("picture size drops in the middle (TS)")
        << joined("rw_size_down.ts", {big, smallLate}) << QByteArray() << mp4 << true;
    QTest::newRow("picture size grows in the middle (TS)")
        << joined("rw_size_up.ts", {small, bigLate}) << QByteArray() << mp4 << true;
    QTest::newRow("picture size drops, scaled output (TS to AVI)")
        << joined("rw_size_down.ts", {big, smallLate}) << QByteArray(" -s 200x150 -c:v mpeg4") << "_out.avi"
        << true;
    QTest::newRow("sound mono then stereo (TS)")
        << joined("rw_mono_stereo.ts", {big, stereoLate}) << QByteArray() << mp4 << true;
    QTest::newRow("sound mono then stereo, stereo output (TS to MKV)")
        << joined("rw_mono_stereo.ts", {big, stereoLate}) << QByteArray(" -ac 2 -c:a mp2 -c:v mpeg4")
        << "_out.mkv" << true;
    QTest::newRow("one recording twice: time stamps jump back (TS)")
        << joined("rw_twice.ts", {big, big}) << QByteArray() << mp4 << true;
    QTest::newRow("second half an hour later (TS)")
        << joined("rw_jump_forward.ts", {big, hourLate}) << QByteArray() << mp4 << true;
    QTest::newRow("first half an hour later (TS)")
        << joined("rw_jump_back.ts", {hourLate, big}) << QByteArray() << mp4 << true;
    QTest::newRow("second half an hour later (TS to AVI)")
        << joined("rw_jump_forward.ts", {big, hourLate}) << QByteArray(" -c:v mpeg4") << "_out.avi" << true;

    const QString aviMp3 = clean("44100", "rw_mp3.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    const QString aviAc3 = clean("48000", "rw_ac3.avi", {"-c:v", "mpeg4", "-c:a", "ac3"});
    QTest::newRow("AVI with MP3 sound to MP4") << aviMp3 << QByteArray() << mp4 << true;
    QTest::newRow("AVI with AC3 sound to MP4") << aviAc3 << QByteArray() << mp4 << true;
    QTest::newRow("AVI with MP3 sound to MP4, sound copied")
        << aviMp3 << QByteArray(" -c:a copy") << mp4 << true;

    // Five frames, index at the front; the end of the picture data is lost.
    const QString five =
        testmedia::fixture("rw_five.mp4", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=0.2", "-c:v",
                                           "libx264", "-preset", "veryfast", "-movflags", "+faststart"});
    QTest::newRow("MP4 cut short, last frame damaged")
        << truncated("rw_five_cut1.mp4", five, 1000) << QByteArray() << mp4 << true;
    QTest::newRow("MP4 cut short, last frames lost")
        << truncated("rw_five_cut2.mp4", five, 2000) << QByteArray() << mp4 << true;
    QTest::newRow("MP4 cut short, threaded decoding")
        << truncated("rw_five_cut1.mp4", five, 1000) << QByteArray(" -c:v mpeg4") << "_out.avi" << true;

    // Damaged bytes: a few (the tool converts all of these) and many (the tool gives up on some).
    const QString srcMp4 =
        clean("44100", "rw_clean.mp4", {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"});
    const QString srcMkv = clean("44100", "rw_clean.mkv", {"-c:v", "mpeg4", "-c:a", "mp2"});
    const QString srcTs = clean("44100", "rw_clean.ts", {});
    const QString srcAvi = clean("44100", "rw_clean.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    const QList<QPair<QString, QString>> sources{
        {"MP4", srcMp4}, {"MKV", srcMkv}, {"TS", srcTs}, {"AVI", srcAvi}};
    for (const auto &[kind, src] : sources) {
        const QString ext = QFileInfo(src).suffix();
        for (const quint32 seed : {1u, 2u}) {
            const QString name = QStringLiteral("rw_flip%1_%2.%3").arg(seed).arg(kind, ext);
            QTest::newRow(qPrintable(QStringLiteral("%1, 20 bytes flipped, seed %2").arg(kind).arg(seed)))
                << flipped(name, src, seed, 20) << QByteArray() << mp4 << false;
        }
        for (const quint32 seed : {4u, 5u}) {
            const QString name = QStringLiteral("rw_flipmany%1_%2.%3").arg(seed).arg(kind, ext);
            QTest::newRow(qPrintable(QStringLiteral("%1, 400 bytes flipped, seed %2").arg(kind).arg(seed)))
                << flipped(name, src, seed, 400) << QByteArray() << mp4 << false;
        }
    }
}

void TestEncoderRealWorld::irregularFiles()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(bool, sameFrameCount);
    QVERIFY2(!input.isEmpty(), "the fixture could not be made");
    const QString ref = enctest::rowOutput("rwref_", suffix);
    const QString eng = enctest::rowOutput("rweng_", suffix);
    QString log;
    const bool refOk = enctest::runReference(input, {}, ref, outOpts, &log);
    const mediatest::MediaFacts refProbe = mediatest::probeMedia(ref);
    const enctest::EngineResult r = enctest::runEngine(input, {}, eng, outOpts);
    if (!refOk || refProbe.streams.isEmpty()) {
        // The tool failed or wrote a file without any stream: the engine must not claim success.
        QVERIFY2(!r.setupOk || r.exception, qPrintable("the tool gave up (" + log.trimmed().left(200) +
                                                       "), the engine must fail as well"));
        QVERIFY(!r.finished);
        QVERIFY(!r.message.isEmpty());
        return;
    }
    QVERIFY2(r.setupOk, qPrintable(r.message));
    QVERIFY2(r.finished && !r.exception, qPrintable(r.message));
    QCOMPARE(r.runEnds, 1);
    const QString diff = enctest::compareProbes(refProbe, mediatest::probeMedia(eng));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (sameFrameCount)
        QCOMPARE(mediatest::videoPackets(eng), mediatest::videoPackets(ref));
}

// 100 flipped bytes in a 2 s TS put one picture's time stamp hours after the rest. The tool
// repeats the picture before it for those hours (an 11,930 s file of 298,274 frames, minutes of
// work); the engine leaves that frame out and keeps the file as long as its source.
void TestEncoderRealWorld::damagedTimeStampIsNotFilled()
{
    const QString src = clean("44100", "rw_clean.ts", {});
    const QString damaged = flipped("rw_flipstamp.ts", src, 7, 100);
    QVERIFY(!damaged.isEmpty());
    const QString eng = dataPath("rweng_flipstamp.mp4");
    QFile::remove(eng);
    const enctest::EngineResult r = enctest::runEngine(damaged, {}, eng, {});
    QVERIFY2(r.finished && !r.exception, qPrintable(r.message));
    const mediatest::MediaFacts p = mediatest::probeMedia(eng);
    QVERIFY(p.ok);
    const double d = p.format.duration.value_or(0);
    QVERIFY2(d > 1.5 && d < 2.5, qPrintable(QString::number(d)));
    const int frames = mediatest::videoPackets(eng);
    QVERIFY2(frames >= 40 && frames <= 51, qPrintable(QString::number(frames)));
}

// Two tasks side by side, each with a stream that changes in the middle: the log's line about
// the change names the task (counted from 1, as the log window counts them) and the stream it is
// about, in FFmpeg's "[name @ 0x...] " prefix, and the text after the prefix is the usual one.
void TestEncoderRealWorld::logLinesNameTaskAndStream()
{
    const QString big = piece("rw_a_big.ts", "320x240", 1);
    const QString sizeDown = joined("rw_size_down.ts", {big, piece("rw_b_small.ts", "160x120", 1, "2")});
    const QString monoStereo = joined("rw_mono_stereo.ts", {big, piece("rw_b_stereo.ts", "320x240", 2, "2")});
    QVERIFY(!sizeDown.isEmpty() && !monoStereo.isEmpty());

    TFFLogger logger;
    QVERIFY2(logger.Active(), qPrintable(logger.LastErrMsg()));
    logger.SetLogLevel(llWarning);
    QStringList lines;
    logger.OnLog = [&lines](TLogLevel, const QString &text) { lines << text.split(QLatin1Char('\n')); };

    TFFEncoder enc;
    int ended = 0;
    bool runEnded = false;
    enc.OnTerminate = [&](const TTerminateInfo &t) {
        if (t.TaskIndex < 0)
            runEnded = true;
        else if (t.Finished && !t.Exception)
            ++ended;
    };
    const QStringList inputs{sizeDown, monoStereo};
    for (int i = 0; i < inputs.size(); ++i) {
        TInputOptions io;
        io.FileName = inputs[i];
        io.Options = enctest::withCodecThreads({});
        QCOMPARE(enc.AddTask(inputs[i], io), i);
        TOutputOptions oo;
        oo.FileName = dataPath(QStringLiteral("rweng_logctx%1.mp4").arg(i));
        oo.Options = enctest::withCodecThreads({});
        QVERIFY2(enc.SetOutput(i, oo.FileName, oo) == 0, qPrintable(enc.LastErrMsg()));
    }
    enc.Start(2);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded, 120000);
    QCOMPARE(ended, 2);
    logger.DeliverPending();

    // Every line about a changed stream (from the set-up check and from the run), by its prefix.
    static const QRegularExpression changed(
        QStringLiteral("^\\[([^@]*) @ 0x[0-9a-f]+\\] (Input stream #(\\d+):(\\d+) changed from .*)$"));
    QMap<QString, int> byName;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("changed from")))
            continue;
        const QRegularExpressionMatch m = changed.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        ++byName[m.captured(1)];
        // The stream the name gives is the one the message is about.
        QVERIFY2(m.captured(1).contains(QStringLiteral(" #%1:%2 ").arg(m.captured(3), m.captured(4))),
                 qPrintable(line));
    }
    // Task 1 changes its picture size (stream #0:0), task 2 its sound (#0:1); nothing else.
    QCOMPARE(byName.keys(), (QStringList{"task 1 #0:0 video", "task 2 #0:1 audio"}));
}

QTEST_GUILESS_MAIN(TestEncoderRealWorld)
#include "tst_encoder_realworld.moc"
