/*
 * Turns what the add command reads from a source into the job list's texts and numbers. The frame
 * rate comes from the decoder's description or else from the stream's own rate. The input and
 * output texts of a job row are CR-separated lines with fixed prefixes, and withTracksLine checks
 * those prefixes before touching a text. The rest are German messages, the choice of an output
 * entry and the job grid's column widths.
 */
#include "mainwindow/JobListRules.h"
#include "editwindow/TrackChoice.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/RunRules.h"

#include <cmath>

namespace vidmaro {

namespace {

// The line separator of every job text built here; withTracksLine splits on it, so the texts must
// be joined with this character and no other.
const QChar CR(13);

// The rate the description names, when it names one as described for sourceFrameRate.
std::optional<SourceFrameRate> describedFrameRate(const QString &fileInfo)
{
    // Traced: "…, 5000 kb/s, 29.97 fps, 29.97 tbr" gives the window " 29.97 fps, ", "fps" at 7 and
    // the text mid(1, 5) = "29.97". The text is kept as the description writes it; only the whole
    // number is rounded.
    static const QString kRate = QStringLiteral("kb/s,");
    const qsizetype k = fileInfo.indexOf(kRate);
    if (k < 0)
        return std::nullopt;
    const QString window = fileInfo.mid(k + kRate.size(), 12);
    const qsizetype f = window.indexOf(QStringLiteral("fps"));
    // The number sits between the window's first character (the blank after the comma) and
    // the blank before "fps".
    if (f < 2)
        return std::nullopt;
    const QString text = window.mid(1, f - 2);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Rejects text that is no number and infinite or negative values, and caps the value so the
    // rounding to int cannot overflow.
    if (!ok || !std::isfinite(value) || value < 0 || value > 1e6)
        return std::nullopt;
    return SourceFrameRate{text, int(std::nearbyint(value))};
}

} // namespace

SourceFrameRate sourceFrameRate(const QString &fileInfo, int streamRateNum, int streamRateDen)
{
    if (const std::optional<SourceFrameRate> described = describedFrameRate(fileInfo))
        return *described;
    // A zero or negative numerator or denominator (a file without video) cannot be divided, so it
    // gives "0" and 0.
    if (streamRateNum <= 0 || streamRateDen <= 0)
        return {QStringLiteral("0"), 0};
    const double value = double(streamRateNum) / double(streamRateDen);
    // Two decimals with trailing zeros and a bare point removed: 30000/1001 gives "29.97",
    // 24000/1001 gives "23.98", 25/1 gives "25.00", then "25".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return {text, int(std::nearbyint(value))}; // default rounding: halves to even
}

QString inputInfoText(const SourceFacts &f)
{
    return QStringLiteral(" ") + fileNameOnly(f.path) + CR + QStringLiteral("  VCodec = ") + f.videoCodec +
           CR + QStringLiteral("  ACodec = ") + f.audioCodec + CR + QStringLiteral("  FrameSize = ") +
           QString::number(f.width) + QStringLiteral("x") + QString::number(f.height) +
           QStringLiteral(", FrameRate = ") + QString::number(f.frameRate) + QStringLiteral(" fps") + CR +
           QStringLiteral("  TotalTime = ") + totalTimeText(f.durationUs) + QStringLiteral(",  FileSize = ") +
           QString::number(f.fileSize) + (f.tracks.isEmpty() ? QString() : CR + f.tracks);
}

// Only sound ('a') and subtitle ('s') streams are listed, each kind in stream order; unticked is
// matched against the stream index, not the position in the list.
QString tracksText(const engine::media::SourceTracks &tracks, const QVector<int> &unticked)
{
    QStringList sound, subtitles;
    for (const engine::media::SourceTrack &t : tracks) {
        if (t.type != 'a' && t.type != 's')
            continue;
        const QString label = trackLabel(t) + (unticked.contains(t.index) ? QStringLiteral(" (aus)") : QString());
        (t.type == 'a' ? sound : subtitles) << label;
    }
    QStringList kinds;
    if (!sound.isEmpty())
        kinds << QStringLiteral("Ton: ") + sound.join(QStringLiteral(", "));
    if (!subtitles.isEmpty())
        kinds << QStringLiteral("Untertitel: ") + subtitles.join(QStringLiteral(", "));
    return kinds.join(QStringLiteral(" · "));
}

QString jobTracksLine(const engine::media::SourceTracks &tracks, const QVector<int> &unticked)
{
    int sound = 0;
    bool telling = false;
    for (const engine::media::SourceTrack &t : tracks) {
        if (t.type != 'a' && t.type != 's')
            continue;
        sound += t.type == 'a';
        // A line is worth showing once any subtitle, any named language or any unticked track
        // exists; otherwise only a second sound track makes it so.
        telling = telling || t.type == 's' || !t.language.isEmpty() || unticked.contains(t.index);
    }
    // Example: one kept sound track without a language and no subtitles gives an empty text, so
    // inputInfoText adds no sixth line.
    if (!telling && sound <= 1)
        return {};
    return QStringLiteral("  ") + tracksText(tracks, unticked);
}

QString withTracksLine(const QString &inputText, const QString &line)
{
    constexpr int kFactLines = 5; // name, VCodec, ACodec, FrameSize, TotalTime
    QStringList lines = inputText.split(CR);
    // Only five or six lines with VCodec at 1 and TotalTime at 4 count as a job's input text;
    // anything else is returned untouched.
    if (lines.size() < kFactLines || lines.size() > kFactLines + 1 ||
        !lines[1].startsWith(QLatin1String("  VCodec = ")) || !lines[4].startsWith(QLatin1String("  TotalTime = ")))
        return inputText;
    // Drops any old tracks line before the new one is added, so calling this again replaces the
    // line instead of adding another.
    lines = lines.mid(0, kFactLines);
    if (!line.isEmpty())
        lines << line;
    return lines.join(CR);
}

QString outputInfoHead(const QString &lastOutputName, const OutputChoices &c)
{
    // Each line, the last included, ends with CR, so segment lines can be appended directly, as
    // applySavedJob does.
    return QStringLiteral(" ") + lastOutputName + CR + QStringLiteral("  VCodec = ") + c.videoCodec + CR +
           QStringLiteral("  ACodec = ") + c.audioCodec + CR + QStringLiteral("  FrameSize = ") +
           c.frameSize + QStringLiteral(",  FrameRate = ") + c.frameRate + QStringLiteral(" fps") + CR;
}

QString segmentLine(int64_t startUs, int64_t endUs)
{
    return QStringLiteral("  StartTime = ") + durationText(startUs) + QStringLiteral("  length = ") +
           durationText(endUs - startUs);
}

QString zeroLengthMessage(const QString &path)
{
    return QStringLiteral("Video \"") + path + QStringLiteral("\" hat Länge = 0, wird nicht bearbeitet !");
}

QString videoFileErrorMessage(const QString &path)
{
    return QStringLiteral("Fehler in Videodatei ") + path + QStringLiteral(" !!!");
}

QString alreadyEditedQuestion()
{
    return QStringLiteral("Video wurde schon bearbeitet, Eintäge korrigieren ? Dann Button \"Korrektur\"");
}

QString fileOpenErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Datei \"") + path + QStringLiteral("\" kann nicht gelesen werden: ") + reason;
}

int outputIndex(int selectedTaskRow, int folderCount, int fileCount)
{
    // Example: row 2 with 3 folders gives 2; row 3 or -1 gives fileCount - 1, which is -1 when
    // there are no files.
    if (selectedTaskRow >= 0 && selectedTaskRow < folderCount)
        return selectedTaskRow;
    return fileCount - 1;
}

int outputFolderIndex(int selectedTaskRow, int folderCount)
{
    if (selectedTaskRow >= 0 && selectedTaskRow < folderCount)
        return selectedTaskRow;
    return folderCount - 1;
}

QList<int> jobColumnWidths(int viewportWidth, int pictureWidth)
{
    // Example: viewport 800, picture 160 gives texts 639, input 319, output 320 and path 1,
    // summing to 800. With viewport 300 the floor of 150 each makes the columns wider than the
    // viewport.
    const int texts = std::max(2 * kMinTextColumn, viewportWidth - pictureWidth - 1);
    const int input = std::max(kMinTextColumn, texts / 2);
    return {pictureWidth, input, std::max(kMinTextColumn, texts - input), 1};
}

QString fileNamePart(const QString &line)
{
    qsizetype cut = -1;
    // Unlike fileNameOnly, backslash and colon count as separators on every platform: "C:\v\a.mp4"
    // and "C:a.mp4" both give "a.mp4"; no separator leaves cut at -1 and returns the whole line.
    for (QChar sep : {QChar(u'/'), QChar(u'\\'), QChar(u':')})
        cut = std::max(cut, line.lastIndexOf(sep));
    return line.mid(cut + 1);
}

} // namespace vidmaro
