// Every stream the user keeps, against the ffmpeg tool with the same options: a TV recording with
// two sound tracks and two subtitles, a phone clip with a mov_text subtitle and a cover, an MP3
// with a cover, into MKV, MP4, MOV, WebM, AVI and DVD with the mappings the option builder writes
// for "alle"/"erste" and "übernehmen"/"ohne". Compared with ffprobe: streams, codecs, languages,
// titles, dispositions, chapters and the subtitles' cue times.

#include "../BitmapSubtitleMedia.h"
#include "../StreamMedia.h"
#include "helper_encoder.h"

#include <QtTest>

namespace {

const QByteArray T = " -max_muxing_queue_size 4096";
// WebM's default video encoder (VP9) takes long; VP8 in real time shows the streams as well.
const QByteArray Vp8 = " -c:v libvpx -deadline realtime -cpu-used 8 -b:v 300k";

QString sourceFile(const QString &name)
{
    if (name == QLatin1String("tv"))
        return streammedia::tvRecording();
    if (name == QLatin1String("phone"))
        return streammedia::phoneWithCover();
    if (name == QLatin1String("bitmap"))
        return bitmapmedia::recording();
    return streammedia::songWithCover();
}

// "start+length" of each packet of a stream, in seconds.
QString cues(const QString &file, int stream)
{
    QString said;
    testmedia::runTool(QStringLiteral("ffprobe"),
                       {"-v", "error", "-select_streams", QString::number(stream), "-show_entries",
                        "packet=pts_time,duration_time", "-of", "csv=p=0", file},
                       &said);
    QStringList l;
    for (const QString &line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.trimmed().split(QLatin1Char(','));
        if (f.size() == 2)
            l << QStringLiteral("%1+%2").arg(f[0].toDouble(), 0, 'f', 2).arg(f[1].toDouble(), 0, 'f', 2);
    }
    return l.join(QLatin1String(", "));
}

// One line per stream: type, codec, language, title, dispositions.
QString streamText(const mediatest::StreamFacts &s)
{
    return QStringLiteral("%1 %2 lang=%3 title=%4 [%5]")
        .arg(s.type, s.codec, s.tags.value(QStringLiteral("language")), s.tags.value(QStringLiteral("title")),
             s.dispositions.join(QLatin1Char(',')));
}

// "deu,eng" for the languages of the output's streams of a type.
QString languages(const mediatest::MediaFacts &f, const QString &type)
{
    QStringList l;
    for (const mediatest::StreamFacts &s : f.streams)
        if (s.type == type && !s.dispositions.contains(QLatin1String("attached_pic")))
            l << s.tags.value(QStringLiteral("language"), QStringLiteral("-"));
    return l.join(QLatin1Char(','));
}

} // namespace

class TestEncoderStreams : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void againstTool_data();
    void againstTool();
    void coverKept_data();
    void coverKept();
    void refused_data();
    void refused();
};

void TestEncoderStreams::initTestCase()
{
    QVERIFY(!streammedia::tvRecording().isEmpty());
    QVERIFY(!streammedia::phoneWithCover().isEmpty());
    QVERIFY(!streammedia::songWithCover().isEmpty());
    QVERIFY(!bitmapmedia::recording().isEmpty());
}

void TestEncoderStreams::againstTool_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("inOpts");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("sound"); // languages of the output's sound tracks
    QTest::addColumn<QString>("subs");  // languages of its subtitles
    // The first subtitle's cues where the tool's are wrong (a range from an input -ss: it moves
    // the cue that began before the start to a negative time and stretches the next one to it).
    QTest::addColumn<QString>("ownCues");

    const QByteArray all = " -map 0:0 -map 0:1 -map 0:2";
    const QByteArray allSubs = all + " -map 0:3 -map 0:4";
    // The option builder's mappings: source x format x choice.
    QTest::newRow("TV to MKV, alle, übernehmen") << "tv" << QByteArray() << allSubs + " -c:s copy" + T << ".mkv"
                                                 << "deu,eng" << "deu,eng" << QString();
    QTest::newRow("TV to MKV, erste, ohne") << "tv" << QByteArray() << " -map 0:0 -map 0:1" + T + " -sn" << ".mkv"
                                            << "deu" << "" << QString();
    QTest::newRow("TV to MKV, alle, ohne") << "tv" << QByteArray() << all + T + " -sn" << ".mkv" << "deu,eng" << "" << QString();
    QTest::newRow("TV to MP4, alle, übernehmen") << "tv" << QByteArray() << allSubs + " -c:s mov_text" + T << ".mp4"
                                                 << "deu,eng" << "deu,eng" << QString();
    // MOV names languages by the Macintosh codes, which have "ger" but not "deu": the tool drops
    // the German tracks' language, the engine writes it as "ger" (the tool is told so below).
    QTest::newRow("TV to MOV, alle, übernehmen") << "tv" << QByteArray() << allSubs + " -c:s mov_text" + T << ".mov"
                                                 << "ger,eng" << "ger,eng" << QString();
    QTest::newRow("TV to WebM, alle, übernehmen") << "tv" << QByteArray() << allSubs + " -c:s webvtt -c:a libvorbis" + Vp8 + T
                                                  << ".webm" << "deu,eng" << "deu,eng" << QString();
    QTest::newRow("TV to AVI, one sound track") << "tv" << QByteArray() << " -map 0:0 -map 0:1" + T + " -sn" << ".avi"
                                                << "-" << "" << QString();
    QTest::newRow("TV to DVD, one sound track") << "tv" << QByteArray()
                                                << " -target pal-dvd -map 0:0 -map 0:1" + T + " -sn" << ".mpg"
                                                << "-" << "" << QString();
    QTest::newRow("phone to MP4, übernehmen") << "phone" << QByteArray() << " -map 0:0 -map 0:1 -map 0:2 -c:s mov_text" + T
                                              << ".mp4" << "und" << "deu" << QString();
    QTest::newRow("phone to MKV, mov_text as SRT") << "phone" << QByteArray() << " -map 0:0 -map 0:1 -map 0:2 -c:s:0 srt" + T
                                                   << ".mkv" << "-" << "deu" << QString();
    QTest::newRow("phone to WebM, WebVTT") << "phone" << QByteArray() << " -map 0:0 -map 0:1 -map 0:2 -c:s webvtt" + Vp8 + T
                                           << ".webm" << "-" << "deu" << QString();
    // The tool's own ways of naming streams.
    QTest::newRow("-map 0, -c:s copy") << "tv" << QByteArray() << " -map 0 -c:s copy" + T << ".mkv" << "deu,eng"
                                       << "deu,eng" << QString();
    QTest::newRow("-map 0:v:0 -map 0:a -map 0:s?") << "tv" << QByteArray() << " -map 0:v:0 -map 0:a -map 0:s? -c:s copy" + T
                                                   << ".mkv" << "deu,eng" << "deu,eng" << QString();
    QTest::newRow("negative map: eng unticked") << "tv" << QByteArray() << " -map 0 -map -0:a:1 -map -0:s:1 -c:s copy" + T
                                                << ".mkv" << "deu" << "deu" << QString();
    QTest::newRow("per-stream options") << "tv" << QByteArray()
                                        << " -map 0 -c:a:1 copy -b:a:0 96k -c:s copy -disposition:a:1 default "
                                           "-disposition:a:0 0 -metadata:s:a:1 language=ger" + T
                                        << ".mkv" << "deu,ger" << "deu,eng" << QString();
    QTest::newRow("subtitle options by index") << "tv" << QByteArray() << " -map 0 -c:s:0 copy -c:s:1 srt" + T << ".mkv"
                                               << "deu,eng" << "deu,eng" << QString();
    QTest::newRow("default choice (no -map)") << "tv" << QByteArray() << T << ".mkv" << "deu" << "deu" << QString();
    QTest::newRow("range -ss 1 -t 2, MP4") << "tv" << QByteArray(" -ss 1") << allSubs + " -t 2 -c:s mov_text" + T
                                           << ".mp4" << "deu,eng" << "deu,eng"
                                           << "0.00+0.52, 0.52+0.50, 1.02+1.50";
    QTest::newRow("range -ss 1 -t 2, MKV copy") << "tv" << QByteArray(" -ss 1") << allSubs + " -t 2 -c:s copy" + T
                                                << ".mkv" << "deu,eng" << "deu,eng" << "0.00+0.52, 1.03+1.50";
    QTest::newRow("output -ss 1, MKV") << "tv" << QByteArray() << allSubs + " -ss 1 -c:s srt" + T << ".mkv"
                                       << "deu,eng" << "deu,eng" << QString();
    // Subtitles drawn as pictures: copied into MKV; MP4 cannot hold them (the option builder
    // leaves them out there); the tool's own choice takes none for MKV, whose encoder is text.
    QTest::newRow("bitmap subtitle copied into MKV") << "bitmap" << QByteArray() << " -map 0 -c:s copy" + T << ".mkv"
                                                     << "deu" << "deu" << QString();
    QTest::newRow("bitmap subtitle, tool's choice") << "bitmap" << QByteArray() << T << ".mkv" << "deu" << ""
                                                    << QString();
    QTest::newRow("bitmap subtitle left out of MP4") << "bitmap" << QByteArray() << " -map 0:0 -map 0:1 -sn" + T
                                                     << ".mp4" << "deu" << "" << QString();
    QTest::newRow("MP3 tags and sound") << "song" << QByteArray() << " -map 0:0" + T << ".mp3" << "-" << "" << QString();
    QTest::newRow("MP3 tags into M4A") << "song" << QByteArray() << " -map 0:0" + T << ".m4a" << "und" << "" << QString();
}

void TestEncoderStreams::againstTool()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, inOpts);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(QString, sound);
    QFETCH(QString, subs);
    QFETCH(QString, ownCues);
    const QString input = sourceFile(source);
    QVERIFY(!input.isEmpty());
    const QString ref = enctest::rowOutput("ref_streams_", suffix);
    const QString eng = enctest::rowOutput("eng_streams_", suffix);
    // The engine keeps the recording date by default, the tool with -map_metadata 0.
    QString log;
    const QByteArray toolOwn =
        suffix == QLatin1String(".mov") ? " -metadata:s:a:0 language=ger -metadata:s:s:0 language=ger" : "";
    QVERIFY2(enctest::runReference(input, inOpts, ref, " -map_metadata 0" + outOpts + toolOwn, &log), qPrintable(log));
    const enctest::EngineResult r = enctest::runEngine(input, inOpts, eng, outOpts);
    QVERIFY2(r.setupOk, qPrintable(r.message));
    QVERIFY2(r.finished && !r.exception, qPrintable(r.message));

    const mediatest::MediaFacts a = mediatest::probeMedia(ref);
    const mediatest::MediaFacts b = mediatest::probeMedia(eng);
    const QString diff = enctest::compareProbes(a, b);
    // The tool's stretched cue lengthens its file.
    QVERIFY2(diff.isEmpty() || (!ownCues.isEmpty() && diff.startsWith(QLatin1String("duration"))), qPrintable(diff));
    for (int i = 0; i < a.streams.size(); ++i) {
        QCOMPARE(QString::number(i) + ": " + streamText(b.streams[i]), QString::number(i) + ": " + streamText(a.streams[i]));
        if (a.streams[i].type == QLatin1String("subtitle"))
            QCOMPARE(cues(eng, i), ownCues.isEmpty() ? cues(ref, i) : ownCues);
    }
    QCOMPARE(enctest::chapterText(b), enctest::chapterText(a));
    for (const char *key : {"title", "artist", "album"})
        QCOMPARE(b.format.tags.value(QLatin1String(key)), a.format.tags.value(QLatin1String(key)));

    // What the user kept, so that the tool and the engine losing it alike cannot pass.
    QCOMPARE(languages(b, QStringLiteral("audio")), sound);
    QCOMPARE(languages(b, QStringLiteral("subtitle")), subs);
}

void TestEncoderStreams::coverKept_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("phone to MP4") << "phone" << QByteArray(" -map 0:0 -map 0:1 -map 0:3 -sn") << ".mp4";
    QTest::newRow("phone to MKV") << "phone" << QByteArray(" -map 0:0 -map 0:1 -map 0:3 -map 0:2 -c:s srt") << ".mkv";
    QTest::newRow("MP3 to MP3") << "song" << QByteArray(" -map 0:0 -map 0:1") << ".mp3";
    QTest::newRow("MP3 to M4A") << "song" << QByteArray(" -map 0:0 -map 0:1") << ".m4a";
    QTest::newRow("MP3 to MKV, -map 0") << "song" << QByteArray(" -map 0") << ".mkv";
}

// A cover stays the source's picture, marked as the cover: never a video of one frame.
void TestEncoderStreams::coverKept()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    const QString eng = enctest::rowOutput("eng_cover_", suffix);
    const enctest::EngineResult r = enctest::runEngine(sourceFile(source), {}, eng, outOpts + T);
    QVERIFY2(r.finished && !r.exception, qPrintable(r.message));
    const mediatest::MediaFacts b = mediatest::probeMedia(eng);
    QVERIFY2(b.ok, qPrintable(b.error));
    int covers = 0, pictures = 0;
    for (const mediatest::StreamFacts &s : b.streams) {
        if (s.type != QLatin1String("video"))
            continue;
        if (s.dispositions.contains(QLatin1String("attached_pic"))) {
            ++covers;
            QCOMPARE(s.codec, QStringLiteral("png"));
            QCOMPARE(s.width, 64);
        } else {
            ++pictures;
        }
    }
    QCOMPARE(covers, 1);
    QCOMPARE(pictures, source == QLatin1String("song") ? 0 : 1);
}

void TestEncoderStreams::refused_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("message");
    QTest::newRow("map names nothing") << "tv" << QByteArray(" -map 0:s:5") << ".mkv"
                                       << "Stream map '0:s:5' matches no streams.\nTo ignore this, add a trailing '?' to the map.";
    QTest::newRow("no such input") << "tv" << QByteArray(" -map 1:0") << ".mkv" << "Invalid input file index: 1.";
    QTest::newRow("text subtitle to a bitmap encoder") << "tv" << QByteArray(" -map 0:3 -c:s dvdsub") << ".mkv"
                                                       << "Subtitle encoding currently only possible from text to text or bitmap to bitmap";
    QTest::newRow("bitmap subtitle to mov_text") << "bitmap" << QByteArray(" -map 0:2 -c:s mov_text") << ".mp4"
                                                 << "Subtitle encoding currently only possible from text to text or bitmap to bitmap";
    QTest::newRow("disposition unknown") << "tv" << QByteArray(" -map 0 -c:s copy -disposition:a:0 lieblings") << ".mkv"
                                         << "Invalid disposition 'lieblings'.";
}

// What the tool refuses, refused before anything is written, in the tool's words.
void TestEncoderStreams::refused()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, suffix);
    QFETCH(QString, message);
    const QString eng = enctest::rowOutput("eng_refused_", suffix);
    const enctest::EngineResult r = enctest::runEngine(sourceFile(source), {}, eng, outOpts + T);
    QVERIFY(!r.setupOk);
    QVERIFY2(r.message.contains(message), qPrintable(r.message));
    QVERIFY(!QFileInfo::exists(eng));
}

QTEST_GUILESS_MAIN(TestEncoderStreams)
#include "tst_encoder_streams.moc"
