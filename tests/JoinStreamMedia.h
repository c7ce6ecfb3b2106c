#pragma once
// TV recordings (streammedia::tvRecording) changed in one way each, for the fast join's stream
// check: the same streams under another name, one without the English sound, one whose second
// subtitle is SRT instead of ASS, one with the subtitles' languages swapped, one with German
// stereo instead of 5.1, and one with the subtitles before the sound. Made by the ffmpeg tool
// from the recording, the streams copied where nothing is to change.

#include "StreamMedia.h"

#include <QFile>

namespace joinstreams {

// A copy of the recording under another file name.
inline QString tvAgain()
{
    const QString tv = streammedia::tvRecording();
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("streams_tv_again.mkv"));
    if (tv.isEmpty())
        return {};
    if (QFileInfo(path).size() == QFileInfo(tv).size())
        return path;
    QFile::remove(path);
    return QFile::copy(tv, path) ? path : QString();
}

inline QString tvVariant(const QString &name, const QStringList &args)
{
    const QString tv = streammedia::tvRecording();
    if (tv.isEmpty())
        return {};
    return testmedia::fixture(name, QStringList{"-i", tv} + args);
}

// #0:2 (English AAC) left out: picture, German AC3, the two subtitles.
inline QString tvWithoutEnglish()
{
    return tvVariant(QStringLiteral("streams_tv_no_eng.mkv"), {"-map", "0", "-map", "-0:a:1", "-c", "copy"});
}

// #0:4 as SRT instead of ASS.
inline QString tvSubtitleSrt()
{
    return tvVariant(QStringLiteral("streams_tv_srt.mkv"), {"-map", "0", "-c", "copy", "-c:s:1", "srt"});
}

// The subtitles' languages swapped: #0:3 eng, #0:4 deu.
inline QString tvSubtitleLanguagesSwapped()
{
    return tvVariant(QStringLiteral("streams_tv_swapped.mkv"),
                     {"-map", "0", "-c", "copy", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1",
                      "language=deu"});
}

// #0:1 German AC3 in stereo instead of 5.1.
inline QString tvGermanStereo()
{
    return tvVariant(QStringLiteral("streams_tv_stereo.mkv"),
                     {"-map", "0", "-c", "copy", "-c:a:0", "ac3", "-ac:a:0", "2"});
}

// Picture, the two subtitles, then the two sound tracks.
inline QString tvSubtitlesFirst()
{
    return tvVariant(QStringLiteral("streams_tv_order.mkv"),
                     {"-map", "0:v", "-map", "0:s", "-map", "0:a", "-c", "copy"});
}

} // namespace joinstreams
