#pragma once
// The edit window's arithmetic between its three scales: slider positions (one step per frame),
// time stamps in microseconds and pixels of the range bar; plus the time text.
// Rounding: nearest with halves to even unless a function says it truncates. A zero or
// negative Max or duration never divides: such conversions give 0.

#include <QString>
#include <cstdint>
#include <limits>

namespace vidmaro::nav {

inline constexpr int64_t kNotSet = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kNoValue = std::numeric_limits<int64_t>::min();

// "%.2d:%.2d:%.2d.%.3d" of hours, minutes, seconds, milliseconds; truncating, hours not wrapped.
QString timeText(int64_t t);
// First 8 characters (hours:minutes:seconds), as the cut list shows it.
QString shortTimeText(int64_t t);

// t = round(p / max × duration).
int64_t positionToTime(int64_t p, int64_t max, int64_t duration);
// t = trunc(p / max × duration), used where the proposal and the end text truncate.
int64_t positionToTimeTrunc(int64_t p, int64_t max, int64_t duration);
// p = round(t × max / duration), lowered to max (no lower bound).
int64_t timeToPosition(int64_t t, int64_t max, int64_t duration);
// x = trunc(p × barPixelsPerFrame).
int barPixel(int64_t p, double barPixelsPerFrame);
// Mouse x on the slider to position: round((x − 8) / barPixelsPerFrame).
int64_t mouseToPosition(int x, double barPixelsPerFrame);
// Position shown as hint while the mouse moves: round(x / barPixelsPerFrame − 2).
int64_t hintPosition(int x, double barPixelsPerFrame);

struct StreamFacts {
    int videoStreamCount = 0;
    int frameRateNum = 0;
    int frameRateDen = 0;
    int64_t durationScaled = 0;      // µs, of the first video stream
    int64_t fileDuration = kNoValue; // µs, or kNoValue
};
// Slider steps of a source: frames from the stream duration (or the file duration) and the
// frame rate, or ten steps per second without video; keeps `previous` when nothing is known.
int frameCount(const StreamFacts &s, int previous);

// Page step of the slider: 2 below 10, 5 below 100, else the key-frame spacing.
int pageStep(int max, int keyFrameInterval);

// Slider position of a time stamp for the key-frame probe: round(pts × frameCount / duration).
int keyFrameInterval(int64_t pts, int frameCount, int64_t duration);

// Forward key-frame step: how many single frames to show instead of seeking to the next key
// frame, or -1 when the next key frame is to be decoded.
int singleStepsInsteadOfKeyFrame(int64_t currentPos, int keyFrameInterval, int max);

// Hold-to-repeat: the countdown a press starts with; a step is made on a tick that takes it
// to 0 or below.
inline constexpr int kRepeatCountdown = 5;

} // namespace vidmaro::nav
