#pragma once
// Rules of the fast join and of the join after a conversion run, kept apart from the window:
// the name of the joined video, the stream check's marks in the check list, the concat list
// file, and how a join run is judged before anything is shown or deleted.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <functional>

namespace vidmaro::join {

// ---- Texts -------------------------------------------------------------------------------

// Marks appended to a stream summary that differs from the first video's.
inline constexpr const char *kAddMismatchMark = "   <<- Fehler, Video/AudioFormat <> Video1 !!!";
inline constexpr const char *kCheckMismatchMark = "   *";
// The check list's name line of a video starts with this.
inline constexpr const char *kVideoNamePrefix = "VideoName: ";

QString mismatchMessage();
QString tooFewVideosMessage();
QString overwriteQuestion(const QString &target);
QString showJoinedQuestion(const QString &target);
QString joinFailedMessage(const QString &target);
QString targetIsInputMessage(const QString &target);
QString lineBreakInPathMessage(const QString &path);
QString listFileNotWrittenMessage(const QString &listFile);
QString nothingToJoinMessage();
// Log line for a video chosen again while it is in the join list already (not listed twice).
QString alreadyInJoinListLogLine(const QString &path);

// ---- Join target -------------------------------------------------------------------------

// outFolder (a separator is added when it lacks one; empty: fallbackFolder) + the first file's
// name without folder and extension + "_Merged" + its extension. D:\Out\ and C:\v\clip.avi
// give D:\Out\clip_Merged.avi.
QString fastJoinTargetName(const QString &outFolder, const QString &firstFile, const QString &fallbackFolder,
                           QChar separator);

// ---- Stream check ------------------------------------------------------------------------

struct CheckMarks {
    QStringList lines; // the check list after marking
    QList<int> marked; // the lines that got the mark
    bool mismatch = false;
};

// Every line from 3 on that is not a name line and differs from line 1 (the first video's
// summary) gets mark appended; a line marked before differs again and gets a second mark.
CheckMarks markCheckList(const QStringList &lines, const QString &mark);

// The video (0 = the first) a line of the check list belongs to: its name line or the summary
// after it. -1 before the first name line or outside the list.
int checkLineVideo(const QStringList &lines, int row);

// The videos that fail the stream check, by index: an unreadable one, and every later one whose
// summary differs from the first video's, the marks of earlier checks left aside (so the check
// still holds after videos were removed).
QList<int> checkMismatches(const QStringList &lines);

// The path of each name line of the check list, in order.
QStringList checkListVideos(const QStringList &lines);

// The question before joining videos that failed the stream check, naming them.
QString joinMismatchQuestion(const QStringList &files);

// ---- Join list and concat list file -------------------------------------------------------

// A line of the join list as the window shows it: "file '" + path + "'".
QString joinListEntry(const QString &path);
// The path of such a line: from the 7th character to the one before the last, so apostrophes
// inside the path do not matter. Empty when the line is not of that form.
QString joinListEntryPath(const QString &entry);

// The concat demuxer reads its list line by line: a path holding a line break (or a zero
// character) cannot be written into it.
bool fitsConcatList(const QString &path);

// The bytes of the concat list file: one escaped "file '...'" line per path, each ending in
// CR LF, UTF-8 without byte-order mark (what ffmpeg takes for file names everywhere, and the
// 8-bit code page on Linux). Paths that do not fit are left out (see fitsConcatList).
QByteArray concatListBytes(const QStringList &paths);

// The paths back from such a file (CR LF or LF line ends), in order.
QStringList concatListFilePaths(const QByteArray &bytes);

// ---- Judging the join ---------------------------------------------------------------------

// Whether the target names one of the inputs (ffmpeg would overwrite a file it is reading).
bool targetAmongInputs(const QString &target, const QStringList &inputs,
                       const std::function<bool(const QString &, const QString &)> &sameFile);

// Whether ffmpeg's output tells of a listed video it could not read: the concat demuxer then
// ends its input early and ffmpeg still ends with success, leaving out the rest of the list.
bool joinOutputShowsReadError(const QString &toolOutput, const QString &listFile);

// The join made the joined video: the tool ran and ended with success (result not "Fehler!"),
// read every listed video, and the target is there with content. targetSize: -1 when there is
// no such file.
bool joinSucceeded(const QString &result, bool toolEndedWell, bool readError, qint64 targetSize);

// What " loeschen" may delete after a join: the listed files, without the target itself.
// Nothing at all when the join did not succeed.
QStringList filesToDeleteAfterJoin(const QStringList &listed, const QString &target, bool joined,
                                   const std::function<bool(const QString &, const QString &)> &sameFile);

// What " loeschen" does after a checked join: the run's own outputs (made by the conversion run
// that this join ends) are removed for good as they always were; every other listed video is
// the user's own and may only go to the trash. Nothing at all when the join was not checked.
struct JoinCleanup {
    QStringList removeForGood;
    QStringList toTrash;
};
JoinCleanup joinCleanup(const QStringList &listed, const QStringList &runOutputs, const QString &target,
                        bool joined, const std::function<bool(const QString &, const QString &)> &sameFile);

// The question before the user's own videos first go to the trash in a session.
QString trashQuestion(int count);
// Videos the trash could not take: kept, and named.
QString notTrashedMessage(const QStringList &files);
QString notTrashedLogLine(const QString &file);

} // namespace vidmaro::join
