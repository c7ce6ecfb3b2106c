// The fast join: videos that share their stream parameters are collected with a stream check
// ("+AddVideos", "Check Videos") and joined without re-encoding the picture ("StartVerbinden");
// the same join ends a conversion run with " verbinden" ticked (ConCat_Timer). The rules live
// in join/JoinRules.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/DialogFilters.h"
#include "join/JoinRules.h"
#include "join/ToolCommands.h"
#include "join/ToolRunner.h"
#include "join/WidgetToolRunnerView.h"
#include "mainwindow/TfrmConverter.h"
#include "controls/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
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
    }
    if (FJoinTargetName.isEmpty())
        FJoinTargetName = fastJoinTargetFor(first);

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
        Check_ListBox->addItem(QLatin1String(kVideoNamePrefix) + path);
        FCtx.values.checkInsertIndex = Check_ListBox->count();
        runner.RunToolCommand(QStringLiteral("ffprobe"), probeArguments(path), programFolder, ToolMode::Info);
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
    // ffmpeg would overwrite a video while still reading it.
    if (targetAmongInputs(target, inputs, sameFile)) {
        FCtx.prompt.warning(targetIsInputMessage(target), this);
        return;
    }
    if (QFileInfo::exists(target) && !Overwrite_CheckBox->isChecked() &&
        !FCtx.prompt.question(overwriteQuestion(target), this))
        return;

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
    QString result;
    {
        WaitCursor wait;
        ListCommandsOff off({Add_AdvGlowButton, Correction_AdvGlowButton, Start_AdvGlowButton,
                             Remove_AdvGlowButton, Clear_AdvGlowButton},
                            {Start1});
        result = runner.RunToolCommand(QStringLiteral("ffmpeg"), joinArguments(listFile, target),
                                       programFolder, ToolMode::Convert);
    }
    ProgressBar1->setValue(100);
    const ToolRunOutcome &outcome = runner.lastOutcome();
    const QFileInfo made(target);
    const bool joined =
        joinSucceeded(result, outcome.finished && outcome.exitCode == 0,
                      joinOutputShowsReadError(outcome.output, listFile), made.isFile() ? made.size() : -1);

    // The single videos go only when the joined one is really there.
    if (DelConCat_CheckBox->isChecked()) {
        QFile list(listFile);
        QStringList listed;
        if (list.open(QIODevice::ReadOnly))
            listed = concatListFilePaths(list.readAll());
        for (const QString &path : filesToDeleteAfterJoin(listed, target, joined, sameFile))
            if (QFileInfo(path).isFile())
                QFile::remove(path);
    }

    if (joined) {
        if (FCtx.prompt.question(showJoinedQuestion(target), this) && PlayFile)
            PlayFile(target);
    } else if (!outcome.toolMissing) {
        // A missing tool has had its own message from the runner.
        FCtx.prompt.warning(joinFailedMessage(target), this);
    }

    ProgressBar1->setValue(0);
    btnClearxClick();
}

void TfrmConverter::ConCat_TimerTimer()
{
    ConCat_Timer.stop();
    QCoreApplication::processEvents();
    // Cleared list (closing, the user) or a new run meanwhile: nothing to join any more.
    if (!FCtx.values.joinReady || FRunActive)
        return;
    StartVerbinden1Click();
}
