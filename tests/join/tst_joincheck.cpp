// The rules that decide whether a join may take the target's name: the temporary name and the
// format ffmpeg is told, reading ffprobe's packet list into stream spans, the length judgement
// with its tolerances, the texts the user then reads, and the stream lists of videos to be
// joined (ffprobe's stream blocks of TV recordings made by the ffmpeg tool, compared stream by
// stream).

#include "JoinStreamMedia.h"
#include "join/JoinCheck.h"
#include "join/ToolCommands.h"

#include <QtTest>

using namespace vidmaro::join;

namespace {

// Arguments come in the order of picture seconds, picture packets, sound seconds, sound packets.
MediaSpans spans(double videoSeconds, int videoPackets, double audioSeconds, int audioPackets)
{
    MediaSpans m;
    m.video.seconds = videoSeconds;
    m.video.packets = videoPackets;
    m.audio.seconds = audioSeconds;
    m.audio.packets = audioPackets;
    return m;
}

// Builds one line of ffprobe's compact packet list with '|' between fields. The times are text, so
// rows can pass "N/A" or fields that do not parse.
QString packet(const char *type, int index, const QString &pts, const QString &dts, const QString &duration)
{
    return QStringLiteral("packet|codec_type=%1|stream_index=%2|pts_time=%3|dts_time=%4|duration_time=%5")
        .arg(QLatin1String(type))
        .arg(index)
        .arg(pts, dts, duration);
}

} // namespace

// Needed so MediaSpans can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(MediaSpans)

class TestJoinCheck : public QObject {
    Q_OBJECT

private slots:
    void partName()
    {
        // ".part" is appended to the whole name, spaces and quotes included.
        QCOMPARE(joinPartName("/o/a_Merged.mp4"), QStringLiteral("/o/a_Merged.mp4.part"));
        QCOMPARE(joinPartName("/o/Mein Video 'neu'.mkv"), QStringLiteral("/o/Mein Video 'neu'.mkv.part"));
    }

    void muxer_data()
    {
        // The last extension, in any case, maps to ffmpeg's muxer name: mkv to matroska, ts to
        // mpegts, wmv to asf. An unknown or missing extension gives an empty name.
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
        // The concat demuxer reads the list file; "-safe 0" lets it take any path.
        QCOMPARE(args.mid(0, 7),
                 (QStringList{"-hide_banner", "-f", "concat", "-safe", "0", "-i", "/p/concat.dat"}));
        // Every sound and subtitle stream, not only the one of each kind the tool would pick.
        QCOMPARE(args.mid(7, 8), (QStringList{"-map", "0:v:0?", "-map", "0:a?", "-map", "0:s?", "-c:s", "copy"}));
        // The tail ends in the output name, with "-f muxer" before it only when a muxer is known.
        QCOMPARE(args.mid(args.size() - tail.size()), tail);
        // The fixed part is 21 arguments: the seven input ones and eight mapping ones checked
        // above, plus six whose content is not checked here.
        QCOMPARE(args.size(), 21 + tail.size());
    }

    void probeArgumentsKeepThePath()
    {
        // "file:" keeps a name such as "concat:a|b" or "http:..." from being read as a protocol.
        const QStringList args = packetProbeArguments("/v/concat:x|y.mp4");
        QCOMPARE(args.last(), QStringLiteral("file:/v/concat:x|y.mp4"));
        QCOMPARE(args.at(args.size() - 2), QStringLiteral("-i"));
        // "compact" is the ffprobe print format that the packet lines below are written in.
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
        // Packets at 1.40 and 1.44, 0.04 each: the span runs from 1.40 to 1.48, so 0.08, and is
        // not measured from 0.
        QTest::newRow("a stream that starts later keeps its start")
            << QStringList{packet("video", 0, "1.400000", "1.400000", "0.040000"),
                           packet("video", 0, "1.440000", "1.440000", "0.040000")}
            << 0.08 << 2 << 0.0 << 0;
        // Presentation times 0, 0.12, 0.04 and 0.08 arrive out of order; the span runs from the
        // earliest, 0, to the latest end, 0.12 + 0.04 = 0.16.
        QTest::newRow("B-frames: times out of order")
            << QStringList{packet("video", 0, "0.000000", "-0.080000", "0.040000"),
                           packet("video", 0, "0.120000", "-0.040000", "0.040000"),
                           packet("video", 0, "0.040000", "0.000000", "0.040000"),
                           packet("video", 0, "0.080000", "0.040000", "0.040000")}
            << 0.16 << 4 << 0.0 << 0;
        // Decoding times 1.0 and 1.5 with 0.5 each span 1.0 to 2.0.
        QTest::newRow("no presentation time: the decoding time counts")
            << QStringList{packet("video", 0, "N/A", "1.000000", "0.500000"),
                           packet("video", 0, "N/A", "1.500000", "0.500000")}
            << 1.0 << 2 << 0.0 << 0;
        // The packet with no usable time is dropped, leaving one packet of 0.5 s.
        QTest::newRow("neither time: left out")
            << QStringList{packet("video", 0, "N/A", "N/A", "0.500000"),
                           packet("video", 0, "2.000000", "2.000000", "0.500000")}
            << 0.5 << 1 << 0.0 << 0;
        // Audio packets at 0 and 1 with no duration: span 1.0 and two packets, and the picture
        // side stays empty.
        QTest::newRow("no duration: counts as none")
            << QStringList{packet("audio", 0, "0.000000", "0.000000", "N/A"),
                           packet("audio", 0, "1.000000", "1.000000", "N/A")}
            << 0.0 << 0 << 1.0 << 2;
        // "First" means the lowest stream index, not the first line seen: audio index 1 (1.0 s)
        // and video index 0 (2.0 s).
        QTest::newRow("the first stream of each kind, by index")
            << QStringList{packet("audio", 2, "0.000000", "0.000000", "5.000000"),
                           packet("audio", 1, "0.000000", "0.000000", "1.000000"),
                           packet("video", 3, "0.000000", "0.000000", "9.000000"),
                           packet("video", 0, "0.000000", "0.000000", "2.000000")}
            << 2.0 << 1 << 1.0 << 1;
        // A packet whose stream index is not a number is skipped like any other line that is not a
        // packet.
        QTest::newRow("subtitles, other lines and messages ignored")
            << QStringList{packet("subtitle", 2, "0.000000", "0.000000", "60.000000"),
                           "[aac @ 0x1] Input buffer exhausted before END element found",
                           "stream|index=0|codec_type=video",
                           "packet|codec_type=video|stream_index=x|pts_time=1",
                           packet("video", 0, "0.000000", "0.000000", "0.040000")}
            << 0.04 << 1 << 0.0 << 0;
        // A trailing carriage return must not spoil the last field.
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
        // any() is true exactly when a picture or sound packet was counted.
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
        // Frame lengths come from seconds over packets: 1.0 / 25 = 0.04 and 1.024 / 32 = 0.032.
        // For N parts the picture may differ by one picture frame plus (N−1) sound frames, and the
        // sound by one picture frame plus (N+1) sound frames.
        const MediaSpans part = spans(1.0, 25, 1.024, 32);
        const QList<MediaSpans> two{part, part};
        QTest::newRow("exact") << two << spans(2.0, 50, 2.048, 64) << true << 0.072 << 0.136;
        // 2.072 is 2.0 + 0.072, exactly at the limit, and passes; 2.0722 just beyond it fails.
        QTest::newRow("picture longer by the limit")
            << two << spans(2.072, 50, 2.048, 64) << true << 0.072 << 0.136;
        QTest::newRow("picture longer beyond the limit")
            << two << spans(2.0722, 50, 2.048, 64) << false << 0.072 << 0.136;
        QTest::newRow("picture shorter beyond the limit")
            << two << spans(1.9278, 48, 2.048, 64) << false << 0.072 << 0.136;
        // 2.048 − 0.136 = 1.912 passes; 1.9118 is past the limit.
        QTest::newRow("sound shorter by the limit")
            << two << spans(2.0, 50, 1.912, 61) << true << 0.072 << 0.136;
        QTest::newRow("sound shorter beyond the limit")
            << two << spans(2.0, 50, 1.9118, 61) << false << 0.072 << 0.136;
        // A first part whose sound runs 1 s past its picture: the next part's picture starts late.
        QTest::newRow("picture gap after a part with longer sound")
            << QList<MediaSpans>{spans(1.0, 25, 2.048, 64), part} << spans(3.048, 50, 3.072, 96) << false
            << 0.072 << 0.136;
        QTest::newRow("sound lost") << two << spans(2.0, 50, 0, 0) << false << 0.072 << 0.136;
        // Three parts make the tolerances 0.04 + 2 × 0.032 = 0.104 and 0.04 + 4 × 0.032 = 0.168. A
        // joined length equal to two parts is a full part short.
        QTest::newRow("a part left out")
            << QList<MediaSpans>{part, part, part} << spans(2.0, 50, 2.048, 64) << false << 0.104 << 0.168;
        // Each boundary may shift the picture by a sound frame: 3 parts of 50 fps with AAC at
        // 48 kHz in mkv, as measured; the longest sound frame (the second part's) counts.
        QTest::newRow("three mkv parts at 50 fps")
            << QList<MediaSpans>{spans(2.0, 100, 2.026, 95), spans(1.36, 68, 1.387, 65),
                                 spans(3.1, 155, 3.135, 147)}
            << spans(6.502, 323, 6.559, 308) << true << 0.02 + 2 * 1.387 / 65 << 0.02 + 4 * 1.387 / 65;
        // With no sound, the picture tolerance is one picture frame, 0.04; a -1 column means no
        // check of that kind may appear.
        QTest::newRow("picture only") << QList<MediaSpans>{spans(1.0, 25, 0, 0), spans(1.0, 25, 0, 0)}
                                      << spans(2.04, 51, 0, 0) << true << 0.04 << -1.0;
        // With no picture frame the sound tolerance is (N+1) sound frames, 3 × 0.032 = 0.096; 2.1
        // is 0.052 over 2.048.
        QTest::newRow("sound only, no picture frame")
            << QList<MediaSpans>{spans(0, 0, 1.024, 32), spans(0, 0, 1.024, 32)} << spans(0, 0, 2.1, 66)
            << true << -1.0 << 0.096;
        // With no parts, or parts that measured nothing, the verdict is false and there are no
        // checks.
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
            // Each check's name is "Bild" or "Ton", and it must carry the tolerance from its
            // column.
            const double expected = c.what == QLatin1String("Bild") ? videoTolerance : audioTolerance;
            QVERIFY2(qAbs(c.tolerance - expected) < 1e-9,
                     qPrintable(c.what + ": " + QString::number(c.tolerance)));
        }
        QStringList expectedChecks;
        if (videoTolerance >= 0)
            expectedChecks << QStringLiteral("Bild");
        if (audioTolerance >= 0)
            expectedChecks << QStringLiteral("Ton");
        // Checks come picture first and sound second, and only for the kinds listed with a
        // tolerance of 0 or more.
        QCOMPARE(checked, expectedChecks);
    }

    void mismatchText()
    {
        const MediaSpans part = spans(1.0, 25, 1.024, 32);
        // Picture 3.0 against 2.0 and no sound at all, so both checks fail.
        const LengthVerdict v = judgeJoinedLengths({part, part}, spans(3.0, 50, 0, 0));
        QVERIFY(!v.ok);
        const QString text = lengthMismatchMessage("/o/a_Merged.mp4", v);
        QVERIFY2(
            text.startsWith(QStringLiteral("Verbinden fehlgeschlagen: Das Gesamtvideo /o/a_Merged.mp4 ")),
            qPrintable(text));
        // Seconds are written with a decimal comma and three places, and the allowed margin
        // follows in brackets.
        QVERIFY2(
            text.contains(QStringLiteral("Bild: 3,000 s, Einzelvideos zusammen 2,000 s (erlaubt ± 0,072 s)")),
            qPrintable(text));
        // Missing sound is named "fehlt" instead of a length.
        QVERIFY2(text.contains(QStringLiteral("Ton: fehlt, Einzelvideos zusammen 2,048 s")),
                 qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("Die Einzelvideos bleiben erhalten.")));
        QVERIFY(notMeasuredMessage("/o/a.mp4", "/v/b.mp4").contains(QStringLiteral("/v/b.mp4")));
        QVERIFY(
            joinStoppedMessage("/o/a.mp4").startsWith(QStringLiteral("Verbinden abgebrochen: /o/a.mp4 ")));
        QVERIFY(noFormatMessage("/o/a_Merged").contains(QStringLiteral("/o/a_Merged")));
    }

    // ---- Stream lists ----

    void probedStreamsParsed()
    {
        // As ffprobe -show_streams writes them (keys of no interest left out), with the format
        // dump of standard error around them.
        const QString out = QStringLiteral(
            "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
            "  Stream #0:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, 320x240\n"
            "[STREAM]\nindex=0\ncodec_name=h264\ncodec_type=video\nchannels=x\n"
            "DISPOSITION:attached_pic=0\nTAG:language=und\n[/STREAM]\n"
            "[STREAM]\nindex=1\ncodec_name=aac\ncodec_type=audio\nchannels=6\n"
            "channel_layout=5.1\nDISPOSITION:attached_pic=0\nTAG:language=deu\n[/STREAM]\n"
            "[STREAM]\nindex=2\ncodec_name=png\ncodec_type=video\nDISPOSITION:attached_pic=1\n[/STREAM]\n"
            "[STREAM]\nindex=3\ncodec_name=mov_text\ncodec_type=subtitle\n"
            "TAG:language=eng\n[/STREAM]\n"
            "[STREAM]\nindex=4\ncodec_name=none\n");
        const QList<ProbedStream> streams = parseProbedStreams(out);
        // Text outside [STREAM] blocks is ignored. The non-numeric "channels=x" gives 0, "und"
        // gives an empty language and attached_pic=1 marks a cover.
        QCOMPARE(streams.size(), 4); // the last block has no end
        QCOMPARE(streams[0], (ProbedStream{0, "video", "h264", "", 0, "", false}));
        QCOMPARE(streams[1], (ProbedStream{1, "audio", "aac", "deu", 6, "5.1", false}));
        QCOMPARE(streams[2], (ProbedStream{2, "video", "png", "", 0, "", true}));
        QCOMPARE(streams[3], (ProbedStream{3, "subtitle", "mov_text", "eng", 0, "", false}));
        // Output with no stream block gives an empty list.
        QVERIFY(parseProbedStreams(QStringLiteral("-> Fehler in Videodatei !!!")).isEmpty());
    }

    // What the join keeps is compared: covers and data streams are not joined.
    void streamsNotJoinedAreNotCompared()
    {
        const ProbedStream video{0, "video", "h264", "", 0, "", false};
        const ProbedStream sound{1, "audio", "aac", "", 2, "stereo", false};
        const ProbedStream cover{2, "video", "png", "", 0, "", true};
        const ProbedStream data{2, "data", "bin_data", "", 0, "", false};
        // The cover on the first side and the data stream on the other are left out of the
        // comparison, on either side.
        QCOMPARE(streamListDifference({video, sound, cover}, {video, sound}), QString());
        QCOMPARE(streamListDifference({video, sound}, {video, sound, data}), QString());
        // A file ffprobe could not read is left to the summary's check.
        QCOMPARE(streamListDifference({}, {video, sound}), QString());
        // An empty list on either side gives no difference.
        QCOMPARE(streamListDifference({video, sound}, {}), QString());
        const ProbedStream otherVideo{0, "video", "mpeg4", "", 0, "", false};
        // The text names the other file's stream as #0:index, with its kind, codec and what
        // differs from the first video.
        QCOMPARE(streamListDifference({video, sound}, {otherVideo, sound}),
                 QStringLiteral("Stream #0:0 (Bild mpeg4): Codec mpeg4 statt h264 wie im ersten Video."));
        const ProbedStream untagged{1, "audio", "aac", "", 2, "stereo", false};
        ProbedStream tagged = untagged;
        tagged.language = QStringLiteral("deu");
        // An empty language is written "ohne".
        QCOMPARE(streamListDifference({video, tagged}, {video, untagged}),
                 QStringLiteral("Stream #0:1 (Ton aac stereo): Sprache ohne statt deu wie im ersten Video."));
    }

    void streamLists_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("reason");
        // The reference recording and its variants come from the stream media helpers; an empty
        // reason means the lists match.
        const QString tv = streammedia::tvRecording();
        QTest::newRow("two recordings alike") << tv << joinstreams::tvAgain() << QString();
        QTest::newRow("English sound missing")
            << tv << joinstreams::tvWithoutEnglish()
            << QStringLiteral("Stream #0:2 (Ton eng aac stereo) des ersten Videos fehlt.");
        QTest::newRow("English sound more than the first")
            << joinstreams::tvWithoutEnglish() << tv
            << QStringLiteral("Stream #0:2 (Ton eng aac stereo) ist zu viel, das erste Video hat ihn nicht.");
        QTest::newRow("another subtitle codec")
            << tv << joinstreams::tvSubtitleSrt()
            << QStringLiteral("Stream #0:4 (Untertitel eng subrip): Codec subrip statt ass wie im ersten Video.");
        QTest::newRow("subtitle languages in another order")
            << tv << joinstreams::tvSubtitleLanguagesSwapped()
            << QStringLiteral("Stream #0:3 (Untertitel eng subrip): Sprache eng statt deu wie im ersten Video.");
        QTest::newRow("German in stereo")
            << tv << joinstreams::tvGermanStereo()
            << QStringLiteral("Stream #0:1 (Ton deu ac3 stereo): Kanäle stereo statt 5.1(side) wie im ersten "
                              "Video.");
        // When a stream's kind differs at the same position, the text says the tracks are in
        // another order.
        QTest::newRow("subtitles before the sound")
            << tv << joinstreams::tvSubtitlesFirst()
            << QStringLiteral("Stream #0:1 (Untertitel deu subrip): Untertitel statt Ton wie im ersten Video, "
                              "die Spuren sind anders angeordnet.");
    }
    void streamLists()
    {
        QFETCH(QString, first);
        QFETCH(QString, other);
        QFETCH(QString, reason);
        QVERIFY(!first.isEmpty() && !other.isEmpty());
        // As the window probes them.
        QString a, b;
        // Both files are probed with the same arguments the window uses, and each ffprobe run must
        // exit with 0.
        QCOMPARE(testmedia::runTool(QStringLiteral("ffprobe"), probeArguments(first), &a), 0);
        QCOMPARE(testmedia::runTool(QStringLiteral("ffprobe"), probeArguments(other), &b), 0);
        const QList<ProbedStream> firstStreams = parseProbedStreams(a);
        // The reference recording yields five streams, and the one without English sound yields
        // four.
        QCOMPARE(firstStreams.size(), first == streammedia::tvRecording() ? 5 : 4);
        QCOMPARE(streamListDifference(firstStreams, parseProbedStreams(b)), reason);
        if (!reason.isEmpty()) {
            const QString message = streamsRefusedMessage(other, reason);
            // The refusal text is the fixed heading with the other file's path, then the reason,
            // each followed by a line break.
            QVERIFY2(message.startsWith("Nicht zum Verbinden genommen: " + other + "\n" + reason + "\n"),
                     qPrintable(message));
        }
    }
};

QTEST_MAIN(TestJoinCheck)
#include "tst_joincheck.moc"
