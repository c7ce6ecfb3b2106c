#pragma once
// Conversion tasks from ffmpeg option texts, run in-process on the FFmpeg libraries.
// Progress and termination reach the thread that owns the encoder (the main thread) as
// queued events, in order; the video output hook runs in the worker thread.
// Threads: every member is called from the owner's thread; the task list, the run state, the
// hook and the preview sink are shared with the workers under the encoder's locks. OnProgress,
// OnTerminate and ThreadPriority belong to the owner's thread (the workers never touch them).

#include "engine/EngineTypes.h"

#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class TFrameSink;

class TFFEncoder {
public:
    TFFEncoder();
    ~TFFEncoder();
    TFFEncoder(const TFFEncoder &) = delete;
    TFFEncoder &operator=(const TFFEncoder &) = delete;

    // File names are the system's bytes seen through engine/FileName.h: a name whose bytes are
    // not UTF-8 comes in through fileNameFromBytes and is used byte for byte.
    // Registers a task for one input; the new task index, negative on failure (LastErrMsg).
    int AddTask(const QString &fileName, const TInputOptions &options);
    // A further input of a task; its index within the task, negative on failure.
    int AddInput(int taskIndex, const QString &fileName, const TInputOptions &options);
    // Sets the task's output; 0, or negative on failure (LastErrMsg). The whole task is set up
    // once (inputs, filter graph, encoders, muxer header) without writing a file, so every
    // option error shows here. An empty fileName takes options.FileName. An output that is one
    // of the task's inputs (the same file under any name) is refused.
    int SetOutput(int taskIndex, const QString &fileName, const TOutputOptions &options);
    // Removes a task; later tasks move down by one. Ignored while a run is going.
    void RemoveTask(int taskIndex);
    int TasksCount() const;
    void ClearTasks();

    QThread::Priority ThreadPriority = QThread::NormalPriority;

    // 0 runs all tasks one after another in the calling thread; n > 0 runs up to n at once in
    // worker threads and returns at once.
    void Start(int threadCount);
    void Pause();
    void Resume();
    // The user's stop: running tasks end at once, their files closed properly and kept under
    // the stopped name (see OnTerminate); tasks not started yet do not start.
    void Stop(bool waitForStop);
    // The end of a source that feeds the run (a frame input whose pictures are used up, also
    // when its sound track is longer): the running tasks end here as if their inputs ended,
    // finished, their outputs under their own names; no further task starts. Does not wait.
    // A Stop before or after it makes it a stop.
    void EndInputs();

    QString LastErrMsg() const;

    // The preview: while it is on, every picture that goes to a video encoder is also handed to
    // the sink, in the worker thread (so with "-re" on the input at the real pace). Both may be
    // changed at any time, also while encoding; switching it off clears the sink. The sink
    // must outlive the encoder or be taken away (nullptr) first.
    void SetPreviewSink(TFrameSink *sink);
    void PreviewVideo(bool on);
    bool PreviewVideoOn() const;

    // A short description of input inputIndex of a task (format, duration, streams) for a log;
    // empty for an unknown task or input.
    QString GetFileInfoText(int taskIndex, int inputIndex) const;

    std::function<void(const TProgressInfo &)> OnProgress;
    // Each task's end carries its own Exception/ExceptionMsg; the run's end (TaskIndex -1)
    // has Finished = no task was stopped, and never an exception of its own.
    // A file output is written as its ".part" (partFileName in OutputReservation.h) beside the
    // output and renamed onto the output when complete, so the output name never holds a
    // half-written file; devices, "-", "pipe:" names and image sequences are written as named.
    // A task that ends with an exception has removed its incomplete output. A stopped task's
    // output is closed properly and kept under stoppedFileName (never replacing a file), unless
    // nothing was written yet. OutputFileName says which name the task's file has at its end.
    // A task that finished although reads of its input failed, so that a stream of its output
    // ends well before its input, says what was lost in WarningMsg (German, for the user).
    std::function<void(const TTerminateInfo &)> OnTerminate;

    // The video output hook: called in the worker thread for every picture of a task whose
    // output options ask for it (TOutputOptions::VideoOutputHook), one call at a time across all
    // tasks. May be changed at any time; once SetVideoOutputHook returns, the hook it replaced
    // is neither running nor called again, so whatever it refers to may go. An empty hook
    // leaves the pictures alone.
    void SetVideoOutputHook(std::function<void(THookInfo &)> hook);
    bool HasVideoOutputHook() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Floating-point exceptions stay off inside the engine (kept for the callers that ask for it).
void DisableFPUExceptions();
