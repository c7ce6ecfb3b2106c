/*
 * Converts between slider positions, microsecond time stamps and range-bar pixels, and derives
 * frame counts and step sizes. Each function returns 0 or a fallback on zero, negative or unknown
 * input.
 */
#include "editwindow/NavigationRules.h"

#include <cmath>

namespace vidmaro::nav {

namespace {
// Nearest, halves to even (the default rounding mode).
int64_t roundEven(long double v)
{
    // 2.5 gives 2, 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyintl(v));
}
} // namespace

QString timeText(int64_t t)
{
    // 3723456789 µs gives "01:02:03.456"; hours are not wrapped at 24.
    const int64_t secs = t / 1000000;
    const long long hours = secs / 60 / 60;
    const long long minutes = (secs / 60) % 60;
    const long long seconds = secs % 60;
    const long long millis = ((t % 1000000) * 1000) / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", hours, minutes, seconds, millis);
}

QString shortTimeText(int64_t t)
{
    // Drops the milliseconds: "01:02:03".
    return timeText(t).left(8);
}

int64_t positionToTime(int64_t p, int64_t max, int64_t duration)
{
    if (max <= 0)
        return 0;
    // Position 250 of 1000 on a 10,000,000 µs source gives 2,500,000.
    return roundEven(static_cast<long double>(p) / max * duration);
}

int64_t positionToTimeTrunc(int64_t p, int64_t max, int64_t duration)
{
    if (max <= 0)
        return 0;
    return static_cast<int64_t>(std::truncl(static_cast<long double>(p) / max * duration));
}

int64_t timeToPosition(int64_t t, int64_t max, int64_t duration)
{
    if (duration <= 0)
        return 0;
    // The product is formed without overflow even for very long sources.
    const int64_t p = roundEven(static_cast<long double>(t) * max / duration);
    // A time past the duration is capped at max.
    return p > max ? max : p;
}

int barPixel(int64_t p, double barPixelsPerFrame)
{
    return static_cast<int>(std::trunc(static_cast<double>(p) * barPixelsPerFrame));
}

int64_t mouseToPosition(int x, double barPixelsPerFrame)
{
    if (!(barPixelsPerFrame > 0))
        return 0;
    // x 108 at 0.5 pixels per frame gives (108 − 8) / 0.5 = 200.
    return roundEven((x - 8) / static_cast<long double>(barPixelsPerFrame));
}

int64_t hintPosition(int x, double barPixelsPerFrame)
{
    if (!(barPixelsPerFrame > 0))
        return 0;
    // x 100 at 0.5 pixels per frame gives 200 − 2 = 198.
    return roundEven(x / static_cast<long double>(barPixelsPerFrame) - 2);
}

int frameCount(const StreamFacts &s, int previous)
{
    const bool durationKnown = s.fileDuration != kNoValue;
    if (s.videoStreamCount >= 1 && s.frameRateDen >= 1) {
        const long double fps = static_cast<long double>(s.frameRateNum) / s.frameRateDen;
        if (s.durationScaled > 0)
            return static_cast<int>(roundEven(s.durationScaled / 1000000.0L * fps));
        if (durationKnown)
            return static_cast<int>(roundEven(s.fileDuration / 1000000.0L * fps));
        return previous;
    }
    if (durationKnown)
        return static_cast<int>(roundEven(s.fileDuration / 1000000.0L * 10.0L));
    return previous;
}

int pageStep(int max, int keyFrameInterval)
{
    if (max < 10)
        return 2;
    if (max < 100)
        return 5;
    // Under 10 frames the step is 2, under 100 it is 5, else one keyframe interval.
    return keyFrameInterval;
}

int keyFrameInterval(int64_t pts, int frameCount, int64_t duration)
{
    if (duration <= 0)
        return 0;
    // pts 2,000,000 with 250 frames over 10,000,000 µs gives 50.
    return static_cast<int>(roundEven(static_cast<long double>(pts) * frameCount / duration));
}

int singleStepsInsteadOfKeyFrame(int64_t currentPos, int keyFrameInterval, int max)
{
    if (currentPos + keyFrameInterval > max || keyFrameInterval < 1)
        return keyFrameInterval / 4 < 1 ? 0 : keyFrameInterval / 4;
    return -1;
}

} // namespace vidmaro::nav
