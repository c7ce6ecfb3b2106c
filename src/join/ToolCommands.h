#pragma once
// The argument lists of the two tool runs, and the lines of the concat list file. Paths go in
// as single arguments, so blanks, quotes and other letters in them need no care here.

#include <QString>
#include <QStringList>

namespace vidmaro::join {

// ffprobe's stream run: "-i <path> -show_streams -hide_banner".
QStringList probeArguments(const QString &path);

// ffmpeg's join: "-hide_banner -f concat -safe 0 -i <list> -map 0:v:0? -map 0:a? -map 0:s?
// -c:s copy -vcodec copy -acodec aac -astrict experimental -y [-f <muxer>] <output>": the first
// picture stream and every sound and subtitle stream of the videos (all sound tracks as AAC,
// subtitles copied). The concat reader does not tell a cover picture from a moving one, so
// further picture streams (mostly covers, which would come out as pictures of two frames) are
// left out, and so are data streams (time codes, a phone's sensor data), which most formats do
// not take. The muxer is needed when the output's name does not tell the format (the temporary
// name of a join).
QStringList joinArguments(const QString &concatListFile, const QString &output, const QString &muxer = {});

// One line of the concat list: "file '<path>'". The concat demuxer reads a quoted text up to
// the next apostrophe, so an apostrophe in the path is written as '\'' (close, escaped
// apostrophe, reopen); other paths come out exactly as "file '" + path + "'".
QString concatListEntry(const QString &path);

// The path back from such a line, for deleting the joined videos; empty when the line is not
// one the list holds.
QString concatListPath(const QString &line);

} // namespace vidmaro::join
