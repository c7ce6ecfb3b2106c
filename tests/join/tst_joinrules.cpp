// Rules of the fast join: the joined video's name, the stream check's marks, the join list and
// the concat list file (written, read back by ffmpeg and by " loeschen"), and the judgement of a
// join run before anything is shown or deleted.

#include "MediaProbe.h"
#include "TestMedia.h"
#include "join/JoinRules.h"
#include "join/ToolCommands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vidmaro::join;

namespace {

// A stream summary in the form the check list holds: video codec, width, height and frame rate,
// then audio codec, sample rate and channels. Tests compare other summaries against it.
const QString kSumA =
    QStringLiteral(" - vcodec_name=mpeg4 - width=64 - height=48 - frame_rate=10 -    - acodec_name=aac"
                   " - sample_rate=44100 - channels=1");
// Same as kSumA except for a sample rate of 22050 instead of 44100, so any summary compared
// against kSumA differs from this one.
const QString kSumB =
    QStringLiteral(" - vcodec_name=mpeg4 - width=64 - height=48 - frame_rate=10 -    - acodec_name=aac"
                   " - sample_rate=22050 - channels=1");
// Taken from the library's own constant, so the expected lines follow whatever mark the code
// appends. Rows use it both as the mark to add and as a mark left by an earlier check.
const QString kAddMark = QString::fromLatin1(kAddMismatchMark);

// Exact, case-sensitive comparison handed to the library wherever it must decide whether two names
// are one file; "/v/a.mp4" and "/V/a.mp4" count as two files here.
bool byName(const QString &a, const QString &b)
{
    return a == b;
}

} // namespace

// Each slot with a _data twin is data-driven: the _data slot adds columns and rows, and the slot
// of the same name fetches one row at a time and checks one library function. Slots without a twin
// run once.
class TestJoinRules : public QObject {
    Q_OBJECT

private slots:
    // The rows show the target name rules: the separator is added only when the folder lacks one,
    // an empty folder falls back to the program folder, only the last extension is split off, and
    // a dot in a folder name is not taken as the extension.
    void targetName_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("target");
        QTest::newRow("folder with separator") << "/out/"
                                               << "/v/clip.mp4"
                                               << "/out/clip_Merged.mp4";
        QTest::newRow("folder without separator") << "/out"
                                                  << "/v/clip.mkv"
                                                  << "/out/clip_Merged.mkv";
        // The call below passes '/' as the separator, yet no '/' is expected after this
        // backslash-ended folder, and the base name must still be found after the last backslash
        // of the first video.
        QTest::newRow("windows folder") << "D:\\Out\\"
                                        << "C:\\v\\clip.avi"
                                        << "D:\\Out\\clip_Merged.avi";
        QTest::newRow("empty folder: program folder") << ""
                                                      << "/v/clip.mp4"
                                                      << "/prog/clip_Merged.mp4";
        QTest::newRow("only the last extension") << "/out/"
                                                 << "/v/a.b.mov"
                                                 << "/out/a.b_Merged.mov";
        QTest::newRow("no extension") << "/out/"
                                      << "/v/clip"
                                      << "/out/clip_Merged";
        QTest::newRow("dotted folder, no extension") << "/out/"
                                                     << "/v.d/clip"
                                                     << "/out/clip_Merged";
        QTest::newRow("blanks and apostrophe") << "/my out/"
                                               << "/my v/it's.mp4"
                                               << "/my out/it's_Merged.mp4";
    }
    void targetName()
    {
        QFETCH(QString, folder);
        QFETCH(QString, first);
        QFETCH(QString, target);
        // "/prog/" is the program folder used for the empty-folder row; every other row gives its
        // own folder.
        QCOMPARE(fastJoinTargetName(folder, first, "/prog/", u'/'), target);
    }

    // Lines alternate a name line and a summary line. So summaries sit at odd indices, and marked
    // lists those indices whose summary differs from the first summary. Example: summaries at 1, 3
    // and 5, with only 5 holding kSumB, give {5}.
    void checkMarks_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QList<int>>("marked");
        const QString n = QStringLiteral("VideoName: /v/");
        QTest::newRow("third with another sample rate")
            << QStringList{n + "1", kSumA, n + "2", kSumA, n + "3", kSumB} << kAddMark << QList<int>{5};
        QTest::newRow("all equal") << QStringList{n + "1", kSumA, n + "2", kSumA, n + "3", kSumA} << kAddMark
                                   << QList<int>{};
        QTest::newRow("check mark") << QStringList{n + "1", kSumA, n + "2", kSumB} << QStringLiteral("   *")
                                    << QList<int>{3};
        // Index 3 already ends with the mark and still differs from kSumA, so it gets the mark a
        // second time; the expected line is the old line plus one more mark.
        QTest::newRow("marked before: a second mark")
            << QStringList{n + "1", kSumA, n + "2", kSumB + kAddMark, n + "3", kSumA} << kAddMark
            << QList<int>{3};
        QTest::newRow("unreadable video")
            << QStringList{n + "1", kSumA, n + "2", "-> Fehler in Videodatei !!!"} << kAddMark
            << QList<int>{3};
        // When the first summary is the error text, every readable summary differs from it, so
        // both kSumA lines at 3 and 5 are marked.
        QTest::newRow("first unreadable: all others differ")
            << QStringList{n + "1", "-> Fehler in Videodatei !!!", n + "2", kSumA, n + "3", kSumA} << kAddMark
            << QList<int>{3, 5};
        QTest::newRow("one video") << QStringList{n + "1", kSumA} << kAddMark << QList<int>{};
        QTest::newRow("empty") << QStringList{} << kAddMark << QList<int>{};
        // The last name line has "VideoName" in its text as well, yet it is still a name line. The
        // three summaries are all equal, so nothing is marked.
        QTest::newRow("name lines are never marked")
            << QStringList{n + "1", kSumA, n + "2", kSumA, n + "3 VideoName", kSumA} << kAddMark
            << QList<int>{};
    }
    // Beyond the marked indices, the test demands that the mismatch flag is set exactly when
    // something is marked. The line count must stay the same, and every unmarked line must come
    // back unchanged.
    void checkMarks()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, mark);
        QFETCH(QList<int>, marked);
        const CheckMarks m = markCheckList(lines, mark);
        QCOMPARE(m.marked, marked);
        QCOMPARE(m.mismatch, !marked.isEmpty());
        QCOMPARE(m.lines.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(m.lines[i], marked.contains(i) ? lines[i] + mark : lines[i]);
    }

    // A name line and the summary after it belong to the same video, so rows 0 and 1 map to video
    // 0 and rows 4 and 5 to video 2. Rows outside the list give -1.
    void checkLineVideos_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("video");
        QTest::newRow("first name line") << 0 << 0;
        QTest::newRow("first summary") << 1 << 0;
        QTest::newRow("third name line") << 4 << 2;
        QTest::newRow("last summary") << 5 << 2;
        QTest::newRow("past the end") << 6 << -1;
        QTest::newRow("before the start") << -1 << -1;
    }
    void checkLineVideos()
    {
        QFETCH(int, row);
        QFETCH(int, video);
        const QStringList lines{"VideoName: /v/a.mp4", kSumA,           "VideoName: /v/b.mp4", kSumA,
                                "VideoName: /v/c.mp4", kSumB + kAddMark};
        QCOMPARE(checkLineVideo(lines, row), video);
        // Lines before the first video belong to none.
        QCOMPARE(checkLineVideo({"Check...", "VideoName: /v/a.mp4"}, 0), -1);
    }

    // Which videos fail the stream check when joining: the marks of earlier checks do not
    // count, only the summaries, so the check holds after videos were removed.
    void mismatchesWhenJoining_data()
    {
        // failed holds video indices, not line indices. The first video's summary is the
        // reference.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("failed");
        const QString unreadable = QStringLiteral("-> Fehler in Videodatei !!!");
        QTest::newRow("all equal") << QStringList{"VideoName: /v/a.mp4", kSumA, "VideoName: /v/b.mp4", kSumA}
                                   << QList<int>{};
        // kSumB differs from kSumA whether or not the mark is there, so video 2 fails.
        QTest::newRow("third differs, marked")
            << QStringList{"VideoName: /v/a.mp4", kSumA,           "VideoName: /v/b.mp4", kSumA,
                           "VideoName: /v/c.mp4", kSumB + kAddMark}
            << QList<int>{2};
        // Two marks in a row are both ignored; what is left is still kSumB, so video 1 fails.
        QTest::newRow("marked twice and with the check mark")
            << QStringList{"VideoName: /v/a.mp4", kSumA, "VideoName: /v/c.mp4", kSumB + kAddMark + "   *"}
            << QList<int>{1};
        // Without its mark, b's summary equals a's, so a list whose mismatching video was removed
        // joins without a complaint.
        QTest::newRow("the marked video removed: nothing left")
            << QStringList{"VideoName: /v/a.mp4", kSumA, "VideoName: /v/b.mp4", kSumA + kAddMark}
            << QList<int>{};
        // Both summaries carry the mark from a check against a video now gone; stripped of it,
        // they are equal, so the new first video sets the reference and nothing fails.
        QTest::newRow("first removed: compared with the new first")
            << QStringList{"VideoName: /v/c.mp4", kSumB + kAddMark, "VideoName: /v/d.mp4", kSumB + kAddMark}
            << QList<int>{};
        QTest::newRow("unreadable in the middle")
            << QStringList{"VideoName: /v/a.mp4", kSumA, "VideoName: /v/x.mp4", unreadable + kAddMark,
                           "VideoName: /v/b.mp4", kSumA}
            << QList<int>{1};
        // An unreadable first video fails itself, and it leaves no reference, so every other video
        // fails too.
        QTest::newRow("unreadable first: all")
            << QStringList{"VideoName: /v/x.mp4", unreadable, "VideoName: /v/a.mp4", kSumA + kAddMark}
            << QList<int>{0, 1};
        // A video with a name line but no summary after it counts as failing.
        QTest::newRow("name line without a summary")
            << QStringList{"VideoName: /v/a.mp4", kSumA, "VideoName: /v/b.mp4"} << QList<int>{1};
        QTest::newRow("empty") << QStringList{} << QList<int>{};
    }
    void mismatchesWhenJoining()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, failed);
        QCOMPARE(checkMismatches(lines), failed);
    }

    // Only the leading "VideoName: " is stripped, so the same text later in a path stays. The
    // question lists each path on its own line between fixed sentences.
    void checkListNamesItsVideos()
    {
        QCOMPARE(checkListVideos({"VideoName: /v/a b.mp4", kSumA, "VideoName: /v/VideoName: x.mp4", kSumB}),
                 (QStringList{"/v/a b.mp4", "/v/VideoName: x.mp4"}));
        QCOMPARE(joinMismatchQuestion({"/v/c.mp4", "/v/d.mp4"}),
                 QStringLiteral(
                     "Diese Videos haben nicht die gleichen Parameter wie Video 1:\n/v/c.mp4\n/v/d.mp4\n"
                     "Das Gesamtvideo ist evtl. nicht korrekt nutzbar. Trotzdem verbinden ?"));
    }

    // Paths with blanks, apostrophes, shell characters, umlauts and Windows separators, each of
    // which must survive the round trip.
    void joinListEntries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/v/clip.mp4";
        QTest::newRow("blank") << "/My Videos/clip 1.mp4";
        QTest::newRow("apostrophes") << "/v/it's Tom's.mp4";
        QTest::newRow("ends with apostrophe") << "/v/clip'";
        QTest::newRow("shell letters") << "/v/a;b $(rm x) `y` \"q\".mp4";
        QTest::newRow("umlauts") << "/v/Grüße ß.mp4";
        QTest::newRow("windows") << "D:\\Videos\\clip.avi";
    }
    void joinListEntries()
    {
        QFETCH(QString, path);
        const QString entry = joinListEntry(path);
        // The join list entry puts the path between single quotes without escaping, so the
        // apostrophes in "it's Tom's" stay as they are. Reading it back still gives the path, even
        // when it ends in an apostrophe.
        QCOMPARE(entry, "file '" + path + "'");
        QCOMPARE(joinListEntryPath(entry), path);
        // The concat list's own escaped line gives the same path back.
        QCOMPARE(concatListFilePaths(concatListBytes({path})), QStringList{path});
    }

    // Any line that is not a whole "file '…'" entry yields an empty string, including the bare
    // prefix and an entry with no closing quote.
    void joinListEntryPathRefusesOtherLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "";
        QTest::newRow("prefix only") << "file '";
        QTest::newRow("no closing quote") << "file '/v/a.mp4";
        QTest::newRow("check line") << "Check...";
    }
    void joinListEntryPathRefusesOtherLines()
    {
        QFETCH(QString, line);
        QCOMPARE(joinListEntryPath(line), QString());
    }

    // The expected bytes show the concat list format: CRLF after every entry, the path in UTF-8,
    // and each apostrophe written as '\'' (close quote, escaped quote, reopen), so "it's" becomes
    // it'\''s.
    void concatListFile()
    {
        const QStringList paths{"/v/a b.mp4", "/v/it's.mp4", "/v/ü.mp4"};
        const QByteArray bytes = concatListBytes(paths);
        QCOMPARE(bytes,
                 QByteArray("file '/v/a b.mp4'\r\nfile '/v/it'\\''s.mp4'\r\nfile '/v/\xc3\xbc.mp4'\r\n"));
        // The list must not begin with a UTF-8 byte order mark.
        QVERIFY(!bytes.startsWith("\xef\xbb\xbf"));
        QCOMPARE(concatListFilePaths(bytes), paths);
        // Read back just as well with LF line ends or without the last one.
        QByteArray lf = bytes;
        lf.replace("\r\n", "\n");
        lf.chop(1);
        QCOMPARE(concatListFilePaths(lf), paths);
    }

    // Names where escaping could go wrong: a tab, an apostrophe next to backslashes, a name that
    // already contains the '\'' escape text, and a hash. Each must come back byte for byte.
    void concatListKeepsEveryByte_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("tab") << "/v/a\tb.mp4";
        QTest::newRow("apostrophe before backslash") << "/v/a'\\'b.mp4";
        QTest::newRow("escape text in the name") << "/v/a'\\''b.mp4";
        QTest::newRow("hash") << "/v/#1.mp4";
    }
    void concatListKeepsEveryByte()
    {
        QFETCH(QString, path);
        QCOMPARE(concatListFilePaths(concatListBytes({path})), QStringList{path});
    }

    // A path fits only when it is non-empty and holds neither a line feed nor a carriage return.
    void lineBreaksDoNotFit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fits");
        QTest::newRow("plain") << "/v/a.mp4" << true;
        QTest::newRow("line feed") << "/v/a\nb.mp4" << false;
        QTest::newRow("carriage return") << "/v/a\rb.mp4" << false;
        QTest::newRow("empty") << "" << false;
    }
    void lineBreaksDoNotFit()
    {
        QFETCH(QString, path);
        QFETCH(bool, fits);
        // The empty path is dropped the same way as a broken one, and the entry after it is still
        // written with its CRLF, so the list never gains an empty or split entry.
        QCOMPARE(fitsConcatList(path), fits);
        // A path that does not fit would turn into two lines: it is left out.
        QCOMPARE(concatListBytes({path, "/v/b.mp4"}),
                 (fits ? concatListEntry(path).toUtf8() + "\r\n" : QByteArray()) + "file '/v/b.mp4'\r\n");
    }

    // ffmpeg's concat demuxer reads the written list byte for byte: every odd name is found.
    void ffmpegReadsTheList()
    {
        // A half-second, video-only clip; six copies joined should last about 3 s.
        const QString clip = testmedia::fixture(
            QStringLiteral("rules_clip.mp4"),
            {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-c:v", "mpeg4"});
        QVERIFY(!clip.isEmpty());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The folder itself holds a blank, apostrophes and an umlaut, so the folder part of every
        // entry needs the same escaping as the names.
        const QString folder = dir.filePath(QStringLiteral("My Vids 'x' ü"));
        QVERIFY(QDir().mkpath(folder));
        // One name per kind of odd character: blank, apostrophe, umlaut, shell characters, tab,
        // and apostrophes around a backslash.
        const QStringList names{"a b.mp4",       "it's.mp4",  "Grüße.mp4",
                                "x;$(y)`z`.mp4", "t\tab.mp4", "q'\\'.mp4"};
        QStringList paths;
        for (const QString &name : names) {
            const QString path = folder + "/" + name;
            QVERIFY(QFile::copy(clip, path));
            paths << path;
        }
        const QString list = dir.filePath(QStringLiteral("concat.dat"));
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(concatListBytes(paths));
        f.close();
        const QString out = dir.filePath(QStringLiteral("joined.mp4"));
        QString log;
        // "-safe 0" lets the concat demuxer accept these absolute paths, and "-c copy" joins the
        // streams without re-encoding.
        QCOMPARE(testmedia::runTool(
                     QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-f", "concat", "-safe", "0", "-i", list, "-c", "copy", "-y", out},
                     &log),
                 0);
        // An exit code of 0 is not enough, as the next test shows, so the log must also be free of
        // a read error naming the list.
        QVERIFY2(!joinOutputShowsReadError(log, list), qPrintable(log));
        const double d = mediatest::probeDuration(out);
        // Six parts of 0.5 s give 3.0 s, with up to 0.15 s of slack; one skipped entry would bring
        // it down to about 2.5 s and fail.
        QVERIFY2(qAbs(d - 0.5 * names.size()) < 0.15, qPrintable(QString::number(d)));
    }

    // A list entry that cannot be read: ffmpeg ends with success but leaves the rest out.
    void ffmpegSkipsAnUnreadableVideo()
    {
        // The same fixture name and arguments as in ffmpegReadsTheList.
        const QString clip = testmedia::fixture(
            QStringLiteral("rules_clip.mp4"),
            {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-c:v", "mpeg4"});
        QVERIFY(!clip.isEmpty());
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("bad.mp4"));
        QFile b(bad);
        QVERIFY(b.open(QIODevice::WriteOnly));
        // The file holds plain text only, so the concat demuxer cannot open it as media.
        b.write("no video in here");
        b.close();
        const QString list = dir.filePath(QStringLiteral("concat.dat"));
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(concatListBytes({clip, bad, clip}));
        f.close();
        QString log;
        const int rc = testmedia::runTool(QStringLiteral("ffmpeg"),
                                          {"-hide_banner", "-f", "concat", "-safe", "0", "-i", list, "-c",
                                           "copy", "-y", dir.filePath("o.mp4")},
                                          &log);
        // This only asks that the tool ran; the test does not depend on its exit code.
        QVERIFY(rc >= 0);
        QVERIFY2(joinOutputShowsReadError(log, list), qPrintable(log));
        // With the read error found in the log, the run must be judged a failure whatever its exit
        // code and whatever the size of its output.
        QVERIFY(!joinSucceeded(QStringLiteral("output"), rc == 0, joinOutputShowsReadError(log, list),
                               QFileInfo(dir.filePath("o.mp4")).size()));
    }

    // A read error is a line that reports a failure together with the list path: "Invalid data
    // found" after "Impossible to open", or ": Input/output error" even after a \r progress
    // update. Merely naming the list, as in "Input #0, concat, from", is no error.
    void readErrorInOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("error");
        QTest::newRow("clean run") << "Input #0, concat, from '/p/concat.dat':\nframe=   30 fps=0.0\r"
                                   << false;
        QTest::newRow("concat could not open")
            << "[concat @ 0x1] Impossible to open '/v/b.mp4'\n/p/concat.dat: Invalid data found\n"
            << true;
        QTest::newRow("read error line only") << "frame=10\r/p/concat.dat: Input/output error\n" << true;
        QTest::newRow("list named in a harmless line") << "Input #0, concat, from '/p/concat.dat':\n"
                                                       << false;
    }
    void readErrorInOutput()
    {
        QFETCH(QString, output);
        QFETCH(bool, error);
        QCOMPARE(joinOutputShowsReadError(output, "/p/concat.dat"), error);
    }

    // Only the first row is a success: the run ended well, there was no read error and the target
    // size is above zero. A size of -1 is used for a missing target, and an existing 5000-byte
    // target does not rescue a bad exit code or a left-out video.
    void judgement_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("endedWell");
        QTest::addColumn<bool>("readError");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("joined");
        QTest::newRow("joined") << "frame=..." << true << false << qint64(1000) << true;
        QTest::newRow("tool missing") << "Fehler!" << false << false << qint64(-1) << false;
        QTest::newRow("failed run") << "Fehler!" << false << false << qint64(-1) << false;
        QTest::newRow("no target") << "frame=..." << true << false << qint64(-1) << false;
        QTest::newRow("empty target") << "frame=..." << true << false << qint64(0) << false;
        QTest::newRow("exit code bad, old target kept") << "text" << false << false << qint64(5000) << false;
        QTest::newRow("a video was left out") << "frame=..." << true << true << qint64(5000) << false;
    }
    void judgement()
    {
        QFETCH(QString, result);
        QFETCH(bool, endedWell);
        QFETCH(bool, readError);
        QFETCH(qint64, size);
        QFETCH(bool, joined);
        QCOMPARE(joinSucceeded(result, endedWell, readError, size), joined);
    }

    // Nothing is deleted after a failed join. The target is never deleted, even when it is listed,
    // and a path listed twice is deleted once.
    void deleting_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QStringList>("deleted");
        QTest::newRow("after a join")
            << QStringList{"/v/a.mp4", "/v/b.mp4"} << true << QStringList{"/v/a.mp4", "/v/b.mp4"};
        QTest::newRow("after a failed join") << QStringList{"/v/a.mp4", "/v/b.mp4"} << false << QStringList{};
        QTest::newRow("never the target")
            << QStringList{"/v/a.mp4", "/o/a_Merged.mp4"} << true << QStringList{"/v/a.mp4"};
        QTest::newRow("a video listed twice")
            << QStringList{"/v/a.mp4", "/v/a.mp4"} << true << QStringList{"/v/a.mp4"};
    }
    void deleting()
    {
        QFETCH(QStringList, listed);
        QFETCH(bool, joined);
        QFETCH(QStringList, deleted);
        // byName decides which listed entry is the target "/o/a_Merged.mp4".
        QCOMPARE(filesToDeleteAfterJoin(listed, "/o/a_Merged.mp4", joined, byName), deleted);
    }

    // The run's outputs go for good, the user's own videos only to the trash, and nothing at
    // all after a join that was not checked.
    void afterTheJoin_data()
    {
        // removed holds files gone for good and trashed holds files moved to the trash; joined
        // false must leave both empty.
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("runOutputs");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("trashed");
        const QStringList ab{"/v/a.mp4", "/v/b.mp4"};
        QTest::newRow("fast join: the user's videos to the trash")
            << ab << QStringList{} << true << QStringList{} << ab;
        QTest::newRow("join after a run: its outputs removed") << ab << ab << true << ab << QStringList{};
        QTest::newRow("not checked: nothing") << ab << ab << false << QStringList{} << QStringList{};
        QTest::newRow("not checked, fast join: nothing")
            << ab << QStringList{} << false << QStringList{} << QStringList{};
        // Only b is an output of the run, so b is removed for good while a, the user's own video,
        // goes to the trash.
        QTest::newRow("only outputs of the run go for good")
            << ab << QStringList{"/v/b.mp4"} << true << QStringList{"/v/b.mp4"} << QStringList{"/v/a.mp4"};
        QTest::newRow("never the target") << QStringList{"/v/a.mp4", "/o/a_Merged.mp4"} << QStringList{}
                                          << true << QStringList{} << QStringList{"/v/a.mp4"};
    }
    void afterTheJoin()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, runOutputs);
        QFETCH(bool, joined);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, trashed);
        // joinCleanup splits the listed files into those two lists; the target is kept out of
        // both.
        const JoinCleanup c = joinCleanup(listed, runOutputs, "/o/a_Merged.mp4", joined, byName);
        QCOMPARE(c.removeForGood, removed);
        QCOMPARE(c.toTrash, trashed);
    }

    // True only when some input equals the target under the given comparison; an empty input list
    // gives false.
    void targetAmongTheInputs()
    {
        QVERIFY(targetAmongInputs("/o/a_Merged.mp4", {"/o/a.mp4", "/o/a_Merged.mp4"}, byName));
        QVERIFY(!targetAmongInputs("/o/a_Merged.mp4", {"/o/a.mp4", "/o/b.mp4"}, byName));
        QVERIFY(!targetAmongInputs("/o/a_Merged.mp4", {}, byName));
        // The window's comparison says whether two names are one file.
        const auto caseBlind = [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        };
        // Drive letter, folder, name and extension all differ in case and still match under the
        // case-blind comparison.
        QVERIFY(targetAmongInputs("D:\\Out\\A_Merged.mp4", {"d:\\out\\a_merged.MP4"}, caseBlind));
    }

    // The fixed German texts shown to the user. trashQuestion switches to the singular "Video" for
    // a count of 1.
    void texts()
    {
        QCOMPARE(overwriteQuestion("/o/a_Merged.mp4"),
                 QStringLiteral(
                     "Das Video /o/a_Merged.mp4 ist schon vorhanden,\n jetzt trotzdem überschreiben ?"));
        QCOMPARE(showJoinedQuestion("/o/a_Merged.mp4"),
                 QStringLiteral("Gesamtvideo /o/a_Merged.mp4 jetzt anzeigen ?"));
        QCOMPARE(tooFewVideosMessage(), QStringLiteral("Es müssen mindestens 2 Videos ausgewählt werden !"));
        QCOMPARE(mismatchMessage(),
                 QStringLiteral(
                     "Videos sollten die gleiche Parameter für VideoCodec, Bildgröße, Framerate, AudioCodec, "
                     "Samplerate und Tonkanäle wie Video 1 haben !\nSonst ist das Video evtl. nicht korrekt "
                     "nutzbar, Fehler siehe Anzeige ! Zum beheben Videos ins richtige Format konvertieren"));
        // Only the end of the message is pinned: a colon, a blank and the path.
        QVERIFY(joinFailedMessage("/o/x.mp4").endsWith(": /o/x.mp4"));
        QCOMPARE(trashQuestion(2),
                 QStringLiteral("2 Videos nach dem Verbinden in den Papierkorb verschieben?"));
        QCOMPARE(trashQuestion(1),
                 QStringLiteral("1 Video nach dem Verbinden in den Papierkorb verschieben?"));
        // The paths that could not be trashed follow a colon, one per line.
        QVERIFY(notTrashedMessage({"/v/a.mp4", "/v/b.mp4"}).endsWith(":\n/v/a.mp4\n/v/b.mp4"));
        QCOMPARE(notTrashedLogLine("/v/a.mp4"),
                 QStringLiteral("***Nicht in den Papierkorb verschoben, bleibt erhalten: /v/a.mp4"));
    }
};

// QTEST_MAIN supplies main and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestJoinRules)
#include "tst_joinrules.moc"
