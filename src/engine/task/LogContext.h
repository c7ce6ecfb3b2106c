#pragma once
// What a conversion task's own lines in the engine log are written with, so that the lines of
// tasks running side by side can be told apart: FFmpeg's logging puts "[name @ 0x...] " before
// a line whose context (a struct that starts with a const AVClass *) names itself.
//
// Tasks are counted from 1 here, as the log window's range view and the command line count
// them: the task TFFEncoder holds at index 0 writes as "task 1". A stream's lines add the input
// stream as the tool names it and its kind: "task 1 #0:1 audio".

struct AVClass;

namespace vidmaro::engine::task {

struct LogContext {
    const AVClass *avClass; // first, as FFmpeg's logging expects
    char name[48];

    // The task's lines (its inputs, its output). taskIndex: TFFEncoder's index; a negative one
    // (a set-up check or a probe outside TFFEncoder) leaves the number out: "task".
    explicit LogContext(int taskIndex = -1);
    // One stream's lines. stream < 0 (the frame input's one picture stream) counts as stream 0.
    LogContext(int taskIndex, int input, int stream, char type);
};

} // namespace vidmaro::engine::task
