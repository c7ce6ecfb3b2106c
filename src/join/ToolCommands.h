#pragma once
// The argument lists of the two tool runs, and the lines of the concat list file. Paths go in
// as single arguments, so blanks, quotes and other letters in them need no care here.

#include <QString>
#include <QStringList>

namespace vidmaro::join {

// ffprobe's stream run: "-i <path> -show_streams -hide_banner".
QStringList probeArguments(const QString &path);

// ffmpeg's join: "-hide_banner -f concat -safe 0 -i <list> -vcodec copy -acodec aac
// -astrict experimental -y <target>".
QStringList joinArguments(const QString &concatListFile, const QString &target);

// One line of the concat list: "file '<path>'". The concat demuxer reads a quoted text up to
// the next apostrophe, so an apostrophe in the path is written as '\'' (close, escaped
// apostrophe, reopen); other paths come out exactly as "file '" + path + "'".
QString concatListEntry(const QString &path);

// The path back from such a line, for deleting the joined videos; empty when the line is not
// one the list holds.
QString concatListPath(const QString &line);

} // namespace vidmaro::join
