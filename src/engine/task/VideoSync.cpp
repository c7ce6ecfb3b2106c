/*
 * Converts picture time stamps and lengths into encoder ticks, then decides how many copies of
 * each picture the encoder gets. All state between calls lives in the caller's VideoSyncState.
 * videoSyncStep reads nextPts and anyOut, sets nextPts only in the Vscfr and Vfr branches, and
 * shifts each repeat count into lastNb0, which endOfStreamRepeats reads at the end.
 */
#include "engine/task/VideoSync.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/mathematics.h>
}

namespace vidmaro::engine::task {

double syncTicks(int64_t pts, AVRational ptb, AVRational etb)
{
    // Widens the encoder denominator to about 2^29 by 0 to 16 bits: den 25 (log2 4) asks for 25
    // bits and is clipped to 16; den 90000 (log2 16) gets 13.
    const int extraBits = av_clip(29 - av_log2(unsigned(etb.den)), 0, 16);
    double ticks = double(av_rescale_q(pts, ptb, AVRational{etb.num, etb.den << extraBits})) / double(1 << extraBits);
    // Moves values 2^-17 away from zero, so an exact half rounds outwards under llrint: 2.5
    // becomes 3.
    ticks += (ticks > 0 ? 1.0 : ticks < 0 ? -1.0 : 0.0) / double(1 << 17);
    return ticks;
}

double syncDuration(AVRational filterRate, AVRational etb, int64_t ownTicks)
{
    double duration = 0;
    if (filterRate.num > 0 && filterRate.den > 0)
        duration = 1.0 / (av_q2d(filterRate) * av_q2d(etb));
    // One frame at rate 50/1 with time base 1/25 is 0.5 tick and stays; rate 25/1 with base
    // 1/90000 gives 3600 and is cut to 1.
    duration = std::min(duration, 1.0);
    if (ownTicks > 0)
        duration = double(ownTicks);
    return duration;
}

VideoSyncStep videoSyncStep(VideoSyncState &s, double ticks, double duration, AVRational etb,
                            double knownInputSeconds)
{
    VideoSyncStep step;
    int64_t nbFrames = 1, nb0Frames = 0;
    double delta0 = ticks - double(s.nextPts);
    double delta = delta0 + duration;
    // A picture that starts before the free slot but ends after it is clipped to start at the
    // slot: nextPts 10, ticks 9.7, duration 1 gives ticks 10, duration 0.7.
    if (delta0 < 0 && delta > 0) {
        ticks = double(s.nextPts);
        duration += delta0;
        delta0 = 0;
    }
    Sync sync = s.mode;
    if (sync == Sync::Vscfr) {
        // A late first picture moves the clock to its own time, so no copies fill the gap before
        // it; after that Vscfr counts as Cfr.
        if (!s.anyOut && delta0 >= 0.5) {
            s.nextPts = llrint(ticks);
            delta0 = 0;
            delta = duration;
        }
        sync = Sync::Cfr;
    }
    if (sync == Sync::Cfr) {
        if (delta < -1.1)
            nbFrames = 0;
        else if (delta > 1.1) {
            // Delta 3.4 gives 3 copies; a delta0 of 2.4 makes llrint(1.8) = 2 of them repeats of
            // the previous picture.
            nbFrames = llrint(delta);
            if (delta0 > 1.1)
                nb0Frames = llrint(delta0 - 0.6);
        }
    } else {
        // A variable rate drops a picture ending 0.6 tick or more before the slot and jumps the
        // clock to one lying more than 0.6 tick after it.
        if (delta <= -0.6)
            nbFrames = 0;
        else if (delta > 0.6)
            s.nextPts = llrint(ticks);
    }
    nb0Frames = std::min(nb0Frames, nbFrames);
    s.lastNb0[2] = s.lastNb0[1];
    s.lastNb0[1] = s.lastNb0[0];
    s.lastNb0[0] = nb0Frames;
    constexpr int64_t kMaxDuplicates = 3600 * 30 * 30;
    const double gap = double(nbFrames - 1) * av_q2d(etb);
    const bool impossible =
        knownInputSeconds > 0 && gap > 10 && ticks * av_q2d(etb) > 2 * knownInputSeconds + 10;
    step.tooLarge = nbFrames > kMaxDuplicates || impossible;
    step.copies = nbFrames;
    step.repeatsOfLast = nb0Frames;
    return step;
}

int64_t endOfStreamRepeats(const VideoSyncState &s)
{
    const int64_t a = s.lastNb0[0], b = s.lastNb0[1], c = s.lastNb0[2];
    // Median of the three counts: 1, 3, 2 gives max(1, min(3, 2)) = 2.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

} // namespace vidmaro::engine::task
