/*
 * Builds the log window in code and feeds it. Engine and program lines go to a read-only memo
 * capped at kMaxLogLines, the file description goes to a second memo, and task ranges go to an
 * eight-column table. The level group's choice is passed on to the logger. Construction ends with
 * FormCreate, which reads the stored position and level and passes the level on; done() writes
 * them back each time the visible dialog ends. showEvent places the window once, keeping a stored
 * position if some screen still shows it.
 */
#include "logwindow/TLogForm.h"

#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "controls/RadioGroup.h"
#include "logwindow/RowHoverDelegate.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
constexpr int kDefaultLevelItem = 5; // "Info"
}

QStringList TLogForm::logLevelCaptions()
{
    // Item n sets level n, and stored files keep n; so each item is captioned with its level.
    return {QStringLiteral("Quiet"),   QStringLiteral("Panic"),   QStringLiteral("Fatal"),
            QStringLiteral("Error"),   QStringLiteral("Warning"), QStringLiteral("Info"),
            QStringLiteral("Verbose"), QStringLiteral("Debug"),   QStringLiteral("Trace")};
}

QStringList TLogForm::cutListHeaders()
{
    // Eight captions for the eight columns CutListView is created with; "Position" and "Frame"
    // appear twice, once after StarTime and once after EndTime.
    return {QStringLiteral("Sequenz"), QStringLiteral("StarTime"), QStringLiteral("Position"),
            QStringLiteral("Frame"),   QStringLiteral("EndTime"),  QStringLiteral("Position"),
            QStringLiteral("Frame"),   QStringLiteral("Posx1")};
}

TLogForm::TLogForm(vidmaro::AppContext &ctx, TFFLogger &logger, QWidget *parent)
    : QDialog(parent), FCtx(ctx), FLogger(logger)
{
    setObjectName(QStringLiteral("LogForm"));
    setWindowTitle(QStringLiteral("LogForm"));
    // A tool window floats over the program's windows without covering other programs.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // This is only the starting size: FormCreate may then move the window to its stored position,
    // and showEvent measures this frame to test whether that position is still on a screen.
    resize(964, 516);

    mmoLog = new QPlainTextEdit(this);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->setReadOnly(true);
    mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoLog->setMaximumBlockCount(kMaxLogLines);
    {
        // The system's fixed-pitch font keeps the characters of successive log lines aligned in
        // columns.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mmoLog->setFont(mono);
    }

    grpAVFileInfo = new QGroupBox(QStringLiteral("Source Media File Info"), this);
    grpAVFileInfo->setObjectName(QStringLiteral("grpAVFileInfo"));
    mmoAVFileInfo = new QPlainTextEdit(grpAVFileInfo);
    mmoAVFileInfo->setObjectName(QStringLiteral("mmoAVFileInfo"));
    mmoAVFileInfo->setReadOnly(true);
    mmoAVFileInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoAVFileInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoAVFileInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *infoLayout = new QVBoxLayout(grpAVFileInfo);
    infoLayout->setContentsMargins(6, 4, 6, 6);
    infoLayout->addWidget(mmoAVFileInfo);

    // Starts with zero rows; AddRangeRow appends one row per registered task, and ClearRanges
    // removes them all.
    CutListView = new QTableWidget(0, 8, this);
    CutListView->setObjectName(QStringLiteral("CutListView"));
    CutListView->setHorizontalHeaderLabels(cutListHeaders());
    CutListView->horizontalHeader()->setDefaultSectionSize(60);
    CutListView->horizontalHeader()->setStretchLastSection(false);
    CutListView->verticalHeader()->setDefaultSectionSize(20);
    CutListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    CutListView->verticalHeader()->setVisible(false);
    CutListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CutListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    CutListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate is parented to the view, so it is deleted with the view; it tints the whole
    // hovered row instead of a single cell.
    CutListView->setItemDelegate(new vidmaro::RowHoverDelegate(CutListView));

    // Row by row, so the levels read in their order from "Quiet" to "Trace".
    grpLogLevel = new RadioGroup(QStringLiteral("Log Level"), logLevelCaptions(), 5, this);
    grpLogLevel->setObjectName(QStringLiteral("grpLogLevel"));
    // Info stays selected until FormCreate applies the stored level, and it also stays when there
    // is no settings file, because RW_Ini then returns at once.
    grpLogLevel->setItemIndex(kDefaultLevelItem);
    connect(grpLogLevel, &RadioGroup::clicked, this, [this] { grpLogLevelClick(); });

    btnExit = new QPushButton(QStringLiteral("Beenden"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setAutoDefault(false);
    connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });

    auto *middle = new QHBoxLayout;
    middle->addWidget(grpAVFileInfo, 1);
    middle->addWidget(CutListView, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(grpLogLevel, 1);
    bottom->addWidget(btnExit, 0, Qt::AlignBottom);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    main->addWidget(mmoLog, 3);
    main->addLayout(middle, 2);
    main->addLayout(bottom, 0);

    // Called last because RW_Ini reads grpLogLevel and moves the window, so both must already
    // exist with their defaults.
    FormCreate();
}

void TLogForm::FormCreate()
{
    RW_Ini(true);
    // Passes the level just read on to the logger, the same way a click on the group would.
    grpLogLevelClick();
}

void TLogForm::grpLogLevelClick()
{
    const int item = grpLogLevel->itemIndex();
    // -1 means no item is chosen; in that case the logger keeps whatever level it already has.
    if (item >= 0)
        FLogger.SetLogLevel(item);
}

void TLogForm::btnExitClick()
{
    accept();
}

void TLogForm::FormClose()
{
    RW_Ini(false);
}

void TLogForm::done(int result)
{
    // accept(), reject() (Escape) and the close icon all end here.
    if (isVisible())
        FormClose();
    // The isVisible check keeps a done() on an already hidden dialog from writing settings.
    // FormClose runs before QDialog::done hides the window, so RW_Ini still reads the on-screen
    // position.
    QDialog::done(result);
}

void TLogForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show places the window; later shows leave it wherever the user moved it.
    if (FPositioned)
        return;
    FPositioned = true;
    // The stored position wins; only a position no screen shows (a screen that is gone) gives
    // way to centring on the main window.
    const QRect frame = frameGeometry();
    // A probe over the top-left corner of the frame, at most 120 by 30; for the 964-wide default
    // size it is 120x30. If it overlaps any screen's available area, the position is kept.
    const QRect titleBar(frame.topLeft(), QSize(std::min(frame.width(), 120), 30));
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(titleBar))
            return;
    }
    const QWidget *anchor = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area =
        anchor ? anchor->frameGeometry() : QGuiApplication::primaryScreen()->availableGeometry();
    // move() places the frame's corner, measured from the centre of the client rect. With an area
    // centre of (960, 540) and the 964x516 default, rect().center() is (481, 257), so the window
    // goes to (479, 283).
    move(area.center() - rect().center());
}

void TLogForm::AddLine(const QString &line)
{
    // Not appendPlainText: into an empty memo it writes the first line over the memo's one
    // empty line, so a log starting with an empty line would lose it.
    QScrollBar *bar = mmoLog->verticalScrollBar();
    // Read before inserting, because the new line raises the maximum and would make a bar that sat
    // at the end look scrolled up.
    const bool following = bar->value() == bar->maximum();
    QTextCursor cursor(mmoLog->document());
    cursor.movePosition(QTextCursor::End);
    // An empty first line inserts no text, so the document still counts as empty afterwards;
    // FAnyLine makes the next line start a new block anyway. So AddMarkedLine on an empty log
    // shows an empty line above its text.
    if (FAnyLine || !mmoLog->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    FAnyLine = true;
    // Keep following the end unless the user has scrolled up to read.
    if (following)
        bar->setValue(bar->maximum());
}

void TLogForm::AddMarkedLine(const QString &text)
{
    // The empty lines also go through AddLine, so they count toward kMaxLogLines and keep the same
    // follow-the-end scrolling.
    AddLine(QString());
    AddLine(text);
    AddLine(QString());
}

void TLogForm::AddFileLoadError(const QString &lastErrMsg)
{
    AddMarkedLine(QStringLiteral("***File load error: ") + lastErrMsg);
}

void TLogForm::AddFileOpenError(const QString &lastErrMsg)
{
    AddMarkedLine(QStringLiteral("***File open error: ") + lastErrMsg);
}

void TLogForm::AddConvertError(const QString &lastErrMsg)
{
    AddMarkedLine(QStringLiteral("***Cannot do convert, error: ") + lastErrMsg);
}

void TLogForm::AddFileAdded()
{
    AddMarkedLine(QStringLiteral("***File has been added to convert list."));
}

void TLogForm::AddRangeRow(const QStringList &cells)
{
    const int row = CutListView->rowCount();
    CutListView->insertRow(row);
    // Every column gets an item, even beyond the end of cells; cells beyond the table's column
    // count are ignored.
    for (int c = 0; c < CutListView->columnCount(); ++c)
        CutListView->setItem(row, c, new QTableWidgetItem(c < cells.size() ? cells[c] : QString()));
    // Time texts do not fit the default width of 60; widen, never narrow below it.
    for (int c = 0; c < CutListView->columnCount(); ++c) {
        // For example, a column at 60 whose texts need 45 goes back to 60, and one needing 90
        // stays at 90. A column already widened to 90 is not narrowed by a later, shorter row.
        const int before = std::max(60, CutListView->columnWidth(c));
        CutListView->resizeColumnToContents(c);
        if (CutListView->columnWidth(c) < before)
            CutListView->setColumnWidth(c, before);
    }
}

void TLogForm::ClearRanges()
{
    CutListView->setRowCount(0);
}

void TLogForm::SetFileInfo(const QString &text)
{
    mmoAVFileInfo->setPlainText(text);
}

void TLogForm::RW_Ini(bool read_ini)
{
    const QString &path = FCtx.values.settingsFile;
    // Without a settings file nothing is read or written, so the window keeps its defaults.
    if (path.isEmpty())
        return;
    // s starts from the current position and level; a write stores exactly these values, and a
    // read starts from them.
    vidmaro::LogFrmSettings s;
    s.Top = y();
    s.Left = x();
    s.LogLevel = grpLogLevel->itemIndex();
    if (read_ini) {
        // Settings errors are swallowed; what was read is applied.
        vidmaro::readSettingsFile(path, s, FCtx.values.programFolder);
        // The stored position is applied as it stands; showEvent then checks on the first show
        // whether any screen still shows it.
        move(s.Left, s.Top);
        // An item beyond the last selects the last; -1 selects none.
        grpLogLevel->setItemIndex(s.LogLevel);
    } else {
        vidmaro::writeSettingsFile(path, s);
    }
}
