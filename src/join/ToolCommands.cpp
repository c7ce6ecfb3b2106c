/*
 * Builds the argument lists for the ffprobe stream run and the ffmpeg concat join, and turns paths
 * into concat list lines and back again. concatListPath undoes the escaping that concatListEntry
 * applies, so a path written into the list can be read back unchanged.
 */
#include "join/ToolCommands.h"

namespace vidmaro::join {

QStringList probeArguments(const QString &path)
{
    return {QStringLiteral("-i"), path, QStringLiteral("-show_streams"), QStringLiteral("-hide_banner")};
}

QStringList joinArguments(const QString &concatListFile, const QString &output, const QString &muxer)
{
    // "-safe 0" lets the concat demuxer accept absolute paths and any file names. The trailing "?"
    // on each map makes it optional, so inputs without sound or subtitles do not stop the join.
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-f"),
                     QStringLiteral("concat"),
                     QStringLiteral("-safe"),
                     QStringLiteral("0"),
                     QStringLiteral("-i"),
                     concatListFile,
                     // The picture, and every sound and subtitle stream, not just one of each.
                     QStringLiteral("-map"),
                     QStringLiteral("0:v:0?"),
                     QStringLiteral("-map"),
                     QStringLiteral("0:a?"),
                     QStringLiteral("-map"),
                     QStringLiteral("0:s?"),
                     QStringLiteral("-c:s"),
                     QStringLiteral("copy"),
                     QStringLiteral("-vcodec"),
                     QStringLiteral("copy"),
                     QStringLiteral("-acodec"),
                     QStringLiteral("aac"),
                     QStringLiteral("-astrict"),
                     QStringLiteral("experimental"),
                     QStringLiteral("-y")};
    // The muxer goes just before the output so that it applies to the output. With no muxer,
    // ffmpeg takes the format from the output name.
    if (!muxer.isEmpty())
        args << QStringLiteral("-f") << muxer;
    return args << output;
}

QString concatListEntry(const QString &path)
{
    QString quoted = path;
    // O'Brien becomes O'\''Brien.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("file '") + quoted + QLatin1Char('\'');
}

QString concatListPath(const QString &line)
{
    const QString prefix = QStringLiteral("file '");
    // A line of just "file '" starts with the prefix and also ends with an apostrophe, so at least
    // seven characters are required. "file ''" gives an empty path.
    if (!line.startsWith(prefix) || !line.endsWith(QLatin1Char('\'')) || line.size() < prefix.size() + 1)
        return {};
    QString path = line.mid(prefix.size(), line.size() - prefix.size() - 1);
    // Undoes the escaping: "file 'O'\''Brien'" gives O'Brien.
    path.replace(QLatin1String("'\\''"), QLatin1String("'"));
    return path;
}

} // namespace vidmaro::join
