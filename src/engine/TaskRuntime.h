#pragma once
// The inside of one conversion task, shared by the files of its stages (see Runtime below). Not
// for use outside the engine's task.

#include "engine/EncoderTask.h"
#include "engine/FileName.h"
#include "engine/InputClock.h"
#include "engine/task/FilterPieces.h"
#include "engine/task/LogContext.h"
#include "engine/task/VideoSync.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "engine/media/Owners.h"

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

// Everything in a task's run belongs to the thread that runs the task (TFFEncoder's worker for a
// run, the caller for a set-up check); nothing here is shared or locked. Each stage below owns
// its FFmpeg objects and frees them when it goes.

struct BufferPoolDeleter {
    void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
};
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;

// A channel layout that frees what it holds (a custom layout's map).
struct OwnedLayout {
    AVChannelLayout layout{};
    OwnedLayout() = default;
    OwnedLayout(const OwnedLayout &) = delete;
    OwnedLayout &operator=(const OwnedLayout &) = delete;
    ~OwnedLayout() { av_channel_layout_uninit(&layout); }
};

// Input stage: one opened input file (or frame input), read packet by packet (task/Input.cpp).
struct InputFile {
    const TaskInput *in = nullptr;
    media::InputPtr ic;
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
    BufferPoolPtr pool;
};

// A stream's input time stamps as the tool follows them, the first packet's guessed dts (µs),
// the last packet's pts; kept by the input stage, read by the decoder (task/Input.cpp).
struct StreamStamps {
    StreamClock clock;
    int64_t firstDts = 0;
    int64_t prevPktPts = AV_NOPTS_VALUE;
    // The source's header names a rate its time stamps contradict (see inputFrameRate): its
    // frames' durations, taken from that header, are not trusted.
    bool headerRateWrong = false;
};

// Decoder stage (task/Decoder.cpp): the stream's decoder and the sound's time stamps smoothed to
// whole samples.
struct DecoderStage {
    media::CodecPtr ctx;
    int64_t audioTsLast = AV_NOPTS_VALUE;
    // A failed read drained the decoder (later packets are not decoded); of the frames that gave,
    // each further failed read takes one, as in the tool, and the input is read on meanwhile.
    bool drained = false;
    int64_t framesHeld = 0;
};

// Filter stage (task/FilterChain.cpp): the graph, and what its source was built for; a decoded
// frame that differs rebuilds the graph.
struct FilterStage {
    media::FilterGraphPtr graph;
    AVFilterContext *src = nullptr;  // owned by the graph
    AVFilterContext *sink = nullptr; // owned by the graph
    int srcWidth = 0, srcHeight = 0, srcFormat = -1;
    AVRational srcAspect{0, 1};
    int srcRate = 0;
    OwnedLayout srcLayout;
    bool inputDone = false; // EOF pushed into the graph
    bool graphEof = false;
};

// The video output hook's pictures (task/Encoder.cpp): scalers to and from 32-bit pictures and
// the pictures the hook's result is written into.
struct HookStage {
    media::ScalerPtr toBgra;
    media::ScalerPtr fromBgra;
    QImage image;
    BufferPoolPtr pool;
    size_t poolSize = 0;
    bool stopped = false;
};

// Encoder stage (task/Encoder.cpp): the encoder, the picture rate it gets (task/VideoSync.cpp)
// and the last picture, kept for duplicates.
struct EncoderStage {
    media::CodecPtr ctx;
    AVRational frameRate{0, 0};
    VideoSyncState sync; // pictures to the encoder: copies and output time stamps
    media::FramePtr last;
    int64_t frames = 0;
    float quality = 0;
};

// The stream's side of the muxer (task/Muxer.cpp).
struct MuxStage {
    AVStream *st = nullptr;               // owned by the output context
    int64_t lastDts = AV_NOPTS_VALUE;     // in the output stream's time base
    int64_t lastUs = 0;
    int64_t copyLimit = kNoTime;          // stream copy: where -t ends it
};

// One output stream and the stages its packets and frames go through.
struct OutStream {
    char type = 'v';      // 'v', 'a', 's' (subtitle), 'd' (data), 't' (attachment)
    int typeIndex = 0;    // among the output's streams of its type (-c:a:1 names typeIndex 1)
    int input = -1;
    int streamIndex = -1; // in the input; -1 for the frame input
    std::string codecName; // the encoder asked for (-c); empty: the container's default
    LogContext logCtx;    // this stream's lines in the log (set with the fields above)
    AVStream *ist = nullptr; // owned by the input's context
    bool copy = false;
    bool finished = false;
    StreamStamps stamps;
    DecoderStage decoder;
    FilterStage filter;
    HookStage hook;
    EncoderStage encoder;
    MuxStage muxer;

    // A cover picture of the source: one picture for the whole file, copied, never encoded.
    bool cover() const { return ist && (ist->disposition & AV_DISPOSITION_ATTACHED_PIC); }
    // Pictures and sound run through the whole input; subtitles, data and covers are sparse.
    bool dense() const { return (type == 'v' || type == 'a') && !cover(); }
};

// The encoder for a stream: the one named in `want` (an encoder's or a codec's name), else the
// container's default for the file's name. nullptr when there is none.
const AVCodec *findEncoder(const std::string &want, const AVFormatContext *oc, const QString &fileName,
                           AVMediaType type);

// One run (or set-up check) of a task; owned by the thread that runs it, nothing here is shared.
// Its stages, one file each:
//   EncoderTask.cpp       set-up: the output's options, stream choice, each stream's stages
//   task/Input.cpp        the inputs opened (-ss), read, frame input, input time stamps
//   task/Decoder.cpp      decoders: opened, packets to frames, errors counted, the end drained
//   task/FilterChain.cpp  filter graphs (pieces listed in task/FilterPieces.cpp), rebuilt on change
//   task/Encoder.cpp      encoders: opened, the picture rate (task/VideoSync.cpp), hook, preview,
//                         the first picture's fields and colours (task/PictureFacts.cpp)
//   task/Muxer.cpp        the output file, folder checks, stream copy, DTS repair, kept or removed
//   task/Subtitles.cpp    subtitles converted (decoded and encoded as text)
//   task/Metadata.cpp     the output's tags and chapters (-map_metadata, -map_chapters, -metadata)
//   task/Loop.cpp         which input is read next, pause and stop, progress
struct Runtime {
    const EncoderTask &task;
    const TaskControl *ctl = nullptr;
    const int taskIndex; // TFFEncoder's; negative when the task has none (yet)
    // The task's lines in the log: its inputs, its output. Mutable since av_log takes it as a
    // plain pointer (only to read it), also in the const members.
    mutable LogContext logCtx;
    bool dryRun = true;
    OutputSettings out;
    std::vector<InputFile> inputs;
    std::vector<std::unique_ptr<OutStream>> outs;
    // Subtitles: the encoder's output buffer (task/Subtitles.cpp).
    std::vector<uint8_t> subtitleBuffer;
    // Working packet and frames, reused for every packet read and every frame decoded/filtered.
    media::PacketPtr pktOwner = media::allocPacket();
    media::FramePtr frameOwner = media::allocFrame();
    media::FramePtr filteredOwner = media::allocFrame();
    AVPacket *pkt = pktOwner.get();
    AVFrame *frame = frameOwner.get();
    AVFrame *filtered = filteredOwner.get();

    // Input stage: reads of the inputs that failed before further packets came (packets lost in
    // the middle), or failed with an error at the end.
    int64_t readErrors = 0;
    // Decoder stage.
    int64_t decodeOk = 0, decodeErrors = 0;
    // Encoder stage: pictures repeated for a constant rate.
    int64_t dupFrames = 0, dupWarning = 1000;
    // Muxer stage.
    AVFormatContext *oc = nullptr; // freed with its file in ~Runtime
    bool headerWritten = false;
    bool started = false;      // the header was written: the run wrote its output
    bool outputOpened = false; // this run created (or emptied) the output file
    QByteArray outputPath;
    FileIdentity outputIdentity;
    bool throughPart = false; // the output is written as its ".part" (decided in open())
    PartHold part;            // that ".part", held while the run writes it
    int64_t packets = 0;
    int64_t finalSize = 0;
    // The loop.
    int64_t totalDuration = 0;
    QElapsedTimer clock;
    qint64 lastProgress = 0;
    static constexpr int64_t kFramesAfterStop = 500;
    int64_t framesAfterStop = 0;

    Runtime(const EncoderTask &t, int index) : task(t), taskIndex(index), logCtx(index) {}
    ~Runtime();

    // Set-up (EncoderTask.cpp).
    void open();
    void selectStreams();
    void mapStreams();
    void addStream(int input, int streamIndex);
    void setupStream(OutStream &os);
    void setDispositions();
    // Input (task/Input.cpp).
    void openInput(InputFile &f);
    void prepareClocks();
    // 1: a packet (or nothing yet) was handled; 0: the input ended; < 0: the read failed.
    int readOne(InputFile &f, int index);
    bool paintFrameInput(InputFile &f, AVFrame *fr);
    bool readOnAfterFailure(InputFile &f, int index, int error);
    void correctTimestamps(InputFile &f, OutStream &os, AVPacket *p);
    QString readLossWarning() const;
    // Decoder (task/Decoder.cpp).
    void openDecoder(OutStream &os);
    int64_t decodePacket(OutStream &os, AVPacket *p);
    int64_t endInputStream(OutStream &os);
    // Filter chain (task/FilterChain.cpp).
    FilterChainPlan chainPlan(const OutStream &os) const;
    void setupGraph(OutStream &os);
    bool graphNeedsRebuild(const OutStream &os, const AVFrame *f) const;
    void rebuildGraph(OutStream &os, const AVFrame *f);
    void pushFrame(OutStream &os, AVFrame *f);
    void drain(OutStream &os);
    // Encoder (task/Encoder.cpp).
    void setupEncoder(OutStream &os, const AVCodec *codec);
    void videoOut(OutStream &os, AVFrame *f);
    void audioOut(OutStream &os, AVFrame *f);
    void applyHook(OutStream &os, AVFrame *f, int64_t pts);
    void takeFreshPicture(OutStream &os, AVFrame *f);
    void encode(OutStream &os, AVFrame *f);
    void closeStream(OutStream &os);
    bool pastRecordingTime(const OutStream &os, int64_t pts) const;
    // Subtitles (task/Subtitles.cpp): converted from text to text.
    void setupSubtitle(OutStream &os, const AVCodec *codec);
    void subtitlePacket(OutStream &os, AVPacket *p);
    // Muxer (task/Muxer.cpp).
    void refuseOutputOverInput() const;
    void setupCopy(OutStream &os);
    bool coverAsAttachment(OutStream &os);
    void copyPacket(OutStream &os, AVPacket *p);
    void mux(OutStream &os, AVPacket *p);
    // Tags and chapters (task/Metadata.cpp), once the output's streams exist.
    void copyMetadata();
    QString writtenName() const { return throughPart ? partFileName(task.outputName) : task.outputName; }
    QString keepOutput(bool finished);
    void discardOutput();
    // The loop (task/Loop.cpp).
    void execute();
    bool stopRequested() const { return ctl && ctl->stop && ctl->stop->load(); }
    void progress(bool force);
    bool allFinished() const;
};

} // namespace vidmaro::engine::task
