#pragma once
// Time stamps of a task's input packets, corrected the way the ffmpeg tool corrects them, so that
// a damaged or joined recording converts as the tool converts it: the file's start taken from the
// streams in use, 33-bit wraps before the start undone, jumps between streams and within a stream
// of formats with discontinuities (MPEG-TS/PS) taken out by moving the file's offset, impossible
// time stamps of other formats dropped, and each stream's expected next time stamp kept as the
// tool keeps it while decoding.
//
// Plain bookkeeping on values: the decisions are pure functions, the records are owned by the
// thread that runs the task (nothing here is shared).

#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/rational.h>
}

namespace vidmaro::engine {

// An unknown time stamp (FFmpeg's AV_NOPTS_VALUE).
inline constexpr int64_t kNoStamp = std::numeric_limits<int64_t>::min();

// Jumps beyond this are discontinuities in formats that have them (the tool's dts_delta_threshold).
inline constexpr int64_t kJumpThresholdUs = 10 * int64_t(1000000);
// Time stamps this far from where a stream is are dropped in other formats (dts_error_threshold).
inline constexpr int64_t kErrorThresholdUs = 3600 * 30 * int64_t(1000000);

// One input file.
struct FileClock {
    bool discontinuities = false; // the format has them (AVFMT_TS_DISCONT)
    int64_t startTime = kNoStamp; // µs, the start the demuxer reported
    int64_t offset = 0;           // µs added to every time stamp (minus the start and any -ss)
    // µs, dts of the last packet of a stream in use. 0 before the first, as in the tool: a file
    // whose first packet lies more than 10 s from 0 after the offset is taken to 0.
    int64_t lastDts = 0;
};

// One input stream in use. All times in µs except where the time base is named.
struct StreamClock {
    AVRational timeBase{1, 1000000};
    int wrapBits = 64;   // bits of the container's time stamps (33 in MPEG-TS/PS)
    bool video = false;  // picture (else sound)
    bool decoded = true; // decoded (else copied)
    bool wrapChecked = false;
    bool sawFirst = false;
    int64_t nextDts = kNoStamp; // where the next packet is expected
    int64_t nextPts = kNoStamp;
    int64_t dts = kNoStamp; // the current packet (while decoding: the current step)
    int64_t pts = kNoStamp;
};

// What correctPacket did, for the log.
struct PacketCorrection {
    int64_t startMovedBy = 0; // µs the file's start moved to the streams in use
    bool unwrapped = false;   // a time stamp was taken back by one 33-bit wrap
    int64_t jumpBetween = 0;  // µs taken out between streams
    int64_t jumpWithin = 0;   // µs taken out within the stream
    bool dtsDropped = false;
    bool ptsDropped = false;
};

// The earliest start (µs) of the streams a task uses: the file's start as the tool corrects it.
// starts holds their starts (kNoStamp where unknown); kNoStamp when none is known.
int64_t startOfStreamsInUse(const int64_t *starts, int count);

// Corrects a packet's pts and dts (in the stream's time base) before it is decoded or copied:
// the file's start, the wrap, the offset and the jumps. Updates the file's offset and last dts.
// startInUse is startOfStreamsInUse() of the task's streams of this file.
PacketCorrection correctPacket(FileClock &file, StreamClock &stream, int64_t startInUse, int64_t &pts,
                               int64_t &dts);

// The start of a packet's decoding (or copying): the stream's first guess (firstDts: minus the
// decoder's delay in frames at the average rate, or 0), then the packet's dts (time base units,
// after correctPacket; kNoStamp keeps the expected one).
void beginPacket(StreamClock &stream, int64_t firstDts, int64_t packetPts, int64_t packetDts);

// The dts (µs) of the first packet as the tool guesses it: the decoder's delay in frames at the
// average frame rate before 0.
int64_t firstDtsGuess(int delayFrames, AVRational averageRate);

// One step of the decoding loop starts (one frame received, or none): the current time is the
// expected one.
void beginDecodeStep(StreamClock &stream);

// A picture's step ended. durationDts: µs of the packet (its own duration, or one frame at the
// decoder's rate; 0 when neither is known). advanceDts: the step sent the packet, flushed the
// decoder or gave a frame. framePts: the frame's best-effort time stamp in the time base
// (kNoStamp when none, or without a frame); frameDurationPts its duration in the time base
// (0 when not known).
void endVideoStep(StreamClock &stream, bool advanceDts, int64_t durationDts, bool gotFrame, int64_t framePts,
                  int64_t frameDurationPts);

// A sound frame of nbSamples at sampleRate was decoded.
void soundFrameDecoded(StreamClock &stream, int nbSamples, int sampleRate);

// A copied packet went out; durationUs: its length as the tool counts it (see copiedDuration).
void packetCopied(StreamClock &stream, int64_t durationUs);

// The length of a copied packet as the tool counts it: a sound frame of frameSize samples (the
// packet's duration when the rate is unknown); a picture's own duration, else one frame at the
// decoder's rate (ticks: the parser's repeat_pict + 1, or the codec's ticks per frame).
int64_t copiedSoundDuration(int frameSize, int sampleRate, int64_t packetDurationUs);
int64_t pictureDuration(int64_t packetDurationUs, AVRational decoderRate, int ticks, int ticksPerFrame);

// The frame rate a picture stream is converted at. guessed: FFmpeg's guess (av_guess_frame_rate);
// stampRate: the rate its time stamps show (the stream's r_frame_rate). The guess prefers the
// rate the codec's header names when that is well below the time stamps' rate, which is right for
// a header that counts frames where the container counts fields (half the rate) but turns a
// damaged header (an MPEG-2 rate extension of 25/26 fps on a 25 fps stream) into a clip many
// times longer that keeps only a few of its pictures. There the time stamps' rate is taken.
AVRational inputFrameRate(AVRational guessed, AVRational stampRate);

} // namespace vidmaro::engine
