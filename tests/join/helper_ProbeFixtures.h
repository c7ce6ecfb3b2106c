/*
 * Generated media files for the ffprobe tests, each paired with the exact summary text and the
 * codecs and frame size expected from it. Each entry gives the ffmpeg arguments that make the file
 * from lavfi's generated picture and sound sources. Empty strings mark a codec or frame size that
 * must come out empty.
 */
#pragma once
// Small media files for the ffprobe tests, with the stream summary each must give.

#include "TestMedia.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace probefixtures {

// A missing audio codec or frame size is an empty QString.
struct ProbeFixture {
    QString tag;
    QString file;
    QStringList ffmpegArgs;
    // Pairs of " - key=value"; " -    - " opens each further audio stream's values.
    QString summary;
    QString videoCodec;
    QString audioCodec;
    QString frameSize;
};

inline QList<ProbeFixture> all()
{
    const QString lavfi = QStringLiteral("lavfi");
    // 30000/1001 is 29.97 frames per second, which the summary gives as frame_rate=29. In the
    // two-audio file, "-ac:a:0 2" makes the first sound stereo (channels=2), while the second
    // stays mono.
    return {
        {QStringLiteral("video and audio"),
         QStringLiteral("probe_va.mp4"),
         {"-f", lavfi, "-i", "testsrc2=s=64x48:r=25:d=0.4", "-f", lavfi, "-i", "sine=d=0.4:sample_rate=44100",
          "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"},
         QStringLiteral(" - vcodec_name=h264 - width=64 - height=48 - frame_rate=25 -    - acodec_name=aac"
                        " - sample_rate=44100 - channels=1"),
         QStringLiteral("h264"),
         QStringLiteral("aac"),
         QStringLiteral("64x48")},
        // Only one stream: its codec counts as the video codec, whatever its type.
        {QStringLiteral("audio only"),
         QStringLiteral("probe_a.flac"),
         {"-f", lavfi, "-i", "sine=d=0.3:sample_rate=22050", "-c:a", "flac"},
         QStringLiteral(" - vcodec_name=flac - sample_rate=22050 - channels=1"),
         QStringLiteral("flac"),
         QString(),
         QString()},
        {QStringLiteral("video only, NTSC rate"),
         QStringLiteral("probe_v.avi"),
         {"-f", lavfi, "-i", "testsrc2=s=48x32:r=30000/1001:d=0.3", "-c:v", "mpeg4"},
         QStringLiteral(" - vcodec_name=mpeg4 - width=48 - height=32 - frame_rate=29"),
         QStringLiteral("mpeg4"),
         QString(),
         QStringLiteral("48x32")},
        // The last audio stream's codec wins.
        {QStringLiteral("two audio streams"),
         QStringLiteral("probe_two_audio.mkv"),
         {"-f",     lavfi,   "-i",      "testsrc2=s=32x32:r=10:d=0.3",
          "-f",     lavfi,   "-i",      "sine=d=0.3:sample_rate=48000",
          "-f",     lavfi,   "-i",      "sine=d=0.3:sample_rate=32000",
          "-map",   "0",     "-map",    "1",
          "-map",   "2",     "-ac:a:0", "2",
          "-c:v",   "mpeg4", "-c:a:0",  "aac",
          "-c:a:1", "ac3"},
         QStringLiteral(" - vcodec_name=mpeg4 - width=32 - height=32 - frame_rate=10 -    - acodec_name=aac"
                        " - sample_rate=48000 - channels=2 -    - acodec_name=ac3 - sample_rate=32000"
                        " - channels=1"),
         QStringLiteral("mpeg4"),
         QStringLiteral("ac3"),
         QStringLiteral("32x32")},
    };
}

} // namespace probefixtures
