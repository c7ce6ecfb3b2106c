// Each job's own picture settings, text and watermark, kept by the job's source path as the
// segment list keys its rows, and named in the job's text.

#include "common/PromptService.h"
#include "editwindow/TfrmOption.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/TfrmConverter.h"

#include <QSet>
#include <QTableWidget>

using namespace vidmaro;

JobEffects TfrmConverter::JobEffectsOf(const QString &source) const
{
    const auto it = FJobEffects.constFind(source);
    if (it != FJobEffects.cend())
        return *it;
    const TfrmOption *edit = FCtx.windows.optionForm;
    return edit ? edit->CurrentEffects() : JobEffects{};
}

void TfrmConverter::SetJobEffects(const QString &source, const JobEffects &e)
{
    if (source.isEmpty())
        return;
    FJobEffects.insert(source, e);
    const auto tracks = FJobTracks.constFind(source);
    for (int r = 1; r < Convert_Grid->rowCount(); ++r) {
        if (cellText(Convert_Grid, r, 3) != source)
            continue;
        setCellText(Convert_Grid, r, 2, withEffectsLine(cellText(Convert_Grid, r, 2), e));
        if (tracks != FJobTracks.cend())
            setCellText(Convert_Grid, r, 1,
                        withTracksLine(cellText(Convert_Grid, r, 1), jobTracksLine(*tracks, e.untickedTracks)));
    }
    Convert_Grid->viewport()->update();
}

void TfrmConverter::ApplyEffectsToAllJobs(const JobEffects &e)
{
    QSet<QString> sources;
    for (int r = 1; r < Convert_Grid->rowCount(); ++r)
        sources.insert(cellText(Convert_Grid, r, 3));
    for (int r = 1; r < ParamCutList->rowCount(); ++r)
        sources.insert(cellText(ParamCutList, r, 0));
    sources.remove(QString());
    for (const QString &source : sources) {
        // The tracks are the job's own: stream numbers of one source say nothing of another's.
        JobEffects own = e;
        own.untickedTracks = FJobEffects.value(source).untickedTracks;
        SetJobEffects(source, own);
    }
    FJobListStore->listChanged();
}

void TfrmConverter::ForgetUnlistedJobEffects()
{
    QSet<QString> listed;
    for (int r = 1; r < Convert_Grid->rowCount(); ++r)
        listed.insert(cellText(Convert_Grid, r, 3));
    for (int r = 1; r < ParamCutList->rowCount(); ++r)
        listed.insert(cellText(ParamCutList, r, 0));
    FJobEffects.removeIf([&listed](const auto &it) { return !listed.contains(it.key()); });
    FJobTracks.removeIf([&listed](const auto &it) { return !listed.contains(it.key()); });
}

bool TfrmConverter::CheckJobWatermarks()
{
    bool usesCurrent = false;
    QStringList gone;
    QSet<QString> seen;
    for (int r = 1; r < ParamCutList->rowCount(); ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        if (source.isEmpty() || seen.contains(source))
            continue;
        seen.insert(source);
        const auto it = FJobEffects.constFind(source);
        if (it == FJobEffects.cend()) {
            usesCurrent = true;
            continue;
        }
        if (!watermarkPictureMissing(*it))
            continue;
        JobEffects e = *it;
        e.watermarkPosition = WatermarkNone;
        SetJobEffects(source, e);
        gone << fileNameOnly(source);
    }
    if (!gone.isEmpty()) {
        FJobListStore->listChanged();
        FCtx.prompt.notice(QStringLiteral("Das PNG-Bild für das Wasserzeichen fehlt, das Wasserzeichen ist "
                                          "ausgeschaltet für: ") +
                               gone.join(QStringLiteral(", ")),
                           this);
        return false;
    }
    TfrmOption *edit = FCtx.windows.optionForm;
    return !usesCurrent || !edit || edit->CheckWatermarkPicture();
}
