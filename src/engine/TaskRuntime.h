#pragma once
// The inside of one conversion task, shared by the files that make it up: EncoderTask.cpp (set-up,
// filter graphs, encoders, muxing, the run) and TaskInput.cpp (opening and reading the inputs,
// their time stamps, decoding). Not for use outside the engine's task.

#include "engine/EncoderTask.h"
#include "engine/FileName.h"
#include "engine/InputClock.h"
#include "engine/task/VideoSync.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

namespace vidmaro::engine::task {


inline std::string errText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

inline std::string fmtDouble(double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Local paths go to FFmpeg with the "file:" protocol, so a name such as "x:y.mp4" or
// "concat:a|b" stays a file name and never selects another protocol. The name is the system's
// bytes, also where they are not UTF-8.
inline std::string fileUrl(const QString &name)
{
    return "file:" + absoluteFileNameBytes(name).toStdString();
}

// A file name in a message (valid UTF-8 whatever the name's bytes).
inline std::string shown(const QString &name) { return displayFileName(name).toStdString(); }

struct Fail {
    std::string msg;
};

// Time stamp arithmetic that stays defined for the absurd values of damaged files.
inline int64_t satAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN + 1;
    return r;
}

[[noreturn]] inline void fail(const std::string &msg) { throw Fail{msg}; }

inline void check(int ret, const std::string &what)
{
    if (ret < 0)
        fail(what + ": " + errText(ret));
}

struct InputFile {
    const TaskInput *in = nullptr;
    AVFormatContext *ic = nullptr;
    bool frameInput = false;
    int adapterId = -1;
    int fiWidth = 0, fiHeight = 0;
    AVRational fiRate{25, 1};
    int64_t fiIndex = 0;
    FileClock clock;               // its time stamps' offset and corrections
    int64_t startInUse = kNoStamp; // µs, the earliest start of the streams the task uses
    int64_t lastTime = 0;  // µs, position for the read scheduling
    bool eof = false;
    int64_t wallStart = 0; // for -re
    // Reads that failed since the last packet (a damaged packet, or the end), and the last error.
    int failedReads = 0;
    int lastReadError = 0;
    // Frame input: pooled frame buffers for the whole input, since a 1080p BGRA picture (8 MB)
    // is too big to allocate anew for every frame. The adapter paints into them directly.
    AVBufferPool *pool = nullptr;
};

struct OutStream {
    char type = 'v';
    int input = -1;
    int streamIndex = -1; // in the input; -1 for the frame input
    AVStream *ist = nullptr;
    bool copy = false;
    AVCodecContext *dec = nullptr;
    AVCodecContext *enc = nullptr;
    AVFilterGraph *graph = nullptr;
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
    AVStream *st = nullptr;
    // What the graph's source was built for; a decoded frame that differs rebuilds the graph.
    int srcWidth = 0, srcHeight = 0, srcFormat = -1;
    AVRational srcAspect{0, 1};
    int srcRate = 0;
    AVChannelLayout srcLayout{};
    // Input time stamps as the tool follows them, the first packet's guessed dts (µs), and the
    // sound's time stamps smoothed to whole samples.
    StreamClock clock;
    int64_t firstDts = 0;
    int64_t audioTsLast = AV_NOPTS_VALUE;
    int64_t prevPktPts = AV_NOPTS_VALUE;
    int64_t lastMuxDts = AV_NOPTS_VALUE; // in the output stream's time base
    bool inputDone = false; // EOF pushed into the graph
    // A failed read drained the decoder (later packets are not decoded); of the frames that gave,
    // each further failed read takes one, as in the tool, and the input is read on meanwhile.
    bool drained = false;
    int64_t framesHeld = 0;
    bool graphEof = false;
    bool finished = false;
    AVRational frameRate{0, 0};
    // The source's header names a rate its time stamps contradict (see inputFrameRate): its
    // frames' durations, taken from that header, are not trusted.
    bool headerRateWrong = false;
    VideoSyncState sync; // pictures to the encoder: copies and output time stamps
    AVFrame *last = nullptr; // last output frame, for duplicates
    int64_t frames = 0;
    int64_t lastMuxUs = 0;
    // stream copy
    int64_t copyLimit = kNoTime;
    // hook
    SwsContext *toBgra = nullptr;
    SwsContext *fromBgra = nullptr;
    QImage image;
    AVBufferPool *hookPool = nullptr; // pictures the hook's result is written into
    size_t hookPoolSize = 0;
    bool hookStopped = false;
    float quality = 0;
};

// The encoder for a stream: the one named in `want` (an encoder's or a codec's name), else the
// container's default for the file's name. nullptr when there is none.
const AVCodec *findEncoder(const std::string &want, const AVFormatContext *oc, const QString &fileName,
                           AVMediaType type);

// One run (or set-up check) of a task; owned by the thread that runs it, nothing here is shared.
// Its stages, one file each: opening, stream choice and encoders in EncoderTask.cpp; reading,
// time stamps and decoding in TaskInput.cpp; filter chains in task/FilterChain.cpp; the output
// file, copied streams and muxing in task/Muxer.cpp; the picture rate in task/VideoSync.cpp; the
// main loop and progress in task/Loop.cpp.
struct Runtime {
    const EncoderTask &task;
    const TaskControl *ctl = nullptr;
    bool dryRun = true;
    std::vector<InputFile> inputs;
    std::vector<std::unique_ptr<OutStream>> outs;
    OutputSettings out;
    AVFormatContext *oc = nullptr;
    bool headerWritten = false;
    bool started = false;      // the header was written: the run wrote its output
    bool outputOpened = false; // this run created (or emptied) the output file
    QByteArray outputPath;
    FileIdentity outputIdentity;
    bool throughPart = false; // the output is written as its ".part" (decided in open())
    PartHold part;            // that ".part", held while the run writes it
    int64_t totalDuration = 0;
    int64_t packets = 0;
    int64_t finalSize = 0;
    QElapsedTimer clock;
    qint64 lastProgress = 0;
    int64_t decodeOk = 0, decodeErrors = 0;
    // Reads of the inputs that failed before further packets came (packets lost in the middle),
    // or failed with an error at the end.
    int64_t readErrors = 0;
    int64_t dupFrames = 0, dupWarning = 1000;
    static constexpr int64_t kFramesAfterStop = 500;
    int64_t framesAfterStop = 0;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    AVFrame *filtered = av_frame_alloc();

    explicit Runtime(const EncoderTask &t) : task(t) {}
    ~Runtime();

    void open();
    void openInput(InputFile &f);
    void selectStreams();
    void setupStream(OutStream &os);
    void setupGraph(OutStream &os);
    void rebuildGraph(OutStream &os, const AVFrame *f);
    bool graphNeedsRebuild(const OutStream &os, const AVFrame *f) const;
    void correctTimestamps(InputFile &f, OutStream &os, AVPacket *p);
    bool stopRequested() const { return ctl && ctl->stop && ctl->stop->load(); }
    void setupEncoder(OutStream &os, const AVCodec *codec);
    void setupCopy(OutStream &os);
    void execute();
    void prepareClocks();
    // 1: a packet (or nothing yet) was handled; 0: the input ended; < 0: the read failed.
    int readOne(InputFile &f, int index);
    bool paintFrameInput(InputFile &f, AVFrame *fr);
    bool readOnAfterFailure(InputFile &f, int index, int error);
    QString readLossWarning() const;
    int64_t decodePacket(OutStream &os, AVPacket *p);
    void pushFrame(OutStream &os, AVFrame *f);
    int64_t endInputStream(OutStream &os);
    void drain(OutStream &os);
    void videoOut(OutStream &os, AVFrame *f);
    void audioOut(OutStream &os, AVFrame *f);
    void encode(OutStream &os, AVFrame *f);
    void mux(OutStream &os, AVPacket *p);
    void copyPacket(OutStream &os, AVPacket *p);
    void applyHook(OutStream &os, AVFrame *f, int64_t pts);
    void takeFreshPicture(OutStream &os, AVFrame *f);
    void progress(bool force);
    void closeStream(OutStream &os);
    bool pastRecordingTime(const OutStream &os, int64_t pts) const;
    bool allFinished() const;
    void refuseOutputOverInput() const;
    QString writtenName() const { return throughPart ? partFileName(task.outputName) : task.outputName; }
    QString keepOutput(bool finished);
    void discardOutput();
};

} // namespace vidmaro::engine::task
