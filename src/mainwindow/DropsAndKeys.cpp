// Files dropped onto the lists, the window's keys, and what the user sees of a run besides the
// lists: the time left in the status line and a notification at the end of a long run.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/DialogFilters.h"
#include "mainwindow/DesktopNotice.h"
#include "mainwindow/FileDrops.h"
#include "mainwindow/TfrmConverter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace vidmaro;

namespace {

// The status line's caption when nothing runs or plays.
const QString kStatusCaption = QStringLiteral("VideoTime:");

// The files of a drop that match the list's patterns; what cannot be taken is told first.
QStringList takeDrop(const QList<QUrl> &urls, const QStringList &patterns, PromptService &prompt,
                     QWidget *parent)
{
    const DroppedFiles dropped = droppedFiles(urls, patterns);
    if (!dropped.notLocal.isEmpty())
        prompt.notice(notLocalMessage(dropped.notLocal), parent);
    for (const QString &dir : dropped.emptyDirs)
        prompt.notice(noVideosInFolderMessage(dir), parent);
    return dropped.files;
}

} // namespace

void TfrmConverter::setUpDropsAndKeys()
{
    // Drops land on the lists' viewports; the lists themselves keep their own behaviour.
    for (QWidget *viewport : {Convert_Grid->viewport(), lvfiles->viewport()})
        viewport->setAcceptDrops(true);
    Convert_Grid->viewport()->installEventFilter(
        new FileDropFilter([this] { return jobListTakesDrops(); },
                           [this](const QList<QUrl> &urls) { DropOnJobList(urls); }, Convert_Grid));
    lvfiles->viewport()->installEventFilter(
        new FileDropFilter([this] { return joinListTakesDrops(); },
                           [this](const QList<QUrl> &urls) { DropOnJoinList(urls); }, lvfiles));

    // Keys of the whole window; a focused field that takes the key (Entf and the space bar in a
    // text field) keeps it, see event().
    const auto key = [this](const QKeySequence &sequence, const char *name, std::function<void()> run) {
        auto *s = new QShortcut(sequence, this);
        s->setObjectName(QLatin1String(name));
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    key(QKeySequence(Qt::Key_Delete), "RemoveKey", [this] {
        if (Remove_AdvGlowButton->isEnabled())
            btnRemovexClick();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_O), "AddKey", [this] {
        if (Add_AdvGlowButton->isEnabled())
            btnAddxClick();
    });
    key(QKeySequence(Qt::Key_F1), "HelpKey", [this] {
        if (Hilfe2->isEnabled())
            Hilfe1Click();
    });
    key(QKeySequence(Qt::Key_Space), "PauseKey", [this] { SpaceKey(); });

    FDesktopNotice = freedesktopNotice();
}

bool TfrmConverter::spaceKeyForFocus(QKeyEvent *e) const
{
    // While there is something to pause or resume the space bar does that, as in a player,
    // wherever the focus is (a text field takes its blank before this is asked); a check box that
    // holds the focus unnoticed must not change the run's join instead. Otherwise the focused
    // widget keeps its space bar.
    if (e->key() != Qt::Key_Space || e->modifiers() != Qt::NoModifier)
        return false;
    return !Pause_AdvGlowButton->isEnabled() && !Resume_AdvGlowButton->isEnabled();
}

void TfrmConverter::SpaceKey()
{
    // As the buttons: only what they offer now (a run in thread mode, or the player).
    if (Pause_AdvGlowButton->isEnabled())
        btnPausexClick();
    else if (Resume_AdvGlowButton->isEnabled())
        btnResumexClick();
}

// ---- Drops -----------------------------------------------------------------------------

bool TfrmConverter::jobListTakesDrops() const
{
    // Exactly when "+Add Videos" could be pressed: not during a run, a playback or a fast-join
    // command, which all switch it off.
    return Add_AdvGlowButton->isEnabled() && !FRunActive && !FJoinBusy;
}

bool TfrmConverter::joinListTakesDrops() const
{
    // As "+AddVideos" of the fast join: its menu on, no run, no join command working, no join
    // of a finished run waiting.
    return Videos_nur_Verbinden1->isEnabled() && AddVideos1->isEnabled() && !FRunActive && !FJoinBusy &&
           !FCtx.values.joinReady;
}

void TfrmConverter::DropOnJobList(const QList<QUrl> &urls)
{
    if (!jobListTakesDrops())
        return;
    const QStringList files =
        takeDrop(urls, filterPatterns(kVideoDialogFilter, QStringLiteral("Video Files")), FCtx.prompt, this);
    if (files.isEmpty())
        return;
    activateWindow();
    AddVideoFiles(files);
}

void TfrmConverter::DropOnJoinList(const QList<QUrl> &urls)
{
    if (!joinListTakesDrops())
        return;
    const QStringList files =
        takeDrop(urls, filterPatterns(kJoinDialogFilter, QStringLiteral("Videos")), FCtx.prompt, this);
    if (files.isEmpty())
        return;
    activateWindow();
    AddJoinFiles(files, false);
}

// ---- Time left and the end of a run ----------------------------------------------------

void TfrmConverter::runStarted(const QList<int64_t> &taskDurations)
{
    FRunClock.start();
    FTimeLeft.start(taskDurations, 0);
    lblStatus->setText(FTimeLeft.statusText());
    lblRunProgress->setText(FTimeLeft.overallText());
}

void TfrmConverter::runEnded()
{
    lblStatus->setText(kStatusCaption);
    lblRunProgress->clear();
    if (!FRunClock.isValid())
        return;
    const int64_t runMs = FRunClock.elapsed();
    FRunClock.invalidate();
    // Any window of the program in front (also the success message) means the user is here.
    if (!FDesktopNotice || !announceRunEnd(runMs, QApplication::activeWindow() != nullptr, FRunNoticeMs))
        return;
    int produced = 0;
    for (const TOutFileEntry &e : FOutFileList)
        produced += e.Produced ? 1 : 0;
    announce(*FDesktopNotice, this, QStringLiteral("Vidmaro: Konvertierung beendet"),
             runEndNoticeText(runMs, int(FOutFileList.size()), produced));
}
