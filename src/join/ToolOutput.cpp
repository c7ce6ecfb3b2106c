/*
 * Turns the tools' raw output into lines, finds the tool executables, and reads ffprobe's stream
 * blocks into one summary text. LineSplitter keeps a partial line and a pending CR between feed
 * calls; finish hands over the rest and resets it for the next run. StreamProbeParser keeps its
 * block and codec state across lines, so each run needs a fresh parser.
 */
#include "join/ToolOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

namespace vidmaro::join {

QStringList LineSplitter::feed(const QByteArray &bytes)
{
    QStringList lines;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r' || byte == '\n') {
            // For a CR LF pair, the CR ends the line and the LF that follows is skipped.
            const bool secondHalfOfCrLf = byte == '\n' && FLastWasCr;
            FLastWasCr = byte == '\r';
            // An empty buffer means two line ends in a row, so no empty line is produced ("a\r\rb"
            // gives "a" and "b").
            if (secondHalfOfCrLf || FBuffer.isEmpty())
                continue;
            lines << QString::fromUtf8(FBuffer);
            FBuffer.clear();
            continue;
        }
        FLastWasCr = false;
        // UTF-8 bytes of non-ASCII letters are all 128 or above, so only control bytes are
        // dropped.
        if (byte >= 32)
            FBuffer.append(c);
    }
    return lines;
}

QString LineSplitter::finish()
{
    const QString last = QString::fromUtf8(FBuffer);
    reset();
    return last;
}

void LineSplitter::reset()
{
    FBuffer.clear();
    FLastWasCr = false;
}

QString toolFileName(const QString &tool)
{
#ifdef Q_OS_WIN
    return tool + QStringLiteral(".exe");
#else
    return tool;
#endif
}

QString findTool(const QString &tool, const QString &programFolder, const QStringList &searchPaths)
{
    const QString name = toolFileName(tool);
    // An executable in the program folder wins over one found on the search path.
    if (!programFolder.isEmpty()) {
        const QFileInfo local(QDir(programFolder).absoluteFilePath(name));
        if (local.isFile() && local.isExecutable())
            return local.absoluteFilePath();
    }
    // Qt searches PATH when searchPaths is empty.
    return QStandardPaths::findExecutable(name, searchPaths);
}

int nextProgressPosition(int position)
{
    // 98 becomes 99, and 99 becomes 0.
    return position < 99 ? position + 1 : 0;
}

int checkInsertPosition(int index, int lineCount)
{
    // With 3 lines, index 5 gives 3 and index -2 gives 0.
    if (index < 0)
        return 0;
    return index > lineCount ? lineCount : index;
}

QString frameRatePiece(const QString &value)
{
    const QString fallback = QStringLiteral("frame_rate=") + value;
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return fallback;
    bool okN = false;
    bool okM = false;
    const qint64 n = value.left(slash).toLongLong(&okN);
    // Takes at most ten characters of the denominator. "30000/1001" gives n = 30000 and m = 1001,
    // so the piece is frame_rate=29 (integer division truncates). "25/1" gives frame_rate=25.
    const qint64 m = value.mid(slash + 1, 10).toLongLong(&okM);
    // A rate that cannot be divided stays as the tool wrote it rather than ending the run.
    if (!okN || !okM || m == 0 || (m == -1 && n == std::numeric_limits<qint64>::min()))
        return fallback;
    return QStringLiteral("frame_rate=") + QString::number(n / m);
}

void StreamProbeParser::processLine(const QString &lineIn)
{
    // Both markers are checked on the same line; a line that holds only the closing marker ends
    // the block.
    if (lineIn.contains(QLatin1String("[STREAM]")))
        FInBlock = true;
    if (lineIn.contains(QLatin1String("[/STREAM]")))
        FInBlock = false;
    // ffprobe writes the audio streams' frame rate as 0/0; it says nothing about the stream.
    if (!FInBlock || lineIn.contains(QLatin1String("r_frame_rate=0")))
        return;

    static const char *const keys[] = {
        "codec_name=", "width=", "height=", "r_frame_rate=", "sample_rate=", "channels="};
    bool wanted = false;
    // A key counts only at the start of the line.
    for (const char *key : keys)
        wanted = wanted || lineIn.startsWith(QLatin1String(key));
    if (!wanted)
        return;

    QString line = lineIn;
    // Every wanted key contains '=', so eq always points past the key.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (line.startsWith(QLatin1String("codec_name="))) {
        const QString value = line.mid(eq + 1, 125);
        // The first codec_name becomes "vcodec_name=h264". Each later one becomes "   -
        // acodec_name=aac" and overwrites audioCodec.
        if (!FCodecSeen) {
            videoCodec = value;
            line.prepend(QLatin1Char('v'));
        } else {
            audioCodec = value;
            line.prepend(QLatin1String("   - a"));
        }
        FCodecSeen = true;
    }
    if (line.startsWith(QLatin1String("r_frame_rate=")))
        line = frameRatePiece(line.mid(eq + 1));
    if (line.startsWith(QLatin1String("width=")))
        frameSize = line.mid(eq + 1, 5);
    if (line.startsWith(QLatin1String("height=")))
        frameSize += QLatin1Char('x') + line.mid(eq + 1, 5);
    // A summary reads like " - vcodec_name=h264 - width=1920 - height=1080 - frame_rate=25".
    summary += QLatin1String(" - ") + line;
}

QString StreamProbeParser::finalSummary() const
{
    return summary.isEmpty() ? QString::fromLatin1(kNoStreamsSummary) : summary;
}

} // namespace vidmaro::join
