/*
 * Builds the converter's main window in code and routes each command button, its hidden twin and
 * its menu entry to one shared handler. FormCreate makes the widgets and menu first, then the job
 * store, timers, player and logger callbacks, dialogs and stored settings. The first activation
 * starts a one-second timer that reapplies the last format preset through the lazily made
 * FormatPresets. Stop, pause and resume act on the player or the engine, as transportOwner decides
 * from FRunActive and FPlaying. Closing stops both, detaches the engine's callbacks and saves the
 * settings; the destructor repeats the detach.
 */
#include "mainwindow/TfrmConverter.h"

#include "common/IniFile.h"
#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "common/Settings.h"
#include "controls/StyleManager.h"
#include "controls/ThumbnailStrip.h"
#include "controls/VideoSurface.h"
#include "editwindow/TfrmOption.h"
#include "helpwindows/THelpForm.h"
#include "logwindow/TLogForm.h"
#include "controls/DialogFilters.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/RunRules.h"
#include "params/FormatPresets.h"
#include "params/TParam_Form.h"
#include "slideshow/TfrmPicturesTransitions2Video.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace vidmaro;

namespace {

// Makes a text-only tool button carrying its hint. The 96x34 minimum and the fixed vertical policy
// give every command button in the row the same height.
QToolButton *commandButton(const QString &caption, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(96, 34);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return b;
}

// The hidden twin of a command button: same handler, never shown.
QPushButton *hiddenButton(const char *name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->hide();
    return b;
}

// Makes a hidden table of two rows. Row 0 takes the given headers from column 0 on and row 1
// starts empty. With fewer headers than columns, the rest of row 0 stays empty: ParamCutList has 7
// headers over 21 columns.
QTableWidget *hiddenGrid(const QStringList &headers, int columns, QWidget *parent)
{
    auto *g = new QTableWidget(2, columns, parent);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    for (int c = 0; c < headers.size(); ++c)
        setCellText(g, 0, c, headers[c]);
    g->hide();
    return g;
}

// The picture of the format button: a film strip.
QIcon formatIcon(const QColor &colour)
{
    // Paints a 20x16 rounded strip in the given colour, then erases four holes along its top edge,
    // four along its bottom edge and one window in the middle, so the background shows through
    // them.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2, 4, 20, 16), 2, 2);
    p.setBrush(Qt::transparent);
    // In Clear mode each later fillRect erases its rectangle to fully transparent pixels, whatever
    // colour is passed, which punches the holes through the strip.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (int i = 0; i < 4; ++i) {
        // The holes start at x = 4, 8.5, 13 and 17.5, each 2.5 px square; the top row is at y 5.5
        // and the bottom row at y 16.
        p.fillRect(QRectF(4 + i * 4.5, 5.5, 2.5, 2.5), Qt::transparent);
        p.fillRect(QRectF(4 + i * 4.5, 16, 2.5, 2.5), Qt::transparent);
    }
    p.fillRect(QRectF(5, 9.5, 14, 5), Qt::transparent);
    return QIcon(pm);
}

// Calls back whenever the watched widget changes its size.
class ResizeWatcher : public QObject {
public:
    // Keeps the callback that eventFilter calls; the parent passed in owns the watcher.
    ResizeWatcher(std::function<void()> onResize, QObject *parent)
        : QObject(parent), FOnResize(std::move(onResize))
    {
    }

protected:
    // Only watches and never consumes: it calls back on Resize and returns the base result, so
    // every event still reaches the viewport.
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            FOnResize();
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> FOnResize;
};

// The job texts separate their lines with CR, which the grid shows as line breaks.
class JobCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // "\r\n" is replaced before a lone '\r', so a pair becomes one break and not two. For example
    // "a\r\nb\rc" shows as three lines even with word wrap off. Left alignment overrides any
    // alignment the items carry.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        option->text.replace(u'\r', QChar::LineSeparator);
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }
};

} // namespace

// All building happens in FormCreate. FCtx is held by reference, so the context has to outlive the
// window.
TfrmConverter::TfrmConverter(AppContext &ctx, QWidget *parent) : QMainWindow(parent), FCtx(ctx)
{
    FormCreate();
}

TfrmConverter::~TfrmConverter()
{
    // Nothing of the engine may call into a window being destroyed: the player and the run stop
    // (their threads ended) before any member or widget goes. A window destroyed without its
    // close (the application quitting) gets here with both still going.
    shutDownPlayer();
    FFEncoder.OnProgress = nullptr;
    FFEncoder.OnTerminate = nullptr;
    FFEncoder.Stop(true);
    // The hook is removed only after Stop(true), as in FormCloseQuery, because tasks still running
    // may call it.
    FFEncoder.SetVideoOutputHook(nullptr);
    FFLogger.OnLog = nullptr;
}

// The steps depend on their order. The widgets and menu come before the job store and the
// settings, because RW_Ini and the style box write into controls that buildControls makes. The
// style box is filled before RW_Ini selects the stored style in it.
void TfrmConverter::FormCreate()
{
    // 1. Title and caption; the build's pointer size says which build this is.
    QCoreApplication::setApplicationName(QStringLiteral("Vidmaro"));
    setWindowTitle(QStringLiteral("Vidmaro v") + QLatin1String(kOwnVersion) +
                   (sizeof(void *) == 8 ? QStringLiteral(" 64bit") : QStringLiteral(" 32bit")));
    // The flags offer minimise and close but no maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(1000, 600);
    resize(1000, 740);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    // Tahoma 8 pt is small on today's screens without it; the fallback sans keeps the size.
    if (!QFontInfo(font).exactMatch())
        font = QFont(QApplication::font().family(), 9);
    setFont(font);

    buildControls();
    buildMenu();
    // Made after the widgets exist and before setUpListState. btnClearxClick and the close path
    // call into it, so it must exist before any of them can run.
    FJobListStore = std::make_unique<JobListStore>(*this, FCtx);

    // All three timers are single-shot and their handlers stop them again. Timer1 waits 1 s after
    // the first activation, ConCat_Timer waits 0.5 s, and Close_Timer waits 1 s before close().
    Timer1.setInterval(1000);
    Timer1.setSingleShot(true);
    ConCat_Timer.setInterval(500);
    ConCat_Timer.setSingleShot(true);
    Close_Timer.setInterval(1000);
    Close_Timer.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TfrmConverter::Timer1Timer);
    connect(&ConCat_Timer, &QTimer::timeout, this, &TfrmConverter::ConCat_TimerTimer);
    connect(&Close_Timer, &QTimer::timeout, this, &TfrmConverter::Close_TimerTimer);
    setUpDropsAndKeys();
    setUpListState();

    // The player's four events; everything else keeps the engine's defaults.
    FFPlayer.OnFileOpen = [this](TFFPlayer *sender, int64_t duration, int w, int h, int &sw, int &sh) {
        FFPlayerFileOpen(sender, duration, w, h, sw, sh);
    };
    FFPlayer.OnOpenFailed = [this](TFFPlayer *sender) { FFPlayerOpenFailed(sender); };
    FFPlayer.OnPosition = [this](TFFPlayer *sender, int64_t pts) { FFPlayerPosition(sender, pts); };
    FFPlayer.OnState = [this](TFFPlayer *sender, TPlayState state) { FFPlayerState(sender, state); };
    PlayFile = [this](const QString &file) { PlayFileInPanel(file); };

    // Debug level, so that the engine's debug messages also reach FFLoggerLog and from there the
    // log window.
    FFLogger.SetLogLevel(llDebug);
    FFLogger.OnLog = [this](TLogLevel level, const QString &msg) { FFLoggerLog(level, msg); };

    // 2. Empty output lists.
    FFolderList.clear();
    FOutFileList.clear();

    // 3. The video dialog's filter ("Video Files" preselected) and the join dialog's.
    Opendialog1 = new QFileDialog(this);
    Opendialog1->setObjectName(QStringLiteral("Opendialog1"));
    // Qt's own dialog matches "*.MP4" against clip.mp4 too; the native one may not.
    Opendialog1->setOption(QFileDialog::DontUseNativeDialog);
    Opendialog1->setNameFilters(qtNameFilters(kVideoDialogFilter));
    // Selects the second entry of the filter list; value(1) gives an empty name when there are
    // fewer than two filters, which selects nothing.
    Opendialog1->selectNameFilter(Opendialog1->nameFilters().value(1));
    OpenDialog2 = new QFileDialog(this);
    OpenDialog2->setObjectName(QStringLiteral("OpenDialog2"));
    OpenDialog2->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog2->setNameFilters(qtNameFilters(kJoinDialogFilter));

    // 4. Work bitmap of the frame hook (sized by the hook on use).
    FBitmap = QImage();

    // 5. Floating-point exceptions stay off for the engine.
    DisableFPUExceptions();

    // 6. Program folder (start-up has normally set it already).
    if (FCtx.values.programFolder.isEmpty())
        FCtx.values.programFolder =
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator();

    // 7. Style box: "*Windows" and the style names, showing the style read at start-up.
    Style_ComboBox->addItems(StyleManager::boxItems());
    // An empty style name selects the "*Windows" entry. findText gives -1 for a name the box
    // lacks, which leaves the box with no current entry.
    Style_ComboBox->setCurrentIndex(FCtx.values.styleName.isEmpty()
                                        ? Style_ComboBox->findText(StyleManager::kWindowsEntry)
                                        : Style_ComboBox->findText(FCtx.values.styleName));

    // 8. Own settings (replace the style name by the stored one).
    RW_Ini(true);

    // 9. Join not ready.
    FCtx.values.joinReady = false;

    // 10. Player surface and progress bar in front of the grid.
    Play_Panel->raise();
    ProgressBar1->raise();

    // 11. Activation may work; the first one starts the start-up timer.
    FCtx.values.startupGuard = true;
    FCtx.values.FirstActivation = true;
}

void TfrmConverter::buildControls()
{
    // Builds the widgets from top to bottom: the command row, the stacked list area, the progress
    // row, the option label, the bottom row with output settings and status, and the hidden helper
    // grids. It then connects the handlers. applyStyleColours comes last because it needs
    // Format_BitBtn and the grid's header items.
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    setCentralWidget(central);
    auto *main = new QVBoxLayout(central);
    main->setContentsMargins(8, 6, 8, 6);
    main->setSpacing(6);

    // Command row.
    auto *commands = new QHBoxLayout;
    commands->setSpacing(6);
    Add_AdvGlowButton = commandButton(QStringLiteral("+Add Videos"),
                                      QStringLiteral("Videos zum konvertieren hinzufügen"), central);
    Correction_AdvGlowButton =
        commandButton(QStringLiteral("Bearbeiten"),
                      QStringLiteral("Änderung der Einstellungen  der selektierten Videodatei"), central);
    Start_AdvGlowButton =
        commandButton(QStringLiteral("Konvertieren"), QStringLiteral("Starte Konvertierung"), central);
    Concat_CheckBox = new QCheckBox(QStringLiteral(" verbinden"), central);
    Concat_CheckBox->setToolTip(QStringLiteral("Konvertierte Videos am Ende zu einem Video verbinden"));
    DelConCat_CheckBox = new QCheckBox(QStringLiteral(" loeschen"), central);
    DelConCat_CheckBox->setToolTip(QStringLiteral("Einzelvideos nach verbinden löschen"));
    Concat_CheckBox->setObjectName(QStringLiteral("Concat_CheckBox"));
    DelConCat_CheckBox->setObjectName(QStringLiteral("DelConCat_CheckBox"));
    Play_AdvGlowButton =
        commandButton(QStringLiteral("Play Video"), QStringLiteral("Video abspielen"), central);
    Stop_AdvGlowButton =
        commandButton(QStringLiteral("Stop"), QStringLiteral("Play/Konvertierung Beenden"), central);
    Pause_AdvGlowButton =
        commandButton(QStringLiteral("||"), QStringLiteral("Play/Konvertierung Beenden"), central);
    Resume_AdvGlowButton = commandButton(QStringLiteral(">>"),
                                         QStringLiteral("Play/Konvertierung nach Pause fortsetzen"), central);
    Pause_AdvGlowButton->setMinimumWidth(44);
    Resume_AdvGlowButton->setMinimumWidth(44);
    Stop_AdvGlowButton->setMinimumWidth(60);
    Remove_AdvGlowButton = commandButton(QStringLiteral("AuswahlEntfernen"),
                                         QStringLiteral("Entferne markierte Videos aus der Liste"), central);
    Clear_AdvGlowButton = commandButton(QStringLiteral("ListenLöschen"),
                                        QStringLiteral("Lösche alle Videos aus der Liste"), central);
    Add_AdvGlowButton->setObjectName(QStringLiteral("Add_AdvGlowButton"));
    Correction_AdvGlowButton->setObjectName(QStringLiteral("Correction_AdvGlowButton"));
    Start_AdvGlowButton->setObjectName(QStringLiteral("Start_AdvGlowButton"));
    Play_AdvGlowButton->setObjectName(QStringLiteral("Play_AdvGlowButton"));
    Stop_AdvGlowButton->setObjectName(QStringLiteral("Stop_AdvGlowButton"));
    Pause_AdvGlowButton->setObjectName(QStringLiteral("Pause_AdvGlowButton"));
    Resume_AdvGlowButton->setObjectName(QStringLiteral("Resume_AdvGlowButton"));
    Remove_AdvGlowButton->setObjectName(QStringLiteral("Remove_AdvGlowButton"));
    Clear_AdvGlowButton->setObjectName(QStringLiteral("Clear_AdvGlowButton"));
    // The two join boxes stack in one column inside the row. The stretches on either side of the
    // play buttons keep them between the add/start group and the remove/clear group.
    auto *joinBoxes = new QVBoxLayout;
    joinBoxes->setSpacing(0);
    joinBoxes->addWidget(Concat_CheckBox);
    joinBoxes->addWidget(DelConCat_CheckBox);
    commands->addWidget(Add_AdvGlowButton);
    commands->addWidget(Correction_AdvGlowButton);
    commands->addWidget(Start_AdvGlowButton);
    commands->addLayout(joinBoxes);
    commands->addStretch(1);
    commands->addWidget(Play_AdvGlowButton);
    commands->addWidget(Stop_AdvGlowButton);
    commands->addWidget(Pause_AdvGlowButton);
    commands->addWidget(Resume_AdvGlowButton);
    commands->addStretch(1);
    commands->addWidget(Remove_AdvGlowButton);
    commands->addWidget(Clear_AdvGlowButton);
    main->addLayout(commands);

    // Each twin is connected below to the same clicked handler as its visible button.
    btnAddx = hiddenButton("btnAddx", central);
    Correction_Buttonx = hiddenButton("Correction_Buttonx", central);
    btnStartx = hiddenButton("btnStartx", central);
    btnStopx = hiddenButton("btnStopx", central);
    btnPausex = hiddenButton("btnPausex", central);
    btnResumex = hiddenButton("btnResumex", central);
    btnRemovex = hiddenButton("btnRemovex", central);
    btnClearx = hiddenButton("btnClearx", central);
    Play_Buttonx = hiddenButton("Play_Buttonx", central);

    // The job grid, with the task list, the check list and the player surface in the same place.
    auto *listArea = new QWidget(central);
    // All four list views go into cell (0,0) of this one grid layout, so they overlap; which one
    // is seen depends on hide, show and raise.
    auto *stack = new QGridLayout(listArea);
    stack->setContentsMargins(0, 0, 0, 0);

    // Starts with a single row, the header. Jobs go into rows 1 and up, which is why
    // Convert_GridClickCell ignores row 0.
    Convert_Grid = new QTableWidget(1, 4, listArea);
    Convert_Grid->setObjectName(QStringLiteral("Convert_Grid"));
    Convert_Grid->horizontalHeader()->hide();
    // The last column is 1 pixel wide: it only carries the job's path.
    Convert_Grid->horizontalHeader()->setMinimumSectionSize(1);
    Convert_Grid->verticalHeader()->hide();
    // Job rows default to kJobRowHeight. The minimum section size is set to kHeaderRowHeight so
    // that row 0 can be given exactly that height on the next line.
    Convert_Grid->verticalHeader()->setDefaultSectionSize(kJobRowHeight);
    Convert_Grid->verticalHeader()->setMinimumSectionSize(kHeaderRowHeight);
    Convert_Grid->setRowHeight(0, kHeaderRowHeight);
    Convert_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Convert_Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Convert_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Convert_Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Convert_Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Convert_Grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    Convert_Grid->setWordWrap(false);
    // Icons fill the first column's base width and one job row's height.
    Convert_Grid->setIconSize(QSize(kColumnWidths[0], kJobRowHeight));
    Convert_Grid->setItemDelegate(new JobCellDelegate(Convert_Grid));
    {
        // Grey grid with silver 12-pixel Arial text; the selected job shows pure blue.
        QPalette pal = Convert_Grid->palette();
        pal.setColor(QPalette::Base, QColor(128, 128, 128));
        pal.setColor(QPalette::Text, QColor(192, 192, 192));
        pal.setColor(QPalette::Highlight, kSelectedRowColour);
        pal.setColor(QPalette::HighlightedText, QColor(192, 192, 192));
        pal.setColor(QPalette::Inactive, QPalette::Highlight, kSelectedRowColour);
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(192, 192, 192));
        Convert_Grid->setPalette(pal);
        QFont gridFont(QStringLiteral("Arial"));
        gridFont.setStyleHint(QFont::SansSerif);
        gridFont.setPixelSize(12);
        Convert_Grid->setFont(gridFont);
    }
    // The header items are enabled but not selectable, so selectRow never highlights row 0.
    // applyStyleColours gives them their colours.
    const QStringList headers = {QStringLiteral("VideoPicture"), QStringLiteral("Input Video"),
                                 QStringLiteral("Output Video"), QStringLiteral("FileName")};
    for (int c = 0; c < 4; ++c) {
        auto *item = new QTableWidgetItem(headers[c]);
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = Convert_Grid->font();
        bold.setBold(true);
        item->setFont(bold);
        Convert_Grid->setItem(0, c, item);
    }
    // The widths are set now and again on every resize of the viewport. jobColumnWidths divides
    // the viewport's width, which excludes the vertical scroll bar that is always shown.
    setColumnWidths();
    // Stretching is off, so the four widths from setColumnWidths stand as set.
    Convert_Grid->horizontalHeader()->setStretchLastSection(false);
    Convert_Grid->viewport()->installEventFilter(
        new ResizeWatcher([this] { setColumnWidths(); }, Convert_Grid));
    connect(Convert_Grid, &QTableWidget::cellClicked, this, &TfrmConverter::Convert_GridClickCell);
    stack->addWidget(Convert_Grid, 0, 0);

    lvfiles = new QTreeWidget(listArea);
    lvfiles->setObjectName(QStringLiteral("lvfiles"));
    // The columns hold the source's name, total time and size, then the output's name, fps,
    // progress, current time and size; lvWidths gives each column's width in pixels.
    lvfiles->setColumnCount(8);
    lvfiles->setHeaderLabels({QStringLiteral("Input"), QStringLiteral("Total Time"),
                              QStringLiteral("File Size"), QStringLiteral("Dateiname"), QStringLiteral("FPS"),
                              QStringLiteral("Progress"), QStringLiteral("Current Time"),
                              QStringLiteral("File Size")});
    const int lvWidths[8] = {270, 65, 70, 300, 40, 60, 80, 70};
    for (int c = 0; c < 8; ++c)
        lvfiles->setColumnWidth(c, lvWidths[c]);
    lvfiles->setRootIsDecorated(false);
    lvfiles->setItemsExpandable(false);
    lvfiles->setUniformRowHeights(true);
    lvfiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Report view with grid lines.
    lvfiles->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid);"
                                          " border-bottom: 1px solid palette(mid); }"));
    lvfiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvfiles->hide();
    // Each changed row is handled once, through its column 0 only. Deselections run before
    // selections, so the newly selected row is the last one passed to lvfilesSelectItem.
    connect(lvfiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                for (const QModelIndex &i : deselected.indexes())
                    if (i.column() == 0)
                        lvfilesSelectItem(lvfiles->topLevelItem(i.row()), false);
                for (const QModelIndex &i : selected.indexes())
                    if (i.column() == 0)
                        lvfilesSelectItem(lvfiles->topLevelItem(i.row()), true);
            });
    stack->addWidget(lvfiles, 0, 0);

    Check_ListBox = new QListWidget(listArea);
    Check_ListBox->setObjectName(QStringLiteral("Check_ListBox"));
    Check_ListBox->hide();
    stack->addWidget(Check_ListBox, 0, 0);

    // Starts hidden; btnStopxClick hides it again after a stop.
    Play_Panel = new VideoSurface(listArea);
    Play_Panel->setObjectName(QStringLiteral("Play_Panel"));
    Play_Panel->setCaption(QStringLiteral("waiting it's playing now..."));
    Play_Panel->hide();
    stack->addWidget(Play_Panel, 0, 0);
    main->addWidget(listArea, 1);

    // The context menu of the task list. lvfiles opens it at the cursor on a custom context menu
    // request, and PopupMenu1Popup runs before each showing.
    PopupMenu1 = new QMenu(this);
    mnuAdd = PopupMenu1->addAction(QStringLiteral("Add"));
    mnuConcat = PopupMenu1->addAction(QStringLiteral("Concat Video"));
    mnuRemove = PopupMenu1->addAction(QStringLiteral("Remove"));
    mnuClear = PopupMenu1->addAction(QStringLiteral("Clear"));
    PopupMenu1->addSeparator();
    mnuPlay = PopupMenu1->addAction(QStringLiteral("Play Output"));
    mnuOpenFolder = PopupMenu1->addAction(QStringLiteral("Open Folder"));
    connect(mnuAdd, &QAction::triggered, this, &TfrmConverter::btnAddxClick);
    connect(mnuRemove, &QAction::triggered, this, &TfrmConverter::btnRemovexClick);
    connect(mnuClear, &QAction::triggered, this, &TfrmConverter::btnClearxClick);
    connect(mnuPlay, &QAction::triggered, this, &TfrmConverter::mnuPlayClick);
    connect(mnuOpenFolder, &QAction::triggered, this, &TfrmConverter::mnuOpenFolderClick);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TfrmConverter::PopupMenu1Popup);
    connect(lvfiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(lvfiles->viewport()->mapToGlobal(pos)); });

    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Holds a percentage from 0 to 100; the label beside it carries the run's text.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(14);
    lblRunProgress = new QLabel(central);
    lblRunProgress->setObjectName(QStringLiteral("lblRunProgress"));
    // Room for a long line, so the bar keeps its length while the line changes.
    lblRunProgress->setMinimumWidth(
        lblRunProgress->fontMetrics().horizontalAdvance(QStringLiteral("Video 100 von 100, gesamt 100 %")));
    auto *progressRow = new QHBoxLayout;
    progressRow->setSpacing(8);
    progressRow->addWidget(ProgressBar1, 1);
    progressRow->addWidget(lblRunProgress);
    main->addLayout(progressRow);

    // Hidden at start; mouseReleaseEvent shows it only while Alt is held at the click.
    Param_Label = new QLabel(central);
    Param_Label->setObjectName(QStringLiteral("Param_Label"));
    Param_Label->setWordWrap(true);
    Param_Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Param_Label->hide();
    main->addWidget(Param_Label);

    // Output format, output folder, status, update information and style.
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(12);
    auto *output = new QGridLayout;
    output->setHorizontalSpacing(6);
    output->setVerticalSpacing(6);
    auto *formatLabel = new QLabel(QStringLiteral("Ausgabeformat "), central);
    OutFormat_AdvEdit = new QLineEdit(central);
    OutFormat_AdvEdit->setObjectName(QStringLiteral("OutFormat_AdvEdit"));
    // Read-only: the format text comes from the presets through formatTextChanged, not from
    // typing.
    OutFormat_AdvEdit->setReadOnly(true);
    formatLabel->setBuddy(OutFormat_AdvEdit);
    Format_BitBtn = new QToolButton(central);
    Format_BitBtn->setObjectName(QStringLiteral("Format_BitBtn"));
    Format_BitBtn->setIconSize(QSize(24, 24));
    Format_BitBtn->setToolTip(QStringLiteral("Video Ausgabeformat festlegen"));
    // Empty here. Presets() fills it once through buildMenu, and Format_BitBtnClick pops it up
    // below the format field.
    AdvPreviewMenu1 = new QMenu(this);
    AdvPreviewMenu1->setObjectName(QStringLiteral("AdvPreviewMenu1"));
    Button1 = new QPushButton(QStringLiteral("Parameter"), central);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("spez. Video Ausgabe Parameter"));
    auto *outPathLabel = new QLabel(QStringLiteral("AusgabeVerzeichnis "), central);
    edtOutPath_Dir = new QLineEdit(central);
    edtOutPath_Dir->setObjectName(QStringLiteral("edtOutPath_Dir"));
    edtOutPath_Dir->setToolTip(QStringLiteral("Ausgabeverzeichnis festlegen"));
    outPathLabel->setBuddy(edtOutPath_Dir);
    edtOutPath_DirButton = new QToolButton(central);
    edtOutPath_DirButton->setObjectName(QStringLiteral("edtOutPath_DirButton"));
    edtOutPath_DirButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    edtOutPath_DirButton->setToolTip(QStringLiteral("Ausgabeverzeichnis festlegen"));
    Overwrite_CheckBox = new QCheckBox(QStringLiteral("Überschreiben"), central);
    Overwrite_CheckBox->setObjectName(QStringLiteral("Overwrite_CheckBox"));
    Overwrite_CheckBox->setToolTip(QStringLiteral("Überschereibe vorhandene Videodatei"));
    output->addWidget(formatLabel, 0, 0);
    output->addWidget(OutFormat_AdvEdit, 0, 1);
    output->addWidget(Format_BitBtn, 0, 2);
    output->addWidget(Button1, 0, 3);
    output->addWidget(outPathLabel, 1, 0);
    output->addWidget(edtOutPath_Dir, 1, 1);
    output->addWidget(edtOutPath_DirButton, 1, 2);
    output->addWidget(Overwrite_CheckBox, 1, 3);
    output->setColumnStretch(1, 1);
    // The output block takes 3 parts of the row's width and the status block 2.
    bottom->addLayout(output, 3);

    auto *status = new QGridLayout;
    status->setHorizontalSpacing(6);
    status->setVerticalSpacing(6);
    lblStatus = new QLabel(QStringLiteral("VideoTime:"), central);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // Read-only and 50 px high; the update check writes its texts here through showText in
    // Updater.
    Memo1 = new QPlainTextEdit(central);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(50);
    Memo1->setFrameShape(QFrame::StyledPanel);
    auto *styleLabel = new QLabel(QStringLiteral("FormularStyle"), central);
    Style_ComboBox = new QComboBox(central);
    Style_ComboBox->setObjectName(QStringLiteral("Style_ComboBox"));
    Style_ComboBox->setMaxVisibleItems(20);
    Style_ComboBox->setMinimumWidth(170);
    styleLabel->setBuddy(Style_ComboBox);
    status->addWidget(lblStatus, 0, 0, 1, 2);
    status->addWidget(Memo1, 1, 0, 1, 2);
    status->addWidget(styleLabel, 2, 0, Qt::AlignRight);
    status->addWidget(Style_ComboBox, 2, 1);
    status->setColumnStretch(0, 1);
    bottom->addLayout(status, 2);
    main->addLayout(bottom);

    // Hidden helper tables that keep their data out of sight. btnClearxClick cuts the last two
    // back to their header with resetGrid.
    AdvStringGrid1 = hiddenGrid({QStringLiteral("FileName")}, 1, central);
    ParamCutList = hiddenGrid({QStringLiteral("Video"), QStringLiteral("StartTime"), QStringLiteral("Frame"),
                               QStringLiteral("Position"), QStringLiteral("EndTime"), QStringLiteral("Frame"),
                               QStringLiteral("Position")},
                              21, central);
    SrcParams_AdvStringGrid = hiddenGrid({QStringLiteral("VCodec"), QStringLiteral("ACodec"),
                                          QStringLiteral("Size"), QStringLiteral("Frames")},
                                         4, central);
    Concat_ListBox = new QListWidget(central);
    Concat_ListBox->setObjectName(QStringLiteral("Concat_ListBox"));
    Concat_ListBox->hide();
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    ParamCutList->setObjectName(QStringLiteral("ParamCutList"));
    SrcParams_AdvStringGrid->setObjectName(QStringLiteral("SrcParams_AdvStringGrid"));

    // Handlers.
    for (auto *b :
         {static_cast<QAbstractButton *>(Add_AdvGlowButton), static_cast<QAbstractButton *>(btnAddx)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnAddxClick);
    for (auto *b : {static_cast<QAbstractButton *>(Correction_AdvGlowButton),
                    static_cast<QAbstractButton *>(Correction_Buttonx)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::Correction_ButtonxClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Start_AdvGlowButton), static_cast<QAbstractButton *>(btnStartx)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnStartxClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Stop_AdvGlowButton), static_cast<QAbstractButton *>(btnStopx)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnStopxClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Pause_AdvGlowButton), static_cast<QAbstractButton *>(btnPausex)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnPausexClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Resume_AdvGlowButton), static_cast<QAbstractButton *>(btnResumex)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnResumexClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Remove_AdvGlowButton), static_cast<QAbstractButton *>(btnRemovex)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnRemovexClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Clear_AdvGlowButton), static_cast<QAbstractButton *>(btnClearx)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::btnClearxClick);
    for (auto *b :
         {static_cast<QAbstractButton *>(Play_AdvGlowButton), static_cast<QAbstractButton *>(Play_Buttonx)})
        connect(b, &QAbstractButton::clicked, this, &TfrmConverter::Play_ButtonxClick);
    connect(Concat_CheckBox, &QCheckBox::clicked, this, &TfrmConverter::Concat_CheckBoxClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmConverter::Button1Click);
    connect(Format_BitBtn, &QToolButton::clicked, this, &TfrmConverter::Format_BitBtnClick);
    connect(edtOutPath_DirButton, &QToolButton::clicked, this, &TfrmConverter::edtOutPath_DirBrowse);
    connect(edtOutPath_Dir, &QLineEdit::editingFinished, this, &TfrmConverter::edtOutPath_DirChange);
    // A text set from outside the field (settings, browse, other code) gets its separator at
    // once; while the user types, the rule waits for the end of the edit (or the start of a run).
    connect(edtOutPath_Dir, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (edtOutPath_Dir->hasFocus())
            return;
        // Example: the text "D:\Out" set while the field has no focus becomes "D:\Out\" and is set
        // back. That fires textChanged once more, and the second call finds folder equal to text
        // and stops.
        const QString folder = outputFolderForUse(text, FCtx.values.programFolder, QDir::separator());
        if (folder != text)
            edtOutPath_Dir->setText(folder);
    });
    // activated fires only on the user's choice, not on setCurrentIndex from code, so FormCreate
    // and RW_Ini can select the stored style without applying it.
    connect(Style_ComboBox, &QComboBox::activated, this, &TfrmConverter::Style_ComboBoxChange);
    applyStyleColours();
}

void TfrmConverter::applyStyleColours()
{
    // Drawn in the colours of the style in use: the film strip and the grid's header follow a
    // change of style, or they would keep the old style's colours on the new background.
    Format_BitBtn->setIcon(formatIcon(palette().color(QPalette::ButtonText)));
    // Recolours only row 0, the header; job rows keep the colours that Convert_GridClickCell and
    // the progress code give them.
    for (int c = 0; c < Convert_Grid->columnCount(); ++c)
        if (QTableWidgetItem *item = Convert_Grid->item(0, c)) {
            item->setBackground(palette().color(QPalette::Button));
            item->setForeground(palette().color(QPalette::ButtonText));
        }
}

// Palette and style changes may arrive before buildControls has made the button and the grid, so
// the null checks skip those early events.
void TfrmConverter::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if ((e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) && Format_BitBtn &&
        Convert_Grid)
        applyStyleColours();
}

// Builds the menu bar and sets the states of a new window with an empty list: nothing can be
// started, removed or cleared, and adding and playing stay available.
void TfrmConverter::buildMenu()
{
    QMenuBar *bar = menuBar();
    // The inert "|" entries part the groups of the menu bar.
    const auto separator = [bar] {
        QAction *a = bar->addAction(QStringLiteral("|"));
        a->setEnabled(false);
    };
    VideosKonvertieren1 = bar->addMenu(QStringLiteral("VideosKonvertieren"));
    AddVideo1 = VideosKonvertieren1->addAction(QStringLiteral("+AddVideo"));
    Bearbeiten1 = VideosKonvertieren1->addAction(QStringLiteral("Bearbeiten"));
    Start1 = VideosKonvertieren1->addAction(QStringLiteral("Konvertieren"));
    Videos_nur_Verbinden1 = bar->addMenu(QStringLiteral("Videos_nur_Verbinden"));
    AddVideos1 = Videos_nur_Verbinden1->addAction(QStringLiteral("+AddVideos"));
    StartVerbinden1 = Videos_nur_Verbinden1->addAction(QStringLiteral("StartVerbinden"));
    CheckVideos1 = Videos_nur_Verbinden1->addAction(QStringLiteral("Check Videos"));
    separator();
    Bilder_als_Video1 = bar->addAction(QStringLiteral("Bilder_als_Video"));
    separator();
    VideoAnzeigen1 = bar->addAction(QStringLiteral("Video Anzeigen"));
    separator();
    AuswEntfernen1 = bar->addAction(QStringLiteral("Ausw.Entfernen"));
    ListeLoeschen1 = bar->addAction(QStringLiteral("ListeLöschen"));
    separator();
    Einstellungen1 = bar->addMenu(QStringLiteral("Einstellungen"));
    VideoEinstellungen1 = Einstellungen1->addAction(QStringLiteral("VideoEinstellungen"));
    // A checkable action that is never shown. It only holds the update-check choice, which RW_Ini
    // reads and writes and FormActivate tests.
    UpdateCheck1 = new QAction(QStringLiteral("UpdateCheck"), this);
    UpdateCheck1->setCheckable(true);
    UpdateCheck1->setVisible(false);
    Einstellungen1->addAction(UpdateCheck1);
    Hilfe1 = bar->addMenu(QStringLiteral("Hilfe"));
    Hilfe2 = Hilfe1->addAction(QStringLiteral("Hilfe"));
    LogFormular1 = Hilfe1->addAction(QStringLiteral("LogFormular"));
    separator();
    Exit1 = bar->addAction(QStringLiteral("Exit"));

    connect(AddVideo1, &QAction::triggered, this, &TfrmConverter::btnAddxClick);
    connect(Bearbeiten1, &QAction::triggered, this, &TfrmConverter::Correction_ButtonxClick);
    connect(Start1, &QAction::triggered, this, &TfrmConverter::btnStartxClick);
    connect(AddVideos1, &QAction::triggered, this, &TfrmConverter::AddVideos1Click);
    connect(StartVerbinden1, &QAction::triggered, this, &TfrmConverter::StartVerbinden1Click);
    connect(CheckVideos1, &QAction::triggered, this, &TfrmConverter::CheckVideos1Click);
    connect(Bilder_als_Video1, &QAction::triggered, this, &TfrmConverter::Bilder_als_Video1Click);
    connect(VideoAnzeigen1, &QAction::triggered, this, &TfrmConverter::Play_ButtonxClick);
    connect(AuswEntfernen1, &QAction::triggered, this, &TfrmConverter::btnRemovexClick);
    connect(ListeLoeschen1, &QAction::triggered, this, &TfrmConverter::btnClearxClick);
    connect(VideoEinstellungen1, &QAction::triggered, this, &TfrmConverter::Button1Click);
    connect(Hilfe2, &QAction::triggered, this, &TfrmConverter::Hilfe1Click);
    connect(LogFormular1, &QAction::triggered, this, &TfrmConverter::LogFormular1Click);
    connect(Exit1, &QAction::triggered, this, &TfrmConverter::Exit1Click);

    // States of a new window.
    Add_AdvGlowButton->setEnabled(true);
    Correction_AdvGlowButton->setEnabled(false);
    Start_AdvGlowButton->setEnabled(false);
    Start1->setEnabled(false);
    Play_AdvGlowButton->setEnabled(true);
    Stop_AdvGlowButton->setEnabled(false);
    Pause_AdvGlowButton->setEnabled(false);
    Resume_AdvGlowButton->setEnabled(false);
    Remove_AdvGlowButton->setEnabled(false);
    Clear_AdvGlowButton->setEnabled(false);
    AddVideo1->setEnabled(true);
    Bearbeiten1->setEnabled(true);
    AddVideos1->setEnabled(true);
    CheckVideos1->setEnabled(true);
    Bilder_als_Video1->setEnabled(true);
    VideoAnzeigen1->setEnabled(true);
    StartVerbinden1->setEnabled(false);
    // These two entries are never enabled; the buttons do the work.
    AuswEntfernen1->setEnabled(false);
    ListeLoeschen1->setEnabled(false);
    Concat_CheckBox->setEnabled(true);
    DelConCat_CheckBox->setEnabled(false);
}

void TfrmConverter::setColumnWidths()
{
    // The columns fill the grid's width whatever the window's size.
    const QList<int> widths = jobColumnWidths(Convert_Grid->viewport()->width(), kColumnWidths[0]);
    // jobColumnWidths has to return at least four widths; the first column's base width passed to
    // it is kColumnWidths[0].
    for (int c = 0; c < 4; ++c)
        Convert_Grid->setColumnWidth(c, widths[c]);
}

// ---- Settings --------------------------------------------------------------------------

void TfrmConverter::RW_Ini(bool read_ini)
{
    const QString &path = FCtx.values.settingsFile;
    // The default output folder is written into: beside the program only when that can be
    // written, as for the settings file.
    const QString folder =
        FCtx.values.writableFolder.isEmpty() ? FCtx.values.programFolder : FCtx.values.writableFolder;
    // Reading restores the geometry, options, style and dialog folders. Writing (read_ini false)
    // collects the same FrmSettings fields from the widgets, so the two branches must keep the
    // same fields.
    if (read_ini) {
        FrmSettings s;
        readSettingsFile(path, s, folder);
        // A position no screen shows any more (a monitor that was unplugged) falls back to the
        // default, so the window cannot open out of sight.
        QRect wanted(s.Left, s.Top, qMax(s.Width, minimumWidth()), qMax(s.Height, minimumHeight()));
        // Only the top-left 200x40 area, where the title bar lies, has to touch a screen for the
        // stored position to stand.
        const QRect titleArea(wanted.topLeft(), QSize(200, 40));
        bool onScreen = false;
        for (const QScreen *screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(titleArea);
        // When no screen is reported at all, the stored position is kept as it is.
        if (!onScreen && !QGuiApplication::screens().isEmpty())
            wanted.moveTo(10, 10);
        move(wanted.topLeft());
        resize(wanted.size());
        UpdateCheck1->setChecked(s.Updcheckx);
        // The stored output folder gets its trailing separator; an empty one becomes folder, which
        // is the writable folder or the program folder.
        edtOutPath_Dir->setText(outputFolderForUse(s.OutPath, folder, QDir::separator()));
        OutFormat_AdvEdit->setText(s.OutFormat);
        FCtx.values.presetFormatIndex = s.OutFormatIndex;
        FCtx.values.presetSizeIndex = s.OutSizeIndex;
        // A name no style has was reported at start-up; the default style stands in for it.
        FCtx.values.styleName = StyleManager::usableName(s.Style);
        Style_ComboBox->setCurrentIndex(FCtx.values.styleName.isEmpty()
                                            ? Style_ComboBox->findText(StyleManager::kWindowsEntry)
                                            : Style_ComboBox->findText(FCtx.values.styleName));
        // Both the dialogs and FLastOpenDir1/2 get the stored folders. Writing saves the
        // FLastOpenDir fields, not the dialogs' current directories.
        Opendialog1->setDirectory(s.OpenDir1);
        OpenDialog2->setDirectory(s.OpenDir2);
        FLastOpenDir1 = s.OpenDir1;
        FLastOpenDir2 = s.OpenDir2;
        return;
    }
    FrmSettings s;
    // x() and y() include the frame, as move() does when reading, so the window comes back to the
    // same place.
    s.Top = y();
    s.Left = x();
    s.Width = width();
    s.Height = height();
    s.Updcheckx = UpdateCheck1->isChecked();
    s.OutPath = edtOutPath_Dir->text();
    s.OutFormat = OutFormat_AdvEdit->text();
    s.OutFormatIndex = FCtx.values.presetFormatIndex;
    s.OutSizeIndex = FCtx.values.presetSizeIndex;
    s.Style = FCtx.values.styleName;
    s.OpenDir1 = FLastOpenDir1;
    s.OpenDir2 = FLastOpenDir2;
    writeSettingsFile(path, s);
}

// ---- Life cycle ------------------------------------------------------------------------

bool TfrmConverter::event(QEvent *e)
{
    // Every activation calls FormActivate, which returns at once unless startupGuard is set.
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    // Reaches the window when the focused widget did not claim the key for itself.
    if (e->type() == QEvent::ShortcutOverride && spaceKeyForFocus(static_cast<QKeyEvent *>(e))) {
        // Accepting a ShortcutOverride makes Qt deliver the key to the focused widget as an
        // ordinary key press, instead of matching it against shortcuts.
        e->accept();
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmConverter::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // shows made by the program set the column widths.
    if (!e->spontaneous())
        FormShow();
}

void TfrmConverter::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TfrmConverter::closeEvent(QCloseEvent *e)
{
    // After one accepted close, any further close is accepted at once, without asking and without
    // clearing again.
    if (FClosed) {
        e->accept();
        return;
    }
    // Closing stops the run; the parts written so far are kept under their "_abgebrochen" names.
    if (!closeDuringRunConfirmed()) {
        e->ignore();
        return;
    }
    // FormCloseQuery returns true once it has stopped the run and the player, cleared the list and
    // saved the settings; FClosed then records the accepted close.
    if (FormCloseQuery()) {
        FormClose();
        FClosed = true;
        e->accept();
    } else {
        e->ignore();
    }
}

void TfrmConverter::FormShow()
{
    setColumnWidths();
}

void TfrmConverter::FormResize()
{
    // Fewer than two rows means the grid holds only its header; the resize watcher on the viewport
    // still sets the widths in that case.
    if (Convert_Grid && Convert_Grid->rowCount() >= 2) {
        Convert_Grid->viewport()->update();
        setColumnWidths();
    }
}

// Runs on every activation while startupGuard holds. VersionscheckClick clears the guard once an
// update has been downloaded, and from then on activations do nothing here.
void TfrmConverter::FormActivate()
{
    if (!FCtx.values.startupGuard)
        return;
    edtOutPath_DirButton->setCursor(Qt::PointingHandCursor);
    // The check runs on each guarded activation; VersionscheckClick itself skips the echo
    // activations that its own dialogs cause.
    if (UpdateCheck1->isChecked())
        VersionscheckClick();
    // A stored name the style manager does not know counts as no style here: no error on
    // every activation, the range bar keeps its colour.
    if (!FCtx.values.styleName.isEmpty())
        if (const auto colour = StyleManager::windowColor(FCtx.values.styleName))
            FCtx.values.RangeBarColor = *colour;
    // The random numbers of the slideshow come from Qt's generator, which seeds itself.
    if (FCtx.values.FirstActivation)
        Timer1.start();
    // Cleared after the first pass, so Timer1 starts at most once per window.
    FCtx.values.FirstActivation = false;
}

void TfrmConverter::Timer1Timer()
{
    Timer1.stop();
    ReapplyLastPreset();
}

void TfrmConverter::ReapplyLastPreset()
{
    if (FormatPresets *presets = Presets())
        presets->reapplyLast();
}

// Made on first need and only once the parameter window exists. Until then it returns null, and
// the callers skip their preset work.
FormatPresets *TfrmConverter::Presets()
{
    if (!FPresets && FCtx.windows.paramForm) {
        FPresets = std::make_unique<FormatPresets>(FCtx, *FCtx.windows.paramForm);
        // The presets ask through this whether the engine still holds tasks.
        FPresets->encoderHasTasks = [this] { return FFEncoder.TasksCount() > 0; };
        connect(FPresets.get(), &FormatPresets::formatTextChanged, OutFormat_AdvEdit, &QLineEdit::setText);
        // Also when the text stays the same (the stored choice applied again at start-up).
        connect(
            FPresets.get(), &FormatPresets::formatTextChanged, this, [this] { RefreshJobOutputTexts(); },
            Qt::QueuedConnection);
        // The presets fill the format button's menu once, when they are made.
        FPresets->buildMenu(AdvPreviewMenu1);
    }
    return FPresets.get();
}

// Tears down in this order: stop the run, stop the player, mark the exit so the saved list
// survives, clear the list, detach the engine's callbacks, wait for its tasks, drop the hook, then
// save the settings.
bool TfrmConverter::FormCloseQuery()
{
    btnStopxClick();
    // A playback that ended by itself, or whose flag went at 100 %, is stopped here too.
    shutDownPlayer();
    // Closing clears the list, but the saved one stays for the next start (JobListStore.h).
    FJobListStore->exitStarted();
    btnClearxClick();
    FFEncoder.OnProgress = nullptr;
    FFEncoder.OnTerminate = nullptr;
    // The text hook goes only once the tasks that call it have ended.
    FFEncoder.Stop(true);
    FFEncoder.SetVideoOutputHook(nullptr);
    FCtx.values.joinReady = false;
    FFLogger.OnLog = nullptr;
    // Saved last, so the file gets the window's final position and the field texts as they stand.
    RW_Ini(false);
    return true;
}

void TfrmConverter::FormClose()
{
    FBitmap = QImage();
    FFolderList.clear();
    FOutFileList.clear();
}

// Started by VersionscheckClick when the check reports a restart; it closes the window one second
// later through the normal close path.
void TfrmConverter::Close_TimerTimer()
{
    Close_Timer.stop();
    close();
}

void TfrmConverter::Exit1Click()
{
    // During a run (also while it registers its segments) closing asks first and stops the run
    // before the list is cleared; nothing is cleared under it before that answer.
    if (FRunActive) {
        close();
        return;
    }
    // "Exit" clears the list before the close query; the saved one stays all the same, unless
    // the window is not closed after all.
    FJobListStore->exitStarted();
    btnClearxClick();
    close();
    // close() returns whether or not the close was accepted; FClosed tells which, and a refused
    // close undoes exitStarted.
    if (!FClosed)
        FJobListStore->exitCancelled();
}

// Asks only while a run goes and at most once a yes has been given, because FCloseConfirmed
// remembers it. A no leaves it false, so the next close asks again.
bool TfrmConverter::closeDuringRunConfirmed()
{
    if (!FRunActive || FCloseConfirmed)
        return true;
    FCloseConfirmed = FCtx.prompt.question(closeDuringRunQuestion(), this);
    return FCloseConfirmed;
}

// The style manager decides what the chosen entry means and whether it is applied now. If applying
// fails, the user is warned and both the stored name and the box fall back to the default style.
void TfrmConverter::Style_ComboBoxChange()
{
    const StyleManager::BoxChoice choice = StyleManager::chooseInBox(Style_ComboBox->currentText());
    if (!choice.message.isEmpty())
        FCtx.prompt.notice(choice.message, this);
    FCtx.values.styleName = choice.styleName;
    if (choice.applyNow && !StyleManager::apply(choice.styleName)) {
        FCtx.prompt.warning(StyleManager::unknownStyleMessage(choice.styleName), this);
        FCtx.values.styleName = StyleManager::kDefaultStyle;
        StyleManager::apply(StyleManager::kDefaultStyle);
        Style_ComboBox->setCurrentIndex(Style_ComboBox->findText(StyleManager::kDefaultStyle));
    }
}

void TfrmConverter::mouseReleaseEvent(QMouseEvent *e)
{
    // Alt held at a click on the free area shows the last option texts; the next click
    // without Alt hides them again.
    Param_Label->setVisible(e->modifiers() & Qt::AltModifier);
    QMainWindow::mouseReleaseEvent(e);
}

// ---- Job selection ---------------------------------------------------------------------

void TfrmConverter::Convert_GridClickCell(int ARow, int ACol)
{
    Q_UNUSED(ACol);
    // Row 0 is the header, and rows outside the grid are ignored.
    if (ARow <= 0 || ARow >= Convert_Grid->rowCount())
        return;
    for (int r = 1; r < Convert_Grid->rowCount(); ++r) {
        // The clicked row turns blue and the others alternate by parity: row 1 gets kOddRowColour,
        // row 2 kEvenRowColour.
        const QColor colour = r == ARow ? kSelectedRowColour : (r % 2 ? kOddRowColour : kEvenRowColour);
        for (int c = 0; c <= 2; ++c) {
            // Cells without an item get an empty one first, so the background has an item to sit
            // on.
            if (!Convert_Grid->item(r, c))
                setCellText(Convert_Grid, r, c, QString());
            Convert_Grid->item(r, c)->setBackground(colour);
        }
    }
    Convert_Grid->clearSelection();
    Convert_Grid->selectRow(ARow);
    // The job's text (column 1) and its path (the 1-pixel column 3) are kept with its row for the
    // other commands.
    FSelectedJobText = cellText(Convert_Grid, ARow, 1);
    FSelectedJobPath = cellText(Convert_Grid, ARow, 3);
    FSelectedJobRow = ARow;
}

// Both selection and deselection write the text, but the selection handler in buildControls passes
// deselections first, so the selected item's text is the one that remains.
void TfrmConverter::lvfilesSelectItem(QTreeWidgetItem *Item, bool Selected)
{
    Q_UNUSED(Selected);
    if (Item)
        FSelectedJobText = Item->text(0);
}

// ---- Commands --------------------------------------------------------------------------

void TfrmConverter::btnStopxClick()
{
    // The button goes off at once. When a video plays the player stops; otherwise, with a run or
    // with nothing going, the engine's tasks are stopped.
    Stop_AdvGlowButton->setEnabled(false);
    // A run keeps the buttons for itself; no video plays meanwhile (see Play_ButtonxClick).
    if (transportOwner(FRunActive, FPlaying) == TransportOwner::Player)
        stopPlayback();
    else
        FFEncoder.Stop(true);
    Play_Panel->hide();
    ProgressBar1->setValue(0);
}

void TfrmConverter::btnPausexClick()
{
    // The buttons flip first. A player pause returns early; an engine pause during a run also
    // marks it paused and shows the paused status text of the time estimate.
    Pause_AdvGlowButton->setEnabled(false);
    Resume_AdvGlowButton->setEnabled(true);
    if (transportOwner(FRunActive, FPlaying) == TransportOwner::Player) {
        FFPlayer.Pause();
        return;
    }
    FFEncoder.Pause();
    if (FRunActive) {
        FRunPaused = true;
        lblStatus->setText(FTimeLeft.statusText(true));
    }
}

void TfrmConverter::btnResumexClick()
{
    Pause_AdvGlowButton->setEnabled(true);
    Resume_AdvGlowButton->setEnabled(false);
    if (transportOwner(FRunActive, FPlaying) == TransportOwner::Player) {
        FFPlayer.Resume();
        return;
    }
    // The engine resumes first; the run's paused mark and status text are updated only while a run
    // goes.
    FFEncoder.Resume();
    if (FRunActive) {
        FRunPaused = false;
        // The pause is no working time of the run.
        if (FRunClock.isValid())
            FTimeLeft.resumed(FRunClock.elapsed());
        lblStatus->setText(FTimeLeft.statusText());
    }
}

void TfrmConverter::btnClearxClick()
{
    // 1. Jobs gone (with their settings), the edit window's thumbnails too, join-only mode off.
    Convert_Grid->setRowCount(1);
    FJobEffects.clear();
    FJobTracks.clear();
    TfrmOption *edit = FCtx.windows.optionForm;
    if (edit)
        edit->ImageEnMView1->clearImages();
    FJoinOnlyMode = false;
    // 2. Tasks of the engine.
    if (FFEncoder.TasksCount() > 0) {
        FFEncoder.ClearTasks();
        // Queued events are handled here, while the lists still hold their entries, before steps 3
        // to 6 empty them.
        QCoreApplication::processEvents();
    }
    // 3. Lists.
    FFolderList.clear();
    FOutFileList.clear();
    Param_Label->clear();
    lvfiles->clear();
    if (TLogForm *log = FCtx.windows.logForm)
        log->ClearRanges();
    Concat_ListBox->clear();
    Memo1->clear();
    Check_ListBox->clear();
    Check_ListBox->hide();
    // 4.-6. Grids down to their header (and one empty row for the hidden ones).
    Convert_Grid->setRowCount(1);
    Convert_Grid->viewport()->update();
    resetGrid(SrcParams_AdvStringGrid, 1);
    resetGrid(ParamCutList, 1);
    // 7.-8. The edit window's ranges emptied below the header, its range bar cleared.
    if (edit) {
        QTableWidget *ranges = edit->CutList_StringGrid;
        // Starts at row 1 to keep the header; cells without an item stay absent.
        for (int r = 1; r < ranges->rowCount(); ++r)
            for (int c = 0; c < ranges->columnCount(); ++c)
                if (QTableWidgetItem *item = ranges->item(r, c))
                    item->setText(QString());
        edit->PaintRangeBar();
    }
    // 9. Controls.
    setListClearedStates();
    ProgressBar1->setValue(0);
    // The add counter returns to 0 and the join is marked not ready. listChanged lets the store
    // follow the now empty list; after exitStarted the saved list stays, as FormCloseQuery notes.
    FAddCounter = 0;
    FCtx.values.joinReady = false;
    FJobListStore->listChanged();
}

void TfrmConverter::setListClearedStates()
{
    Remove_AdvGlowButton->setEnabled(false);
    Clear_AdvGlowButton->setEnabled(false);
    Start_AdvGlowButton->setEnabled(false);
    Start1->setEnabled(false);
    Correction_AdvGlowButton->setEnabled(false);
    // Nothing left to join.
    StartVerbinden1->setEnabled(false);
    Bilder_als_Video1->setEnabled(true);
    // A video playing keeps these off until it is stopped (the fast join clears the list while
    // its video plays).
    const bool notPlaying = !FPlaying;
    Videos_nur_Verbinden1->setEnabled(notPlaying);
    Play_AdvGlowButton->setEnabled(notPlaying);
    VideoAnzeigen1->setEnabled(notPlaying);
    Add_AdvGlowButton->setEnabled(notPlaying);
}

void TfrmConverter::edtOutPath_DirBrowse()
{
    // A cancelled dialog returns an empty string and changes nothing. Otherwise the path is set
    // with native separators, and edtOutPath_DirChange runs as if editing had ended.
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Ausgabeverzeichnis festlegen"), edtOutPath_Dir->text());
    if (dir.isEmpty())
        return;
    edtOutPath_Dir->setText(QDir::toNativeSeparators(dir));
    edtOutPath_DirChange();
}

void TfrmConverter::Format_BitBtnClick()
{
    // Presets() is null until the parameter window exists; until then the button does nothing.
    if (Presets())
        AdvPreviewMenu1->popup(FormatPresets::menuPosition(this, OutFormat_AdvEdit));
}

void TfrmConverter::Button1Click()
{
    // The job texts are refreshed after the parameter window closes, and also when no such window
    // exists.
    if (FCtx.windows.paramForm)
        FCtx.windows.paramForm->exec();
    RefreshJobOutputTexts();
}

void TfrmConverter::Hilfe1Click()
{
    if (FCtx.windows.helpForm)
        FCtx.windows.helpForm->exec();
}

void TfrmConverter::LogFormular1Click()
{
    if (auto *log = FCtx.windows.logForm) {
        log->show();
        log->raise();
        log->activateWindow();
    }
}

void TfrmConverter::Bilder_als_Video1Click()
{
    // A new slideshow window each time, owned by this window, not modal; it deletes itself
    // when closed.
    auto *slideshow = new TfrmPicturesTransitions2Video(FCtx, this);
    slideshow->show();
    slideshow->raise();
    slideshow->activateWindow();
}

void TfrmConverter::VersionscheckClick()
{
    // Closing one of the check's own questions or its progress dialog activates this window
    // again at once; that is no new activation by the user, who would otherwise be asked
    // again and again.
    if (FUpdateDialogClosed.isValid() && !FUpdateDialogClosed.hasExpired(kUpdateDialogEchoMs))
        return;
    // Updater() makes the check once. A check that is still running, re-entered through an
    // activation during its own dialogs, is not started a second time.
    vidmaro::update::UpdateCheck &check = Updater();
    if (check.isRunning())
        return;
    const vidmaro::update::CheckOutcome outcome = check.run(this);
    // Shown but not active after the check means its dialogs have just closed, and a re-activation
    // will follow; the clock then starts so that activations within kUpdateDialogEchoMs are
    // skipped. Otherwise any old mark is dropped.
    if (isVisible() && !isActiveWindow())
        FUpdateDialogClosed.start();
    else
        FUpdateDialogClosed.invalidate();
    // A downloaded update clears startupGuard, which ends all further activation work in
    // FormActivate.
    if (check.updateDownloaded())
        FCtx.values.startupGuard = false;
    // On a restart outcome, Close_Timer closes the window one second later.
    if (outcome == vidmaro::update::CheckOutcome::Restarting)
        Close_Timer.start();
}

// Made on first use from the program folder and the program's own version. Its log lines go to the
// log window and its texts to Memo1.
vidmaro::update::UpdateCheck &TfrmConverter::Updater()
{
    if (!FUpdate) {
        FUpdate = std::make_unique<vidmaro::update::UpdateCheck>(
            FCtx.prompt, vidmaro::update::buildConfig(FCtx.values.programFolder, QLatin1String(kOwnVersion)));
        FUpdate->log = [this](const QString &line) { WriteLog(line); };
        FUpdate->showText = [this](const QString &text) { Memo1->setPlainText(text); };
    }
    return *FUpdate;
}

// ---- Log -------------------------------------------------------------------------------

void TfrmConverter::FFLoggerLog(TLogLevel ALogLevel, const QString &ALogMsg)
{
    // The level is ignored; each message passed in goes to WriteLog whatever its level.
    Q_UNUSED(ALogLevel);
    WriteLog(ALogMsg);
}

void TfrmConverter::WriteLog(const QString &line)
{
    // Lines are dropped while no log window exists.
    if (TLogForm *log = FCtx.windows.logForm)
        log->AddLine(line);
}
