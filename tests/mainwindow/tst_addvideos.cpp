// The add command through the real main window: jobs, segments and source parameters of the
// added files, the messages for files that cannot be taken, and the rules it is built on.

#include "StreamMedia.h"
#include "common/IniFile.h"
#include "controls/LayeredPictureView.h"
#include "controls/ThumbnailStrip.h"
#include "editwindow/AudioPicture.h"
#include "editwindow/NavigationRules.h"
#include "editwindow/TfrmOption.h"
#include "editwindow/TrackChoice.h"
#include "helper_jobs.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/RunRules.h"
#include "rules/ParamChoices.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <unistd.h>

using namespace vidmaro;
using jobtest::cell;
using engine::media::SourceTrack;
using engine::media::SourceTracks;

// Declaring SourceTracks as a meta type lets it be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(vidmaro::engine::media::SourceTracks)

namespace {

// Builds a track for the tests. The type letters used are 'v', 'a', 's' and 'd'; language stays
// empty and channels stay 0 unless given, and the expected texts show that 0 channels adds no
// channel text.
SourceTrack track(int index, char type, const char *codec, const char *language = "", int channels = 0)
{
    SourceTrack t;
    t.index = index;
    t.type = type;
    t.codec = QString::fromLatin1(codec);
    t.language = QString::fromLatin1(language);
    t.channels = channels;
    return t;
}

// A png picture stream marked as cover. The expected track texts leave it out altogether.
SourceTrack cover(int index)
{
    SourceTrack t = track(index, 'v', "png");
    t.cover = true;
    return t;
}

} // namespace

// The first slots check the pure text and rule functions. The others each build a whole hidden
// program with jobtest::Program and drive its add command.
class TestAddVideos : public QObject {
    Q_OBJECT

private slots:
    void frameRateText_data();
    void frameRateText();
    void jobTexts();
    void tracksText_data();
    void tracksText();
    void tracksLineOnlyInJobTexts();
    void messages();

    void threeVideosInDialogOrder();
    void badFilesAmongGoodOnes();
    void onlyUnreadableFileClearsList();
    void soundOnlyFileIsAdded();
    void tracksOfTheSources();
    void progressAndDuplicates();
    void readOnlyFileIsTaken();
    void plannedNamesAreTheRunsNames();
    void withoutAudioChannels();
    void unreadableFileAmongGoodOnes_data();
    void unreadableFileAmongGoodOnes();
    void soundOnlyJobHasItsOwnPicture();
    void pictureWithoutDurationShowsNA();
    void videoDialogStartsEmptyInLastFolder();
    void cancelGivesStatesBack();
    void unusedDialogFoldersKept();
    void videoAlreadyInTaskList_data();
    void videoAlreadyInTaskList();
};

// Each row holds the source description, the video stream's own rate as numerator and denominator,
// the expected rate text and the whole rate. Halves round to even: 12.5 gives 12 and 13.5 gives
// 14, while 29.97 gives 30.
void TestAddVideos::frameRateText_data()
{
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("streamNum"); // the video stream's own rate
    QTest::addColumn<int>("streamDen");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");
    const QString head = QStringLiteral("  Stream #0:0: Video: h264, yuv420p, 1280x720, ");
    // The description wins while it names a rate after "kb/s,".
    QTest::newRow("ntsc rounds up") << head + "5000 kb/s, 29.97 fps, 29.97 tbr" << 25 << 1 << "29.97" << 30;
    QTest::newRow("whole number") << head + "25 kb/s, 25 fps, 25 tbr, 12800 tbn" << 0 << 0 << "25" << 25;
    QTest::newRow("film rate") << head + "800 kb/s, 23.98 fps, 23.98 tbr" << 24000 << 1001 << "23.98" << 24;
    QTest::newRow("half goes to even (down)") << head + "9 kb/s, 12.5 fps, 12.5 tbr" << 0 << 0 << "12.5" << 12;
    QTest::newRow("half goes to even (up)") << head + "9 kb/s, 13.5 fps, 13.5 tbr" << 0 << 0 << "13.5" << 14;
    // Only the first "kb/s," in the description counts: the bitrate line's 7 fps wins over the
    // video line's 50 fps and the stream's 50/1.
    QTest::newRow("first kb/s, counts")
        << "bitrate: 1 kb/s, 7 fps\n" + head + "9 kb/s, 50 fps" << 50 << 1 << "7" << 7;
    // Otherwise the stream's own rate: MKV, WebM and MPEG-TS describe video without a bit rate.
    QTest::newRow("mkv: no bit rate in the video line")
        << head + "SAR 1:1 DAR 16:9, 30000/1001 fps" << 30000 << 1001 << "29.97" << 30;
    QTest::newRow("fps beyond the 12 characters")
        << head + "90 kb/s, SAR 1:1 DAR 16:9, 25 fps" << 25 << 1 << "25" << 25;
    // "1k" is not a number, so the stream's 25/2 is used: text 12.5, whole rate 12 by the
    // half-to-even rule.
    QTest::newRow("not a number") << head + "90 kb/s, 1k fps, 1k tbr" << 25 << 2 << "12.5" << 12;
    QTest::newRow("sound only: no video, rate 0")
        << QStringLiteral("Duration: 00:00:02.00, bitrate: 130 kb/s\n  Audio: aac, 128 kb/s") << 0 << 0 << "0"
        << 0;
    // With no description and a stream rate of 0/1 there is no rate at all: text "0", rate 0.
    QTest::newRow("empty description, no rate") << QString() << 0 << 1 << "0" << 0;
}

void TestAddVideos::frameRateText()
{
    QFETCH(QString, info);
    QFETCH(int, streamNum);
    QFETCH(int, streamDen);
    QFETCH(QString, text);
    QFETCH(int, rate);
    const SourceFrameRate r = sourceFrameRate(info, streamNum, streamDen);
    QCOMPARE(r.text, text);
    QCOMPARE(r.rate, rate);
}

// The job texts use a carriage return between lines and start with a blank and the bare file name.
// 3723000000 µs is 01:02:03. The input text writes ", FrameRate" with one blank; the output head
// writes ",  FrameRate" with two.
void TestAddVideos::jobTexts()
{
    SourceFacts f;
    f.path = QStringLiteral("/videos/a b/Grüße 'x'.mp4");
    f.videoCodec = QStringLiteral("h264");
    f.audioCodec = QStringLiteral("aac");
    f.width = 1280;
    f.height = 720;
    f.frameRate = 30;
    f.durationUs = 3723000000;
    f.fileSize = 123456789012;
    QCOMPARE(inputInfoText(f),
             QStringLiteral(" Grüße 'x'.mp4\r  VCodec = h264\r  ACodec = aac\r  FrameSize = "
                            "1280x720, FrameRate = 30 fps\r  TotalTime = 01:02:03,  FileSize = "
                            "123456789012"));
    QCOMPARE(
        outputInfoHead(QStringLiteral("out_New.mp4"), {"mpeg4", "no", "320x240", "25"}),
        QStringLiteral(
            " out_New.mp4\r  VCodec = mpeg4\r  ACodec = no\r  FrameSize = 320x240,  FrameRate = 25 fps\r"));
    // The length is end minus start: 3784000000 − 61000000 = 3723000000 µs, so 01:02:03, while the
    // start 61000000 µs reads 00:01:01.
    QCOMPARE(segmentLine(61000000, 3784000000), QStringLiteral("  StartTime = 00:01:01  length = 01:02:03"));
}

// "unticked" holds track indexes that get "(aus)" after their entry. The job line is the same text
// indented by two blanks, or empty when the job text gets no tracks line.
void TestAddVideos::tracksText_data()
{
    QTest::addColumn<SourceTracks>("tracks");
    QTest::addColumn<QVector<int>>("unticked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("jobLine"); // the job text's line, "" when it has none
    const SourceTrack video = track(0, 'v', "h264");
    const SourceTracks tv{video, track(1, 'a', "ac3", "deu", 6), track(2, 'a', "aac", "eng", 2),
                          track(3, 's', "subrip", "deu"), track(4, 's', "ass", "eng")};
    QTest::newRow("TV recording") << tv << QVector<int>{}
                                  << "Ton: deu AC3 5.1, eng AAC 2.0 · Untertitel: deu SRT, eng ASS"
                                  << "  Ton: deu AC3 5.1, eng AAC 2.0 · Untertitel: deu SRT, eng ASS";
    QTest::newRow("TV recording, English sound and subtitle unticked")
        << tv << QVector<int>{2, 4} << "Ton: deu AC3 5.1, eng AAC 2.0 (aus) · Untertitel: deu SRT, eng ASS (aus)"
        << "  Ton: deu AC3 5.1, eng AAC 2.0 (aus) · Untertitel: deu SRT, eng ASS (aus)";
    // Unticking index 0, the picture, marks no sound or subtitle entry. The one sound track has no
    // language, so the job text gets no line.
    QTest::newRow("the picture's number unticked: nothing to say")
        << SourceTracks{video, track(1, 'a', "aac", "", 2)} << QVector<int>{0} << "Ton: AAC 2.0" << "";
    QTest::newRow("the one sound track unticked")
        << SourceTracks{video, track(1, 'a', "aac", "", 2)} << QVector<int>{1} << "Ton: AAC 2.0 (aus)"
        << "  Ton: AAC 2.0 (aus)";
    // A single sound track without a language adds nothing the ACodec line does not already say,
    // so the job line is empty while the tracks text is not.
    QTest::newRow("one sound track without language: the ACodec line says it all")
        << SourceTracks{video, track(1, 'a', "aac", "", 2)} << QVector<int>{} << "Ton: AAC 2.0" << "";
    QTest::newRow("one sound track with language") << SourceTracks{video, track(1, 'a', "mp3", "fra", 1)} << QVector<int>{}
                                                   << "Ton: fra MP3 mono" << "  Ton: fra MP3 mono";
    // Two sound tracks get a line even without languages, because the ACodec line cannot name
    // both.
    QTest::newRow("two sound tracks without language")
        << SourceTracks{video, track(1, 'a', "aac", "", 2), track(2, 'a', "eac3", "", 8)} << QVector<int>{}
        << "Ton: AAC 2.0, E-AC3 7.1" << "  Ton: AAC 2.0, E-AC3 7.1";
    QTest::newRow("no sound, a subtitle") << SourceTracks{video, track(1, 's', "mov_text")} << QVector<int>{} << "Untertitel: TX3G"
                                          << "  Untertitel: TX3G";
    QTest::newRow("nothing but the picture") << SourceTracks{video} << QVector<int>{} << "" << "";
    QTest::newRow("nothing known") << SourceTracks{} << QVector<int>{} << "" << "";
    // The cover and the data stream drop out of the text, and webvtt is written WebVTT.
    QTest::newRow("covers and data streams not listed")
        << SourceTracks{video, track(1, 'a', "aac", "", 1), cover(2), track(3, 'd', "bin_data"), track(4, 's', "webvtt", "eng")} << QVector<int>{}
        << "Ton: AAC mono · Untertitel: eng WebVTT" << "  Ton: AAC mono · Untertitel: eng WebVTT";
    QTest::newRow("bitmap subtitles")
        << SourceTracks{video, track(1, 's', "hdmv_pgs_subtitle", "deu"), track(2, 's', "dvb_subtitle"),
                        track(3, 's', "dvd_subtitle", "fra")} << QVector<int>{}
        << "Untertitel: deu PGS, DVB, fra VobSub" << "  Untertitel: deu PGS, DVB, fra VobSub";
    // Codec names map to short forms: pcm_s16le to PCM, truehd to TrueHD, ssa to SSA. Three
    // channels read "3 ch", eight read 7.1, and 0 channels adds nothing after Opus.
    QTest::newRow("channels and codec names")
        << SourceTracks{track(0, 'a', "pcm_s16le", "", 3), track(1, 'a', "opus", "", 0),
                        track(2, 'a', "truehd", "eng", 8), track(3, 's', "ssa")} << QVector<int>{}
        << "Ton: PCM 3 ch, Opus, eng TrueHD 7.1 · Untertitel: SSA"
        << "  Ton: PCM 3 ch, Opus, eng TrueHD 7.1 · Untertitel: SSA";
}

void TestAddVideos::tracksText()
{
    QFETCH(SourceTracks, tracks);
    QFETCH(QVector<int>, unticked);
    QFETCH(QString, text);
    QFETCH(QString, jobLine);
    QCOMPARE(vidmaro::tracksText(tracks, unticked), text);
    QCOMPARE(jobTracksLine(tracks, unticked), jobLine);
    // The job text carries the line last, when there is one; a later one replaces it.
    SourceFacts f;
    f.path = QStringLiteral("/v/a.mkv");
    const QString plain = inputInfoText(f);
    // QChar(13) is the job texts' line separator, so the tracks line, when there is one, becomes
    // the last line.
    const QString withLine = jobLine.isEmpty() ? plain : plain + QChar(13) + jobLine;
    f.tracks = jobTracksLine(tracks, unticked);
    QCOMPARE(inputInfoText(f), withLine);
    QCOMPARE(withTracksLine(plain, jobLine), withLine);
    // A job text that already ends in a tracks line has it replaced, not a second one appended.
    QCOMPARE(withTracksLine(plain + QChar(13) + QStringLiteral("  Ton: AAC 5.1"), jobLine), withLine);
}

// Only a job's input text gets the line: a task's text after a run is left as it is.
void TestAddVideos::tracksLineOnlyInJobTexts()
{
    // A task's text after a run has other lines and no leading blank, so withTracksLine must give
    // it back untouched. An empty text stays empty.
    const QString task = QStringLiteral("a_New.mp4\rVCodec = h264, ACodec = aac\rCurrent Time = 00:00:01");
    QCOMPARE(withTracksLine(task, QStringLiteral("  Ton: eng AAC 2.0")), task);
    QCOMPARE(withTracksLine(QString(), QStringLiteral("  Ton: eng AAC 2.0")), QString());
    SourceFacts f;
    f.path = QStringLiteral("/v/a.mkv");
    const QString job = inputInfoText(f);
    // A seventh line is no job's text either.
    const QString longer = job + QStringLiteral("\r  Ton: AAC\r  x");
    QCOMPARE(withTracksLine(longer, QString()), longer);
    // An empty job line removes a tracks line that is already there, giving back the plain job
    // text.
    QCOMPARE(withTracksLine(job + QStringLiteral("\r  Ton: AAC"), QString()), job);
}

void TestAddVideos::messages()
{
    // These are the exact prompt texts; later tests build their expected prompts with these
    // functions, so a change in wording is caught here alone.
    QCOMPARE(zeroLengthMessage("/v/a.mp4"),
             QStringLiteral("Video \"/v/a.mp4\" hat Länge = 0, wird nicht bearbeitet !"));
    QCOMPARE(videoFileErrorMessage("/v/a.mp4"), QStringLiteral("Fehler in Videodatei /v/a.mp4 !!!"));
    QCOMPARE(alreadyEditedQuestion(),
             QStringLiteral("Video wurde schon bearbeitet, Eintäge korrigieren ? Dann Button \"Korrektur\""));
}

void TestAddVideos::threeVideosInDialogOrder()
{
    // Names with a blank, umlauts and single quotes test that paths reach the grids unchanged.
    const QString a = jobtest::clipCopy(QStringLiteral("add_a.mp4"));
    const QString b = jobtest::clipCopy(QStringLiteral("add b.mp4"));
    const QString c = jobtest::clipCopy(QStringLiteral("Grüße an 'Jürgen' ö.mp4"));
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;

    // AddVideoFiles takes the paths as the dialog would hand them. An empty prompt record means no
    // file was refused; on failure the shown texts are printed.
    QVERIFY(w->AddVideoFiles({a, b, c}));
    QVERIFY2(p.prompt.shown.isEmpty(), qPrintable(p.prompt.texts().join('|')));

    // One job row, one segment and one source parameter row per file, in the dialog's order.
    QCOMPARE(w->Convert_Grid->rowCount(), 4);
    QCOMPARE(w->ParamCutList->rowCount(), 5);
    QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 5);
    const QStringList files = {a, b, c};
    for (int r = 1; r <= 3; ++r) {
        const QString path = files[r - 1];
        QCOMPARE(cell(w->Convert_Grid, r, 3), path);
        QCOMPARE(
            cell(w->Convert_Grid, r, 1),
            QStringLiteral(" ") + QFileInfo(path).fileName() +
                "\r  VCodec = mpeg4\r  ACodec = aac\r  FrameSize = 64x48, FrameRate = 10 fps\r  TotalTime = "
                "00:00:02,  FileSize = " +
                QString::number(QFileInfo(path).size()));
        // The segment spans the whole video.
        QCOMPARE(cell(w->ParamCutList, r, 0), path);
        QCOMPARE(cell(w->ParamCutList, r, 3), QStringLiteral("0"));
        const qint64 end = cell(w->ParamCutList, r, 6).toLongLong();
        // A range is allowed because the clip's measured end need not be exactly 2000000 µs; its
        // length text is checked against the same cell below.
        QVERIFY2(end >= 1800000 && end <= 2100000, qPrintable(cell(w->ParamCutList, r, 6)));
        const QString output = cell(w->Convert_Grid, r, 2);
        // Headed by the name this job will get in a run.
        QVERIFY2(output.startsWith(" " + QFileInfo(path).completeBaseName() +
                                   "_New.mp4\r  VCodec = " + p.values().chosenVideoCodec + "\r"),
                 qPrintable(output));
        // The output text ends with the segment line followed by " *" and the speed factor from
        // the program values.
        QVERIFY2(output.endsWith("\r  StartTime = 00:00:00  length = " + durationText(end) + " *" +
                                 p.values().speedFactor),
                 qPrintable(output));
        // Source parameter columns are video codec, audio codec, frame size and frame rate.
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, r, 0), QStringLiteral("mpeg4"));
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, r, 1), QStringLiteral("aac"));
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, r, 2), QStringLiteral("64x48"));
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, r, 3), QStringLiteral("10"));
        // The picture: the first thumbnail shrunk into the cell, aspect kept (64x48 -> 160x120).
        const QPixmap pic = w->Convert_Grid->item(r, 0)->data(Qt::DecorationRole).value<QPixmap>();
        // The 64x48 picture is scaled by 2.5 to fit the cell, which keeps the 4:3 shape at
        // 160x120.
        QCOMPARE(pic.size(), QSize(160, 120));
    }
    // The empty row after the last segment and the last source parameters.
    QCOMPARE(cell(w->ParamCutList, 4, 0), QString());
    QCOMPARE(cell(w->SrcParams_AdvStringGrid, 4, 0), QString());
    // The hidden file list holds the chosen paths.
    QCOMPARE(w->AdvStringGrid1->rowCount(), 4);
    QCOMPARE(cell(w->AdvStringGrid1, 2, 0), b);

    // The last one is selected and shown in blue.
    QCOMPARE(w->FSelectedJobRow, 3);
    QCOMPARE(w->FSelectedJobPath, c);
    QCOMPARE(w->FSelectedJobText, cell(w->Convert_Grid, 3, 1));
    // The selected row gets the selection colour; row 2 keeps the colour of an even row.
    QCOMPARE(w->Convert_Grid->item(3, 1)->background().color(), TfrmConverter::kSelectedRowColour);
    QCOMPARE(w->Convert_Grid->item(2, 1)->background().color(), TfrmConverter::kEvenRowColour);
    // The source frame rate kept is the last added file's, 10 fps.
    QCOMPARE(w->FSourceFrameRate, 10);

    // States after adding; the decoder is left without a file, the edit window with the last video.
    QVERIFY(w->Remove_AdvGlowButton->isEnabled());
    QVERIFY(w->Clear_AdvGlowButton->isEnabled());
    QVERIFY(w->Start_AdvGlowButton->isEnabled());
    QVERIFY(w->Correction_AdvGlowButton->isEnabled());
    QVERIFY(!w->Play_AdvGlowButton->isEnabled());
    QVERIFY(!w->Videos_nur_Verbinden1->isEnabled());
    QVERIFY(!w->VideoAnzeigen1->isEnabled());
    QVERIFY(!w->Bilder_als_Video1->isEnabled());
    // The progress bar is back at 0 after the command. FAddCounter is 3 because all three files
    // were asked of the decoder.
    QCOMPARE(w->ProgressBar1->value(), 0);
    QCOMPARE(w->FAddCounter, 3);
    QVERIFY(w->FFDecoder.FileName().isEmpty());
    TfrmOption *edit = p.startup->ctx.windows.optionForm;
    QVERIFY(!edit->isVisible());
    // The edit window holds one segment in its three rows (header, segment, empty row), and its
    // end cell is the end of the last video's segment.
    QCOMPARE(edit->CutList_StringGrid->rowCount(), 3);
    QCOMPARE(edit->CutList_StringGrid->item(1, 6)->text(), cell(w->ParamCutList, 3, 6));
}

void TestAddVideos::badFilesAmongGoodOnes()
{
    // A zero-byte file and a nine-byte file get the zero-length message; twenty lines of text get
    // the video-file error.
    const QString empty = jobtest::plainFile(QStringLiteral("add_empty.mp4"), QByteArray());
    const QString tiny = jobtest::plainFile(QStringLiteral("add_tiny.mp4"), QByteArray("123456789"));
    const QString text = jobtest::plainFile(QStringLiteral("add_text.avi"),
                                            QByteArray("this is no video at all\n").repeated(20));
    const QString good = jobtest::clipCopy(QStringLiteral("add_good.mp4"));
    QVERIFY(!empty.isEmpty() && !tiny.isEmpty() && !text.isEmpty() && !good.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;

    QVERIFY(w->AddVideoFiles({empty, text, good, tiny}));
    // The files go in as empty, text, good, tiny, but both zero-length messages come before the
    // error for the text file. So the size check runs over the whole selection before any file is
    // read as video.
    QCOMPARE(p.prompt.texts(),
             QStringList({zeroLengthMessage(empty), zeroLengthMessage(tiny), videoFileErrorMessage(text)}));
    QCOMPARE(w->Convert_Grid->rowCount(), 2);
    QCOMPARE(cell(w->Convert_Grid, 1, 3), good);
    QCOMPARE(w->ParamCutList->rowCount(), 3);
    const QString log = p.startup->ctx.windows.logForm->mmoLog->toPlainText();
    QVERIFY2(log.contains("***File load error: "), qPrintable(log));
    // The refused file left the file list; the job stays.
    QCOMPARE(w->AdvStringGrid1->rowCount(), 4);
    QVERIFY(!QStringList({cell(w->AdvStringGrid1, 1, 0), cell(w->AdvStringGrid1, 2, 0),
                          cell(w->AdvStringGrid1, 3, 0)})
                 .contains(text));
    QVERIFY(w->Remove_AdvGlowButton->isEnabled());
    // Only files the decoder was asked about count.
    QCOMPARE(w->FAddCounter, 2);
}

void TestAddVideos::onlyUnreadableFileClearsList()
{
    const QString text =
        jobtest::plainFile(QStringLiteral("add_only.mkv"), QByteArray("no matroska here\n").repeated(10));
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QVERIFY(w->AddVideoFiles({text}));
    QCOMPARE(p.prompt.texts(), QStringList{videoFileErrorMessage(text)});
    QCOMPARE(w->Convert_Grid->rowCount(), 1);
    // The list-clear command ran: the list is in its empty state again.
    QVERIFY(!w->Remove_AdvGlowButton->isEnabled());
    QVERIFY(!w->Start_AdvGlowButton->isEnabled());
    QVERIFY(w->Play_AdvGlowButton->isEnabled());
    QCOMPARE(w->FAddCounter, 0);
    // Back to header plus the empty row.
    QCOMPARE(w->ParamCutList->rowCount(), 2);
}

void TestAddVideos::soundOnlyFileIsAdded()
{
    // The sound file comes first to check that a file without a picture does not stop the files
    // after it.
    const QString sound = jobtest::audioOnly();
    const QString good = jobtest::clipCopy(QStringLiteral("add_after_sound.mp4"));
    QVERIFY(!sound.isEmpty() && !good.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QVERIFY(w->AddVideoFiles({sound, good}));
    QVERIFY2(p.prompt.shown.isEmpty(), qPrintable(p.prompt.texts().join('|')));
    // No video: a job of its own with frame rate 0, then the video after it.
    QCOMPARE(w->Convert_Grid->rowCount(), 3);
    QCOMPARE(cell(w->Convert_Grid, 1, 3), sound);
    QVERIFY2(cell(w->Convert_Grid, 1, 1).contains(QStringLiteral("ACodec = aac")), qPrintable(cell(w->Convert_Grid, 1, 1)));
    QVERIFY(cell(w->Convert_Grid, 1, 1).contains(QStringLiteral("FrameRate = 0 fps")));
    QCOMPARE(cell(w->Convert_Grid, 2, 3), good);
    QVERIFY(cell(w->Convert_Grid, 2, 1).contains(QStringLiteral("FrameRate = 10 fps")));
    // One segment each, in list order, and the source parameters of both.
    QCOMPARE(w->ParamCutList->rowCount(), 4);
    QCOMPARE(cell(w->ParamCutList, 1, 0), sound);
    QCOMPARE(cell(w->ParamCutList, 2, 0), good);
    QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 4);
    QCOMPARE(cell(w->SrcParams_AdvStringGrid, 1, 1), QStringLiteral("aac"));
    // A file without video has frame rate 0 in its source parameters, as sourceFrameRate gives for
    // a description without a video line.
    QCOMPARE(cell(w->SrcParams_AdvStringGrid, 1, 3), QStringLiteral("0"));
    QCOMPARE(cell(w->SrcParams_AdvStringGrid, 2, 3), QStringLiteral("10"));
}

// Each job's text names the tracks of its own file, read when the edit window was given it.
void TestAddVideos::tracksOfTheSources()
{
    // A recording with several sound and subtitle tracks, a phone video with a cover and a
    // subtitle, a song with a cover, and a plain clip.
    const QString tv = streammedia::tvRecording();
    const QString phone = streammedia::phoneWithCover();
    const QString song = streammedia::songWithCover();
    const QString plain = jobtest::clipCopy(QStringLiteral("add_plain_after_tv.mp4"));
    QVERIFY(!tv.isEmpty() && !phone.isEmpty() && !song.isEmpty() && !plain.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QVERIFY(w->AddVideoFiles({tv, phone, song, plain}));
    QVERIFY2(p.prompt.shown.isEmpty(), qPrintable(p.prompt.texts().join('|')));
    QCOMPARE(w->Convert_Grid->rowCount(), 5);
    const QChar cr(13);
    const struct {
        QString path;
        QString lastLine; // empty: the text ends with the file size
    } expected[] = {
        {tv, QStringLiteral("  Ton: deu AC3 5.1, eng AAC 2.0 · Untertitel: deu SRT, eng ASS")},
        // The cover is no track.
        {phone, QStringLiteral("  Ton: AAC mono · Untertitel: deu TX3G")},
        // One sound track without a language: the ACodec line tells it.
        {song, QString()},
        {plain, QString()},
    };
    for (int r = 1; r <= 4; ++r) {
        const auto &e = expected[r - 1];
        QCOMPARE(cell(w->Convert_Grid, r, 3), e.path);
        const QStringList lines = cell(w->Convert_Grid, r, 1).split(cr);
        QVERIFY2(lines.value(4).startsWith(QStringLiteral("  TotalTime = ")), qPrintable(lines.join('|')));
        QCOMPARE(lines.size(), e.lastLine.isEmpty() ? 5 : 6);
        if (!e.lastLine.isEmpty())
            QCOMPARE(lines.last(), e.lastLine);
    }
    // Every track kept unless the user unticks one.
    for (const QString &path : {tv, phone, song, plain})
        QVERIFY(w->JobEffectsOf(path).untickedTracks.isEmpty());

    // The list as the user sees it (VIDMARO_SCREENSHOT_DIR set, e.g. under xvfb-run).
    const QString dir = qEnvironmentVariable("VIDMARO_SCREENSHOT_DIR");
    // The screenshot is only taken when the environment variable names a folder; otherwise the
    // window is never shown.
    if (!dir.isEmpty()) {
        w->resize(1280, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(dir + QStringLiteral("/joblist_tracks.png")));
    }
}

void TestAddVideos::progressAndDuplicates()
{
    const QString a = jobtest::clipCopy(QStringLiteral("add_same.mp4"));
    QVERIFY(!a.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QList<int> shown;
    // valueChanged fires only when the value changes, so two 100s in a row record once. The resets
    // to 0 are removed before comparing.
    connect(w->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) { shown << v; });
    QVERIFY(w->AddVideoFiles({a, a, a}));
    QVERIFY(w->AddVideoFiles({a, a, a}));
    // 0, 25, 50 for the first command, 75, 100, 100 for the second; 0 after each.
    shown.removeAll(0);
    QCOMPARE(shown, QList<int>({25, 50, 75, 100}));
    QCOMPARE(w->ProgressBar1->value(), 0);
    // The same file twice gives two jobs with one key.
    QCOMPARE(w->Convert_Grid->rowCount(), 7);
    QCOMPARE(cell(w->Convert_Grid, 6, 3), a);
    QCOMPARE(w->ParamCutList->rowCount(), 8);

    // After the clear the count starts again: two files record only 25 besides the zeros.
    w->btnClearxClick();
    shown.clear();
    QVERIFY(w->AddVideoFiles({a, a}));
    shown.removeAll(0);
    QCOMPARE(shown, QList<int>({25}));
    // The source parameters now start with the freshly added file's rate.
    QCOMPARE(cell(w->SrcParams_AdvStringGrid, 1, 3), QStringLiteral("10"));
}

void TestAddVideos::plannedNamesAreTheRunsNames()
{
    // Two jobs of one source and an output of an earlier run in the folder: each job names the
    // file it will get, numbered as the run numbers them, and the run writes exactly those.
    const QString a = jobtest::clipCopy(QStringLiteral("planned.mp4"));
    QVERIFY(!a.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    const QString out = p.dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An empty planned_New.mp4 already in the output folder makes the numbering start, so the jobs
    // plan planned_New1 and planned_New2.
    QFile old(out + QStringLiteral("/planned_New.mp4"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    w->edtOutPath_Dir->setText(out);
    QVERIFY(w->AddVideoFiles({a}));
    QVERIFY(w->AddVideoFiles({a}));
    QCOMPARE(w->Convert_Grid->rowCount(), 3);
    // The first line of the output text is the planned name with a leading blank, which mid(1)
    // drops for the comparison with the run's files.
    const QString first = cell(w->Convert_Grid, 1, 2).section(QChar(13), 0, 0);
    const QString second = cell(w->Convert_Grid, 2, 2).section(QChar(13), 0, 0);
    QCOMPARE(first, QStringLiteral(" planned_New1.mp4"));
    QCOMPARE(second, QStringLiteral(" planned_New2.mp4"));

    // Thread mode off with one task. The checks right after btnStartxClick count on the run being
    // finished when it returns.
    jobtest::setThreadMode(*p.startup, false, 1);
    w->btnStartxClick();
    QCOMPARE(w->FOutFileList.size(), 2);
    QCOMPARE(QFileInfo(w->FOutFileList[0].FileName).fileName(), first.mid(1));
    QCOMPARE(QFileInfo(w->FOutFileList[1].FileName).fileName(), second.mid(1));
    // The second file has content, so it was really written by the run and is not the empty one
    // placed before.
    QVERIFY(QFileInfo(w->FOutFileList[1].FileName).size() > 0);
}

void TestAddVideos::readOnlyFileIsTaken()
{
    // Only the size is read, so a write-protected video is added like any other.
    const QString a = jobtest::clipCopy(QStringLiteral("add_readonly.mp4"));
    QVERIFY(!a.isEmpty());
    // Read rights only, for owner, group and others.
    QVERIFY(QFile::setPermissions(a, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QVERIFY(w->AddVideoFiles({a}));
    // The owner's write right comes back before any check, so a failing check leaves no
    // write-protected fixture behind.
    QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY2(p.prompt.shown.isEmpty(), qPrintable(p.prompt.texts().join('|')));
    QCOMPARE(w->Convert_Grid->rowCount(), 2);
    QCOMPARE(cell(w->Convert_Grid, 1, 3), a);
}

void TestAddVideos::withoutAudioChannels()
{
    const QString a = jobtest::clipCopy(QStringLiteral("add_mute.mp4"));
    QVERIFY(!a.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    TParam_Form *param = p.startup->ctx.windows.paramForm;
    // No audio channels and the second video codec. The program values then hold the lower-case
    // captions, a single blank as the audio codec, and the output text reads "ACodec = no".
    param->grpAudioChannels->setItemIndex(ParamItems::ChannelsNone);
    param->grpVideoCodec->setItemIndex(1);
    QVERIFY(w->AddVideoFiles({a}));
    const ParamChoices c = param->choices();
    QCOMPARE(p.values().chosenVideoCodec, c.videoCodecCaption().toLower());
    QCOMPARE(p.values().chosenAudioCodec, QStringLiteral(" "));
    QCOMPARE(p.values().chosenFrameSize, c.frameSizeCaption().toLower());
    const QString output = cell(w->Convert_Grid, 1, 2);
    QVERIFY2(output.startsWith(
                 " add_mute_New.mp4\r  VCodec = " + c.videoCodecCaption().toLower() +
                 "\r  ACodec = no\r  FrameSize = " + c.frameSizeCaption().toLower() + ",  FrameRate = " +
                 ParamItems::caption(ParamItems::frameRates(), c.frameRate) + " fps\r  StartTime = "),
             qPrintable(output));
}

// The unreadable file is a folder, a clip without read permission, or text that is no media.
void TestAddVideos::unreadableFileAmongGoodOnes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("no read permission") << QStringLiteral("permission");
    QTest::newRow("not media") << QStringLiteral("text");
}

// One file between two good ones cannot be taken: it is named, left out, the other two become
// jobs and the list commands are on.
void TestAddVideos::unreadableFileAmongGoodOnes()
{
    QFETCH(QString, kind);
    QString a, bad, b;
    // Three paths separated by '|' mean this process is the child started below as nobody. It
    // takes the files the parent made instead of making new ones.
    const QStringList handed = qEnvironmentVariable("VIDMARO_UNREADABLE_FILES").split(u'|');
    if (handed.size() == 3) {
        // Run again as an unprivileged user, on the files the first run made.
        a = handed[0];
        bad = handed[1];
        b = handed[2];
    } else {
        a = jobtest::clipCopy(QStringLiteral("add_before.mp4"));
        b = jobtest::clipCopy(QStringLiteral("add_after.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        if (kind == QLatin1String("folder")) {
            // A folder cannot be read as a file.
            bad = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("add_folder.mp4"));
            QDir().mkpath(bad);
        } else if (kind == QLatin1String("text")) {
            bad = jobtest::plainFile(QStringLiteral("add_words.mp4"), QByteArray("no video\n").repeated(20));
        } else {
            bad = jobtest::clipCopy(QStringLiteral("add_private.mp4"));
            QVERIFY(QFile::setPermissions(bad, QFile::ReadOwner | QFile::WriteOwner));
            // The permission case means nothing as root, who reads the file anyway.
            if (::geteuid() == 0) {
                // Root reads every file: the case runs again as nobody, who cannot read it.
                if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                    QSKIP("setpriv is needed to test as an unprivileged user");
                // The build folder may be closed to nobody (a clone in root's home): the files and
                // this test program go into a folder nobody can enter.
                QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/vidmaro-unreadable-XXXXXX"));
                QVERIFY(shared.isValid());
                // Others may list and enter the shared folder and run what is in it, but not write
                // there.
                const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                  QFile::ExeOther;
                QVERIFY(QFile::setPermissions(shared.path(), open));
                // Copies a file into the shared folder with the given rights; gives an empty path
                // when the copy or the rights fail.
                auto place = [&](const QString &file, QFile::Permissions permissions) {
                    const QString to = shared.filePath(QFileInfo(file).fileName());
                    return QFile::copy(file, to) && QFile::setPermissions(to, permissions) ? to : QString();
                };
                a = place(a, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
                b = place(b, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
                // Only the owner, root, may read the bad clip, so nobody cannot.
                bad = place(bad, QFile::ReadOwner | QFile::WriteOwner);
                // The test program itself is copied with execute rights for others, so nobody can
                // start it.
                const QString self = place(QCoreApplication::applicationFilePath(), open);
                QVERIFY(!a.isEmpty() && !b.isEmpty() && !bad.isEmpty() && !self.isEmpty());
                QProcess child;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("VIDMARO_UNREADABLE_FILES"), QStringList{a, bad, b}.join(u'|'));
                env.insert(QStringLiteral("HOME"), QDir::tempPath());
                child.setProcessEnvironment(env);
                child.setProcessChannelMode(QProcess::MergedChannels);
                // setpriv runs the copy under nobody's user and group with no extra groups. The
                // argument names this test function and its data row, so only that case runs.
                child.start(QStringLiteral("setpriv"),
                            {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                             QStringLiteral("--clear-groups"), self,
                             QStringLiteral("unreadableFileAmongGoodOnes:no read permission")});
                QVERIFY(child.waitForFinished(120000));
                const QString out = QString::fromLocal8Bit(child.readAll());
                QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                         qPrintable(out));
                // The exit code alone would also be 0 if the row had not run, so the child's
                // output must show the PASS line for that row.
                QVERIFY2(out.contains(QStringLiteral("PASS   : TestAddVideos::unreadableFileAmongGoodOnes(no "
                                                     "read permission)")),
                         qPrintable(out));
                // The parent's part ends here; the shared folder and its copies are deleted when
                // it goes out of scope.
                return;
            }
        }
    }
    QVERIFY(!bad.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QVERIFY(w->AddVideoFiles({a, bad, b}));
    // Exactly one prompt. The text file gets the decoder's error message, while the folder and the
    // unreadable clip get a warning that names the file.
    QCOMPARE(p.prompt.shown.size(), 1);
    if (kind == QLatin1String("text")) {
        QCOMPARE(p.prompt.texts(), QStringList{videoFileErrorMessage(bad)});
    } else {
        QCOMPARE(p.prompt.shown[0].kind, ScriptedPrompt::Warning);
        QVERIFY2(p.prompt.shown[0].text.startsWith(QStringLiteral("Datei \"") + bad +
                                                   "\" kann nicht gelesen werden: "),
                 qPrintable(p.prompt.shown[0].text));
    }
    QCOMPARE(w->Convert_Grid->rowCount(), 3);
    QCOMPARE(cell(w->Convert_Grid, 1, 3), a);
    QCOMPARE(cell(w->Convert_Grid, 2, 3), b);
    QCOMPARE(cell(w->ParamCutList, 1, 0), a);
    QCOMPARE(cell(w->ParamCutList, 2, 0), b);
    for (QToolButton *button : {w->Start_AdvGlowButton, w->Correction_AdvGlowButton, w->Remove_AdvGlowButton,
                                w->Clear_AdvGlowButton})
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(w->Start1->isEnabled());
    // No busy cursor may be left on after a file was refused in the middle of the selection.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// A sound file after a video shows a picture of its own, not the video's last picture.
void TestAddVideos::soundOnlyJobHasItsOwnPicture()
{
    const QString good = jobtest::clipCopy(QStringLiteral("add_before_sound.mp4"));
    const QString sound = jobtest::audioOnly();
    QVERIFY(!good.isEmpty() && !sound.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QVERIFY(w->AddVideoFiles({good, sound}));
    QCOMPARE(w->Convert_Grid->rowCount(), 3);
    // Gives a null image when the row has no picture item, which fails the check below.
    const auto picture = [w](int row) {
        const QTableWidgetItem *item = w->Convert_Grid->item(row, 0);
        return item ? item->data(Qt::DecorationRole).value<QPixmap>().toImage() : QImage();
    };
    const QImage video = picture(1), audio = picture(2);
    QVERIFY(!video.isNull() && !audio.isNull());
    QVERIFY(video != audio);
    TfrmOption *edit = p.startup->ctx.windows.optionForm;
    // The edit window shows the sound picture. The job's picture is that same picture scaled into
    // the first column's width and the job row height, keeping its shape.
    QCOMPARE(edit->ImageEnView1->picture(), pic::audioPicture());
    QCOMPARE(audio.size(), pic::audioPicture()
                               .scaled(QSize(TfrmConverter::kColumnWidths[0], TfrmConverter::kJobRowHeight),
                                       Qt::KeepAspectRatio)
                               .size());
}

// A still picture has no duration: its total time reads "N/A", never a negative time.
void TestAddVideos::pictureWithoutDurationShowsNA()
{
    // A single frame written as png: a still picture without a duration.
    const QString png = testmedia::fixture(QStringLiteral("add_still.png"),
                                           {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"});
    const QString good = jobtest::clipCopy(QStringLiteral("add_before_still.mp4"));
    QVERIFY(!png.isEmpty() && !good.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    // After a video the edit window keeps that video's time scale, so the picture is taken.
    QVERIFY(w->AddVideoFiles({good, png}));
    QCOMPARE(w->Convert_Grid->rowCount(), 3);
    QCOMPARE(cell(w->Convert_Grid, 2, 3), png);
    QVERIFY(cell(w->Convert_Grid, 1, 1).contains(QStringLiteral("TotalTime = 00:00:02,")));
    const QString text = cell(w->Convert_Grid, 2, 1);
    QVERIFY2(text.contains(QStringLiteral("TotalTime = N/A,  FileSize = ")), qPrintable(text));
    // Both the no-value marker and 0 read "N/A"; a real time is written as usual.
    QCOMPARE(totalTimeText(nav::kNoValue), QStringLiteral("N/A"));
    QCOMPARE(totalTimeText(0), QStringLiteral("N/A"));
    QCOMPARE(totalTimeText(61000000), QStringLiteral("00:01:01"));
}

// Each opening of the video dialog starts with no file chosen, in the folder used last.
void TestAddVideos::videoDialogStartsEmptyInLastFolder()
{
    const QString a = jobtest::clipCopy(QStringLiteral("dialog_a.mp4"));
    QVERIFY(!a.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    // Opendialog1 is the dialog btnAddxClick opens. A zero timer aimed at it fires inside the
    // dialog's own event loop, once the command is waiting in it.
    QFileDialog *dialog = w->Opendialog1;
    dialog->setDirectory(QDir::tempPath());
    QTimer::singleShot(0, dialog, [dialog, a] {
        dialog->selectFile(a);
        static_cast<QDialog *>(dialog)->accept();
    });
    w->btnAddxClick();
    QCOMPARE(w->Convert_Grid->rowCount(), 2);
    // The accepted file's folder becomes the last folder.
    QCOMPARE(w->FLastOpenDir1, QFileInfo(a).absolutePath());

    // The defaults fail the checks if the timer never ran inside the dialog.
    QString nameText = QStringLiteral("not looked at");
    QString folder;
    bool anySelected = true;
    QTimer::singleShot(0, dialog, [&] {
        // fileNameEdit is the name field of Qt's widget-based file dialog. If it is absent, "no
        // name field" fails the empty-name check.
        const auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        nameText = name ? name->text() : QStringLiteral("no name field");
        folder = dialog->directory().absolutePath();
        anySelected = false;
        // Any view of the dialog with a selection counts as a file chosen in advance.
        for (const auto *view : dialog->findChildren<QAbstractItemView *>())
            anySelected = anySelected || (view->selectionModel() && view->selectionModel()->hasSelection());
        dialog->reject();
    });
    w->btnAddxClick();
    QCOMPARE(nameText, QString());
    QVERIFY(!anySelected);
    // Comparing as QDir ignores differences in how the same folder is written.
    QCOMPARE(QDir(folder), QDir(QFileInfo(a).absolutePath()));
    // The rejected dialog added nothing.
    QCOMPARE(w->Convert_Grid->rowCount(), 2);
}

// Cancelling the add command's dialog gives every control the state it had.
void TestAddVideos::cancelGivesStatesBack()
{
    jobtest::Program p;
    TfrmConverter *w = p.w;
    QFileDialog *dialog = w->Opendialog1;
    // Schedules a reject for the next opening of the dialog.
    const auto cancel = [dialog] { QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); }); };
    QVERIFY(w->Bilder_als_Video1->isEnabled());
    QVERIFY(w->Play_AdvGlowButton->isEnabled());
    cancel();
    w->btnAddxClick();
    QVERIFY(w->Bilder_als_Video1->isEnabled());
    QVERIFY(w->Play_AdvGlowButton->isEnabled());

    // In the middle of a fast join the task list stays shown and join-only mode stays on.
    w->FJoinOnlyMode = true;
    w->lvfiles->show();
    w->Check_ListBox->show();
    w->Play_AdvGlowButton->setEnabled(false);
    w->ProgressBar1->setValue(40);
    cancel();
    w->btnAddxClick();
    QVERIFY(w->FJoinOnlyMode);
    QVERIFY(!w->lvfiles->isHidden());
    QVERIFY(!w->Check_ListBox->isHidden());
    QVERIFY(!w->Play_AdvGlowButton->isEnabled());
    QVERIFY(w->Bilder_als_Video1->isEnabled());
    QCOMPARE(w->ProgressBar1->value(), 40);
}

// A session that does not use the dialogs keeps their stored folders.
void TestAddVideos::unusedDialogFoldersKept()
{
    // A folder of its own with a settings file written before the start. The folders stored there
    // must survive a session that never opens the dialogs.
    QTemporaryDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path()) + QDir::separator();
    {
        QFile f(folder + QStringLiteral("Vidmaro.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file closes at the end of the block, so its content is on disk before the program
        // reads it.
        f.write("[Frm]\nOpenDir1=/media/cam/\nOpenDir2=/media/join/\n");
    }
    ScriptedPrompt prompt;
    {
        auto startup = jobtest::startHidden(prompt, dir.path());
        // Closing the window and destroying the program at the end of the block end the session.
        // The checks below read the file only after that.
        startup->mainWindow()->close();
    }
    const IniFile ini(folder + QStringLiteral("Vidmaro.ini"));
    // The default "x" would show that the key is gone.
    QCOMPARE(ini.readString("Frm", "OpenDir1", "x"), QStringLiteral("/media/cam/"));
    QCOMPARE(ini.readString("Frm", "OpenDir2", "x"), QStringLiteral("/media/join/"));
}

void TestAddVideos::videoAlreadyInTaskList_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("jobRows");
    // Answering yes to the question adds nothing, leaving only the header; answering no adds the
    // file as a job.
    QTest::newRow("yes adds nothing") << true << 1;
    QTest::newRow("no adds") << false << 2;
}

void TestAddVideos::videoAlreadyInTaskList()
{
    QFETCH(bool, answer);
    QFETCH(int, jobRows);
    const QString a = jobtest::clipCopy(QStringLiteral("add_done.mp4"));
    QVERIFY(!a.isEmpty());
    jobtest::Program p;
    TfrmConverter *w = p.w;
    // Two task rows stand in for earlier tasks; the tree owns them. The matching one carries only
    // the bare file name, so the match is by file name.
    auto *other = new QTreeWidgetItem(w->lvfiles, QStringList{QStringLiteral("x.mp4")});
    auto *same = new QTreeWidgetItem(w->lvfiles, QStringList{QStringLiteral("add_done.mp4")});
    Q_UNUSED(other);
    Q_UNUSED(same);
    // The scripted prompt gives this answer to the one question asked.
    p.prompt.answers = {answer};
    w->AddVideoFiles({a});
    QCOMPARE(p.prompt.texts(), QStringList{alreadyEditedQuestion()});
    QCOMPARE(w->Convert_Grid->rowCount(), jobRows);
}

QTEST_MAIN(TestAddVideos)
#include "tst_addvideos.moc"
