// The commands that change the job list after videos were added: edit (correction of a job's
// ranges), remove, and the task list's pop-up entries. The list-clear command stays with the
// window since start-up and close use it as well.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "controls/ThumbnailStrip.h"
#include "editwindow/TfrmOption.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/RunRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"
#include "rules/ParamChoices.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

using namespace vidmaro;

int TfrmConverter::removeEmptySegmentRows(int row)
{
    int above = 0;
    for (int r = ParamCutList->rowCount() - 2; r >= 1; --r) {
        if (!cellText(ParamCutList, r, 1).isEmpty())
            continue;
        ParamCutList->removeRow(r);
        if (r < row)
            ++above;
    }
    return above;
}

void TfrmConverter::Correction_ButtonxClick()
{
    // The menu entry "Bearbeiten" stays on during a run; the run's segments are not to be touched.
    if (FJoinOnlyMode || FRunActive)
        return;
    TfrmOption *edit = FCtx.windows.optionForm;
    if (!edit)
        return;
    QTableWidget *ranges = edit->CutList_StringGrid;

    // The job's segments become the edit window's ranges, numbered from 1.
    ranges->setRowCount(1);
    int first = -1;
    int count = 0;
    if (!cellText(ParamCutList, 1, 0).isEmpty()) {
        for (int r = 1; r < ParamCutList->rowCount(); ++r) {
            if (cellText(ParamCutList, r, 1).isEmpty() || cellText(ParamCutList, r, 0) != FSelectedJobPath)
                continue;
            if (first < 0)
                first = r;
            ++count;
            const int row = ranges->rowCount();
            ranges->insertRow(row);
            setCellText(ranges, row, 0, QString::number(row));
            for (int c = 1; c <= 6; ++c)
                setCellText(ranges, row, c, cellText(ParamCutList, r, c));
        }
    }
    int found = -1;
    for (int r = 1; r < ParamCutList->rowCount() && found < 0; ++r)
        if (cellText(ParamCutList, r, 0) == FSelectedJobPath)
            found = r;
    const QString source = cellText(ParamCutList, found >= 0 ? found : ParamCutList->rowCount() - 1, 0);

    // The source is opened before the job's segments are taken out, so a source that has gone
    // away leaves the job as it was.
    if (!FFDecoder.LoadFile(source, QString())) {
        if (TLogForm *log = FCtx.windows.logForm)
            log->AddFileLoadError(FFDecoder.LastErrMsg());
        return;
    }
    FJobListStore->editStarted();
    if (found >= 0)
        for (int i = 0; i < count; ++i)
            ParamCutList->removeRow(found);
    if (first < 0)
        first = found >= 0 ? found : ParamCutList->rowCount() - 1;

    edit->SetDecoder(&FFDecoder);
    edit->New = true;
    // The window shows and changes this job's settings.
    if (FJobEffects.contains(source))
        edit->ShowEffects(FJobEffects.value(source));
    FCtx.values.CorrectionMode = true;
    // "Abbrechen", Escape and closing the window give the job back its ranges and settings as
    // they were when the window opened; only "OK" keeps the changes.
    const cut::Rows rangesBefore = edit->gridRows();
    const JobEffects effectsBefore = edit->CurrentEffects();
    const int result = ExecEditWindow ? ExecEditWindow(*edit) : edit->exec();
    if (result != QDialog::Accepted) {
        edit->setGridRows(rangesBefore);
        edit->ShowEffects(effectsBefore);
    }

    // "Datei löschen" in the edit window has put the source into the trash: there is nothing
    // left to convert of it, so its jobs leave the list.
    if (!QFileInfo::exists(source)) {
        FCtx.values.CorrectionMode = false;
        FJobListStore->editEnded();
        WriteLog(QStringLiteral("***Datei gelöscht, aus der Liste genommen: ") + source);
        removeJobsOf(source);
        return;
    }

    first -= removeEmptySegmentRows(first);
    if (edit->chkCutClip->isChecked() && ranges->rowCount() > 1) {
        const bool jobRowValid = FSelectedJobRow >= 1 && FSelectedJobRow < Convert_Grid->rowCount();
        OutputChoices choices;
        if (TParam_Form *param = FCtx.windows.paramForm) {
            const ParamChoices c = param->choices();
            const ChosenStreamParams chosen = chosenStreamParams(c);
            choices = {chosen.videoCodec, chosen.audioCodec, chosen.frameSize,
                       ParamItems::caption(ParamItems::frameRates(), c.frameRate)};
        }
        QString output;
        for (int i = 1; i < ranges->rowCount(); ++i)
            ParamCutList->insertRow(first);
        for (int i = 1; i < ranges->rowCount(); ++i) {
            if (cellText(ranges, i, 1).isEmpty())
                continue;
            const int seg = first + i - 1;
            setCellText(ParamCutList, seg, 0, source);
            for (int c = 1; c <= 6; ++c)
                setCellText(ParamCutList, seg, c, cellText(ranges, i, c));
            output += segmentLine(cellText(ranges, i, 3).toLongLong(), cellText(ranges, i, 6).toLongLong()) +
                      QChar(13);
        }
        // Headed by the name the job's first part will get in a run.
        output = outputInfoHead(PlannedOutputName(first), choices) + output;
        if (jobRowValid) {
            setCellText(Convert_Grid, FSelectedJobRow, 2, output);
            // The job's picture is its first range's, as the edit window shows it now.
            if (edit->ImageEnMView1->imageCount() > 0)
                setJobPicture(FSelectedJobRow, edit->ImageEnMView1->image(0));
        }
        Convert_Grid->viewport()->update();
        setColumnWidths();
    }
    SetJobEffects(source, edit->CurrentEffects());
    FCtx.values.CorrectionMode = false;
    removeEmptySegmentRows(first);
    FJobListStore->editEnded();
    FJobListStore->listChanged();
}

void TfrmConverter::btnRemovexClick()
{
    if (FSelectedJobText.isEmpty())
        return;
    if (FJoinOnlyMode) {
        const int row = selectedTaskRow();
        if (row >= 0) {
            delete lvfiles->takeTopLevelItem(row);
            if (row < Concat_ListBox->count())
                delete Concat_ListBox->takeItem(row);
        }
        // Each video has two check-list lines: its name line and its stream summary.
        for (int i = Check_ListBox->count() - 1; i >= 0; --i) {
            if (i >= Check_ListBox->count())
                continue;
            if (!fileNamePart(Check_ListBox->item(i)->text()).contains(FSelectedJobText))
                continue;
            delete Check_ListBox->takeItem(i);
            if (i < Check_ListBox->count())
                delete Check_ListBox->takeItem(i);
        }
        FSelectedJobText.clear();
        if (Check_ListBox->count() == 0)
            btnClearxClick();
    } else {
        // An empty key would match the segment grid's trailing empty row.
        if (!FSelectedJobPath.isEmpty())
            for (int r = ParamCutList->rowCount() - 1; r >= 1; --r)
                if (cellText(ParamCutList, r, 0) == FSelectedJobPath)
                    ParamCutList->removeRow(r);
        if (FSelectedJobRow >= 1 && FSelectedJobRow < SrcParams_AdvStringGrid->rowCount() - 1)
            SrcParams_AdvStringGrid->removeRow(FSelectedJobRow);
        if (FSelectedJobRow >= 1 && FSelectedJobRow < Convert_Grid->rowCount())
            Convert_Grid->removeRow(FSelectedJobRow);
        FSelectedJobText.clear();
        ForgetUnlistedJobEffects();
        if (Convert_Grid->rowCount() <= 1)
            btnClearxClick();
    }
    setColumnWidths();
    FJobListStore->listChanged();
}

int TfrmConverter::selectedTaskRow() const
{
    const QList<QTreeWidgetItem *> selected = lvfiles->selectedItems();
    return selected.isEmpty() ? -1 : lvfiles->indexOfTopLevelItem(selected.first());
}

void TfrmConverter::PopupMenu1Popup()
{
    mnuAdd->setEnabled(Add_AdvGlowButton->isEnabled());
    mnuRemove->setEnabled(Remove_AdvGlowButton->isEnabled());
    mnuClear->setEnabled(Clear_AdvGlowButton->isEnabled());
    mnuOpenFolder->setEnabled(lvfiles->topLevelItemCount() >= 1);
    const int index = outputIndex(selectedTaskRow(), int(FFolderList.size()), int(FOutFileList.size()));
    // No playing during a run (PlayerPanel.cpp says why).
    mnuPlay->setEnabled(!FRunActive && index >= 0 && index < FOutFileList.size() &&
                        FOutFileList.at(index).Produced);
}

void TfrmConverter::mnuPlayClick()
{
    if (FRunActive) {
        FCtx.prompt.notice(playDuringRunMessage(), this);
        return;
    }
    const int index = outputIndex(selectedTaskRow(), int(FFolderList.size()), int(FOutFileList.size()));
    if (index < 0 || index >= FOutFileList.size() || !FOutFileList.at(index).Produced)
        return;
    const QString file = FOutFileList.at(index).FileName;
    if (!QFileInfo(file).isFile())
        return;
    // Played in the panel, like the joined video.
    if (PlayFile)
        PlayFile(file);
}

void TfrmConverter::mnuOpenFolderClick()
{
    const int index = outputFolderIndex(selectedTaskRow(), int(FFolderList.size()));
    if (index < 0)
        return;
    const QString folder = FFolderList.at(index);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
