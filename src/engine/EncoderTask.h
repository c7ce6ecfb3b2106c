#pragma once
// One conversion task: demux → decode → filter graph → (video output hook) → encode → mux,
// set up from the parsed option texts of its inputs and its output.

#include "engine/EncoderOptions.h"
#include "engine/EngineTypes.h"

#include <QImage>
#include <QString>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct AVFrame;

namespace vidmaro::engine {

struct TaskInput {
    QString fileName;
    QByteArray options;
    InputSettings parsed;
};

// What a running task needs from its encoder; every member may be empty.
struct TaskControl {
    int taskIndex = 0;
    const std::atomic<bool> *stop = nullptr;
    // Set with stop when the stop ends the inputs (TFFEncoder::EndInputs): the task then ends
    // finished, its output under its own name.
    const std::atomic<bool> *ending = nullptr;
    std::function<void()> waitIfPaused;
    std::function<void(const TProgressInfo &)> progress;
    // Video output hook; returns false when the hook failed (frame stays unchanged).
    std::function<bool(THookInfo &)> videoHook;
    // Whether a video output hook is attached now; without one no BGRA picture is made.
    std::function<bool()> hookAttached;
    // Frame input: 0 = painted, -1 = no more frames (or the run was stopped).
    std::function<int(int adapterId, QImage &canvas)> readFrame;
    std::function<void(int adapterId, bool header)> frameInputEvent;
    // Preview: each picture as it goes to the video encoder.
    std::function<void(const AVFrame *)> preview;
};

struct TaskResult {
    bool finished = false;
    bool exception = false;
    std::string message;
    // The name the task's file has at its end: the output when finished, the stopped name
    // (stoppedFileName) when stopped, empty when nothing was kept.
    QString outputFileName;
    // A finished task whose input could not be read in full and whose output ends well before
    // its input: what was lost (TTerminateInfo::WarningMsg). Empty otherwise.
    QString warning;
};

class EncoderTask {
public:
    std::vector<TaskInput> inputs;
    QString outputName;
    QByteArray outputOptions;
    bool videoOutputHook = false;
    bool hasOutput = false;

    // A file output is written as partFileName(outputName) and renamed onto outputName when
    // complete; a failed task removes it, a stopped one keeps it under stoppedFileName.
    // Opens inputs, graphs and encoders without writing anything, then closes them again.
    // Checks that the task can run; *error tells why not. taskIndex: the task's index in
    // TFFEncoder, for its lines in the log (negative: none yet).
    bool check(std::string *error, int taskIndex = -1) const;
    TaskResult run(const TaskControl &control) const;
};

// Parses a frame-input identity ("-f frameinput" input file name); negative when it is none.
int frameInputIdentity(const QString &fileName);

} // namespace vidmaro::engine

namespace vidmaro::engine {
// Opens an input as a task would (file or frame input) and closes it again; false and *error
// when it cannot be read. taskIndex: the task's index in TFFEncoder, for the log's lines of the
// opening (negative: none).
bool probeInput(const TaskInput &input, std::string *error, int taskIndex = -1);
// A short description of input number `index` (format, duration, streams) for the program's
// log; taskIndex as for probeInput.
std::string describeInput(const TaskInput &input, int index, int taskIndex = -1);
} // namespace vidmaro::engine
