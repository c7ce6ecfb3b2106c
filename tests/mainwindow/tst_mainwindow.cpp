// Main window: controls and menu of the empty list, job selection, the list-clear command, the
// style box, the close query and its settings.

#include "ScriptedPrompt.h"
#include "app/Startup.h"
#include "common/IniFile.h"
#include "controls/StyleManager.h"
#include "controls/ThumbnailStrip.h"
#include "controls/VideoSurface.h"
#include "editwindow/TfrmOption.h"
#include "helpwindows/THelpForm.h"
#include "logwindow/TLogForm.h"
#include "controls/DialogFilters.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/FormatPresets.h"
#include "params/TParam_Form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace vidmaro;

namespace {

// A started program in a temporary program folder.
struct Program {
    // Temporary folder that serves as the program folder. QTemporaryDir deletes it when the
    // Program is destroyed, so each test starts with no settings file unless the constructor
    // writes one.
    QTemporaryDir dir;
    // Records the messages the program shows. The tests read them through shown and texts(). It is
    // passed by reference to Startup, so it must be declared before startup: members are destroyed
    // in reverse order, which destroys startup before prompt and dir.
    ScriptedPrompt prompt;
    // Held in a unique_ptr so that Startup is built in the constructor body, after the optional
    // settings file exists, and is destroyed before prompt and dir.
    std::unique_ptr<Startup> startup;
    // Main window handed out by startup; Program does not own it and never deletes it.
    TfrmConverter *w = nullptr;

    // Non-empty settings bytes are written as the settings file before Startup runs, so startup
    // reads them. The empty default writes no file, and the program starts from its default
    // settings.
    explicit Program(const QByteArray &settings = {})
    {
        if (!settings.isEmpty()) {
            // The name must match settingsBaseName plus ".ini", the same path that ini() returns.
            QFile f(folder() + "Vidmaro.ini");
            // If the file cannot be opened, nothing is written and the program starts as if no
            // settings were given.
            if (f.open(QIODevice::WriteOnly))
                f.write(settings);
        }
        // Points startup at the temporary folder, so the settings file is read from there and
        // written back there.
        StartupOptions options;
        options.programFolder = folder();
        options.settingsBaseName = QStringLiteral("Vidmaro");
        startup = std::make_unique<Startup>(prompt, options);
        w = startup->mainWindow();
    }
    // Ends with the native separator so file names can be appended directly.
    // closeQueryWritesSettings also compares the default join-dialog folder against this exact
    // text.
    QString folder() const { return QDir::toNativeSeparators(dir.path()) + QDir::separator(); }
    QString ini() const { return folder() + "Vidmaro.ini"; }
    ProgramValues &values() { return startup->values; }
};

// Puts n jobs into the job grid as the add command leaves them.
void addJobs(TfrmConverter *w, int n)
{
    // Row 0 is the header row, so n jobs need 1 + n rows.
    w->Convert_Grid->setRowCount(1 + n);
    for (int r = 1; r <= n; ++r) {
        // Column 1 holds the input text: a leading space and a CR before each settings line.
        // Column 2 holds the output name and column 3 the full input path, which the selection
        // code reads back.
        setCellText(w->Convert_Grid, r, 1, QStringLiteral(" clip%1.mp4\r  VCodec = h264").arg(r));
        setCellText(w->Convert_Grid, r, 2, QStringLiteral(" out%1").arg(r));
        setCellText(w->Convert_Grid, r, 3, QStringLiteral("/videos/clip%1.mp4").arg(r));
    }
}

// Keeps only visible, non-separator actions, in menu order. A hidden entry such as the update
// check therefore never shows up in the compared lists.
QStringList menuTexts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        if (!a->isSeparator() && a->isVisible())
            out << a->text();
    return out;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // The caption ends in " 64bit" when pointers are 8 bytes and " 32bit" otherwise. Timer1 may be
    // running only when FirstActivation is false.
    void captionAndForm()
    {
        Program p;
        QCOMPARE(p.w->windowTitle(),
                 QStringLiteral("Vidmaro v1.06.05") + (sizeof(void *) == 8 ? " 64bit" : " 32bit"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vidmaro"));
        QCOMPARE(p.w->minimumSize(), QSize(1000, 600));
        // The maximise button hint is off while minimise stays on.
        QVERIFY(!(p.w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(p.w->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!p.w->Timer1.isActive() || !p.values().FirstActivation);
        QVERIFY(!p.w->ConCat_Timer.isActive());
        QVERIFY(!p.w->Close_Timer.isActive());
        // Intervals are in milliseconds. exitAndCloseTimer relies on Close_Timer's 1000 ms being
        // well inside its 3000 ms wait.
        QCOMPARE(p.w->ConCat_Timer.interval(), 500);
        QCOMPARE(p.w->Close_Timer.interval(), 1000);
        // Joining is not ready on a fresh start.
        QVERIFY(!p.values().joinReady);
    }

    // Each row gives a button's object name, its caption, its tooltip and whether it is enabled on
    // the empty list. The format button has an empty caption, and a few tooltips repeat each
    // other.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("add") << "Add_AdvGlowButton"
                             << "+Add Videos"
                             << "Videos zum konvertieren hinzufügen" << true;
        QTest::newRow("edit") << "Correction_AdvGlowButton"
                              << "Bearbeiten"
                              << "Änderung der Einstellungen  der selektierten Videodatei" << false;
        QTest::newRow("start") << "Start_AdvGlowButton"
                               << "Konvertieren"
                               << "Starte Konvertierung" << false;
        QTest::newRow("join") << "Concat_CheckBox"
                              << " verbinden"
                              << "Konvertierte Videos am Ende zu einem Video verbinden" << true;
        QTest::newRow("delete after join") << "DelConCat_CheckBox"
                                           << " loeschen"
                                           << "Einzelvideos nach verbinden löschen" << false;
        QTest::newRow("play") << "Play_AdvGlowButton"
                              << "Play Video"
                              << "Video abspielen" << true;
        QTest::newRow("stop") << "Stop_AdvGlowButton"
                              << "Stop"
                              << "Play/Konvertierung Beenden" << false;
        QTest::newRow("pause") << "Pause_AdvGlowButton"
                               << "||"
                               << "Play/Konvertierung Beenden" << false;
        QTest::newRow("resume") << "Resume_AdvGlowButton"
                                << ">>"
                                << "Play/Konvertierung nach Pause fortsetzen" << false;
        QTest::newRow("remove") << "Remove_AdvGlowButton"
                                << "AuswahlEntfernen"
                                << "Entferne markierte Videos aus der Liste" << false;
        QTest::newRow("clear") << "Clear_AdvGlowButton"
                               << "ListenLöschen"
                               << "Lösche alle Videos aus der Liste" << false;
        QTest::newRow("overwrite") << "Overwrite_CheckBox"
                                   << "Überschreiben"
                                   << "Überschereibe vorhandene Videodatei" << true;
        QTest::newRow("parameter") << "Button1"
                                   << "Parameter"
                                   << "spez. Video Ausgabe Parameter" << true;
        QTest::newRow("format") << "Format_BitBtn"
                                << ""
                                << "Video Ausgabeformat festlegen" << true;
    }

    // Looks each button up by object name; QVERIFY2 prints that name when it is not found.
    // isVisibleTo(p.w) checks visibility within the window without the window being shown.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(bool, enabled);
        Program p;
        auto *b = p.w->findChild<QAbstractButton *>(name);
        QVERIFY2(b, qPrintable(name));
        QCOMPARE(b->text(), caption);
        QCOMPARE(b->toolTip(), hint);
        QCOMPARE(b->isEnabled(), enabled);
        QVERIFY(b->isVisibleTo(p.w));
    }

    // Label texts are compared exactly, including their trailing spaces.
    void labelsAndHiddenParts()
    {
        Program p;
        TfrmConverter *w = p.w;
        QStringList labels;
        for (QLabel *l : w->findChildren<QLabel *>())
            labels << l->text();
        // Every listed text must be the text of at least one label; the order does not matter.
        for (const char *text : {"Ausgabeformat ", "AusgabeVerzeichnis ", "FormularStyle", "VideoTime:"})
            QVERIFY2(labels.contains(QLatin1String(text)), text);
        QCOMPARE(w->edtOutPath_Dir->toolTip(), QStringLiteral("Ausgabeverzeichnis festlegen"));
        QVERIFY(w->OutFormat_AdvEdit->isReadOnly());
        // The play panel already carries its caption, although the panel itself is hidden.
        QCOMPARE(w->Play_Panel->caption(), QStringLiteral("waiting it's playing now..."));
        QCOMPARE(w->ProgressBar1->value(), 0);
        // Hidden at start.
        for (QWidget *hidden : std::initializer_list<QWidget *>{
                 w->Play_Panel, w->lvfiles, w->Param_Label, w->Check_ListBox, w->Concat_ListBox,
                 w->ParamCutList, w->SrcParams_AdvStringGrid, w->AdvStringGrid1, w->btnClearx, w->btnStartx})
            QVERIFY2(!hidden->isVisibleTo(w), qPrintable(hidden->objectName()));
        // These stay visible relative to the window on an empty list.
        for (QWidget *shown : std::initializer_list<QWidget *>{w->Convert_Grid, w->ProgressBar1, w->Memo1,
                                                               w->Style_ComboBox, w->lblStatus})
            QVERIFY2(shown->isVisibleTo(w), qPrintable(shown->objectName()));
        // The hidden string grids: header and one empty row.
        QCOMPARE(w->ParamCutList->columnCount(), 21);
        // The two grids each hold a header row plus one empty row.
        QCOMPARE(w->ParamCutList->rowCount(), 2);
        QCOMPARE(w->SrcParams_AdvStringGrid->columnCount(), 4);
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 2);
        QCOMPARE(cellText(w->SrcParams_AdvStringGrid, 0, 0), QStringLiteral("VCodec"));
        QCOMPARE(cellText(w->SrcParams_AdvStringGrid, 0, 3), QStringLiteral("Frames"));
        QCOMPARE(w->AdvStringGrid1->columnCount(), 1);
        // Task list columns.
        const QStringList lvHeaders = {"Input", "Total Time", "File Size",    "Dateiname",
                                       "FPS",   "Progress",   "Current Time", "File Size"};
        // Widths are in pixels and match the header texts in the same order; the two "File Size"
        // columns are told apart by position.
        const int lvWidths[8] = {270, 65, 70, 300, 40, 60, 80, 70};
        QCOMPARE(w->lvfiles->columnCount(), 8);
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(w->lvfiles->headerItem()->text(c), lvHeaders[c]);
            QCOMPARE(w->lvfiles->columnWidth(c), lvWidths[c]);
        }
        // Pop-up of the task list.
        QCOMPARE(menuTexts(w->PopupMenu1->actions()),
                 QStringList({"Add", "Concat Video", "Remove", "Clear", "Play Output", "Open Folder"}));
    }

    // Checks the job grid's header, the share of its width between the columns, its looks, and
    // multi-line cell heights.
    void jobGrid()
    {
        Program p;
        QTableWidget *g = p.w->Convert_Grid;
        QCOMPARE(g->columnCount(), 4);
        QCOMPARE(g->rowCount(), 1);
        const QStringList headers = {"VideoPicture", "Input Video", "Output Video", "FileName"};
        for (int c = 0; c < 4; ++c)
            QCOMPARE(cellText(g, 0, c), headers[c]);
        // The header row is 20 pixels high; job rows get 120 (checked below).
        QCOMPARE(g->rowHeight(0), 20);
        // The columns share the grid's width at the default size and when maximised: the picture
        // column keeps its width, the output text takes what the input text leaves.
        p.w->resize(1000, 740);
        // Column widths are only laid out against a real viewport once the window is shown.
        p.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.w));
        // QCOMPARE inside the lambda records a failure and returns from the lambda, so each call
        // checks all four widths. The picture column stays at 250, FileName at 1, the output
        // column is never narrower than the input column, and the four add up exactly to the
        // viewport width.
        const auto fills = [g] {
            QCOMPARE(g->columnWidth(0), 250);
            QCOMPARE(g->columnWidth(3), 1);
            QVERIFY(g->columnWidth(2) >= g->columnWidth(1));
            QCOMPARE(g->columnWidth(0) + g->columnWidth(1) + g->columnWidth(2) + g->columnWidth(3),
                     g->viewport()->width());
        };
        fills();
        // Output width at the 1000x740 size, kept to measure how much it grows when the window
        // widens.
        const int outputAtDefault = g->columnWidth(2);
        p.w->resize(1600, 900);
        // Lets the resize events run so the grid recomputes its columns before they are checked.
        QCoreApplication::processEvents();
        fills();
        // About 600 extra pixels are shared between the two text columns, so the output column
        // gains roughly 300, which is more than 250.
        QVERIFY(g->columnWidth(2) > outputAtDefault + 250);
        QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(g->font().pixelSize(), 12);
        QCOMPARE(g->palette().color(QPalette::Text), QColor(192, 192, 192));
        addJobs(p.w, 2);
        // Job rows are 120 pixels high.
        QCOMPARE(g->rowHeight(1), 120);
        // CR in a job text is a line break on the screen.
        setCellText(g, 1, 1, " a.mp4\r  VCodec = h264\r  ACodec = aac\r  FrameSize = 1x1");
        setCellText(g, 2, 1, " a.mp4");
        // The style option carries the grid's font, so the delegate measures the text as the grid
        // draws it.
        QStyleOptionViewItem option;
        option.font = g->font();
        option.fontMetrics = QFontMetrics(g->font());
        const int fourLines = g->itemDelegate()->sizeHint(option, g->model()->index(1, 1)).height();
        const int oneLine = g->itemDelegate()->sizeHint(option, g->model()->index(2, 1)).height();
        // A height above three font lines shows that each CR starts a new line; the message prints
        // the measured height on failure.
        QVERIFY2(fourLines > 3 * QFontMetrics(g->font()).height(), qPrintable(QString::number(fourLines)));
        QVERIFY(fourLines > 2 * oneLine);
        // Widths come back on resizing while the grid holds jobs.
        g->setColumnWidth(1, 50);
        p.w->resize(1100, 760);
        QCoreApplication::processEvents();
        fills();
        // Hidden again so later tests start with the window hidden.
        p.w->hide();
    }

    // Each row gives a viewport width and the expected widths, with a 250-pixel picture column.
    // For example, 949 - 250 - 1 = 698 is split 349/349. 950 leaves 699, and the odd pixel goes to
    // the output (349/350). 1900 gives 824/825. At 400 the text columns keep their 150 minimum, so
    // the sum exceeds the viewport.
    void jobColumnWidthRule_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("default window") << 949 << QList<int>{250, 349, 349, 1};
        QTest::newRow("odd rest to the output") << 950 << QList<int>{250, 349, 350, 1};
        QTest::newRow("maximised") << 1900 << QList<int>{250, 824, 825, 1};
        QTest::newRow("narrow: text columns keep their minimum") << 400 << QList<int>{250, 150, 150, 1};
    }
    // jobColumnWidths takes the viewport width and the picture column width and returns all four
    // widths in column order.
    void jobColumnWidthRule()
    {
        QFETCH(int, viewport);
        QFETCH(QList<int>, widths);
        QCOMPARE(jobColumnWidths(viewport, 250), widths);
    }

    // Top-level "|" entries act as visual dividers; each must be disabled so it cannot be chosen.
    void menu()
    {
        Program p;
        QMenuBar *bar = p.w->menuBar();
        QStringList top;
        for (QAction *a : bar->actions())
            top << a->text();
        QCOMPARE(top, QStringList({"VideosKonvertieren", "Videos_nur_Verbinden", "|", "Bilder_als_Video", "|",
                                   "Video Anzeigen", "|", "Ausw.Entfernen", "ListeLöschen", "|",
                                   "Einstellungen", "Hilfe", "|", "Exit"}));
        for (QAction *a : bar->actions())
            if (a->text() == "|")
                QVERIFY(!a->isEnabled());
        // menuTexts skips separators and hidden entries, so only the visible commands are
        // compared.
        QCOMPARE(menuTexts(p.w->VideosKonvertieren1->actions()),
                 QStringList({"+AddVideo", "Bearbeiten", "Konvertieren"}));
        QCOMPARE(menuTexts(p.w->Videos_nur_Verbinden1->actions()),
                 QStringList({"+AddVideos", "StartVerbinden", "Check Videos"}));
        QCOMPARE(menuTexts(p.w->Einstellungen1->actions()), QStringList({"VideoEinstellungen"}));
        QCOMPARE(menuTexts(p.w->Hilfe1->actions()), QStringList({"Hilfe", "LogFormular"}));
        // The update check entry is hidden; its check mark is the setting.
        QVERIFY(!p.w->UpdateCheck1->isVisible());
        QVERIFY(p.w->UpdateCheck1->isCheckable());
        QVERIFY(!p.w->UpdateCheck1->isChecked());
    }

    // First checks the menu states of a newly created window. It then fills every list, grid and
    // flag that the clear command resets, and checks each one afterwards.
    void emptyListStates()
    {
        Program p;
        TfrmConverter *w = p.w;
        // "window created": the menu entries.
        QVERIFY(w->AddVideo1->isEnabled());
        QVERIFY(w->Bearbeiten1->isEnabled());
        QVERIFY(!w->Start1->isEnabled());
        QVERIFY(w->AddVideos1->isEnabled());
        QVERIFY(w->CheckVideos1->isEnabled());
        QVERIFY(!w->StartVerbinden1->isEnabled());
        QVERIFY(w->Bilder_als_Video1->isEnabled());
        QVERIFY(w->VideoAnzeigen1->isEnabled());
        QVERIFY(!w->AuswEntfernen1->isEnabled());
        QVERIFY(!w->ListeLoeschen1->isEnabled());

        // After adding (as the add command leaves the states) and clearing: the list-clear row.
        addJobs(w, 3);
        // Turns these buttons on the way the add command leaves them after jobs are in the grid.
        for (QWidget *b :
             std::initializer_list<QWidget *>{w->Remove_AdvGlowButton, w->Clear_AdvGlowButton,
                                              w->Start_AdvGlowButton, w->Correction_AdvGlowButton})
            b->setEnabled(true);
        w->Start1->setEnabled(true);
        // These three start disabled after adding; the clear must enable them again.
        w->Play_AdvGlowButton->setEnabled(false);
        w->VideoAnzeigen1->setEnabled(false);
        w->Videos_nur_Verbinden1->setEnabled(false);
        w->Stop_AdvGlowButton->setEnabled(true); // not touched by the clear
        // A progress value the clear must set back to 0.
        w->ProgressBar1->setValue(60);
        // One entry per list the clear empties: folders, output files, join list, check list, task
        // list and parameter text.
        w->FFolderList << "/out/";
        w->FOutFileList << TOutFileEntry{"/out/a_New.mp4", true};
        w->Concat_ListBox->addItem("file '/out/a_New.mp4'");
        w->Check_ListBox->addItem("VideoName: /v/a.mp4");
        w->Check_ListBox->show();
        new QTreeWidgetItem(w->lvfiles, QStringList{"a.mp4"});
        w->Param_Label->setText(" -i x");
        w->Memo1->setPlainText("Update 1.07");
        // Join-only mode, the add counter and joinReady are all reset by the clear.
        w->FJoinOnlyMode = true;
        w->FAddCounter = 3;
        p.values().joinReady = true;
        setCellText(w->ParamCutList, 1, 0, "/videos/clip1.mp4");
        // Extra rows in the hidden grids; the clear cuts both back to the header and one empty
        // row.
        w->ParamCutList->setRowCount(5);
        w->SrcParams_AdvStringGrid->setRowCount(4);
        setCellText(w->SrcParams_AdvStringGrid, 1, 0, "h264");
        // Selects row 2 so the end of the test can show that the clear keeps the selection.
        w->Convert_GridClickCell(2, 1);
        // The edit window's ranges and the log window's range view.
        TfrmOption *edit = p.startup->ctx.windows.optionForm;
        setCellText(edit->CutList_StringGrid, 1, 1, "00:00:01.000");
        edit->ImageEnMView1->appendImage(QImage(16, 16, QImage::Format_ARGB32));
        TLogForm *log = p.startup->ctx.windows.logForm;
        // A single range row with seven fields; the clear must leave the log window's range view
        // with no rows.
        log->AddRangeRow({"1", "00:00:00.000", "0", "0", "00:00:01.000", "25", "1000000"});

        // Runs the list-clear command directly.
        w->btnClearxClick();
        QCOMPARE(cellText(edit->CutList_StringGrid, 1, 1), QString());
        QCOMPARE(edit->ImageEnMView1->count(), 0);
        QCOMPARE(log->CutListView->rowCount(), 0);
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        // The header row survives the clear with its texts.
        QCOMPARE(cellText(w->Convert_Grid, 0, 1), QStringLiteral("Input Video"));
        QCOMPARE(w->ParamCutList->rowCount(), 2);
        QCOMPARE(cellText(w->ParamCutList, 1, 0), QString());
        // The cut list keeps its header while its data row is emptied.
        QCOMPARE(cellText(w->ParamCutList, 0, 1), QStringLiteral("StartTime"));
        QCOMPARE(w->SrcParams_AdvStringGrid->rowCount(), 2);
        QCOMPARE(cellText(w->SrcParams_AdvStringGrid, 1, 0), QString());
        QVERIFY(w->FFolderList.isEmpty());
        QVERIFY(w->FOutFileList.isEmpty());
        QCOMPARE(w->Concat_ListBox->count(), 0);
        QCOMPARE(w->Check_ListBox->count(), 0);
        // The check list is hidden again as well as emptied.
        QVERIFY(!w->Check_ListBox->isVisibleTo(w));
        QCOMPARE(w->lvfiles->topLevelItemCount(), 0);
        QVERIFY(w->Param_Label->text().isEmpty());
        QVERIFY(w->Memo1->toPlainText().isEmpty());
        QVERIFY(!w->FJoinOnlyMode);
        QCOMPARE(w->FAddCounter, 0);
        QVERIFY(!p.values().joinReady);
        QCOMPARE(w->ProgressBar1->value(), 0);
        QVERIFY(w->Add_AdvGlowButton->isEnabled());
        QVERIFY(!w->Correction_AdvGlowButton->isEnabled());
        QVERIFY(!w->Start_AdvGlowButton->isEnabled());
        QVERIFY(!w->Start1->isEnabled());
        QVERIFY(w->Play_AdvGlowButton->isEnabled());
        QVERIFY(w->VideoAnzeigen1->isEnabled());
        QVERIFY(w->Bilder_als_Video1->isEnabled());
        QVERIFY(w->Videos_nur_Verbinden1->isEnabled());
        QVERIFY(!w->Remove_AdvGlowButton->isEnabled());
        QVERIFY(!w->Clear_AdvGlowButton->isEnabled());
        QVERIFY(w->Stop_AdvGlowButton->isEnabled()); // "as before"
        QVERIFY(!w->AuswEntfernen1->isEnabled());
        QVERIFY(!w->ListeLoeschen1->isEnabled());
        // The selection stays as it was.
        QCOMPARE(w->FSelectedJobRow, 2);
        QCOMPARE(w->FSelectedJobPath, QStringLiteral("/videos/clip2.mp4"));
    }

    // Checks which job a click selects and how the row colours change.
    void jobSelection()
    {
        Program p;
        TfrmConverter *w = p.w;
        addJobs(w, 4);
        // The header row selects nothing.
        w->Convert_GridClickCell(0, 1);
        // The header row leaves the job text empty and the selected row at 0.
        QVERIFY(w->FSelectedJobText.isEmpty());
        QCOMPARE(w->FSelectedJobRow, 0);

        // A click in column 2 still takes the job text from column 1 and the path from column 3.
        w->Convert_GridClickCell(3, 2);
        QCOMPARE(w->FSelectedJobRow, 3);
        QCOMPARE(w->FSelectedJobText, QStringLiteral(" clip3.mp4\r  VCodec = h264"));
        QCOMPARE(w->FSelectedJobPath, QStringLiteral("/videos/clip3.mp4"));
        // Rows alternate between two greys, starting with the odd colour at row 1; the selected
        // row is blue. Only columns 0 to 2 are checked.
        const QColor odd(21, 21, 21), even(37, 37, 37), blue(0, 0, 255);
        for (int c = 0; c <= 2; ++c) {
            QCOMPARE(w->Convert_Grid->item(1, c)->background().color(), odd);
            QCOMPARE(w->Convert_Grid->item(2, c)->background().color(), even);
            QCOMPARE(w->Convert_Grid->item(3, c)->background().color(), blue);
            QCOMPARE(w->Convert_Grid->item(4, c)->background().color(), even);
        }
        // Exactly one row is selected in the grid's selection model, and it is row 3.
        QCOMPARE(w->Convert_Grid->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(w->Convert_Grid->selectionModel()->selectedRows().first().row(), 3);

        // A click on a row selects it through the grid's own event.
        w->show();
        // The mouse click below needs the grid on screen to hit a real cell.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTableWidget *g = w->Convert_Grid;
        g->scrollToTop();
        // After scrolling to the top, row 1 is in view, so the centre of its cell lies inside the
        // viewport.
        const QRect cell = g->visualRect(g->model()->index(1, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w->FSelectedJobRow, 1);
        QCOMPARE(w->FSelectedJobPath, QStringLiteral("/videos/clip1.mp4"));
        QCOMPARE(w->Convert_Grid->item(1, 0)->background().color(), blue);
        // The row that lost the selection goes back to its odd-row colour.
        QCOMPARE(w->Convert_Grid->item(3, 0)->background().color(), odd);
    }

    // Checks that the task list's current item sets the selected job text to its caption.
    void taskListSelection()
    {
        Program p;
        TfrmConverter *w = p.w;
        auto *a = new QTreeWidgetItem(w->lvfiles, QStringList{"a.mp4"});
        auto *b = new QTreeWidgetItem(w->lvfiles, QStringList{"b.mp4"});
        w->lvfiles->setCurrentItem(a);
        QCOMPARE(w->FSelectedJobText, QStringLiteral("a.mp4"));
        w->lvfiles->setCurrentItem(b);
        QCOMPARE(w->FSelectedJobText, QStringLiteral("b.mp4"));
        // Deselecting gives the caption of the row that lost the selection.
        w->FSelectedJobText.clear();
        // The text is cleared first, so the check below shows that deselecting writes the caption
        // again.
        w->lvfiles->clearSelection();
        QCOMPARE(w->FSelectedJobText, QStringLiteral("b.mp4"));
    }

    // Each click lands 5 pixels from the left edge at mid-height, on the check indicator.
    // Unchecking the join box disables and unchecks the delete box.
    void joinBoxes()
    {
        Program p;
        TfrmConverter *w = p.w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTest::mouseClick(w->Concat_CheckBox, Qt::LeftButton, {},
                          QPoint(5, w->Concat_CheckBox->height() / 2));
        QVERIFY(w->Concat_CheckBox->isChecked());
        QVERIFY(w->DelConCat_CheckBox->isEnabled());
        w->DelConCat_CheckBox->setChecked(true);
        QTest::mouseClick(w->Concat_CheckBox, Qt::LeftButton, {},
                          QPoint(5, w->Concat_CheckBox->height() / 2));
        QVERIFY(!w->Concat_CheckBox->isChecked());
        QVERIFY(!w->DelConCat_CheckBox->isEnabled());
        QVERIFY(!w->DelConCat_CheckBox->isChecked());
    }

    // Pause and resume enable each other in turn. Stop disables itself, hides the play panel and
    // resets the progress bar to 0.
    void pauseResume()
    {
        Program p;
        TfrmConverter *w = p.w;
        w->Pause_AdvGlowButton->setEnabled(true);
        w->btnPausexClick();
        QVERIFY(!w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(w->Resume_AdvGlowButton->isEnabled());
        w->btnResumexClick();
        QVERIFY(w->Pause_AdvGlowButton->isEnabled());
        QVERIFY(!w->Resume_AdvGlowButton->isEnabled());
        w->Stop_AdvGlowButton->setEnabled(true);
        w->Play_Panel->show();
        w->ProgressBar1->setValue(40);
        w->btnStopxClick();
        QVERIFY(!w->Stop_AdvGlowButton->isEnabled());
        QVERIFY(!w->Play_Panel->isVisibleTo(w));
        QCOMPARE(w->ProgressBar1->value(), 0);
    }

    // An Alt-click on the central widget shows the parameter label, and a plain click hides it
    // again.
    void paramLabelWithAlt()
    {
        Program p;
        TfrmConverter *w = p.w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->Param_Label->setText(" -ss 0 -i in.mp4 -vcodec libx264");
        QWidget *free = w->centralWidget();
        // The point lies 3 pixels inside the bottom-right corner, so it stays within the widget
        // and away from its child controls.
        QTest::mouseClick(free, Qt::LeftButton, Qt::AltModifier,
                          QPoint(free->width() - 3, free->height() - 3));
        QVERIFY(w->Param_Label->isVisible());
        QTest::mouseClick(free, Qt::LeftButton, {}, QPoint(free->width() - 3, free->height() - 3));
        QVERIFY(!w->Param_Label->isVisible());
    }

    // With no settings file the application palette uses the Glow style's window colour. The box
    // lists 33 entries, the first being "*Windows".
    void styleBox()
    {
        Program p;
        TfrmConverter *w = p.w;
        QCOMPARE(w->Style_ComboBox->count(), 33);
        QCOMPARE(w->Style_ComboBox->itemText(0), QStringLiteral("*Windows"));
        const QColor glow = *StyleManager::windowColor("Glow");
        QCOMPARE(QApplication::palette().color(QPalette::Window), glow);

        // "*Windows": the restart message, no style name, the look stays.
        w->Style_ComboBox->setCurrentIndex(0);
        // The change handler is called directly after the index is set.
        w->Style_ComboBoxChange();
        // "*Windows" shows exactly one notice, leaves the style name empty and keeps the Glow
        // look.
        QCOMPARE(p.prompt.texts(),
                 QStringList({"Achtung, der *Windows FormularStil ist erst nach Neustart aktiv !"}));
        QCOMPARE(p.prompt.shown.first().kind, ScriptedPrompt::Notice);
        QVERIFY(p.values().styleName.isEmpty());
        QCOMPARE(QApplication::palette().color(QPalette::Window), glow);

        // A style applies at once.
        w->Style_ComboBox->setCurrentText("Windows10 Purple");
        w->Style_ComboBoxChange();
        // A named style is stored and applied at once without a message; the prompt count stays at
        // one.
        QCOMPARE(p.values().styleName, QStringLiteral("Windows10 Purple"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 *StyleManager::windowColor("Windows10 Purple"));
        QCOMPARE(p.prompt.shown.size(), 1);

        // Back to "*Windows": the empty name is what the settings file gets.
        w->Style_ComboBox->setCurrentIndex(0);
        // Choosing "*Windows" after a named style clears the stored name again.
        w->Style_ComboBoxChange();
        // Closing writes the settings file.
        w->close();
        // The key must exist; the default "x" then shows that its stored value is empty rather
        // than missing.
        QVERIFY(IniFile(p.ini()).hasKey("Frm", "Style"));
        QCOMPARE(IniFile(p.ini()).readString("Frm", "Style", "x"), QString());
        // The application palette is shared by the whole process, so Glow is restored for the
        // tests that follow.
        StyleManager::apply("Glow");
    }

    // Puts the window into a working state, closes it, and then checks both what the close query
    // reset and what it wrote to the settings file.
    void closeQueryWritesSettings()
    {
        Program p;
        TfrmConverter *w = p.w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        addJobs(w, 2);
        w->Remove_AdvGlowButton->setEnabled(true);
        w->FFolderList << "/out/";
        w->FOutFileList << TOutFileEntry{"/out/a_New.mp4", false};
        w->FBitmap = QImage(8, 8, QImage::Format_ARGB32);
        // Counts every call of the three engine callbacks. It must still be 0 after the close:
        // detaching them must not run them.
        int calls = 0;
        w->FFEncoder.OnProgress = [&calls](const TProgressInfo &) { ++calls; };
        w->FFEncoder.OnTerminate = [&calls](const TTerminateInfo &) { ++calls; };
        w->FFEncoder.SetVideoOutputHook([&calls](THookInfo &) { ++calls; });
        // Startup has already connected the logger, so the close must be what disconnects it.
        QVERIFY(w->FFLogger.OnLog);
        p.values().joinReady = true;

        w->move(70, 80);
        w->resize(1040, 700);
        w->UpdateCheck1->setChecked(true);
        w->edtOutPath_Dir->setText("/home/anna/Videos/");
        w->OutFormat_AdvEdit->setText("DVD PAL 720x576   MPEG-2/AC3");
        p.values().presetFormatIndex = 5;
        p.values().presetSizeIndex = 2;
        w->FLastOpenDir1 = "/media/cam/";
        // The position is read back after the move, since the window system may place the window
        // elsewhere; the file must hold this position.
        const QPoint pos = w->pos();

        // close() returning true means the close query accepted the close.
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        // The close query cleared the list, detached the engine and the join is off.
        QCOMPARE(w->Convert_Grid->rowCount(), 1);
        QVERIFY(!w->FFEncoder.OnProgress);
        QVERIFY(!w->FFEncoder.OnTerminate);
        QVERIFY(!w->FFEncoder.HasVideoOutputHook());
        QVERIFY(!w->FFLogger.OnLog);
        QVERIFY(!p.values().joinReady);
        QVERIFY(w->FFolderList.isEmpty());
        QVERIFY(w->FOutFileList.isEmpty());
        QVERIFY(w->FBitmap.isNull());
        QCOMPARE(calls, 0);

        const IniFile ini(p.ini());
        // Exactly these keys are written to section Frm, in this order.
        QCOMPARE(ini.keys("Frm"),
                 QStringList({"Top", "Left", "Width", "Height", "Updcheckx", "OutPath", "OutFormat",
                              "OutFormatIndex", "OutSizeIndex", "Style", "OpenDir1", "OpenDir2"}));
        QCOMPARE(ini.readInteger("Frm", "Top", -1), pos.y());
        QCOMPARE(ini.readInteger("Frm", "Left", -1), pos.x());
        QCOMPARE(ini.readInteger("Frm", "Width", -1), 1040);
        QCOMPARE(ini.readInteger("Frm", "Height", -1), 700);
        // The checked update entry is written as "1".
        QCOMPARE(ini.readString("Frm", "Updcheckx", ""), QStringLiteral("1"));
        QCOMPARE(ini.readString("Frm", "OutPath", ""), QStringLiteral("/home/anna/Videos/"));
        QCOMPARE(ini.readString("Frm", "OutFormat", ""), QStringLiteral("DVD PAL 720x576   MPEG-2/AC3"));
        QCOMPARE(ini.readInteger("Frm", "OutFormatIndex", -1), 5);
        QCOMPARE(ini.readInteger("Frm", "OutSizeIndex", -1), 2);
        // The style box was never changed here, so this is the name written for an untouched box.
        QCOMPARE(ini.readString("Frm", "Style", ""), QStringLiteral("Golden Graphite"));
        QCOMPARE(ini.readString("Frm", "OpenDir1", ""), QStringLiteral("/media/cam/"));
        // The join dialog was not used: its folder as read (the program folder by default).
        QCOMPARE(ini.readString("Frm", "OpenDir2", "x"), p.folder());
        // The close query shows no message.
        QVERIFY(p.prompt.shown.isEmpty());
    }

    // Each block is its own scope, so the first program is destroyed before the second one starts.
    void exitAndCloseTimer()
    {
        {
            Program p;
            p.w->show();
            QVERIFY(QTest::qWaitForWindowExposed(p.w));
            addJobs(p.w, 1);
            // The Exit entry closes the window through the same close query: the grid is back to
            // its header row and the settings file exists.
            p.w->Exit1->trigger();
            QVERIFY(!p.w->isVisible());
            QCOMPARE(p.w->Convert_Grid->rowCount(), 1);
            QVERIFY(QFile::exists(p.ini()));
        }
        {
            Program p;
            p.w->show();
            QVERIFY(QTest::qWaitForWindowExposed(p.w));
            // Close_Timer closes the window after 1000 ms; QTRY waits up to 3000 ms for that.
            p.w->Close_Timer.start();
            QTRY_VERIFY_WITH_TIMEOUT(!p.w->isVisible(), 3000);
            // The timer is no longer active once the window is closed.
            QVERIFY(!p.w->Close_Timer.isActive());
            QVERIFY(QFile::exists(p.ini()));
        }
    }

    void unwritableSettingsFile()
    {
        // A settings file that cannot be written stays as it was, without a message.
        Program p("[Frm]\nStyle=Sky\n");
        QFile::setPermissions(p.ini(),
                              QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        p.w->show();
        // A change the close would normally save.
        p.w->OutFormat_AdvEdit->setText("anders");
        QVERIFY(p.w->close());
        QFile f(p.ini());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is byte for byte what was written before startup, so the failed write left no
        // trace.
        QCOMPARE(f.readAll(), QByteArray("[Frm]\nStyle=Sky\n"));
        QVERIFY(p.prompt.shown.isEmpty());
        // Gives the owner write access back to the settings file.
        QFile::setPermissions(p.ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Checks that the parameter and help windows open modally from the main window, while the log
    // window opens without blocking.
    void otherWindowsFromTheMenu()
    {
        Program p;
        TfrmConverter *w = p.w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Modal windows: closed again by the test as soon as they run.
        const auto closeModalLater = [](QWidget **seen) {
            QTimer::singleShot(50, [seen] {
                *seen = QApplication::activeModalWidget();
                if (*seen)
                    (*seen)->close();
            });
        };
        // The closure captures this pointer, so it is reset to null before each call to show that
        // only the latest window was recorded.
        QWidget *seen = nullptr;
        closeModalLater(&seen);
        w->Button1->click();
        // The Parameter button and the settings menu entry both open the same parameter window.
        QCOMPARE(seen, static_cast<QWidget *>(p.startup->ctx.windows.paramForm));
        seen = nullptr;
        closeModalLater(&seen);
        w->VideoEinstellungen1->trigger();
        QCOMPARE(seen, static_cast<QWidget *>(p.startup->ctx.windows.paramForm));
        seen = nullptr;
        closeModalLater(&seen);
        // Hilfe2 opens the help window modally.
        w->Hilfe2->trigger();
        QCOMPARE(seen, static_cast<QWidget *>(p.startup->ctx.windows.helpForm));
        // The log window does not block.
        w->LogFormular1->trigger();
        // The log window becomes visible while no modal widget is active.
        QVERIFY(p.startup->ctx.windows.logForm->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The preset menu is empty until the format button is first clicked; the click fills it and
    // pops it up.
    void formatPresetMenu()
    {
        Program p;
        TfrmConverter *w = p.w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->AdvPreviewMenu1->actions().isEmpty());
        w->Format_BitBtn->click();
        // QTRY waits until the popup is visible after the click.
        QTRY_VERIFY(w->AdvPreviewMenu1->isVisible());
        QVERIFY(!w->AdvPreviewMenu1->actions().isEmpty());
        // The choice of a quality goes into the format field.
        QAction *choice = nullptr;
        // findChildren also searches submenus. The last enabled action whose presetFormat is 1 and
        // presetSize is 2 is taken.
        for (QAction *a : w->AdvPreviewMenu1->findChildren<QAction *>())
            if (a->property("presetFormat").toInt() == 1 && a->property("presetSize").toInt() == 2 &&
                a->isEnabled())
                choice = a;
        QVERIFY(choice);
        // The popup is hidden before the action is triggered, so the choice is made without the
        // menu's own loop.
        w->AdvPreviewMenu1->hide();
        choice->trigger();
        // The format field gets presetFormatText(1, 2), and both indices are stored in the program
        // values.
        QCOMPARE(w->OutFormat_AdvEdit->text(), presetFormatText(1, 2));
        QCOMPARE(p.values().presetFormatIndex, 1);
        QCOMPARE(p.values().presetSizeIndex, 2);
    }

    void videoDialog()
    {
        // OpenDir1 from the settings file becomes the video dialog's starting folder.
        Program p("[Frm]\nOpenDir1=/tmp\n");
        const QStringList filters = p.w->Opendialog1->nameFilters();
        QCOMPARE(filters.size(), 5);
        // Of the five filters, the second one (the video files) is preselected, and the last one
        // matches all files.
        QCOMPARE(p.w->Opendialog1->selectedNameFilter(), filters[1]);
        QVERIFY(filters[1].startsWith("Video Files (*.3GP *.ASF *.AVI"));
        QCOMPARE(filters[4], QStringLiteral("All Files (*)"));
        // Compared as QDir so that differences in how the same path is written do not matter.
        QCOMPARE(QDir(p.w->Opendialog1->directory()), QDir("/tmp"));
        QCOMPARE(p.w->OpenDialog2->nameFilters(),
                 QStringList({"Videos (*.mp4 *.avi *.mkv *.3gp *.wmv *.flv *.mov *.swf)"}));
    }

    // Input is a "|"-separated list of description and pattern pairs, with ";"-separated patterns.
    // Empty patterns are dropped and "*.*" becomes "*". A pair with no patterns left is dropped,
    // so "A|;;|B|*.b" keeps only B. A lone description yields nothing.
    void dialogFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one") << "Videos|*.mp4;*.avi;" << QStringList{"Videos (*.mp4 *.avi)"};
        QTest::newRow("all files") << "Alle|*.*" << QStringList{"Alle (*)"};
        QTest::newRow("two") << "A|*.A|B|*.B;*.C" << QStringList{"A (*.A)", "B (*.B *.C)"};
        QTest::newRow("empty patterns skipped") << "A|;;|B|*.b" << QStringList{"B (*.b)"};
        QTest::newRow("description without patterns") << "A" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }

    // qtNameFilters turns each remaining pair into "description (patterns)" with spaces between
    // the patterns.
    void dialogFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(qtNameFilters(filter), expected);
    }
};

// QTEST_MAIN supplies main with the application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
