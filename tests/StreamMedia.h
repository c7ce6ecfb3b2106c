#pragma once
// Sources with more than one picture and one sound stream, made by the ffmpeg tool: a TV
// recording in MKV (two sound tracks, two subtitles, chapters, recording date and title), a
// phone clip in MP4 (mov_text subtitle and a cover picture) and an MP3 with tags and a cover.
// Each is made once into the test data folder.

#include "TestMedia.h"

#include <QFile>
#include <QTextStream>

namespace streammedia {

// Writes a small text file into the data folder unless it is there; returns its path.
inline QString textFile(const QString &name, const QByteArray &text)
{
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(name);
    QFile f(path);
    if (f.exists() && f.size() == text.size())
        return path;
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    return path;
}

// Two cues: "Hallo Welt" 0.5 .. 1.5 s, "Zweite Zeile" 2.0 .. 3.5 s.
inline QString srt()
{
    return textFile(QStringLiteral("streams_cues.srt"),
                    "1\n00:00:00,500 --> 00:00:01,500\nHallo Welt\n\n"
                    "2\n00:00:02,000 --> 00:00:03,500\nZweite Zeile\n");
}

// Title, recording date and two chapters: "Anfang" 0 .. 2 s, "Ende" 2 .. 4 s.
inline QString ffmetadata()
{
    return textFile(QStringLiteral("streams_meta.txt"),
                    ";FFMETADATA1\ntitle=Tatort\ncreation_time=2024-05-01T20:15:00.000000Z\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Anfang\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Ende\n");
}

// 4 s, 320x240 H.264 at 25 fps; #0:1 AC3 5.1 48 kHz (deu, "Deutsch", default), #0:2 AAC stereo
// 44.1 kHz (eng), #0:3 SRT (deu, default), #0:4 ASS (eng); chapters and tags as ffmetadata().
inline QString tvRecording()
{
    const QString cues = srt(), meta = ffmetadata();
    if (cues.isEmpty() || meta.isEmpty())
        return {};
    return testmedia::fixture(
        QStringLiteral("streams_tv.mkv"),
        {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=4", "-f", "lavfi", "-i", "sine=f=440:d=4:r=48000",
         "-f", "lavfi", "-i", "sine=f=660:d=4:r=44100", "-i", cues, "-i", cues, "-i", meta,
         "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-map_metadata", "5",
         "-map_chapters", "5", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt",
         "yuv420p", "-c:a:0", "ac3", "-ac:a:0", "6", "-c:a:1", "aac", "-ac:a:1", "2", "-c:s:0", "srt",
         "-c:s:1", "ass", "-metadata:s:a:0", "language=deu", "-metadata:s:a:0", "title=Deutsch",
         "-metadata:s:a:1", "language=eng", "-metadata:s:s:0", "language=deu", "-metadata:s:s:1",
         "language=eng"});
}

// A 64x64 red PNG, the cover of the clips below.
inline QString coverPicture()
{
    return testmedia::fixture(QStringLiteral("streams_cover.png"),
                              {"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"});
}

// 3 s, 320x240 H.264, AAC mono, #0:2 mov_text (deu), #0:3 PNG cover (attached_pic); title "Urlaub".
inline QString phoneWithCover()
{
    const QString cues = srt(), cover = coverPicture();
    if (cues.isEmpty() || cover.isEmpty())
        return {};
    return testmedia::fixture(
        QStringLiteral("streams_phone.mp4"),
        {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=3", "-f", "lavfi", "-i", "sine=f=440:d=3", "-i", cues,
         "-i", cover, "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-c:v:0", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:v:1", "copy", "-disposition:v:1", "attached_pic", "-c:a",
         "aac", "-c:s", "mov_text", "-metadata:s:s:0", "language=deu", "-metadata", "title=Urlaub"});
}

// 2 s MP3 (title "Lied", artist "Anna", album "Alben") with the PNG cover as #0:1.
inline QString songWithCover()
{
    const QString cover = coverPicture();
    if (cover.isEmpty())
        return {};
    return testmedia::fixture(
        QStringLiteral("streams_song.mp3"),
        {"-f", "lavfi", "-i", "sine=d=2", "-i", cover, "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v",
         "copy", "-disposition:v", "attached_pic", "-metadata", "title=Lied", "-metadata", "artist=Anna",
         "-metadata", "album=Alben", "-id3v2_version", "3"});
}

} // namespace streammedia
