// MediaProbe.h, the one reader of ffprobe in the tests: its reading of ffprobe's JSON (numbers
// written as text or as numbers, fields ffprobe leaves out), and real files: a clean one named
// like an option and with a shell's and ffprobe's separators, a damaged one whose decoding errors
// must not mix into the facts, and a file that is no media.

#include "MediaProbe.h"
#include "TestMedia.h"

#include <QTest>

using mediatest::Count;
using mediatest::MediaFacts;
using mediatest::Ratio;
using mediatest::StreamFacts;

namespace {

// JSON written with ' for ", to keep the rows readable.
QByteArray jsonOf(const char *text)
{
    // Every ' becomes ", so a row's JSON can hold no apostrophe inside a string.
    return QByteArray(text).replace('\'', '"');
}

} // namespace

// initTestCase runs before every test and fills FClean and FOddName. cleanFile and shortcuts read
// the copied file, while damagedFile and notMedia write their own files into the data dir.
class TestMediaProbe : public QObject {
    Q_OBJECT

    QString FClean; // 2 s, 160x120 at 25 fps MPEG-2 with 44.1 kHz stereo MP2, a title tag
    // A copy of FClean in the data dir whose name begins with "-i" and holds a space, "|" and "=".
    QString FOddName;

private slots:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips every test of the class, so nothing here runs without
        // ffprobe on the path.
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            QSKIP("no ffprobe");
        // The two lavfi inputs are a 2 s, 160x120, 25 fps test picture and a 2 s, 440 Hz tone.
        // -shortest ends the output with the shorter one. The title holds "|" and "=" so that
        // later checks see them come back unchanged.
        FClean = testmedia::fixture(QStringLiteral("mp_clean.mkv"),
                                    {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi", "-i",
                                     "sine=f=440:d=2:sample_rate=44100", "-ac", "2", "-c:v", "mpeg2video",
                                     "-c:a", "mp2", "-metadata", "title=a|b=c", "-shortest"});
        QVERIFY(!FClean.isEmpty());
        FOddName = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("-i x|y=1.mkv"));
        // QFile::copy does not overwrite, so a copy left by an earlier run is removed first.
        QFile::remove(FOddName);
        QVERIFY(QFile::copy(FClean, FOddName));
    }

    void ratio_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::addColumn<double>("period");
        // period is den/num, the length of one frame: 1/25 = 0.04 s.
        QTest::newRow("frame rate") << "25/1" << qint64(25) << qint64(1) << 0.04;
        // 1001/30000 is about 0.0334 s per frame.
        QTest::newRow("NTSC") << "30000/1001" << qint64(30000) << qint64(1001) << 1001.0 / 30000;
        // Aspect ratios use ':' and parse like rates: 9/16 = 0.5625.
        QTest::newRow("aspect") << "16:9" << qint64(16) << qint64(9) << 9.0 / 16;
        // ffprobe's unknown rate gives a zero period instead of a division by zero.
        QTest::newRow("unknown rate") << "0/0" << qint64(0) << qint64(0) << 0.0;
        // Text that is not two numbers around a separator gives the empty Ratio and period 0.
        QTest::newRow("N/A") << "N/A" << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("empty") << "" << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("no denominator") << "25" << qint64(0) << qint64(0) << 0.0;
    }
    void ratio()
    {
        QFETCH(QString, text);
        QFETCH(qint64, num);
        QFETCH(qint64, den);
        QFETCH(double, period);
        const Ratio r = Ratio::parse(text);
        // The braces are in parentheses so the macro does not split Ratio{num, den} at its comma.
        QCOMPARE(r, (Ratio{num, den}));
        QCOMPARE(r.period(), period);
    }

    // ffprobe writes sizes and indexes as JSON numbers, rates, times and counts as strings, and
    // leaves out what it does not know.
    void json()
    {
        // Numbers come both as JSON numbers (width, channels, index) and as text (size,
        // sample_rate, bit_rate). The format has a start but no duration or bit_rate, and the
        // audio stream has no start, duration or nb_frames.
        const MediaFacts f = mediatest::parseProbeJson(jsonOf(
            "{"
            "'streams': ["
            "{'index': 0, 'codec_name': 'h264', 'codec_type': 'video', 'width': 320, 'height': 240,"
            "'sample_aspect_ratio': '4:3', 'display_aspect_ratio': '16:9', 'pix_fmt': 'yuv420p',"
            "'r_frame_rate': '30000/1001', 'avg_frame_rate': '25/1', 'start_time': '-0.500000',"
            "'duration': '2.000000', 'bit_rate': '18264', 'nb_frames': '50', 'nb_read_packets': '49',"
            "'tags': {'rotate': '90'}},"
            "{'index': 1, 'codec_name': 'aac', 'codec_type': 'audio', 'sample_rate': '44100', 'channels': 2,"
            "'r_frame_rate': '0/0', 'avg_frame_rate': '0/0', 'nb_read_frames': '87'}"
            "],"
            "'format': {'format_name': 'mov,mp4', 'start_time': '0.000000', 'size': '13576',"
            "'tags': {'title': 'a|b=c'}}"
            "}"));
        QVERIFY(f.ok);
        QCOMPARE(f.format.name, QStringLiteral("mov,mp4"));
        QCOMPARE(f.format.start, std::optional<double>(0.0));
        // A time ffprobe leaves out is an empty optional, not 0.
        QVERIFY(!f.format.duration);
        QCOMPARE(f.format.size, qint64(13576));
        // A size or rate ffprobe leaves out reads as -1.
        QCOMPARE(f.format.bitRate, qint64(-1));
        QCOMPARE(f.format.tags.value(QStringLiteral("title")), QStringLiteral("a|b=c"));
        QCOMPARE(f.streams.size(), 2);
        const StreamFacts &v = f.streams[0];
        QCOMPARE(v.index, 0);
        QCOMPARE(v.type, QStringLiteral("video"));
        QCOMPARE(v.codec, QStringLiteral("h264"));
        QCOMPARE(v.pixelFormat, QStringLiteral("yuv420p"));
        QCOMPARE(v.width, 320);
        QCOMPARE(v.height, 240);
        QCOMPARE(v.sampleAspect, (Ratio{4, 3}));
        QCOMPARE(v.displayAspect, (Ratio{16, 9}));
        QCOMPARE(v.frameRate, (Ratio{30000, 1001}));
        QCOMPARE(v.avgFrameRate, (Ratio{25, 1}));
        // A negative start time is kept as is.
        QCOMPARE(v.start, std::optional<double>(-0.5));
        QCOMPARE(v.duration, std::optional<double>(2.0));
        QCOMPARE(v.bitRate, qint64(18264));
        QCOMPARE(v.frames, qint64(50));
        QCOMPARE(v.readPackets, qint64(49));
        // Only nb_read_packets is given for this stream, so the frame count stays -1. The two
        // counts are read from separate fields.
        QCOMPARE(v.readFrames, qint64(-1));
        QCOMPARE(v.tags.value(QStringLiteral("rotate")), QStringLiteral("90"));
        const StreamFacts &a = f.streams[1];
        QCOMPARE(a.sampleRate, 44100);
        QCOMPARE(a.channels, 2);
        // An integer field missing from a stream reads as 0, unlike counts and bit rates, which
        // read as -1.
        QCOMPARE(a.width, 0);
        // '0/0' parses to the empty Ratio.
        QCOMPARE(a.avgFrameRate, Ratio{});
        QVERIFY(!a.start && !a.duration);
        QCOMPARE(a.frames, qint64(-1));
        QCOMPARE(a.readFrames, qint64(87));
        // first returns a pointer into streams, so it must point at the very element read above.
        // It is null when no stream has the type.
        QCOMPARE(f.first(QStringLiteral("audio")), &a);
        QCOMPARE(f.first(QStringLiteral("subtitle")), nullptr);
        // firstOf gives a default StreamFacts with an empty type when no stream matches.
        QCOMPARE(f.firstOf(QStringLiteral("subtitle")).type, QString());
    }

    void unreadableJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        // The text ends inside a string, so it is not valid JSON.
        QTest::newRow("cut off") << (jsonOf("{'streams': [], 'format': {'format_name': 'mp"));
        // The parser does not skip text printed before the JSON.
        QTest::newRow("a message before it") << jsonOf("[h264 @ 0x1] error\n{'format': {}}");
        // JSON that parses but has no format object still fails.
        QTest::newRow("no format") << (jsonOf("{'streams': []}"));
    }
    void unreadableJson()
    {
        QFETCH(QByteArray, json);
        const MediaFacts f = mediatest::parseProbeJson(json);
        QVERIFY(!f.ok);
        // Every failure carries a message.
        QVERIFY(!f.error.isEmpty());
    }

    // A real file named like an option, given as a relative name so that it starts with "-i";
    // counts only when asked for.
    void cleanFile_data()
    {
        QTest::addColumn<int>("counting");
        QTest::addColumn<qint64>("packets");
        QTest::addColumn<qint64>("frames");
        // The Count value travels as int in the row and is cast back. Without counting, both
        // counts are -1, and 50 is 2 s × 25 fps.
        QTest::newRow("no counts") << int(Count::Nothing) << qint64(-1) << qint64(-1);
        QTest::newRow("packets") << int(Count::Packets) << qint64(50) << qint64(-1);
        QTest::newRow("frames") << int(Count::Frames) << qint64(-1) << qint64(50);
    }
    void cleanFile()
    {
        QFETCH(int, counting);
        QFETCH(qint64, packets);
        QFETCH(qint64, frames);
        const QString here = QDir::currentPath();
        // Working from the data dir lets the bare name, which starts with "-i", reach ffprobe as
        // it is.
        QVERIFY(QDir::setCurrent(testmedia::dataDir()));
        const MediaFacts f = mediatest::probeMedia(QFileInfo(FOddName).fileName(), Count(counting));
        // The old directory is restored before the checks below, so a failing check cannot leave
        // the process in the data dir.
        QDir::setCurrent(here);
        QVERIFY2(f.ok, qPrintable(f.error));
        QCOMPARE(f.format.name, QStringLiteral("matroska,webm"));
        QVERIFY(f.format.duration && qAbs(*f.format.duration - 2.0) < 0.1);
        // The reported size must equal the file's size on disk.
        QCOMPARE(f.format.size, QFileInfo(FOddName).size());
        QCOMPARE(f.format.tags.value(QStringLiteral("title")), QStringLiteral("a|b=c"));
        QCOMPARE(f.streams.size(), 2);
        const StreamFacts v = f.firstOf(QStringLiteral("video"));
        QCOMPARE(v.codec, QStringLiteral("mpeg2video"));
        // Width and height are joined so that a failure shows both.
        QCOMPARE(QStringLiteral("%1x%2").arg(v.width).arg(v.height), QStringLiteral("160x120"));
        QCOMPARE(v.frameRate, (Ratio{25, 1}));
        QCOMPARE(v.readPackets, packets);
        QCOMPARE(v.readFrames, frames);
        const StreamFacts a = f.firstOf(QStringLiteral("audio"));
        QCOMPARE(a.codec, QStringLiteral("mp2"));
        QCOMPARE(a.sampleRate, 44100);
        QCOMPARE(a.channels, 2);
        // The audio stream comes second, after the video from the first input.
        QCOMPARE(a.index, 1);
    }

    void shortcuts()
    {
        // The shortcuts get the absolute path. Each stream line is codec and type, plus width and
        // height for video.
        QCOMPARE(mediatest::videoPackets(FOddName), 50);
        QVERIFY(qAbs(mediatest::probeDuration(FOddName) - 2.0) < 0.1);
        QCOMPARE(mediatest::probeStreams(FOddName),
                 (QStringList{QStringLiteral("mpeg2video,video,160,120"), QStringLiteral("mp2,audio")}));
    }

    // Decoding a damaged picture stream makes ffprobe print errors while it counts frames; the
    // facts are still read, and the counts are those of the file.
    void damagedFile()
    {
        // The fixture is video only, in MPEG-TS.
        const QString clean = testmedia::fixture(
            QStringLiteral("mp_clean.ts"),
            {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-c:v", "mpeg2video", "-f", "mpegts"});
        QVERIFY(!clean.isEmpty());
        QFile in(clean);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // More than 8000 bytes keep the 2000-byte margins at both ends apart from the damaged
        // span.
        QVERIFY(bytes.size() > 8000);
        for (int i = 0; i < 60; ++i)
            bytes[2000 + qsizetype(i) * (bytes.size() - 4000) / 60] ^= char(0xFF);
        const QString damaged = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("mp_damaged.ts"));
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();
        QString said;
        // Running ffprobe directly at -v error shows whether the damage makes it print anything at
        // all.
        testmedia::runTool(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-i", damaged}, &said);
        // Without printed errors, nothing could mix into what probeMedia reads, and the test would
        // prove nothing.
        QVERIFY2(!said.trimmed().isEmpty(), "the damage is not seen by ffprobe: no test of the mix");

        const MediaFacts f = mediatest::probeMedia(damaged, Count::Frames);
        QVERIFY2(f.ok, qPrintable(f.error));
        const StreamFacts *v = f.first(QStringLiteral("video"));
        QVERIFY(v);
        // Damage may lose frames, but the count cannot exceed the 50 of the clean file.
        QVERIFY2(v->readFrames > 0 && v->readFrames <= 50, qPrintable(QString::number(v->readFrames)));
    }

    void notMedia()
    {
        // The name says Matroska, but the content is plain text.
        const QString text = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("mp_text.mkv"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("no pictures here\n");
        f.close();
        const MediaFacts m = mediatest::probeMedia(text);
        QVERIFY(!m.ok);
        // The error names the file that failed.
        QVERIFY2(m.error.contains(text), qPrintable(m.error));
        QVERIFY(m.streams.isEmpty());
        // Both shortcuts report failure as -1.
        QCOMPARE(mediatest::probeDuration(text), -1.0);
        QCOMPARE(mediatest::videoPackets(text), -1);
        // A file that does not exist fails as well.
        QVERIFY(!mediatest::probeMedia(text + QStringLiteral(".missing")).ok);
    }
};

// The test needs no GUI. The moc include is needed because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_mediaprobe.moc"
