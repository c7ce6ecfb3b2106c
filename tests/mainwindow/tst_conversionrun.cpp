// The conversion run through the real main window: one task per segment, in the start command
// (thread mode off) and in two worker threads; a source that cannot be opened; a task the engine
// fails and segments it refuses; Stop during a run; and the rules behind it (output folder, copy check, progress texts, end of a task).

#include "DamagedMedia.h"
#include "MediaProbe.h"
#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "common/ProgramValues.h"
#include "controls/RadioGroup.h"
#include "controls/VideoSurface.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/RunRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"
#include "rules/ParamChoices.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

using namespace vidmaro;
using mediatest::probeDuration;

namespace {

// CR is the carriage-return character that separates the lines of every grid cell and summary
// text; each expected text in this file joins its lines with it, so a different separator fails
// those comparisons.
const QChar CR(13);

// Builds a media fixture of the given length from a test pattern at 160x120 and 10 fps, plus a 440
// Hz tone, as H.264 and AAC. The same duration string goes into both generated inputs, and
// -shortest ends the file at that length. For example, clip("run_a.mp4", 2) puts "duration=2" into
// both. Callers treat an empty path as a failed fixture.
QString clip(const QString &name, int seconds)
{
    const QString d = QString::number(seconds);
    return testmedia::fixture(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=" + d, "-f",
                                     "lavfi", "-i", "sine=frequency=440:duration=" + d, "-pix_fmt", "yuv420p",
                                     "-c:v", "libx264", "-c:a", "aac", "-shortest"});
}

} // namespace

// Each slot gets a fresh application from init() and loses it in cleanup(). Job lists, output
// lists, grid rows and recorded prompts therefore never carry over between slots. FDir lives as
// long as the object and holds every slot's folders.
class TestConversionRun : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    // Prompt handed to the started application. Slots read shown and texts() to see which messages
    // appeared and in what order, and fill answers to decide the close and exit questions ahead of
    // time.
    ScriptedPrompt FPrompt;
    // Owns the started application. Resetting it destroys the window, so w must be reassigned
    // after every restart, as init() and storedFolderWithoutSeparator do.
    std::unique_ptr<Startup> FStartup;
    // Points into FStartup's application and is valid only while FStartup holds it.
    TfrmConverter *w = nullptr;
    // Output folder of the current slot, always ending in "/". Because of the millisecond stamp,
    // each slot writes into its own folder, so a listing of FOut sees only that slot's files.
    QString FOut;

    // Reads the log window's whole text on every call. Counts taken after a run include every line
    // written since init() in this slot.
    QString log() const { return FStartup->ctx.windows.logForm->mmoLog->toPlainText(); }

    // Segment rows of the job list: source, start µs, end µs.
    void setSegments(const QList<std::tuple<QString, qint64, qint64>> &segments)
    {
        // Each row is (source, start µs, end µs). For example, {b, 500000, 1500000} cuts second
        // 0.5 to 1.5, a 1.0 s output.
        jobtest::setSegments(*FStartup, segments);
    }

    // With on false, tasks run inside the start command: startValues shows startThreadCount(false,
    // n) is 0. btnStartxClick then returns only after the whole run, which is why many slots check
    // results right after it.
    void setThreadMode(bool on, int tasks) { jobtest::setThreadMode(*FStartup, on, tasks); }

    // The state expected once a run is over: start, add, clear, remove and correction are offered
    // again, along with the Start1 action; Stop, Pause and Resume are not.
    void checkIdleButtons()
    {
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Start1->isEnabled());
        QVERIFY(w->Add_AdvGlowButton->isEnabled());
        QVERIFY(w->Clear_AdvGlowButton->isEnabled());
        QVERIFY(w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(w->Correction_AdvGlowButton->isEnabled());
        QVERIFY(!w->Stop_AdvGlowButton->isEnabled());
        QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
    }

private slots:
    // Runs before every slot. It starts a hidden application in FDir, points the output field at a
    // new folder with Overwrite ticked, and forgets prompts from the start-up.
    void init()
    {
        // The scripted prompt stays the same object across slots; only its record is cleared
        // below.
        FStartup = jobtest::startHidden(FPrompt, FDir.path());
        w = FStartup->mainWindow();
        // Uses the current milliseconds so that consecutive slots never share an output folder
        // inside the same FDir.
        FOut = FDir.filePath(QStringLiteral("out%1/").arg(QDateTime::currentMSecsSinceEpoch()));
        QDir().mkpath(FOut);
        w->edtOutPath_Dir->setText(FOut);
        w->Overwrite_CheckBox->setChecked(true);
        FPrompt.shown.clear();
    }
    // Destroys the application after each slot, so the next init() starts from an empty job list.
    void cleanup() { FStartup.reset(); }

    // ---- The run through the window ----

    void run_data()
    {
        // Both rows must give the same outputs, rows and texts; only the waiting differs.
        QTest::addColumn<bool>("threadMode");
        QTest::addColumn<int>("tasks");
        // One task in the start command: btnStartxClick returns after the run has ended.
        QTest::newRow("inside the start command") << false << 1;
        // Two worker threads: btnStartxClick returns while the tasks are still converting.
        QTest::newRow("two worker threads") << true << 2;
    }
    // The full run through the window with two segments, followed by a second run over the same
    // segments.
    void run()
    {
        // Decides whether the slot can observe the running state (thread mode) or only its end.
        QFETCH(bool, threadMode);
        QFETCH(int, tasks);
        // Two-second fixtures; the second segment below uses only a part of run_b.
        const QString a = clip("run_a.mp4", 2);
        const QString b = clip("run_b.mp4", 2);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // The first segment takes all of run_a (0 to 2 s). The second takes 0.5 to 1.5 s of run_b,
        // which is why the expected durations further down are 2.0 and 1.0.
        setSegments({{a, 0, 2000000}, {b, 500000, 1500000}});
        // tasks is only used when threadMode is on.
        setThreadMode(threadMode, tasks);

        // In thread mode this returns with the tasks queued; otherwise the run is already over.
        w->btnStartxClick();
        // Only in thread mode is there a moment when the run is visibly active.
        if (threadMode) {
            // Running: only Stop and Pause are offered.
            QVERIFY(!w->Start_AdvGlowButton->isEnabled());
            // Adding jobs is refused while the run holds the list.
            QVERIFY(!w->Add_AdvGlowButton->isEnabled());
            // Start becoming enabled again is the sign that the run ended; 120 s leaves room for
            // slow runs.
            QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 120000);
        }
        // The log is read once after the run and searched for each error marker.
        const QString text = log();
        for (const char *error : {"***File load error", "***File open error", "***Cannot do convert"})
            QVERIFY2(!text.contains(error), qPrintable(text));
        // Each of the two segments writes its registration line, its options block and its start
        // line exactly once, so each count is 2.
        QCOMPARE(text.count("***File has been added to convert list."), 2);
        QCOMPARE(text.count("------------In_Output_Options--------------------"), 2);
        QCOMPARE(text.count("---------Convert_is_running_now------------------"), 2);
        // The log names the format text of the main window's field after "-> ".
        QVERIFY(text.contains("-> " + w->OutFormat_AdvEdit->text()));

        // Outputs, with the range of the second segment.
        QCOMPARE(w->FOutFileList.size(), 2);
        // Expected output lengths in seconds, in task order; each probed length must lie within
        // 0.35 s.
        const QList<double> expected{2.0, 1.0};
        for (int i = 0; i < 2; ++i) {
            // FOutFileList keeps task order, so entry i is segment i.
            const QString target = w->FOutFileList[i].FileName;
            QVERIFY2(QFileInfo(target).size() > 0, qPrintable(target));
            // Targets are placed inside the output folder chosen in init().
            QVERIFY(target.startsWith(FOut));
            // Produced is set only for a task that finished and wrote its file.
            QVERIFY(w->FOutFileList[i].Produced);
            const double d = probeDuration(target);
            QVERIFY2(qAbs(d - expected[i]) < 0.35, qPrintable(QString::number(d)));
        }

        // Task list, grid, bar.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) {
            // Column 5 holds the progress text and column 7 the output size in bytes.
            const QTreeWidgetItem *row = w->lvfiles->topLevelItem(i);
            QCOMPARE(row->text(5), QStringLiteral("100%"));
            QCOMPARE(row->text(7).toLongLong() > 0, true);
        }
        // Column 6 of the second task shows the length of its 1 s range.
        QCOMPARE(w->lvfiles->topLevelItem(1)->text(6), QStringLiteral("00:00:01"));
        // The grid holds a header row plus one row per task: 1 + 2 = 3.
        QCOMPARE(w->Convert_Grid->rowCount(), 3);
        // Column 1 holds the input summary as inputSummaryText builds it: the name after one
        // space, then lines indented by two spaces and joined by CR. The file size at the end
        // varies, so only the start is compared.
        const QString in1 = cellText(w->Convert_Grid, 1, 1);
        QVERIFY2(in1.startsWith(" run_a.mp4" + QString(CR) + "  VCodec = h264" + CR + "  ACodec = aac" + CR +
                                "  FrameSize = 160x120, FrameRate = 10 fps" + CR +
                                "  TotalTime = 00:00:02,  FileSize = "),
                 qPrintable(in1));
        // Column 2 holds the output text: the target's file name, then codecs, and after the run a
        // progress line at 100%.
        const QString out2 = cellText(w->Convert_Grid, 2, 2);
        const QString name2 = QFileInfo(w->FOutFileList[1].FileName).fileName();
        QVERIFY2(out2.startsWith(name2 + CR + "VCodec = "), qPrintable(out2));
        QVERIFY2(out2.contains(CR + QStringLiteral("Progress = 100%, Fps = ")), qPrintable(out2));
        // Finished rows take the colours that progressRowColour gives near the end for tasks 0 and
        // 1, which are grid rows 1 and 2.
        QCOMPARE(w->Convert_Grid->item(1, 0)->background().color(), QColor(21, 21, 21));
        QCOMPARE(w->Convert_Grid->item(2, 0)->background().color(), QColor(37, 37, 37));
        // The bar is reset to 0 once the run is over.
        QCOMPARE(w->ProgressBar1->value(), 0);

        // End of the run.
        checkIdleButtons();
        // The engine keeps no task after the run, and joinReady stays false because the join box
        // is not ticked.
        QCOMPARE(w->FFEncoder.TasksCount(), 0);
        QVERIFY(!FStartup->ctx.values.joinReady);
        // The success message appears exactly once per run, not once per task.
        QCOMPARE(FPrompt.texts().count(QStringLiteral("Konvertierung erfolgreich beendet !")), 1);

        // A second run starts from empty lists: task n is still entry n everywhere.
        FPrompt.shown.clear();
        // The second run rebuilds the lists: the counts stay 2 instead of growing to 4, so task n
        // is still entry n in the task list, the join list and FOutFileList.
        w->btnStartxClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 120000);
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->Concat_ListBox->count(), 2);
        QCOMPARE(w->FOutFileList.size(), 2);
        QCOMPARE(FPrompt.texts().count(QStringLiteral("Konvertierung erfolgreich beendet !")), 1);
    }

    // With the join box ticked, the run ends by setting joinReady and shows no success message.
    // The join target is the output folder plus the first source's base name, "_Merged" and the
    // output suffix.
    void joinTickedSetsJoinReadyWithoutSuccessMessage()
    {
        const QString a = clip("run_a.mp4", 2);
        QVERIFY(!a.isEmpty());
        // Two halves of one source: both would get the target run_a_New.mp4, so distinctTarget
        // numbers the second one (run_a_New1.mp4 in the distinctTargets rows).
        setSegments({{a, 0, 1000000}, {a, 1000000, 2000000}});
        setThreadMode(false, 1);
        w->Concat_CheckBox->setChecked(true);
        w->btnStartxClick();
        // Thread mode is off, so the run is over and joinReady can be read at once.
        QVERIFY(FStartup->ctx.values.joinReady);
        QVERIFY(!FPrompt.texts().contains(QStringLiteral("Konvertierung erfolgreich beendet !")));
        // joinTargetName with the output folder and source "run_a.mp4" gives "run_a_Merged.mp4" in
        // FOut.
        QCOMPARE(w->FJoinTargetName, FOut + "run_a_Merged.mp4");
        // Both segments of the one source keep their own output.
        QCOMPARE(w->FOutFileList.size(), 2);
        // Distinct names mean that neither segment overwrote the other's output.
        QVERIFY(w->FOutFileList[0].FileName != w->FOutFileList[1].FileName);
        // Each half must probe at about 1 s.
        for (const TOutFileEntry &e : w->FOutFileList) {
            const double d = probeDuration(e.FileName);
            QVERIFY2(qAbs(d - 1.0) < 0.35, qPrintable(e.FileName + " " + QString::number(d)));
        }
        // The join list holds one "file '<path>'" line per output; row 1 belongs to the second
        // output.
        QCOMPARE(w->Concat_ListBox->item(1)->text(), "file '" + w->FOutFileList[1].FileName + "'");
    }

    // A source whose index points one picture chunk past the end of the file: the picture ends
    // there, the sound goes on. The run finishes, but says the output is incomplete (row, grid, log,
    // the closing message) instead of "erfolgreich".
    void unreadableChunkIsNotASilentSuccess()
    {
        // An 8 s fixture is read whole into memory, to be damaged there and not on disk.
        QFile clean(clip("run_8s.mp4", 8));
        QVERIFY(clean.open(QIODevice::ReadOnly));
        QByteArray bytes = clean.readAll();
        // breakChunkOffset changes the bytes as the comment above describes. Its false result
        // fails the slot before anything is written.
        QVERIFY(testmedia::breakChunkOffset(bytes, 0, 12));
        // The damaged copy lives in FDir, outside the output folder.
        const QString damaged = FDir.filePath("kaputter_index.mp4");
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Comparing the written count with the size makes sure the whole damaged file is on
            // disk before the run.
            QCOMPARE(f.write(bytes), bytes.size());
        }
        setSegments({{damaged, 0, 8000000}});
        setThreadMode(false, 1);
        // Thread mode is off, so the wait below returns at once when the run is over.
        w->btnStartxClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 120000);
        // The task still produced a file of non-zero size; only its reports differ from a success.
        QCOMPARE(w->FOutFileList.size(), 1);
        const QString out = w->FOutFileList[0].FileName;
        QVERIFY(QFileInfo(out).size() > 0);
        // The progress column says "unvollständig" in place of "100%".
        QCOMPARE(w->lvfiles->topLevelItem(0)->text(5), QStringLiteral("unvollständig"));
        // The grid's output cell names the unreadable part.
        QVERIFY2(cellText(w->Convert_Grid, 1, 2).contains(QStringLiteral("nicht lesbar")),
                 qPrintable(cellText(w->Convert_Grid, 1, 2)));
        // The log names the incomplete output by its full path, with a line saying where the video
        // ends.
        QVERIFY2(log().contains(QStringLiteral("***Unvollständig: ") + out), qPrintable(log()));
        QVERIFY2(log().contains(QStringLiteral("Das Video endet nach")), qPrintable(log()));
        // The closing message is the incomplete-run message naming only the file name, shown as a
        // warning, and there is no success message.
        QCOMPARE(FPrompt.texts(), QStringList{incompleteRunMessage({QFileInfo(out).fileName()})});
        QCOMPARE(FPrompt.shown[0].kind, ScriptedPrompt::Warning);
    }

    // A source that cannot be opened is dropped before the run; the other segment still converts.
    void sourceThatCannotBeLoaded()
    {
        const QString a = clip("run_a.mp4", 2);
        QVERIFY(!a.isEmpty());
        // A file with a media suffix but text content.
        const QString broken = FDir.filePath("kaputt.mp4");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file closes when f leaves the block, before the run reads it.
            f.write("no video in here");
        }
        // The broken source is found before the run: logged, named in a warning, left out;
        // the good segment is converted.
        setSegments({{broken, 0, 1000000}, {a, 0, 1000000}});
        // Thread mode is off, so every check below sees the finished run.
        setThreadMode(false, 1);
        // The broken source is detected at start, before any task is registered.
        w->btnStartxClick();
        // The load error line must stand alone, with an empty line before and after it. indexOf
        // returns -1 when no line matches, so at > 0 also guarantees that lines[at - 1] exists.
        const QStringList lines = log().split('\n');
        const int at = int(lines.indexOf(QRegularExpression("^\\*\\*\\*File load error: .+")));
        QVERIFY2(at > 0, qPrintable(log()));
        QVERIFY(lines[at - 1].isEmpty());
        QVERIFY(at + 1 < lines.size() && lines[at + 1].isEmpty());
        // Only the good segment reached the engine.
        QCOMPARE(log().count("Convert_is_running_now"), 1);
        // Prompts come in this order: the warning naming the broken file, then success for the
        // rest.
        QCOMPARE(FPrompt.texts(), (QStringList{sourcesNotOpenedMessage({broken}), successMessage()}));
        QCOMPARE(FPrompt.shown[0].kind, ScriptedPrompt::Warning);
        // One task row and one output: the broken segment got neither.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        QCOMPARE(w->FOutFileList.size(), 1);
        QVERIFY(w->FOutFileList[0].Produced);
        // No task is left in the engine after the run.
        QCOMPARE(w->FFEncoder.TasksCount(), 0);
        checkIdleButtons();
        // Its segment stays for a later run.
        QCOMPARE(cellText(w->ParamCutList, 1, 0), broken);

        // Nothing left to run: no list is touched, the engine is not started.
        FPrompt.shown.clear();
        // Only the broken segment is left: the run must stop before touching any list.
        setSegments({{broken, 0, 1000000}});
        w->btnStartxClick();
        // Only the warning appears; no success message, because nothing ran.
        QCOMPARE(FPrompt.texts(), QStringList{sourcesNotOpenedMessage({broken})});
        // The counts from the first run stay as they were, so the lists were not cleared.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        QCOMPARE(w->FOutFileList.size(), 1);
        // Start stays enabled because no run began.
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
    }

    // Added through the add command, one of three deleted before "Konvertieren": the other two
    // are converted, the warning names the missing one, its job stays listed; a second start
    // does the same.
    void sourceDeletedAfterAdding()
    {
        // Each source is a separate copy, so removing one does not touch the fixtures of other
        // slots.
        const QString a = jobtest::clipCopy(QStringLiteral("gone_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("gone_b.mp4"));
        const QString c = jobtest::clipCopy(QStringLiteral("gone_c.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // Three jobs through the add command: a header plus three rows gives 4 grid rows.
        QVERIFY(w->AddVideoFiles({a, b, c}));
        QCOMPARE(w->Convert_Grid->rowCount(), 4);
        // b goes missing after it was added and before the start.
        QVERIFY(QFile::remove(b));
        // Thread mode is off: each start below returns with its run over.
        setThreadMode(false, 1);
        // Two starts must give the same result: the missing job stays and is named again, and the
        // lists are rebuilt each time.
        for (int attempt = 0; attempt < 2; ++attempt) {
            FPrompt.shown.clear();
            w->btnStartxClick();
            // The warning names only b, and success follows for a and c.
            QCOMPARE(FPrompt.texts(), (QStringList{sourcesNotOpenedMessage({b}), successMessage()}));
            QCOMPARE(FPrompt.shown[0].kind, ScriptedPrompt::Warning);
            QVERIFY(FPrompt.shown[0].text.contains(b));
            // Two outputs, from a and c, in the order the jobs were added.
            QCOMPARE(w->FOutFileList.size(), 2);
            for (const TOutFileEntry &out : w->FOutFileList) {
                QVERIFY(out.Produced);
                // Each output is longer than 1.5 s.
                QVERIFY2(probeDuration(out.FileName) > 1.5, qPrintable(out.FileName));
            }
            QVERIFY(QFileInfo(w->FOutFileList[0].FileName).fileName().startsWith("gone_a"));
            QVERIFY(QFileInfo(w->FOutFileList[1].FileName).fileName().startsWith("gone_c"));
            // Two task rows, then the job whose source is missing, with its picture.
            QCOMPARE(w->Convert_Grid->rowCount(), 4);
            // Column 3 holds the source path: the two converted tasks come first, then the job
            // whose source is missing.
            QCOMPARE(cellText(w->Convert_Grid, 1, 3), a);
            QCOMPARE(cellText(w->Convert_Grid, 2, 3), c);
            QCOMPARE(cellText(w->Convert_Grid, 3, 3), b);
            // The missing job keeps its name in column 1.
            QVERIFY(cellText(w->Convert_Grid, 3, 1).contains("gone_b.mp4"));
            // It also keeps its picture, stored as decoration in column 0.
            QVERIFY(w->Convert_Grid->item(3, 0) &&
                    !w->Convert_Grid->item(3, 0)->data(Qt::DecorationRole).isNull());
            // The cut list still holds b in row 2, so a later run can take it.
            QCOMPARE(cellText(w->ParamCutList, 2, 0), b);
            // After each attempt the buttons are back in their idle state.
            checkIdleButtons();
        }
    }

    // The grid brings a task that begins into view once, and leaves the user's scrolling alone.
    void runningTaskInView()
    {
        // A fixed window size gives the grid a viewport too short for all eight rows; the window
        // must be exposed before item rectangles are meaningful.
        w->resize(1000, 600);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Eight fake tasks, built without a run.
        const int tasks = 8;
        // Row 0 is the header, so task i sits in grid row i + 1.
        w->Convert_Grid->setRowCount(tasks + 1);
        for (int i = 0; i < tasks; ++i) {
            // Rows get the job row height, so the last one falls below the viewport, as the check
            // further down confirms.
            w->Convert_Grid->setRowHeight(i + 1, TfrmConverter::kJobRowHeight);
            setCellText(w->Convert_Grid, i + 1, 1, QStringLiteral("job %1").arg(i));
            // A task row per grid row, matching what a run would register.
            w->lvfiles->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("t%1").arg(i)}));
        }
        // A row counts as visible when the centre of its column-1 cell lies inside the viewport.
        const auto visible = [this](int gridRow) {
            const QRect cell = w->Convert_Grid->visualItemRect(w->Convert_Grid->item(gridRow, 1));
            return w->Convert_Grid->viewport()->rect().contains(cell.center());
        };
        QVERIFY(visible(1));
        QVERIFY(!visible(tasks));
        // A report for the last task (index 7, grid row 8) at half way.
        TProgressInfo p;
        p.TaskIndex = tasks - 1;
        p.TotalDuration = 1000000;
        p.CurrentDuration = 500000;
        // -1 marks that no task has been brought into view yet, so the report below scrolls to
        // task 7.
        w->FLastTaskInView = -1;
        // The report scrolls the grid so that the last row becomes visible.
        w->FFEncoderProgress(p);
        QVERIFY(visible(tasks));
        // Scrolled back by the user: the next report of the same task does not pull it back.
        w->Convert_Grid->scrollToTop();
        // A second report for the same task leaves the scroll position alone, because task 7 was
        // already brought into view once.
        w->FFEncoderProgress(p);
        QVERIFY(visible(1));
        w->hide();
    }

    // One task converts while another fails in the engine: a warning at the end of the failed
    // task, with no success message and nothing left behind.
    void engineErrorAtTheEndOfATask()
    {
        const QString a = clip("run_a.mp4", 2);
        QVERIFY(!a.isEmpty());
        // The second source goes away after its task was registered: the engine cannot open it
        // when its turn comes, so that task ends with an error while the first one is converted.
        // (A target the engine could not write is no longer a way to fail: the run never takes
        // a name that is no regular file.)
        const QString b = FOut + QStringLiteral("gone soon.mp4");
        // The second source is a copy inside the output folder, with a space in its name, and can
        // be removed without harming the fixtures.
        QVERIFY(QFile::copy(clip("run_b.mp4", 2), b));
        setSegments({{a, 0, 2000000}, {b, 0, 1000000}});
        // Thread mode with one worker: btnStartxClick returns while the first task runs, before
        // the second source is opened.
        setThreadMode(true, 1);
        w->btnStartxClick();
        // The second source is removed while the first task is still converting.
        QVERIFY(QFile::remove(b));
        // Start enabled again marks the end of the run.
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 60000);

        // Both tasks have a target, even though only one produced a file.
        QCOMPARE(w->FOutFileList.size(), 2);
        // The failed task's target is its source name with "_New" in the output folder.
        QCOMPARE(w->FOutFileList[1].FileName, FOut + "gone soon_New.mp4");
        QVERIFY(w->FOutFileList[0].Produced);
        // The failed task is not marked produced.
        QVERIFY(!w->FOutFileList[1].Produced);
        QVERIFY(probeDuration(w->FOutFileList[0].FileName) > 1.5);
        // Neither the target nor a ".part" file of the failed task remains.
        QVERIFY(!QFileInfo::exists(w->FOutFileList[1].FileName));
        QVERIFY(!QFileInfo::exists(w->FOutFileList[1].FileName + QStringLiteral(".part")));
        // The first task reports 100%, the failed one does not.
        QCOMPARE(w->lvfiles->topLevelItem(0)->text(5), QStringLiteral("100%"));
        QVERIFY(w->lvfiles->topLevelItem(1)->text(5) != QStringLiteral("100%"));
        // The engine's own message in a warning box at the end of its task.
        QCOMPARE(FPrompt.shown.size(), 1);
        QCOMPARE(FPrompt.shown[0].kind, ScriptedPrompt::Warning);
        QVERIFY2(FPrompt.shown[0].text.contains("gone soon"), qPrintable(FPrompt.shown[0].text));
        checkIdleButtons();
        // The bar is back at 0 after a run with an error.
        QCOMPARE(w->ProgressBar1->value(), 0);
    }

    // When every segment's filter graph is refused, the run registers nothing and the window
    // returns to idle.
    void everySegmentRefused()
    {
        const QString a = clip("run_a.mp4", 2);
        const QString b = clip("run_b.mp4", 2);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // A watermark "picture" that is no picture: the engine refuses each segment's filter graph.
        TfrmOption *edit = FStartup->ctx.windows.optionForm;
        // Text written under a .png name, so the engine cannot read it as a picture.
        const QString bad = FDir.filePath("kaputt.png");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture at all");
        f.close();
        edit->Watermark_FileName->setText(bad);
        // Chooses a watermark position so the bad picture is used.
        edit->WatermarkPosition->setItemIndex(1);
        // The header texts before the run, to show that they stay untouched.
        const QStringList header = {cellText(w->Convert_Grid, 0, 1), cellText(w->Convert_Grid, 0, 2)};
        setSegments({{a, 0, 1000000}, {b, 0, 2000000}});
        setThreadMode(false, 1);
        w->btnStartxClick();

        // Each of the two segments leaves one refusal line in the log.
        QVERIFY2(log().count("***Cannot do convert, error: ") == 2, qPrintable(log()));
        // No segment reached the task list.
        QVERIFY(!log().contains("***File has been added to convert list."));
        // No task, no row: the header keeps its texts, nothing waits, nothing is reported done.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QCOMPARE(w->Concat_ListBox->count(), 0);
        QCOMPARE(w->FOutFileList.size(), 0);
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        QCOMPARE(QStringList({cellText(w->Convert_Grid, 0, 1), cellText(w->Convert_Grid, 0, 2)}), header);
        // In thread mode the run ends on its own, within 10 s, without any task.
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 10000);
        checkIdleButtons();
        QCOMPARE(w->FFEncoder.TasksCount(), 0);
        // Neither a warning nor a success message is shown.
        QVERIFY(FPrompt.shown.isEmpty());
        // Nothing was written into the output folder.
        QVERIFY(QDir(FOut).entryList(QDir::Files).isEmpty());
    }

    // Jobs added through the add command and converted to AVI: every finished row names the size
    // of its own file (the engine's last report can come before the container's index is written)
    // and 100 %, and no row stays selected or coloured as running afterwards.
    void finishedRowsShowTheirFiles()
    {
        // Two jobs from copied fixtures, added through the add command.
        const QString a = jobtest::clipCopy(QStringLiteral("sized_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("sized_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(w->AddVideoFiles({a, b}));
        // The add command selects the job it added last.
        QVERIFY(w->Convert_Grid->selectionModel()->isRowSelected(2, QModelIndex()));
        // AVI output, picked in the parameter window by its index in the format list.
        FStartup->ctx.windows.paramForm->grpFormats->setItemIndex(ParamItems::formats().indexOf("AVI"));
        // Two workers, so both tasks end while the run is still active.
        setThreadMode(true, 2);
        w->btnStartxClick();
        // FRunActive going false marks the end of the run.
        QTRY_VERIFY_WITH_TIMEOUT(!w->FRunActive, 120000);
        QCOMPARE(w->FOutFileList.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString file = w->FOutFileList[i].FileName;
            // Each output is an .avi and is marked produced.
            QVERIFY2(file.endsWith(QStringLiteral(".avi")) && w->FOutFileList[i].Produced, qPrintable(file));
            // The size on disk after the run is the reference for the row and the grid.
            const QString size = QString::number(QFileInfo(file).size());
            // Column 7 holds exactly that size.
            QCOMPARE(w->lvfiles->topLevelItem(i)->text(7), size);
            // The grid's output cell names the size once, with the final value, and shows 100%.
            const QString text = cellText(w->Convert_Grid, i + 1, 2);
            QVERIFY2(text.contains(QStringLiteral("FileSize = ") + size) &&
                         text.count(QStringLiteral("FileSize")) == 1,
                     qPrintable(text + " / " + size));
            QVERIFY2(text.contains(CR + QStringLiteral("Progress = 100%")), qPrintable(text));
            // At the end no row is still selected, and every cell of columns 0 to 2 has its row's
            // normal colour.
            QVERIFY(!w->Convert_Grid->selectionModel()->isRowSelected(i + 1, QModelIndex()));
            for (int c = 0; c <= 2; ++c)
                QCOMPARE(w->Convert_Grid->item(i + 1, c)->background().color(), normalRowColour(i + 1));
        }
        // No selection is left anywhere, and the remembered job text is empty.
        QVERIFY(w->Convert_Grid->selectedItems().isEmpty());
        QVERIFY(w->FSelectedJobText.isEmpty());
    }

    // finishedTaskText(before, bytes) rewrites a task's grid text at its end: the progress goes to
    // 100% and FileSize becomes the given size.
    void finishedTaskTexts_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("after");
        // The shared start of the reported texts: file name, codecs, size and rate, each line
        // ending in CR.
        const QString head = "clip_New.avi" + QString(CR) + "VCodec = xvid, ACodec = mp3" + CR +
                             "FrameSize = quelle, FrameRate = 25 fps" + CR;
        // The last report gave 4476 bytes, but the file has 2974010. Only the FileSize number
        // changes; progress, fps and time stay as they are.
        QTest::newRow("header size reported last")
            << head + "Progress = 100%, Fps = 80" + CR + "Current Time = 00:00:10, FileSize = 4476"
            << qint64(2974010)
            << head + "Progress = 100%, Fps = 80" + CR + "Current Time = 00:00:10, FileSize = 2974010";
        // The last report was at 97% and 900 bytes. It becomes 100% and 1000 bytes, and the time
        // 00:00:09 stays.
        QTest::newRow("last report at 97 %")
            << head + "Progress = 97%, Fps = 80" + CR + "Current Time = 00:00:09, FileSize = 900"
            << qint64(1000)
            << head + "Progress = 100%, Fps = 80" + CR + "Current Time = 00:00:09, FileSize = 1000";
        // A summary text without any progress line, as before the first report.
        const QString summary =
            " clip_New.avi" + QString(CR) + "  VCodec = xvid" + CR + "  TotalTime = 00:00:01";
        // Without progress lines, "Progress = 100%" and "FileSize = 512" are added as new lines
        // after a CR.
        QTest::newRow("never reported")
            << summary << qint64(512) << summary + CR + "Progress = 100%" + CR + "FileSize = 512";
        // A line after the size line (here "***x") is kept; only progress and size change, from
        // 10% and 10 bytes to 100% and 20.
        QTest::newRow("stopped line stays")
            << head + "Progress = 10%, Fps = 5" + CR + "Current Time = 00:00:01, FileSize = 10" + CR + "***x"
            << qint64(20)
            << head + "Progress = 100%, Fps = 5" + CR + "Current Time = 00:00:01, FileSize = 20" + CR +
                   "***x";
    }
    // Each row compares the rewritten text with the expected one.
    void finishedTaskTexts()
    {
        QFETCH(QString, before);
        QFETCH(qint64, bytes);
        QFETCH(QString, after);
        // Only before and bytes go in; there is no window state involved.
        QCOMPARE(finishedTaskText(before, bytes), after);
    }

    // "Konvertieren" holds the list from its first step: while it registers the segments (its
    // ffprobe runs keep the window alive) a second "Konvertieren", "ListenLöschen",
    // "AuswahlEntfernen", "Bearbeiten" or "Exit" changes nothing, and the run converts each
    // segment once, its rows in step with the engine's tasks.
    void startHoldsTheListWhileRegistering()
    {
        // Two jobs through the add command, so the run registers two segments one after the other.
        const QString a = jobtest::clipCopy(QStringLiteral("hold_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("hold_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(w->AddVideoFiles({a, b}));
        // Thread mode: btnStartxClick returns after the registration, while the tasks convert.
        setThreadMode(true, 1);
        // The edit window is replaced by a stub that records being called and rejects. editShown
        // staying false shows that "Bearbeiten" was refused, not dismissed.
        bool editShown = false;
        w->ExecEditWindow = [&](TfrmOption &) {
            editShown = true;
            return int(QDialog::Rejected);
        };
        // tried makes the burst fire once; onDuring collects every control still enabled at that
        // moment.
        bool tried = false;
        QStringList onDuring;
        QTimer poll;
        // A 0 ms timer fires whenever the event loop turns, which happens during the registration,
        // between the ffprobe runs.
        connect(&poll, &QTimer::timeout, this, [&] {
            // Between the first registration and the second.
            if (tried || w->lvfiles->topLevelItemCount() != 1)
                return;
            tried = true;
            // The five buttons that change the list or start a run; any of them still enabled is
            // recorded by name.
            for (QWidget *b : {static_cast<QWidget *>(w->Start_AdvGlowButton),
                               static_cast<QWidget *>(w->Add_AdvGlowButton),
                               static_cast<QWidget *>(w->Clear_AdvGlowButton),
                               static_cast<QWidget *>(w->Remove_AdvGlowButton),
                               static_cast<QWidget *>(w->Correction_AdvGlowButton)})
                if (b->isEnabled())
                    onDuring << b->objectName();
            // Start1 is an action, so it is checked apart from the buttons.
            if (w->Start1->isEnabled())
                onDuring << QStringLiteral("Start1");
            // Each control is used anyway, so that a refused one is also shown to do nothing.
            w->Start_AdvGlowButton->click();
            w->Start1->trigger();
            w->Remove_AdvGlowButton->click();
            w->Clear_AdvGlowButton->click();
            w->Bearbeiten1->trigger();
            // The Exit question is answered "Nein", so the window and the run stay.
            FPrompt.answers = {false};
            w->Exit1->trigger();
        });
        // Started just before the start command, so the burst can land inside its registration.
        poll.start(0);
        // The timer fires during this call.
        w->btnStartxClick();
        // tried being true proves the burst hit the moment between the two registrations.
        QVERIFY(tried);
        poll.stop();
        // No control was enabled while the list was held.
        QVERIFY2(onDuring.isEmpty(), qPrintable(onDuring.join(", ")));
        QVERIFY(!editShown);
        // "Exit" asked, and "Nein" kept the window and the run.
        QCOMPARE(FPrompt.texts().count(closeDuringRunQuestion()), 1);
        QVERIFY(w->FRunActive);
        // The run then finishes normally.
        QTRY_VERIFY_WITH_TIMEOUT(!w->FRunActive, 60000);
        // Each segment was converted once, so every list has two entries and the grid has 3 rows.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 2);
        QCOMPARE(w->Concat_ListBox->count(), 2);
        QCOMPARE(w->FOutFileList.size(), 2);
        QCOMPARE(w->Convert_Grid->rowCount(), 3);
        // Row i belongs to the i-th source in every list: grid column 3, task name, target name
        // and cut list.
        for (int i = 0; i < 2; ++i) {
            const QString source = i == 0 ? a : b;
            QCOMPARE(cellText(w->Convert_Grid, i + 1, 3), source);
            QCOMPARE(w->lvfiles->topLevelItem(i)->text(0), QFileInfo(source).fileName());
            QVERIFY(w->FOutFileList[i].Produced);
            // Each target name starts with its source's base name.
            QVERIFY(QFileInfo(w->FOutFileList[i].FileName)
                        .fileName()
                        .startsWith(QFileInfo(source).completeBaseName()));
            QCOMPARE(cellText(w->ParamCutList, i + 1, 0), source);
        }
        // Exactly two files were written.
        QCOMPARE(QDir(FOut).entryList(QDir::Files).size(), 2);
        checkIdleButtons();
    }

    // Every segment refused while one source is missing: the list stays as it was, run after
    // run, without a second row for the missing job.
    void missingSourceWhenEveryPartIsRefused()
    {
        // Two copied jobs; one will be removed and the other refused.
        const QString a = jobtest::clipCopy(QStringLiteral("refused_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("refused_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // A watermark "picture" that is no picture: the engine refuses the parts' filter graphs.
        const QString bad = FDir.filePath("kaputt.png");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no picture at all");
        f.close();
        // The jobs are added first, before the watermark exists.
        QVERIFY(w->AddVideoFiles({a, b}));
        TfrmOption *edit = FStartup->ctx.windows.optionForm;
        edit->Watermark_FileName->setText(bad);
        edit->WatermarkPosition->setItemIndex(1);
        // The bad watermark is set after the jobs were added, so the option window's effects are
        // applied to both jobs here.
        w->ApplyEffectsToAllJobs(edit->CurrentEffects());
        // b goes missing on top of the refusal.
        QVERIFY(QFile::remove(b));
        // Column 1 texts before the runs, to show that they stay as they were.
        const QStringList texts{cellText(w->Convert_Grid, 1, 1), cellText(w->Convert_Grid, 2, 1)};
        // Thread mode is off, and the wait below still limits each attempt to 10 s.
        setThreadMode(false, 1);
        // Two starts give the same state, with no extra row for the missing job.
        for (int attempt = 0; attempt < 2; ++attempt) {
            FPrompt.shown.clear();
            w->btnStartxClick();
            QTRY_VERIFY_WITH_TIMEOUT(!w->FRunActive, 10000);
            // Each start names the missing source.
            QVERIFY(FPrompt.texts().contains(sourcesNotOpenedMessage({b})));
            // No task rows: the remaining segment was refused.
            QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
            // The grid keeps its 3 rows: a, then b, with unchanged texts.
            QCOMPARE(w->Convert_Grid->rowCount(), 3);
            QCOMPARE(cellText(w->Convert_Grid, 1, 3), a);
            QCOMPARE(cellText(w->Convert_Grid, 2, 3), b);
            QCOMPARE(QStringList({cellText(w->Convert_Grid, 1, 1), cellText(w->Convert_Grid, 2, 1)}), texts);
            checkIdleButtons();
        }
    }

    // A paused run says so in the status line, also when it is paused before its first report and
    // when a report was under way; beside the bar the whole list's progress.
    void pausedRunSaysSo()
    {
        // A 120 s fixture, three times, so the run lasts far longer than the checks.
        const QString longer = clip("run_long.mp4", 120);
        QVERIFY(!longer.isEmpty());
        setSegments({{longer, 0, 120000000}, {longer, 0, 120000000}, {longer, 0, 120000000}});
        setThreadMode(true, 1);
        // Thread mode: the labels can be read while the run is active.
        w->btnStartxClick();
        // Before any report the label shows task 1 of 3 at 0%.
        QCOMPARE(w->lblRunProgress->text(), QStringLiteral("Video 1 von 3, gesamt 0 %"));
        // Paused before the first report: the status says "Angehalten".
        w->Pause_AdvGlowButton->click();
        QCOMPARE(w->lblStatus->text(), QStringLiteral("Angehalten"));
        // Resuming brings back the remaining-time text.
        w->Resume_AdvGlowButton->click();
        QVERIFY2(w->lblStatus->text().startsWith(QStringLiteral("Restzeit")),
                 qPrintable(w->lblStatus->text()));
        // Waits until task 0 has sent a report.
        QTRY_VERIFY_WITH_TIMEOUT(!w->lvfiles->topLevelItem(0)->text(5).isEmpty(), 60000);
        // Paused again, this time after reports.
        w->Pause_AdvGlowButton->click();
        QCOMPARE(w->lblStatus->text(), QStringLiteral("Angehalten"));
        // A report that was on its way.
        TProgressInfo p;
        p.TaskIndex = 0;
        p.CurrentDuration = 60000000;
        p.TotalDuration = 120000000;
        // A report already under way while paused: 60 of 120 s of task 0. The status keeps
        // "Angehalten". Half of one of three parts is 0.5 / 3 = 16.67% of the whole list, which
        // the label shows as 16 %.
        w->FFEncoderProgress(p);
        QCOMPARE(w->lblStatus->text(), QStringLiteral("Angehalten"));
        // Half of the first of three parts.
        QCOMPARE(w->lblRunProgress->text(), QStringLiteral("Video 1 von 3, gesamt 16 %"));
        // After resuming, the status no longer says paused.
        w->Resume_AdvGlowButton->click();
        QVERIFY(w->lblStatus->text() != QStringLiteral("Angehalten"));
        // Stopping ends the run; afterwards the status is back to its idle text and the run label
        // is empty.
        w->Stop_AdvGlowButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->FRunActive, 60000);
        QCOMPARE(w->lblStatus->text(), QStringLiteral("VideoTime:"));
        QVERIFY(w->lblRunProgress->text().isEmpty());
    }

    void transportOwners_data()
    {
        QTest::addColumn<bool>("run");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("owner");
        // Nothing active: no owner.
        QTest::newRow("idle") << false << false << int(TransportOwner::None);
        // A run owns the transport buttons.
        QTest::newRow("run") << true << false << int(TransportOwner::Run);
        // Playback alone owns them.
        QTest::newRow("player") << false << true << int(TransportOwner::Player);
        // With both active, the run keeps them.
        QTest::newRow("run keeps them") << true << true << int(TransportOwner::Run);
    }
    void transportOwners()
    {
        QFETCH(bool, run);
        QFETCH(bool, playing);
        QFETCH(int, owner);
        // The enum is compared as int, matching the data column.
        QCOMPARE(int(transportOwner(run, playing)), owner);
    }

    // During a run no video is played: "Play Output" is off and every way to play says why; the
    // run keeps Stop, "||" and ">>", also when it was paused before the attempt.
    void noPlayingDuringARun()
    {
        // A 1 s part, then a 120 s part: the first output exists while the second task is still
        // converting.
        const QString a = clip("run_a.mp4", 2);
        const QString longer = clip("run_long.mp4", 120);
        QVERIFY(!a.isEmpty() && !longer.isEmpty());
        setSegments({{a, 0, 1000000}, {longer, 0, 120000000}});
        setThreadMode(true, 1);
        // Every 5 ms the open dialog is rejected if it shows up, and dialogShown records that it
        // did; the slot expects that it never does.
        bool dialogShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (w->Opendialog1->isVisible()) {
                dialogShown = true;
                w->Opendialog1->reject();
            }
        });
        watch.start(5);
        w->btnStartxClick();
        // Waits until the first task has produced its file.
        QTRY_VERIFY_WITH_TIMEOUT(w->FOutFileList.size() == 2 && w->FOutFileList[0].Produced, 60000);
        // The task list must be shown with a current row before the popup's play entry is checked.
        w->lvfiles->show();
        w->lvfiles->setCurrentItem(w->lvfiles->topLevelItem(0));
        // Preparing the popup disables Play during a run.
        w->PopupMenu1Popup();
        QVERIFY(!w->mnuPlay->isEnabled());
        // Only the prompts of the three attempts below are counted.
        FPrompt.shown.clear();
        // The menu entry, the play button and a direct PlayFile each answer with
        // playDuringRunMessage, three times in all.
        w->mnuPlayClick();
        w->Play_ButtonxClick();
        w->PlayFile(w->FOutFileList[0].FileName);
        QCOMPARE(FPrompt.texts(), QStringList(3, playDuringRunMessage()));
        // No file dialog was opened and nothing plays; the panel stays hidden.
        QVERIFY(!dialogShown);
        QVERIFY(!w->FPlaying);
        QVERIFY(!w->FFPlayer.IsPlaying());
        QVERIFY(!w->Play_Panel->isVisibleTo(w));
        // The run keeps Stop and Pause.
        QVERIFY(w->Stop_AdvGlowButton->isEnabled());
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        // Paused first, then the attempt: ">>" still resumes the run.
        w->Pause_AdvGlowButton->click();
        // Trying to play while paused changes none of the run's buttons.
        w->Play_ButtonxClick();
        QVERIFY(!w->FPlaying);
        QVERIFY(w->Resume_AdvGlowButton->isEnabled());
        QVERIFY(w->Stop_AdvGlowButton->isEnabled());
        // Resume still resumes: Pause comes back, Resume goes off, and the run is active.
        w->Resume_AdvGlowButton->click();
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        QVERIFY(w->FRunActive);
        // The long task has written something (a task stopped before that keeps nothing).
        QTRY_VERIFY_WITH_TIMEOUT(w->lvfiles->topLevelItem(1)->text(7).toLongLong() > 0, 60000);
        // Stopping after the long task has written something leaves a kept part.
        w->Stop_AdvGlowButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->FRunActive, 60000);
        checkIdleButtons();
        // The stopped task's part is kept under its "_New" name with "_abgebrochen" appended.
        QVERIFY(QFileInfo::exists(FOut + QStringLiteral("run_long_New_abgebrochen.mp4")));
    }

    void stopDuringRun()
    {
        // Three 120 s segments with one worker: only task 0 runs before Stop.
        const QString longer = clip("run_long.mp4", 120);
        QVERIFY(!longer.isEmpty());
        setSegments({{longer, 0, 120000000}, {longer, 0, 120000000}, {longer, 0, 120000000}});
        setThreadMode(true, 1);
        w->btnStartxClick();
        // Right after the start, Stop and Pause are offered and Resume is not.
        QVERIFY(w->Stop_AdvGlowButton->isEnabled());
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        // Waits for task 0's first report.
        QTRY_VERIFY_WITH_TIMEOUT(!w->lvfiles->topLevelItem(0)->text(5).isEmpty(), 60000);
        // Pause and Resume swap their buttons; Stop then ends the paused run.
        w->btnPausexClick();
        QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(w->Resume_AdvGlowButton->isEnabled());
        w->btnResumexClick();
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        w->btnPausexClick();
        // Stop disables itself at once, before the run has ended.
        w->btnStopxClick();
        QVERIFY(!w->Stop_AdvGlowButton->isEnabled());
        // Start coming back marks the end of the stopped run.
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 60000);
        checkIdleButtons();
        // The bar is reset and the engine holds no task.
        QCOMPARE(w->ProgressBar1->value(), 0);
        QCOMPARE(w->FFEncoder.TasksCount(), 0);
        // The stopped task is not reported finished, the later ones never ran.
        QVERIFY(w->lvfiles->topLevelItem(0)->text(5) != QStringLiteral("100%"));
        // Task 2 never started: no progress text and no file.
        QVERIFY(w->lvfiles->topLevelItem(2)->text(5).isEmpty());
        QVERIFY(!QFileInfo::exists(w->FOutFileList[2].FileName));
        // A stopped run shows no success message.
        QVERIFY(!FPrompt.texts().contains(QStringLiteral("Konvertierung erfolgreich beendet !")));
        // What the stopped task wrote is kept, playable, under a name that says so, and the
        // row and the log say where; nothing lies under the finished name.
        const QString kept = FOut + QStringLiteral("run_long_New_abgebrochen.mp4");
        // Nothing lies under the finished name of task 0.
        QVERIFY(!QFileInfo::exists(w->FOutFileList[0].FileName));
        // The kept part plays.
        QVERIFY2(probeDuration(kept) > 0, qPrintable(kept));
        // The log names the kept part by its full path, the grid cell by its file name.
        QVERIFY(log().contains(stoppedTaskLine(kept)));
        QVERIFY(cellText(w->Convert_Grid, 1, 2).endsWith(stoppedTaskLine(QFileInfo(kept).fileName())));
        // The progress column says "abgebrochen".
        QCOMPARE(w->lvfiles->topLevelItem(0)->text(5), QStringLiteral("abgebrochen"));
        // The kept part is the only file in the folder.
        QCOMPARE(QDir(FOut).entryList(QDir::Files), QStringList{QFileInfo(kept).fileName()});
    }

    // Closing the window while a run goes on asks first: "Nein" keeps the window and the run,
    // "Ja" stops it, keeping the part written so far.
    void closeDuringRun()
    {
        // One 120 s segment, so the run is still active when the window closes.
        const QString longer = clip("run_long.mp4", 120);
        QVERIFY(!longer.isEmpty());
        setSegments({{longer, 0, 120000000}});
        setThreadMode(true, 1);
        // Shown, so that close() goes through the window's close handling and visibility can be
        // checked.
        w->show();
        w->btnStartxClick();
        // Waits for the first report, so the task has started converting.
        QTRY_VERIFY_WITH_TIMEOUT(!w->lvfiles->topLevelItem(0)->text(5).isEmpty(), 60000);
        FPrompt.shown.clear();
        // "Nein" refuses the close: close() returns false, and the window, the run and Stop stay.
        FPrompt.answers = {false};
        QVERIFY(!w->close());
        QCOMPARE(FPrompt.texts(), QStringList{closeDuringRunQuestion()});
        QVERIFY(w->isVisible());
        QVERIFY(w->FRunActive);
        QVERIFY(w->Stop_AdvGlowButton->isEnabled());
        // "Ja" lets the close through.
        FPrompt.answers = {true};
        QVERIFY(w->close());
        // After the close either the run flag is off or the engine holds no task.
        QVERIFY(!w->FRunActive || w->FFEncoder.TasksCount() == 0);
        // The kept part can appear after close() returns, so the slot waits up to 20 s for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(FOut + QStringLiteral("run_long_New_abgebrochen.mp4")), 20000);
        QVERIFY(probeDuration(FOut + QStringLiteral("run_long_New_abgebrochen.mp4")) > 0);
        // Nothing lies under the finished name.
        QVERIFY(!QFileInfo::exists(FOut + QStringLiteral("run_long_New.mp4")));
    }

    // "Exit" during a run asks before it clears anything: "Nein" keeps the list and the run,
    // "Ja" ends both, asked once.
    void exitDuringRun()
    {
        // One long segment, so Exit comes while the task converts.
        const QString longer = clip("run_long.mp4", 120);
        QVERIFY(!longer.isEmpty());
        setSegments({{longer, 0, 120000000}});
        setThreadMode(true, 1);
        w->show();
        w->btnStartxClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w->lvfiles->topLevelItem(0)->text(5).isEmpty(), 60000);
        FPrompt.shown.clear();
        FPrompt.answers = {false};
        // "Nein": asked once, and the window, the task row, the cut list and the run all stay.
        w->Exit1Click();
        QCOMPARE(FPrompt.texts(), QStringList{closeDuringRunQuestion()});
        QVERIFY(w->isVisible());
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        QCOMPARE(cellText(w->ParamCutList, 1, 0), longer);
        QVERIFY(w->FRunActive);
        QVERIFY(w->Stop_AdvGlowButton->isEnabled());
        // "Ja": asked a second time, the window is hidden, and the part written so far is kept.
        FPrompt.answers = {true};
        w->Exit1Click();
        QCOMPARE(FPrompt.texts(), (QStringList{closeDuringRunQuestion(), closeDuringRunQuestion()}));
        QVERIFY(!w->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(FOut + QStringLiteral("run_long_New_abgebrochen.mp4")), 20000);
    }

    // A source whose name is another source's target is never overwritten, even with
    // "Überschreiben" ticked: that target takes the next number.
    void targetThatIsASourceIsKept()
    {
        // Two fixtures, copied into a folder that is both source and output folder.
        const QString a = clip("run_a.mp4", 2);
        const QString b = clip("run_b.mp4", 2);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // A folder of its own, so the names below meet no other files.
        const QString src = FDir.filePath(QStringLiteral("src%1/").arg(QDateTime::currentMSecsSinceEpoch()));
        QVERIFY(QDir().mkpath(src));
        QVERIFY(QFile::copy(a, src + "clip.mp4"));
        // clip_New.mp4 is a source, and also exactly the target name of clip.mp4.
        QVERIFY(QFile::copy(b, src + "clip_New.mp4"));
        // Its checksum before the run, to prove it is left untouched.
        const QByteArray before = mediatest::fileChecksum(src + "clip_New.mp4");
        w->edtOutPath_Dir->setText(src);
        w->Overwrite_CheckBox->setChecked(true);
        // Both files are sources of this run.
        setSegments({{src + "clip.mp4", 0, 2000000}, {src + "clip_New.mp4", 0, 2000000}});
        setThreadMode(false, 1);
        w->btnStartxClick();
        QTRY_VERIFY_WITH_TIMEOUT(w->Start_AdvGlowButton->isEnabled(), 60000);
        // The source under the target's name keeps its bytes.
        QCOMPARE(mediatest::fileChecksum(src + "clip_New.mp4"), before);
        QCOMPARE(w->FOutFileList.size(), 2);
        // clip.mp4's target clip_New.mp4 is a source, so it gets the next number: clip_New1.mp4.
        // The second source's target clip_New_New.mp4 is free.
        QCOMPARE(w->FOutFileList[0].FileName, src + "clip_New1.mp4");
        QCOMPARE(w->FOutFileList[1].FileName, src + "clip_New_New.mp4");
        QVERIFY(probeDuration(src + "clip_New1.mp4") > 0);
        QVERIFY(probeDuration(src + "clip_New_New.mp4") > 0);
    }

    // An output folder the user may not write into: a message naming it, nothing started. Run
    // as the unprivileged user "nobody" in a child of this test (root writes anywhere).
    void unwritableFolderAsNobody()
    {
        // The variable is empty in the first process and holds "video\nfolder" in the child this
        // slot starts.
        const QByteArray child = qgetenv("VIDMARO_NOBODY_CHILD");
        if (child.isEmpty()) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            // Without root and setpriv, the child cannot switch to the unprivileged user.
            if (setpriv.isEmpty() || ::geteuid() != 0)
                QSKIP("needs root and setpriv to run a part of the test as nobody");
            // A folder under the system temp path, which the child can reach.
            QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/vidmaro-nobody-XXXXXX"));
            QVERIFY(shared.isValid());
            // Others may enter and read the shared folder but not write into it.
            QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                     QFile::ExeGroup);
            const QString video = shared.filePath(QStringLiteral("clip.mp4"));
            QVERIFY(QFile::copy(clip("run_a.mp4", 2), video));
            // The video copy is readable by everyone.
            QFile::setPermissions(video, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            const QString closed = shared.filePath(QStringLiteral("nur lesen"));
            // Created by root, so the child cannot write into it.
            QVERIFY(QDir().mkpath(closed)); // root's, 0755: nobody may not write into it
            // The child runs this same binary with only this slot, as uid and gid 65534 with no
            // groups. HOME is set to the temp path and XDG_RUNTIME_DIR is removed.
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VIDMARO_NOBODY_CHILD"), video + QLatin1Char('\n') + closed);
            env.insert(QStringLiteral("HOME"), QDir::tempPath());
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            p.setProcessEnvironment(env);
            // Merged channels, so one read gets the child's whole report.
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                              QStringLiteral("unwritableFolderAsNobody")});
            // The child must finish within 120 s.
            QVERIFY(p.waitForFinished(120000));
            const QString out = QString::fromUtf8(p.readAll());
            // It must exit normally with code 0.
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(out));
            // The PASS line for this slot proves that the child ran its checks; a skip prints no
            // PASS line.
            QVERIFY2(out.contains(QStringLiteral("PASS   : TestConversionRun::unwritableFolderAsNobody")), qPrintable(out));
            // Nothing was created in the closed folder.
            QVERIFY(QDir(closed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
            return;
        }
        // The child, as nobody.
        QCOMPARE(::geteuid(), uid_t(65534));
        // The two paths come from the environment, split at the newline; value() gives an empty
        // string for a missing part.
        const QStringList given = QString::fromUtf8(child).split(QLatin1Char('\n'));
        // The folder gets its trailing "/", the form the output field uses.
        const QString video = given.value(0), closed = given.value(1) + QLatin1Char('/');
        setSegments({{video, 0, 2000000}});
        setThreadMode(false, 1);
        w->edtOutPath_Dir->setText(closed);
        // Start is enabled by hand before its slot is called.
        w->Start_AdvGlowButton->setEnabled(true);
        w->btnStartxClick();
        // The only prompt names the folder and the missing right to write.
        QCOMPARE(FPrompt.texts(), QStringList{outputFolderNotWritableMessage(closed, QStringLiteral("keine Schreibrechte"))});
        // No task row and no engine task: nothing was started.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QCOMPARE(w->FFEncoder.TasksCount(), 0);
        // Start stays enabled.
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
    }

    // ---- Output folder and join box through the window ----

    void outputFolderField()
    {
        // A folder without its trailing separator gets one when the field's change is handled.
        w->edtOutPath_Dir->setText(FOut.chopped(1));
        w->edtOutPath_DirChange();
        QCOMPARE(w->edtOutPath_Dir->text(), FOut);
        // An empty field falls back to the program folder without a message, as the "empty" row of
        // outputFolderRule shows.
        w->edtOutPath_Dir->setText(QString());
        w->edtOutPath_DirChange();
        QCOMPARE(w->edtOutPath_Dir->text(), FStartup->ctx.values.programFolder);
        QVERIFY(FPrompt.shown.isEmpty());

        // With tasks registered the change only applies to the next video, and says so.
        const QString a = clip("run_a.mp4", 2);
        QVERIFY(!a.isEmpty());
        // A task is registered directly through the decoder and AddConvertTask, without a run.
        QVERIFY(w->FFDecoder.LoadFile(a));
        TInputOptions in;
        in.FileName = a;
        TOutputOptions out;
        out.FileName = FOut + "run_a_New.mp4";
        // Task index 1 is passed for the single task.
        QVERIFY(w->AddConvertTask(in, out, 1));
        // The decoder is closed once the task holds what it needs.
        w->FFDecoder.CloseFile();
        // With a task registered, the change is kept in the field and announced as applying to the
        // next video.
        w->edtOutPath_Dir->setText(FOut);
        w->edtOutPath_DirChange();
        QCOMPARE(w->edtOutPath_Dir->text(), FOut);
        QCOMPARE(FPrompt.texts(), QStringList{changeNextVideoMessage()});
    }

    // A folder typed into the field and followed straight by "Konvertieren": the tool button
    // takes no focus, so the field never finished its edit.
    void folderTypedThenKonvertieren()
    {
        // A one-segment run in the start command.
        const QString a = clip("run_a.mp4", 2);
        QVERIFY(!a.isEmpty());
        setSegments({{a, 0, 2000000}});
        setThreadMode(false, 1);
        // The folder exists; only its name is typed.
        const QString folder = FDir.filePath(QStringLiteral("typed"));
        QVERIFY(QDir().mkpath(folder));
        // Window shown and active, and the field focused, so the typed keys reach it.
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->edtOutPath_Dir->setFocus();
        QTRY_VERIFY(w->edtOutPath_Dir->hasFocus());
        // Selecting all makes the typed text replace the field's content.
        w->edtOutPath_Dir->selectAll();
        QTest::keyClicks(w->edtOutPath_Dir, folder);
        // Typing adds no separator.
        QCOMPARE(w->edtOutPath_Dir->text(), folder); // no separator while typing
        // Start is enabled by hand before it is clicked.
        w->Start_AdvGlowButton->setEnabled(true);
        // A real mouse click; the button takes no focus, so the field never finishes its edit.
        QTest::mouseClick(w->Start_AdvGlowButton, Qt::LeftButton);
        // Thread mode is off: the run is over when the click returns.
        QCOMPARE(w->FOutFileList.size(), 1);
        // The run still used the folder with its separator, and the file lies inside it.
        QCOMPARE(w->FOutFileList[0].FileName, folder + QStringLiteral("/run_a_New.mp4"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/run_a_New.mp4")).size() > 0);
        // No file was written next to the folder under the name glued without a separator.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("run_a_New.mp4")));
        // Afterwards the field shows the folder with its separator.
        QCOMPARE(w->edtOutPath_Dir->text(), folder + QStringLiteral("/"));
        w->hide();
    }

    // A folder that does not exist stops the start before any task is registered.
    void missingFolderStopsBeforeTheRun()
    {
        const QString a = clip("run_a.mp4", 2);
        QVERIFY(!a.isEmpty());
        setSegments({{a, 0, 2000000}});
        setThreadMode(false, 1);
        // Two levels that do not exist, so nothing on the way is created either.
        const QString missing = FDir.filePath(QStringLiteral("not/there"));
        // Setting the text alone gives the field its trailing separator.
        w->edtOutPath_Dir->setText(missing);
        QCOMPARE(w->edtOutPath_Dir->text(), missing + QStringLiteral("/"));
        // The only prompt names the missing folder with its separator.
        w->btnStartxClick();
        QCOMPARE(FPrompt.texts(), QStringList{outputFolderMissingMessage(missing + QStringLiteral("/"))});
        // No task row and no engine task.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QCOMPARE(w->FFEncoder.TasksCount(), 0);
        // The start did not create the folder's parent.
        QVERIFY(!QFileInfo::exists(FDir.filePath(QStringLiteral("not"))));
    }

    void storedFolderWithoutSeparator()
    {
        // A settings file written by hand or by an older version.
        FStartup.reset();
        // A settings file in a new folder of its own, read by a new start.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("stored"));
        QVERIFY(QDir().mkpath(folder));
        // The settings file is named Vidmaro.ini, and the folder is stored in the [Frm] section as
        // OutPath without a separator.
        QFile ini(dir.filePath(QStringLiteral("Vidmaro.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Frm]\nOutPath=" + folder.toUtf8() + "\n");
        ini.close();
        // The restarted application reads that file, and w must point to its window.
        FStartup = jobtest::startHidden(FPrompt, dir.path());
        w = FStartup->mainWindow();
        // The stored folder is shown with its separator.
        QCOMPARE(w->edtOutPath_Dir->text(), folder + QStringLiteral("/"));
        const QString a = clip("run_a.mp4", 2);
        // A loaded source gives the option window something to build a target from.
        QVERIFY(w->FFDecoder.LoadFile(a));
        TfrmOption *edit = FStartup->ctx.windows.optionForm;
        // The option window's target uses the stored folder with its separator, plus the source's
        // base name and "_New".
        edit->SetDecoder(&w->FFDecoder);
        QCOMPARE(edit->OutputOptions().FileName, folder + QStringLiteral("/run_a_New.mp4"));
        // The decoder is closed after the check.
        w->FFDecoder.CloseFile();
    }

    // The parameter window's format text reaches the main window's field, the run's log and
    // the stored "OutFormat".
    void parameterWindowFormatText()
    {
        // The parameter window is shown, so its buttons can be clicked like a user's.
        TParam_Form *param = FStartup->ctx.windows.paramForm;
        param->show();
        // MKV is found by its index in the format list, not by a fixed number.
        const int mkv = ParamItems::formats().indexOf(QStringLiteral("MKV"));
        // Clicking MKV and the fourth video codec button updates the main window's format field.
        param->grpFormats->button(mkv)->click();
        param->grpVideoCodec->button(3)->click();
        // The field names mkv and h264, as the expected start shows.
        const QString text = w->OutFormat_AdvEdit->text();
        QVERIFY2(text.startsWith(QStringLiteral("lt. Einstellungs Formular = mkv / Codecs: h264 / ")),
                 qPrintable(text));
        param->hide();

        const QString a = clip("run_a.mp4", 2);
        setSegments({{a, 0, 2000000}});
        setThreadMode(false, 1);
        // A run in the start command writes the format text into the log after "-> ".
        w->btnStartxClick();
        QVERIFY(log().contains(QStringLiteral("-> ") + text));
        // After RW_Ini(false), the settings file holds OutFormat with the same text.
        w->RW_Ini(false);
        QFile ini(FStartup->ctx.values.settingsFile);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(ini.readAll()).contains(QStringLiteral("OutFormat=") + text));
    }

    // A watermark picture that was chosen and then removed stops the start.
    void watermarkPictureGoneBeforeTheRun()
    {
        const QString a = clip("run_a.mp4", 2);
        setSegments({{a, 0, 2000000}});
        setThreadMode(false, 1);
        TfrmOption *edit = FStartup->ctx.windows.optionForm;
        const QString png = FDir.filePath(QStringLiteral("gone.png"));
        // A real 8x8 PNG, saved so that the choice is first valid.
        QImage mark(8, 8, QImage::Format_ARGB32);
        mark.fill(Qt::red);
        QVERIFY(mark.save(png));
        edit->Watermark_FileName->setText(png);
        edit->WatermarkPosition->setItemIndex(2);
        // It is removed before the start.
        QVERIFY(QFile::remove(png));
        w->btnStartxClick();
        // The only prompt says that no PNG is chosen.
        QCOMPARE(FPrompt.texts(),
                 QStringList{QStringLiteral("Noch kein PNG-Bild für Wasserzeichen ausgewählt !")});
        // The watermark position is set back to 0.
        QCOMPARE(edit->WatermarkPosition->itemIndex(), 0);
        // No task was registered.
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
    }

    // Audio copy follows the output format and the audio settings. The rows keep it only for MP4
    // and MKV with channel and rate index 0.
    void copyCheckFollowsTheFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<bool>("audioCopy");
        QTest::newRow("MP4") << "MP4" << 0 << 0 << true;
        // A changed channel setting (the Mono row) turns copy off.
        QTest::newRow("MP4, Mono") << "MP4" << 1 << 0 << false;
        // A changed sample rate (the 22050 row) turns copy off.
        QTest::newRow("MP4, 22050") << "MP4" << 0 << 3 << false;
        // Each of these formats turns copy off, even with aac in and aac chosen.
        QTest::newRow("OGG") << "OGG" << 0 << 0 << false;
        QTest::newRow("3GP") << "3GP" << 0 << 0 << false;
        QTest::newRow("PSP") << "PSP" << 0 << 0 << false;
        QTest::newRow("MP3") << "MP3" << 0 << 0 << false;
        QTest::newRow("AC3") << "AC3" << 0 << 0 << false;
        QTest::newRow("MKV") << "MKV" << 0 << 0 << true;
    }
    void copyCheckFollowsTheFormat()
    {
        QFETCH(QString, format);
        QFETCH(int, channels);
        QFETCH(int, sampleRate);
        QFETCH(bool, audioCopy);
        TParam_Form *param = FStartup->ctx.windows.paramForm;
        // Format, channels and rate are set through the parameter window's groups.
        param->grpFormats->setItemIndex(ParamItems::formats().indexOf(format));
        param->grpAudioChannels->setItemIndex(channels);
        param->grpAudioSampleRate->setItemIndex(sampleRate);
        ProgramValues &v = FStartup->ctx.values;
        // Probed and chosen codecs are both "aac", so only format, channels and rate decide.
        v.probedAudioCodec = QStringLiteral("aac");
        v.chosenAudioCodec = QStringLiteral("aac");
        w->Check_Params(v.probedAudioCodec, v.chosenAudioCodec);
        QCOMPARE(v.audioCopy, audioCopy);
    }

    void joinBoxWarning()
    {
        // The source parameter grid compares the videos to be joined.
        QTableWidget *g = w->SrcParams_AdvStringGrid;
        // A header, two videos and a trailing empty row make 4 rows.
        g->setRowCount(4); // two videos and the trailing empty row
        const QStringList same{"h264", "aac", "160x120", "10"};
        // Both videos get the same four values.
        for (int c = 0; c < 4; ++c) {
            setCellText(g, 1, c, same[c]);
            setCellText(g, 2, c, same[c]);
        }
        w->Concat_CheckBox->setChecked(true);
        // Equal values: no warning, and the delete-after-join box is offered.
        w->Concat_CheckBoxClick();
        QVERIFY(FPrompt.shown.isEmpty());
        QVERIFY(w->DelConCat_CheckBox->isEnabled());
        // Ticked, so the slot can check that unticking the join box clears it.
        w->DelConCat_CheckBox->setChecked(true);
        // The last column of the second video differs.
        setCellText(g, 2, 3, "25");
        w->Concat_CheckBoxClick();
        // Checking again now shows joinParamsMessage.
        QCOMPARE(FPrompt.texts(), QStringList{joinParamsMessage()});
        w->Concat_CheckBox->setChecked(false);
        // Unticking the join box disables and unticks the delete-after-join box without another
        // prompt.
        w->Concat_CheckBoxClick();
        QVERIFY(!w->DelConCat_CheckBox->isEnabled());
        QVERIFY(!w->DelConCat_CheckBox->isChecked());
        // Only the one warning was shown.
        QCOMPARE(FPrompt.shown.size(), 1);
    }

    void copyCheck_data()
    {
        QTest::addColumn<QString>("probed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("audioCopy");
        // The same codec string on both sides keeps audio copy.
        QTest::newRow("aac to AAC") << "aac"
                                    << "aac" << true;
        // "quelle" as the chosen codec does not count as a match.
        QTest::newRow("aac to Quelle") << "aac"
                                       << "quelle" << false;
        // A blank choice (the "audio Ohne" row) never copies.
        QTest::newRow("audio Ohne") << "aac"
                                    << " " << false;
        // A different codec does not copy.
        QTest::newRow("mp3 to AAC") << "mp3"
                                    << "aac" << false;
        // The comparison is case-sensitive.
        QTest::newRow("case matters") << "AAC"
                                      << "aac" << false;
    }
    void copyCheck()
    {
        QFETCH(QString, probed);
        QFETCH(QString, chosen);
        QFETCH(bool, audioCopy);
        // The values are set directly, not through the parameter window.
        ProgramValues &v = FStartup->ctx.values;
        v.probedAudioCodec = probed;
        v.chosenAudioCodec = chosen;
        v.probedVideoCodec = "h264";
        v.chosenVideoCodec = "h264";
        // videoCopy starts out true, so the check below shows whether a call sets it.
        v.videoCopy = true;
        // Both calls set the flags the same way, whatever their arguments.
        QVERIFY(w->Check_Params("h264", "h264"));
        QCOMPARE(v.audioCopy, audioCopy);
        // Unequal arguments return false, and audioCopy comes out the same as before.
        QVERIFY(!w->Check_Params(probed, "x"));
        QCOMPARE(v.audioCopy, audioCopy);
        // After the second call videoCopy is false.
        QVERIFY(!v.videoCopy);
    }

    // ---- Rules ----

    void outputFolderRule_data()
    {
        // Each row gives the typed text, whether it lies on an optical drive, and the expected
        // folder and message.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("optical");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("message");
        // A bare drive letter gets "/" appended.
        QTest::newRow("drive letter") << "D:" << false << "D:/" << false;
        QTest::newRow("already ends with /") << "/out/" << false << "/out/" << false;
        // A text ending in a backslash is kept as it is.
        QTest::newRow("ends with backslash") << "D:\\Out\\" << false << "D:\\Out\\" << false;
        // A plain folder gets the separator passed in.
        QTest::newRow("folder") << "/home/u/Videos" << false << "/home/u/Videos/" << false;
        // An optical drive falls back to the program folder and asks for the message.
        QTest::newRow("optical drive") << "/media/cdrom" << true << "/prog/" << true;
        // Empty or blank text falls back to the program folder without a message.
        QTest::newRow("empty") << "" << false << "/prog/" << false;
        QTest::newRow("blanks only") << "  " << false << "/prog/" << false;
    }
    void outputFolderRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, optical);
        QFETCH(QString, folder);
        QFETCH(bool, message);
        // The program folder "/prog/" and the separator '/' are passed in, so the rows do not
        // depend on the machine.
        const OutputFolderDecision d = vidmaro::outputFolderRule(text, optical, "/prog/", u'/');
        QCOMPARE(d.folder, folder);
        QCOMPARE(d.opticalDrive, message);
    }

    void opticalFileSystem_data()
    {
        // Each row gives a file system name and a device name.
        QTest::addColumn<QByteArray>("fs");
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<bool>("optical");
        // iso9660, udf and CDFS count as optical.
        QTest::newRow("iso9660") << QByteArray("iso9660") << QByteArray("/dev/sr0") << true;
        QTest::newRow("udf") << QByteArray("udf") << QByteArray("/dev/sdb1") << true;
        QTest::newRow("windows CDFS") << QByteArray("CDFS") << QByteArray("\\\\?\\Volume{x}") << true;
        // An "auto" file system on /dev/sr1 counts as optical because of its device.
        QTest::newRow("sr device") << QByteArray("auto") << QByteArray("/dev/sr1") << true;
        // ext4 and NTFS on other devices do not.
        QTest::newRow("ext4") << QByteArray("ext4") << QByteArray("/dev/sda1") << false;
        QTest::newRow("ntfs") << QByteArray("NTFS") << QByteArray("\\\\?\\Volume{y}") << false;
    }
    void opticalFileSystem()
    {
        QFETCH(QByteArray, fs);
        QFETCH(QByteArray, device);
        QFETCH(bool, optical);
        // Only the two byte strings go in.
        QCOMPARE(isOpticalFileSystem(fs, device), optical);
    }

    void progressTexts_data()
    {
        // Durations in µs; barBefore is the bar's value before the report.
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("barBefore");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("shown");
        // 1 of 2 s is 50%, in the column, on the bar and in the grid.
        QTest::newRow("half") << qint64(1000000) << qint64(2000000) << 0 << "50%" << 50 << "50%";
        // 3723 of 7446 s is 50%; the time line shows 01:02:03.
        QTest::newRow("hours") << qint64(3723000000) << qint64(7446000000) << 0 << "50%" << 50 << "50%";
        // 970 of 1000 is 97%: the column shows 97%, but the bar is already put at 100.
        QTest::newRow("97 puts the bar at 100") << qint64(970) << qint64(1000) << 0 << "97%" << 100 << "97%";
        // At 99% the column shows 99%, while the grid's progress says 100%.
        QTest::newRow("99 shows 100") << qint64(990) << qint64(1000) << 0 << "99%" << 100 << "100%";
        // 1999 of 10000 is 19.99%, which becomes 19: the value is truncated, not rounded.
        QTest::newRow("truncated") << qint64(1999) << qint64(10000) << 0 << "19%" << 19 << "19%";
        // A total of 0 gives "N/A" and leaves the bar at its previous value, 42.
        QTest::newRow("no total keeps the bar") << qint64(5000) << qint64(0) << 42 << "N/A" << 42 << "N/A";
        // A negative total is treated the same way, leaving the bar at 7.
        QTest::newRow("negative total") << qint64(5000) << qint64(-1) << 7 << "N/A" << 7 << "N/A";
    }
    void progressTexts()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, total);
        QFETCH(int, barBefore);
        QFETCH(QString, column);
        QFETCH(int, bar);
        QFETCH(QString, shown);
        // The expected time for each current value: 3723000000 µs is 3723 s, shown as 01:02:03;
        // 1000000 µs and more up to an hour give 00:00:01 in these rows; 970, 990 and 1999 µs give
        // 00:00:00.
        const QString time = current >= 3600000000 ? "01:02:03"
                             : current >= 1000000  ? "00:00:01"
                                                   : "00:00:00";
        TProgressInfo p;
        // TaskIndex and FPS do not change the texts compared here, apart from the fps column.
        p.TaskIndex = 1;
        p.FPS = 25;
        p.CurrentDuration = current;
        p.TotalDuration = total;
        p.CurrentSize = 4096;
        // Captions in order: video codec, audio codec, frame size, frame rate.
        const OutputCaptions c{"h264", "aac", "1920x1080 - fullhd", "25"};
        const ProgressView v = progressView(p, "clip_New.mp4", c, barBefore);
        QCOMPARE(v.progressColumn, column);
        // A negative barPosition means that the bar keeps its value, so barBefore is what the bar
        // shows.
        QCOMPARE(v.barPosition < 0 ? barBefore : v.barPosition, bar);
        QCOMPARE(v.fpsColumn, QStringLiteral("25"));
        // The grid text: file name, codec line, size and rate line, progress with fps, then time
        // with file size, joined by CR.
        QCOMPARE(v.gridText, "clip_New.mp4" + QString(CR) + "VCodec = h264, ACodec = aac" + CR +
                                 "FrameSize = 1920x1080 - fullhd, FrameRate = 25 fps" + CR + "Progress = " +
                                 shown + ", Fps = 25" + CR + "Current Time = " + time + ", FileSize = 4096");
    }

    void progressColours_data()
    {
        // A task index and a bar value give the colour the task's row takes.
        QTest::addColumn<int>("task");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QColor>("colour");
        // At bar 1 the colour is invalid, which means the row is left unchanged.
        QTest::newRow("start: unchanged") << 0 << 1 << QColor();
        // While running, even and odd tasks get different colours (bar 2 and 50).
        QTest::newRow("even task running") << 0 << 2 << QColor(0, 0, 255);
        QTest::newRow("odd task running") << 1 << 50 << QColor(0, 0, 225);
        // At 99 and 100 the rows get their normal colours back, the ones the run slot finds on
        // grid rows 1 and 2.
        QTest::newRow("even task near end") << 0 << 100 << QColor(21, 21, 21); // grid row 1
        QTest::newRow("odd task near end") << 1 << 99 << QColor(37, 37, 37);   // grid row 2
    }
    void progressColours()
    {
        QFETCH(int, task);
        QFETCH(int, bar);
        QFETCH(QColor, colour);
        // Only the task index and the bar value decide the colour.
        QCOMPARE(progressRowColour(task, bar), colour);
    }

    void endOfTask_data()
    {
        // Index -1 stands for the end of the whole run; rows is the number of tasks.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("exception");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>(
            "expected"); // letters: E run ended, J join ready, F 100%, S success, P produced, W warning, I incomplete
        // The run's end alone gives E; with join ticked and at least two tasks, J as well.
        QTest::newRow("run end") << -1 << true << false << 2 << false << "E";
        QTest::newRow("run end, join") << -1 << true << false << 2 << true << "EJ";
        // With a single task, join is not made ready.
        QTest::newRow("run end, join, one task") << -1 << true << false << 1 << true << "E";
        // A stopped run still makes the join ready.
        QTest::newRow("stopped run end, join") << -1 << false << false << 3 << true << "EJ";
        // The last task, index rows - 1, shows success unless join is ticked.
        QTest::newRow("last task") << 1 << true << false << 2 << false << "FSP";
        QTest::newRow("last task, join") << 1 << true << false << 2 << true << "FP";
        // An earlier task gets 100% and produced, without success.
        QTest::newRow("earlier task") << 0 << true << false << 2 << false << "FP";
        // A stopped task is only marked produced.
        QTest::newRow("stopped task") << 1 << false << false << 2 << false << "P";
        // An engine error gives only the warning, not produced.
        QTest::newRow("engine error") << 1 << false << true << 2 << false << "W";
        // The last task with a warning message is also marked incomplete.
        QTest::newRow("last task, incomplete") << 1 << true << false << 2 << false << "FSPI";
        // A stopped task with the same warning gets only P.
        QTest::newRow("stopped task with a warning") << 1 << false << false << 2 << false << "P";
    }
    void endOfTask()
    {
        QFETCH(int, index);
        QFETCH(bool, finished);
        QFETCH(bool, exception);
        QFETCH(int, rows);
        QFETCH(bool, join);
        QFETCH(QString, expected);
        TTerminateInfo t;
        t.TaskIndex = index;
        t.Finished = finished;
        t.Exception = exception;
        // Rows named "incomplete" or "with a warning" end with the engine's note of lost reads.
        const QByteArray tag = QTest::currentDataTag();
        if (tag.contains("incomplete") || tag.contains("warning"))
            t.WarningMsg = QStringLiteral("Die Ausgabe ist unvollständig");
        // terminateActions works from the end info, the row count and the join flag alone.
        const TerminateActions a = terminateActions(t, rows, join);
        QString got;
        // The fixed order makes the letters come out as E, J, F, S, P, W, I, matching how the
        // expected strings are written.
        const std::pair<bool, char> flags[] = {{a.runEnded, 'E'},     {a.joinReady, 'J'},
                                               {a.progressFull, 'F'}, {a.showSuccess, 'S'},
                                               {a.markProduced, 'P'}, {a.showError, 'W'},
                                               {a.incomplete, 'I'}};
        for (const auto &[on, letter] : flags)
            if (on)
                got += QLatin1Char(letter);
        QCOMPARE(got, expected);
    }

    void distinctTargets_data()
    {
        // A target, the names already given out in this run, the names on disk, and the expected
        // result.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QString>("expected");
        // A name nobody uses is kept.
        QTest::newRow("free") << "/o/a_New.mp4" << QStringList{"/o/b_New.mp4"} << QStringList{}
                              << "/o/a_New.mp4";
        // A taken name gets 1 before its suffix; with 1 taken too, it gets 2.
        QTest::newRow("second segment")
            << "/o/a_New.mp4" << QStringList{"/o/a_New.mp4"} << QStringList{} << "/o/a_New1.mp4";
        QTest::newRow("third segment") << "/o/a_New.mp4" << QStringList{"/o/a_New.mp4", "/o/a_New1.mp4"}
                                       << QStringList{} << "/o/a_New2.mp4";
        // a_New1 is taken and a_New2 lies on disk, so the result is a_New3.
        QTest::newRow("numbered, file kept on disk")
            << "/o/a_New1.mp4" << QStringList{"/o/a_New1.mp4"} << QStringList{"/o/a_New.mp4", "/o/a_New2.mp4"}
            << "/o/a_New3.mp4";
        // A name without a suffix gets its number at the end.
        QTest::newRow("no suffix") << "/o/a_New" << QStringList{"/o/a_New"} << QStringList{} << "/o/a_New1";
    }
    void distinctTargets()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, onDisk);
        QFETCH(QString, expected);
        // Disk presence is asked through the callback, so the rows need no real files.
        QCOMPARE(distinctTarget(target, taken, [&](const QString &n) { return onDisk.contains(n); }),
                 expected);
    }

    void startValues()
    {
        // Thread mode off gives 0 threads, whatever count is set; on gives the count.
        QCOMPARE(startThreadCount(false, 4), 0);
        QCOMPARE(startThreadCount(true, 2), 2);
        // Priority values 0 to 3 map to idle, lowest, low and normal.
        QCOMPARE(threadPriorityFor(0), QThread::IdlePriority);
        QCOMPARE(threadPriorityFor(1), QThread::LowestPriority);
        QCOMPARE(threadPriorityFor(2), QThread::LowPriority);
        QCOMPARE(threadPriorityFor(3), QThread::NormalPriority);
        // The join name takes the first source's base name and the output's suffix. "a.b.mkv"
        // loses only its last suffix, giving a.b_Merged.webm.
        QCOMPARE(joinTargetName("D:\\Out\\", "clip.avi", "clip2_New.mp4"),
                 QStringLiteral("D:\\Out\\clip_Merged.mp4"));
        QCOMPARE(joinTargetName("/o/", "a.b.mkv", "x_New.webm"), QStringLiteral("/o/a.b_Merged.webm"));
        // A length of 3723456789 µs is 3723.456789 s and is shown as 01:02:03, cut at the second.
        InputSummary s{"clip.mp4", "h264", "aac", 1920, 1080, 25, 3723456789, 1234};
        QCOMPARE(inputSummaryText(s), " clip.mp4" + QString(CR) + "  VCodec = h264" + CR + "  ACodec = aac" +
                                          CR + "  FrameSize = 1920x1080, FrameRate = 25 fps" + CR +
                                          "  TotalTime = 01:02:03,  FileSize = 1234");
        // 1500000 µs is shown as 00:00:01. The output summary puts two spaces before FrameRate,
        // where the input summary has one.
        QCOMPARE(outputSummaryText("clip_New.mp4", {"h264", "aac", "quelle", "25"}, 1500000),
                 " clip_New.mp4" + QString(CR) + "  VCodec = h264" + CR + "  ACodec = aac" + CR +
                     "  FrameSize = quelle,  FrameRate = 25 fps" + CR + "  TotalTime = 00:00:01");
    }
};

// Each slot runs in turn. The nobody child starts this same binary with the slot name, so it runs
// only unwritableFolderAsNobody.
QTEST_MAIN(TestConversionRun)
#include "tst_conversionrun.moc"
