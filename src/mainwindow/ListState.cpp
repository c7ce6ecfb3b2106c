// What the job list shows and offers, set from the list as it is now: the job rows' output texts
// follow the output choices, "Konvertieren" follows the list's content, and the jobs of a file
// that has gone leave the list. Everything here runs in the main thread.

#include "common/ProgramValues.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"
#include "rules/ParamChoices.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

using namespace vidmaro;

void TfrmConverter::setUpListState()
{
    // A preset writes the format field before it sets the parameter window's choices, so the
    // texts are written once the change has been made in full.
    connect(
        OutFormat_AdvEdit, &QLineEdit::textChanged, this, [this] { RefreshJobOutputTexts(); },
        Qt::QueuedConnection);
    // The planned output names follow the overwrite box (a numbered name or the plain one).
    connect(Overwrite_CheckBox, &QCheckBox::toggled, this, [this] { RefreshJobOutputTexts(); });
}

OutputChoices TfrmConverter::currentOutputChoices() const
{
    OutputChoices choices;
    const TParam_Form *param = FCtx.windows.paramForm;
    if (!param)
        return choices;
    const ParamChoices c = param->choices();
    const ChosenStreamParams chosen = chosenStreamParams(c);
    const bool noAudio =
        ParamItems::caption(ParamItems::audioChannels(), c.audioChannels).toLower() == QStringLiteral("ohne");
    choices.videoCodec = chosen.videoCodec;
    // As the add command names it: no sound is "no".
    choices.audioCodec =
        noAudio || chosen.audioCodec.trimmed().isEmpty() ? QStringLiteral("no") : chosen.audioCodec;
    choices.frameSize = chosen.frameSize;
    choices.frameRate = ParamItems::caption(ParamItems::frameRates(), c.frameRate);
    return choices;
}

void TfrmConverter::RefreshJobOutputTexts()
{
    // During a run the rows are the run's tasks; the grid is theirs.
    if (FRunActive || FClosed)
        return;
    const OutputChoices choices = currentOutputChoices();
    for (int r = 1; r < Convert_Grid->rowCount(); ++r) {
        const QString source = cellText(Convert_Grid, r, 3);
        if (source.isEmpty())
            continue;
        int firstSegment = -1;
        for (int s = 1; s < ParamCutList->rowCount() && firstSegment < 0; ++s)
            if (cellText(ParamCutList, s, 0) == source)
                firstSegment = s;
        if (firstSegment < 0)
            continue;
        const QString text = cellText(Convert_Grid, r, 2);
        const QString updated = jobTextWithChoices(
            text, outputInfoHead(PlannedOutputName(firstSegment), choices), FCtx.values.speedFactor);
        if (updated != text)
            setCellText(Convert_Grid, r, 2, updated);
    }
    Convert_Grid->viewport()->update();
}

void TfrmConverter::setStartFromList()
{
    bool anything = false;
    for (int r = 1; r < ParamCutList->rowCount() && !anything; ++r)
        anything = !cellText(ParamCutList, r, 0).isEmpty();
    const bool on = anything && !FRunActive && !FPlaying && !FJoinOnlyMode;
    Start_AdvGlowButton->setEnabled(on);
    Start1->setEnabled(on);
}

void TfrmConverter::removeJobsOf(const QString &source)
{
    if (source.isEmpty())
        return;
    for (int r = ParamCutList->rowCount() - 2; r >= 1; --r)
        if (cellText(ParamCutList, r, 0) == source)
            ParamCutList->removeRow(r);
    // The source parameter rows run beside the job rows (the remove command keeps them so).
    for (int r = Convert_Grid->rowCount() - 1; r >= 1; --r) {
        if (cellText(Convert_Grid, r, 3) != source)
            continue;
        if (r < SrcParams_AdvStringGrid->rowCount() - 1)
            SrcParams_AdvStringGrid->removeRow(r);
        Convert_Grid->removeRow(r);
        if (FSelectedJobRow == r)
            FSelectedJobRow = 0;
        else if (FSelectedJobRow > r)
            --FSelectedJobRow;
    }
    if (FSelectedJobPath == source) {
        FSelectedJobText.clear();
        FSelectedJobPath.clear();
        FSelectedJobRow = 0;
    }
    ForgetUnlistedJobEffects();
    if (Convert_Grid->rowCount() <= 1)
        btnClearxClick();
    setColumnWidths();
    FJobListStore->listChanged();
}
