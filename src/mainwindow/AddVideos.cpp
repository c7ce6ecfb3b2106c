// The add command: files from the video dialog become jobs of the list, each prepared by the
// hidden edit window with one range over the whole video.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/RangeSlider.h"
#include "controls/ThumbnailStrip.h"
#include "editwindow/TfrmOption.h"
#include "editwindow/TrackChoice.h"
#include "logwindow/TLogForm.h"
#include "controls/DialogFilters.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/TfrmConverter.h"
#include "controls/WaitCursor.h"
#include "rules/ParamChoices.h"
#include "params/TParam_Form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace vidmaro;

namespace {

// What the add command changes before its dialog; a cancelled dialog gives it all back.
struct StatesBeforeAdd {
    bool taskListShown, checkListShown, joinOnly, correction;
    bool playEnabled, slideshowEnabled;
    int progress;
};

} // namespace

void TfrmConverter::btnAddxClick()
{
    // The menu entry stays on during a run; the run's grid rows are its tasks then.
    if (FRunActive)
        return;
    const StatesBeforeAdd before{
        !lvfiles->isHidden(),       !Check_ListBox->isHidden(),      FJoinOnlyMode,
        FCtx.values.CorrectionMode, Play_AdvGlowButton->isEnabled(), Bilder_als_Video1->isEnabled(),
        ProgressBar1->value()};
    if (!prepareAdd())
        return;
    const QStringList files = chooseVideoFiles();
    if (files.isEmpty()) {
        // Cancelled: everything as it was before the command.
        lvfiles->setVisible(before.taskListShown);
        Check_ListBox->setVisible(before.checkListShown);
        FJoinOnlyMode = before.joinOnly;
        FCtx.values.CorrectionMode = before.correction;
        Play_AdvGlowButton->setEnabled(before.playEnabled);
        Bilder_als_Video1->setEnabled(before.slideshowEnabled);
        ProgressBar1->setValue(before.progress);
        return;
    }
    AddVideoFiles(files);
}

bool TfrmConverter::prepareAdd()
{
    // 1. The add command leaves join-only mode.
    lvfiles->hide();
    Check_ListBox->hide();
    FJoinOnlyMode = false;
    FCtx.values.CorrectionMode = false;
    ProgressBar1->setValue(0);
    Play_AdvGlowButton->setEnabled(false);
    Bilder_als_Video1->setEnabled(false);

    // 2. Media libraries.
    if (!AVLibLoaded() && !LoadAVLib(FCtx.values.programFolder)) {
        WriteLog(FFEncoder.LastErrMsg());
        FCtx.prompt.notice(QStringLiteral("VideoDlls nicht korrekt oder unvollständig !"), this);
        return false;
    }
    TfrmOption *edit = FCtx.windows.optionForm;
    if (!edit)
        return false;
    // 3. The range bar shows no range of an earlier video.
    edit->PaintRangeBar();

    // 4. The parameter window's choices as the jobs' texts show them.
    if (TParam_Form *param = FCtx.windows.paramForm) {
        const ParamChoices c = param->choices();
        const ChosenStreamParams chosen = chosenStreamParams(c);
        const bool noAudio = ParamItems::caption(ParamItems::audioChannels(), c.audioChannels).toLower() ==
                             QStringLiteral("ohne");
        FCtx.values.chosenVideoCodec = chosen.videoCodec;
        FCtx.values.chosenAudioCodec = noAudio ? QStringLiteral(" ") : chosen.audioCodec;
        FCtx.values.chosenFrameSize = chosen.frameSize;
    }

    // 5. The file list grid.
    AdvStringGrid1->clearContents();
    AdvStringGrid1->setRowCount(1);
    return true;
}

QStringList TfrmConverter::chooseVideoFiles()
{
    Opendialog1->setFileMode(QFileDialog::ExistingFiles);
    Opendialog1->setAcceptMode(QFileDialog::AcceptOpen);
    Opendialog1->setOption(QFileDialog::ReadOnly, false);
    Opendialog1->setSizeGripEnabled(true);
    startOpenDialog(Opendialog1, FLastOpenDir1);
    if (Opendialog1->exec() != QDialog::Accepted)
        return {};
    const QStringList files = Opendialog1->selectedFiles();
    if (!files.isEmpty())
        FLastOpenDir1 = QFileInfo(files.first()).absolutePath();
    return files;
}

bool TfrmConverter::AddVideoFiles(const QStringList &files)
{
    if (!prepareAdd())
        return false;
    int loadErrorRow = 0;
    TfrmOption *edit = FCtx.windows.optionForm;

    // 7. A video of the task list is corrected with the edit command instead.
    if (!files.isEmpty()) {
        const QString firstName = QFileInfo(files.first()).fileName();
        for (int i = 0; i < lvfiles->topLevelItemCount(); ++i) {
            if (lvfiles->topLevelItem(i)->text(0) != firstName)
                continue;
            if (FCtx.prompt.question(alreadyEditedQuestion(), this))
                return false;
        }
    }

    // 8. The chosen files in rows 1 to n.
    AdvStringGrid1->setRowCount(1 + int(files.size()));
    for (int r = 1; r <= files.size(); ++r)
        setCellText(AdvStringGrid1, r, 0, files.at(r - 1));
    AdvStringGrid1->hide();

    // 9. Each file.
    for (int r = 1; r <= files.size(); ++r) {
        const QString path = cellText(AdvStringGrid1, r, 0);
        std::optional<WaitCursor> wait(std::in_place);

        // Only the size is needed, so the file is opened for reading: a read-only video is
        // as welcome as any other.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // Named and left out; the other files are still added.
            const QString reason = file.errorString();
            wait.reset();
            FCtx.prompt.warning(fileOpenErrorMessage(path, reason), this);
            continue;
        }
        const qint64 size = file.size();
        file.close();
        if (size < kMinimumFileSize) {
            wait.reset();
            FCtx.prompt.notice(zeroLengthMessage(path), this);
            continue;
        }

        ProgressBar1->setValue(std::min(FAddCounter * 25, ProgressBar1->maximum()));
        ++FAddCounter;

        if (!FFDecoder.LoadFile(path, QString())) {
            if (TLogForm *log = FCtx.windows.logForm)
                log->AddFileLoadError(FFDecoder.LastErrMsg());
            loadErrorRow = r;
            FFDecoder.CloseFile();
            continue;
        }

        // 6.-12.: a job that cannot be filled is taken out again without a message.
        const int jobRow = Convert_Grid->rowCount();
        const int segmentRowsBefore = ParamCutList->rowCount();
        const int paramRowsBefore = SrcParams_AdvStringGrid->rowCount();
        if (!fillAddedJob(path, sender() ? sender() : this)) {
            if (Convert_Grid->rowCount() > jobRow)
                Convert_Grid->setRowCount(jobRow);
            // Its segments go with it, or the next run would convert a video that is not listed.
            if (ParamCutList->rowCount() > segmentRowsBefore) {
                ParamCutList->setRowCount(segmentRowsBefore);
                for (int c = 0; c < ParamCutList->columnCount(); ++c)
                    setCellText(ParamCutList, segmentRowsBefore - 1, c, QString());
            }
            if (SrcParams_AdvStringGrid->rowCount() > paramRowsBefore) {
                SrcParams_AdvStringGrid->setRowCount(paramRowsBefore);
                for (int c = 0; c < SrcParams_AdvStringGrid->columnCount(); ++c)
                    setCellText(SrcParams_AdvStringGrid, paramRowsBefore - 1, c, QString());
            }
            setColumnWidths();
        }

        // 13. The hidden edit window is closed (its close query writes its settings).
        edit->close();
        QCoreApplication::processEvents();
        FFDecoder.CloseFile();
    }

    // 10. The list commands as the list now is: files left out may leave it empty.
    if (Convert_Grid->rowCount() > 1) {
        Remove_AdvGlowButton->setEnabled(true);
        Clear_AdvGlowButton->setEnabled(true);
        Start_AdvGlowButton->setEnabled(true);
        Start1->setEnabled(true);
        Correction_AdvGlowButton->setEnabled(true);
    } else {
        setListClearedStates();
    }
    ProgressBar1->setValue(0);

    // 11. The last file the decoder refused is named once.
    if (loadErrorRow > 0) {
        FCtx.prompt.notice(videoFileErrorMessage(cellText(AdvStringGrid1, loadErrorRow, 0)), this);
        AdvStringGrid1->removeRow(loadErrorRow);
        if (Convert_Grid->rowCount() <= 1)
            btnClearxClick();
    }
    FJobListStore->listChanged();
    return true;
}

bool TfrmConverter::fillAddedJob(const QString &path, QObject *sender)
{
    TfrmOption *edit = FCtx.windows.optionForm;
    const int row = Convert_Grid->rowCount();
    Convert_Grid->insertRow(row);
    Convert_Grid->setRowHeight(row, kJobRowHeight);
    setColumnWidths();

    // The edit window prepares the video without being shown.
    edit->ResetCutList();
    edit->SetDecoder(&FFDecoder);
    edit->New = true;
    edit->FormShow();
    edit->FormActivate();

    Videos_nur_Verbinden1->setEnabled(false);
    Play_AdvGlowButton->setEnabled(false);
    VideoAnzeigen1->setEnabled(false);

    QTableWidget *ranges = edit->CutList_StringGrid;
    if (ranges->rowCount() < 3) {
        // No range stored yet: one over the whole video.
        FCtx.values.ActiveThumb = 2;
        edit->RangeSlider2->setRightPosition(edit->RangeSlider2->Max());
        edit->SelStartEnd_ButtonMouseDown(sender);
    }
    // A video the edit window stores no range for would give a job without segments.
    if (!edit->chkCutClip->isChecked() || ranges->rowCount() <= 2)
        return false;

    const int firstSegment = ParamCutList->rowCount() - 1;
    for (int i = 1; i <= ranges->rowCount() - 2; ++i) {
        const int seg = ParamCutList->rowCount() - 1;
        setCellText(ParamCutList, seg, 0, path);
        for (int c = 1; c <= 6; ++c)
            setCellText(ParamCutList, seg, c, cellText(ranges, i, c));
        ParamCutList->insertRow(ParamCutList->rowCount());
        if (i != 1)
            continue;

        bool startOk = false;
        bool endOk = false;
        const qint64 start = cellText(ranges, 1, 3).toLongLong(&startOk);
        const qint64 end = cellText(ranges, 1, 6).toLongLong(&endOk);
        if (!startOk || !endOk)
            return false;
        edit->FStartTime = start;
        edit->FEndTime = end;

        const TVideoStreamInfo video = FFDecoder.FirstVideoStreamInfo();
        const SourceFrameRate rate =
            sourceFrameRate(FFDecoder.FileInfoText(), video.FrameRate.num, video.FrameRate.den);
        FSourceFrameRate = rate.rate;
        FSourceFrameRateText = rate.text;

        setJobPicture(row, edit->ImageEnMView1->imageCount() > 0 ? edit->ImageEnMView1->image(0) : QImage());

        const TAudioStreamInfo audio = FFDecoder.FirstAudioStreamInfo();
        SourceFacts facts;
        facts.path = path;
        facts.videoCodec = video.CodecName;
        facts.audioCodec = audio.CodecName;
        facts.width = video.Width;
        facts.height = video.Height;
        facts.frameRate = rate.rate;
        facts.durationUs = FFDecoder.FileStreamInfo().Duration;
        facts.fileSize = FFDecoder.FileSize();
        // The edit window has read the tracks when it was given the file.
        FJobTracks.insert(path, edit->Tracks_Choice->tracks());
        facts.tracks = jobTracksLine(edit->Tracks_Choice->tracks());
        setCellText(Convert_Grid, row, 1, inputInfoText(facts));

        const int param = SrcParams_AdvStringGrid->rowCount() - 1;
        setCellText(SrcParams_AdvStringGrid, param, 0, video.CodecName.left(10));
        setCellText(SrcParams_AdvStringGrid, param, 1, audio.CodecName.left(10));
        setCellText(SrcParams_AdvStringGrid, param, 2,
                    QString::number(video.Width) + QStringLiteral("x") + QString::number(video.Height));
        setCellText(SrcParams_AdvStringGrid, param, 3, rate.text);
        SrcParams_AdvStringGrid->insertRow(SrcParams_AdvStringGrid->rowCount());

        OutputChoices choices{FCtx.values.chosenVideoCodec,
                              FCtx.values.chosenAudioCodec.trimmed().isEmpty() ? QStringLiteral("no")
                                                                               : FCtx.values.chosenAudioCodec,
                              FCtx.values.chosenFrameSize, QString()};
        if (TParam_Form *p = FCtx.windows.paramForm)
            choices.frameRate = ParamItems::caption(ParamItems::frameRates(), p->choices().frameRate);
        setCellText(Convert_Grid, row, 2,
                    outputInfoHead(PlannedOutputName(firstSegment), choices) + segmentLine(start, end) +
                        QStringLiteral(" *") + FCtx.values.speedFactor);
        setCellText(Convert_Grid, row, 3, path);
        // The job starts from the edit window's current settings.
        SetJobEffects(path, edit->CurrentEffects());
        Convert_GridClickCell(row, 1);
    }

    // 11. The window stays responsive between files.
    QCoreApplication::processEvents();
    Convert_Grid->viewport()->update();
    setColumnWidths();
    return true;
}

void TfrmConverter::setJobPicture(int row, const QImage &thumb)
{
    // Shrunk into the cell with its aspect kept.
    auto *picture = new QTableWidgetItem;
    picture->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (const QTableWidgetItem *old = Convert_Grid->item(row, 0))
        picture->setBackground(old->background());
    if (!thumb.isNull())
        picture->setData(Qt::DecorationRole,
                         QPixmap::fromImage(thumb.scaled(QSize(kColumnWidths[0], kJobRowHeight),
                                                         Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    Convert_Grid->setItem(row, 0, picture);
}
