#pragma once
// What the command line tells while it works: a progress line per task that rewrites itself on
// a terminal, plain lines into a pipe or file, or one JSON object a line for other programs.
// A closed standard output ends the telling, not the conversion.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>

namespace vidmaro::cli {

enum class OutputMode { Terminal, Plain, Json };

// Percent, speed (source seconds per wall second) and time left of a task's progress.
struct ProgressFigures {
    int percent = -1;        // -1: the total is unknown
    double speed = 0;        // 0: not known yet
    double secondsLeft = -1; // -1: not known
};
ProgressFigures progressFigures(int64_t currentUs, int64_t totalUs, int64_t elapsedMs);

// "hh:mm:ss" of whole seconds.
QString clockText(double seconds);

class Reporter {
public:
    Reporter(OutputMode mode, std::FILE *out, std::FILE *err);

    OutputMode mode() const { return FMode; }
    // Whether standard output still takes what is written.
    bool outputOpen() const { return FOutOpen; }

    // One JSON object as a line (Json mode) or nothing.
    void event(const QJsonObject &object);
    // A text line on standard output (Terminal and Plain modes).
    void line(const QString &text);
    // A message on standard error, always. On a terminal it lands among the progress lines:
    // they are counted from then on with the message's rows below them.
    void error(const QString &text);
    // Whether standard error shows on the same terminal as the progress lines (isatty by
    // default; tests set it).
    void setErrorsOnTerminal(bool on) { FErrOnTerminal = on; }

    // The line of task `task` named `name` (Terminal: rewritten in place; Plain: a line every
    // tenth of the way and at the end).
    void progress(int task, const QString &name, const ProgressFigures &f);
    void taskEnded(int task, const QString &name, const QString &resultText);

private:
    void write(const QByteArray &bytes);
    void terminalLine(int task, const QString &text);
    // Rows written below the progress lines that are no task's (messages, plain lines).
    void rowsWritten(const QString &text);

    OutputMode FMode;
    std::FILE *FOut;
    std::FILE *FErr;
    bool FOutOpen = true;
    bool FErrOnTerminal = false;
    int FOtherRows = 0;
    // Terminal: the tasks in the order their lines were printed; the cursor stands below the last.
    QList<int> FLines;
    // Plain: the last tenth printed per task.
    QList<QPair<int, int>> FPlainSteps;
};

} // namespace vidmaro::cli
