#pragma once
// Small videos for the fast-join tests: 1 s of testsrc2 (64x48, 10 fps, MPEG-4 Visual) with a
// sine tone (AAC) at a chosen sample rate, copied under any name into any folder.

#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace joinmedia {

inline QString clip(int sampleRate = 44100)
{
    const QString rate = QString::number(sampleRate);
    return testmedia::fixture(QStringLiteral("join_clip_%1.mp4").arg(sampleRate),
                              {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=1:sample_rate=" + rate, "-c:v", "mpeg4",
                               "-c:a", "aac", "-shortest"});
}

// A copy of the clip at path (folders are made); empty when that fails.
inline QString copyTo(const QString &path, int sampleRate = 44100)
{
    const QString source = clip(sampleRate);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path))
        return {};
    return path;
}

inline QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace joinmedia
