/*
 * Stands in for a decoder over a scripted clip. A cursor cur walks frames 0..frames−1: Decode and
 * the previous/next key-frame calls move it, and Seek parks it one frame before the key frame at
 * or before a time, so the next Decode yields that key frame. FrameInfo and CopyToBitmap read the
 * cursor and give no time and no picture until a frame has been decoded. Tests can reshape the
 * clip through the public fields before use, and the decode and seek calls append to calls.
 */
#pragma once
// A scripted frame source for the edit window's tests: frames i = 0..n−1 at
// firstPts + i × step µs, a key frame every keyEvery frames, pictures whose red channel is the
// frame number. Every call is logged, so tests can tell steps from seeks.

#include "editwindow/FrameSource.h"

#include <QStringList>

class FakeSource : public FrameSource {
public:
    QString name = QStringLiteral("/videos/clip.mp4");
    int frames = 100;
    int64_t step = 40000; // 25 fps
    int64_t firstPts = 0;
    int keyEvery = 10;
    int fpsNum = 25, fpsDen = 1;
    int width = 64, height = 48;
    int videoStreams = 1;
    // Example with the defaults: 100 frames × 40000 µs gives a duration of 4 s.
    int64_t durationOverride = 0; // 0: frames × step
    bool seekWorks = true;
    // −1 means nothing has been decoded yet.
    int cur = -1;
    bool closed = false;
    mutable QStringList calls;

    int64_t pts(int i) const { return firstPts + i * step; }
    int64_t duration() const { return durationOverride ? durationOverride : frames * step; }
    int frameAt(int64_t t) const
    {
        // Integer division truncates, then the index is clamped: t = 100000 gives 2, times before
        // firstPts give 0, and times past the end give frames − 1.
        int i = int((t - firstPts) / step);
        return std::clamp(i, 0, frames - 1);
    }

    QString FileName() const override { return name; }
    QString FileInfoText() const override { return QStringLiteral("Input #0, mov,mp4 from '%1'").arg(name); }
    TFileStreamInfo FileStreamInfo() const override { return {firstPts, duration()}; }
    TVideoStreamInfo FirstVideoStreamInfo() const override
    {
        TVideoStreamInfo v;
        v.CodecName = QStringLiteral("h264");
        v.Width = width;
        v.Height = height;
        v.FrameRate = {fpsNum, fpsDen};
        // With no video stream the stream duration is reported as 0, while the file duration stays
        // set.
        v.DurationScaled = videoStreams > 0 ? duration() : 0;
        return v;
    }
    int VideoStreamCount() const override { return videoStreams; }
    int FirstVideoStreamIndex() const override { return videoStreams > 0 ? 0 : -1; }
    int FirstAudioStreamIndex() const override { return 1; }
    bool Decode(int) override
    {
        calls << QStringLiteral("Decode");
        if (cur + 1 >= frames)
            return false;
        ++cur;
        return true;
    }
    bool DecodeNextKeyFrame(int) override
    {
        calls << QStringLiteral("NextKey");
        // k is the next multiple of keyEvery after cur: 13 gives 20 and 20 gives 30. Before any
        // decode (cur −1) the call goes to frame 0 instead; past the last frame it fails and
        // leaves cur unchanged.
        const int k = (cur / keyEvery + 1) * keyEvery;
        if (cur < 0 || k >= frames) {
            if (cur < 0 && frames > 0) {
                cur = 0;
                return true;
            }
            return false;
        }
        cur = k;
        return true;
    }
    bool DecodePreviousKeyFrame(int) override
    {
        calls << QStringLiteral("PrevKey");
        if (cur <= 0)
            return false;
        // Goes to the key frame strictly before cur: 13 gives 10, and 10 gives 0.
        cur = ((cur - 1) / keyEvery) * keyEvery;
        return true;
    }
    bool DecodePreviousFrame(int) override
    {
        calls << QStringLiteral("PrevFrame");
        if (cur <= 0)
            return false;
        --cur;
        return true;
    }
    bool Seek(int64_t t, TSeekFlags flags) override
    {
        calls << QStringLiteral("Seek %1 %2").arg(t).arg(flags);
        // A failing seek leaves cur where it was.
        if (!seekWorks)
            return false;
        // Lands before the key frame at or before t; the next Decode returns that key frame.
        cur = (frameAt(t) / keyEvery) * keyEvery - 1;
        return true;
    }
    // With nothing decoded there is no time, only the no-value marker.
    TFrameInfo FrameInfo() const override { return {cur >= 0 ? pts(cur) : AV_NOPTS_VALUE_US}; }
    bool CopyToBitmap(QImage &bitmap) const override
    {
        if (cur < 0)
            return false;
        bitmap = QImage(width, height, QImage::Format_ARGB32);
        // Red is cur mod 256, so frames up to 255 can be told apart by one pixel.
        bitmap.fill(QColor(cur % 256, 100, 50));
        return true;
    }
    void CloseFile() override { closed = true; }
};
