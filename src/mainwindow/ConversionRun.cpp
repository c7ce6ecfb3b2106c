// The conversion run of the main window: registering one engine task per cut segment, starting
// the engine, showing its progress and reacting to the end of each task and of the run; also
// the output folder rule and the join box warning. The rules themselves live in RunRules.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "engine/FileName.h"
#include "editwindow/TfrmOption.h"
#include "join/ToolCommands.h"
#include "join/ToolRunner.h"
#include "join/WidgetToolRunnerView.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/RunRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/ParamRadioGroup.h"
#include "params/TParam_Form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace vidmaro;

namespace {

// Columns of the task list.
constexpr int kFpsColumn = 4;
constexpr int kProgressColumn = 5;
constexpr int kCurrentTimeColumn = 6;
constexpr int kOutSizeColumn = 7;

QString groupCaption(const ParamRadioGroup *g)
{
    return g ? g->items().value(g->itemIndex()) : QString();
}

OutputCaptions outputCaptions(const TParam_Form *param)
{
    OutputCaptions c;
    if (!param)
        return c;
    c.videoCodec = groupCaption(param->grpVideoCodec).toLower();
    c.audioCodec = groupCaption(param->grpAudioCodec).toLower();
    c.frameSize = param->cboFrameSize->currentText().toLower();
    c.frameRate = groupCaption(param->grpFrameRate);
    return c;
}

void setRowBackground(QTableWidget *grid, int row, const QColor &colour)
{
    if (row < 1 || row >= grid->rowCount())
        return;
    for (int c = 0; c <= 2; ++c) {
        if (!grid->item(row, c))
            setCellText(grid, row, c, QString());
        if (QTableWidgetItem *item = grid->item(row, c))
            item->setBackground(colour);
    }
}

bool onOpticalDrive(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    const QStorageInfo storage(folder);
    if (!storage.isValid())
        return false;
    return isOpticalFileSystem(storage.fileSystemType(), storage.device());
}

// Closes the decoder when a segment's registration ends, however it ends.
struct DecoderCloser {
    TFFDecoder &decoder;
    ~DecoderCloser() { decoder.CloseFile(); }
};

// A run counts as going from the start command's first step: the registration runs ffprobe with
// a live event loop, and a second "Konvertieren", "ListenLöschen" or "AuswahlEntfernen" then
// would change the lists under it. The list commands are off meanwhile; a start that ends
// before the engine runs gives them back as they were.
class StartingRun {
public:
    StartingRun(bool &runActive, std::initializer_list<QWidget *> widgets,
                std::initializer_list<QAction *> actions)
        : FRunActive(runActive)
    {
        FRunActive = true;
        for (QWidget *w : widgets) {
            FWidgets.append({w, w->isEnabled()});
            w->setEnabled(false);
        }
        for (QAction *a : actions) {
            FActions.append({a, a->isEnabled()});
            a->setEnabled(false);
        }
    }
    ~StartingRun()
    {
        if (FStarted)
            return;
        FRunActive = false;
        for (const auto &[w, on] : FWidgets)
            w->setEnabled(on);
        for (const auto &[a, on] : FActions)
            a->setEnabled(on);
    }
    StartingRun(const StartingRun &) = delete;
    StartingRun &operator=(const StartingRun &) = delete;
    // The engine runs: from here the end of the run sets the commands.
    void started() { FStarted = true; }

private:
    bool &FRunActive;
    bool FStarted = false;
    QList<std::pair<QWidget *, bool>> FWidgets;
    QList<std::pair<QAction *, bool>> FActions;
};

// Copies of job rows that were taken out of the grid; those not put back are deleted.
struct TakenRows {
    QList<QList<QTableWidgetItem *>> rows;
    ~TakenRows()
    {
        for (const QList<QTableWidgetItem *> &row : rows)
            qDeleteAll(row);
    }
};

} // namespace

bool TfrmConverter::Check_Params(const QString &CodecIn, const QString &CodecOut)
{
    ProgramValues &v = FCtx.values;
    v.audioCopy = FCtx.windows.paramForm ? audioCopyAllowed(v.probedAudioCodec, v.chosenAudioCodec,
                                                            FCtx.windows.paramForm->choices())
                                         : false;
    // The video is always re-encoded: a copied stream cannot take the job's filters (size,
    // frame rate, overlays, speed) and cuts only on key frames.
    v.videoCopy = false;
    return CodecIn == CodecOut;
}

void TfrmConverter::btnStartxClick()
{
    // No run while one is starting or going, and none while a video plays (its buttons are
    // the player's then).
    if (FRunActive || FPlaying)
        return;
    TfrmOption *edit = FCtx.windows.optionForm;
    TParam_Form *param = FCtx.windows.paramForm;
    if (!edit || !param)
        return;
    StartingRun starting(FRunActive,
                         {Add_AdvGlowButton, Remove_AdvGlowButton, Clear_AdvGlowButton, Start_AdvGlowButton,
                          Correction_AdvGlowButton, Play_AdvGlowButton},
                         {Start1, VideoAnzeigen1});
    if (!CheckBeforeRun())
        return;

    // Sources deleted or moved since they were added are left out, before the grid becomes the
    // task list; their jobs stay listed.
    const QSet<QString> unopened = sourcesNotOpened();
    if (!unopened.isEmpty()) {
        QStringList names(unopened.cbegin(), unopened.cend());
        names.sort();
        FCtx.prompt.warning(sourcesNotOpenedMessage(names), this);
    }
    bool anyToRun = false;
    for (int r = 1; r < ParamCutList->rowCount() && !anyToRun; ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        anyToRun = !source.isEmpty() && !unopened.contains(source);
    }
    if (!anyToRun)
        return;
    TakenRows keptJobs{takeJobRows(unopened)};

    // 1. A run starts from empty lists, so task n is entry n of every list again. The grid's
    // rows become the tasks: no job stays selected (nor shown so). The current cell goes too, or
    // the grid would select the row it moves to when the rows below it are taken away.
    Convert_Grid->selectionModel()->clear();
    FSelectedJobText.clear();
    FSelectedJobPath.clear();
    FSelectedJobRow = 0;
    AdvStringGrid1->hide();
    lvfiles->clear();
    if (FFEncoder.TasksCount() > 0)
        FFEncoder.ClearTasks();
    Concat_ListBox->clear();
    FFolderList.clear();
    FOutFileList.clear();
    if (TLogForm *log = FCtx.windows.logForm)
        log->ClearRanges();

    // Each job's picture, by source: the grid's rows become task rows below, and a task row
    // shows the picture of its source.
    QHash<QString, QVariant> pictures;
    for (int r = 1; r < Convert_Grid->rowCount(); ++r)
        if (const QTableWidgetItem *item = Convert_Grid->item(r, 0))
            pictures.insert(cellText(Convert_Grid, r, 3), item->data(Qt::DecorationRole));

    join::WidgetToolRunnerView view(ProgressBar1, Check_ListBox);
    join::ToolRunner runner(FCtx.values, FCtx.prompt, view);
    const OutputCaptions captions = outputCaptions(param);
    FTextHook.clearTaskSettings();
    bool anyText = false;
    // Parts of a joined run are converted to the first part's picture and sound.
    edit->FJoinShape = {};
    QStringList soundless;

    // 2. One task per segment.
    QList<int64_t> taskDurations;
    FTargetReservations.clear();
    const QStringList runSources = RunSources();
    QStringList notReserved;
    for (int r = 1; r < ParamCutList->rowCount(); ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        if (source.isEmpty() || unopened.contains(source))
            continue;
        if (!FFDecoder.LoadFile(source)) {
            // Gone between the check and now: the others are still converted.
            WriteLog(QString());
            WriteLog(QStringLiteral("***File load error: ") + FFDecoder.LastErrMsg());
            WriteLog(QString());
            continue;
        }
        DecoderCloser closer{FFDecoder};
        const int64_t start = cellText(ParamCutList, r, 3).toLongLong();
        const int64_t end = cellText(ParamCutList, r, 6).toLongLong();
        edit->SetDecoder(&FFDecoder);
        edit->FStartTime = start;
        edit->FEndTime = end;

        runner.RunToolCommand(QStringLiteral("ffprobe"), join::probeArguments(source),
                              FCtx.values.programFolder, join::ToolMode::Info);
        // Closed while the tool ran: the close has cleared the lists and the engine's tasks.
        if (FClosed) {
            FTargetReservations.clear();
            return;
        }
        Check_Params(FCtx.values.probedVideoCodec, FCtx.values.chosenVideoCodec);
        Check_Params(FCtx.values.probedAudioCodec, FCtx.values.chosenAudioCodec);

        // The job's own picture settings, text and watermark.
        const JobEffects effects = JobEffectsOf(source);
        const bool firstJoinPart = Concat_CheckBox->isChecked() && !edit->FJoinShape.active;
        if (firstJoinPart) {
            OptionSnapshot first = edit->GatherOptionSnapshot();
            applyJobEffects(effects, first);
            edit->FJoinShape = joinShapeOf(first);
        }
        TOutputOptions output = edit->OutputOptions(&effects);
        const TInputOptions input = edit->InputOptions(&effects);
        // Held until the run ends: no other task or process writes this name, and no source of
        // the run is ever a target.
        QString holdError;
        engine::OutputReservation held = reserveTaskTarget(output.FileName, targetSuffix(param->choices()),
                                                           Overwrite_CheckBox->isChecked(), runSources, &holdError);
        if (!held.isValid()) {
            WriteLog(QStringLiteral("***") + fileNameOnly(source) + QStringLiteral(": ") + holdError);
            notReserved << fileNameOnly(source) + QStringLiteral(": ") + holdError;
            if (firstJoinPart)
                edit->FJoinShape = {};
            continue;
        }
        output.FileName = held.target();
        edit->outputfile = output.FileName;
        const bool registered = AddConvertTask(input, output, r);
        if (registered)
            FTargetReservations.push_back(std::move(held));

        WriteLog(QStringLiteral("------------In_Output_Options--------------------"));
        WriteLog(QString::fromUtf8(edit->InputOptions(&effects).Options));
        WriteLog(QStringLiteral("-> ") + OutFormat_AdvEdit->text());
        WriteLog(QString::fromUtf8(edit->OutputOptions(&effects).Options));
        // Streams the chosen format cannot hold are left out; the log says which.
        OptionSnapshot streams = edit->GatherOptionSnapshot();
        applyJobEffects(effects, streams);
        for (const QString &note : planStreams(streams).notes)
            WriteLog(QStringLiteral("***") + note);
        WriteLog(QStringLiteral("---------Convert_is_running_now------------------"));
        // A refused segment has no row of its own; its summaries would overwrite another's.
        if (!registered) {
            if (firstJoinPart)
                edit->FJoinShape = {};
            continue;
        }
        taskDurations << (end > start ? end - start : 0);
        if (soundBreaksJoin(edit->GatherOptionSnapshot()))
            soundless << fileNameOnly(source);

        const int k = lvfiles->topLevelItemCount();
        if (effects.text) {
            FTextHook.setTaskSettings(k - 1, effects.textSettings);
            anyText = true;
        }
        Convert_Grid->setRowCount(k + 1);
        setColumnWidths();
        const TVideoStreamInfo video = FFDecoder.FirstVideoStreamInfo();
        InputSummary in;
        in.fileName = fileNameOnly(source);
        in.videoCodec = video.CodecName;
        in.audioCodec = FFDecoder.FirstAudioStreamInfo().CodecName;
        in.width = video.Width;
        in.height = video.Height;
        in.frameRate = sourceFrameRate(FFDecoder.FileInfoText(), video.FrameRate.num, video.FrameRate.den).rate;
        in.duration = FFDecoder.FileStreamInfo().Duration;
        in.fileSize = FFDecoder.FileSize();
        if (pictures.contains(source)) {
            auto *picture = new QTableWidgetItem;
            picture->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            picture->setData(Qt::DecorationRole, pictures.value(source));
            Convert_Grid->setItem(k, 0, picture);
        }
        setCellText(Convert_Grid, k, 1, inputSummaryText(in));
        // The row now stands for this task: selecting it selects the task's job.
        setCellText(Convert_Grid, k, 3, source);
        setCellText(Convert_Grid, k, 2,
                    withEffectsLine(outputSummaryText(FLastOutputName, captions, end - start), effects));
        Convert_Grid->viewport()->update();
        setColumnWidths();
    }

    // The jobs whose source is missing go below the task rows. When no segment became a task the
    // grid has stayed the job list, rows of the missing ones included.
    if (lvfiles->topLevelItemCount() > 0) {
        putBackJobRows(keptJobs.rows);
        keptJobs.rows.clear();
    }
    edit->FJoinShape = {};
    if (!notReserved.isEmpty())
        FCtx.prompt.warning(QStringLiteral("Für diese Videos kann keine Ausgabedatei angelegt werden:\n") +
                                notReserved.join(QLatin1Char('\n')),
                            this);
    if (!soundless.isEmpty()) {
        WriteLog(QStringLiteral("***") + joinSoundMessage(soundless));
        FCtx.prompt.warning(joinSoundMessage(soundless), this);
    }

    // 3. Row colours.
    const int rows = lvfiles->topLevelItemCount();
    for (int r = 1; r <= rows; ++r)
        setRowBackground(Convert_Grid, r, normalRowColour(r));

    // 4.-6. Priority, buttons, join state.
    FFEncoder.ThreadPriority = threadPriorityFor(param->grpPriority->itemIndex());
    FRunThreadMode = param->chkThreadMode->isChecked();
    FRunPaused = false;
    setListCommandsEnabled(false);
    Stop_AdvGlowButton->setEnabled(FRunThreadMode);
    Pause_AdvGlowButton->setEnabled(FRunThreadMode);
    Resume_AdvGlowButton->setEnabled(false);
    FCtx.values.joinReady = false;

    // 7. Name of the joined video: never one of the run's sources (it is held when the join runs).
    if (Concat_CheckBox->isChecked() && rows > 1) {
        const QString name = joinTargetName(OutputFolder(), lvfiles->topLevelItem(0)->text(0), FLastOutputName);
        int n = 0;
        while (n < 10000 && engine::sameFileAsAny(numberedJoinTarget(name, n), runSources))
            ++n;
        FJoinTargetName = numberedJoinTarget(name, n);
    }

    // 8. The engine.
    FFEncoder.OnProgress = [this](const TProgressInfo &p) { FFEncoderProgress(p); };
    FFEncoder.OnTerminate = [this](const TTerminateInfo &t) { FFEncoderTerminate(t); };
    // Each task draws its own job's text; tasks without text are not hooked (their records say so).
    FFEncoder.SetVideoOutputHook(anyText ? FTextHook.handler() : nullptr);
    starting.started();
    FLastTaskInView = -1;
    FIncompleteOutputs.clear();
    runStarted(taskDurations);
    FFEncoder.Start(startThreadCount(FRunThreadMode, param->TaskCount_SpinEdit->value()));
    // The join after the run (ConCat_Timer) follows once the join-ready flag is set.
}

QSet<QString> TfrmConverter::sourcesNotOpened()
{
    QSet<QString> checked, unopened;
    for (int r = 1; r < ParamCutList->rowCount(); ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        if (source.isEmpty() || checked.contains(source))
            continue;
        checked.insert(source);
        if (!FFDecoder.LoadFile(source)) {
            WriteLog(QString());
            WriteLog(QStringLiteral("***File load error: ") + FFDecoder.LastErrMsg());
            WriteLog(QString());
            unopened.insert(source);
        }
        FFDecoder.CloseFile();
    }
    return unopened;
}

QList<QList<QTableWidgetItem *>> TfrmConverter::takeJobRows(const QSet<QString> &sources)
{
    QList<QList<QTableWidgetItem *>> rows;
    for (int r = 1; r < Convert_Grid->rowCount(); ++r) {
        if (!sources.contains(cellText(Convert_Grid, r, 3)))
            continue;
        QList<QTableWidgetItem *> row;
        for (int c = 0; c < Convert_Grid->columnCount(); ++c) {
            const QTableWidgetItem *item = Convert_Grid->item(r, c);
            row << (item ? item->clone() : nullptr);
        }
        rows << row;
    }
    return rows;
}

void TfrmConverter::putBackJobRows(const QList<QList<QTableWidgetItem *>> &rows)
{
    // Below the task rows, so task n stays grid row n + 1.
    for (const QList<QTableWidgetItem *> &row : rows) {
        const int r = Convert_Grid->rowCount();
        Convert_Grid->insertRow(r);
        Convert_Grid->setRowHeight(r, kJobRowHeight);
        for (int c = 0; c < row.size(); ++c)
            if (row[c])
                Convert_Grid->setItem(r, c, row[c]);
    }
}

void TfrmConverter::setListCommandsEnabled(bool on)
{
    Add_AdvGlowButton->setEnabled(on);
    Remove_AdvGlowButton->setEnabled(on);
    Clear_AdvGlowButton->setEnabled(on);
    Start_AdvGlowButton->setEnabled(on);
    Start1->setEnabled(Start_AdvGlowButton->isEnabled());
    Correction_AdvGlowButton->setEnabled(on);
}

void TfrmConverter::FFEncoderProgress(const TProgressInfo &p)
{
    QTreeWidgetItem *row = lvfiles->topLevelItem(p.TaskIndex);
    if (!row)
        return;
    const QString taskName =
        p.TaskIndex < FOutFileList.size() ? fileNameOnly(FOutFileList[p.TaskIndex].FileName) : QString();
    const ProgressView v =
        progressView(p, taskName, outputCaptions(FCtx.windows.paramForm), ProgressBar1->value());
    if (!v.fpsColumn.isEmpty())
        row->setText(kFpsColumn, v.fpsColumn);
    row->setText(kProgressColumn, v.progressColumn);
    if (v.barPosition >= 0)
        ProgressBar1->setValue(v.barPosition);
    const QColor colour = progressRowColour(p.TaskIndex, ProgressBar1->value());
    if (colour.isValid())
        setRowBackground(Convert_Grid, p.TaskIndex + 1, colour);
    row->setText(kCurrentTimeColumn, v.currentTime);
    row->setText(kOutSizeColumn, v.currentSize);
    setCellText(Convert_Grid, p.TaskIndex + 1, 2, v.gridText);
    FTimeLeft.progress(FRunClock.isValid() ? FRunClock.elapsed() : 0, p.TaskIndex, p.CurrentDuration, p.TotalDuration, p.CurrentSize);
    // A report that was under way when "||" was pressed does not take back "Angehalten".
    lblStatus->setText(FTimeLeft.statusText(FRunPaused));
    lblRunProgress->setText(FTimeLeft.overallText());
    // A task that begins is brought into view once; the user may scroll away meanwhile.
    if (p.TaskIndex > FLastTaskInView) {
        FLastTaskInView = p.TaskIndex;
        Convert_Grid->scrollToItem(Convert_Grid->item(p.TaskIndex + 1, 2), QAbstractItemView::EnsureVisible);
    }
    if (!FRunThreadMode) {
        // The run executes inside the start command: keep the window alive.
        lvfiles->viewport()->repaint();
        Convert_Grid->viewport()->repaint();
        if (ProgressBar1->value() % 2 == 1)
            QCoreApplication::processEvents();
    }
}

void TfrmConverter::FFEncoderTerminate(const TTerminateInfo &t)
{
    const TerminateActions a =
        terminateActions(t, lvfiles->topLevelItemCount(), Concat_CheckBox->isChecked());
    if (a.runEnded) {
        Stop_AdvGlowButton->setEnabled(false);
        Pause_AdvGlowButton->setEnabled(false);
        Resume_AdvGlowButton->setEnabled(false);
        setListCommandsEnabled(true);
        if (FFEncoder.TasksCount() > 0)
            FFEncoder.ClearTasks();
        if (a.joinReady) {
            FCtx.values.joinReady = true;
            // The join follows from the event loop (a short pause for the outputs, then
            // ConCat_Timer); nothing waits for it, so a list cleared meanwhile simply means no join.
            QTimer::singleShot(100, this, [this] {
                if (FCtx.values.joinReady)
                    ConCat_Timer.start();
            });
        }
        // Every task has ended before the run's end comes: no hook call is under way or to come.
        FFEncoder.SetVideoOutputHook(nullptr);
        FRunActive = false;
        FRunPaused = false;
        // Every task has ended: the names are written or given back (empty placeholders go).
        FTargetReservations.clear();
        Clear_AdvGlowButton->setFocus();
    }
    QTreeWidgetItem *row = t.TaskIndex >= 0 ? lvfiles->topLevelItem(t.TaskIndex) : nullptr;
    if (a.progressFull && row) {
        row->setText(kProgressColumn, QStringLiteral("100%"));
        // The size of what was written, from the finished file.
        if (a.markProduced && t.TaskIndex < FOutFileList.size()) {
            const QFileInfo out(FOutFileList[t.TaskIndex].FileName);
            if (out.isFile()) {
                row->setText(kOutSizeColumn, QString::number(out.size()));
                if (t.TaskIndex + 1 < Convert_Grid->rowCount())
                    setCellText(Convert_Grid, t.TaskIndex + 1, 2,
                                finishedTaskText(cellText(Convert_Grid, t.TaskIndex + 1, 2), out.size()));
            }
        }
        // A finished task is no longer shown as running, whatever its last progress was.
        setRowBackground(Convert_Grid, t.TaskIndex + 1, normalRowColour(t.TaskIndex + 1));
        if (!FRunThreadMode)
            lvfiles->viewport()->repaint();
    }
    if (a.markProduced && t.TaskIndex < FOutFileList.size())
        FOutFileList[t.TaskIndex].Produced = true;
    if (a.incomplete) {
        // Finished, but shorter than its source: never shown as a plain success.
        const QString out = t.TaskIndex < FOutFileList.size() ? FOutFileList[t.TaskIndex].FileName : QString();
        FIncompleteOutputs << fileNameOnly(out);
        WriteLog(incompleteTaskLine(out, t.WarningMsg));
        if (row)
            row->setText(kProgressColumn, QStringLiteral("unvollständig"));
        if (t.TaskIndex + 1 < Convert_Grid->rowCount())
            setCellText(Convert_Grid, t.TaskIndex + 1, 2,
                        cellText(Convert_Grid, t.TaskIndex + 1, 2) + QLatin1Char('\r') + t.WarningMsg);
    }
    if (t.TaskIndex >= 0 && !t.Finished && !t.Exception) {
        // A stopped task keeps what it wrote under a name that says so; the row and the log tell where.
        WriteLog(stoppedTaskLine(t.OutputFileName));
        if (row)
            row->setText(kProgressColumn, QStringLiteral("abgebrochen"));
        // The row is narrow: the name there, the whole path in the log.
        if (t.TaskIndex + 1 < Convert_Grid->rowCount())
            setCellText(Convert_Grid, t.TaskIndex + 1, 2,
                        cellText(Convert_Grid, t.TaskIndex + 1, 2) + QLatin1Char('\r') +
                            stoppedTaskLine(t.OutputFileName.isEmpty() ? QString() : fileNameOnly(t.OutputFileName)));
    }
    FTimeLeft.taskEnded(t.TaskIndex);
    if (!a.runEnded)
        lblRunProgress->setText(FTimeLeft.overallText());
    ProgressBar1->setValue(0);
    if (a.runEnded)
        runEnded();
    if (a.showSuccess && !FIncompleteOutputs.isEmpty())
        FCtx.prompt.warning(incompleteRunMessage(FIncompleteOutputs), this);
    else if (a.showSuccess)
        FCtx.prompt.notice(successMessage(), this);
    if (a.showError)
        FCtx.prompt.warning(t.ExceptionMsg, this);
}

void TfrmConverter::edtOutPath_DirChange()
{
    const QString text = edtOutPath_Dir->text();
    const OutputFolderDecision d =
        outputFolderRule(text, onOpticalDrive(text), FCtx.values.programFolder, QDir::separator());
    if (d.opticalDrive)
        FCtx.prompt.notice(cdDriveMessage(), this);
    if (edtOutPath_Dir->text() != d.folder)
        edtOutPath_Dir->setText(d.folder);
    if (FFEncoder.TasksCount() > 0)
        FCtx.prompt.notice(changeNextVideoMessage(), this);
    // The planned output names live in this folder.
    RefreshJobOutputTexts();
}

void TfrmConverter::Concat_CheckBoxClick()
{
    if (Concat_CheckBox->isChecked()) {
        QList<QStringList> rows;
        for (int r = 1; r <= SrcParams_AdvStringGrid->rowCount() - 2; ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << cellText(SrcParams_AdvStringGrid, r, c);
            rows << cells;
        }
        if (sourceRowsDiffer(rows))
            FCtx.prompt.notice(joinParamsMessage(), this);
    }
    DelConCat_CheckBox->setEnabled(Concat_CheckBox->isChecked());
    if (!Concat_CheckBox->isChecked())
        DelConCat_CheckBox->setChecked(false);
}
