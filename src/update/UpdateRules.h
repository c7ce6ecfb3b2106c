#pragma once
// The rules of the update check that need no network and no window: the library date and its
// threshold, the version file, the plain text comparison of version texts, the texts shown to
// the user and the names allowed in the library list.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace vidmaro::update {

// Files of the program folder the check reads and writes.
inline constexpr const char *kProgramFile = "Vidmaro";
inline constexpr const char *kProgramUpdateFile = "Vidmaro.upd";
inline constexpr const char *kProgramOldFile = "Vidmaro.old";
inline constexpr const char *kVersionFile = "vidmaro.txt";
inline constexpr const char *kLibraryListFile = "VideoDlls.dat";
inline constexpr const char *kProbeTool = "ffprobe";
inline constexpr const char *kProbeUpdateFile = "ffprobe.upd";

// Paths on the update server.
inline constexpr const char *kLibraryFolderPath = "/RV_DLLs/VideoDlls/";
inline constexpr const char *kProgramFolderPath = "/RV_DLLs/RAVL/";

// Libraries dated on or before this day are too old for this version.
inline constexpr const char *kLibraryThreshold = "20190908";
// A missing library counts as this day (the zero of the date type the check was designed with).
inline QDate missingLibraryDate()
{
    return QDate(1899, 12, 30);
}

// Year, month and day as eight digits ("20190908"); an invalid date counts as missing.
QString dateKey(const QDate &date);
// The file's modification day in local time, or the missing-library day when there is no file.
QDate fileDay(const QString &path);
// True when libraries of that day are too old (on or before the threshold).
bool librariesTooOld(const QDate &libraryDay);

// Day, month and year as the program date of the offer shows it ("08.09.2019").
QString programDateText(const QDate &day);

// Line 1 holds the release date in characters 1 to 8 and the version text in characters 11 to
// 18 (blanks around it removed); line 2 is a note for the user.
struct VersionInfo {
    QString releaseDate;
    QString version;
    QString note;
};
// Empty when the file is not a version file: empty, not UTF-8 text, control characters, fewer
// than two lines, or no version text in line 1.
std::optional<VersionInfo> parseVersionFile(const QByteArray &content);

// Version texts are compared as plain texts, character by character, so "1.10" is newer than
// "1.09" and "1.9" newer than "1.10".
bool isNewerVersion(const QString &ownVersion, const QString &offered);

QString libraryQuestion();
QString offerQuestion(const VersionInfo &info, const QString &ownVersion, const QString &programDate);
QString updateFailedMessage();
QString versionFileMessage(const QString &path);

// Library list: one plain file name per line. Empty lines are skipped; a line with a folder part,
// "." or "..", an absolute or drive path, or control characters is refused, never followed.
struct LibraryList {
    QStringList names;   // in list order, each once
    QStringList refused; // the refused lines as they stand
};
// A real list names a handful of libraries; lines past this many are refused.
inline constexpr int kMaxLibraryNames = 256;
LibraryList parseLibraryList(const QByteArray &content, int maxNames = kMaxLibraryNames);
bool isPlainFileName(const QString &name);

} // namespace vidmaro::update
