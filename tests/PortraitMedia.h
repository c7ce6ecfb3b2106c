#pragma once
// A clip as a phone held upright stores it: the picture lying (1280x720) and in the track header
// the display matrix that turns it a quarter clockwise for showing, 720x1280 upright ("rotation of
// -90.00 degrees" in ffprobe's words). The upright picture is blue with a red block in its
// top-left corner, so that a picture turned the wrong way or mirrored shows the block elsewhere.
// The ffmpeg tool of this version writes no such matrix itself (a "rotate" tag is dropped), so it
// is written into the file's tkhd box.

#include "TestMedia.h"

#include <QColor>
#include <QImage>
#include <QtEndian>

extern "C" {
#include <libavutil/display.h>
}

namespace portraitmedia {

inline constexpr int kUprightWidth = 720;
inline constexpr int kUprightHeight = 1280;
inline constexpr int kBlock = 160; // side of the red block, upright top-left

inline QString clip()
{
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(QStringLiteral("portrait_phone.mp4"));
    if (QFileInfo(path).size() > 0)
        return path;
    const QString lying = testmedia::fixture(
        QStringLiteral("portrait_phone_lying.mp4"),
        {"-f", "lavfi", "-i",
         QStringLiteral("color=c=blue:s=%1x%2:r=10:d=1,drawbox=x=0:y=0:w=%3:h=%3:color=red:t=fill,"
                        "transpose=cclock")
             .arg(kUprightWidth)
             .arg(kUprightHeight)
             .arg(kBlock),
         "-c:v", "libx264", "-preset", "ultrafast", "-g", "5", "-pix_fmt", "yuv420p"});
    QFile in(lying);
    if (lying.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    // tkhd (version 0): 4 bytes each of version/flags, times, track, reserved, duration, then
    // 8 reserved, layer, group, volume, reserved (2 each), then the 3x3 matrix.
    const qsizetype tkhd = data.indexOf("tkhd");
    if (tkhd < 0 || data.at(tkhd + 4) != 0)
        return {};
    int32_t m[9];
    av_display_rotation_set(m, 90);
    for (int i = 0; i < 9; ++i)
        qToBigEndian(m[i], data.data() + tkhd + 4 + 4 + 4 * 5 + 8 + 8 + 4 * i);
    QFile out(path + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return {};
    out.close();
    if (!QFile::rename(path + QStringLiteral(".part"), path))
        return {};
    return path;
}

// What ffprobe says of the clip's first video stream (its side data included).
inline QString probeText(const QString &file)
{
    QString out;
    testmedia::runTool(QStringLiteral("ffprobe"), {"-hide_banner", "-select_streams", "v:0", "-show_streams", file},
                       &out);
    return out;
}

inline bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
inline bool isBlue(const QColor &c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}
inline bool isBlack(const QColor &c)
{
    return c.red() < 40 && c.green() < 40 && c.blue() < 40;
}

// The picture is upright: red only in the top-left corner, at any size of it (w x h of the clip's
// upright picture scaled). Empty when so, else what was found.
inline QString uprightProblem(const QImage &img)
{
    if (img.isNull())
        return QStringLiteral("no picture");
    const int w = img.width(), h = img.height();
    const int dx = std::max(1, w * kBlock / kUprightWidth / 4), dy = std::max(1, h * kBlock / kUprightHeight / 4);
    const QColor tl = img.pixelColor(dx, dy), tr = img.pixelColor(w - 1 - dx, dy);
    const QColor bl = img.pixelColor(dx, h - 1 - dy), br = img.pixelColor(w - 1 - dx, h - 1 - dy);
    if (isRed(tl) && isBlue(tr) && isBlue(bl) && isBlue(br))
        return {};
    return QStringLiteral("%1x%2 corners tl %3 tr %4 bl %5 br %6")
        .arg(w)
        .arg(h)
        .arg(tl.name(), tr.name(), bl.name(), br.name());
}

} // namespace portraitmedia
