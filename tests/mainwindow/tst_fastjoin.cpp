// The fast join through the real main window: the stream check of "+AddVideos" and "Check
// Videos", adding in two goes, odd paths joined for real, " loeschen" after a good and after a
// failed join (the user's videos only ever to the trash, asked once a session), joins refused
// for a wrong length, the temporary file and its renaming, Stop and closing during a join, too
// few videos, an existing target, a target that is one of the inputs; TV recordings whose
// tracks differ refused, and alike ones joined with every track; and the join at the end of a
// conversion run with " verbinden". HOME and XDG_DATA_HOME point into the test's folder, so
// the trash is the test's own.

#include "JoinStreamMedia.h"
#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "common/ProgramValues.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "helper_joinmedia.h"
#include "join/JoinCheck.h"
#include "join/JoinRules.h"
#include "join/ToolRunner.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/types.h>

using namespace vidmaro;
using namespace vidmaro::join;

namespace {

// Drives the main window's fast join end to end. Each case builds small MP4 or MKV clips, hands
// them to AddJoinFiles (checkOnly false for "+AddVideos", true for "Check Videos"), then calls
// StartVerbinden1Click or btnStartxClick and inspects the task, join and check lists, the prompts,
// the log, the trash and the output folder. JoinPrompt records every message and takes answers
// from a scripted queue, so a case sets FPrompt.answers before the call that asks. init builds a
// new program, new folders and a new home per case, and cleanup destroys the program, so no case
// sees another's state. Where ffmpeg's behaviour must be forced, a shell script named ffmpeg is
// written into the program folder.
QString summary(int sampleRate)
{
    return QStringLiteral(" - vcodec_name=mpeg4 - width=64 - height=48 - frame_rate=10 -    - acodec_name=aac"
                          " - sample_rate=%1 - channels=1")
        .arg(sampleRate);
}

// The marks the window appends to a summary line that differs from the first video's. The add
// command and the check use different marks, so each streamCheck row names the one it expects.
const QString kAddMark = QString::fromLatin1(kAddMismatchMark);
const QString kCheckMark = QString::fromLatin1(kCheckMismatchMark);

// Scripted answers, and a look at the files at the moment a question is asked.
class JoinPrompt : public ScriptedPrompt {
public:
    // Called with each question's text before an answer is taken, so a case can record what is on
    // disk while the window waits. A null function means no look is taken.
    std::function<void(const QString &)> onQuestion;
    bool question(const QString &text, QWidget *parent) override
    {
        if (onQuestion)
            onQuestion(text);
        // The answer itself is still left to ScriptedPrompt's queue or default; the hook only
        // observes.
        return ScriptedPrompt::question(text, parent);
    }
};

// 1 s of picture whose sound runs 1 s longer: the next part's picture would start a second
// late, so a join with it comes out too long.
QString longSoundClip(const QString &path)
{
    // The picture lasts 1 s and the sine 2 s, and without -shortest both run to their end, which
    // gives the longer sound. An empty result from fixture means the clip could not be made.
    const QString source = testmedia::fixture(
        QStringLiteral("join_long_sound.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac"});
    // The folder may not exist yet. An older file at the path must go because QFile::copy does not
    // overwrite.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    // An empty string signals failure, either of the fixture or of the copy, and callers test for
    // it with isEmpty.
    return !source.isEmpty() && QFile::copy(source, path) ? path : QString();
}

// 1 s at `fps` (64x48, MPEG-4 part 2) with AAC at 44.1 kHz, copied to path.
QString rateClip(const QString &path, int fps)
{
    // -shortest cuts the sine to the picture's 1 s, so clips of different rates differ only in
    // frame rate. One fixture file is named per fps.
    const QString source = testmedia::fixture(
        QStringLiteral("join_rate_%1.mp4").arg(fps),
        {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=64x48:rate=%1:duration=1").arg(fps), "-f",
         "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "aac",
         "-shortest"});
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return !source.isEmpty() && QFile::copy(source, path) ? path : QString();
}

// Expected summary line for a rateClip of the given fps. The sample rate is fixed at 44100, as in
// rateClip.
QString rateSummary(int fps)
{
    return QStringLiteral(" - vcodec_name=mpeg4 - width=64 - height=48 - frame_rate=%1 -    - acodec_name=aac"
                          " - sample_rate=44100 - channels=1")
        .arg(fps);
}

// SHA-256 of a file's bytes, used to compare a target before and after a join. Both readings go
// through joinmedia::contents, so they are read alike.
QByteArray checksum(const QString &path)
{
    return QCryptographicHash::hash(joinmedia::contents(path), QCryptographicHash::Sha256);
}

// Writes a shell script and makes it readable, writable and executable for the owner. Returns
// false if opening fails, the write comes up short or the permissions cannot be set. Closing first
// flushes the bytes before the script can be run.
bool writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Holds the per-case state and the test slots. Members set in init are only valid between init and
// cleanup.
class TestFastJoin : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // Lives across all cases. Its messages, answers and hook are reset in init.
    JoinPrompt FPrompt;
    // Owns the whole program under test. It is reset in cleanup, so each case gets a new window.
    std::unique_ptr<Startup> FStartup;
    // Main window of FStartup and owned by it. It dangles once cleanup has reset FStartup.
    TfrmConverter *w = nullptr;
    QString FIn;  // folder of this case's videos
    QString FOut; // output folder of this case
    // Files the window asked to play. PlayFile is redirected here in init, so no player is
    // started.
    QStringList FPlayed;
    QString FTrash; // the trash of this case's home folder
    // The environment before the test. init changes HOME and XDG_DATA_HOME for each case, and
    // cleanupTestCase puts these back once at the end.
    QByteArray FOldHome, FOldDataHome;

    // Names of the trashed files, hidden ones included. The .trashinfo records are kept in the
    // info folder beside files.
    QStringList trashed() const { return QDir(FTrash + "/files").entryList(QDir::Files | QDir::Hidden); }
    // The stand-in for ffmpeg in the program folder (found before PATH's).
    QString fakeTool(const QString &name = QStringLiteral("ffmpeg")) const
    {
        // programFolder is used as a prefix with no separator added, as listFile also does, so it
        // is taken to end in a slash.
        return FStartup->values.programFolder + name;
    }

    // Texts of every row of the check list, in order. Each accepted video gives a "VideoName:"
    // line followed by its summary line.
    QStringList checkLines() const
    {
        QStringList lines;
        for (int i = 0; i < w->Check_ListBox->count(); ++i)
            lines << w->Check_ListBox->item(i)->text();
        return lines;
    }
    // The concat list file a join writes in the program folder. init removes it, so a case can
    // tell whether a join got as far as writing its list.
    QString listFile() const { return FStartup->values.programFolder + QStringLiteral("concat.dat"); }

    // The list as the join leaves it: empty, join-only mode and the join-ready flag off.
    void checkCleared()
    {
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QCOMPARE(w->Concat_ListBox->count(), 0);
        QCOMPARE(w->Check_ListBox->count(), 0);
        QVERIFY(w->Check_ListBox->isHidden());
        QVERIFY(!w->FJoinOnlyMode);
        QVERIFY(!FStartup->values.joinReady);
        // A join that ran must leave the progress bar back at 0.
        QCOMPARE(w->ProgressBar1->value(), 0);
        QVERIFY(w->Add_AdvGlowButton->isEnabled());
        QVERIFY(!w->StartVerbinden1->isEnabled()); // nothing left to join
    }

    // Concat_CheckBoxClick is called by hand because a programmatic setChecked does not emit
    // clicked. " loeschen" is ticked after " verbinden".
    void tickDeleteSingles()
    {
        w->Concat_CheckBox->setChecked(true);
        w->Concat_CheckBoxClick();
        w->DelConCat_CheckBox->setChecked(true);
    }

    // A conversion run's set-up as the add command leaves it: segments (source, start µs, end µs),
    // the run mode, overwriting on and " verbinden" ticked.
    void prepareRun(const QList<std::tuple<QString, qint64, qint64>> &segments, bool threadMode, int tasks)
    {
        // The jobtest helpers write the segments and the run mode into the program's state, as an
        // add command would.
        jobtest::setSegments(*FStartup, segments);
        jobtest::setThreadMode(*FStartup, threadMode, tasks);
        w->Overwrite_CheckBox->setChecked(true);
        w->Concat_CheckBox->setChecked(true);
        w->Concat_CheckBoxClick();
        // Clears messages from the set-up, so the case sees only those of the run.
        FPrompt.shown.clear();
    }

private slots:
    void initTestCase()
    {
        // Saved once before any case, since init overwrites both.
        FOldHome = qgetenv("HOME");
        FOldDataHome = qgetenv("XDG_DATA_HOME");
    }
    void cleanupTestCase()
    {
        qputenv("HOME", FOldHome);
        qputenv("XDG_DATA_HOME", FOldDataHome);
    }

    // Runs before each case: a new program with hidden windows, in and out folders of its own, and
    // a home of its own.
    void init()
    {
        FStartup = jobtest::startHidden(FPrompt, FDir.path());
        w = FStartup->mainWindow();
        // The millisecond stamp keeps each case's in, out and home folders apart. They share the
        // one QTemporaryDir, which lives for the whole test.
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        FIn = FDir.filePath("in" + stamp + "/");
        FOut = FDir.filePath("out" + stamp + "/");
        QDir().mkpath(FIn);
        QDir().mkpath(FOut);
        // A list file left by an earlier case would make the checks that no list file was written
        // meaningless.
        QFile::remove(listFile());
        w->edtOutPath_Dir->setText(FOut);
        // Overwriting is off by default, so an existing target leads to a question. Cases that
        // need overwriting tick it themselves.
        w->Overwrite_CheckBox->setChecked(false);
        // A fresh home, on the videos' file system, so the trash is this case's own.
        const QString home = FDir.filePath("home" + stamp);
        QDir().mkpath(home);
        // encodeName gives the path in the local file-name encoding, which is what the environment
        // holds.
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
        // The freedesktop trash under the data home: files/ holds the trashed files and info/
        // holds one .trashinfo per file.
        FTrash = home + "/.local/share/Trash";
        FPlayed.clear();
        // PlayFile is the window's hook for opening a joined video. Recording the calls lets a
        // case check whether a Ja to the show question led to playing.
        w->PlayFile = [this](const QString &file) { FPlayed << file; };
        FPrompt.shown.clear();
        FPrompt.answers.clear();
        FPrompt.onQuestion = nullptr;
    }
    void cleanup()
    {
        // Hooks capture references to locals of a finished case. The hook is dropped before the
        // window is torn down, in case that asks anything.
        FPrompt.onQuestion = nullptr;
        // Destroys the program and its window, so the next init starts from nothing.
        FStartup.reset();
        QFile::remove(FDir.filePath("ffmpeg"));
    }

    // ---- Collecting with the stream check ----

    void streamCheck_data()
    {
        QTest::addColumn<bool>("checkOnly");
        QTest::addColumn<int>("thirdRate");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("listShown");
        // The check shows its list even when all summaries match. The add command shows the list
        // only when a summary differs.
        QTest::newRow("+AddVideos, third with another sample rate") << false << 22050 << kAddMark << true;
        QTest::newRow("Check Videos, third with another sample rate") << true << 22050 << kCheckMark << true;
        QTest::newRow("+AddVideos, all equal") << false << 44100 << QString() << false;
        QTest::newRow("Check Videos, all equal: list shown anyway") << true << 44100 << QString() << true;
    }
    void streamCheck()
    {
        QFETCH(bool, checkOnly);
        QFETCH(int, thirdRate);
        QFETCH(QString, mark);
        QFETCH(bool, listShown);
        // copyTo's second argument sets the sound's sample rate. Without it the clip has 44100 Hz,
        // as the expected summary(44100) lines show.
        const QStringList files{joinmedia::copyTo(FIn + "a.mp4"), joinmedia::copyTo(FIn + "b.mp4"),
                                joinmedia::copyTo(FIn + "c.mp4", thirdRate)};
        // An empty path means a clip could not be made.
        QVERIFY(!files.contains(QString()));

        // The first video is the comparison base. Only a summary that differs from it gets the
        // mark.
        QVERIFY(w->AddJoinFiles(files, checkOnly));
        const QStringList lines = checkLines();
        QCOMPARE(lines.size(), 6);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines[2 * i], "VideoName: " + files[i]);
        QCOMPARE(lines[1], summary(44100));
        QCOMPARE(lines[3], summary(44100));
        // With thirdRate 44100 the mark is empty, so the third summary must match exactly.
        QCOMPARE(lines[5], summary(thirdRate) + mark);
        QCOMPARE(!w->Check_ListBox->isHidden(), listShown);
        // A mismatch brings exactly one message, and equal summaries bring none.
        QCOMPARE(FPrompt.texts(), mark.isEmpty() ? QStringList{} : QStringList{mismatchMessage()});

        // One task-list row and one join-list line per video, in order.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 3);
        QCOMPARE(w->Concat_ListBox->count(), 3);
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem *row = w->lvfiles->topLevelItem(i);
            QCOMPARE(row->text(0), QFileInfo(files[i]).fileName());
            QCOMPARE(row->text(1), QStringLiteral("concat"));
            QCOMPARE(row->text(3), files[i]);
            // Columns 2 and 4 to 7 stay empty for join rows. Column 1 holds the job kind "concat"
            // and column 3 the full path.
            for (int c : {2, 4, 5, 6, 7})
                QVERIFY(row->text(c).isEmpty());
            // Join-list lines have ffmpeg's concat-list form, with the path in single quotes.
            QCOMPARE(w->Concat_ListBox->item(i)->text(), "file '" + files[i] + "'");
        }
        // The target is the first video's base name plus _Merged with its extension, in the output
        // folder set when collecting.
        QCOMPARE(w->FJoinTargetName, FOut + "a_Merged.mp4");
        QVERIFY(w->FJoinOnlyMode);
        QVERIFY(!w->lvfiles->isHidden());
        QVERIFY(w->StartVerbinden1->isEnabled());
        // While a join collection is pending, the add and correction buttons are off. Remove and
        // clear stay on, so the collection can still be edited.
        QVERIFY(!w->Add_AdvGlowButton->isEnabled());
        QVERIFY(!w->Correction_AdvGlowButton->isEnabled());
        QVERIFY(w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(w->Clear_AdvGlowButton->isEnabled());
        QCOMPARE(w->ProgressBar1->value(), 0);
    }

    void addInTwoGoes()
    {
        // c, with another sample rate, is added second, so in the second go it is compared with a.
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString c = joinmedia::copyTo(FIn + "c.mp4", 22050);
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        QVERIFY(w->AddJoinFiles({a}, false));
        // One video alone cannot be joined. The join command comes on only once there are two.
        QVERIFY(!w->StartVerbinden1->isEnabled());
        QVERIFY(w->AddJoinFiles({c}, false));
        QVERIFY(w->StartVerbinden1->isEnabled());
        // Index 3 is c's summary line, marked against a.
        QCOMPARE(checkLines().value(3), summary(22050) + kAddMark);

        // A later go neither changes the target nor the comparison base; the mark is set again.
        w->edtOutPath_Dir->setText(FOut + "elsewhere/");
        QVERIFY(w->AddJoinFiles({b}, false));
        const QStringList lines = checkLines();
        QCOMPARE(lines,
                 (QStringList{"VideoName: " + a, summary(44100), "VideoName: " + c,
                              summary(22050) + kAddMark + kAddMark, "VideoName: " + b, summary(44100)}));
        QCOMPARE(w->FJoinTargetName, FOut + "a_Merged.mp4");
        // Both the second and the third go found c differing, and each showed the message once.
        QCOMPARE(FPrompt.texts(), (QStringList{mismatchMessage(), mismatchMessage()}));
        QCOMPARE(w->Concat_ListBox->count(), 3);
        QCOMPARE(w->Concat_ListBox->item(2)->text(), "file '" + b + "'");
    }

    // Lines an earlier check or run left in the hidden check list must not become the base.
    void newCollectionStartsAFreshCheckList()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // Leftovers: a summary with another rate, a stray line, and a join-list entry for a file
        // that does not exist. None of them may survive into the new collection.
        w->Check_ListBox->addItem(summary(22050));
        w->Check_ListBox->addItem(QStringLiteral("Check..."));
        w->Concat_ListBox->addItem(QStringLiteral("file '/gone/old_New.mp4'"));
        QVERIFY(w->AddJoinFiles({a, b}, false));
        QCOMPARE(checkLines(),
                 (QStringList{"VideoName: " + a, summary(44100), "VideoName: " + b, summary(44100)}));
        QCOMPARE(w->Concat_ListBox->count(), 2);
        // Had the leftover 22050 Hz summary become the base, both videos would have been marked
        // and a message shown.
        QVERIFY(FPrompt.shown.isEmpty());
    }

    void addRefusedWhileJoinPendingOrRunning()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        QVERIFY(!a.isEmpty());
        // joinReady set means a join is waiting. The add command then refuses and adds no row.
        FStartup->values.joinReady = true;
        QVERIFY(!w->AddJoinFiles({a}, false));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QVERIFY(w->FJoinOnlyMode);
        // "Check Videos" does not look at the flag.
        QVERIFY(w->AddJoinFiles({a}, true));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        FStartup->values.joinReady = false;
        // A running conversion owns the task list.
        w->FRunActive = true;
        QVERIFY(!w->AddJoinFiles({a}, true));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        w->FRunActive = false;
    }

    // The tool runs keep the window live: a command reached meanwhile must not change the lists.
    void commandsWaitWhileAToolRuns()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // Start is enabled by hand, so the case can see it turned off while the tool runs and back
        // on afterwards.
        w->Start_AdvGlowButton->setEnabled(true);
        w->Start1->setEnabled(true);
        bool reached = false;
        bool startOffMeanwhile = false;
        // nestedAdd starts true, so the case also fails if the slot never ran.
        bool nestedAdd = true;
        // A zero-time timer fires only when the event loop runs. Here that happens inside
        // AddJoinFiles while it waits on the tool. The slot then tries a nested check and a join.
        QTimer::singleShot(0, w, [&] {
            reached = true;
            startOffMeanwhile = !w->Start_AdvGlowButton->isEnabled() && !w->Start1->isEnabled() &&
                                !w->Clear_AdvGlowButton->isEnabled() && !w->Remove_AdvGlowButton->isEnabled();
            // This must come back false and change nothing. The join command that follows must
            // neither join nor ask, as the empty prompt log shows.
            nestedAdd = w->AddJoinFiles({b}, true);
            w->StartVerbinden1Click();
        });
        QVERIFY(w->AddJoinFiles({a, b}, false));
        QVERIFY(reached);
        QVERIFY(startOffMeanwhile);
        QVERIFY(!nestedAdd);
        QVERIFY(FPrompt.shown.isEmpty());
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        // Still two videos with two check lines each: the nested b was not added a second time.
        QCOMPARE(checkLines().size(), 4);
        // Afterwards the start command has its state back.
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Start1->isEnabled());
    }

    void lineBreakInPathRefused()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        // A newline in a path cannot stand as one line of the list file. This video is refused
        // with its own message, and the others are taken.
        const QString odd = joinmedia::copyTo(FIn + "two\nlines.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !odd.isEmpty() && !b.isEmpty());
        QVERIFY(w->AddJoinFiles({odd, a, b}, false));
        QCOMPARE(FPrompt.texts(), QStringList{lineBreakInPathMessage(odd)});
        // The refused video came first, yet the target is named after a, the first video taken.
        QCOMPARE(w->FJoinTargetName, FOut + "a_Merged.mp4");
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->Concat_ListBox->item(1)->text(), "file '" + b + "'");
        QCOMPARE(checkLines().size(), 4);
    }

    // ---- Joining for real ----

    void joinThree()
    {
        const QStringList files{joinmedia::copyTo(FIn + "a.mp4"), joinmedia::copyTo(FIn + "b.mp4"),
                                joinmedia::copyTo(FIn + "c.mp4")};
        QVERIFY(!files.contains(QString()));
        QVERIFY(w->AddJoinFiles(files, false));
        const QString target = FOut + "a_Merged.mp4";
        FPrompt.shown.clear();
        // One Ja, for the question whether to show the joined video. The Ja sends the target to
        // PlayFile.
        FPrompt.answers = {true};

        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
        QCOMPARE(FPlayed, QStringList{target});
        const double d = mediatest::probeDuration(target);
        // Three 1 s clips: the join must last 3 s, within 0.15 s.
        QVERIFY2(qAbs(d - 3.0) < 0.15, qPrintable(QString::number(d)));
        qInfo("joined %s: %.3f s, %lld bytes", qPrintable(QFileInfo(target).fileName()), d,
              QFileInfo(target).size());
        checkCleared();
        // The list file is left in place, one CR LF line per video; " loeschen" was off.
        QCOMPARE(joinmedia::contents(listFile()), concatListBytes(files));
        for (const QString &f : files)
            QVERIFY(QFileInfo::exists(f));
        // joinPartName is the temporary name the tool writes to. It must be gone once the join has
        // been renamed to the target.
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
    }

    // A marked video may still be joined, but one whose sound the tool cannot join (another
    // sample rate: a second of sound comes out as noise and goes missing) is refused with the
    // lengths, and no joined video is left.
    void joinWithAnotherSampleRateRefused()
    {
        const QStringList files{joinmedia::copyTo(FIn + "a.mp4"), joinmedia::copyTo(FIn + "b.mp4"),
                                joinmedia::copyTo(FIn + "c.mp4", 22050)};
        QVERIFY(!files.contains(QString()));
        QVERIFY(w->AddJoinFiles(files, false));
        const QString target = FOut + "a_Merged.mp4";
        // " loeschen" is ticked to show that a refused join deletes nothing.
        tickDeleteSingles();
        FPrompt.shown.clear();
        // Ja to the mismatch question, so the join is tried and then found wrong.
        FPrompt.answers = {true};

        w->StartVerbinden1Click();
        // Two messages: the mismatch question naming only c, then the warning.
        QCOMPARE(FPrompt.shown.size(), 2);
        QCOMPARE(FPrompt.texts().first(), joinMismatchQuestion({files[2]}));
        QCOMPARE(FPrompt.shown.last().kind, ScriptedPrompt::Warning);
        const QString message = FPrompt.texts().last();
        QVERIFY2(message.startsWith("Verbinden fehlgeschlagen: Das Gesamtvideo " + target),
                 qPrintable(message));
        // The warning lists the sound's length on a line of its own, after the target's name.
        QVERIFY2(message.contains("\nTon: "), qPrintable(message));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        for (const QString &f : files)
            QVERIFY(QFileInfo::exists(f));
        QVERIFY(trashed().isEmpty());
        QVERIFY(FPlayed.isEmpty());
        checkCleared();
    }

    // A TV recording with German and English sound and two subtitles: a second one alike is
    // taken, one without the English sound or with another subtitle codec is not (named with its
    // stream, in the log too); the joined video has every track of the two, in their order.
    void tvRecordingsJoinedWithEveryTrack()
    {
        // Copies under a chosen name. An empty source or a failed copy yields an empty string.
        const auto copy = [this](const QString &from, const QString &name) {
            const QString to = FIn + name;
            return !from.isEmpty() && QFile::copy(from, to) ? to : QString();
        };
        const QString a = copy(streammedia::tvRecording(), "Tatort 1.mkv");
        const QString b = copy(joinstreams::tvAgain(), "Tatort 2.mkv");
        const QString noEnglish = copy(joinstreams::tvWithoutEnglish(), "ohne eng.mkv");
        const QString srt = copy(joinstreams::tvSubtitleSrt(), "nur srt.mkv");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !noEnglish.isEmpty() && !srt.isEmpty());

        QVERIFY(w->AddJoinFiles({a, noEnglish, b, srt}, false));
        // The refusal names a stream with its number, type, language and codec. Here the first
        // video's English sound has no match in the candidate.
        const QString missing = QStringLiteral("Stream #0:2 (Ton eng aac stereo) des ersten Videos fehlt.");
        // Here a stream is present but has another codec than the first video's.
        const QString codec =
            QStringLiteral("Stream #0:4 (Untertitel eng subrip): Codec subrip statt ass wie im ersten Video.");
        QCOMPARE(FPrompt.texts(), (QStringList{streamsRefusedMessage(noEnglish, missing),
                                               streamsRefusedMessage(srt, codec)}));
        // Only a and b are taken. b is second in the task list, although it was third among the
        // files given.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->lvfiles->topLevelItem(1)->text(3), b);
        QCOMPARE(w->Concat_ListBox->count(), 2);
        const QStringList lines = checkLines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], "VideoName: " + a);
        QCOMPARE(lines[2], "VideoName: " + b);
        // The two accepted summaries are equal, so the second gets no mark.
        QCOMPARE(lines[3], lines[1]); // no mark
        const QString log = FStartup->ctx.windows.logForm->mmoLog->toPlainText();
        QVERIFY2(log.contains("***Nicht zum Verbinden genommen: " + noEnglish + " " + missing), qPrintable(log));
        QVERIFY2(log.contains("***Nicht zum Verbinden genommen: " + srt + " " + codec), qPrintable(log));

        const QString target = FOut + "Tatort 1_Merged.mkv";
        FPrompt.shown.clear();
        // Nein to showing the video, so FPlayed stays empty and the file is probed instead.
        FPrompt.answers = {false};
        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
        const mediatest::MediaFacts joined = mediatest::probeMedia(target);
        QVERIFY2(joined.ok, qPrintable(joined.error));
        QStringList streams;
        for (const mediatest::StreamFacts &st : joined.streams)
            streams << QStringLiteral("%1 %2 %3 %4").arg(st.type, st.codec, st.tags.value("language")).arg(st.channels);
        // The sound is made AAC, as it always was; the subtitles are copied.
        QCOMPARE(streams, (QStringList{"video h264  0", "audio aac deu 6", "audio aac eng 2", "subtitle subrip deu 0",
                                       "subtitle ass eng 0"}));
        QVERIFY2(qAbs(*joined.format.duration - 8.0) < 0.2, qPrintable(QString::number(*joined.format.duration)));
        checkCleared();
    }

    // "+AddVideos" and then "Check Videos" on the same two files: each is listed and joined
    // once, the log says why the second ones were not taken.
    void checkOfListedVideosAddsNothing()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(w->AddJoinFiles({a, b}, false));
        // The check reaches both files already in the list. Each is skipped with a log line
        // instead of getting a second row.
        QVERIFY(w->AddJoinFiles({a, b}, true));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->Concat_ListBox->count(), 2);
        QCOMPARE(checkLines().size(), 4);
        const QString log = FStartup->ctx.windows.logForm->mmoLog->toPlainText();
        QVERIFY2(log.contains(alreadyInJoinListLogLine(a)) && log.contains(alreadyInJoinListLogLine(b)),
                 qPrintable(log));
        QVERIFY(FPrompt.shown.isEmpty());

        FPrompt.answers = {false};
        w->StartVerbinden1Click();
        const QString target = FOut + "a_Merged.mp4";
        const double d = mediatest::probeDuration(target);
        // Two 1 s clips, each joined once: 2 s.
        QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
        QCOMPARE(joinmedia::contents(listFile()), concatListBytes({a, b}));
    }

    void oddPathsJoined()
    {
        // Spaces, a quote, a shell command substitution and non-ASCII letters. If a path reached a
        // shell unquoted, the substitution would create a file named x.
        const QString folder = FIn + "My Videos/it's $(touch x); ü/";
        const QString a = joinmedia::copyTo(folder + "clip 1.mp4");
        // Both kinds of quote in one name test the quoting of the single-quoted concat list.
        const QString b = joinmedia::copyTo(folder + "Tom's \"best\" clip.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The output folder has odd characters too, since the target is built inside it.
        const QString out = FOut + "Ausgabe 'neu' ä/";
        QVERIFY(QDir().mkpath(out));
        w->edtOutPath_Dir->setText(out);

        QVERIFY(w->AddJoinFiles({a, b}, false));
        // Accepted: no blank message, equal summaries.
        QVERIFY2(FPrompt.shown.isEmpty(), qPrintable(FPrompt.texts().join('|')));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(checkLines().value(3), summary(44100));
        const QString target = out + "clip 1_Merged.mp4";
        QCOMPARE(w->FJoinTargetName, target);

        FPrompt.answers = {true};
        w->StartVerbinden1Click();
        QCOMPARE(FPlayed, QStringList{target});
        const double d = mediatest::probeDuration(target);
        QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
        // No x may appear in the temporary folder or in the program folder.
        QVERIFY(!QFileInfo::exists(FDir.filePath("x")));
        QVERIFY(!QFileInfo::exists(FStartup->values.programFolder + "x"));
        checkCleared();
    }

    // " loeschen" deletes the single videos only after a join that made the whole video.
    void deleteSingles_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("joined");
        QTest::newRow("joined: singles to the trash") << "good" << true;
        QTest::newRow("target folder missing: singles kept") << "no folder" << false;
        QTest::newRow("unreadable video in the middle: singles kept") << "bad middle" << false;
        QTest::newRow("unreadable first video: singles kept") << "bad first" << false;
    }
    void deleteSingles()
    {
        QFETCH(QString, how);
        QFETCH(bool, joined);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QStringList files{a, b};
        // A text file named .mp4 that no probe can read. It goes first or into the middle of the
        // list.
        if (how.startsWith("bad")) {
            QFile bad(FIn + "bad.mp4");
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write("no video in here, just text");
            bad.close();
            // fileName returns the path given to the constructor, here the full path.
            files.insert(how == "bad first" ? 0 : 1, bad.fileName());
        }
        if (how == "no folder")
            w->edtOutPath_Dir->setText(FOut + "missing/");
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles(files, false));
        const QString target = w->FJoinTargetName;
        FPrompt.shown.clear();

        // Ja to the first question and Nein to the second. In a good join these are the trash and
        // show questions. In a bad one the mismatch question gets the Ja, so the join is tried.
        FPrompt.answers = {true, false};

        w->StartVerbinden1Click();
        if (joined) {
            QCOMPARE(FPrompt.texts(), (QStringList{trashQuestion(2), showJoinedQuestion(target)}));
            // A good join left a non-empty target, and its singles went to the trash.
            QVERIFY(QFileInfo(target).size() > 0);
            for (const QString &f : files)
                QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
            // QDir sorts entries by name, so the order is fixed.
            QCOMPARE(trashed(), (QStringList{"a.mp4", "b.mp4"}));
        } else {
            // An unreadable video failed the stream check: asked first, then joined on Ja.
            QStringList texts{joinFailedMessage(target)};
            // An unreadable first video: every other one differs from it, as the marks show.
            if (how == "bad first")
                texts.prepend(joinMismatchQuestion({FIn + "bad.mp4", a, b}));
            else if (how == "bad middle")
                texts.prepend(joinMismatchQuestion({FIn + "bad.mp4"}));
            QCOMPARE(FPrompt.texts(), texts);
            for (const QString &f : files)
                QVERIFY2(QFileInfo::exists(f), qPrintable(f));
            QVERIFY(trashed().isEmpty());
        }
        // Whatever the outcome, no temporary file remains.
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        QVERIFY(FPlayed.isEmpty());
        checkCleared();
    }

    // The user's own videos go to the trash only once the joined video has been checked and
    // carries its name. The question names how many; after a Ja the session does not ask again,
    // after a Nein nothing goes and the next join asks again.
    void trashAskedOncePerSession_data()
    {
        QTest::addColumn<bool>("firstAnswer");
        QTest::newRow("Ja: the next join does not ask") << true;
        QTest::newRow("Nein: kept, the next join asks again") << false;
    }
    void trashAskedOncePerSession()
    {
        QFETCH(bool, firstAnswer);
        const QStringList first{joinmedia::copyTo(FIn + "a.mp4"), joinmedia::copyTo(FIn + "b.mp4")};
        const QStringList second{joinmedia::copyTo(FIn + "c.mp4"), joinmedia::copyTo(FIn + "d.mp4"),
                                 joinmedia::copyTo(FIn + "e.mp4")};
        QVERIFY(!first.contains(QString()) && !second.contains(QString()));
        // What the files look like when the trash question comes.
        QStringList atQuestion;
        // Acts only on the trash question, found by its word "Papierkorb". It records the target's
        // name, whether the part file still exists, whether every listed source exists, and the
        // target's length to one decimal.
        FPrompt.onQuestion = [&](const QString &text) {
            if (!text.contains("Papierkorb"))
                return;
            const QString target = w->FJoinTargetName;
            bool sourcesThere = true;
            for (int i = 0; i < w->Concat_ListBox->count(); ++i)
                sourcesThere =
                    sourcesThere && QFileInfo::exists(joinListEntryPath(w->Concat_ListBox->item(i)->text()));
            const double d = mediatest::probeDuration(target);
            atQuestion << QStringLiteral("%1 %2 %3")
                                  .arg(QFileInfo(target).fileName(),
                                       QFileInfo::exists(joinPartName(target)) ? "part" : "-",
                                       sourcesThere ? "sources" : "-") +
                              QStringLiteral(" %1 s").arg(d, 0, 'f', 1);
        };

        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles(first, false));
        FPrompt.shown.clear();
        // firstAnswer for the trash question and Nein for showing the video.
        FPrompt.answers = {firstAnswer, false};
        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), (QStringList{trashQuestion(2), showJoinedQuestion(FOut + "a_Merged.mp4")}));
        // At the question the join already carries its final name, no part file remains, all
        // sources are still there, and the length checked out at 2.0 s.
        QCOMPARE(atQuestion, QStringList{"a_Merged.mp4 - sources 2.0 s"});
        for (const QString &f : first)
            QCOMPARE(QFileInfo::exists(f), !firstAnswer);
        QCOMPARE(trashed(), (firstAnswer ? QStringList{"a.mp4", "b.mp4"} : QStringList{}));

        // The same session, a new collection.
        atQuestion.clear();
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles(second, false));
        FPrompt.shown.clear();
        // After an earlier Ja only the show question comes. After a Nein the trash question is
        // asked again first, and this time it gets Ja.
        FPrompt.answers = firstAnswer ? QList<bool>{false} : QList<bool>{true, false};
        w->StartVerbinden1Click();
        const QString target = FOut + "c_Merged.mp4";
        if (firstAnswer) {
            QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
            QVERIFY(atQuestion.isEmpty());
        } else {
            QCOMPARE(FPrompt.texts(), (QStringList{trashQuestion(3), showJoinedQuestion(target)}));
            QCOMPARE(atQuestion, QStringList{"c_Merged.mp4 - sources 3.0 s"});
        }
        // The second collection's videos are gone in both rows: trashed after a new Ja, or without
        // a question after the earlier Ja.
        for (const QString &f : second)
            QVERIFY2(!QFileInfo::exists(f), qPrintable(f));

        // In the trash as the desktop keeps it: each file with its information where it came from.
        QStringList expected{"c.mp4", "d.mp4", "e.mp4"};
        if (firstAnswer)
            expected = QStringList{"a.mp4", "b.mp4"} + expected;
        QCOMPARE(trashed(), expected);
        for (const QString &name : expected) {
            const QString info =
                QString::fromUtf8(joinmedia::contents(FTrash + "/info/" + name + ".trashinfo"));
            // Path= holds the video's full former path, which the trash needs to put the file
            // back.
            QVERIFY2(info.contains("Path=" + FIn + name), qPrintable(info));
            QVERIFY2(info.contains("DeletionDate="), qPrintable(info));
        }
        QVERIFY(QFileInfo(target).size() > 0);
    }

    // No trash to be had (no home folder): the videos stay where they are, named in a warning and
    // the log; nothing is deleted for good.
    void noTrashKeepsTheVideos()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // A relative HOME and an empty XDG_DATA_HOME leave no usable trash.
        qputenv("HOME", "no/home");
        qputenv("XDG_DATA_HOME", "");
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, b}, false));
        const QString target = w->FJoinTargetName;
        FPrompt.shown.clear();
        // Ja to trashing and Nein to showing the joined video.
        FPrompt.answers = {true, false};

        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(),
                 (QStringList{trashQuestion(2), notTrashedMessage({a, b}), showJoinedQuestion(target)}));
        // The message between the two questions is a warning that names the videos kept.
        QCOMPARE(FPrompt.shown.at(1).kind, ScriptedPrompt::Warning);
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(b));
        QVERIFY(QFileInfo(target).size() > 0);
        const QString log = FStartup->ctx.windows.logForm->mmoLog->toPlainText();
        QVERIFY2(log.contains(notTrashedLogLine(a)) && log.contains(notTrashedLogLine(b)), qPrintable(log));
    }

    // A join that comes out wrong, or that ffprobe cannot read back, is no joined video: the
    // videos stay, nothing is asked about the trash, and an older target keeps every byte.
    void uncheckedJoinKeepsEverything_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("olderTarget");
        QTest::addColumn<QString>("named");
        // These rows let the real ffmpeg join. The result comes out too long, and the message
        // names the picture's length.
        QTest::newRow("sound 1 s past the picture") << "long sound" << false << "\nBild: ";
        QTest::newRow("sound 1 s past the picture, older target kept") << "long sound" << true << "\nBild: ";
        QTest::newRow("ffmpeg ends well but writes no video, older target kept")
            << "no video" << true << ".part";
    }
    void uncheckedJoinKeepsEverything()
    {
        QFETCH(QString, how);
        QFETCH(bool, olderTarget);
        QFETCH(QString, named);
        const QString a =
            how == "long sound" ? longSoundClip(FIn + "a.mp4") : joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString target = FOut + "a_Merged.mp4";
        // An older target with known bytes. Overwriting is ticked, so no question about it is
        // asked.
        if (olderTarget) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older joined video");
            old.close();
            w->Overwrite_CheckBox->setChecked(true);
        }
        // Taken before the join. Without an older target, both this value and the later one are of
        // a missing file, so the comparison also shows that nothing was left behind.
        const QByteArray before = checksum(target);
        if (how == "no video")
            QVERIFY(writeScript(fakeTool(),
                                "#!/bin/sh\nfor last; do :; done\necho 'no video' > \"$last\"\nexit 0\n"));
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, b}, false));
        QCOMPARE(w->FJoinTargetName, target);
        FPrompt.shown.clear();
        // Every question would get Ja, so any refusal comes from the code and not from a Nein.
        FPrompt.defaultAnswer = true;

        w->StartVerbinden1Click();
        FPrompt.defaultAnswer = false;
        // Only the warning: no trash question and no show question.
        QCOMPARE(FPrompt.shown.size(), 1);
        QCOMPARE(FPrompt.shown.first().kind, ScriptedPrompt::Warning);
        const QString message = FPrompt.texts().first();
        QVERIFY2(message.startsWith("Verbinden fehlgeschlagen: "), qPrintable(message));
        QVERIFY2(message.contains(target) && message.contains(named), qPrintable(message));
        const QString log = FStartup->ctx.windows.logForm->mmoLog->toPlainText();
        QVERIFY2(log.contains("***Verbinden fehlgeschlagen: "), qPrintable(log));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(b));
        QVERIFY(trashed().isEmpty());
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        // An older target survives a failed join. Without one, nothing exists at the target.
        QCOMPARE(QFileInfo::exists(target), olderTarget);
        QCOMPARE(checksum(target), before);
        QVERIFY(FPlayed.isEmpty());
        checkCleared();
    }

    // ffmpeg writes the temporary name, told the format; the older video keeps its name and
    // bytes until the checked join replaces it.
    void writesThePartThenRenames()
    {
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString target = FOut + "a_Merged.mp4";
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older joined video");
        }
        w->Overwrite_CheckBox->setChecked(true);
        // The real tool, looked up on PATH. The program folder, where the script goes, is not
        // searched by findExecutable.
        const QString real = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!real.isEmpty());
        const QString args = FDir.filePath("args.txt"), during = FDir.filePath("during.txt");
        // The script writes its arguments one per line, copies the target's bytes as they are when
        // the tool starts, then execs the real ffmpeg with the same arguments.
        QVERIFY(writeScript(fakeTool(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(args) +
                                            "'\ncat '" + QFile::encodeName(target) + "' > '" +
                                            QFile::encodeName(during) + "'\nexec '" +
                                            QFile::encodeName(real) + "' \"$@\"\n"));
        QVERIFY(w->AddJoinFiles({a, b}, false));
        FPrompt.shown.clear();

        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
        const QStringList given =
            QString::fromUtf8(joinmedia::contents(args)).split('\n', Qt::SkipEmptyParts);
        // The last four arguments: -y, an explicit mp4 format, and the part name. The format must
        // be given because ffmpeg picks a format from the extension, and .part names none.
        QCOMPARE(given.mid(given.size() - 4), (QStringList{"-y", "-f", "mp4", target + ".part"}));
        // When the tool started, the older video still had its name and its bytes.
        QCOMPARE(joinmedia::contents(during), QByteArray("an older joined video"));
        const double d = mediatest::probeDuration(target);
        QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
        // After the rename the part file is gone, and the target holds the 2 s join.
        QVERIFY(!QFileInfo::exists(target + ".part"));
    }

    // "Stop" during the join ends the tool; so does closing the window, which then asks nothing.
    // Either way: no joined video, no temporary file, the videos kept.
    void stoppedDuringTheJoin_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Stop") << false;
        QTest::newRow("window closed") << true;
    }
    void stoppedDuringTheJoin()
    {
        QFETCH(bool, byClosing);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString pidFile = FDir.filePath("pid");
        QFile::remove(pidFile);
        // The script writes partial output and its own pid, then execs sleep 60. The pid it wrote
        // is therefore the process that must be ended.
        QVERIFY(
            writeScript(fakeTool(), "#!/bin/sh\nfor last; do :; done\necho partial > \"$last\"\necho $$ > '" +
                                        QFile::encodeName(pidFile) + "'\nexec sleep 60\n"));
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, b}, false));
        const QString target = w->FJoinTargetName;
        FPrompt.shown.clear();
        FPrompt.defaultAnswer = true;

        qint64 pid = 0;
        bool stopOffered = false;
        QTimer poll;
        // Polls every 20 ms until the pid is written and the part file exists, so the tool is
        // known to be running. It then notes whether Stop is offered and either stops or closes.
        connect(&poll, &QTimer::timeout, this, [&] {
            pid = joinmedia::contents(pidFile).trimmed().toLongLong();
            if (pid <= 0 || !QFileInfo::exists(joinPartName(target)))
                return;
            poll.stop();
            stopOffered = w->Stop_AdvGlowButton->isEnabled();
            if (byClosing)
                w->close();
            else
                w->Stop_AdvGlowButton->click();
        });
        poll.start(20);
        w->StartVerbinden1Click();
        // StartVerbinden1Click has returned, so the default Ja is no longer needed.
        FPrompt.defaultAnswer = false;

        QVERIFY(stopOffered);
        // Closing asks nothing and shows nothing. Stop shows the stopped message.
        QCOMPARE(FPrompt.texts(), byClosing ? QStringList{} : QStringList{joinStoppedMessage(target)});
        QVERIFY(pid > 0);
        // kill with signal 0 only tests for the process, and ESRCH means no such process remains.
        QVERIFY2(::kill(pid_t(pid), 0) == -1 && errno == ESRCH, "the stopped tool still runs");
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(b));
        QVERIFY(trashed().isEmpty());
        QVERIFY(!w->Stop_AdvGlowButton->isEnabled());
        QVERIFY(FPlayed.isEmpty());
    }

    // A join the tool did not make: its own message when it is missing, else the failure
    // message; never the question to show it, and " loeschen" keeps the videos.
    void toolTrouble_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("ffmpeg missing") << true;
        QTest::newRow("ffmpeg ends well but writes nothing") << false;
    }
    void toolTrouble()
    {
        QFETCH(bool, missing);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, b}, false));
        const QString target = w->FJoinTargetName;
        FPrompt.shown.clear();

        // The program folder comes before PATH: a stand-in there, or no tool anywhere.
        const QString fake = FStartup->values.programFolder + "ffmpeg";
        // For the missing case PATH is pointed at an empty folder. The scope guard restores PATH
        // and removes the script even when a check returns early.
        const QByteArray path = qgetenv("PATH");
        const QString empty = FDir.filePath("no-tools");
        QDir().mkpath(empty);
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            QFile::remove(fake);
        });
        if (missing) {
            qputenv("PATH", QFile::encodeName(empty));
        } else {
            QFile script(fake);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Exits 0 without writing anything: success is reported, but no file exists.
            script.write("#!/bin/sh\nexit 0\n");
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        w->StartVerbinden1Click();

        // The missing tool gets its own message. A tool that wrote nothing gets the general
        // failure message.
        QCOMPARE(FPrompt.texts(),
                 QStringList{missing ? join::ToolRunner::missingToolMessage() : joinFailedMessage(target)});
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFileInfo::exists(a));
        QVERIFY(QFileInfo::exists(b));
        QVERIFY(FPlayed.isEmpty());
        checkCleared();
    }

    void tooFewVideos_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
    }
    void tooFewVideos()
    {
        QFETCH(int, count);
        if (count > 0)
            QVERIFY(w->AddJoinFiles({joinmedia::copyTo(FIn + "a.mp4")}, false));
        // A non-zero bar, to see that the refusal resets it.
        w->ProgressBar1->setValue(40);
        FPrompt.shown.clear();
        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{tooFewVideosMessage()});
        QCOMPARE(w->ProgressBar1->value(), 0);
        // The join is refused before the list file or anything in the output folder is written.
        QVERIFY(!QFileInfo::exists(listFile()));
        QVERIFY(QDir(FOut).entryList(QDir::Files).isEmpty());
        // The refusal keeps the collection as it was.
        QCOMPARE(w->lvfiles->topLevelItemCount(), count);
    }

    void existingTarget_data()
    {
        QTest::addColumn<bool>("overwriteTicked");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("not ticked, Nein: left untouched") << false << false << false;
        QTest::newRow("not ticked, Ja: replaced") << false << true << true;
        QTest::newRow("Überschreiben ticked: replaced without a question") << true << false << true;
    }
    void existingTarget()
    {
        QFETCH(bool, overwriteTicked);
        QFETCH(bool, answer);
        QFETCH(bool, replaced);
        const QString a = joinmedia::copyTo(FIn + "a.mp4");
        const QString b = joinmedia::copyTo(FIn + "b.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString target = FOut + "a_Merged.mp4";
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older joined video");
        }
        w->Overwrite_CheckBox->setChecked(overwriteTicked);
        QVERIFY(w->AddJoinFiles({a, b}, false));
        FPrompt.shown.clear();
        // answer is for the overwrite question when it comes. When overwrite is ticked there is no
        // such question, and the first answer, false, goes to the show question.
        FPrompt.answers = {answer, false};

        w->StartVerbinden1Click();
        const QStringList texts = FPrompt.texts();
        // The overwrite question is asked only when overwriting is not ticked.
        QCOMPARE(texts.contains(overwriteQuestion(target)), !overwriteTicked);
        if (replaced) {
            QVERIFY(texts.contains(showJoinedQuestion(target)));
            const double d = mediatest::probeDuration(target);
            QVERIFY2(qAbs(d - 2.0) < 0.15, qPrintable(QString::number(d)));
            checkCleared();
        } else {
            // A Nein to overwriting stops before any list file is written and keeps the
            // collection.
            QCOMPARE(texts, QStringList{overwriteQuestion(target)});
            QCOMPARE(joinmedia::contents(target), QByteArray("an older joined video"));
            QVERIFY(!QFileInfo::exists(listFile()));
            QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        }
    }

    // ffmpeg would overwrite a video it is reading: such a join is refused, nothing touched.
    void targetAmongTheVideos()
    {
        const QString a = joinmedia::copyTo(FOut + "a.mp4");
        // A file already named like the target, made one of the inputs. Its other sample rate
        // would also raise the mismatch question.
        const QString merged = joinmedia::copyTo(FOut + "a_Merged.mp4", 22050);
        QVERIFY(!a.isEmpty() && !merged.isEmpty());
        const QByteArray before = joinmedia::contents(merged);
        // Overwriting and " loeschen" are ticked, so no overwrite question stands in the way of
        // the input check.
        w->Overwrite_CheckBox->setChecked(true);
        tickDeleteSingles();
        QVERIFY(w->AddJoinFiles({a, merged}, false));
        QCOMPARE(w->FJoinTargetName, merged);
        FPrompt.shown.clear();
        w->StartVerbinden1Click();
        // The only message. The mismatch question does not come, so the check that the target is
        // an input comes before it.
        QCOMPARE(FPrompt.texts(), QStringList{targetIsInputMessage(merged)});
        QCOMPARE(joinmedia::contents(merged), before);
        QVERIFY(QFileInfo::exists(a));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
    }

    // ---- Removing from the check view, joining what failed the check ----

    // The check list lies over the task list; a line picked there (either of a video's two) is
    // removed with its video: task row, join-list entry and both check lines.
    void removeInTheCheckView_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("line");
        QTest::newRow("AuswahlEntfernen, summary line clicked") << "button" << 5;
        QTest::newRow("AuswahlEntfernen, name line clicked") << "button" << 4;
        QTest::newRow("Entf") << "Entf" << 5;
        QTest::newRow("pop-up menu on the line") << "menu" << 5;
        QTest::newRow("picked with the arrow keys") << "keys" << 5;
    }
    void removeInTheCheckView()
    {
        QFETCH(QString, how);
        QFETCH(int, line);
        const QString a = rateClip(FIn + "a.mp4", 25), b = rateClip(FIn + "b.mp4", 25);
        const QString c = rateClip(FIn + "c.mp4", 24);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // Shown and active because the case clicks and types into the real widgets.
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(w->AddJoinFiles({a, b, c}, true));
        QCOMPARE(FPrompt.texts(), QStringList{mismatchMessage()});
        // c at 24 fps differs from a at 25, and its summary, at index 5, carries the check mark.
        QVERIFY(checkLines().value(5).endsWith(kCheckMark));
        QListWidget *check = w->Check_ListBox;
        QVERIFY(check->isVisible());
        // Centre of a row's rectangle, used for clicks and for the menu position.
        const auto at = [check](int row) { return check->visualItemRect(check->item(row)).center(); };

        if (how == "menu") {
            // The signal is emitted directly, so the window's menu opens without a real right
            // click.
            emit check->customContextMenuRequested(at(line));
            QTRY_VERIFY(w->PopupMenu1->isVisible());
            QVERIFY(w->mnuRemove->isEnabled());
            w->mnuRemove->trigger();
            w->PopupMenu1->close();
        } else {
            if (how == "keys") {
                // Clicking a's name line picks a. End then moves to the last line, c's summary.
                QTest::mouseClick(check->viewport(), Qt::LeftButton, {}, at(0));
                QCOMPARE(w->FSelectedJobText, QStringLiteral("a.mp4"));
                QTest::keyClick(check, Qt::Key_End);
            } else {
                QTest::mouseClick(check->viewport(), Qt::LeftButton, {}, at(line));
            }
            // Whichever of c's two lines is current, the window picks c.
            QCOMPARE(w->FSelectedJobText, QStringLiteral("c.mp4"));
            if (how == "Entf") {
                check->setFocus();
                QTRY_VERIFY(check->hasFocus());
                QTest::keyClick(check, Qt::Key_Delete);
            } else {
                w->Remove_AdvGlowButton->click();
            }
        }

        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->lvfiles->topLevelItem(0)->text(0), QStringLiteral("a.mp4"));
        QCOMPARE(w->lvfiles->topLevelItem(1)->text(0), QStringLiteral("b.mp4"));
        QCOMPARE(w->Concat_ListBox->count(), 2);
        QCOMPARE(w->Concat_ListBox->item(1)->text(), joinListEntry(b));
        // Both of c's lines are gone. a and b keep their lines, unmarked.
        QCOMPARE(checkLines(),
                 (QStringList{"VideoName: " + a, rateSummary(25), "VideoName: " + b, rateSummary(25)}));
        // The check view stays over the task list after a removal.
        QVERIFY(check->isVisible());
        QVERIFY(w->FJoinOnlyMode);

        // What is left passes the check: joined without a question about it.
        FPrompt.shown.clear();
        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(FOut + "a_Merged.mp4")});
        w->hide();
    }

    // "StartVerbinden" on videos that failed the stream check asks first, naming them.
    void joinAfterAFailedCheckAsks_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Ja: joined") << true;
        QTest::newRow("Nein: nothing joined, the list kept") << false;
    }
    void joinAfterAFailedCheckAsks()
    {
        QFETCH(bool, answer);
        const QString a = rateClip(FIn + "a.mp4", 25), c = rateClip(FIn + "c.mp4", 24);
        const QString b = rateClip(FIn + "b.mp4", 25);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // c, at 24 fps, sits in the middle. Only c is named as differing.
        QVERIFY(w->AddJoinFiles({a, c, b}, false));
        const QString target = FOut + "a_Merged.mp4";
        FPrompt.shown.clear();
        // answer is for the mismatch question, and Nein is for showing the video.
        FPrompt.answers = {answer, false};

        w->StartVerbinden1Click();
        QCOMPARE(FPrompt.texts().value(0), joinMismatchQuestion({c}));
        if (answer) {
            QCOMPARE(FPrompt.texts(), (QStringList{joinMismatchQuestion({c}), showJoinedQuestion(target)}));
            const double d = mediatest::probeDuration(target);
            // Ja joins all three 1 s clips, c included: 3 s.
            QVERIFY2(qAbs(d - 3.0) < 0.15, qPrintable(QString::number(d)));
            checkCleared();
        } else {
            QCOMPARE(FPrompt.texts().size(), 1);
            QVERIFY(!QFileInfo::exists(target));
            // A Nein writes no list file and leaves the collection and both lists untouched.
            QVERIFY(!QFileInfo::exists(listFile()));
            QCOMPARE(w->lvfiles->topLevelItemCount(), 3);
            QCOMPARE(w->Concat_ListBox->count(), 3);
            QCOMPARE(checkLines().size(), 6);
        }
    }

    // ---- The join at the end of a conversion run ----

    void runWithJoin_data()
    {
        QTest::addColumn<bool>("threadMode");
        QTest::addColumn<bool>("deleteSingles");
        QTest::newRow("inside the start command") << false << false;
        QTest::newRow("two worker threads, singles deleted") << true << true;
    }
    void runWithJoin()
    {
        QFETCH(bool, threadMode);
        QFETCH(bool, deleteSingles);
        const QStringList sources{joinmedia::copyTo(FIn + "one.mp4"), joinmedia::copyTo(FIn + "two.mp4"),
                                  joinmedia::copyTo(FIn + "three.mp4")};
        QVERIFY(!sources.contains(QString()));
        // Three segments: 1 s, 0.5 s and 1 s.
        prepareRun({{sources[0], 0, 1000000}, {sources[1], 250000, 750000}, {sources[2], 0, 1000000}},
                   threadMode, threadMode ? 2 : 1);
        w->DelConCat_CheckBox->setChecked(deleteSingles);
        // Lines of an earlier fast-join check stay in the hidden check list; they are no check
        // of the run's outputs and ask nothing.
        w->Check_ListBox->addItems({"VideoName: /x/a.mp4", summary(44100), "VideoName: /x/b.mp4", summary(22050)});

        w->btnStartxClick();
        const QString target = w->FJoinTargetName;
        // The target is named after the first source. Only the prefix is checked, since the
        // extension is whatever the run's output format gives.
        QVERIFY2(target.startsWith(FOut + "one_Merged."), qPrintable(target));
        QStringList singles;
        // The join list holds the run's outputs, not its sources.
        for (int i = 0; i < w->Concat_ListBox->count(); ++i)
            singles << joinListEntryPath(w->Concat_ListBox->item(i)->text());
        QCOMPARE(singles.size(), 3);
        // The start command returns without waiting for the join.
        QVERIFY(!QFileInfo::exists(target));

        // Waits up to 120 s for the run and the join.
        QTRY_VERIFY_WITH_TIMEOUT(FPrompt.texts().contains(showJoinedQuestion(target)), 120000);
        QVERIFY2(!FPrompt.texts().contains(joinFailedMessage(target)), qPrintable(FPrompt.texts().join('|')));
        // With a join to follow, the run's own success message is not shown.
        QVERIFY(!FPrompt.texts().contains(QStringLiteral("Konvertierung erfolgreich beendet !")));
        const double d = mediatest::probeDuration(target);
        // 1 + 0.5 + 1 = 2.5 s, within 0.3 s.
        QVERIFY2(qAbs(d - 2.5) < 0.3, qPrintable(QString::number(d)));
        qInfo("joined after the run %s: %.3f s, %lld bytes", qPrintable(QFileInfo(target).fileName()), d,
              QFileInfo(target).size());
        // The run's outputs are removed with " loeschen" ticked and kept otherwise. The sources
        // are always kept.
        for (const QString &s : singles)
            QCOMPARE(QFileInfo::exists(s), !deleteSingles);
        for (const QString &s : sources)
            QVERIFY(QFileInfo::exists(s));
        // The run's own outputs are removed as they always were: nothing asked, nothing in the trash.
        QCOMPARE(FPrompt.texts(), QStringList{showJoinedQuestion(target)});
        QVERIFY(trashed().isEmpty());
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        checkCleared();
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        // ConCat_Timer must not be left running after the join.
        QVERIFY(!w->ConCat_Timer.isActive());
    }

    // The run's join that cannot be checked keeps the run's outputs, " loeschen" or not.
    void runJoinNotChecked()
    {
        const QStringList sources{joinmedia::copyTo(FIn + "one.mp4"), joinmedia::copyTo(FIn + "two.mp4")};
        QVERIFY(!sources.contains(QString()));
        prepareRun({{sources[0], 0, 1000000}, {sources[1], 0, 1000000}}, false, 1);
        w->DelConCat_CheckBox->setChecked(true);
        // The tool writes text where the joined video should be, so the join cannot be checked.
        QVERIFY(writeScript(fakeTool(),
                            "#!/bin/sh\nfor last; do :; done\necho 'no video' > \"$last\"\nexit 0\n"));

        w->btnStartxClick();
        const QString target = w->FJoinTargetName;
        QStringList outputs;
        for (int i = 0; i < w->Concat_ListBox->count(); ++i)
            outputs << joinListEntryPath(w->Concat_ListBox->item(i)->text());
        QCOMPARE(outputs.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!FPrompt.texts().isEmpty(), 120000);
        // The message may come before the list is cleared, so the case waits for both.
        QTRY_VERIFY_WITH_TIMEOUT(w->lvfiles->topLevelItemCount() == 0, 10000);
        QCOMPARE(FPrompt.shown.size(), 1);
        QVERIFY2(FPrompt.texts().first().startsWith("Verbinden fehlgeschlagen: "),
                 qPrintable(FPrompt.texts().first()));
        for (const QString &o : outputs)
            QVERIFY2(QFileInfo(o).size() > 0, qPrintable(o));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        QVERIFY(trashed().isEmpty());
    }

    void runWithJoinOneTask()
    {
        const QString source = joinmedia::copyTo(FIn + "one.mp4");
        QVERIFY(!source.isEmpty());
        prepareRun({{source, 0, 1000000}}, false, 1);

        w->btnStartxClick();
        // One output leaves nothing to join. The run ends with Start enabled and no join pending.
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(!FStartup->values.joinReady);
        QVERIFY(!w->ConCat_Timer.isActive());
        // Let any timer that might have been started run out: nothing is joined or asked.
        QTest::qWait(800);
        QVERIFY(FPrompt.shown.isEmpty());
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        // The single output was still made.
        QVERIFY(w->FOutFileList.value(0).Produced);
        QVERIFY(!QFileInfo::exists(listFile()));
        // No file of any extension with _Merged in its name was written.
        QVERIFY(QDir(FOut).entryList({"*_Merged*"}, QDir::Files).isEmpty());
    }

    // Unticking " verbinden" during a run: the run ends normally and nothing waits for a join.
    void joinUntickedDuringRun()
    {
        const QString a = joinmedia::copyTo(FIn + "one.mp4");
        const QString b = joinmedia::copyTo(FIn + "two.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        prepareRun({{a, 0, 1000000}, {b, 0, 1000000}}, true, 1);

        w->btnStartxClick();
        // Unticked right after the start, while the run goes on in its worker.
        w->Concat_CheckBox->setChecked(false);
        w->Concat_CheckBoxClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 120000);
        QVERIFY(!FStartup->values.joinReady);
        QVERIFY(!w->ConCat_Timer.isActive());
        // The run's two rows stay, since no join cleared them.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QVERIFY(!FPrompt.texts().contains(showJoinedQuestion(w->FJoinTargetName)));
        QVERIFY(!QFileInfo::exists(listFile()));
    }

    // Closing the window between the end of the run and the join: no join, no message.
    void closedBeforeTheJoin()
    {
        const QString a = joinmedia::copyTo(FIn + "one.mp4");
        const QString b = joinmedia::copyTo(FIn + "two.mp4");
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        prepareRun({{a, 0, 500000}, {b, 0, 500000}}, false, 1);
        w->btnStartxClick();
        // The run ended inside the start command and left a join pending.
        QVERIFY(FStartup->values.joinReady);
        const QString target = w->FJoinTargetName;
        // The close query is called directly and must agree to close.
        QVERIFY(w->FormCloseQuery());
        // Leaves time for any pending timer to fire, so a late join or message would show.
        QTest::qWait(800);
        QVERIFY2(FPrompt.shown.isEmpty(), qPrintable(FPrompt.texts().join('|')));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(listFile()));
        QVERIFY(!w->ConCat_Timer.isActive());
    }
};

QTEST_MAIN(TestFastJoin)
#include "tst_fastjoin.moc"
