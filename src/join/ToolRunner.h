#pragma once
// Runs the ffmpeg/ffprobe tools as child processes and reads their output while they run.
// The tool is started directly with an argument list, never through a shell, so paths with
// blanks, quotes, ";" or "$()" reach it as they are.

#include "join/ToolOutput.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vidmaro {
struct ProgramValues;
class PromptService;
} // namespace vidmaro

namespace vidmaro::join {

// "Info": an ffprobe stream run whose summary goes into the check list; "Convert": an ffmpeg
// join, marked by "Check..." in the check list; "Measure": an ffprobe run whose output the
// caller reads (the lengths of a joined video and its parts), nothing in the check list.
enum class ToolMode { Info, Convert, Measure };

// What the runner touches in the main window: its progress bar and its check list.
class ToolRunnerView {
public:
    virtual ~ToolRunnerView() = default;
    virtual int progress() const = 0;
    virtual void setProgress(int position) = 0;
    virtual int checkLineCount() const = 0;
    virtual void insertCheckLine(int row, const QString &text) = 0;
};

// How the last run went, for callers that want more than the result text.
struct ToolRunOutcome {
    QString program;          // the executable that was run, empty when none was found
    bool toolMissing = false; // not found, or it could not be started
    bool finished = false;    // the tool ran and ended by itself
    bool stopped = false;     // requestStop() ended it, or it was not started after one
    int exitCode = -1;
    int lineCount = 0; // output lines handled (each stepped the progress bar)
    QString output;    // everything it wrote (standard output and error merged)
};

class ToolRunner {
public:
    ToolRunner(ProgramValues &values, PromptService &prompt, ToolRunnerView &view);

    // Runs tool ("ffmpeg", "ffprobe") from the program folder, else from PATH, with the arguments
    // in workingFolder and waits for its end, keeping the windows responsive meanwhile. Returns
    // all text it wrote, or "Fehler!" when it is missing or could not be started, when a
    // "Convert" or "Measure" run did not end with exit code 0, when another run is still going
    // on, or when the runner was stopped.
    // "Info" runs set the probed codecs and frame size and the stream summary (ProgramValues)
    // and insert the summary into the check list at checkInsertIndex.
    QString RunToolCommand(const QString &tool, const QStringList &arguments, const QString &workingFolder,
                           ToolMode mode);

    bool isRunning() const { return FRunning; }

    // Stops the runner for good: a running tool is killed, and later runs return "Fehler!" at
    // once without starting the tool, so a stopped join does not go on with its next step.
    // Safe to call from the event handlers the runner's loop gives their turn to.
    void requestStop() { FStopRequested = true; }
    bool stopRequested() const { return FStopRequested; }
    const ToolRunOutcome &lastOutcome() const { return FOutcome; }

    // Texts shown to the user.
    static QString missingToolMessage();
    static QString busyMessage();

private:
    void handleLine(const QString &line, ToolMode mode, StreamProbeParser &parser);
    void stepProgress();
    void readBlocks(QProcess &process, LineSplitter &splitter, ToolMode mode, StreamProbeParser &parser);

    ProgramValues &FValues;
    PromptService &FPrompt;
    ToolRunnerView &FView;
    bool FRunning = false;
    bool FStopRequested = false;
    QByteArray FRawOutput;
    ToolRunOutcome FOutcome;
};

} // namespace vidmaro::join
