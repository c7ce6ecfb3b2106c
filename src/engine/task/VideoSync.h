#pragma once
// How many copies of each filtered picture the encoder gets, and at which output time stamp:
// the frame-rate conversion at the encoder's time base, decided as the ffmpeg tool decides it.
// A constant rate duplicates and drops pictures, a variable rate only drops pictures that would
// collide. Pure decisions on values; the state belongs to one output stream and is owned by the
// thread that runs the task.

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace vidmaro::engine::task {

enum class Sync { Cfr, Vscfr, Vfr };

struct VideoSyncState {
    Sync mode = Sync::Cfr;
    int64_t nextPts = 0;  // the output time stamp of the next picture, in encoder ticks
    bool anyOut = false;  // a picture went out already
    int64_t lastNb0[3] = {0, 0, 0}; // how often the previous picture was repeated, lately
};

// What one picture turns into.
struct VideoSyncStep {
    int64_t copies = 1;        // pictures to encode for it (0: it is dropped)
    int64_t repeatsOfLast = 0; // of them, copies of the previous picture that come first
    bool tooLarge = false;     // a gap not filled (logged, the picture is left out)
};

// A picture's time in encoder ticks: rounded at a finer time base and nudged off exact halves as
// the tool does, so that both pick the same pictures when the rate is converted.
double syncTicks(int64_t pts, AVRational pictureTimeBase, AVRational encoderTimeBase);

// A picture's length in encoder ticks: one frame at the filter output's rate (at most one tick),
// or, where ownTicks > 0 (the source picture's own duration, taken when the user set no filter),
// that.
double syncDuration(AVRational filterRate, AVRational encoderTimeBase, int64_t ownTicks);

// The step for a picture at `ticks` lasting `duration` (both in encoder ticks), updating the
// state. knownInputSeconds: the input's length (0 when unknown); a gap of more than 10 s to a
// picture far beyond it (a damaged time stamp) is not filled, nor a gap of more than 3,240,000
// pictures (the tool's bound).
VideoSyncStep videoSyncStep(VideoSyncState &s, double ticks, double duration, AVRational encoderTimeBase,
                            double knownInputSeconds);

// At the end of the stream a constant rate repeats the last picture as often as it was lately
// repeated (the median of the last three counts).
int64_t endOfStreamRepeats(const VideoSyncState &s);

} // namespace vidmaro::engine::task
