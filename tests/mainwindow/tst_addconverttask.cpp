// Registration of segments as engine tasks: the lists stay aligned with the task index, a
// refused registration leaves them as they were; the texts of the task list.

#include "ScriptedPrompt.h"
#include "helper_jobs.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/TfrmConverter.h"

#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace vidmaro;

namespace {
// Gives back the log window's whole text so a test can search it for the lines a registration
// writes, such as "***File open error: ".
QString logText(TLogForm *form)
{
    return form->mmoLog->toPlainText();
}
} // namespace

// Each test slot gets a fresh hidden program from init and loses it in cleanup, so task counts
// start at zero; FDir is one temporary folder for the whole object and stays across the slots.
class TestAddConvertTask : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;
    ScriptedPrompt FPrompt;
    std::unique_ptr<Startup> FStartup;
    TfrmConverter *w = nullptr;

    // The lists the task index runs through, with their lengths.
    QList<int> listSizes() const
    {
        // The five lengths are the tree rows, the concat list entries, the folder list, the output
        // list and the engine's task count. Task n must be at index n in each, so after any
        // registration or clear all five have to be equal.
        return {w->lvfiles->topLevelItemCount(), w->Concat_ListBox->count(), int(w->FFolderList.size()),
                int(w->FOutFileList.size()), w->FFEncoder.TasksCount()};
    }

private slots:
    void init()
    {
        FStartup = jobtest::startHidden(FPrompt, FDir.path());
        w = FStartup->mainWindow();
    }
    void cleanup() { FStartup.reset(); }

    // Times are cut, not rounded: 999999 µs is still 00:00:00 and 61999999 µs is 61 s, so
    // 00:01:01. Hours do not wrap at 24 or 99: 360000000000 µs is 100 h, so 100:00:00.
    void durationTexts_data()
    {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("below a second") << qint64(999999) << "00:00:00";
        QTest::newRow("truncated") << qint64(61999999) << "00:01:01";
        QTest::newRow("hour") << qint64(3723000000) << "01:02:03";
        QTest::newRow("hours not wrapped") << qint64(360000000000) << "100:00:00";
    }
    void durationTexts()
    {
        QFETCH(qint64, us);
        QFETCH(QString, text);
        QCOMPARE(durationText(us), text);
    }

    // fileNameOnly keeps what follows the last slash. folderWithSeparator keeps everything up to
    // and including that slash, and gives an empty string for a bare name.
    void pathParts()
    {
        QCOMPARE(fileNameOnly("/out/a b/clip_New.mp4"), QStringLiteral("clip_New.mp4"));
        QCOMPARE(folderWithSeparator("/out/a b/clip_New.mp4"), QStringLiteral("/out/a b/"));
        QCOMPARE(fileNameOnly("clip.mp4"), QStringLiteral("clip.mp4"));
        QCOMPARE(folderWithSeparator("clip.mp4"), QString());
    }

    void refusedRegistrationChangesNothing()
    {
        // A source the engine cannot open.
        TInputOptions in;
        in.FileName = FDir.filePath("fehlt.mp4");
        TOutputOptions out;
        out.FileName = FDir.filePath("fehlt_New.mp4");
        // The source file does not exist, so the engine refuses it. None of the five lists may
        // grow, no output name is remembered, and the run, remove and correction buttons stay off.
        QVERIFY(!w->AddConvertTask(in, out, 1));
        QCOMPARE(listSizes(), QList<int>({0, 0, 0, 0, 0}));
        QVERIFY(w->FLastOutputName.isEmpty());
        const QString log = logText(FStartup->ctx.windows.logForm);
        QVERIFY2(log.contains("***File open error: "), qPrintable(log));
        QVERIFY(!w->Start_AdvGlowButton->isEnabled());
        QVERIFY(!w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(!w->Correction_AdvGlowButton->isEnabled());
    }

    void registration()
    {
        // A 2 s test picture at 10 fps and 160x120 with no sound, made once as a fixture; an empty
        // path means it could not be made.
        const QString source = testmedia::fixture(
            "addtask.mp4",
            {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-pix_fmt", "yuv420p"});
        QVERIFY(!source.isEmpty());
        // The decoder gets the source before the registration. If loading fails, the decoder's own
        // message becomes the failure text.
        QVERIFY2(w->FFDecoder.LoadFile(source), qPrintable(w->FFDecoder.LastErrMsg()));
        // Row 1 of the segment list holds the source in column 0, then start text, start frame and
        // start µs, then end text, end frame and end µs: 0 to 1 s, which is frame 10 at 10 fps and
        // 1000000 µs.
        w->ParamCutList->setRowCount(3);
        const QStringList range = {"00:00:00.000", "0", "0", "00:00:01.000", "10", "1000000"};
        setCellText(w->ParamCutList, 1, 0, source);
        for (int c = 0; c < 6; ++c)
            setCellText(w->ParamCutList, 1, c + 1, range[c]);

        TInputOptions in;
        in.FileName = source;
        TOutputOptions out;
        // Blanks and single quotes in the output name test how it is carried into the concat
        // entry, which the check below expects wrapped in single quotes unchanged.
        out.FileName = FDir.filePath("mit Blank 'und' Strich_New.mp4");
        // A registration can fail because no encoder is built in; that case is skipped, not
        // failed. Any other failure shows up in the length check below.
        if (!w->AddConvertTask(in, out, 1) &&
            w->FFEncoder.LastErrMsg() == QLatin1String("encoder not available"))
            QSKIP("the encoder is not built into this tree yet");
        QCOMPARE(listSizes(), QList<int>({1, 1, 1, 1, 1}));
        const QTreeWidgetItem *row = w->lvfiles->topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("addtask.mp4"));
        // The task row shows the source's name, the whole file's duration (2 s, not the 1 s
        // segment), its size in bytes and the output's name. Columns 4 to 7 stay empty until a run
        // fills them.
        QCOMPARE(row->text(1), QStringLiteral("00:00:02"));
        QCOMPARE(row->text(2), QString::number(QFileInfo(source).size()));
        QCOMPARE(row->text(3), QStringLiteral("mit Blank 'und' Strich_New.mp4"));
        for (int c = 4; c < 8; ++c)
            QVERIFY(row->text(c).isEmpty());
        QCOMPARE(w->Concat_ListBox->item(0)->text(), "file '" + out.FileName + "'");
        QCOMPARE(w->FFolderList.first(), FDir.path() + "/");
        QCOMPARE(w->FOutFileList.first().FileName, out.FileName);
        // A new output entry is not produced yet.
        QVERIFY(!w->FOutFileList.first().Produced);
        QCOMPARE(w->FLastOutputName, QStringLiteral("mit Blank 'und' Strich_New.mp4"));
        const QString log = logText(FStartup->ctx.windows.logForm);
        QVERIFY2(log.contains("***File has been added to convert list."), qPrintable(log));
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        QVERIFY(w->Start1->isEnabled());
        QVERIFY(w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(w->Clear_AdvGlowButton->isEnabled());
        QVERIFY(w->Correction_AdvGlowButton->isEnabled());

        // A refused one in between keeps task n at row n everywhere.
        TInputOptions missing;
        missing.FileName = FDir.filePath("fehlt.mp4");
        // Reuses the first output options with a missing source. The refusal must not leave a
        // partial entry behind, or the second task would land at different indexes in different
        // lists.
        QVERIFY(!w->AddConvertTask(missing, out, 1));
        QCOMPARE(listSizes(), QList<int>({1, 1, 1, 1, 1}));
        TOutputOptions second;
        second.FileName = FDir.filePath("zwei_New.mp4");
        QVERIFY(w->AddConvertTask(in, second, 1));
        QCOMPARE(listSizes(), QList<int>({2, 2, 2, 2, 2}));
        QCOMPARE(w->lvfiles->topLevelItem(1)->text(3), QStringLiteral("zwei_New.mp4"));
        QCOMPARE(w->FOutFileList[1].FileName, second.FileName);

        // The list clear empties them all, the engine's tasks too.
        w->btnClearxClick();
        QCOMPARE(listSizes(), QList<int>({0, 0, 0, 0, 0}));
    }
};

QTEST_MAIN(TestAddConvertTask)
#include "tst_addconverttask.moc"
