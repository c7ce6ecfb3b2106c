/*
 * Keeps the saved job list in step with the window. currentJobs reads the segment list, or the
 * snapshot taken at editStarted, into SavedJob entries; write stores them with QSaveFile;
 * listChanged joins the two unless a restore (FHold) or the exit (FExiting) holds writing. At
 * start, offerRestore reads the file, sets a damaged one aside and asks before restore re-adds the
 * jobs. Restore goes through the window's add command with writing held, then puts back each job's
 * ranges and effects and writes once. exitStarted and exitCancelled bracket the close so the
 * clearing of the list is not saved.
 */
#include "mainwindow/JobListStore.h"

#include "common/AppContext.h"
#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobListRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"
#include "rules/ParamChoices.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTableWidget>

namespace vidmaro {

QString restoreJobListQuestion(int jobs)
{
    // Singular only for exactly one job; any other count, 0 included, gets the number and
    // "Videos".
    return QStringLiteral("Die Liste der letzten Sitzung wiederherstellen? ") +
           (jobs == 1 ? QStringLiteral("1 Video") : QString::number(jobs) + QStringLiteral(" Videos"));
}

QString goneSourcesWarning(const QStringList &sources)
{
    return QStringLiteral("Diese Videos der letzten Sitzung gibt es nicht mehr und bleiben weg:\n") +
           sources.join(QLatin1Char('\n'));
}

JobListStore::JobListStore(TfrmConverter &window, AppContext &ctx) : FWindow(window), FCtx(ctx) {}

QString JobListStore::filePath() const
{
    const QString &folder = FCtx.values.writableFolder;
    // The folder is joined straight to the file name, so the folder text must already end with a
    // separator.
    return folder.isEmpty() ? QString() : folder + QLatin1String(kJobListFileName);
}

QList<SavedJob> JobListStore::currentJobs() const
{
    // With a snapshot the ranges stay frozen at editStarted, but each job's effects are fetched
    // fresh, so settings changed during the edit are saved.
    if (FEditSnapshot) {
        // "Für alle übernehmen" while the edit window is open changes settings, not ranges.
        QList<SavedJob> jobs = *FEditSnapshot;
        for (SavedJob &job : jobs)
            job.effects = FWindow.JobEffectsOf(job.source);
        return jobs;
    }
    QList<SavedJob> jobs;
    // Maps a source to its position in jobs, so a later segment row of the same source adds a
    // range to that job even when other rows lie between.
    QHash<QString, qsizetype> index;
    const QTableWidget *segments = FWindow.ParamCutList;
    for (int r = 1; r < segments->rowCount(); ++r) {
        const QString source = cellText(segments, r, 0);
        if (source.isEmpty())
            continue;
        auto it = index.constFind(source);
        if (it == index.cend()) {
            it = index.insert(source, jobs.size());
            jobs.append({source, {}, FWindow.JobEffectsOf(source)});
        }
        // A row without its time stamps is no range; its job is kept all the same.
        bool startOk = false, endOk = false;
        SavedRange range;
        range.startText = cellText(segments, r, 1);
        // Only the microsecond columns 3 and 6 decide whether the row is a range; a frame that is
        // no number becomes 0.
        range.startFrame = cellText(segments, r, 2).toInt();
        range.start = cellText(segments, r, 3).toLongLong(&startOk);
        range.endText = cellText(segments, r, 4);
        range.endFrame = cellText(segments, r, 5).toInt();
        range.end = cellText(segments, r, 6).toLongLong(&endOk);
        if (startOk && endOk)
            jobs[*it].ranges << range;
    }
    return jobs;
}

void JobListStore::listChanged()
{
    // Both holds drop the change entirely; restore and exitCancelled call this again once the hold
    // is over.
    if (FHold > 0 || FExiting)
        return;
    write(currentJobs());
}

void JobListStore::editStarted()
{
    // The segment list as it is at this call; the rows the edit then takes out stay in the saved
    // ranges.
    FEditSnapshot = currentJobs();
}

void JobListStore::editEnded()
{
    FEditSnapshot.reset();
}

void JobListStore::exitStarted()
{
    // "Exit" starts the exit before the close query does it again, with the list cleared by then.
    if (FExiting)
        return;
    const QList<SavedJob> jobs = currentJobs();
    if (jobs.isEmpty()) {
        if (!filePath().isEmpty())
            QFile::remove(filePath());
    } else {
        write(jobs);
    }
    // From here listChanged writes nothing until exitCancelled, so the list-clear of the close
    // query cannot empty the file.
    FExiting = true;
}

void JobListStore::exitCancelled()
{
    // The flag must be cleared first, or listChanged would return without writing.
    FExiting = false;
    listChanged();
}

void JobListStore::offerRestore()
{
    // No writable folder or no file: nothing is asked. An unreadable file is logged and left in
    // place.
    const QString path = filePath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Not ours to set aside: it may be fine and only unreadable for this user.
        FWindow.WriteLog(QStringLiteral("***Die gespeicherte Jobliste ist nicht lesbar: ") + path +
                         QStringLiteral(": ") + file.errorString());
        return;
    }
    // A file far too big is not read into memory at all.
    JobListRead read;
    // An oversized file counts as damaged and is set aside like a file that does not parse.
    if (file.size() > kJobListMaxBytes)
        read.error = QStringLiteral("größer als %1 Bytes").arg(kJobListMaxBytes);
    else
        read = readJobListJson(file.readAll());
    file.close();
    if (!read.ok) {
        setAsideBroken(path, read.error);
        return;
    }
    if (read.skippedJobs > 0 || read.skippedRanges > 0)
        FWindow.WriteLog(
            QStringLiteral("***Gespeicherte Jobliste: %1 unbrauchbare Einträge und %2 Bereiche ohne gültige "
                           "Zeiten bleiben weg.")
                .arg(read.skippedJobs)
                .arg(read.skippedRanges));
    // A file with no usable job is neither offered nor removed.
    if (read.jobs.isEmpty())
        return;
    if (!FCtx.prompt.question(restoreJobListQuestion(int(read.jobs.size())), &FWindow)) {
        // "Nein" removes the file, so the next start asks nothing.
        QFile::remove(path);
        return;
    }
    restore(read.jobs);
}

void JobListStore::restore(const QList<SavedJob> &jobs)
{
    QStringList present, gone;
    // A source counts as present only when it is still a regular file; a folder or a missing path
    // goes to the warning.
    for (const SavedJob &job : jobs)
        (QFileInfo(job.source).isFile() ? present : gone) << job.source;
    // The adding writes the list at its end, with whole-video ranges and the edit window's
    // settings: a crash then would lose what is being restored. Written once, complete.
    ++FHold;
    // The adding happens with FHold raised, so any listChanged it calls writes nothing; its
    // whole-video ranges would otherwise be saved over the restored ones.
    if (!present.isEmpty())
        FWindow.AddVideoFiles(present);
    for (const SavedJob &job : jobs)
        if (present.contains(job.source))
            applySavedJob(job);
    --FHold;
    if (!gone.isEmpty())
        FCtx.prompt.warning(goneSourcesWarning(gone), &FWindow);
    // The single write of the restored list; it only writes once FHold is back to 0.
    listChanged();
}

void JobListStore::applySavedJob(const SavedJob &job)
{
    QTableWidget *segments = FWindow.ParamCutList;
    int first = -1;
    // The first segment row of this source decides where the saved ranges go.
    for (int r = 1; r < segments->rowCount() && first < 0; ++r)
        if (cellText(segments, r, 0) == job.source)
            first = r;
    // Not added (the add command has said why): nothing to give it.
    if (first < 0)
        return;
    if (!job.ranges.isEmpty()) {
        // Removes every row of this source from the bottom up, so rows not yet visited keep their
        // index. Example: rows 2 and 5 with three saved ranges: both are removed and the ranges go
        // in at rows 2, 3 and 4, pushing the rows between them down.
        for (int r = segments->rowCount() - 1; r >= first; --r)
            if (cellText(segments, r, 0) == job.source)
                segments->removeRow(r);
        for (int i = 0; i < job.ranges.size(); ++i) {
            const SavedRange &range = job.ranges[i];
            const int row = first + i;
            segments->insertRow(row);
            const QStringList cells{job.source,
                                    range.startText,
                                    QString::number(range.startFrame),
                                    QString::number(range.start),
                                    range.endText,
                                    QString::number(range.endFrame),
                                    QString::number(range.end)};
            for (int c = 0; c < cells.size(); ++c)
                setCellText(segments, row, c, cells[c]);
        }

        // The job's text as the edit command writes it: one line per range.
        OutputChoices choices;
        // Without a parameter window the choices stay empty texts and the head shows only the
        // output name.
        if (TParam_Form *param = FCtx.windows.paramForm) {
            const ParamChoices c = param->choices();
            const ChosenStreamParams chosen = chosenStreamParams(c);
            choices = {chosen.videoCodec, chosen.audioCodec, chosen.frameSize,
                       ParamItems::caption(ParamItems::frameRates(), c.frameRate)};
        }
        QString text = outputInfoHead(FWindow.PlannedOutputName(first), choices);
        // Each range line ends with CR, like the head lines.
        for (const SavedRange &range : job.ranges)
            text += segmentLine(range.start, range.end) + QChar(13);
        QTableWidget *grid = FWindow.Convert_Grid;
        // Every job grid row of this source gets the same text.
        for (int r = 1; r < grid->rowCount(); ++r)
            if (cellText(grid, r, 3) == job.source)
                setCellText(grid, r, 2, text);
    }
    // Names the settings in the job's text too.
    FWindow.SetJobEffects(job.source, job.effects);
}

void JobListStore::setAsideBroken(const QString &path, const QString &reason)
{
    const QString aside = path + QLatin1String(kBrokenJobListSuffix);
    // An older set-aside file is removed first, because QFile::rename does not replace an existing
    // file.
    QFile::remove(aside);
    const bool renamed = QFile::rename(path, aside);
    if (!renamed)
        QFile::remove(path);
    FWindow.WriteLog(QStringLiteral("***Die gespeicherte Jobliste ist beschädigt (") + reason +
                     (renamed ? QStringLiteral(") und liegt jetzt unter ") + aside
                              : QStringLiteral(") und wurde entfernt: ") + path));
}

void JobListStore::write(const QList<SavedJob> &jobs)
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    // A crash while writing leaves the last complete list: the new one replaces it only whole.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly))
        error = file.errorString();
    else if (file.write(jobListJson(jobs)) < 0 || !file.commit())
        error = file.errorString();
    // Only a new error is logged; a successful write clears FLastWriteError, so the same failure
    // coming back later is logged again.
    if (!error.isEmpty() && error != FLastWriteError)
        FWindow.WriteLog(QStringLiteral("***Die Jobliste kann nicht gespeichert werden: ") + path +
                         QStringLiteral(": ") + error);
    FLastWriteError = error;
}

} // namespace vidmaro
