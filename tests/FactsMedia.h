#pragma once
// Sources whose streams carry facts the ffmpeg tool keeps when it converts: interlaced pictures
// (an MPEG-2 TS as TV recorders write it, an H.264 TS as AVCHD cameras do, a PAL DV tape), colour
// tags (BT.709, full range), a MOV with a timecode track and an MP3 with its tags. Small (1-2 s),
// made by the ffmpeg tool once into the test data folder.

#include "TestMedia.h"

namespace factsmedia {

// 2 s MPEG-2 320x240 at 25 fps coded interlaced, top field first, with MP2 sound, in MPEG-TS.
inline QString interlacedTs()
{
    return testmedia::fixture(QStringLiteral("facts_1080i.ts"),
                              {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=d=2", "-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1", "-c:a",
                               "mp2", "-f", "mpegts"});
}

// 2 s H.264 320x240 at 25 fps coded interlaced (top field first) with AAC, in MPEG-TS as .m2ts.
inline QString avchd()
{
    return testmedia::fixture(QStringLiteral("facts_avchd.m2ts"),
                              {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=d=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                               "-flags", "+ildct+ilme", "-top", "1", "-c:a", "aac", "-f", "mpegts"});
}

// 1 s PAL DV (720x576, bottom field first) with 48 kHz PCM sound.
inline QString palDv()
{
    return testmedia::fixture(QStringLiteral("facts_pal.dv"),
                              {"-f", "lavfi", "-i", "testsrc=s=720x576:r=25:d=1", "-f", "lavfi", "-i",
                               "sine=d=1:r=48000", "-target", "pal-dv"});
}

// 2 s H.264 320x240 tagged BT.709 (primaries, transfer, matrix), limited range.
inline QString bt709()
{
    return testmedia::fixture(QStringLiteral("facts_bt709.mp4"),
                              {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc",
                               "bt709", "-colorspace", "bt709"});
}

// The same tagged BT.709 in full range (decoded as yuvj420p).
inline QString fullRange()
{
    return testmedia::fixture(QStringLiteral("facts_full.mp4"),
                              {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-c:v", "libx264", "-preset",
                               "ultrafast", "-pix_fmt", "yuv420p", "-color_range", "pc", "-color_primaries",
                               "bt709", "-color_trc", "bt709", "-colorspace", "bt709"});
}

// 2 s MPEG-4 with AAC in MOV whose timecode track starts at 01:00:00:00.
inline QString timecodeMov()
{
    return testmedia::fixture(QStringLiteral("facts_tc.mov"),
                              {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=d=2", "-c:v", "mpeg4", "-c:a", "aac", "-timecode", "01:00:00:00"});
}

// 2 s MP3 tagged title "Lied", artist "Anna", album "Alben" (ID3v2.3), no cover.
inline QString song()
{
    return testmedia::fixture(QStringLiteral("facts_song.mp3"),
                              {"-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame", "-metadata", "title=Lied",
                               "-metadata", "artist=Anna", "-metadata", "album=Alben", "-id3v2_version", "3"});
}

} // namespace factsmedia
