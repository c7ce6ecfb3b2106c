/*
 * Holds the rules and German texts for joining videos by stream copy. It builds the default target
 * name and reads the check list shown to the user. In that list each "VideoName" line is followed
 * by its stream summary, and the videos whose summary differs from the first one are found. It
 * also writes and reads the concat list file, and judges from ffmpeg's output and the target size
 * whether the join worked. After a successful join, it sorts the input files into those to remove
 * for good and those to move to the trash. Sameness of files is always decided by a sameFile
 * callback that the caller passes in.
 */
#include "join/JoinRules.h"

#include "join/ToolCommands.h"
#include "join/ToolOutput.h"

#include <QRegularExpression>
#include <algorithm>

namespace vidmaro::join {

QString mismatchMessage()
{
    return QStringLiteral("Videos sollten die gleiche Parameter für VideoCodec, Bildgröße, Framerate, "
                          "AudioCodec, Samplerate und "
                          "Tonkanäle wie Video 1 haben !\nSonst ist das Video evtl. nicht korrekt nutzbar, "
                          "Fehler siehe Anzeige ! "
                          "Zum beheben Videos ins richtige Format konvertieren");
}

QString tooFewVideosMessage()
{
    return QStringLiteral("Es müssen mindestens 2 Videos ausgewählt werden !");
}

QString overwriteQuestion(const QString &target)
{
    return QStringLiteral("Das Video ") + target +
           QStringLiteral(" ist schon vorhanden,\n jetzt trotzdem überschreiben ?");
}

QString showJoinedQuestion(const QString &target)
{
    return QStringLiteral("Gesamtvideo ") + target + QStringLiteral(" jetzt anzeigen ?");
}

QString joinFailedMessage(const QString &target)
{
    return QStringLiteral(
               "Das Verbinden ist fehlgeschlagen, es wurde kein vollständiges Gesamtvideo erstellt: ") +
           target;
}

QString targetIsInputMessage(const QString &target)
{
    return QStringLiteral("Das Gesamtvideo ") + target +
           QStringLiteral(" ist selbst eines der Videos zum Verbinden und kann nicht überschrieben werden !\n"
                          "Bitte ein anderes AusgabeVerzeichnis wählen.");
}

QString alreadyInJoinListLogLine(const QString &path)
{
    return QStringLiteral("***Schon in der Liste zum Verbinden, nicht noch einmal aufgenommen: ") + path;
}

QString lineBreakInPathMessage(const QString &path)
{
    return QStringLiteral("DateiPfad oder Name ") + path +
           QStringLiteral(" besitzt einen Zeilenumbruch -> keine Bearbeitung möglich!");
}

QString listFileNotWrittenMessage(const QString &listFile)
{
    return QStringLiteral("Die Liste ") + listFile +
           QStringLiteral(" konnte nicht geschrieben werden -> Verbinden nicht möglich!");
}

QString nothingToJoinMessage()
{
    return QStringLiteral("Keines der Videos zum Verbinden ist vorhanden -> Verbinden nicht möglich!");
}

QString fastJoinTargetName(const QString &outFolder, const QString &firstFile, const QString &fallbackFolder,
                           QChar separator)
{
    // A blank output folder falls back to the given folder. A separator is appended only to a
    // non-empty folder, so an empty folder yields a bare file name.
    QString folder = outFolder.trimmed().isEmpty() ? fallbackFolder : outFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += separator;
    // Either separator may part the chosen file's folders.
    const int slash = int(std::max(firstFile.lastIndexOf(u'/'), firstFile.lastIndexOf(u'\\')));
    const QString name = firstFile.mid(slash + 1);
    const int dot = int(name.lastIndexOf(u'.'));
    // Example: "clip.mp4" gives "clip_Merged.mp4"; a name without a dot, or one whose only dot is
    // at position 0 such as ".mov", gets "_Merged" appended at the end.
    if (dot <= 0)
        return folder + name + QStringLiteral("_Merged");
    return folder + name.left(dot) + QStringLiteral("_Merged") + name.mid(dot);
}

CheckMarks markCheckList(const QStringList &lines, const QString &mark)
{
    CheckMarks m;
    m.lines = lines;
    if (lines.size() < 2)
        return m;
    const QString base = lines.at(1);
    for (int i = 3; i < m.lines.size(); ++i) {
        if (m.lines.at(i).contains(QLatin1String("VideoName")))
            continue;
        if (m.lines.at(i) == base)
            continue;
        m.lines[i] += mark;
        m.marked << i;
        m.mismatch = true;
    }
    return m;
}

namespace {

bool isNameLine(const QString &line)
{
    return line.startsWith(QLatin1String(kVideoNamePrefix));
}

QString withoutMarks(QString summary)
{
    // Marks may have been appended more than once, or both kinds together, so both are stripped
    // from the end until neither remains.
    const QString add = QLatin1String(kAddMismatchMark), check = QLatin1String(kCheckMismatchMark);
    for (;;) {
        if (summary.endsWith(add))
            summary.chop(add.size());
        else if (summary.endsWith(check))
            summary.chop(check.size());
        else
            return summary;
    }
}

} // namespace

int checkLineVideo(const QStringList &lines, int row)
{
    if (row < 0 || row >= lines.size())
        return -1;
    int video = -1;
    // The result is the zero-based number of the video whose name line is at or above row; a row
    // above the first name line gives -1.
    for (int i = 0; i <= row; ++i)
        if (isNameLine(lines.at(i)))
            ++video;
    return video;
}

QList<int> checkMismatches(const QStringList &lines)
{
    // Each name line with the summary that follows it (none: unreadable as well).
    QStringList summaries;
    for (int i = 0; i < lines.size(); ++i) {
        if (!isNameLine(lines.at(i)))
            continue;
        // A name line followed directly by another name line, or ending the list, has no summary
        // and counts as unreadable.
        const bool hasSummary = i + 1 < lines.size() && !isNameLine(lines.at(i + 1));
        summaries << (hasSummary ? withoutMarks(lines.at(i + 1)) : QString());
    }
    QList<int> failed;
    for (int k = 0; k < summaries.size(); ++k) {
        const QString &s = summaries.at(k);
        // Index k is the video's zero-based number, as checkLineVideo returns it. Video 0 fails
        // only when it is unreadable or has no streams, because the others are compared with its
        // summary.
        if (s.isEmpty() || s == QLatin1String(kNoStreamsSummary) || (k > 0 && s != summaries.first()))
            failed << k;
    }
    return failed;
}

QStringList checkListVideos(const QStringList &lines)
{
    QStringList paths;
    for (const QString &line : lines)
        if (isNameLine(line))
            paths << line.mid(int(qstrlen(kVideoNamePrefix)));
    return paths;
}

QString joinMismatchQuestion(const QStringList &files)
{
    return QStringLiteral("Diese Videos haben nicht die gleichen Parameter wie Video 1:\n") +
           files.join(QLatin1Char('\n')) +
           QStringLiteral("\nDas Gesamtvideo ist evtl. nicht korrekt nutzbar. Trotzdem verbinden ?");
}

QString joinListEntry(const QString &path)
{
    return QStringLiteral("file '") + path + QLatin1Char('\'');
}

QString joinListEntryPath(const QString &entry)
{
    const QString prefix = QStringLiteral("file '");
    // The length test rejects the bare "file '", where the closing quote would be the opening one.
    // Example: "file 'a.mp4'" gives "a.mp4".
    if (!entry.startsWith(prefix) || !entry.endsWith(QLatin1Char('\'')) || entry.size() <= prefix.size())
        return {};
    return entry.mid(prefix.size(), entry.size() - prefix.size() - 1);
}

bool fitsConcatList(const QString &path)
{
    // The concat list is line-based, so a path that contains a line feed, a carriage return or NUL
    // could not be read back as one entry.
    return !path.isEmpty() && !path.contains(QChar(10)) && !path.contains(QChar(13)) &&
           !path.contains(QChar(0));
}

QByteArray concatListBytes(const QStringList &paths)
{
    QByteArray bytes;
    for (const QString &path : paths) {
        // A path that cannot be written is left out silently; callers that must report it check
        // fitsConcatList themselves.
        if (!fitsConcatList(path))
            continue;
        bytes += concatListEntry(path).toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

QStringList concatListFilePaths(const QByteArray &bytes)
{
    // Split by hand: every other byte of a path (tabs included) must come back as it was, or
    // " loeschen" could hit another file.
    QStringList paths;
    for (QByteArray line : bytes.split('\n')) {
        // Only the line end is removed, so entries written with CRLF and those with a bare LF both
        // read back unchanged.
        if (line.endsWith('\r'))
            line.chop(1);
        const QString path = concatListPath(QString::fromUtf8(line));
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

bool targetAmongInputs(const QString &target, const QStringList &inputs,
                       const std::function<bool(const QString &, const QString &)> &sameFile)
{
    for (const QString &input : inputs)
        if (sameFile(target, input))
            return true;
    return false;
}

bool joinOutputShowsReadError(const QString &toolOutput, const QString &listFile)
{
    if (toolOutput.contains(QLatin1String("Impossible to open")))
        return true;
    // ffmpeg names the input that failed to read: "<list file>: <reason>" on a line of its own.
    const QString prefix = listFile + QStringLiteral(": ");
    // ffmpeg may end lines with CR, for example on its progress lines, so both CR and LF split the
    // output.
    const QStringList lines = toolOutput.split(QRegularExpression(QStringLiteral("[\\r\\n]")));
    for (const QString &line : lines)
        if (!listFile.isEmpty() && line.startsWith(prefix))
            return true;
    return false;
}

bool joinSucceeded(const QString &result, bool toolEndedWell, bool readError, qint64 targetSize)
{
    // All four must hold: a clean exit, no read error, a result other than the failed-run marker,
    // and a non-empty target.
    return toolEndedWell && !readError && result != QLatin1String(kRunFailedResult) && targetSize > 0;
}

QStringList filesToDeleteAfterJoin(const QStringList &listed, const QString &target, bool joined,
                                   const std::function<bool(const QString &, const QString &)> &sameFile)
{
    QStringList out;
    if (!joined)
        return out;
    for (const QString &path : listed)
        if (!path.isEmpty() && !sameFile(path, target) && !out.contains(path))
            out << path;
    return out;
}

JoinCleanup joinCleanup(const QStringList &listed, const QStringList &runOutputs, const QString &target,
                        bool joined, const std::function<bool(const QString &, const QString &)> &sameFile)
{
    JoinCleanup c;
    for (const QString &path : filesToDeleteAfterJoin(listed, target, joined, sameFile)) {
        // An input that sameFile matches with one of this run's outputs goes to removeForGood;
        // every other input goes to the trash.
        const bool ours = std::any_of(runOutputs.cbegin(), runOutputs.cend(),
                                      [&](const QString &output) { return sameFile(path, output); });
        (ours ? c.removeForGood : c.toTrash) << path;
    }
    return c;
}

QString trashQuestion(int count)
{
    // One video takes the singular form; any other count, zero included, is written as "%1
    // Videos".
    return (count == 1 ? QStringLiteral("1 Video") : QStringLiteral("%1 Videos").arg(count)) +
           QStringLiteral(" nach dem Verbinden in den Papierkorb verschieben?");
}

QString notTrashedMessage(const QStringList &files)
{
    return QStringLiteral(
               "Diese Videos können nicht in den Papierkorb verschoben werden und bleiben erhalten:\n") +
           files.join(QLatin1Char('\n'));
}

QString notTrashedLogLine(const QString &file)
{
    return QStringLiteral("***Nicht in den Papierkorb verschoben, bleibt erhalten: ") + file;
}

} // namespace vidmaro::join
