// The fast join: videos that share their stream parameters are collected with a stream check
// ("+AddVideos", "Check Videos") and joined without re-encoding the picture ("StartVerbinden");
// the same join ends a conversion run with " verbinden" ticked (ConCat_Timer). The rules live
// in join/JoinRules; the join itself (temporary name, length check, renaming) in
// join/VerifiedJoin, shared with the command line. Everything here runs on the main thread.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "common/UserTrash.h"
#include "controls/DialogFilters.h"
#include "controls/WaitCursor.h"
#include "join/JoinCheck.h"
#include "join/JoinRules.h"
#include "join/ToolCommands.h"
#include "join/ToolRunner.h"
#include "join/VerifiedJoin.h"
#include "join/WidgetToolRunnerView.h"
#include "mainwindow/TfrmConverter.h"
#include "rules/TaskRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QToolButton>
#include <QTreeWidget>
#include <initializer_list>
#include <optional>
#include <utility>

using namespace vidmaro;
using namespace vidmaro::join;

namespace {

// Columns of a task-list row made for the join.
constexpr int kMarkColumn = 1;     // "concat"
constexpr int kFullPathColumn = 3; // "Dateiname"

// The tools run with a live event loop; while one fast-join command works, the others wait.
struct JoinBusy {
    explicit JoinBusy(bool &flag) : FFlag(flag) { FFlag = true; }
    ~JoinBusy() { FFlag = false; }
    JoinBusy(const JoinBusy &) = delete;
    JoinBusy &operator=(const JoinBusy &) = delete;
    bool &FFlag;
};

// While a tool runs the window stays live: the commands that would change the lists under the
// running fast-join command are off meanwhile and get their states back afterwards.
class ListCommandsOff {
public:
    explicit ListCommandsOff(std::initializer_list<QWidget *> buttons,
                             std::initializer_list<QAction *> actions)
    {
        for (QWidget *b : buttons)
            FButtons.append({b, b->isEnabled()});
        for (QAction *a : actions)
            FActions.append({a, a->isEnabled()});
        for (const auto &b : FButtons)
            b.first->setEnabled(false);
        for (const auto &a : FActions)
            a.first->setEnabled(false);
    }
    ~ListCommandsOff()
    {
        for (const auto &b : FButtons)
            b.first->setEnabled(b.second);
        for (const auto &a : FActions)
            a.first->setEnabled(a.second);
    }
    ListCommandsOff(const ListCommandsOff &) = delete;
    ListCommandsOff &operator=(const ListCommandsOff &) = delete;

private:
    QList<std::pair<QWidget *, bool>> FButtons;
    QList<std::pair<QAction *, bool>> FActions;
};

// While the join's tools run, "Stop" stops them, and so does closing the window (which then
// asks nothing more); the buttons get their states back afterwards.
class JoinStopControls : public QObject {
public:
    JoinStopControls(ToolRunner &runner, QWidget *window, std::initializer_list<QAbstractButton *> stops,
                     bool &closing)
        : FRunner(runner), FWindow(window), FClosing(closing)
    {
        for (QAbstractButton *b : stops) {
            FStops.append({b, b->isEnabled()});
            b->setEnabled(true);
            FConnections << QObject::connect(b, &QAbstractButton::clicked, this,
                                             [this] { FRunner.requestStop(); });
        }
        FWindow->installEventFilter(this);
    }
    ~JoinStopControls() override
    {
        FWindow->removeEventFilter(this);
        for (const QMetaObject::Connection &c : std::as_const(FConnections))
            QObject::disconnect(c);
        for (const auto &b : std::as_const(FStops))
            b.first->setEnabled(b.second);
    }
    JoinStopControls(const JoinStopControls &) = delete;
    JoinStopControls &operator=(const JoinStopControls &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FWindow && event->type() == QEvent::Close) {
            FClosing = true;
            FRunner.requestStop();
        }
        return false;
    }

private:
    ToolRunner &FRunner;
    QWidget *FWindow;
    bool &FClosing;
    QList<std::pair<QAbstractButton *, bool>> FStops;
    QList<QMetaObject::Connection> FConnections;
};

// The check list lies over the task list when it is shown. A line the user picks there (mouse or
// arrow keys) picks its video's task-list row, so "AuswahlEntfernen", Entf and the pop-up menu
// remove that video (its row, its join-list entry and its check lines) as they do from the task
// list. Only the user's picks count: the lines the remove command takes out move the current
// line, and must not pick another video meanwhile. Set up with the first videos of a join; lives
// as long as the check list.
class CheckViewSelection : public QObject {
public:
    static void setUp(QListWidget *check, QTreeWidget *tasks, QMenu *menu)
    {
        if (!check->findChild<QObject *>(kName, Qt::FindDirectChildrenOnly))
            new CheckViewSelection(check, tasks, menu);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FCheck && event->type() == QEvent::KeyRelease) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                pick(FCheck->currentRow());
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    CheckViewSelection(QListWidget *check, QTreeWidget *tasks, QMenu *menu)
        : QObject(check), FCheck(check), FTasks(tasks)
    {
        setObjectName(kName);
        connect(check, &QListWidget::itemPressed, this,
                [this](QListWidgetItem *item) { pick(FCheck->row(item)); });
        check->installEventFilter(this);
        check->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(check, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint &pos) {
            if (QListWidgetItem *item = FCheck->itemAt(pos)) {
                FCheck->setCurrentItem(item);
                pick(FCheck->row(item));
            }
            menu->popup(FCheck->viewport()->mapToGlobal(pos));
        });
    }

    void pick(int row)
    {
        QStringList lines;
        for (int i = 0; i < FCheck->count(); ++i)
            lines << FCheck->item(i)->text();
        const int video = checkLineVideo(lines, row);
        if (video < 0 || video >= FTasks->topLevelItemCount())
            return;
        // Selected, not made current: the remove command takes the row out before it reads the
        // picked name, and a current row would hand its selection to a neighbour meanwhile.
        // Picked again after a removal, the row must tell its name again: cleared first.
        FTasks->setCurrentItem(nullptr);
        FTasks->clearSelection();
        FTasks->topLevelItem(video)->setSelected(true);
    }

    static inline const QString kName = QStringLiteral("CheckViewSelection");
    QListWidget *FCheck;
    QTreeWidget *FTasks;
};

// Two names of one file (links, "..", a case-blind file system) count as the same file.
bool sameFile(const QString &a, const QString &b)
{
    return QFileInfo(a) == QFileInfo(b);
}

} // namespace

QString TfrmConverter::fastJoinTargetFor(const QString &firstFile) const
{
    return fastJoinTargetName(edtOutPath_Dir->text(), firstFile, FCtx.values.programFolder, QDir::separator());
}

QStringList TfrmConverter::chooseJoinFiles()
{
    OpenDialog2->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog2->setAcceptMode(QFileDialog::AcceptOpen);
    startOpenDialog(OpenDialog2, FLastOpenDir2);
    if (OpenDialog2->exec() != QDialog::Accepted)
        return {};
    const QStringList files = OpenDialog2->selectedFiles();
    if (!files.isEmpty())
        FLastOpenDir2 = QFileInfo(files.first()).absolutePath();
    return files;
}

void TfrmConverter::AddVideos1Click()
{
    if (FRunActive || FJoinBusy)
        return;
    Check_ListBox->hide();
    FJoinOnlyMode = true;
    if (FCtx.values.joinReady)
        return;
    const QStringList files = chooseJoinFiles();
    if (!files.isEmpty())
        AddJoinFiles(files, false);
}

void TfrmConverter::CheckVideos1Click()
{
    if (FRunActive || FJoinBusy)
        return;
    Check_ListBox->hide();
    FJoinOnlyMode = true;
    const QStringList files = chooseJoinFiles();
    if (!files.isEmpty())
        AddJoinFiles(files, true);
}

bool TfrmConverter::AddJoinFiles(const QStringList &files, bool checkOnly)
{
    // A running conversion owns the task list and the join list.
    if (FRunActive || FJoinBusy)
        return false;
    Check_ListBox->hide();
    FJoinOnlyMode = true;
    if (!checkOnly && FCtx.values.joinReady)
        return false;
    if (files.isEmpty())
        return false;
    JoinBusy busy(FJoinBusy);
    WaitCursor wait;

    // Remove and Clear come back once the list is consistent again.
    Correction_AdvGlowButton->setEnabled(false);
    Add_AdvGlowButton->setEnabled(false);
    Remove_AdvGlowButton->setEnabled(false);
    Clear_AdvGlowButton->setEnabled(false);
    lvfiles->show();

    const QString programFolder = FCtx.values.programFolder;
    // The joined video is named after the first video that is taken.
    QString first = files.first();
    for (const QString &f : files)
        if (fitsConcatList(f)) {
            first = f;
            break;
        }
    if (lvfiles->topLevelItemCount() == 0) {
        // A new collection: the first video of this join is the comparison base, and nothing of
        // an earlier check or run may shift it.
        Check_ListBox->clear();
        Concat_ListBox->clear();
        FJoinTargetName.clear();
        FJoinStreams.clear();
    }
    if (FJoinTargetName.isEmpty())
        FJoinTargetName = fastJoinTargetFor(first);

    CheckViewSelection::setUp(Check_ListBox, lvfiles, PopupMenu1);
    WidgetToolRunnerView view(ProgressBar1, Check_ListBox);
    ToolRunner runner(FCtx.values, FCtx.prompt, view);
    std::optional<ListCommandsOff> off(std::in_place, std::initializer_list<QWidget *>{Start_AdvGlowButton},
                                       std::initializer_list<QAction *>{Start1});
    for (const QString &path : files) {
        // Blanks, quotes and the like are fine (the tools get the path as one argument); only a
        // line break cannot go into the concat list.
        if (!fitsConcatList(path)) {
            wait.normalCursorFor([&] { FCtx.prompt.notice(lineBreakInPathMessage(path), this); });
            continue;
        }
        // A video already in the join list would be joined twice.
        if (inJoinList(path)) {
            WriteLog(alreadyInJoinListLogLine(path));
            continue;
        }
        auto *row = new QTreeWidgetItem;
        lvfiles->addTopLevelItem(row);
        const int nameLine = Check_ListBox->count();
        Check_ListBox->addItem(QLatin1String(kVideoNamePrefix) + path);
        FCtx.values.checkInsertIndex = Check_ListBox->count();
        const QList<ProbedStream> streams = parseProbedStreams(
            runner.RunToolCommand(QStringLiteral("ffprobe"), probeArguments(path), programFolder, ToolMode::Info));
        // Streams that differ from the first video's cannot be joined without converting: the
        // video is not taken, and the user reads which stream it is.
        const QString reason =
            lvfiles->topLevelItemCount() > 1
                ? streamListDifference(FJoinStreams.value(lvfiles->topLevelItem(0)->text(kFullPathColumn)), streams)
                : QString();
        if (!reason.isEmpty()) {
            delete row;
            while (Check_ListBox->count() > nameLine)
                delete Check_ListBox->takeItem(nameLine);
            const QString message = streamsRefusedMessage(path, reason);
            WriteLog(QStringLiteral("***") + QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            wait.normalCursorFor([&] { FCtx.prompt.notice(message, this); });
            continue;
        }
        FJoinStreams.insert(path, streams);
        row->setText(0, QFileInfo(path).fileName());
        row->setText(kMarkColumn, QStringLiteral("concat"));
        row->setText(kFullPathColumn, path);
        Concat_ListBox->addItem(joinListEntry(path));
    }

    off.reset();
    const bool enough = lvfiles->topLevelItemCount() > 1;
    StartVerbinden1->setEnabled(enough);
    Remove_AdvGlowButton->setEnabled(true);
    Clear_AdvGlowButton->setEnabled(true);
    if (checkOnly)
        Check_ListBox->show();

    // Every summary against the first video's.
    QStringList lines;
    for (int i = 0; i < Check_ListBox->count(); ++i)
        lines << Check_ListBox->item(i)->text();
    const CheckMarks marks =
        markCheckList(lines, QLatin1String(checkOnly ? kCheckMismatchMark : kAddMismatchMark));
    for (int i : marks.marked)
        Check_ListBox->item(i)->setText(marks.lines.at(i));
    if (marks.mismatch) {
        Check_ListBox->show();
        wait.normalCursorFor([&] { FCtx.prompt.notice(mismatchMessage(), this); });
    }
    return true;
}

bool TfrmConverter::inJoinList(const QString &path) const
{
    for (int i = 0; i < lvfiles->topLevelItemCount(); ++i) {
        const QString listed = lvfiles->topLevelItem(i)->text(kFullPathColumn);
        if (!listed.isEmpty() && (listed == path || sameFile(listed, path)))
            return true;
    }
    return false;
}

void TfrmConverter::StartVerbinden1Click()
{
    // Videos the user picked: none of them is an output of a run.
    JoinListedVideos({});
}

void TfrmConverter::JoinListedVideos(const QStringList &runOutputs)
{
    if (FRunActive || FJoinBusy)
        return;
    JoinBusy busy(FJoinBusy);
    ProgressBar1->setValue(0);
    if (lvfiles->topLevelItemCount() < 2) {
        FCtx.prompt.notice(tooFewVideosMessage(), this);
        return;
    }

    const QString programFolder = FCtx.values.programFolder;
    // The tool runs in the program folder: a name without folder would land there, so the checks
    // below look there too.
    QString target = FJoinTargetName;
    if (target.isEmpty() && Concat_ListBox->count() > 0)
        target = fastJoinTargetFor(joinListEntryPath(Concat_ListBox->item(0)->text()));
    if (QFileInfo(target).isRelative())
        target = QDir(programFolder).absoluteFilePath(target);

    // The videos to join: those that are there (a stopped run leaves later outputs unwritten).
    QStringList inputs;
    for (int i = 0; i < Concat_ListBox->count(); ++i) {
        const QString path = joinListEntryPath(Concat_ListBox->item(i)->text());
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.isFile() || info.size() <= 0 || !fitsConcatList(path)) {
            WriteLog(QStringLiteral("***Nicht verbunden (Datei fehlt oder ist leer): ") + path);
            continue;
        }
        inputs << path;
    }
    if (inputs.isEmpty()) {
        FCtx.prompt.warning(nothingToJoinMessage(), this);
        return;
    }
    // ffmpeg would overwrite a video while still reading it (under its own or the temporary name).
    if (targetAmongInputs(target, inputs, sameFile) ||
        targetAmongInputs(joinPartName(target), inputs, sameFile)) {
        FCtx.prompt.warning(targetIsInputMessage(target), this);
        return;
    }
    // The user's videos that failed the stream check may still be joined, when the user says so.
    // A run's outputs had no check (lines of an earlier collection may still be in the list).
    QStringList lines;
    for (int i = 0; i < Check_ListBox->count(); ++i)
        lines << Check_ListBox->item(i)->text();
    const QList<int> failed = runOutputs.isEmpty() ? checkMismatches(lines) : QList<int>{};
    if (!failed.isEmpty()) {
        const QStringList videos = checkListVideos(lines);
        QStringList names;
        for (int k : failed)
            names << videos.value(k);
        if (!FCtx.prompt.question(joinMismatchQuestion(names), this))
            return;
    }
    if (QFileInfo::exists(target) && !Overwrite_CheckBox->isChecked() &&
        !FCtx.prompt.question(overwriteQuestion(target), this))
        return;
    // Held while the join runs: no task or other Vidmaro writes this name meanwhile (one that
    // does makes it the next number), and no source of the list is ever the target.
    QString holdError;
    const engine::OutputReservation held = reserveJoinTarget(target, true, inputs + RunSources(), &holdError);
    if (!held.isValid()) {
        // The reason (the system's words) goes to the log.
        WriteLog(QStringLiteral("***") + holdError);
        FCtx.prompt.warning(joinFailedMessage(target), this);
        // As after any join that failed.
        btnClearxClick();
        return;
    }
    target = held.target();

    const QString listFile =
        (FCtx.values.writableFolder.isEmpty() ? programFolder : FCtx.values.writableFolder) + QStringLiteral("concat.dat");
    {
        QSaveFile list(listFile);
        if (!list.open(QIODevice::WriteOnly) || list.write(concatListBytes(inputs)) < 0 || !list.commit()) {
            FCtx.prompt.warning(listFileNotWrittenMessage(listFile), this);
            return;
        }
    }

    WidgetToolRunnerView view(ProgressBar1, Check_ListBox);
    ToolRunner runner(FCtx.values, FCtx.prompt, view);
    JoinRun run;
    bool closing = false;
    {
        WaitCursor wait;
        ListCommandsOff off({Add_AdvGlowButton, Correction_AdvGlowButton, Start_AdvGlowButton,
                             Remove_AdvGlowButton, Clear_AdvGlowButton},
                            {Start1});
        JoinStopControls stop(runner, this, {Stop_AdvGlowButton, btnStopx}, closing);
        run = runVerifiedJoin(runner, inputs, listFile, target, programFolder);
    }
    ProgressBar1->setValue(100);

    // The single videos go only when the joined one has been checked and carries its name.
    if (run.joined() && DelConCat_CheckBox->isChecked())
        RemoveJoinedVideos(inputs, runOutputs, target);

    switch (run.result) {
    case JoinResult::Joined:
        if (FCtx.prompt.question(showJoinedQuestion(target), this) && PlayFile)
            PlayFile(target);
        break;
    case JoinResult::ToolMissing:
        // The runner has shown its own message.
        break;
    case JoinResult::Stopped:
        WriteLog(QStringLiteral("***") + run.message);
        // A window being closed asks nothing any more.
        if (!closing)
            FCtx.prompt.notice(run.message, this);
        break;
    default:
        WriteLog(QStringLiteral("***") + QString(run.message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        FCtx.prompt.warning(run.message, this);
        break;
    }

    ProgressBar1->setValue(0);
    btnClearxClick();
}

void TfrmConverter::RemoveJoinedVideos(const QStringList &joined, const QStringList &runOutputs,
                                       const QString &target)
{
    const JoinCleanup cleanup = joinCleanup(joined, runOutputs, target, true, sameFile);
    // The run made these for this join alone.
    for (const QString &path : cleanup.removeForGood)
        if (QFileInfo(path).isFile())
            QFile::remove(path);

    QStringList own;
    for (const QString &path : cleanup.toTrash)
        if (QFileInfo::exists(path))
            own << path;
    if (own.isEmpty())
        return;
    // The user's own videos: asked once a session, and then only ever to the trash.
    if (!FJoinTrashAgreed) {
        if (!FCtx.prompt.question(trashQuestion(int(own.size())), this))
            return;
        FJoinTrashAgreed = true;
    }
    QStringList kept;
    for (const QString &path : own)
        if (moveToUserTrash(path) != TrashOutcome::Moved) {
            WriteLog(notTrashedLogLine(path));
            kept << path;
        }
    if (!kept.isEmpty())
        FCtx.prompt.warning(notTrashedMessage(kept), this);
}

void TfrmConverter::ConCat_TimerTimer()
{
    ConCat_Timer.stop();
    QCoreApplication::processEvents();
    // Cleared list (closing, the user) or a new run meanwhile: nothing to join any more.
    if (!FCtx.values.joinReady || FRunActive)
        return;
    // The join list holds this run's outputs (task n is entry n of both lists).
    QStringList runOutputs;
    for (int i = 0; i < Concat_ListBox->count(); ++i) {
        const QString path = joinListEntryPath(Concat_ListBox->item(i)->text());
        for (const TOutFileEntry &e : FOutFileList)
            if (!path.isEmpty() && e.FileName == path) {
                runOutputs << path;
                break;
            }
    }
    JoinListedVideos(runOutputs);
}
