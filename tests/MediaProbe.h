#pragma once
// What ffprobe and ffmpeg say of an output: its duration, its streams, one of its frames.

#include "TestMedia.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QStringList>

namespace mediatest {

// SHA-256 of a file's bytes; empty when it cannot be read.
inline QByteArray fileChecksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Seconds of a media file as ffprobe reports them; negative when it cannot tell.
inline double probeDuration(const QString &path)
{
    QString out;
    const int rc = testmedia::runTool(QStringLiteral("ffprobe"),
                                      {"-v", "error", "-show_entries", "format=duration", "-of",
                                       "default=noprint_wrappers=1:nokey=1", path},
                                      &out);
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    return rc == 0 && ok ? d : -1;
}

// "codec_name,codec_type,width,height" of each stream, as ffprobe reads the file (audio
// streams end after their type).
inline QStringList probeStreams(const QString &path)
{
    QString out;
    testmedia::runTool(QStringLiteral("ffprobe"),
                       {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height", "-of",
                        "csv=p=0", path},
                       &out);
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &l : lines)
        l = l.trimmed();
    return lines;
}

// The frame of a video at `seconds`, as a 32-bit image (null when there is none).
inline QImage frameAt(const QString &file, double seconds)
{
    const QString png = QDir(testmedia::dataDir())
                            .absoluteFilePath(QStringLiteral("probe_%1_%2.png")
                                                  .arg(QFileInfo(file).completeBaseName())
                                                  .arg(int(seconds * 1000)));
    QFile::remove(png);
    testmedia::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-ss", QString::number(seconds), "-i", file,
                                                  "-frames:v", "1", png});
    return QImage(png).convertToFormat(QImage::Format_ARGB32);
}

// Pixels in r within `tol` of colour c in every channel.
inline int countNear(const QImage &img, const QRect &r, const QColor &c, int tol)
{
    const QRect area = r.intersected(img.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            n += qAbs(qRed(p) - c.red()) <= tol && qAbs(qGreen(p) - c.green()) <= tol &&
                 qAbs(qBlue(p) - c.blue()) <= tol;
        }
    return n;
}

} // namespace mediatest
