// The job list commands through the real main window: correcting a job's ranges with the edit
// window, removing jobs (and fast-join videos), clearing, and the task list's pop-up entries.

#include "controls/RangeSlider.h"
#include "editwindow/CutListRules.h"
#include "editwindow/TfrmOption.h"
#include "helper_jobs.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobListStore.h"
#include "rules/JobListFile.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include "TestMedia.h"
#include "controls/ThumbnailStrip.h"
#include "mainwindow/JobTexts.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"
#include "rules/ParamChoices.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace vidmaro;
using jobtest::cell;

// Records what the desktop would have opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // URLs handed to the "file" scheme handler, in the order they arrive; popupPlayAndOpenFolder
    // checks it holds exactly the one folder it expects.
    QList<QUrl> opened;
public slots:
    // QDesktopServices::setUrlHandler calls this slot by its name "open" with a single QUrl, so
    // the name and the signature must stay as they are.
    void open(const QUrl &url) { opened << url; }
};

// The slots that drive the window each build their own jobtest::Program. FA, FB and FC are clip
// copies made once in initTestCase and shared by every slot. outputIndexRules, fileNameParts and
// jobTextsWithChoices call the list rules directly, with no window.
class TestListCommands : public QObject {
    Q_OBJECT

    QString FA, FB, FC;

    // The edit window as the user leaves it: these ranges, then "Abbrechen" or "OK".
    static std::function<int(TfrmOption &)> leaveWith(const cut::Rows &rows, bool ok)
    {
        // rows is captured by value because callers pass a temporary Rows, and the std::function
        // is called only later, from Correction_ButtonxClick.
        return [rows, ok](TfrmOption &edit) {
            // The ranges go into the grid before the window closes, so they are what the window
            // holds when it is left.
            edit.setGridRows(rows);
            // OK closes through done(Accepted). Cancel goes through btnCancelClick, so the
            // window's own cancel handling runs; editThreeRangesToTwo expects that handling to
            // leave the old segments in place.
            if (ok)
                edit.done(QDialog::Accepted);
            else
                edit.btnCancelClick();
            // The int returned matches the result the window was just given: Accepted for OK,
            // Rejected for cancel.
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    // Column 0 of every ParamCutList row below the header, one entry per segment, plus the
    // trailing empty row's empty string. For example, B cut into three ranges gives {FA, FB, FB,
    // FB, FC, ""}.
    static QStringList segmentKeys(TfrmConverter *w)
    {
        QStringList keys;
        // Starts at 1 to skip the header row 0.
        for (int r = 1; r < w->ParamCutList->rowCount(); ++r)
            keys << cell(w->ParamCutList, r, 0);
        return keys;
    }

private slots:
    // The three copies have a blank, apostrophes and an "ä" in their names, so the grids and the
    // cut list are exercised with such names.
    void initTestCase()
    {
        FA = jobtest::clipCopy(QStringLiteral("list_a.mp4"));
        FB = jobtest::clipCopy(QStringLiteral("list b.mp4"));
        FC = jobtest::clipCopy(QStringLiteral("list_'c'_ä.mp4"));
        // An empty path means a copy failed; every later slot depends on these three files.
        QVERIFY(!FA.isEmpty() && !FB.isEmpty() && !FC.isEmpty());
    }

    // Worked rows: selection 1 of 3 folders gives 1. No selection (-1) gives the last index, 2.
    // Selection 4 lies beyond 3 folders and falls back to the last, 2. Empty lists, or a selection
    // with no folders, give -1.
    void outputIndexRules_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("folderIndex");
        QTest::newRow("selected row") << 1 << 3 << 3 << 1 << 1;
        QTest::newRow("nothing selected: last") << -1 << 3 << 3 << 2 << 2;
        QTest::newRow("selected beyond the folders") << 4 << 3 << 3 << 2 << 2;
        QTest::newRow("empty lists") << -1 << 0 << 0 << -1 << -1;
        QTest::newRow("selected but no folders") << 0 << 0 << 0 << -1 << -1;
    }
    // outputIndex takes the selection and both list sizes; outputFolderIndex takes only the folder
    // count. Each data row checks both.
    void outputIndexRules()
    {
        QFETCH(int, selected);
        QFETCH(int, folders);
        QFETCH(int, files);
        QFETCH(int, index);
        QFETCH(int, folderIndex);
        QCOMPARE(outputIndex(selected, folders, files), index);
        QCOMPARE(outputFolderIndex(selected, folders), folderIndex);
    }

    // The part kept is what follows the last "/" or "\", or the drive colon. A line without any of
    // these, such as a stream summary, comes back unchanged.
    void fileNameParts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("part");
        QTest::newRow("slash") << "VideoName: /v/a b.mp4"
                               << "a b.mp4";
        QTest::newRow("backslash") << "VideoName: C:\\v\\x.mp4"
                                   << "x.mp4";
        QTest::newRow("drive colon") << "VideoName: C:x.mp4"
                                     << "x.mp4";
        QTest::newRow("summary without separator") << "h264 64x48, aac"
                                                   << "h264 64x48, aac";
    }
    void fileNameParts()
    {
        QFETCH(QString, line);
        QFETCH(QString, part);
        QCOMPARE(fileNamePart(line), part);
    }

    // B sits in Convert_Grid row 2, below the header row 0 and A in row 1. Clicking its cell
    // selects it for Correction_ButtonxClick.
    void editThreeRangesToTwo()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB, FC}));
        w->Convert_GridClickCell(2, 1);
        // Kept so the end of the slot can check that the edit leaves the input column untouched.
        const QString inputBefore = cell(w->Convert_Grid, 2, 1);

        // First three ranges, left with "OK" ...
        w->ExecEditWindow = leaveWith({cut::headerRow(), cut::rangeRow(1, 0, 0, 500000, 5),
                                       cut::rangeRow(2, 600000, 6, 1000000, 10),
                                       cut::rangeRow(3, 1200000, 12, 1500000, 15), cut::emptyRow()},
                                      true);
        // After "OK", B's single segment becomes three rows in ParamCutList.
        w->Correction_ButtonxClick();
        QCOMPARE(segmentKeys(w), QStringList({FA, FB, FB, FB, FC, QString()}));
        // Row 3 is B's second range. Its start, the second argument of rangeRow, lands in column
        // 3.
        QCOMPARE(cell(w->ParamCutList, 3, 3), QStringLiteral("600000"));
        // CorrectionMode is off again once the window has been left.
        QVERIFY(!p.values().CorrectionMode);

        // ... then two, left with "Abbrechen": the three stay ...
        TfrmOption *edit = p.startup->ctx.windows.optionForm;
        // Used twice: first cancelled, then accepted.
        const cut::Rows twoRanges{cut::headerRow(), cut::rangeRow(1, 100000, 1, 700000, 7),
                                  cut::rangeRow(2, 800000, 8, 1900000, 19), cut::emptyRow()};
        w->ExecEditWindow = leaveWith(twoRanges, false);
        // After "Abbrechen", the three segments from the earlier edit stay. Column 6 of row 4
        // still holds the third range's end, 1500000, and the output text still lists three
        // StartTime lines.
        w->Correction_ButtonxClick();
        QCOMPARE(segmentKeys(w), QStringList({FA, FB, FB, FB, FC, QString()}));
        QCOMPARE(cell(w->ParamCutList, 3, 3), QStringLiteral("600000"));
        QCOMPARE(cell(w->ParamCutList, 4, 6), QStringLiteral("1500000"));
        QCOMPARE(cell(w->Convert_Grid, 2, 2).count(QStringLiteral("StartTime")), 3);

        // ... then the same two, left with "OK": they are taken.
        cut::Rows seen;
        // Set inside the callback, because CorrectionMode and the window's decoder can only be
        // observed while the window is open.
        bool correctionModeWhileOpen = false;
        bool decoderAttached = false;
        w->ExecEditWindow = [&](TfrmOption &e) {
            // Must be true here, while it is false both before and after the call.
            correctionModeWhileOpen = p.values().CorrectionMode;
            // The edit window must work on the main window's own FFDecoder.
            decoderAttached = e.Decoder() == &w->FFDecoder;
            // Copies every row the window received before leaveWith overwrites the grid.
            for (int r = 0; r < e.CutList_StringGrid->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < cut::kColumns; ++c)
                    row << cell(e.CutList_StringGrid, r, c);
                seen << row;
            }
            // Then leaves with "OK", exactly as the other calls do.
            return leaveWith(twoRanges, true)(e);
        };
        w->Correction_ButtonxClick();
        QVERIFY(correctionModeWhileOpen);
        QVERIFY(decoderAttached);
        // The edit window got the job's three segments, numbered from 1.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[3], cut::rangeRow(3, 1200000, 12, 1500000, 15));
        // Ranges are renumbered from 1 for the window.
        QCOMPARE(seen[1][0], QStringLiteral("1"));

        // B now has two segments. A's single row still starts at 0, and C follows B.
        QCOMPARE(segmentKeys(w), QStringList({FA, FB, FB, FC, QString()}));
        QCOMPARE(cell(w->ParamCutList, 2, 3), QStringLiteral("100000"));
        QCOMPARE(cell(w->ParamCutList, 3, 6), QStringLiteral("1900000"));
        QCOMPARE(cell(w->ParamCutList, 1, 3), QStringLiteral("0"));
        QCOMPARE(cell(w->ParamCutList, 4, 0), FC);
        // Worked numbers: range 0.1–0.7 s gives start 00:00:00 and length 00:00:00 (600000 shows
        // as 0 s). Range 0.8–1.9 s gives length 00:00:01 (1100000). So part seconds are cut off,
        // not rounded up.
        const QString output = cell(w->Convert_Grid, 2, 2);
        QVERIFY2(output.endsWith("\r  StartTime = 00:00:00  length = 00:00:00\r"
                                 "  StartTime = 00:00:00  length = 00:00:01\r"),
                 qPrintable(output));
        QCOMPARE(output.count(QStringLiteral("StartTime")), 2);
        // The " *" marker an added job carries (see jobTextsWithChoices) is gone after an edit.
        QVERIFY(!output.contains(" *"));
        // Picture, input text and source parameters stay.
        QCOMPARE(cell(w->Convert_Grid, 2, 1), inputBefore);
        // Column 2 of the source parameters is the clip's frame size, 64x48.
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 2, 2), QStringLiteral("64x48"));
        QVERIFY(!p.values().CorrectionMode);
        // After "OK" the edit grid still holds the four rows of twoRanges.
        QCOMPARE(edit->CutList_StringGrid->rowCount(), 4);
    }

    // Three ways to leave that discard the changes, and one that keeps them.
    void leavingTheEditWindow_data()
    {
        QTest::addColumn<QString>("leaveBy");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Abbrechen") << "Abbrechen" << false;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("closing the window") << "close" << false;
        QTest::newRow("OK") << "OK" << true;
    }
    // The real window, shown modally: the start of the job's range moved from 7 s to 4 s and
    // stored, "Vertikal spiegeln" ticked. "Abbrechen", Escape and closing give the job back its
    // range and settings as they were when the window opened, in the list, in the window and in
    // the saved job list; "OK" keeps them.
    void leavingTheEditWindow()
    {
        QFETCH(QString, leaveBy);
        QFETCH(bool, kept);
        // Ten seconds at 10 fps, so a slider position of 40 is frame 40, that is 4 s, which the
        // window stores as 4000000. The same pairing is used in rangeRow(1, 7000000, 70, ...).
        const QString ten = testmedia::fixture(
            QStringLiteral("list_ten.mp4"),
            {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=10", "-c:v", "mpeg4", "-g", "10"});
        QVERIFY(!ten.isEmpty());
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({ten}));
        w->Convert_GridClickCell(1, 1);
        // A first, plain edit gives the job the range 7–9 s without flipping. This is the state
        // that the discarding exits must restore.
        w->ExecEditWindow =
            leaveWith({cut::headerRow(), cut::rangeRow(1, 7000000, 70, 9000000, 90), cut::emptyRow()}, true);
        w->Correction_ButtonxClick();
        QCOMPARE(cell(w->ParamCutList, 1, 3), QStringLiteral("7000000"));
        QVERIFY(!w->JobEffectsOf(ten).vertFlip);

        // With no callback, Correction_ButtonxClick shows the real window modally.
        w->ExecEditWindow = nullptr;
        TfrmOption *edit = p.startup->ctx.windows.optionForm;
        // Both are written by the timer callback and read after the modal call returns.
        QString storedStart;
        bool left = false;
        // Acts once the modal window is up (the window lets pending events run while it opens).
        QTimer user;
        // Polls every 50 ms until the window is up.
        user.setInterval(50);
        // edit is the context object, so the connection ends with the window.
        QObject::connect(&user, &QTimer::timeout, edit, [&] {
            // Ticks that come before the modal window is visible and active return without doing
            // anything.
            if (!edit->isVisible() || !edit->isActiveWindow())
                return;
            // Stopped first, so the actions run once even if leaving the window processes more
            // events.
            user.stop();
            // The first range is loaded and its row selected; its start moves to 4 s.
            edit->RangeSlider2->setLeftPosition(40);
            // The answer queued for the confirmation the window asks before it changes the range.
            p.prompt.answers = {true}; // "Soll der gewählte Bereich jetzt ändert werden ?"
            // Stores the slider's range into the selected row; storedStart reads back column 3.
            edit->SelStartEnd_ButtonMouseDown(edit->SelStartEnd_Button);
            storedStart = cell(edit->CutList_StringGrid, 1, 3);
            // The box starts unchecked, so the click ticks it.
            edit->chkVertFlip->click();
            if (leaveBy == QLatin1String("Abbrechen"))
                QTest::mouseClick(edit->btnCancel, Qt::LeftButton);
            else if (leaveBy == QLatin1String("Escape"))
                QTest::keyClick(edit, Qt::Key_Escape);
            else if (leaveBy == QLatin1String("close"))
                edit->close();
            else
                QTest::mouseClick(edit->btnOk, Qt::LeftButton);
            // True only if the chosen way of leaving actually closed the window.
            left = !edit->isVisible();
        });
        user.start();
        // Never left hanging in the modal window, whatever goes wrong above.
        QTimer::singleShot(20000, edit, [edit] { edit->done(QDialog::Rejected); });
        // Returns once the user timer has left the window, or the 20 s guard has.
        w->Correction_ButtonxClick();
        QVERIFY(left);
        QCOMPARE(storedStart, QStringLiteral("4000000"));

        // The start expected everywhere: 4 s if kept, else the 7 s from the first edit.
        const QString start = kept ? QStringLiteral("4000000") : QStringLiteral("7000000");
        QCOMPARE(segmentKeys(w), QStringList({ten, QString()}));
        QCOMPARE(cell(w->ParamCutList, 1, 3), start);
        // The end stays 9000000 either way, since only the start moved.
        QCOMPARE(cell(w->ParamCutList, 1, 6), QStringLiteral("9000000"));
        QVERIFY(cell(w->Convert_Grid, 1, 2)
                    .contains(kept ? QStringLiteral("StartTime = 00:00:04")
                                   : QStringLiteral("StartTime = 00:00:07")));
        // The flip is checked both in the job's stored effects and in the window's box.
        QCOMPARE(w->JobEffectsOf(ten).vertFlip, kept);
        QCOMPARE(edit->chkVertFlip->isChecked(), kept);
        // The saved list holds the same.
        QFile saved(QDir(p.dir.path()).absoluteFilePath(QLatin1String(kJobListFileName)));
        // The job list file is written into the Program's folder.
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // ok is false if the file does not parse. The single job's single range and flip must
        // match the list shown in the window.
        const JobListRead read = readJobListJson(saved.readAll());
        QVERIFY(read.ok);
        QCOMPARE(read.jobs.size(), 1);
        QCOMPARE(read.jobs[0].ranges.size(), 1);
        QCOMPARE(read.jobs[0].ranges[0].start, start.toLongLong());
        QCOMPARE(read.jobs[0].effects.vertFlip, kept);
    }

    // The second source is deleted after it is added. Correction_ButtonxClick then logs "***File
    // load error: " without opening the window, and the job's segment stays in the cut list.
    void editWithMissingSourceKeepsSegments()
    {
        const QString gone = jobtest::clipCopy(QStringLiteral("list_gone.mp4"));
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, gone}));
        QVERIFY(QFile::remove(gone));
        bool shown = false;
        w->ExecEditWindow = [&](TfrmOption &) {
            shown = true;
            return int(QDialog::Rejected);
        };
        w->Correction_ButtonxClick();
        QVERIFY(!shown);
        QVERIFY(p.startup->ctx.windows.logForm->mmoLog->toPlainText().contains("***File load error: "));
        QCOMPARE(segmentKeys(w), QStringList({FA, gone, QString()}));
    }

    // In join-only mode the correction command opens no window and leaves the segments as they
    // are.
    void editInJoinOnlyModeDoesNothing()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA}));
        w->FJoinOnlyMode = true;
        bool shown = false;
        w->ExecEditWindow = [&](TfrmOption &) {
            shown = true;
            return 0;
        };
        w->Correction_ButtonxClick();
        QVERIFY(!shown);
        QCOMPARE(segmentKeys(w), QStringList({FA, QString()}));
    }

    // B is cut into two segments first, so removing it must drop both of its cut-list rows.
    void removeSecondOfThree()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB, FC}));
        // B gets two segments so that all of them must go.
        w->Convert_GridClickCell(2, 1);
        w->ExecEditWindow = leaveWith({cut::headerRow(), cut::rangeRow(1, 0, 0, 500000, 5),
                                       cut::rangeRow(2, 600000, 6, 1000000, 10), cut::emptyRow()},
                                      true);
        w->Correction_ButtonxClick();
        // Markers in column 3 of the source parameters show whether the rows move along with their
        // jobs.
        setCellText(w->SrcParams_AdvStringGrid, 1, 3, "A");
        setCellText(w->SrcParams_AdvStringGrid, 3, 3, "C");
        w->Convert_GridClickCell(2, 1);

        // Removes the job selected by the click just above.
        w->btnRemovexClick();
        // Header, A and C remain; column 3 of Convert_Grid holds the source path.
        QCOMPARE(w->Convert_Grid->rowCount(), 3);
        QCOMPARE(cell(w->Convert_Grid, 1, 3), FA);
        QCOMPARE(cell(w->Convert_Grid, 2, 3), FC);
        QCOMPARE(segmentKeys(w), QStringList({FA, FC, QString()}));
        // The header, one row per remaining job and one more row.
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 4);
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 1, 3), QStringLiteral("A"));
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 2, 3), QStringLiteral("C"));
        // The selection is cleared, which is why the next removal finds nothing to remove.
        QVERIFY(w->FSelectedJobText.isEmpty());

        // Without a new selection a second removal does nothing.
        w->btnRemovexClick();
        QCOMPARE(w->Convert_Grid->rowCount(), 3);

        // Each removal needs a fresh click. After A goes, C moves up to row 1.
        w->Convert_GridClickCell(1, 1);
        w->btnRemovexClick();
        w->Convert_GridClickCell(1, 1);
        w->btnRemovexClick();
        // The last job gone: the list is cleared.
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        // Cleared: the cut list and source parameters are back to a header and one more row.
        QCOMPARE(w->ParamCutList->rowCount(), 2);
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 2);
        // Remove is disabled when nothing is left, while Play stays enabled.
        QVERIFY(!w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(w->Play_AdvGlowButton->isEnabled());
    }

    // The join-only lists are filled by hand. Per video: one lvfiles row, one concat line, and two
    // Check_ListBox lines (its name and a stream summary).
    void removeInJoinOnlyMode()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        w->FJoinOnlyMode = true;
        for (const QString &name : QStringList{"a.mp4", "b.mp4"}) {
            new QTreeWidgetItem(w->lvfiles, QStringList{name});
            w->Concat_ListBox->addItem("file '/v/" + name + "'");
            w->Check_ListBox->addItem("VideoName: /v/" + name);
            w->Check_ListBox->addItem("mpeg4 64x48 10 fps, aac");
        }
        // Selecting the item sets FSelectedJobText to its text, as the next check shows.
        w->lvfiles->topLevelItem(0)->setSelected(true);
        QCOMPARE(w->FSelectedJobText, QStringLiteral("a.mp4"));
        // The video leaves all three lists, including both of its Check_ListBox lines.
        w->btnRemovexClick();
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        QCOMPARE(w->lvfiles->topLevelItem(0)->text(0), QStringLiteral("b.mp4"));
        QCOMPARE(w->Concat_ListBox->count(), 1);
        QCOMPARE(w->Concat_ListBox->item(0)->text(), QStringLiteral("file '/v/b.mp4'"));
        QCOMPARE(w->Check_ListBox->count(), 2);
        QCOMPARE(w->Check_ListBox->item(0)->text(), QStringLiteral("VideoName: /v/b.mp4"));
        QVERIFY(w->FSelectedJobText.isEmpty());

        w->lvfiles->topLevelItem(0)->setSelected(true);
        // Removing the last video clears the lists and ends join-only mode.
        w->btnRemovexClick();
        // The last video gone: cleared, join-only mode left.
        QCOMPARE(w->Check_ListBox->count(), 0);
        QVERIFY(!w->FJoinOnlyMode);
    }

    // After clearing, the next added job takes row 1 again, and the cut list holds only its
    // segment.
    void clearThenAddStartsAtRowOne()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB}));
        w->btnClearxClick();
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        QVERIFY(w->AddVideoFiles({FC}));
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 3);
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 1, 2), QStringLiteral("64x48"));
        QCOMPARE(segmentKeys(w), QStringList({FC, QString()}));
    }

    void popupPlayAndOpenFolder()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        UrlRecorder recorder;
        // The recorder catches every "file" URL the desktop would open, so nothing is really
        // launched.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // "Play Output" plays in the panel, the folder opens on the desktop.
        QStringList played;
        // Playing goes through PlayFile, not through the desktop.
        w->PlayFile = [&played](const QString &file) { played << file; };

        // Nothing registered: only the states of the buttons.
        w->PopupMenu1Popup();
        QVERIFY(!w->mnuPlay->isEnabled());
        QVERIFY(!w->mnuOpenFolder->isEnabled());
        QCOMPARE(w->mnuAdd->isEnabled(), w->Add_AdvGlowButton->isEnabled());
        QCOMPARE(w->mnuRemove->isEnabled(), w->Remove_AdvGlowButton->isEnabled());
        // Calling the handlers directly still does nothing.
        w->mnuPlayClick();
        w->mnuOpenFolderClick();
        QVERIFY(recorder.opened.isEmpty());
        QVERIFY(played.isEmpty());

        // Two tasks: the first finished, the second not (yet).
        const QString folder = QDir(testmedia::dataDir()).absoluteFilePath("out dir 'ä'") + "/";
        QDir().mkpath(folder);
        const QString first = folder + "first;$(x).mp4";
        // Only the first output exists on disk.
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        // lvfiles, FFolderList and FOutFileList are filled in step, so that one index refers to
        // the same task in all three.
        for (const QString &name : QStringList{first, folder + "second.mp4"}) {
            new QTreeWidgetItem(w->lvfiles, QStringList{QFileInfo(name).fileName()});
            w->FFolderList << folder;
            w->FOutFileList << TOutFileEntry{name, false};
        }
        w->FOutFileList[0].Produced = true;

        w->PopupMenu1Popup();
        QVERIFY(w->mnuOpenFolder->isEnabled());
        // With no selection the last task is chosen (as outputIndexRules shows for -1). That task
        // is not produced, so Play is disabled while the folder can still open.
        QVERIFY(!w->mnuPlay->isEnabled()); // the last one is not finished
        w->mnuPlayClick();
        QVERIFY(played.isEmpty());
        w->mnuOpenFolderClick();
        // The folder reaches the desktop as a local file URL.
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

        // Once the first, produced task is selected, Play is enabled and plays it through
        // PlayFile.
        w->lvfiles->topLevelItem(0)->setSelected(true);
        w->PopupMenu1Popup();
        QVERIFY(w->mnuPlay->isEnabled());
        w->mnuPlayClick();
        QCOMPARE(played, QStringList{first});
        QCOMPARE(recorder.opened.size(), 1); // the folder only

        // A finished output that was deleted meanwhile plays nothing.
        QVERIFY(QFile::remove(first));
        played.clear();
        w->mnuPlayClick();
        QVERIFY(played.isEmpty());
        // Restores the default handler for the slots that follow.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // "Datei löschen" in the edit window puts the source into the trash: its job leaves the list
    // with its segments, source parameters and settings; the last job leaving empties the list.
    void deletedSourceLeavesTheList()
    {
        // XDG_DATA_HOME points the freedesktop trash at home/Trash/files. The folder is emptied
        // first, so the file count below is exact.
        const QString home = testmedia::dataDir() + QStringLiteral("/xdg_list");
        QDir(home).removeRecursively();
        QVERIFY(QDir().mkpath(home));
        qputenv("XDG_DATA_HOME", home.toUtf8());
        const QString a = jobtest::clipCopy(QStringLiteral("trash_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("trash_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, a, FC}));
        w->Convert_GridClickCell(2, 1);
        // Button1Click is "Datei löschen"; the window's resulting code is passed back unchanged.
        w->ExecEditWindow = [](TfrmOption &e) {
            e.Button1Click();
            return e.result();
        };
        // Yes to the confirmation before deleting.
        p.prompt.answers = {true};
        w->Correction_ButtonxClick();
        // The source is gone from its folder, and exactly one file is in the trash.
        QVERIFY(!QFile::exists(a));
        QCOMPARE(QDir(home + QStringLiteral("/Trash/files")).entryList(QDir::Files).size(), 1);
        QCOMPARE(segmentKeys(w), QStringList({FA, FC, QString()}));
        QCOMPARE(w->Convert_Grid->rowCount(), 3);
        QCOMPARE(cell(w->Convert_Grid, 1, 3), FA);
        QCOMPARE(cell(w->Convert_Grid, 2, 3), FC);
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 4);
        // The job's effects are dropped along with its rows.
        QVERIFY(!w->FJobEffects.contains(a));
        QVERIFY(w->FSelectedJobText.isEmpty());
        QVERIFY(!p.values().CorrectionMode);
        QVERIFY(w->Start_AdvGlowButton->isEnabled());
        // The log names the deleted file.
        QVERIFY(p.startup->ctx.windows.logForm->mmoLog->toPlainText().contains(a));

        // The only job's file: the list is empty afterwards.
        jobtest::Program q;
        QVERIFY(q.w->AddVideoFiles({b}));
        q.w->Convert_GridClickCell(1, 1);
        q.w->ExecEditWindow = w->ExecEditWindow;
        q.prompt.answers = {true};
        q.w->Correction_ButtonxClick();
        QVERIFY(!QFile::exists(b));
        QCOMPARE(q.w->Convert_Grid->rowCount(), 1);
        // Only the empty trailing row remains. Start, Remove and Clear are all disabled.
        QCOMPARE(segmentKeys(q.w), QStringList{QString()});
        QVERIFY(!q.w->Start_AdvGlowButton->isEnabled());
        QVERIFY(!q.w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(!q.w->Clear_AdvGlowButton->isEnabled());
        // Later slots get the normal data folder again.
        qunsetenv("XDG_DATA_HOME");
    }

    // After an edit the job's picture is that of its first range as the edit window shows it.
    void editRedrawsThePicture()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB}));
        // Converted to RGB32, so comparisons do not depend on the pixmap's format.
        const auto picture = [w](int row) {
            return w->Convert_Grid->item(row, 0)
                ->data(Qt::DecorationRole)
                .value<QPixmap>()
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage firstBefore = picture(1);
        const QImage secondBefore = picture(2);
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow = [](TfrmOption &e) {
            // The first range now starts at 1.5 s.
            e.setGridRows({cut::headerRow(), cut::rangeRow(1, 1500000, 15, 2000000, 20), cut::emptyRow()});
            // The strip is emptied and rebuilt, so its first image belongs to the range starting
            // at 1.5 s.
            e.ImageEnMView1->clearImages();
            e.CorrectionRebuild();
            return int(QDialog::Accepted);
        };
        w->Correction_ButtonxClick();
        // The expected picture is the strip's first image, scaled into column 0's width and the
        // job row height with its aspect kept.
        const QImage thumb = p.startup->ctx.windows.optionForm->ImageEnMView1->image(0);
        QVERIFY(!thumb.isNull());
        const QImage expected =
            thumb
                .scaled(QSize(TfrmConverter::kColumnWidths[0], TfrmConverter::kJobRowHeight),
                        Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture(1), expected);
        QVERIFY(picture(1) != firstBefore);
        // Only the edited job's picture changes.
        QCOMPARE(picture(2), secondBefore);
    }

    // The rows' output texts follow the output choices: a preset from the format menu, the
    // parameter window, the overwrite box and the output folder.
    void rowsFollowTheOutputChoices()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        // out receives the outputs; other stays empty, so every name is free there.
        QTemporaryDir out, other;
        w->edtOutPath_Dir->setText(out.path() + QDir::separator());
        // Overwrite is off, so a name that is already taken must be numbered.
        w->Overwrite_CheckBox->setChecked(false);
        QVERIFY(w->AddVideoFiles({FA, FB}));
        QVERIFY(w->Presets());
        QAction *hd = nullptr;
        // Finds the "HD 720p 1280x720" entry inside the AVI submenu of the preset menu.
        for (QAction *format : w->AdvPreviewMenu1->actions())
            if (format->menu() && format->text() == QStringLiteral("AVI"))
                for (QAction *q : format->menu()->actions())
                    if (q->text().startsWith(QStringLiteral("HD 720p 1280x720")))
                        hd = q;
        QVERIFY(hd);
        // Triggering the entry applies the preset to the parameter window, whose frame size then
        // begins with 1280x720.
        hd->trigger();
        TParam_Form *param = p.startup->ctx.windows.paramForm;
        const QString size = param->cboFrameSize->currentText().toLower();
        QVERIFY2(size.startsWith(QStringLiteral("1280x720")), qPrintable(size));
        const auto lines = [w](int row) { return cell(w->Convert_Grid, row, 2).split(QChar(13)); };
        // QTRY_COMPARE keeps processing events until the row shows the new name or it times out.
        QTRY_COMPARE(lines(1).value(0), QStringLiteral(" list_a_New.avi"));
        // Output name: the source's base name, then "_New" and the preset's extension, after a
        // leading blank.
        QCOMPARE(lines(2).value(0), QStringLiteral(" list b_New.avi"));
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(lines(row).value(3),
                     QStringLiteral("  FrameSize = ") + size + QStringLiteral(",  FrameRate = ") +
                         param->grpFrameRate->items().value(param->grpFrameRate->itemIndex()) +
                         QStringLiteral(" fps"));
            QVERIFY(lines(row).value(4).startsWith(QStringLiteral("  StartTime = 00:00:00")));
        }

        // The parameter window: another frame rate, named once the window closes.
        QTimer::singleShot(0, param, [param] {
            // Picks "25" by its position in the list of frame rates.
            param->grpFrameRate->setItemIndex(int(ParamItems::frameRates().indexOf(QStringLiteral("25"))));
            param->btnOk->click();
        });
        w->Button1Click();
        QVERIFY(lines(1).value(3).endsWith(QStringLiteral(",  FrameRate = 25 fps")));

        // A file of that name is there: numbered without "Überschreiben", the name itself with it.
        QFile taken(out.filePath(QStringLiteral("list_a_New.avi")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("x");
        taken.close();
        // Toggling the box on and off makes the rows look at the folder again. With the name taken
        // and overwriting off, the name becomes list_a_New1.avi.
        w->Overwrite_CheckBox->setChecked(true);
        w->Overwrite_CheckBox->setChecked(false);
        QCOMPARE(lines(1).value(0), QStringLiteral(" list_a_New1.avi"));
        w->Overwrite_CheckBox->setChecked(true);
        QCOMPARE(lines(1).value(0), QStringLiteral(" list_a_New.avi"));
        w->Overwrite_CheckBox->setChecked(false);
        // Another folder, where the name is free.
        w->edtOutPath_Dir->setText(other.path() + QDir::separator());
        w->edtOutPath_DirChange();
        QCOMPARE(lines(1).value(0), QStringLiteral(" list_a_New.avi"));
    }

    // The new head replaces the first four lines (name, codecs, size and rate), and the range
    // lines stay. The added job's " *1" becomes " *1,5", using the third argument "1,5". A task's
    // result text, a summary of a task that never started, and an empty text all come back
    // unchanged.
    void jobTextsWithChoices_data()
    {
        // Carriage return, the line separator in job texts.
        const QString cr(QChar(13));
        const QString head = " a_New.avi" + cr + "  VCodec = xvid" + cr + "  ACodec = mp3" + cr +
                             "  FrameSize = 1280x720   - hd,  FrameRate = 25 fps" + cr;
        const QString oldHead = " a_New.mp4" + cr + "  VCodec = quelle" + cr + "  ACodec = quelle" + cr +
                                "  FrameSize = quelle,  FrameRate = Quelle fps" + cr;
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("added job with effects")
            << oldHead + "  StartTime = 00:00:00  length = 00:00:10 *1" + cr + "  Effekte: Negativ"
            << head + "  StartTime = 00:00:00  length = 00:00:10 *1,5" + cr + "  Effekte: Negativ";
        QTest::newRow("edited job, two ranges") << oldHead + "  StartTime = 00:00:00  length = 00:00:01" +
                                                       cr + "  StartTime = 00:00:02  length = 00:00:01" + cr
                                                << head + "  StartTime = 00:00:00  length = 00:00:01" + cr +
                                                       "  StartTime = 00:00:02  length = 00:00:01" + cr;
        const QString result = "a_New.mp4" + cr + "VCodec = h264, ACodec = aac" + cr +
                               "FrameSize = quelle, FrameRate = 25 fps" + cr + "Progress = 100%, Fps = 80" +
                               cr + "Current Time = 00:00:10, FileSize = 1000";
        QTest::newRow("task result after a run") << result << result;
        const QString summary = " a_New.mp4" + cr + "  VCodec = h264" + cr + "  ACodec = aac" + cr +
                                "  FrameSize = quelle,  FrameRate = 25 fps" + cr + "  TotalTime = 00:00:10";
        QTest::newRow("task that never started") << summary << summary;
        QTest::newRow("empty") << QString() << QString();
    }
    void jobTextsWithChoices()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString cr(QChar(13));
        // Must equal the head built in jobTextsWithChoices_data, which the expected texts were
        // made with.
        const QString head = " a_New.avi" + cr + "  VCodec = xvid" + cr + "  ACodec = mp3" + cr +
                             "  FrameSize = 1280x720   - hd,  FrameRate = 25 fps" + cr;
        QCOMPARE(jobTextWithChoices(text, head, QStringLiteral("1,5")), expected);
    }
};

QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
