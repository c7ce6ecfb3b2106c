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

using namespace vidmaro;
using jobtest::cell;

// Records what the desktop would have opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestListCommands : public QObject {
    Q_OBJECT

    QString FA, FB, FC;

    // The edit window as the user leaves it: these ranges, then "Abbrechen" or "OK".
    static std::function<int(TfrmOption &)> leaveWith(const cut::Rows &rows, bool ok)
    {
        return [rows, ok](TfrmOption &edit) {
            edit.setGridRows(rows);
            if (ok)
                edit.done(QDialog::Accepted);
            else
                edit.btnCancelClick();
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    static QStringList segmentKeys(TfrmConverter *w)
    {
        QStringList keys;
        for (int r = 1; r < w->ParamCutList->rowCount(); ++r)
            keys << cell(w->ParamCutList, r, 0);
        return keys;
    }

private slots:
    void initTestCase()
    {
        FA = jobtest::clipCopy(QStringLiteral("list_a.mp4"));
        FB = jobtest::clipCopy(QStringLiteral("list b.mp4"));
        FC = jobtest::clipCopy(QStringLiteral("list_'c'_ä.mp4"));
        QVERIFY(!FA.isEmpty() && !FB.isEmpty() && !FC.isEmpty());
    }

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

    void editThreeRangesToTwo()
    {
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({FA, FB, FC}));
        w->Convert_GridClickCell(2, 1);
        const QString inputBefore = cell(w->Convert_Grid, 2, 1);

        // First three ranges, left with "OK" ...
        w->ExecEditWindow = leaveWith({cut::headerRow(), cut::rangeRow(1, 0, 0, 500000, 5),
                                       cut::rangeRow(2, 600000, 6, 1000000, 10),
                                       cut::rangeRow(3, 1200000, 12, 1500000, 15), cut::emptyRow()},
                                      true);
        w->Correction_ButtonxClick();
        QCOMPARE(segmentKeys(w), QStringList({FA, FB, FB, FB, FC, QString()}));
        QCOMPARE(cell(w->ParamCutList, 3, 3), QStringLiteral("600000"));
        QVERIFY(!p.values().CorrectionMode);

        // ... then two, left with "Abbrechen": the three stay ...
        TfrmOption *edit = p.startup->ctx.windows.optionForm;
        const cut::Rows twoRanges{cut::headerRow(), cut::rangeRow(1, 100000, 1, 700000, 7),
                                  cut::rangeRow(2, 800000, 8, 1900000, 19), cut::emptyRow()};
        w->ExecEditWindow = leaveWith(twoRanges, false);
        w->Correction_ButtonxClick();
        QCOMPARE(segmentKeys(w), QStringList({FA, FB, FB, FB, FC, QString()}));
        QCOMPARE(cell(w->ParamCutList, 3, 3), QStringLiteral("600000"));
        QCOMPARE(cell(w->ParamCutList, 4, 6), QStringLiteral("1500000"));
        QCOMPARE(cell(w->Convert_Grid, 2, 2).count(QStringLiteral("StartTime")), 3);

        // ... then the same two, left with "OK": they are taken.
        cut::Rows seen;
        bool correctionModeWhileOpen = false;
        bool decoderAttached = false;
        w->ExecEditWindow = [&](TfrmOption &e) {
            correctionModeWhileOpen = p.values().CorrectionMode;
            decoderAttached = e.Decoder() == &w->FFDecoder;
            for (int r = 0; r < e.CutList_StringGrid->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < cut::kColumns; ++c)
                    row << cell(e.CutList_StringGrid, r, c);
                seen << row;
            }
            return leaveWith(twoRanges, true)(e);
        };
        w->Correction_ButtonxClick();
        QVERIFY(correctionModeWhileOpen);
        QVERIFY(decoderAttached);
        // The edit window got the job's three segments, numbered from 1.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[3], cut::rangeRow(3, 1200000, 12, 1500000, 15));
        QCOMPARE(seen[1][0], QStringLiteral("1"));

        QCOMPARE(segmentKeys(w), QStringList({FA, FB, FB, FC, QString()}));
        QCOMPARE(cell(w->ParamCutList, 2, 3), QStringLiteral("100000"));
        QCOMPARE(cell(w->ParamCutList, 3, 6), QStringLiteral("1900000"));
        QCOMPARE(cell(w->ParamCutList, 1, 3), QStringLiteral("0"));
        QCOMPARE(cell(w->ParamCutList, 4, 0), FC);
        const QString output = cell(w->Convert_Grid, 2, 2);
        QVERIFY2(output.endsWith("\r  StartTime = 00:00:00  length = 00:00:00\r"
                                 "  StartTime = 00:00:00  length = 00:00:01\r"),
                 qPrintable(output));
        QCOMPARE(output.count(QStringLiteral("StartTime")), 2);
        QVERIFY(!output.contains(" *"));
        // Picture, input text and source parameters stay.
        QCOMPARE(cell(w->Convert_Grid, 2, 1), inputBefore);
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 2, 2), QStringLiteral("64x48"));
        QVERIFY(!p.values().CorrectionMode);
        QCOMPARE(edit->CutList_StringGrid->rowCount(), 4);
    }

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
        const QString ten = testmedia::fixture(
            QStringLiteral("list_ten.mp4"),
            {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=10", "-c:v", "mpeg4", "-g", "10"});
        QVERIFY(!ten.isEmpty());
        jobtest::Program p;
        TfrmConverter *w = p.w;
        QVERIFY(w->AddVideoFiles({ten}));
        w->Convert_GridClickCell(1, 1);
        w->ExecEditWindow =
            leaveWith({cut::headerRow(), cut::rangeRow(1, 7000000, 70, 9000000, 90), cut::emptyRow()}, true);
        w->Correction_ButtonxClick();
        QCOMPARE(cell(w->ParamCutList, 1, 3), QStringLiteral("7000000"));
        QVERIFY(!w->JobEffectsOf(ten).vertFlip);

        w->ExecEditWindow = nullptr;
        TfrmOption *edit = p.startup->ctx.windows.optionForm;
        QString storedStart;
        bool left = false;
        // Acts once the modal window is up (the window lets pending events run while it opens).
        QTimer user;
        user.setInterval(50);
        QObject::connect(&user, &QTimer::timeout, edit, [&] {
            if (!edit->isVisible() || !edit->isActiveWindow())
                return;
            user.stop();
            // The first range is loaded and its row selected; its start moves to 4 s.
            edit->RangeSlider2->setLeftPosition(40);
            p.prompt.answers = {true}; // "Soll der gewählte Bereich jetzt ändert werden ?"
            edit->SelStartEnd_ButtonMouseDown(edit->SelStartEnd_Button);
            storedStart = cell(edit->CutList_StringGrid, 1, 3);
            edit->chkVertFlip->click();
            if (leaveBy == QLatin1String("Abbrechen"))
                QTest::mouseClick(edit->btnCancel, Qt::LeftButton);
            else if (leaveBy == QLatin1String("Escape"))
                QTest::keyClick(edit, Qt::Key_Escape);
            else if (leaveBy == QLatin1String("close"))
                edit->close();
            else
                QTest::mouseClick(edit->btnOk, Qt::LeftButton);
            left = !edit->isVisible();
        });
        user.start();
        // Never left hanging in the modal window, whatever goes wrong above.
        QTimer::singleShot(20000, edit, [edit] { edit->done(QDialog::Rejected); });
        w->Correction_ButtonxClick();
        QVERIFY(left);
        QCOMPARE(storedStart, QStringLiteral("4000000"));

        const QString start = kept ? QStringLiteral("4000000") : QStringLiteral("7000000");
        QCOMPARE(segmentKeys(w), QStringList({ten, QString()}));
        QCOMPARE(cell(w->ParamCutList, 1, 3), start);
        QCOMPARE(cell(w->ParamCutList, 1, 6), QStringLiteral("9000000"));
        QVERIFY(cell(w->Convert_Grid, 1, 2)
                    .contains(kept ? QStringLiteral("StartTime = 00:00:04")
                                   : QStringLiteral("StartTime = 00:00:07")));
        QCOMPARE(w->JobEffectsOf(ten).vertFlip, kept);
        QCOMPARE(edit->chkVertFlip->isChecked(), kept);
        // The saved list holds the same.
        QFile saved(QDir(p.dir.path()).absoluteFilePath(QLatin1String(kJobListFileName)));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const JobListRead read = readJobListJson(saved.readAll());
        QVERIFY(read.ok);
        QCOMPARE(read.jobs.size(), 1);
        QCOMPARE(read.jobs[0].ranges.size(), 1);
        QCOMPARE(read.jobs[0].ranges[0].start, start.toLongLong());
        QCOMPARE(read.jobs[0].effects.vertFlip, kept);
    }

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
        setCellText(w->SrcParams_AdvStringGrid, 1, 3, "A");
        setCellText(w->SrcParams_AdvStringGrid, 3, 3, "C");
        w->Convert_GridClickCell(2, 1);

        w->btnRemovexClick();
        QCOMPARE(w->Convert_Grid->rowCount(), 3);
        QCOMPARE(cell(w->Convert_Grid, 1, 3), FA);
        QCOMPARE(cell(w->Convert_Grid, 2, 3), FC);
        QCOMPARE(segmentKeys(w), QStringList({FA, FC, QString()}));
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 4);
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 1, 3), QStringLiteral("A"));
        QCOMPARE(cell(w->SrcParams_AdvStringGrid, 2, 3), QStringLiteral("C"));
        QVERIFY(w->FSelectedJobText.isEmpty());

        // Without a new selection a second removal does nothing.
        w->btnRemovexClick();
        QCOMPARE(w->Convert_Grid->rowCount(), 3);

        w->Convert_GridClickCell(1, 1);
        w->btnRemovexClick();
        w->Convert_GridClickCell(1, 1);
        w->btnRemovexClick();
        // The last job gone: the list is cleared.
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        QCOMPARE(w->ParamCutList->rowCount(), 2);
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 2);
        QVERIFY(!w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(w->Play_AdvGlowButton->isEnabled());
    }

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
        w->lvfiles->topLevelItem(0)->setSelected(true);
        QCOMPARE(w->FSelectedJobText, QStringLiteral("a.mp4"));
        w->btnRemovexClick();
        QCOMPARE(w->lvfiles->topLevelItemCount(), 1);
        QCOMPARE(w->lvfiles->topLevelItem(0)->text(0), QStringLiteral("b.mp4"));
        QCOMPARE(w->Concat_ListBox->count(), 1);
        QCOMPARE(w->Concat_ListBox->item(0)->text(), QStringLiteral("file '/v/b.mp4'"));
        QCOMPARE(w->Check_ListBox->count(), 2);
        QCOMPARE(w->Check_ListBox->item(0)->text(), QStringLiteral("VideoName: /v/b.mp4"));
        QVERIFY(w->FSelectedJobText.isEmpty());

        w->lvfiles->topLevelItem(0)->setSelected(true);
        w->btnRemovexClick();
        // The last video gone: cleared, join-only mode left.
        QCOMPARE(w->Check_ListBox->count(), 0);
        QVERIFY(!w->FJoinOnlyMode);
    }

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
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // "Play Output" plays in the panel, the folder opens on the desktop.
        QStringList played;
        w->PlayFile = [&played](const QString &file) { played << file; };

        // Nothing registered: only the states of the buttons.
        w->PopupMenu1Popup();
        QVERIFY(!w->mnuPlay->isEnabled());
        QVERIFY(!w->mnuOpenFolder->isEnabled());
        QCOMPARE(w->mnuAdd->isEnabled(), w->Add_AdvGlowButton->isEnabled());
        QCOMPARE(w->mnuRemove->isEnabled(), w->Remove_AdvGlowButton->isEnabled());
        w->mnuPlayClick();
        w->mnuOpenFolderClick();
        QVERIFY(recorder.opened.isEmpty());
        QVERIFY(played.isEmpty());

        // Two tasks: the first finished, the second not (yet).
        const QString folder = QDir(testmedia::dataDir()).absoluteFilePath("out dir 'ä'") + "/";
        QDir().mkpath(folder);
        const QString first = folder + "first;$(x).mp4";
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        for (const QString &name : QStringList{first, folder + "second.mp4"}) {
            new QTreeWidgetItem(w->lvfiles, QStringList{QFileInfo(name).fileName()});
            w->FFolderList << folder;
            w->FOutFileList << TOutFileEntry{name, false};
        }
        w->FOutFileList[0].Produced = true;

        w->PopupMenu1Popup();
        QVERIFY(w->mnuOpenFolder->isEnabled());
        QVERIFY(!w->mnuPlay->isEnabled()); // the last one is not finished
        w->mnuPlayClick();
        QVERIFY(played.isEmpty());
        w->mnuOpenFolderClick();
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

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
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

QTEST_MAIN(TestListCommands)
#include "tst_listcommands.moc"
