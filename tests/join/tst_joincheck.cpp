// The rules that decide whether a join may take the target's name: the temporary name and the
// format ffmpeg is told, reading ffprobe's packet list into stream spans, the length judgement
// with its tolerances, and the texts the user then reads.

#include "join/JoinCheck.h"
#include "join/ToolCommands.h"

#include <QtTest>

using namespace vidmaro::join;

namespace {

MediaSpans spans(double videoSeconds, int videoPackets, double audioSeconds, int audioPackets)
{
    MediaSpans m;
    m.video.seconds = videoSeconds;
    m.video.packets = videoPackets;
    m.audio.seconds = audioSeconds;
    m.audio.packets = audioPackets;
    return m;
}

QString packet(const char *type, int index, const QString &pts, const QString &dts, const QString &duration)
{
    return QStringLiteral("packet|codec_type=%1|stream_index=%2|pts_time=%3|dts_time=%4|duration_time=%5")
        .arg(QLatin1String(type))
        .arg(index)
        .arg(pts, dts, duration);
}

} // namespace

Q_DECLARE_METATYPE(MediaSpans)

class TestJoinCheck : public QObject {
    Q_OBJECT

private slots:
    void partName()
    {
        QCOMPARE(joinPartName("/o/a_Merged.mp4"), QStringLiteral("/o/a_Merged.mp4.part"));
        QCOMPARE(joinPartName("/o/Mein Video 'neu'.mkv"), QStringLiteral("/o/Mein Video 'neu'.mkv.part"));
    }

    void muxer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("muxer");
        QTest::newRow("mp4") << "/o/a_Merged.mp4"
                             << "mp4";
        QTest::newRow("upper-case extension") << "/o/A_MERGED.MP4"
                                              << "mp4";
        QTest::newRow("mkv") << "/o/a_Merged.mkv"
                             << "matroska";
        QTest::newRow("ts") << "/o/a_Merged.ts"
                            << "mpegts";
        QTest::newRow("avi") << "/o/a_Merged.avi"
                             << "avi";
        QTest::newRow("mov") << "/o/a_Merged.mov"
                             << "mov";
        QTest::newRow("flv") << "/o/a_Merged.flv"
                             << "flv";
        QTest::newRow("3gp") << "/o/a_Merged.3gp"
                             << "3gp";
        QTest::newRow("wmv") << "/o/a_Merged.wmv"
                             << "asf";
        QTest::newRow("dots and blanks in folders") << "/o/v 1.0/a b_Merged.mkv"
                                                    << "matroska";
        // The reason the tool must be told: the temporary name says nothing.
        QTest::newRow("temporary name") << "/o/a_Merged.mp4.part"
                                        << "";
        QTest::newRow("no extension") << "/o/a_Merged"
                                      << "";
    }
    void muxer()
    {
        QFETCH(QString, file);
        QFETCH(QString, muxer);
        QCOMPARE(muxerForFile(file), muxer);
    }

    void joinArgumentsWithFormat_data()
    {
        QTest::addColumn<QString>("muxer");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("format given") << "matroska" << QStringList{"-y", "-f", "matroska", "/o/a.mkv.part"};
        QTest::newRow("no format: the tool guesses") << "" << QStringList{"-y", "/o/a.mkv.part"};
    }
    void joinArgumentsWithFormat()
    {
        QFETCH(QString, muxer);
        QFETCH(QStringList, tail);
        const QStringList args = joinArguments("/p/concat.dat", "/o/a.mkv.part", muxer);
        QCOMPARE(args.mid(0, 7),
                 (QStringList{"-hide_banner", "-f", "concat", "-safe", "0", "-i", "/p/concat.dat"}));
        QCOMPARE(args.mid(args.size() - tail.size()), tail);
        QCOMPARE(args.size(), 13 + tail.size());
    }

    void probeArgumentsKeepThePath()
    {
        // "file:" keeps a name such as "concat:a|b" or "http:..." from being read as a protocol.
        const QStringList args = packetProbeArguments("/v/concat:x|y.mp4");
        QCOMPARE(args.last(), QStringLiteral("file:/v/concat:x|y.mp4"));
        QCOMPARE(args.at(args.size() - 2), QStringLiteral("-i"));
        QVERIFY(args.contains(QStringLiteral("compact")));
    }

    void packetSpans_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("video");
        QTest::addColumn<int>("videoPackets");
        QTest::addColumn<double>("audio");
        QTest::addColumn<int>("audioPackets");

        // As ffprobe writes an mp4 with AAC: the priming frame before 0, with its side data, is not
        // played.
        QTest::newRow("mp4 with a priming frame")
            << QStringList{packet("audio", 1, "-0.023220", "-0.023220", "0.023220") + "|side_data|",
                           "",
                           packet("video", 0, "0.000000", "0.000000", "0.040000"),
                           packet("audio", 1, "0.000000", "0.000000", "0.023220"),
                           packet("video", 0, "0.040000", "0.040000", "0.040000"),
                           packet("audio", 1, "0.023220", "0.023220", "0.023220")}
            << 0.08 << 2 << 0.04644 << 2;
        // Sound copied from 0.25 s into a source: its lead-in lies before 0 and is not played.
        QTest::newRow("lead-in of an exact cut before 0")
            << QStringList{packet("audio", 1, "-0.250000", "-0.250000", "0.100000"),
                           packet("audio", 1, "-0.150000", "-0.150000", "0.100000"),
                           packet("audio", 1, "-0.050000", "-0.050000", "0.100000"),
                           packet("audio", 1, "0.050000", "0.050000", "0.100000"),
                           packet("video", 0, "0.000000", "0.000000", "0.040000")}
            << 0.04 << 1 << 0.15 << 2;
        QTest::newRow("a stream that starts later keeps its start")
            << QStringList{packet("video", 0, "1.400000", "1.400000", "0.040000"),
                           packet("video", 0, "1.440000", "1.440000", "0.040000")}
            << 0.08 << 2 << 0.0 << 0;
        QTest::newRow("B-frames: times out of order")
            << QStringList{packet("video", 0, "0.000000", "-0.080000", "0.040000"),
                           packet("video", 0, "0.120000", "-0.040000", "0.040000"),
                           packet("video", 0, "0.040000", "0.000000", "0.040000"),
                           packet("video", 0, "0.080000", "0.040000", "0.040000")}
            << 0.16 << 4 << 0.0 << 0;
        QTest::newRow("no presentation time: the decoding time counts")
            << QStringList{packet("video", 0, "N/A", "1.000000", "0.500000"),
                           packet("video", 0, "N/A", "1.500000", "0.500000")}
            << 1.0 << 2 << 0.0 << 0;
        QTest::newRow("neither time: left out")
            << QStringList{packet("video", 0, "N/A", "N/A", "0.500000"),
                           packet("video", 0, "2.000000", "2.000000", "0.500000")}
            << 0.5 << 1 << 0.0 << 0;
        QTest::newRow("no duration: counts as none")
            << QStringList{packet("audio", 0, "0.000000", "0.000000", "N/A"),
                           packet("audio", 0, "1.000000", "1.000000", "N/A")}
            << 0.0 << 0 << 1.0 << 2;
        QTest::newRow("the first stream of each kind, by index")
            << QStringList{packet("audio", 2, "0.000000", "0.000000", "5.000000"),
                           packet("audio", 1, "0.000000", "0.000000", "1.000000"),
                           packet("video", 3, "0.000000", "0.000000", "9.000000"),
                           packet("video", 0, "0.000000", "0.000000", "2.000000")}
            << 2.0 << 1 << 1.0 << 1;
        QTest::newRow("subtitles, other lines and messages ignored")
            << QStringList{packet("subtitle", 2, "0.000000", "0.000000", "60.000000"),
                           "[aac @ 0x1] Input buffer exhausted before END element found",
                           "stream|index=0|codec_type=video",
                           "packet|codec_type=video|stream_index=x|pts_time=1",
                           packet("video", 0, "0.000000", "0.000000", "0.040000")}
            << 0.04 << 1 << 0.0 << 0;
        QTest::newRow("CR LF line ends")
            << QStringList{packet("video", 0, "0.000000", "0.000000", "0.040000") + "\r",
                           packet("video", 0, "0.040000", "0.040000", "0.040000") + "\r"}
            << 0.08 << 2 << 0.0 << 0;
        QTest::newRow("nothing") << QStringList{"/v/x.mp4: Invalid data found when processing input"} << 0.0
                                 << 0 << 0.0 << 0;
    }
    void packetSpans()
    {
        QFETCH(QStringList, lines);
        QFETCH(double, video);
        QFETCH(int, videoPackets);
        QFETCH(double, audio);
        QFETCH(int, audioPackets);
        const MediaSpans s = parsePacketSpans(lines.join(QLatin1Char('\n')));
        QCOMPARE(s.video.packets, videoPackets);
        QCOMPARE(s.audio.packets, audioPackets);
        QVERIFY2(qAbs(s.video.seconds - video) < 1e-9, qPrintable(QString::number(s.video.seconds)));
        QVERIFY2(qAbs(s.audio.seconds - audio) < 1e-9, qPrintable(QString::number(s.audio.seconds)));
        QCOMPARE(s.any(), videoPackets + audioPackets > 0);
    }

    // Two parts of 1 s picture at 25 fps (0.04 s frames) and 1.024 s sound in 32 frames of
    // 0.032 s: picture may differ by 0.04 + 0.032, sound by 0.04 + 3 * 0.032.
    void lengths_data()
    {
        QTest::addColumn<QList<MediaSpans>>("parts");
        QTest::addColumn<MediaSpans>("joined");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("videoTolerance");
        QTest::addColumn<double>("audioTolerance");
        const MediaSpans part = spans(1.0, 25, 1.024, 32);
        const QList<MediaSpans> two{part, part};
        QTest::newRow("exact") << two << spans(2.0, 50, 2.048, 64) << true << 0.072 << 0.136;
        QTest::newRow("picture longer by the limit")
            << two << spans(2.072, 50, 2.048, 64) << true << 0.072 << 0.136;
        QTest::newRow("picture longer beyond the limit")
            << two << spans(2.0722, 50, 2.048, 64) << false << 0.072 << 0.136;
        QTest::newRow("picture shorter beyond the limit")
            << two << spans(1.9278, 48, 2.048, 64) << false << 0.072 << 0.136;
        QTest::newRow("sound shorter by the limit")
            << two << spans(2.0, 50, 1.912, 61) << true << 0.072 << 0.136;
        QTest::newRow("sound shorter beyond the limit")
            << two << spans(2.0, 50, 1.9118, 61) << false << 0.072 << 0.136;
        // A first part whose sound runs 1 s past its picture: the next part's picture starts late.
        QTest::newRow("picture gap after a part with longer sound")
            << QList<MediaSpans>{spans(1.0, 25, 2.048, 64), part} << spans(3.048, 50, 3.072, 96) << false
            << 0.072 << 0.136;
        QTest::newRow("sound lost") << two << spans(2.0, 50, 0, 0) << false << 0.072 << 0.136;
        QTest::newRow("a part left out")
            << QList<MediaSpans>{part, part, part} << spans(2.0, 50, 2.048, 64) << false << 0.104 << 0.168;
        // Each boundary may shift the picture by a sound frame: 3 parts of 50 fps with AAC at
        // 48 kHz in mkv, as measured; the longest sound frame (the second part's) counts.
        QTest::newRow("three mkv parts at 50 fps")
            << QList<MediaSpans>{spans(2.0, 100, 2.026, 95), spans(1.36, 68, 1.387, 65),
                                 spans(3.1, 155, 3.135, 147)}
            << spans(6.502, 323, 6.559, 308) << true << 0.02 + 2 * 1.387 / 65 << 0.02 + 4 * 1.387 / 65;
        QTest::newRow("picture only") << QList<MediaSpans>{spans(1.0, 25, 0, 0), spans(1.0, 25, 0, 0)}
                                      << spans(2.04, 51, 0, 0) << true << 0.04 << -1.0;
        QTest::newRow("sound only, no picture frame")
            << QList<MediaSpans>{spans(0, 0, 1.024, 32), spans(0, 0, 1.024, 32)} << spans(0, 0, 2.1, 66)
            << true << -1.0 << 0.096;
        QTest::newRow("no parts") << QList<MediaSpans>{} << spans(2.0, 50, 2.048, 64) << false << -1.0
                                  << -1.0;
        QTest::newRow("nothing measured in the parts") << QList<MediaSpans>{MediaSpans{}, MediaSpans{}}
                                                       << spans(2.0, 50, 2.048, 64) << false << -1.0 << -1.0;
    }
    void lengths()
    {
        QFETCH(QList<MediaSpans>, parts);
        QFETCH(MediaSpans, joined);
        QFETCH(bool, ok);
        QFETCH(double, videoTolerance);
        QFETCH(double, audioTolerance);
        const LengthVerdict v = judgeJoinedLengths(parts, joined);
        QCOMPARE(v.ok, ok);
        QStringList checked;
        for (const LengthCheck &c : v.checks) {
            checked << c.what;
            const double expected = c.what == QLatin1String("Bild") ? videoTolerance : audioTolerance;
            QVERIFY2(qAbs(c.tolerance - expected) < 1e-9,
                     qPrintable(c.what + ": " + QString::number(c.tolerance)));
        }
        QStringList expectedChecks;
        if (videoTolerance >= 0)
            expectedChecks << QStringLiteral("Bild");
        if (audioTolerance >= 0)
            expectedChecks << QStringLiteral("Ton");
        QCOMPARE(checked, expectedChecks);
    }

    void mismatchText()
    {
        const MediaSpans part = spans(1.0, 25, 1.024, 32);
        const LengthVerdict v = judgeJoinedLengths({part, part}, spans(3.0, 50, 0, 0));
        QVERIFY(!v.ok);
        const QString text = lengthMismatchMessage("/o/a_Merged.mp4", v);
        QVERIFY2(
            text.startsWith(QStringLiteral("Verbinden fehlgeschlagen: Das Gesamtvideo /o/a_Merged.mp4 ")),
            qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("Bild: 3,000 s, Einzelvideos zusammen 2,000 s (erlaubt ± 0,072 s)")),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Ton: fehlt, Einzelvideos zusammen 2,048 s")),
                 qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("Die Einzelvideos bleiben erhalten.")));
        QVERIFY(notMeasuredMessage("/o/a.mp4", "/v/b.mp4").contains(QStringLiteral("/v/b.mp4")));
        QVERIFY(
            joinStoppedMessage("/o/a.mp4").startsWith(QStringLiteral("Verbinden abgebrochen: /o/a.mp4 ")));
        QVERIFY(noFormatMessage("/o/a_Merged").contains(QStringLiteral("/o/a_Merged")));
    }
};

QTEST_MAIN(TestJoinCheck)
#include "tst_joincheck.moc"
