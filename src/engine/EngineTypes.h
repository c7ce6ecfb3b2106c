#pragma once
// Records the media engine exchanges with the program.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <limits>

// Time stamps are signed 64-bit microseconds. The smallest value marks a time the engine does
// not know.
inline constexpr int64_t AV_NOPTS_VALUE_US = std::numeric_limits<int64_t>::min();

struct TRational {
    int num = 0;
    int den = 0;
};

struct TFileStreamInfo {
    int64_t StartTime = AV_NOPTS_VALUE_US; // µs
    int64_t Duration = AV_NOPTS_VALUE_US;  // µs
};

struct TVideoStreamInfo {
    QString CodecName;
    int Width = 0;
    int Height = 0;
    TRational FrameRate;
    int64_t DurationScaled = 0; // µs
    TRational SampleAspect;     // {0, 0} when the file does not say
};

struct TAudioStreamInfo {
    QString CodecName;
    int SampleRate = 0;
    int Channels = 0;
};

struct TFrameInfo {
    int64_t PTS = AV_NOPTS_VALUE_US; // µs from the file's start (its own time line when that starts before 0)
};

struct TInputOptions {
    QString FileName;
    QByteArray Options; // option pieces in ffmpeg command-line syntax, UTF-8
    QByteArray Presets;
    int Tag = 0;
    void *Data = nullptr;
};

struct TOutputOptions {
    QString FileName;
    QByteArray Options;
    QByteArray Presets;
    bool AudioInputHook = false;
    bool AudioOutputHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    int VideoHookBitsPixel = 32;
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    int Tag = 0;
    void *Data = nullptr;
};

struct TProgressInfo {
    int32_t TaskIndex = 0;
    int32_t FileIndex = 0;
    int32_t FrameNumber = 0;
    int32_t FPS = 0;
    float Quality = 0;
    float BitRate = 0;
    int64_t CurrentSize = 0;     // bytes written so far
    int64_t CurrentDuration = 0; // µs of the source converted so far
    int64_t TotalDuration = 0;   // µs
};

struct TTerminateInfo {
    int32_t TaskIndex = 0; // -1 reports the end of the whole run
    bool Finished = false;
    bool Exception = false;
    QString ExceptionMsg;
    // A task's end: the name its file has now. The output name when finished; when stopped the
    // name it was kept under ("<base>_abgebrochen<n><.ext>" beside the output); empty when
    // nothing was kept (failed, or stopped before anything was written). Empty for the run's end.
    QString OutputFileName;
    // A task that finished but lost part of its input on the way (packets of the source could not
    // be read, so a stream of the output ends well before the source does): what was lost, in
    // German, for the program to show. Empty when the task ended without such a loss, and for
    // tasks that did not finish and for the run's end.
    QString WarningMsg;
};

struct THookInfo {
    int32_t TaskIndex = 0;
    QImage *Bitmap = nullptr; // Format_ARGB32 (BGRA in memory)
    int32_t FrameNumber = 0;  // 1 for the first frame of a task
    int64_t PTS = 0;          // µs from the start of the output
    bool Update = true;
    bool StopHook = false;
};
