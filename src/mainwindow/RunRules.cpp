/*
 * Rules and texts the main window uses around a run: where the outputs go, the German messages it
 * shows, thread priority and count, the grid texts of inputs, outputs and progress, row colours,
 * and what follows when a task ends. None of these functions touch a widget or keep state; each
 * turns its arguments into a value that the window then applies. Grid texts join their lines with
 * a carriage return (character 13). finishedTaskText finds its lines by the heads that
 * progressView writes, "Progress = " and "Current Time = … , FileSize = ".
 */
#include "mainwindow/RunRules.h"

#include "rules/OptionBuilder.h"
#include "mainwindow/JobTexts.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace vidmaro {

// An optical drive and a blank or whitespace-only text both send the output to the program folder,
// but only the first sets opticalDrive. Any other text is kept as typed, untrimmed, and gets the
// separator unless it already ends in a backslash or slash. For example, "/home/v" with '/' gives
// "/home/v/", while "C:\out\" stays as it is.
OutputFolderDecision outputFolderRule(const QString &text, bool onOpticalDrive, const QString &programFolder,
                                      QChar separator)
{
    OutputFolderDecision d;
    if (onOpticalDrive) {
        d.folder = programFolder;
        d.opticalDrive = true;
        return d;
    }
    if (text.trimmed().isEmpty()) {
        d.folder = programFolder;
        return d;
    }
    d.folder = text;
    // The text cannot be empty here, since a blank one returned above.
    const QChar last = text.back();
    if (last != u'\\' && last != u'/')
        d.folder += separator;
    return d;
}

// The optical check is left out here. CheckBeforeRun compares this result with the typed text to
// tell whether the field's change handling still has to run.
QString outputFolderForUse(const QString &text, const QString &programFolder, QChar separator)
{
    return outputFolderRule(text, false, programFolder, separator).folder;
}

QString outputFolderMissingMessage(const QString &folder)
{
    return QStringLiteral(
               "Das Ausgabeverzeichnis \"%1\" existiert nicht !\nBitte ein vorhandenes Verzeichnis "
               "wählen oder anlegen.")
        .arg(folder);
}

QString outputFolderNotWritableMessage(const QString &folder, const QString &reason)
{
    return QStringLiteral("In das Ausgabeverzeichnis \"%1\" kann nicht geschrieben werden (%2).\nBitte ein "
                          "Verzeichnis wählen, in dem Sie Dateien anlegen dürfen.")
        .arg(folder, reason);
}

// An empty part file means the stopped task wrote nothing. Otherwise the line names the file that
// holds what was written up to the stop.
QString stoppedTaskLine(const QString &partFile)
{
    if (partFile.isEmpty())
        return QStringLiteral("***Konvertierung abgebrochen, es wurde nichts geschrieben.");
    return QStringLiteral("***Konvertierung abgebrochen, der Teil bis dahin ist in: ") + partFile;
}

QString incompleteTaskLine(const QString &outputFile, const QString &warning)
{
    return QStringLiteral("***Unvollständig: ") + outputFile + QStringLiteral(" – ") + warning;
}

// One name gives the singular wording, and more give their count; three names give "3 Videos
// sind". The names then follow one per line.
QString incompleteRunMessage(const QStringList &names)
{
    return QStringLiteral("Konvertierung beendet, aber %1 unvollständig, weil Teile der Quelle nicht lesbar "
                          "waren (siehe Protokoll):\n")
               .arg(names.size() == 1 ? QStringLiteral("ein Video ist") : QStringLiteral("%1 Videos sind").arg(names.size())) +
           names.join(QLatin1Char('\n'));
}

QString closeDuringRunQuestion()
{
    return QStringLiteral("Konvertierung läuft. Wirklich beenden?");
}

QString cdDriveMessage()
{
    return QStringLiteral(
        "Ausgabeziel kann kein CD/DVD Laufwerk sein !\nBitte ändern oder die Ausgabe erfolgt ins "
        "Programmverzeichnis !");
}

QString changeNextVideoMessage()
{
    return QStringLiteral("Die Änderung wird erst beim nächsten Video aktiv !");
}

QString joinParamsMessage()
{
    return QStringLiteral(
        "Achtung alle Videos müssen gleiche Parameter besitzen, Parameter ändern von Quelle auf "
        "festes Format !");
}

QString successMessage()
{
    return QStringLiteral("Konvertierung erfolgreich beendet !");
}

// Maps a combo index to a thread priority: 0 is idle, 1 lowest and 2 low. Any other index,
// negative ones included, gives normal.
QThread::Priority threadPriorityFor(int itemIndex)
{
    switch (itemIndex) {
    case 0:
        return QThread::IdlePriority;
    case 1:
        return QThread::LowestPriority;
    case 2:
        return QThread::LowPriority;
    default:
        return QThread::NormalPriority;
    }
}

// Gives zero when thread mode is off. Otherwise it gives one thread per task, and at least one
// even when there are no tasks.
int startThreadCount(bool threadMode, int taskCount)
{
    return threadMode ? std::max(1, taskCount) : 0;
}

// Five lines: name, codecs, frame size and rate, then time and size. A duration of zero or less
// shows as "N/A" through totalTimeText.
QString inputSummaryText(const InputSummary &s)
{
    const QChar cr(13);
    return QStringLiteral(" ") + s.fileName + cr + QStringLiteral("  VCodec = ") + s.videoCodec + cr +
           QStringLiteral("  ACodec = ") + s.audioCodec + cr + QStringLiteral("  FrameSize = ") +
           QString::number(s.width) + QStringLiteral("x") + QString::number(s.height) +
           QStringLiteral(", FrameRate = ") + QString::number(s.frameRate) + QStringLiteral(" fps") + cr +
           QStringLiteral("  TotalTime = ") + totalTimeText(s.duration) + QStringLiteral(",  FileSize = ") +
           QString::number(s.fileSize);
}

QString totalTimeText(int64_t durationUs)
{
    return durationUs > 0 ? durationText(durationUs) : QStringLiteral("N/A");
}

QString sourcesNotOpenedMessage(const QStringList &paths)
{
    if (paths.size() == 1)
        return QStringLiteral("Video \"") + paths.first() +
               QStringLiteral("\" kann nicht geöffnet werden (gelöscht oder verschoben ?) und wird nicht "
                              "konvertiert !");
    QString text =
        QStringLiteral("Diese Videos können nicht geöffnet werden (gelöscht oder verschoben ?) und "
                       "werden nicht konvertiert:");
    for (const QString &p : paths)
        text += QStringLiteral("\n\"") + p + QStringLiteral("\"");
    return text;
}

// Unlike the input summary, the total time is written even when it is zero, and frame size and
// rate arrive as captions, not numbers.
QString outputSummaryText(const QString &lastOutputName, const OutputCaptions &c, int64_t segmentDuration)
{
    const QChar cr(13);
    return QStringLiteral(" ") + lastOutputName + cr + QStringLiteral("  VCodec = ") + c.videoCodec + cr +
           QStringLiteral("  ACodec = ") + c.audioCodec + cr + QStringLiteral("  FrameSize = ") +
           c.frameSize + QStringLiteral(",  FrameRate = ") + c.frameRate + QStringLiteral(" fps") + cr +
           QStringLiteral("  TotalTime = ") + durationText(segmentDuration);
}

// Rows alternate between two dark greys: odd rows 21, even rows 37.
QColor normalRowColour(int gridRow)
{
    return (gridRow % 2) ? QColor(21, 21, 21) : QColor(37, 37, 37);
}

// The percentage is current over total duration in integer division. For 4.8 s of 5 s, q is 96:
// the column shows "96%", the bar goes to 100 because anything above 95 fills it, and the grid
// text says 96%. From q = 99 on, the grid text says 100%. The column is not clamped, so q = 103
// shows "103%" with the bar at 100.
ProgressView progressView(const TProgressInfo &p, const QString &taskName, const OutputCaptions &c,
                          int barBefore)
{
    ProgressView v;
    if (p.FPS > 0)
        v.fpsColumn = QString::number(p.FPS);
    QString shown = QStringLiteral("N/A");
    int bar = barBefore;
    if (p.TotalDuration > 0) {
        const int64_t q = p.CurrentDuration * 100 / p.TotalDuration;
        v.progressColumn = QString::number(q) + QStringLiteral("%");
        bar = int(std::clamp<int64_t>(q, 0, 100));
        if (bar > 95)
            bar = 100;
        v.barPosition = bar;
        shown = QString::number(q > 98 ? 100 : q) + QStringLiteral("%");
    } else {
        v.progressColumn = QStringLiteral("N/A");
    }
    v.currentTime = durationText(p.CurrentDuration);
    v.currentSize = QString::number(p.CurrentSize);
    const QChar cr(13);
    v.gridText = taskName + cr + QStringLiteral("VCodec = ") + c.videoCodec + QStringLiteral(", ACodec = ") +
                 c.audioCodec + cr + QStringLiteral("FrameSize = ") + c.frameSize +
                 QStringLiteral(", FrameRate = ") + c.frameRate + QStringLiteral(" fps") + cr +
                 QStringLiteral("Progress = ") + shown + QStringLiteral(", Fps = ") + QString::number(p.FPS) +
                 cr + QStringLiteral("Current Time = ") + v.currentTime + QStringLiteral(", FileSize = ") +
                 v.currentSize;
    return v;
}

// Above 98 the row gets back its normal colour. taskIndex + 1 is the grid row, since the job rows
// start below row 0.
QColor progressRowColour(int taskIndex, int barPosition)
{
    if (barPosition > 98)
        return normalRowColour(taskIndex + 1);
    // From 2 to 98 the row is blue, alternating by task. Below 2 the colour is an invalid QColor.
    if (barPosition >= 2)
        return (taskIndex % 2) ? QColor(0, 0, 225) : QColor(0, 0, 255);
    return QColor();
}

// A negative task index means the whole run has ended. Join is then ready only when it is ticked
// and the list has more than one row.
TerminateActions terminateActions(const TTerminateInfo &t, int listRows, bool joinTicked)
{
    TerminateActions a;
    if (t.TaskIndex < 0) {
        a.runEnded = true;
        a.joinReady = joinTicked && listRows > 1;
        return a;
    }
    if (t.Finished) {
        a.progressFull = true;
        a.incomplete = !t.WarningMsg.isEmpty();
        // For example, with listRows 3, a finished task 2 and join unticked, the success message
        // shows.
        a.showSuccess = t.TaskIndex == listRows - 1 && !joinTicked;
    }
    // A task without an exception counts as produced even if it did not finish.
    a.markProduced = !t.Exception;
    a.showError = t.Exception;
    return a;
}

// Sets the progress line to 100 and keeps what follows the '%', so "Progress = 97%, Fps = 25"
// becomes "Progress = 100%, Fps = 25". It also replaces the size after ", FileSize = " with
// outputBytes, counting a negative value as 0.
QString finishedTaskText(const QString &gridText, int64_t outputBytes)
{
    const QChar cr(13);
    const QString size = QString::number(std::max<int64_t>(outputBytes, 0));
    const QLatin1String progressHead("Progress = ");
    const QLatin1String sizeHead(", FileSize = ");
    QStringList lines = gridText.split(cr);
    bool progressSeen = false;
    bool sizeSeen = false;
    for (QString &line : lines) {
        if (line.startsWith(progressHead)) {
            const qsizetype percent = line.indexOf(u'%');
            line = progressHead + QStringLiteral("100") +
                   (percent >= 0 ? line.mid(percent) : QStringLiteral("%"));
            progressSeen = true;
        } else if (line.startsWith(QLatin1String("Current Time = ")) && line.contains(sizeHead)) {
            line = line.left(line.indexOf(sizeHead) + sizeHead.size()) + size;
            sizeSeen = true;
        }
    }
    // A line the text lacks is appended, so the result always shows both 100% and the size.
    if (!progressSeen)
        lines << progressHead + QStringLiteral("100%");
    if (!sizeSeen)
        lines << QStringLiteral("FileSize = ") + size;
    return lines.join(cr);
}

// A run owns the transport buttons even while the playing flag is still set.
TransportOwner transportOwner(bool runActive, bool playing)
{
    if (runActive)
        return TransportOwner::Run;
    return playing ? TransportOwner::Player : TransportOwner::None;
}

QString playDuringRunMessage()
{
    return QStringLiteral("Während einer Konvertierung kann kein Video abgespielt werden.\nBitte warten Sie "
                          "das Ende ab oder beenden Sie die Konvertierung mit \"Stop\".");
}

} // namespace vidmaro

namespace vidmaro {

// The file system type is compared case-insensitively; failing that, the device name decides by
// its prefix.
bool isOpticalFileSystem(const QByteArray &fileSystemType, const QByteArray &device)
{
    const QByteArray fs = fileSystemType.toLower();
    if (fs == "iso9660" || fs == "udf" || fs == "cdfs")
        return true;
    return device.startsWith("/dev/sr") || device.startsWith("/dev/cdrom") || device.startsWith("/dev/dvd");
}

// Compares only the first four columns of neighbouring rows. value() gives an empty string for a
// missing column, so a short row differs from one with those cells filled. Fewer than two rows
// give false.
bool sourceRowsDiffer(const QList<QStringList> &rows)
{
    for (qsizetype a = 0; a + 1 < rows.size(); ++a)
        for (int c = 0; c < 4; ++c)
            if (rows[a].value(c) != rows[a + 1].value(c))
                return true;
    return false;
}

} // namespace vidmaro
