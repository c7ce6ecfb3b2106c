#pragma once
// The job list kept in "Vidmaro.joblist.json" in the program's writable folder, so that a crash
// or a kill of Vidmaro loses no job: written (to a temporary file, then renamed) after every
// change of the list, and offered back at the next start.
//
// The jobs are read from the segment list (ParamCutList) and each job's settings, never from
// the job grid: from the start of a run the grid shows tasks, while the segment list keeps
// the jobs. While the edit window is open the job being edited has left the segment list; the
// ranges saved meanwhile are those the list had when the edit began.
//
// A normal exit clears the window's list (the close query runs the list-clear command), but
// the saved list stays: closing with jobs keeps the file as the list was before closing, so
// the next start offers them again; closing with an empty list leaves no file, so the next
// start asks nothing.
//
// A damaged file never stops the start: it is named in the log window and renamed to
// "Vidmaro.joblist.json.kaputt" (an older one of that name is replaced), where it can still be
// looked at, and the start goes on with an empty list.
//
// Everything here runs in the main thread.

#include "rules/JobListFile.h"

#include <QString>
#include <QStringList>
#include <optional>

class TfrmConverter;

namespace vidmaro {

struct AppContext;

inline constexpr const char *kJobListFileName = "Vidmaro.joblist.json";
inline constexpr const char *kBrokenJobListSuffix = ".kaputt";

// "Die Liste der letzten Sitzung wiederherstellen? 3 Videos"
QString restoreJobListQuestion(int jobs);
// One warning naming every job of the last session whose source has gone.
QString goneSourcesWarning(const QStringList &sources);

class JobListStore {
public:
    JobListStore(TfrmConverter &window, AppContext &ctx);

    // <writable folder>Vidmaro.joblist.json; empty when the program has no writable folder.
    QString filePath() const;

    // The jobs as the list holds them now, in list order.
    QList<SavedJob> currentJobs() const;

    // The list has changed: written now, unless a restore or the exit holds it.
    void listChanged();

    // The edit command takes the job's segments out while its window is open: until
    // editEnded the saved ranges are those of this moment (the settings stay current).
    void editStarted();
    void editEnded();

    // A normal exit begins: the file is left as the list is now (removed when it is empty),
    // and what the closing does to the list is not written. exitCancelled: the window stays
    // open after all, and the list is written as it is then.
    void exitStarted();
    void exitCancelled();

    // At start, before anything else reaches the list: a saved list with jobs is offered
    // ("Ja" takes it back, "Nein" removes the file); a damaged file is set aside.
    void offerRestore();

private:
    void restore(const QList<SavedJob> &jobs);
    // The job's segments become the saved ranges, its text names them and its settings.
    void applySavedJob(const SavedJob &job);
    void setAsideBroken(const QString &path, const QString &reason);
    void write(const QList<SavedJob> &jobs);

    TfrmConverter &FWindow;
    AppContext &FCtx;
    int FHold = 0;         // a restore is adding the jobs
    bool FExiting = false; // the window is closing: the file stays as it is
    std::optional<QList<SavedJob>> FEditSnapshot;
    QString FLastWriteError; // so a folder that cannot be written is logged once, not at every change
};

} // namespace vidmaro
