#pragma once
// The rules of the update check that need no network and no window: the library date and its
// threshold, the order of version numbers, the addresses downloads may come from, the texts
// shown to the user and the names allowed in the library list.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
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
inline constexpr const char *kSettingsFile = "Vidmaro.ini";
// New libraries are downloaded into "new" below this folder and checked there; the libraries
// they replace wait in "old" until all new ones are in place. Removed after each download.
inline constexpr const char *kStagingFolder = ".vidmaro-update";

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

// The lines of a downloaded text file: UTF-8 (a byte order mark is dropped), no control
// characters but tabs, any line-break style; a final line break starts no further line. Empty
// when the content is not such a text.
std::optional<QStringList> textFileLines(const QByteArray &content);

// What the offer names: release date, version text and the maker's note.
struct VersionInfo {
    QString releaseDate;
    QString version;
    QString note;
};

// Version texts are numbers parted by dots ("1.06.05"); each part counts as a number, so
// "1.10" comes after "1.9" and "1.06.05" before "1.6.6". Missing parts count as 0 ("1.6" is
// "1.6.0"). Empty when the text is not such a version.
std::optional<QList<quint32>> versionParts(const QString &version);
// -1, 0 or 1 as a is older than, the same as or newer than b; empty when either is no version.
std::optional<int> compareVersions(const QString &a, const QString &b);
// True only when both are versions and offered is newer than ownVersion.
bool isNewerVersion(const QString &ownVersion, const QString &offered);

// Downloads come over HTTPS only; plain HTTP only from this machine (127.0.0.0/8, ::1,
// "localhost"), which the tests' own server uses.
bool isAllowedDownloadUrl(const QUrl &url);

QString libraryQuestion();
QString offerQuestion(const VersionInfo &info, const QString &ownVersion, const QString &programDate);
QString updateFailedMessage();
QString versionFileMessage(const QString &path);

// Library list: one file name of an FFmpeg library per line ("libavcodec.so.59",
// "avcodec-58.dll"). Empty lines are skipped; any other line (the program, its settings file,
// a folder part, "..", other files) is refused, never followed.
struct LibraryList {
    QStringList names;   // in list order, each once
    QStringList refused; // the refused lines as they stand
};
// A real list names a handful of libraries; lines past this many are refused.
inline constexpr int kMaxLibraryNames = 256;
LibraryList parseLibraryList(const QByteArray &content, int maxNames = kMaxLibraryNames);
// One name without folder parts: not empty, not "." or "..", no "/", "\\" or ":", no
// control characters.
bool isPlainFileName(const QString &name);
// A file of one of the FFmpeg libraries: "lib" NAME ".so" with optional version numbers, or
// NAME "-" number ".dll", NAME being avcodec, avdevice, avfilter, avformat, avutil, postproc,
// swresample or swscale.
bool isLibraryFileName(const QString &name);

} // namespace vidmaro::update
