/*
 * Pure bookkeeping over FileClock and StreamClock records, with every sum and difference
 * saturating. Per packet, the caller runs correctPacket first: it undoes wraps, applies the file
 * offset, and takes out jumps by moving that offset. beginPacket then seeds or overwrites the
 * stream's current and expected stamps. While decoding, beginDecodeStep plus endVideoStep or
 * soundFrameDecoded move the expected stamps on; copied packets move them through packetCopied.
 * Record values are in microseconds, while the pts and dts passed in and out stay in the stream's
 * time base.
 */
#include "engine/InputClock.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace vidmaro::engine {

namespace {

// The microsecond time base of every record value; toMicro and fromMicro convert packet stamps to
// and from it.
constexpr AVRational kMicro{1, AV_TIME_BASE};

// Damaged files carry absurd values: the arithmetic saturates instead of overflowing, and never
// lands on the unknown mark.
int64_t add(int64_t a, int64_t b)
{
    int64_t r;
    // On overflow the result saturates toward the sign of b (INT64_MAX + 1 gives INT64_MAX). The
    // low end stops at INT64_MIN + 1 because INT64_MIN is kNoStamp.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN + 1;
    return r == kNoStamp ? kNoStamp + 1 : r;
}

int64_t sub(int64_t a, int64_t b)
{
    // a - b overflows upward only when b is negative, hence INT64_MAX in that case.
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN + 1;
    return r == kNoStamp ? kNoStamp + 1 : r;
}

// kNoStamp passes through unscaled rather than being rescaled into some other huge negative value.
int64_t toMicro(int64_t t, AVRational tb)
{
    return t == kNoStamp ? kNoStamp : av_rescale_q(t, tb, kMicro);
}

int64_t fromMicro(int64_t t, AVRational tb)
{
    return t == kNoStamp ? kNoStamp : av_rescale_q(t, kMicro, tb);
}

// Strict on both sides: a delta exactly equal to the threshold is not beyond it.
bool beyond(int64_t delta, int64_t threshold)
{
    return delta < -threshold || delta > threshold;
}

} // namespace

// Unknown starts are skipped. {kNoStamp, 5, 3} gives 3, and count 0 gives kNoStamp.
int64_t startOfStreamsInUse(const int64_t *starts, int count)
{
    int64_t earliest = kNoStamp;
    for (int i = 0; i < count; ++i)
        if (starts[i] != kNoStamp && (earliest == kNoStamp || starts[i] < earliest))
            earliest = starts[i];
    return earliest;
}

PacketCorrection correctPacket(FileClock &file, StreamClock &s, int64_t startInUse, int64_t &pts,
                               int64_t &dts)
{
    PacketCorrection c;
    const AVRational tb = s.timeBase;
    if (!s.wrapChecked && file.startTime != kNoStamp && s.wrapBits > 0 && s.wrapBits < 64) {
        // The demuxer's start counts streams the task does not use; with discontinuities the
        // start of the streams in use is taken instead, before anything was corrected.
        if (s.nextDts == kNoStamp && file.offset == -file.startTime && file.discontinuities &&
            startInUse != kNoStamp && startInUse > file.startTime) {
            // Example: demuxer start 1 s, streams in use from 1.5 s. The offset goes from -1000000
            // to -1500000 and startMovedBy is 500000.
            c.startMovedBy = sub(startInUse, file.startTime);
            file.offset = -startInUse;
        }
        // Time stamps more than half a wrap after the start lie before it, one wrap back. Checked
        // until a packet of the stream needs no correction.
        const uint64_t wrap = uint64_t(1) << s.wrapBits;
        // For 33 bits, wrap is 8589934592 and half is 4294967296, both in time base units.
        const int64_t half = int64_t(wrap >> 1);
        const int64_t start = fromMicro(file.startTime, tb);
        // False when start + wrap would overflow as a signed value; no unwrapping is attempted
        // then.
        const bool canWrap = int64_t(uint64_t(start) + wrap) > start;
        s.wrapChecked = true;
        // Example with start 0 and 33 bits: dts 8589000000 exceeds half and becomes -934592.
        // wrapChecked goes back to false, so the next packet is checked as well.
        if (canWrap && dts != kNoStamp && dts > add(start, half)) {
            dts = int64_t(uint64_t(dts) - wrap);
            s.wrapChecked = false;
            c.unwrapped = true;
        }
        if (canWrap && pts != kNoStamp && pts > add(start, half)) {
            pts = int64_t(uint64_t(pts) - wrap);
            s.wrapChecked = false;
            c.unwrapped = true;
        }
    }

    // The file offset applies to every stream of the file, so it is converted into this stream's
    // time base; unknown stamps stay unknown.
    const int64_t offset = fromMicro(file.offset, tb);
    if (dts != kNoStamp)
        dts = add(dts, offset);
    if (pts != kNoStamp)
        pts = add(pts, offset);

    // Removes delta µs from the file offset, which affects all later packets of the file, and from
    // this packet's stamps. It is called only when dts is known.
    auto takeOut = [&](int64_t delta) {
        file.offset = sub(file.offset, delta);
        const int64_t d = fromMicro(delta, tb);
        dts = sub(dts, d);
        if (pts != kNoStamp)
            pts = sub(pts, d);
    };
    // Rounded to nearest; AV_ROUND_PASS_MINMAX leaves INT64_MIN and INT64_MAX unscaled.
    auto dtsMicro = [&] {
        return dts == kNoStamp
                   ? kNoStamp
                   : av_rescale_q_rnd(dts, tb, kMicro, AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    };

    // The stream's first packet far from the last packet of the file: a jump between streams.
    int64_t at = dtsMicro();
    // Example: a second stream's first packet at 40 s after the last packet at 2 s. Delta 38 s
    // exceeds 10 s, so 38 s is taken from the offset and this packet lands at 2 s.
    if (at != kNoStamp && s.nextDts == kNoStamp && file.discontinuities && file.lastDts != kNoStamp) {
        const int64_t delta = sub(at, file.lastDts);
        if (beyond(delta, kJumpThresholdUs)) {
            takeOut(delta);
            c.jumpBetween = delta;
        }
    }

    // Far from where the stream was expected, or back behind where it already is.
    at = dtsMicro();
    // Example in a discontinuous format: expected 5 s, packet at 4.85 s, current 5 s. 4.85 + 0.1
    // is below 5, so delta -150000 is taken out and the packet moves to 5 s.
    if (at != kNoStamp && s.nextDts != kNoStamp) {
        const int64_t delta = sub(at, s.nextDts);
        if (file.discontinuities) {
            const int64_t current = std::max(s.pts, s.dts);
            if (beyond(delta, kJumpThresholdUs) ||
                (current != kNoStamp && add(at, AV_TIME_BASE / 10) < current)) {
                takeOut(delta);
                c.jumpWithin = delta;
            }
        } else {
            // Other formats correct nothing: a stamp more than 30 hours from the expected dts is
            // only made unknown. The pts is compared against the expected dts as well.
            if (beyond(delta, kErrorThresholdUs)) {
                dts = kNoStamp;
                c.dtsDropped = true;
            }
            if (pts != kNoStamp && beyond(sub(toMicro(pts, tb), s.nextDts), kErrorThresholdUs)) {
                pts = kNoStamp;
                c.ptsDropped = true;
            }
        }
    }

    // The last dts is taken after correction, so the next stream's first-packet check compares
    // corrected times.
    if (dts != kNoStamp)
        file.lastDts = toMicro(dts, tb);
    return c;
}

// Example: a delay of 2 frames at 25/1 gives -2 * 1000000 / 25 = -80000 µs. An invalid delay or
// rate gives 0.
int64_t firstDtsGuess(int delayFrames, AVRational averageRate)
{
    if (delayFrames <= 0 || averageRate.num <= 0 || averageRate.den <= 0)
        return 0;
    const double us = -double(delayFrames) * AV_TIME_BASE / av_q2d(averageRate);
    if (!std::isfinite(us) || us < -9.0e18)
        return 0; // a rate near zero from a damaged header: no guess
    return int64_t(us);
}

// Only the first call seeds dts and pts. Later calls fill the expected stamps only while they are
// unknown. A known packet dts then overrides both dts and nextDts, and for decoded video the pts
// is left to the decoder.
void beginPacket(StreamClock &s, int64_t firstDts, int64_t packetPts, int64_t packetDts)
{
    if (!s.sawFirst) {
        s.dts = firstDts;
        s.pts = 0;
        // A copied stream starts where its first packet is shown.
        if (packetPts != kNoStamp && !s.decoded) {
            // Example: packet pts 3600 at 1/90000 is 40000 µs, so a copied stream with firstDts 0
            // starts with dts = pts = 40000.
            s.dts = add(s.dts, toMicro(packetPts, s.timeBase));
            s.pts = s.dts;
        }
        s.sawFirst = true;
    }
    if (s.nextDts == kNoStamp)
        s.nextDts = s.dts;
    if (s.nextPts == kNoStamp)
        s.nextPts = s.pts;
    if (packetDts != kNoStamp) {
        s.nextDts = s.dts = toMicro(packetDts, s.timeBase);
        if (!s.video || !s.decoded)
            s.nextPts = s.pts = s.dts;
    }
}

void beginDecodeStep(StreamClock &s)
{
    s.pts = s.nextPts;
    s.dts = s.nextDts;
}

// A frame's own pts overrides the current one. nextDts advances by the packet duration, or becomes
// unknown when that duration is 0 or dts is unknown. nextPts advances by the frame's duration
// (3600 at 1/90000 is 40000 µs), else by the packet duration.
void endVideoStep(StreamClock &s, bool advanceDts, int64_t durationDts, bool gotFrame, int64_t framePts,
                  int64_t frameDurationPts)
{
    if (gotFrame && framePts != kNoStamp)
        s.nextPts = s.pts = toMicro(framePts, s.timeBase);
    if (advanceDts) {
        if (s.dts != kNoStamp && durationDts != 0)
            s.nextDts = add(s.nextDts, durationDts);
        else
            s.nextDts = kNoStamp;
    }
    if (gotFrame && s.nextPts != kNoStamp)
        s.nextPts =
            add(s.nextPts, frameDurationPts > 0 ? toMicro(frameDurationPts, s.timeBase) : durationDts);
}

void soundFrameDecoded(StreamClock &s, int nbSamples, int sampleRate)
{
    if (sampleRate <= 0 || nbSamples <= 0)
        return;
    // Truncating division: 1024 samples at 48000 Hz give 21333 µs.
    const int64_t d = int64_t(AV_TIME_BASE) * nbSamples / sampleRate;
    if (s.nextPts != kNoStamp)
        s.nextPts = add(s.nextPts, d);
    if (s.nextDts != kNoStamp)
        s.nextDts = add(s.nextDts, d);
}

// The expected stamp becomes the current one and then advances by the duration; pts always follows
// dts for copied packets.
void packetCopied(StreamClock &s, int64_t durationUs)
{
    s.dts = s.nextDts;
    if (s.nextDts != kNoStamp)
        s.nextDts = add(s.nextDts, durationUs);
    s.pts = s.dts;
    s.nextPts = s.nextDts;
}

// A negative frame size counts as 0. Example: 1152 samples at 44100 Hz give 26122 µs; a negative
// packet duration gives 0.
int64_t copiedSoundDuration(int frameSize, int sampleRate, int64_t packetDurationUs)
{
    if (sampleRate > 0)
        return int64_t(AV_TIME_BASE) * std::max(frameSize, 0) / sampleRate;
    return std::max<int64_t>(packetDurationUs, 0);
}

// Example: rate 30000/1001 with ticks 1 and ticks per frame 1 gives 1000000 * 1001 / 30000 = 33366
// µs. Ticks and ticks per frame below 1 count as 1.
int64_t pictureDuration(int64_t packetDurationUs, AVRational decoderRate, int ticks, int ticksPerFrame)
{
    if (packetDurationUs != 0)
        return packetDurationUs;
    if (decoderRate.num <= 0 || decoderRate.den <= 0)
        return 0;
    return int64_t(AV_TIME_BASE) * decoderRate.den * std::max(ticks, 1) / decoderRate.num /
           std::max(ticksPerFrame, 1);
}

// Example: guessed 25/26 against stamps at 25. 0.96 is below 17.5, 25 is not above 210, and 25 /
// 0.96 = 26 is not near 2, so 25 is taken. Guessed 25 against 50 gives a ratio of 2, so 25 stays.
AVRational inputFrameRate(AVRational guessed, AVRational stampRate)
{
    if (guessed.num <= 0 || guessed.den <= 0 || stampRate.num <= 0 || stampRate.den <= 0)
        return guessed;
    const double g = av_q2d(guessed);
    const double r = av_q2d(stampRate);
    // Not the header-over-time-stamps case, or time stamps in ticks rather than frames.
    if (g >= 0.7 * r || r > 210)
        return guessed;
    // Frames counted against fields: the header is right.
    if (std::abs(r / g - 2.0) < 0.02)
        return guessed;
    return stampRate;
}

} // namespace vidmaro::engine
