// The builder's stream mappings: which sound tracks, subtitles and covers each format keeps for
// "Tonspuren" and "Untertitel", the notes on what is left out, the text of a plain source left as
// it was, the burnt-in subtitle's filter, and the texts run by the ffmpeg tool on real sources.

#include "MediaProbe.h"
#include "StreamMedia.h"
#include "engine/OptionText.h"
#include "engine/media/Tracks.h"
#include "helper_optionbuilder.h"
#include "rules/OptionBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace vidmaro;
using engine::media::SourceTrack;
using engine::media::SourceTracks;

using Setup = std::function<void(OptionSnapshot &)>;
// Registering the setup function and the track list as metatypes lets them serve as QTest data
// columns, which QFETCH reads back per row.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(SourceTracks)

namespace {

using namespace formatitems;

// Builds one source stream: index is its number in input 0, printed as "#0:index" in the expected
// notes and listing, and type is 'v', 'a' or 's' here. The defaults describe an untagged, text
// (non-bitmap) stream that is not a cover.
SourceTrack track(int index, char type, const char *codec, const char *language = "", bool bitmap = false,
                  bool cover = false)
{
    SourceTrack t;
    t.index = index;
    t.type = type;
    t.codec = QLatin1String(codec);
    t.language = QLatin1String(language);
    t.bitmapSubtitle = bitmap;
    t.cover = cover;
    return t;
}

// The sources of the issue as their streams: a TV recording with German and English sound and
// two text subtitles, a phone clip with a mov_text subtitle and a cover, a DVB recording with a
// picture subtitle, a song with a cover, and a plain clip.
SourceTracks tv()
{
    // Two sound tracks (1 deu, 2 eng) and two text subtitles (3 subrip, 4 ass). A burnt subtitle's
    // number counts subtitles only, so Nr. 1 is stream 3's neighbour, the ASS at index 4, drawn
    // with "si=1".
    return {track(0, 'v', "h264"), track(1, 'a', "ac3", "deu"), track(2, 'a', "aac", "eng"),
            track(3, 's', "subrip", "deu"), track(4, 's', "ass", "eng")};
}
SourceTracks phone()
{
    // The cover is a 'v' track flagged as cover at index 3, after the subtitle; the expected
    // blocks map it right after the picture (0:0, 0:3), not in source order.
    return {track(0, 'v', "h264"), track(1, 'a', "aac"), track(2, 's', "mov_text", "deu"),
            track(3, 'v', "png", "", false, true)};
}
SourceTracks dvb()
{
    // The only subtitle has the bitmap flag, which the rows expect to be copied into MKV only and
    // refused for burning.
    return {track(0, 'v', "mpeg2video"), track(1, 'a', "mp2", "deu"),
            track(2, 's', "dvb_subtitle", "deu", true)};
}
SourceTracks song()
{
    // Sound comes first and the cover second; rows set videoStreamIndex to -1 (no picture) or 1
    // (cover used as the picture).
    return {track(0, 'a', "mp3"), track(1, 'v', "png", "", false, true)};
}
SourceTracks plain()
{
    // One picture and one sound, the shape plainSourceUnchanged compares against a snapshot with
    // no tracks at all.
    return {track(0, 'v', "h264"), track(1, 'a', "aac", "eng")};
}

// Shared starting point for the builder-only tests: a 320x240 picture at stream 0 and a duration
// of 4000000, in the same microsecond unit the rows use for ranges (1800000 becomes "-ss 1.8").
OptionSnapshot baseSnapshot()
{
    OptionSnapshot s;
    s.processorCount = 4;
    s.sourceFile = QStringLiteral("/in/clip.mkv");
    s.outputFolder = QStringLiteral("/out/");
    s.videoStreamIndex = 0;
    s.videoWidth = 320;
    s.videoHeight = 240;
    s.duration = 4000000;
    // The file check is stubbed to report that no path exists, so the texts do not depend on the
    // disk; the tool tests clear this stub before running on real files.
    s.fileExists = [](const QString &) { return false; };
    return s;
}


// Every expected mapping block must be followed directly by this piece and then, if the row says
// so, by " -sn".
const QString tail = QStringLiteral(" -max_muxing_queue_size 4096");
// Start of the subtitles filter for the base source path; the rows append the subtitle number,
// giving e.g. "...:si=0" for the first text subtitle.
const QString burnTv = QStringLiteral("subtitles=filename=/in/clip.mkv:si=");

// The engine's reading of an option text.
QStringList splitOptions(const QByteArray &text)
{
    // Uses the engine's own splitter so the tool receives the same pieces the engine would pass;
    // if splitting fails, a single marker argument carrying the error is returned, which makes the
    // tool run fail with that text visible in the message.
    std::vector<std::string> parts;
    std::string err;
    QStringList out;
    if (!engine::splitOptionText(text, &parts, &err))
        return {QStringLiteral("<unsplittable: %1>").arg(QString::fromStdString(err))};
    for (const std::string &p : parts)
        out << QString::fromStdString(p);
    return out;
}

// Runs the ffmpeg tool with the records; "" on success, else its message. Covers are copied as
// the engine copies them (the tool would encode them).
QString convert(const BuiltOptions &b, const StreamPlan &plan, bool picture)
{
    // -y lets the tool write over the output, and "-v error" limits its output to errors, so `out`
    // holds only the failure text.
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-v"),
                     QStringLiteral("error")};
    args << splitOptions(b.input.Options) << QStringLiteral("-i") << b.input.FileName
         << splitOptions(b.output.Options);
    // When the plan keeps a cover, that video output stream is set to copy: with a real picture
    // the cover is the second video output (v:1), otherwise the only one (v:0). It goes after the
    // built options and before the output name, since ffmpeg takes output options before the file
    // they apply to.
    if (plan.coverKept)
        args << (picture ? QStringLiteral("-c:v:1") : QStringLiteral("-c:v:0")) << QStringLiteral("copy");
    args << b.output.FileName;
    QString out;
    const int rc = testmedia::runTool(QStringLiteral("ffmpeg"), args, &out);
    if (rc != 0)
        return QStringLiteral("exit %1: %2\n%3").arg(rc).arg(out, args.join(QLatin1Char(' ')));
    // Success is just a zero exit code here; the callers check the written streams themselves by
    // probing the output.
    return {};
}

// Pixels of the lower third that are near white in `out` but not in `ref` (the source's frame
// at the same source time): the drawn subtitle.
int subtitlePixels(const QImage &out, const QImage &ref)
{
    // -1 means no comparison was possible (a frame is absent or the sizes differ); the burn test
    // reads it as "no frame".
    if (out.isNull() || ref.isNull() || out.size() != ref.size())
        return -1;
    int n = 0;
    // Only the lower third is scanned: for a 240-row frame, rows 160 to 239.
    for (int y = out.height() * 2 / 3; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y), r = ref.pixel(x, y);
            // Near white means all three channels above 200.
            const bool white = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
            // Clearly not white in the source, so that the encoder's blur at the edges of the
            // test picture's own white parts does not count.
            const bool darkBefore = std::min({qRed(r), qGreen(r), qBlue(r)}) < 150;
            // The bool adds 0 or 1, so n counts pixels that are white now and clearly dark in the
            // source frame.
            n += white && darkBefore;
        }
    return n;
}

} // namespace

// QTest runs the private slots in the order declared; the first six only build and compare texts,
// while the last three run the ffmpeg tool on generated media and skip themselves when it is not
// installed.
class TestOptionBuilderStreams : public QObject {
    Q_OBJECT
private slots:
    void mappings_data();
    void mappings();
    void plainSourceUnchanged_data();
    void plainSourceUnchanged();
    void inputOptions_data();
    void inputOptions();
    void burnChain_data();
    void burnChain();
    void listing();
    void copiedSoundTracks_data();
    void copiedSoundTracks();

    void toolTakesMappings_data();
    void toolTakesMappings();
    void everyFormatTakesItsMappings_data();
    void everyFormatTakesItsMappings();
    void burntSubtitleFollowsRangeAndSpeed_data();
    void burntSubtitleFollowsRangeAndSpeed();
};

// Source × format × choice: the -map block before the muxing queue piece, whether -sn stays,
// the notes, and the subtitle filter (or none).
void TestOptionBuilderStreams::mappings_data()
{
    // "block" is the expected run of pieces ending the mapping part of the output text, "sn"
    // whether " -sn" follows the muxing-queue piece, and "notes" the exact list of notes in order.
    QTest::addColumn<SourceTracks>("tracks");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("audioTracks");
    QTest::addColumn<int>("subtitles");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("block");
    QTest::addColumn<bool>("sn");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("burn"); // expected -vf start, "" = no subtitles filter

    // Local names for the choice values, so each row reads as source, format, sound-track choice,
    // subtitle choice.
    const int first = ParamItems::AudioTracksFirst, all = ParamItems::AudioTracksAll;
    const int none = ParamItems::SubtitlesNone, keep = ParamItems::SubtitlesKeep,
              burn = ParamItems::SubtitlesBurn;
    // A setup that leaves the snapshot as the columns made it; other rows pass lambdas that change
    // one field after the columns are applied.
    const Setup nothing = [](OptionSnapshot &) {};
    const QStringList no;
    // Note for a second sound track in a one-track format; soundOut("#0:2 (aac, eng)", "AVI")
    // gives "Tonspur #0:2 (aac, eng) wird weggelassen: AVI nimmt nur eine Tonspur auf."
    auto soundOut = [](const char *track, const char *format) {
        return QStringLiteral("Tonspur %1 wird weggelassen: %2 nimmt nur eine Tonspur auf.")
            .arg(QLatin1String(track), QLatin1String(format));
    };
    // Note for a stream a format cannot hold; doesNotFit("Titelbild #0:3 (png)", "MOV") gives
    // "Titelbild #0:3 (png) passt nicht in MOV und wird weggelassen."
    auto doesNotFit = [](const char *what, const char *format) {
        return QStringLiteral("%1 passt nicht in %2 und wird weggelassen.")
            .arg(QLatin1String(what), QLatin1String(format));
    };
    // Both TV subtitles are refused by AVI, in source order; these two follow the sound note in
    // the AVI row.
    const QString tvSubsAvi[] = {doesNotFit("Untertitel #0:3 (subrip, deu)", "AVI"),
                                 doesNotFit("Untertitel #0:4 (ass, eng)", "AVI")};

    // TV recording.
    QTest::newRow("tv MKV alle übernehmen")
        << tv() << int(MKV) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2", "-map 0:3", "-map 0:4", "-c:s copy"} << false << no
        << QString();
    // "First" keeps only sound track 0:1, yet both subtitles are still mapped and copied.
    QTest::newRow("tv MKV erste übernehmen")
        << tv() << int(MKV) << first << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:3", "-map 0:4", "-c:s copy"} << false << no
        << QString();
    // With no subtitles the block has no -c:s piece and " -sn" must close the text.
    QTest::newRow("tv MKV alle ohne")
        << tv() << int(MKV) << all << none << nothing << QStringList{"-map 0:0", "-map 0:1", "-map 0:2"}
        << true << no << QString();
    // Burning without a chosen number draws the first text subtitle (si=0); no subtitle is mapped
    // and " -sn" follows.
    QTest::newRow("tv MKV alle einbrennen")
        << tv() << int(MKV) << all << burn << nothing << QStringList{"-map 0:0", "-map 0:1", "-map 0:2"}
        << true << no << burnTv + QLatin1Char('0');
    // burnSubtitle 1 selects the second subtitle, so the filter ends in "si=1".
    QTest::newRow("tv MKV einbrennen Nr. 1")
        << tv() << int(MKV) << first << burn << Setup([](OptionSnapshot &s) { s.params.burnSubtitle = 1; })
        << QStringList{"-map 0:0", "-map 0:1"} << true << no << burnTv + QLatin1Char('1');
    // A number past the two subtitles gives a note naming the count and no filter at all.
    QTest::newRow("tv MKV einbrennen Nr. 5 fehlt")
        << tv() << int(MKV) << first << burn << Setup([](OptionSnapshot &s) { s.params.burnSubtitle = 5; })
        << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{"Die Quelle hat keinen Untertitel Nr. 5 (nur 2): es wird keiner eingebrannt."}
        << QString();
    // MP4 converts text subtitles to mov_text with a single -c:s for all of them.
    QTest::newRow("tv MP4 alle übernehmen")
        << tv() << int(MP4) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2", "-map 0:3", "-map 0:4", "-c:s mov_text"} << false
        << no << QString();
    QTest::newRow("tv MOV erste übernehmen")
        << tv() << int(MOV) << first << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:3", "-map 0:4", "-c:s mov_text"} << false << no
        << QString();
    // WebM takes the subtitles converted to webvtt.
    QTest::newRow("tv WebM alle übernehmen")
        << tv() << int(WEBM) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2", "-map 0:3", "-map 0:4", "-c:s webvtt"} << false
        << no << QString();
    // AVI keeps one sound track and no subtitles: one sound note plus two subtitle notes, and "
    // -sn".
    QTest::newRow("tv AVI alle übernehmen")
        << tv() << int(AVI) << all << keep << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{soundOut("#0:2 (aac, eng)", "AVI"), tvSubsAvi[0], tvSubsAvi[1]} << QString();
    QTest::newRow("tv AVI erste ohne") << tv() << int(AVI) << first << none << nothing
                                       << QStringList{"-map 0:0", "-map 0:1"} << true << no << QString();
    // Burning in AVI produces no subtitle notes, since the subtitles are drawn rather than kept.
    QTest::newRow("tv AVI erste einbrennen")
        << tv() << int(AVI) << first << burn << nothing << QStringList{"-map 0:0", "-map 0:1"} << true << no
        << burnTv + QLatin1Char('0');
    QTest::newRow("tv DVD alle übernehmen")
        << tv() << int(DVD) << all << keep << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{soundOut("#0:2 (aac, eng)", "DVD"), doesNotFit("Untertitel #0:3 (subrip, deu)", "DVD"),
                       doesNotFit("Untertitel #0:4 (ass, eng)", "DVD")}
        << QString();
    // DVD with burning: only the dropped second sound track is noted.
    QTest::newRow("tv DVD alle einbrennen")
        << tv() << int(DVD) << all << burn << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{soundOut("#0:2 (aac, eng)", "DVD")} << burnTv + QLatin1Char('0');
    QTest::newRow("tv MP3 alle übernehmen")
        << tv() << int(MP3) << all << keep << nothing << QStringList{"-map 0:1"} << true
        << QStringList{soundOut("#0:2 (aac, eng)", "MP3"), doesNotFit("Untertitel #0:3 (subrip, deu)", "MP3"),
                       doesNotFit("Untertitel #0:4 (ass, eng)", "MP3")}
        << QString();
    // MP3 maps only the first sound; burning there yields a note that there is no picture, and no
    // filter.
    QTest::newRow("tv MP3 erste einbrennen")
        << tv() << int(MP3) << first << burn << nothing << QStringList{"-map 0:1"} << true
        << QStringList{"MP3 hat kein Bild: die Untertitel werden nicht eingebrannt."} << QString();
    // Sound turned off drops both sound maps while the subtitles stay mapped and copied.
    QTest::newRow("tv MKV ohne Ton") << tv() << int(MKV) << all << keep << Setup([](OptionSnapshot &s) {
        s.params.audioChannels = ParamItems::ChannelsNone;
    }) << QStringList{"-map 0:0", "-map 0:3", "-map 0:4", "-c:s copy"}
                                     << false << no << QString();
    // Unticked source indices are left out of the mapping: English sound 0:2 and the ASS 0:4
    // vanish without notes.
    QTest::newRow("tv MKV Englisch und ASS abgewählt")
        << tv() << int(MKV) << all << keep << Setup([](OptionSnapshot &s) {
               s.untickedTracks = {2, 4};
           })
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:3", "-c:s copy"} << false << no << QString();
    // With the SRT unticked, burning takes the ASS, and the filter still says si=1: the number
    // follows the source's subtitle order, not the ticked ones.
    QTest::newRow("tv MKV SRT abgewählt, einbrennen nimmt ASS")
        << tv() << int(MKV) << all << burn << Setup([](OptionSnapshot &s) { s.untickedTracks = {3}; })
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2"} << true << no << burnTv + QLatin1Char('1');

    // Phone clip with a cover.
    QTest::newRow("phone MKV übernehmen")
        << phone() << int(MKV) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:3", "-map 0:1", "-map 0:2", "-c:s:0 srt"} << false << no
        << QString();
    QTest::newRow("phone MP4 übernehmen")
        << phone() << int(MP4) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:3", "-map 0:1", "-map 0:2", "-c:s mov_text"} << false << no
        << QString();
    // Unticking the cover removes its map; with subtitles off only picture and sound remain, plus
    // " -sn".
    QTest::newRow("phone MP4 Titelbild abgewählt")
        << phone() << int(MP4) << all << none << Setup([](OptionSnapshot &s) { s.untickedTracks = {3}; })
        << QStringList{"-map 0:0", "-map 0:1"} << true << no << QString();
    // MOV keeps the subtitle as mov_text but not the cover, which gets a note.
    QTest::newRow("phone MOV übernehmen")
        << phone() << int(MOV) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2", "-c:s mov_text"} << false
        << QStringList{doesNotFit("Titelbild #0:3 (png)", "MOV")} << QString();
    QTest::newRow("phone WebM übernehmen")
        << phone() << int(WEBM) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2", "-c:s webvtt"} << false
        << QStringList{doesNotFit("Titelbild #0:3 (png)", "WebM")} << QString();
    QTest::newRow("phone AVI übernehmen")
        << phone() << int(AVI) << all << keep << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{doesNotFit("Titelbild #0:3 (png)", "AVI"),
                       doesNotFit("Untertitel #0:2 (mov_text, deu)", "AVI")}
        << QString();
    // Burning in MP4 keeps the cover mapped but maps no subtitle; si=0 is the phone's only
    // subtitle.
    QTest::newRow("phone MP4 einbrennen")
        << phone() << int(MP4) << all << burn << nothing << QStringList{"-map 0:0", "-map 0:3", "-map 0:1"}
        << true << no << burnTv + QLatin1Char('0');
    // MP3 keeps the cover, mapped before the sound, and notes the dropped subtitle.
    QTest::newRow("phone MP3 übernehmen")
        << phone() << int(MP3) << all << keep << nothing << QStringList{"-map 0:3", "-map 0:1"} << true
        << QStringList{doesNotFit("Untertitel #0:2 (mov_text, deu)", "MP3")} << QString();

    // DVB recording: its picture subtitle is copied into MKV only, and never burnt in.
    QTest::newRow("dvb MKV übernehmen")
        << dvb() << int(MKV) << all << keep << nothing
        << QStringList{"-map 0:0", "-map 0:1", "-map 0:2", "-c:s copy"} << false << no << QString();
    // The picture subtitle does not fit MP4 and is noted; WebM below behaves alike.
    QTest::newRow("dvb MP4 übernehmen")
        << dvb() << int(MP4) << all << keep << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{doesNotFit("Untertitel #0:2 (dvb_subtitle, deu)", "MP4")} << QString();
    QTest::newRow("dvb WebM übernehmen")
        << dvb() << int(WEBM) << all << keep << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{doesNotFit("Untertitel #0:2 (dvb_subtitle, deu)", "WebM")} << QString();
    // Burning with no number on a source whose only subtitle is a picture: a note that there is no
    // text subtitle.
    QTest::newRow("dvb MKV einbrennen")
        << dvb() << int(MKV) << all << burn << nothing << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{"Die Quelle hat keinen Text-Untertitel: es wird keiner eingebrannt."} << QString();
    // Asking explicitly for the picture subtitle gives a note naming that stream instead.
    QTest::newRow("dvb MKV einbrennen Nr. 0")
        << dvb() << int(MKV) << all << burn << Setup([](OptionSnapshot &s) { s.params.burnSubtitle = 0; })
        << QStringList{"-map 0:0", "-map 0:1"} << true
        << QStringList{"Untertitel #0:2 (dvb_subtitle, deu) ist kein Text-Untertitel und kann nicht "
                       "eingebrannt werden."}
        << QString();

    // Song with a cover: MP3 keeps it, WAV cannot.
    QTest::newRow("song MP3") << song() << int(MP3) << all << keep
                              << Setup([](OptionSnapshot &s) { s.videoStreamIndex = -1; })
                              << QStringList{"-map 0:1", "-map 0:0"} << true << no << QString();
    // WAV cannot hold the cover, so only the sound is mapped and the cover is noted.
    QTest::newRow("song WAV") << song() << int(WAV) << all << keep
                              << Setup([](OptionSnapshot &s) { s.videoStreamIndex = -1; })
                              << QStringList{"-map 0:0"} << true
                              << QStringList{doesNotFit("Titelbild #0:1 (png)", "WAV")} << QString();

    // With the cover chosen as the picture (videoStreamIndex 1) it is mapped first, as the video,
    // then the sound.
    QTest::newRow("song MP4, its cover taken as the picture")
        << song() << int(MP4) << all << keep << Setup([](OptionSnapshot &s) { s.videoStreamIndex = 1; })
        << QStringList{"-map 0:1", "-map 0:0"} << true << no << QString();

    // Parts of a joined run come out alike: no mappings, and the user is told.
    QTest::newRow("tv MKV in a joined run")
        << tv() << int(MKV) << all << keep << Setup([](OptionSnapshot &s) { s.join.active = true; }) << QStringList{}
        << true
        << QStringList{QStringLiteral("Beim Zusammenfügen behält jedes Teil eine Bild- und eine Tonspur; weitere "
                                      "Tonspuren, Untertitel und Titelbilder entfallen.")}
        << QString();

    // A plain clip whose sound the user unticked.
    QTest::newRow("plain MP4 Ton abgewählt")
        << plain() << int(MP4) << all << keep << Setup([](OptionSnapshot &s) { s.untickedTracks = {1}; })
        << QStringList{"-map 0:0"} << true << no << QString();
}

// For each row the base snapshot gets the row's tracks and choices, then the row's setup runs last
// so it can override them; the built output text is checked at its end, on its -map count, its
// notes and the subtitle filter.
void TestOptionBuilderStreams::mappings()
{
    QFETCH(SourceTracks, tracks);
    QFETCH(int, format);
    QFETCH(int, audioTracks);
    QFETCH(int, subtitles);
    QFETCH(Setup, setup);
    QFETCH(QStringList, block);
    QFETCH(bool, sn);
    QFETCH(QStringList, notes);
    QFETCH(QString, burn);

    OptionSnapshot s = baseSnapshot();
    s.tracks = tracks;
    s.params.format = format;
    s.params.audioTracks = audioTracks;
    s.params.subtitles = subtitles;
    setup(s);
    const BuiltOptions b = buildOptions(s);
    const QString text = QString::fromUtf8(b.output.Options);
    // For a row with block {"-map 0:0", "-map 0:1"} and sn true, the expected end is that joined
    // block, then " -max_muxing_queue_size 4096", then " -sn".
    const QString expectedEnd = pieces(block) + tail + (sn ? QStringLiteral(" -sn") : QString());
    QVERIFY2(text.endsWith(expectedEnd),
             qPrintable(text + QStringLiteral("\n  expected end: ") + expectedEnd));
    // Counting every "-map " in the whole text against the block's -map entries shows that no
    // mapping appears elsewhere in the text.
    QCOMPARE(text.count(QStringLiteral("-map ")), block.filter(QStringLiteral("-map ")).size());
    QCOMPARE(b.notes, notes);
    if (burn.isEmpty()) {
        QVERIFY2(!text.contains(QStringLiteral("subtitles=")), qPrintable(text));
    } else {
        // The filter chain must come right after "-vf" and an opening quote, since the chain's
        // text is quoted as one value.
        QVERIFY2(text.contains(QStringLiteral("-vf \"") + burn), qPrintable(text));
    }
    // Kept subtitles are never burnt in as well, and no subtitle is mapped while burning.
    QVERIFY(!(text.contains(QStringLiteral("subtitles=")) && text.contains(QStringLiteral("-c:s"))));
}

// A source of one picture and one sound (what the engine picks by itself): every format and
// every choice gives the same texts as a source whose streams are not known.
void TestOptionBuilderStreams::plainSourceUnchanged_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("audioTracks");
    QTest::addColumn<int>("subtitles");
    QTest::addColumn<int>("speed");
    const QStringList formats = ParamItems::formats();
    for (int f = 0; f < formats.size(); ++f)
        for (int a : {ParamItems::AudioTracksFirst, ParamItems::AudioTracksAll})
            for (int sub : {ParamItems::SubtitlesNone, ParamItems::SubtitlesKeep, ParamItems::SubtitlesBurn})
                QTest::addRow("%s a%d s%d", qPrintable(formats[f]), a, sub)
                    << f << a << sub << (f % 3 == 0 ? 4 : 0);
}

// Builds the same snapshot twice, once without tracks and once with the plain picture-plus-sound
// source, and requires equal input and output texts, no notes, and a plan that names no streams.
void TestOptionBuilderStreams::plainSourceUnchanged()
{
    QFETCH(int, format);
    QFETCH(int, audioTracks);
    QFETCH(int, subtitles);
    QFETCH(int, speed);
    OptionSnapshot unknown = baseSnapshot();
    unknown.params.format = format;
    unknown.params.audioTracks = audioTracks;
    unknown.params.subtitles = subtitles;
    unknown.params.speed = speed;
    // A 1 s to 3 s range is set so the comparison also covers the range pieces.
    unknown.cutListHasRange = true;
    unknown.startTime = 1000000;
    unknown.endTime = 3000000;
    OptionSnapshot known = unknown;
    known.tracks = plain();
    const BuiltOptions a = buildOptions(unknown), b = buildOptions(known);
    QCOMPARE(b.input.Options, a.input.Options);
    QCOMPARE(b.output.Options, a.output.Options);
    QVERIFY(b.notes.isEmpty());
    QVERIFY(!planStreams(known).named);
    // Even with unknown streams the output text ends in " -sn".
    QVERIFY(a.output.Options.endsWith(" -sn"));
}

// Expected input-option texts: speed 5 gives "-itsscale:s 2" and speed -5 "-itsscale:s 0.5" when
// subtitles are kept; a range start of 1800000 gives "-ss 1.8".
void TestOptionBuilderStreams::inputOptions_data()
{
    QTest::addColumn<SourceTracks>("tracks");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("subtitles");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int64_t>("start");
    QTest::addColumn<QString>("options");
    const int keep = ParamItems::SubtitlesKeep;
    QTest::newRow("kept subtitles, slower")
        << tv() << int(MKV) << keep << 5 << int64_t(0) << " -itsscale:s 2";
    QTest::newRow("kept subtitles, faster, range")
        << tv() << int(MP4) << keep << -5 << int64_t(1800000) << " -ss 1.8 -itsscale:s 0.5";
    QTest::newRow("kept subtitles, no speed")
        << tv() << int(MKV) << keep << 0 << int64_t(1800000) << " -ss 1.8";
    // Without kept subtitles no subtitle scaling appears, whatever the speed.
    QTest::newRow("no subtitles kept")
        << tv() << int(MKV) << int(ParamItems::SubtitlesNone) << 5 << int64_t(0) << "";
    // When burning, nothing subtitle-related goes into the input options; the speed is handled in
    // the filter chain.
    QTest::newRow("burnt in: the filter follows the speed")
        << tv() << int(MKV) << int(ParamItems::SubtitlesBurn) << 5 << int64_t(0) << "";
    // AVI keeps no subtitles, so speed 5 adds nothing here.
    QTest::newRow("AVI holds none") << tv() << int(AVI) << keep << 5 << int64_t(0) << "";
    // MP3 of the TV recording has no cover to keep, so the input gets " -vn".
    QTest::newRow("MP3 of the TV recording") << tv() << int(MP3) << keep << 0 << int64_t(0) << " -vn";
    // The phone clip's cover is kept in MP3, so video is not dropped at the input.
    QTest::newRow("MP3 keeps the cover") << phone() << int(MP3) << keep << 0 << int64_t(0) << "";
    // WAV cannot hold the cover, so the input gets " -vn".
    QTest::newRow("WAV without cover") << phone() << int(WAV) << keep << 0 << int64_t(0) << " -vn";
}

void TestOptionBuilderStreams::inputOptions()
{
    QFETCH(SourceTracks, tracks);
    QFETCH(int, format);
    QFETCH(int, subtitles);
    QFETCH(int, speed);
    QFETCH(int64_t, start);
    QFETCH(QString, options);
    OptionSnapshot s = baseSnapshot();
    s.tracks = tracks;
    s.params.format = format;
    s.params.subtitles = subtitles;
    s.params.speed = speed;
    // A start above 0 sets a range from that start to the end of the source; a start of 0 leaves
    // no range.
    if (start > 0) {
        s.cutListHasRange = true;
        s.startTime = start;
        s.endTime = s.duration;
    }
    QCOMPARE(QString::fromUtf8(buildInputOptions(s).Options), options);
}

// The subtitles filter stands first, wrapped in the range's start; the speed stays last; a
// burnt-in video is never copied.
void TestOptionBuilderStreams::burnChain_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("chain");
    const QString draw = burnTv + QLatin1Char('0');
    QTest::newRow("whole video") << Setup([](OptionSnapshot &) {}) << draw;
    // The chain shifts timestamps forward by the range start before drawing and back after, so
    // cues are matched at source times: start 1800000 gives +1.8 and -1.8.
    QTest::newRow("range from 1.8 s") << Setup([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 1800000;
        s.endTime = 4000000;
    }) << QStringLiteral("setpts=PTS+1.8/TB,") + draw + QStringLiteral(",setpts=PTS-1.8/TB");
    // The shift is measured from the source's first timestamp: start 1000000 minus firstPts
    // -500000 is 1500000, so 1.5 s each way.
    QTest::newRow("range of a source starting before 0") << Setup([](OptionSnapshot &s) {
        s.cutListHasRange = true;
        s.startTime = 1000000;
        s.endTime = 3000000;
        s.firstPts = -500000;
    }) << QStringLiteral("setpts=PTS+1.5/TB,") + draw + QStringLiteral(",setpts=PTS-1.5/TB");
    // crop=320:230:0:10 comes from the 320x240 picture with 10 rows cut at the top; speed 5
    // appends "setpts=2*PTS" last, after ", ".
    QTest::newRow("crop, flip and speed") << Setup([](OptionSnapshot &s) {
        s.crop = true;
        s.cropTop = QStringLiteral("10");
        s.vertFlip = true;
        s.params.speed = 5;
    }) << draw + QStringLiteral(",crop=320:230:0:10,vflip, setpts=2*PTS");
    // Asking for a video copy does not change the chain; burnChain also checks that the output
    // never says "-c:v copy".
    QTest::newRow("video copy asked for") << Setup([](OptionSnapshot &s) { s.videoCopy = true; }) << draw;
}

void TestOptionBuilderStreams::burnChain()
{
    QFETCH(Setup, setup);
    QFETCH(QString, chain);
    OptionSnapshot s = baseSnapshot();
    s.tracks = tv();
    s.params.format = MKV;
    s.params.subtitles = ParamItems::SubtitlesBurn;
    setup(s);
    // The chain alone must equal the row's text, and the output options must carry it quoted by
    // the engine's own quoting.
    QCOMPARE(videoFilterChain(s, QString()), chain);
    const QString text = QString::fromUtf8(buildOutputOptions(s).Options);
    QVERIFY2(text.contains(QStringLiteral("-vf ") + engine::quoteOptionValue(chain)), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("-c:v copy")), qPrintable(text));
}

// The listing line per kept stream: MP4 shows subtitle conversions to mov_text, burning in MKV
// with the first sound names the burnt subtitle on the picture line, and the phone clip lists its
// cover right after the picture.
void TestOptionBuilderStreams::listing()
{
    OptionSnapshot s = baseSnapshot();
    s.tracks = tv();
    s.params.format = MP4;
    QCOMPARE(buildOptions(s).streams,
             QStringList({"#0:0 -> Bild (h264)", "#0:1 -> Ton 1 (ac3, deu)", "#0:2 -> Ton 2 (aac, eng)",
                          "#0:3 -> Untertitel 1 (subrip, deu -> mov_text)",
                          "#0:4 -> Untertitel 2 (ass, eng -> mov_text)"}));
    s.params.format = MKV;
    s.params.subtitles = ParamItems::SubtitlesBurn;
    s.params.audioTracks = ParamItems::AudioTracksFirst;
    QCOMPARE(buildOptions(s).streams,
             QStringList({"#0:0 -> Bild (h264) mit Untertitel #0:3 (subrip, deu) eingebrannt",
                          "#0:1 -> Ton 1 (ac3, deu)"}));
    // The params stay MKV with the first sound only; the phone clip has just one sound track, so
    // switching back to keeping subtitles lists all four of its streams.
    s.tracks = phone();
    s.params.subtitles = ParamItems::SubtitlesKeep;
    QCOMPARE(buildOptions(s).streams,
             QStringList({"#0:0 -> Bild (h264)", "#0:3 -> Titelbild (png)", "#0:1 -> Ton 1 (aac)",
                          "#0:2 -> Untertitel 1 (mov_text, deu -> srt)"}));
}

// The run allows the copy for the first sound track; a further one the container cannot hold
// as it is is encoded with the chosen encoder, else the container's own.
void TestOptionBuilderStreams::copiedSoundTracks_data()
{
    QTest::addColumn<SourceTracks>("tracks");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("audioCodec");
    QTest::addColumn<bool>("firstOnly");
    QTest::addColumn<QString>("sound");
    const SourceTracks pcm = {track(0, 'v', "h264"), track(1, 'a', "aac", "deu"),
                              track(2, 'a', "pcm_s16le", "eng")};
    // MP4 copies both AC3 and AAC, so "-pix_fmt" follows the copy directly with no per-track
    // override.
    QTest::newRow("MP4 holds AC3 and AAC") << tv() << int(MP4) << 0 << false << " -c:a copy -pix_fmt";
    QTest::newRow("MKV holds both") << pcm << int(MKV) << 0 << false << " -c:a copy -c:v libx264";
    // The PCM track is output sound 1, encoded with the container's own AAC, hence "-c:a:1 aac".
    QTest::newRow("MP4 takes no PCM: its own AAC")
        << pcm << int(MP4) << 0 << false << " -c:a copy -c:a:1 aac -pix_fmt";
    // With audio codec 2 chosen, the same track is encoded as ac3 instead.
    QTest::newRow("MP4 takes no PCM: the chosen AC3")
        << pcm << int(MP4) << 2 << false << " -c:a copy -c:a:1 ac3 -pix_fmt";
    // With only the first sound kept, the PCM track is not mapped and gets no encoder piece.
    QTest::newRow("first only") << pcm << int(MP4) << 0 << true << " -c:a copy -pix_fmt";
}

void TestOptionBuilderStreams::copiedSoundTracks()
{
    QFETCH(SourceTracks, tracks);
    QFETCH(int, format);
    QFETCH(int, audioCodec);
    QFETCH(bool, firstOnly);
    QFETCH(QString, sound);
    OptionSnapshot s = baseSnapshot();
    s.tracks = tracks;
    s.params.format = format;
    s.params.audioCodec = audioCodec;
    if (firstOnly)
        s.params.audioTracks = ParamItems::AudioTracksFirst;
    s.audioCopy = true;
    const QString text = QString::fromUtf8(buildOutputOptions(s).Options);
    QVERIFY2(text.contains(sound), qPrintable(text));
}

// The texts on the real sources, run by the ffmpeg tool: it takes them, and the output has
// exactly the kinds and number of streams the listing names.
void TestOptionBuilderStreams::toolTakesMappings_data()
{
    // "types" lists the stream kinds the output must hold, compared sorted, so the order is free.
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("audioTracks");
    QTest::addColumn<QStringList>("types");
    const int all = ParamItems::AudioTracksAll, first = ParamItems::AudioTracksFirst;
    QTest::newRow("tv MKV") << "tv" << int(MKV) << all
                            << QStringList{"video", "audio", "audio", "subtitle", "subtitle"};
    QTest::newRow("tv MP4") << "tv" << int(MP4) << all
                            << QStringList{"video", "audio", "audio", "subtitle", "subtitle"};
    QTest::newRow("tv MOV erste") << "tv" << int(MOV) << first
                                  << QStringList{"video", "audio", "subtitle", "subtitle"};
    QTest::newRow("tv WebM") << "tv" << int(WEBM) << all
                             << QStringList{"video", "audio", "audio", "subtitle", "subtitle"};
    QTest::newRow("tv AVI") << "tv" << int(AVI) << all << QStringList{"video", "audio"};
    QTest::newRow("tv DVD") << "tv" << int(DVD) << all << QStringList{"video", "audio"};
    QTest::newRow("tv MP3") << "tv" << int(MP3) << all << QStringList{"audio"};
    QTest::newRow("phone MKV") << "phone" << int(MKV) << all
                               << QStringList{"video", "video", "audio", "subtitle"};
    QTest::newRow("phone MP4") << "phone" << int(MP4) << all
                               << QStringList{"video", "video", "audio", "subtitle"};
    // MP3 from the phone keeps the cover, which the probe reports as a video stream.
    QTest::newRow("phone MP3") << "phone" << int(MP3) << all << QStringList{"video", "audio"};
    QTest::newRow("song MP3") << "song" << int(MP3) << all << QStringList{"video", "audio"};
}

// Runs the built texts on generated sources through the tool, then probes the output and compares
// its stream kinds and count with the expectation and the listing.
void TestOptionBuilderStreams::toolTakesMappings()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
    QFETCH(QString, source);
    QFETCH(int, format);
    QFETCH(int, audioTracks);
    QFETCH(QStringList, types);
    const QString file = source == QLatin1String("tv")      ? streammedia::tvRecording()
                         : source == QLatin1String("phone") ? streammedia::phoneWithCover()
                                                            : streammedia::songWithCover();
    QVERIFY(!file.isEmpty());
    QTemporaryDir out;
    OptionSnapshot s = baseSnapshot();
    // The stub from baseSnapshot is cleared for real files, and the tracks come from probing the
    // source, so they must not be empty.
    s.fileExists = {};
    s.sourceFile = file;
    s.outputFolder = out.path() + QLatin1Char('/');
    s.tracks = engine::media::probeTracks(file);
    QVERIFY(!s.tracks.isEmpty());
    // The song has no picture, so its video index is -1 and its cover is the first video output.
    s.videoStreamIndex = source == QLatin1String("song") ? -1 : 0;
    s.processorCount = 2;
    s.aacEncoder = availableAacEncoder();
    s.params.format = format;
    s.params.audioTracks = audioTracks;
    s.params.norm = 1;
    const BuiltOptions b = buildOptions(s);
    const StreamPlan plan = planStreams(s);
    QVERIFY(plan.named);
    // The cover is the second video output only when a picture is kept and the format is not MP3;
    // e.g. phone MP4 copies v:1, phone MP3 copies v:0.
    const QString error = convert(b, plan, s.videoStreamIndex >= 0 && format != MP3);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const mediatest::MediaFacts facts = mediatest::probeMedia(b.output.FileName);
    QVERIFY2(facts.ok, qPrintable(facts.error));
    QStringList got;
    // The muxers put covers last and add their own data streams (MP4 chapters, DVD navigation).
    for (const mediatest::StreamFacts &st : facts.streams)
        if (st.type != QLatin1String("data"))
            got << st.type;
    // Both lists are sorted before comparing, since the muxers may put covers last.
    got.sort();
    types.sort();
    QCOMPARE(got, types);
    // The listing must have one line per non-data stream written.
    QCOMPARE(int(b.streams.size()), int(types.size()));
}

// Every format row on both sources: the tool takes the text and writes one stream per line of
// the listing (besides the muxers' own data streams).
void TestOptionBuilderStreams::everyFormatTakesItsMappings_data()
{
    // Every format row on the TV recording and on the phone clip.
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("format");
    const QStringList formats = ParamItems::formats();
    for (const char *source : {"tv", "phone"})
        for (int f = 0; f < formats.size(); ++f)
            QTest::addRow("%s %s", source, qPrintable(formats[f])) << QString::fromLatin1(source) << f;
}

void TestOptionBuilderStreams::everyFormatTakesItsMappings()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
    QFETCH(QString, source);
    QFETCH(int, format);
    const QString file =
        source == QLatin1String("tv") ? streammedia::tvRecording() : streammedia::phoneWithCover();
    QVERIFY(!file.isEmpty());
    QTemporaryDir out;
    OptionSnapshot s = baseSnapshot();
    s.fileExists = {};
    s.sourceFile = file;
    s.outputFolder = out.path() + QLatin1Char('/');
    s.tracks = engine::media::probeTracks(file);
    // A 3 s duration and 25 frames per second are set for these runs, in place of the base values.
    s.duration = 3000000;
    s.videoFrameRate = 25;
    s.processorCount = 2;
    s.aacEncoder = availableAacEncoder();
    s.params.format = format;
    const BuiltOptions b = buildOptions(s);
    const StreamPlan plan = planStreams(s);
    // Formats named as sound-only get no picture, so a kept cover is the first video output there;
    // the name is matched in lower case.
    const bool picture = !QStringList{"aac", "ac3", "mp2", "mp3", "wav", "wma"}.contains(
        ParamItems::formats().at(format).toLower());
    const QString error = convert(b, plan, picture);
    // 3GP's own sound encoder (AMR-NB) is left out of many FFmpeg builds, Debian's among them.
    if (format == F3GP && !avcodec_find_encoder_by_name("libopencore_amrnb") &&
        !avcodec_find_encoder(AV_CODEC_ID_AMR_NB))
        QEXPECT_FAIL("", "no AMR-NB encoder in this FFmpeg build", Abort);
    // The WMA encoder takes two channels at most: the recording's 5.1 sound fails there as it
    // did before any mapping (the tool's own choice takes the 5.1 track as well).
    if (source == QLatin1String("tv") && (format == WMV || format == WMA))
        QEXPECT_FAIL("", "wmav2 takes no 5.1 sound", Abort);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const mediatest::MediaFacts facts = mediatest::probeMedia(b.output.FileName);
    QVERIFY2(facts.ok, qPrintable(facts.error));
    int streams = 0;
    // Data streams the muxers add themselves are not counted; the rest must equal the listing's
    // lines.
    for (const mediatest::StreamFacts &st : facts.streams)
        streams += st.type != QLatin1String("data");
    QCOMPARE(streams, int(b.streams.size()));
}

// Burnt in through the real filter: white text in the lower third while a cue is on, none
// before; with a range the cues keep their place in the source, with a speed they stretch.
void TestOptionBuilderStreams::burntSubtitleFollowsRangeAndSpeed_data()
{
    // Each row names the output time of the frame grabbed and the source time that frame shows,
    // and whether subtitle text must be drawn there.
    QTest::addColumn<int64_t>("start");
    QTest::addColumn<int>("speed");
    QTest::addColumn<double>("at");     // output time of the frame
    QTest::addColumn<double>("source"); // the source time it shows
    QTest::addColumn<bool>("text");
    QTest::newRow("1.0 s: Hallo Welt") << int64_t(0) << 0 << 1.0 << 1.0 << true;
    QTest::newRow("0.2 s: nothing yet") << int64_t(0) << 0 << 0.2 << 0.2 << false;
    // With the range starting at 1.8 s, output 0.4 s shows source 2.2 s.
    QTest::newRow("range from 1.8 s, at 0.4 s: Zweite Zeile") << int64_t(1800000) << 0 << 0.4 << 2.2 << true;
    QTest::newRow("range from 1.8 s, at 0.1 s: between the cues")
        << int64_t(1800000) << 0 << 0.1 << 1.9 << false;
    // Speed 5 doubles timestamps, so output 2.0 s shows source 1.0 s and output 0.6 s shows source
    // 0.3 s.
    QTest::newRow("twice as slow, at 2.0 s: Hallo Welt") << int64_t(0) << 5 << 2.0 << 1.0 << true;
    QTest::newRow("twice as slow, at 0.6 s: nothing yet") << int64_t(0) << 5 << 0.6 << 0.3 << false;
}

// Copies the TV recording into an awkwardly named folder, burns its subtitle into MP4 through the
// real filter, then compares one output frame with the source frame at the matching source time.
void TestOptionBuilderStreams::burntSubtitleFollowsRangeAndSpeed()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
    QFETCH(int64_t, start);
    QFETCH(int, speed);
    QFETCH(double, at);
    QFETCH(double, source);
    QFETCH(bool, text);
    const QString tv = streammedia::tvRecording();
    QVERIFY(!tv.isEmpty());
    // A folder and name with blanks, commas, apostrophes, colons, brackets and an equals sign.
    QTemporaryDir dir;
    // The file path goes into the filter text, so these characters test that it is quoted well
    // enough for the tool to find the file.
    const QString folder = dir.filePath(QStringLiteral("Krimi, Folge 1: Mord's Ende"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Tatort [HD]; a=b.mkv");
    QVERIFY(QFile::copy(tv, file));

    OptionSnapshot s = baseSnapshot();
    s.fileExists = {};
    s.sourceFile = file;
    s.outputFolder = dir.path() + QLatin1Char('/');
    s.tracks = engine::media::probeTracks(file);
    s.processorCount = 2;
    s.params.format = MP4;
    s.params.subtitles = ParamItems::SubtitlesBurn;
    s.params.speed = speed;
    // As in inputOptions, a start above 0 sets a range running to the end of the source.
    if (start > 0) {
        s.cutListHasRange = true;
        s.startTime = start;
        s.endTime = s.duration;
    }
    const BuiltOptions b = buildOptions(s);
    // The text must actually hold the subtitles filter, or the pixel check below would prove
    // nothing.
    QVERIFY2(QString::fromUtf8(b.output.Options).contains(QStringLiteral("subtitles=")),
             b.output.Options.constData());
    const QString error = convert(b, planStreams(s), true);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The source frame is read at the row's source time, so the pixels common to both frames are
    // excluded.
    const QImage frame = mediatest::frameAt(b.output.FileName, at);
    const QImage ref = mediatest::frameAt(tv, source);
    const int drawn = subtitlePixels(frame, ref);
    QVERIFY2(drawn >= 0, "no frame");
    // The thresholds leave a gap: more than 40 new white pixels when a cue is on, fewer than 10
    // when none is.
    if (text)
        QVERIFY2(drawn > 40, qPrintable(QString::number(drawn)));
    else
        QVERIFY2(drawn < 10, qPrintable(QString::number(drawn)));
}

QTEST_GUILESS_MAIN(TestOptionBuilderStreams)
#include "tst_optionbuilder_streams.moc"
