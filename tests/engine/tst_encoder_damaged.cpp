// Damaged files as broken recordings and disks leave them: a TS whose first sound packets carry
// time stamps hours away, an MP4 whose index points one chunk past the end of the file, an MPEG-2
// stream whose first sequence header names a wrong frame rate. Each is made here from a clean
// fixture by changing a few bytes, converted by the engine and by the ffmpeg tool with the same
// option text, and the outputs are compared with ffprobe: start times, durations and frame
// counts within one frame.

#include "engine/LogCapture.h"
#include "DamagedMedia.h"
#include "helper_encoder.h"

#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}

namespace {

QString dataPath(const QString &name)
{
    return QDir(testmedia::dataDir()).absoluteFilePath(name);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return !path.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the damaged copy; empty when the damage could not be done.
QString writeDamaged(const QString &name, const QByteArray &bytes, bool damaged)
{
    if (!damaged || bytes.isEmpty())
        return {};
    const QString path = dataPath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// A 33-bit PES time stamp at p (5 bytes: 4-bit prefix, marker bits between the parts).
qint64 readPesStamp(const uchar *p)
{
    return (qint64(p[0] >> 1) & 7) << 30 | qint64(p[1]) << 22 | qint64(p[2] >> 1) << 15 | qint64(p[3]) << 7 |
           qint64(p[4] >> 1);
}

void writePesStamp(uchar *p, qint64 v)
{
    v &= (qint64(1) << 33) - 1;
    p[0] = uchar((p[0] & 0xF1) | ((v >> 30) & 7) << 1);
    p[1] = uchar(v >> 22);
    p[2] = uchar(((v >> 15) & 0x7F) << 1 | 1);
    p[3] = uchar(v >> 7);
    p[4] = uchar((v & 0x7F) << 1 | 1);
}

// Moves the time stamps of the first `count` sound PES headers of a TS by `seconds`, as a
// damaged header of a broken recording carries them; the number of headers changed.
int moveSoundStamps(QByteArray &ts, int count, double seconds)
{
    const qint64 shift = qint64(seconds * 90000);
    int done = 0;
    for (qsizetype off = 0; off + 188 <= ts.size() && done < count; off += 188) {
        auto *p = reinterpret_cast<uchar *>(ts.data() + off);
        if (p[0] != 0x47 || !(p[1] & 0x40) || !(p[3] & 0x10))
            continue; // not the start of a PES, or no payload
        int i = 4;
        if (p[3] & 0x20)
            i += 1 + p[4];
        if (i + 19 > 188 || p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] < 0xC0 || p[i + 3] > 0xDF)
            continue;
        const uchar flags = p[i + 7];
        if (!(flags & 0x80))
            continue;
        uchar *pts = p + i + 9;
        writePesStamp(pts, readPesStamp(pts) + shift);
        if (flags & 0x40)
            writePesStamp(pts + 5, readPesStamp(pts + 5) + shift);
        ++done;
    }
    return done;
}

// The first MPEG-2 sequence header gets the frame rate code `code`; with n/d >= 0 its sequence
// extension gets the frame rate extension n/d as well (the rate becomes code's rate * (n+1)/(d+1)).
bool damageFirstSequenceHeader(QByteArray &es, int code, int n, int d)
{
    const qsizetype seq = es.indexOf(QByteArray("\x00\x00\x01\xB3", 4));
    if (seq < 0 || seq + 8 > es.size())
        return false;
    es[seq + 7] = char((uchar(es[seq + 7]) & 0xF0) | (code & 0x0F));
    if (n < 0)
        return true;
    const qsizetype ext = es.indexOf(QByteArray("\x00\x00\x01\xB5", 4), seq);
    if (ext < 0 || ext + 10 > es.size() || (uchar(es[ext + 4]) >> 4) != 1)
        return false;
    es[ext + 9] = char((uchar(es[ext + 9]) & 0x80) | (n & 3) << 5 | (d & 0x1F));
    return true;
}

// What ffprobe says about a file, with the packets of each stream counted. Start times and
// durations the container does not give count as 0.
mediatest::MediaFacts facts(const QString &file)
{
    return mediatest::probeMedia(file, mediatest::Count::Packets);
}

QString describe(const mediatest::MediaFacts &f)
{
    QString s = QStringLiteral("start %1, duration %2")
                    .arg(f.format.start.value_or(0))
                    .arg(f.format.duration.value_or(0));
    for (const mediatest::StreamFacts &st : f.streams)
        s += QStringLiteral("; %1: start %2, duration %3, %4 packets, rate %5")
                 .arg(st.type)
                 .arg(st.start.value_or(0))
                 .arg(st.duration.value_or(0))
                 .arg(st.readPackets)
                 .arg(st.avgFrameRate.text());
    return s;
}

// Empty when the engine's output matches the tool's: the same streams, frame rates, start times
// and durations within one frame (of the tool's picture rate; 50 ms without pictures), packet
// counts within one frame's worth.
QString compareFacts(const mediatest::MediaFacts &ref, const mediatest::MediaFacts &eng)
{
    using mediatest::StreamFacts;
    if (!ref.ok || !eng.ok)
        return QStringLiteral("probe failed");
    if (ref.streams.size() != eng.streams.size())
        return QStringLiteral("%1 streams vs %2").arg(ref.streams.size()).arg(eng.streams.size());
    double frame = 0.05;
    for (const StreamFacts &s : ref.streams) {
        if (s.type == QLatin1String("video") && s.avgFrameRate.num > 0)
            frame = s.avgFrameRate.period();
    }
    const double slack = frame + 0.001;
    const double refStart = ref.format.start.value_or(0), engStart = eng.format.start.value_or(0);
    const double refDuration = ref.format.duration.value_or(0), engDuration = eng.format.duration.value_or(0);
    if (std::abs(refStart - engStart) > slack || std::abs(refDuration - engDuration) > slack)
        return QStringLiteral("file start/duration %1/%2 vs %3/%4")
            .arg(refStart)
            .arg(refDuration)
            .arg(engStart)
            .arg(engDuration);
    for (int i = 0; i < ref.streams.size(); ++i) {
        const StreamFacts &a = ref.streams[i];
        const StreamFacts &b = eng.streams[i];
        const double aStart = a.start.value_or(0), bStart = b.start.value_or(0);
        const double aDuration = a.duration.value_or(0), bDuration = b.duration.value_or(0);
        if (a.type != b.type)
            return QStringLiteral("stream %1 is %2 vs %3").arg(i).arg(a.type, b.type);
        if (a.type == QLatin1String("video") && a.avgFrameRate != b.avgFrameRate)
            return QStringLiteral("frame rate %1 vs %2").arg(a.avgFrameRate.text(), b.avgFrameRate.text());
        if (std::abs(aStart - bStart) > slack)
            return QStringLiteral("%1 starts at %2 vs %3").arg(a.type).arg(aStart).arg(bStart);
        if (aDuration > 0 && bDuration > 0 && std::abs(aDuration - bDuration) > slack)
            return QStringLiteral("%1 lasts %2 vs %3").arg(a.type).arg(aDuration).arg(bDuration);
        // Sound packets are shorter than a picture: one frame's worth of them, at least one.
        const double per = a.readPackets > 0 && aDuration > 0 ? aDuration / a.readPackets : frame;
        const qint64 allowed =
            a.type == QLatin1String("video") ? 1 : std::max(1, int(std::ceil(frame / per)));
        if (std::abs(a.readPackets - b.readPackets) > allowed)
            return QStringLiteral("%1 has %2 packets vs %3")
                .arg(a.type)
                .arg(a.readPackets)
                .arg(b.readPackets);
    }
    return {};
}

struct Run {
    enctest::EngineResult result;
    QString log;
};

// The engine in the calling thread, its log (warnings and errors) captured.
Run runEngineLogged(const QString &input, const QString &output, const QByteArray &outOpts)
{
    logCaptureEnsureCallback();
    Run r;
    ScopedLogCapture capture(AV_LOG_WARNING);
    r.result = enctest::runEngine(input, {}, output, outOpts);
    r.log = capture.text();
    return r;
}

// The tool's conversion of toolInput (input when empty) and the engine's of input; empty when they
// match.
QString convertBoth(const QString &input, const QByteArray &outOpts, const QString &suffix, Run *run,
                    const QString &toolInput = QString())
{
    const QString ref = enctest::rowOutput("dmgref_", suffix);
    const QString eng = enctest::rowOutput("dmgeng_", suffix);
    QString toolLog;
    if (!enctest::runReference(toolInput.isEmpty() ? input : toolInput, {}, ref, outOpts, &toolLog))
        return "the tool failed: " + toolLog.left(300);
    *run = runEngineLogged(input, eng, outOpts);
    if (!run->result.setupOk || !run->result.finished || run->result.exception)
        return "the engine did not finish: " + run->result.message;
    const mediatest::MediaFacts a = facts(ref);
    const mediatest::MediaFacts b = facts(eng);
    const QString diff = compareFacts(a, b);
    if (diff.isEmpty())
        return {};
    return diff + "\n  tool:   " + describe(a) + "\n  engine: " + describe(b);
}

// 3 s of 25 fps test picture and a sine tone in MPEG-TS (MPEG-2 video, MP2 sound). With
// soundFirst the picture starts 0.2 s after the sound, so the file begins with sound packets.
QString cleanTs(bool soundFirst)
{
    QStringList args;
    if (soundFirst)
        args << "-itsoffset"
             << "0.2";
    args << "-f"
         << "lavfi"
         << "-i"
         << "testsrc2=s=160x120:r=25:d=3"
         << "-f"
         << "lavfi"
         << "-i"
         << "sine=f=440:d=3:sample_rate=44100";
    if (soundFirst)
        args << "-output_ts_offset"
             << "20000"; // a broadcast's clock, far from 0
    return testmedia::fixture(soundFirst ? "dmg_soundfirst.ts" : "dmg_picturefirst.ts", args);
}

QString staleSound(bool soundFirst, double seconds)
{
    QByteArray ts = readFile(cleanTs(soundFirst));
    const bool moved = moveSoundStamps(ts, 3, seconds) == 3;
    return writeDamaged(
        QStringLiteral("dmg_stale_%1_%2.ts").arg(soundFirst ? "s" : "p").arg(seconds < 0 ? "early" : "late"),
        ts, moved);
}

// 20 s, H.264 and AAC: the length where a lost rest shows.
QString cleanMp4()
{
    return testmedia::fixture("dmg_clean20.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=20", "-f",
                                                  "lavfi", "-i", "sine=f=440:d=20:sample_rate=44100", "-c:v",
                                                  "libx264", "-preset", "veryfast", "-c:a", "aac"});
}

QString brokenChunk(int track, int entry)
{
    QByteArray mp4 = readFile(cleanMp4());
    const bool broken = !mp4.isEmpty() && testmedia::breakChunkOffset(mp4, track, entry);
    return writeDamaged(QStringLiteral("dmg_chunk_%1_%2.mp4").arg(track).arg(entry), mp4, broken);
}

// 3 s of MPEG-2 in groups of `gop` pictures: with 250 in one, so that its only sequence header is
// the first; with 12 a header begins each group, as broadcasts and disks have them.
QString cleanMpeg2(const QString &suffix, int gop = 250)
{
    return testmedia::fixture(QStringLiteral("dmg_mpeg2_g%1.%2").arg(gop).arg(suffix),
                              {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3", "-f", "lavfi", "-i",
                               "sine=f=440:d=3:sample_rate=44100", "-c:v", "mpeg2video", "-g", QString::number(gop),
                               "-c:a", "mp2"});
}

QString damagedRate(const QString &suffix, int code, int n, int d, int gop = 250)
{
    QByteArray es = readFile(cleanMpeg2(suffix, gop));
    const bool damaged = !es.isEmpty() && damageFirstSequenceHeader(es, code, n, d);
    return writeDamaged(QStringLiteral("dmg_rate_%1_%2_%3_g%4.%5").arg(code).arg(n).arg(d).arg(gop).arg(suffix), es,
                        damaged);
}

} // namespace

class TestEncoderDamaged : public QObject {
    Q_OBJECT
private slots:
    void staleSoundTimeStamps_data();
    void staleSoundTimeStamps();
    void unreadableChunk_data();
    void unreadableChunk();
    void damagedSequenceHeader_data();
    void damagedSequenceHeader();
};

void TestEncoderDamaged::staleSoundTimeStamps_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");

    // Picture first: the demuxer takes sound stamps that lie before the picture's as wrapped, so
    // both "early" and "late" sound starts hours after the picture.
    const QString late = staleSound(false, 8855);
    const QString early = staleSound(false, -8855);
    // Sound first: its stale stamps are the file's start, the picture begins hours later.
    const QString soundLate = staleSound(true, 8855);
    const QString soundEarly = staleSound(true, -8855);

    QTest::newRow("sound late, picture first, to MP4") << late << QByteArray() << "_out.mp4";
    QTest::newRow("sound late, picture first, sound only") << late << QByteArray("-vn") << "_out.m4a";
    QTest::newRow("sound early, picture first, sound only to MKA")
        << early << QByteArray("-vn") << "_out.mka";
    QTest::newRow("sound late, sound first, to MP4") << soundLate << QByteArray() << "_out.mp4";
    QTest::newRow("sound late, sound first, to MKV") << soundLate << QByteArray() << "_out.mkv";
    QTest::newRow("sound late, sound first, picture only to MKV") << soundLate << QByteArray("-an") << "_out.mkv";
    QTest::newRow("sound early, sound first, to AVI") << soundEarly << QByteArray("-c:v mpeg4") << "_out.avi";
    QTest::newRow("sound early, sound first, picture only to MP4")
        << soundEarly << QByteArray("-an") << "_out.mp4";
    QTest::newRow("sound early, sound first, picture only to MKV")
        << soundEarly << QByteArray("-an") << "_out.mkv";
    QTest::newRow("sound early, sound first, picture only to AVI")
        << soundEarly << QByteArray("-an -c:v mpeg4") << "_out.avi";
}

void TestEncoderDamaged::staleSoundTimeStamps()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QVERIFY2(!input.isEmpty(), "the fixture could not be made");
    Run run;
    const QString diff = convertBoth(input, outOpts, suffix, &run);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Nothing was lost: no warning at the end.
    QVERIFY2(run.result.warning.isEmpty(), qPrintable(run.result.warning));
}

void TestEncoderDamaged::unreadableChunk_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("lost"); // packets were lost: the task says so

    QTest::newRow("clean file") << cleanMp4() << QByteArray() << "_out.mp4" << false;
    // Chunk 48 holds the picture at 1.92 s; chunk 2 of the sound lies near the start.
    QTest::newRow("picture chunk past the end") << brokenChunk(0, 48) << QByteArray() << "_out.mp4" << true;
    QTest::newRow("picture chunk past the end, to MKV")
        << brokenChunk(0, 48) << QByteArray() << "_out.mkv" << true;
    QTest::newRow("sound chunk past the end") << brokenChunk(1, 2) << QByteArray() << "_out.mp4" << true;
}

void TestEncoderDamaged::unreadableChunk()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(bool, lost);
    QVERIFY2(!input.isEmpty(), "the fixture could not be made");
    Run run;
    const QString diff = convertBoth(input, outOpts, suffix, &run);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (!lost) {
        QVERIFY2(run.result.warning.isEmpty(), qPrintable(run.result.warning));
        return;
    }
    // Finished, but not silently: the end report and the log say that packets were lost.
    QVERIFY2(!run.result.warning.isEmpty(), qPrintable(run.log));
    QVERIFY2(run.result.warning.contains(QStringLiteral("nicht lesbar")), qPrintable(run.result.warning));
    QVERIFY2(run.log.contains(QStringLiteral("could not be read")), qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("ends short")), qPrintable(run.log));
}

void TestEncoderDamaged::damagedSequenceHeader_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    // What the tool converts for comparison: the damaged file itself, or the clean one where the
    // tool keeps the damaged rate (it trusts a header rate far below the time stamps' one, and a
    // 3 s clip at 25/26 fps became 78 s that kept 22 of its 75 pictures). The time stamps'
    // 25 fps are taken there: the output is the clean file's.
    QTest::addColumn<QString>("toolInput");

    // Frame rate code 3 is 25 fps; the extension n/d scales it by (n+1)/(d+1).
    QTest::newRow("rate extension 25/26 (MPG)")
        << damagedRate("mpg", 3, 0, 25) << QByteArray() << "_out.mp4" << cleanMpeg2("mpg");
    QTest::newRow("rate extension 25/26 (TS)")
        << damagedRate("ts", 3, 0, 25) << QByteArray() << "_out.mp4" << cleanMpeg2("ts");
    QTest::newRow("rate extension 25/26 (TS to MKV)")
        << damagedRate("ts", 3, 0, 25) << QByteArray() << "_out.mkv" << cleanMpeg2("ts");
    QTest::newRow("rate extension 25/26, a header each group (TS)")
        << damagedRate("ts", 3, 0, 25, 12) << QByteArray() << "_out.mp4" << cleanMpeg2("ts", 12);
    QTest::newRow("rate extension 25/4 (MPG to AVI)")
        << damagedRate("mpg", 3, 0, 3) << QByteArray("-c:v mpeg4") << "_out.avi" << cleanMpeg2("mpg");
    // The tool keeps 38 of the 75 pictures at 12 fps here.
    QTest::newRow("rate code 12 fps (MPG)")
        << damagedRate("mpg", 12, -1, -1) << QByteArray() << "_out.mp4" << cleanMpeg2("mpg");
    QTest::newRow("rate code 23.976 fps (TS)")
        << damagedRate("ts", 1, -1, -1) << QByteArray() << "_out.mp4" << QString();
}

void TestEncoderDamaged::damagedSequenceHeader()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(QString, toolInput);
    QVERIFY2(!input.isEmpty(), "the fixture could not be made");
    Run run;
    const QString diff = convertBoth(input, outOpts, suffix, &run, toolInput);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_GUILESS_MAIN(TestEncoderDamaged)
#include "tst_encoder_damaged.moc"
