#pragma once
// Rules of the conversion run that need no window: the output folder rule, the stream copy
// check, the summaries and progress texts of the job grid, and what the end of a task does.

#include "engine/EngineTypes.h"
#include "rules/ParamChoices.h"
#include "rules/TaskRules.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdint>
#include <functional>

namespace vidmaro {

// ---- Output folder -----------------------------------------------------------------------

struct OutputFolderDecision {
    QString folder;            // what the field is to hold
    bool opticalDrive = false; // show "Ausgabeziel kann kein CD/DVD Laufwerk sein !..."
};

// The field's text completed by a trailing separator (either separator counts as one). An
// optical drive, and an empty text (which would write into whatever folder the program happens
// to run in), give the program folder instead.
OutputFolderDecision outputFolderRule(const QString &text, bool onOpticalDrive, const QString &programFolder,
                                      QChar separator);

// The folder the builder and the joins write into: the field's text by the rule above (without
// the optical-drive check), so a text that lacks its separator never glues the folder's name to
// the file names.
QString outputFolderForUse(const QString &text, const QString &programFolder, QChar separator);

// Shown before a run when the output folder does not exist (nothing is started).
QString outputFolderMissingMessage(const QString &folder);
// Shown before a run when no file can be made in the output folder (nothing is started).
QString outputFolderNotWritableMessage(const QString &folder, const QString &reason);
// The log's and the row's line for a task that was stopped: where the part written until then
// is kept (partFile), or that nothing was written.
QString stoppedTaskLine(const QString &partFile);
// The log's line for a task that finished although parts of its source could not be read, so its
// output is shorter than the source (warning: the engine's German account of what was lost).
QString incompleteTaskLine(const QString &outputFile, const QString &warning);
// The run's closing message when some of its videos are incomplete (named), instead of the
// success message.
QString incompleteRunMessage(const QStringList &names);
// Asked before the main window closes while a conversion runs.
QString closeDuringRunQuestion();

QString cdDriveMessage();
QString changeNextVideoMessage();
QString joinParamsMessage();
QString successMessage();

// ---- Start -------------------------------------------------------------------------------

// 0 "Leerlauf" .. 3 "Normal"; other numbers keep the normal priority.
QThread::Priority threadPriorityFor(int itemIndex);
// The engine's AThreadCount: the task count in thread mode, else 0 (run inside the start).
int startThreadCount(bool threadMode, int taskCount);

struct InputSummary {
    QString fileName; // without folder
    QString videoCodec, audioCodec;
    int width = 0, height = 0;
    int frameRate = 0;
    int64_t duration = 0; // µs
    int64_t fileSize = 0;
};
struct OutputCaptions {
    QString videoCodec, audioCodec, frameSize; // lower-case captions
    QString frameRate;                         // caption as shown
};
QString inputSummaryText(const InputSummary &s);
// "hh:mm:ss" of a source's duration, or "N/A" when the engine knows none (a picture, a stream).
QString totalTimeText(int64_t durationUs);
QString outputSummaryText(const QString &lastOutputName, const OutputCaptions &c, int64_t segmentDuration);

QColor normalRowColour(int gridRow);

// ---- Progress ----------------------------------------------------------------------------

struct ProgressView {
    QString fpsColumn;      // empty: keep the column
    QString progressColumn; // "q%" or "N/A"
    int barPosition = -1;   // -1: keep the bar
    QString currentTime;
    QString currentSize;
    QString gridText;
};
// barBefore is the bar's position when the event arrives (kept when there is no total).
ProgressView progressView(const TProgressInfo &p, const QString &taskName, const OutputCaptions &c,
                          int barBefore);
// Background of columns 0..2 of the task's grid row for a bar position; invalid: leave as is.
QColor progressRowColour(int taskIndex, int barPosition);

// ---- End of a task / of the run ----------------------------------------------------------

struct TerminateActions {
    bool runEnded = false;     // buttons back to idle, tasks cleared
    bool joinReady = false;    // the join may follow
    bool progressFull = false; // task's "Progress" column becomes "100%"
    bool showSuccess = false;  // "Konvertierung erfolgreich beendet !"
    bool markProduced = false; // FOutFileList entry gets its mark
    bool showError = false;    // warning box with ExceptionMsg
    bool incomplete = false;   // finished, but the output is shorter than the source (WarningMsg)
};
TerminateActions terminateActions(const TTerminateInfo &t, int listRows, bool joinTicked);

// The grid text of a task that ended done: 100 % and the size of its finished output. The engine's
// last report may come before the container's index was written (an AVI then reports the size of
// its header), so the file on disk has the last word. A task that never reported gets both lines.
QString finishedTaskText(const QString &gridText, int64_t outputBytes);

// ---- Stop, pause and resume --------------------------------------------------------------

// Who "Stop", "||" and ">>" act on. A run keeps them for as long as it goes; a video plays only
// while no run goes (the play commands refuse it, see playDuringRunMessage).
enum class TransportOwner { None, Run, Player };
TransportOwner transportOwner(bool runActive, bool playing);
// Why no video is played while a conversion runs.
QString playDuringRunMessage();

// ---- Sources checked before the run -----------------------------------------------------

// The warning for sources that cannot be opened at the start of a run (deleted or moved since
// they were added): each named, its parts not converted.
QString sourcesNotOpenedMessage(const QStringList &paths);

} // namespace vidmaro

namespace vidmaro {

// A file system the system reports for CD/DVD media (ISO 9660, UDF, Windows' CDFS) or a
// device node of an optical drive.
bool isOpticalFileSystem(const QByteArray &fileSystemType, const QByteArray &device);

// The join box warning: true when two neighbouring source parameter rows (video codec, audio
// codec, size, frame rate) differ. rows are the grid's data rows, without header and the
// trailing empty row.
bool sourceRowsDiffer(const QList<QStringList> &rows);

} // namespace vidmaro
