#pragma once
// What ffprobe and ffmpeg say of a media file: its format and streams as plain structs, one of its
// frames as an image. Every test reads media facts through probeMedia(), so there is one reading
// of ffprobe's output and one meaning of "not given".

#include "TestMedia.h"

#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRect>
#include <QStringList>
#include <QTemporaryFile>
#include <QVector>

#include <optional>

namespace mediatest {

// A rational as ffprobe writes it ("25/1", "16:9"); 0/0 when ffprobe leaves it out or says "N/A".
struct Ratio {
    qint64 num = 0;
    qint64 den = 0;

    friend bool operator==(const Ratio &, const Ratio &) = default;
    // Seconds of one frame when this is a frame rate; 0 when the rate is not known.
    double period() const { return num > 0 && den > 0 ? double(den) / double(num) : 0; }
    QString text(QChar separator = QLatin1Char('/')) const
    {
        return QStringLiteral("%1%2%3").arg(num).arg(separator).arg(den);
    }
    static Ratio parse(const QString &s)
    {
        qsizetype at = s.indexOf(QLatin1Char('/'));
        if (at < 0)
            at = s.indexOf(QLatin1Char(':'));
        bool okNum = false, okDen = false;
        Ratio r{s.left(at).toLongLong(&okNum), s.mid(at + 1).toLongLong(&okDen)};
        return at > 0 && okNum && okDen ? r : Ratio{};
    }
};

// QCOMPARE's message for a Ratio (found by argument-dependent lookup).
inline char *toString(const Ratio &r)
{
    return qstrdup(r.text().toUtf8().constData());
}

// One stream. Numbers ffprobe does not give stay 0 (sizes, sample rate, channels), -1 (counts, bit
// rate) or empty (start, duration).
struct StreamFacts {
    int index = -1;
    QString type;        // codec_type: "video", "audio", "subtitle", "data"
    QString codec;       // codec_name
    QString pixelFormat; // pix_fmt
    // Video: ffprobe's words ("tb", "progressive", "tv", "bt709"); empty when it leaves them out.
    QString fieldOrder, colorRange, colorSpace, colorTransfer, colorPrimaries;
    int width = 0;
    int height = 0;
    Ratio sampleAspect;  // sample_aspect_ratio
    Ratio displayAspect; // display_aspect_ratio
    Ratio frameRate;     // r_frame_rate
    Ratio avgFrameRate;  // avg_frame_rate
    int sampleRate = 0;
    int channels = 0;
    std::optional<double> start;    // seconds
    std::optional<double> duration; // seconds
    qint64 bitRate = -1;            // bit/s
    qint64 frames = -1;             // nb_frames, as the container says
    qint64 readPackets = -1;        // counted when probeMedia was asked for packets
    qint64 readFrames = -1;         // counted (decoded) when asked for frames
    QMap<QString, QString> tags;
    QStringList dispositions;       // the disposition flags set: "default", "attached_pic", ...
};

struct FormatFacts {
    QString name; // format_name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::optional<double> start;
    std::optional<double> duration;
    qint64 size = -1;    // bytes
    qint64 bitRate = -1; // bit/s
    QMap<QString, QString> tags;
};

// One chapter: its times in seconds (empty when ffprobe leaves them out) and its tags (title).
struct ChapterFacts {
    qint64 id = -1;
    std::optional<double> start;
    std::optional<double> end;
    QMap<QString, QString> tags;
};

struct MediaFacts {
    bool ok = false; // ffprobe read the file
    QString error;   // what ffprobe said when it could not
    FormatFacts format;
    QVector<StreamFacts> streams;
    QVector<ChapterFacts> chapters;

    // The first stream of a type ("video", "audio"); null when there is none.
    const StreamFacts *first(const QString &type) const
    {
        for (const StreamFacts &s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
    // The same as a copy: a default StreamFacts (no type, nothing known) when there is none.
    StreamFacts firstOf(const QString &type) const
    {
        const StreamFacts *s = first(type);
        return s ? *s : StreamFacts{};
    }
};

// What ffprobe counts by reading the whole file: packets per stream, or frames (decoding it).
enum class Count { Nothing, Packets, Frames };

namespace detail {

// ffprobe's JSON writes some numbers as numbers and others as strings; "N/A" is left out.
inline QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return {};
}

inline std::optional<double> seconds(const QJsonObject &o, const char *key)
{
    bool ok = false;
    const double d = text(o, key).toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

inline qint64 count(const QJsonObject &o, const char *key, qint64 none)
{
    bool ok = false;
    const qint64 n = text(o, key).toLongLong(&ok);
    return ok ? n : none;
}

inline QMap<QString, QString> tags(const QJsonObject &o)
{
    QMap<QString, QString> m;
    const QJsonObject t = o.value(QLatin1String("tags")).toObject();
    for (auto it = t.begin(); it != t.end(); ++it)
        m.insert(it.key(), it.value().toString());
    return m;
}

inline StreamFacts stream(const QJsonObject &o)
{
    StreamFacts s;
    s.index = int(count(o, "index", -1));
    s.type = text(o, "codec_type");
    s.codec = text(o, "codec_name");
    s.pixelFormat = text(o, "pix_fmt");
    s.fieldOrder = text(o, "field_order");
    s.colorRange = text(o, "color_range");
    s.colorSpace = text(o, "color_space");
    s.colorTransfer = text(o, "color_transfer");
    s.colorPrimaries = text(o, "color_primaries");
    s.width = int(count(o, "width", 0));
    s.height = int(count(o, "height", 0));
    s.sampleAspect = Ratio::parse(text(o, "sample_aspect_ratio"));
    s.displayAspect = Ratio::parse(text(o, "display_aspect_ratio"));
    s.frameRate = Ratio::parse(text(o, "r_frame_rate"));
    s.avgFrameRate = Ratio::parse(text(o, "avg_frame_rate"));
    s.sampleRate = int(count(o, "sample_rate", 0));
    s.channels = int(count(o, "channels", 0));
    s.start = seconds(o, "start_time");
    s.duration = seconds(o, "duration");
    s.bitRate = count(o, "bit_rate", -1);
    s.frames = count(o, "nb_frames", -1);
    s.readPackets = count(o, "nb_read_packets", -1);
    s.readFrames = count(o, "nb_read_frames", -1);
    s.tags = tags(o);
    const QJsonObject d = o.value(QLatin1String("disposition")).toObject();
    for (auto it = d.begin(); it != d.end(); ++it)
        if (it.value().toInt() != 0)
            s.dispositions << it.key();
    s.dispositions.sort();
    return s;
}

} // namespace detail

// The facts in ffprobe's JSON of a file's format and streams; not ok when it cannot be read.
inline MediaFacts parseProbeJson(const QByteArray &json)
{
    MediaFacts f;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    const QJsonObject root = doc.object();
    if (err.error != QJsonParseError::NoError || !root.contains(QLatin1String("format"))) {
        f.error = QStringLiteral("unreadable ffprobe output: ") + err.errorString();
        return f;
    }
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    f.format.name = detail::text(format, "format_name");
    f.format.start = detail::seconds(format, "start_time");
    f.format.duration = detail::seconds(format, "duration");
    f.format.size = detail::count(format, "size", -1);
    f.format.bitRate = detail::count(format, "bit_rate", -1);
    f.format.tags = detail::tags(format);
    for (const QJsonValue &s : root.value(QLatin1String("streams")).toArray())
        f.streams << detail::stream(s.toObject());
    for (const QJsonValue &c : root.value(QLatin1String("chapters")).toArray()) {
        const QJsonObject o = c.toObject();
        f.chapters << ChapterFacts{detail::count(o, "id", -1), detail::seconds(o, "start_time"),
                                   detail::seconds(o, "end_time"), detail::tags(o)};
    }
    f.ok = true;
    return f;
}

// ffprobe's facts of a file. The JSON goes to a file of its own, so that what ffprobe says about a
// damaged input cannot mix into it; when the file cannot be read, that text is the error.
inline MediaFacts probeMedia(const QString &path, Count counting = Count::Nothing)
{
    QTemporaryFile json;
    if (!json.open())
        return {false, QStringLiteral("no file for ffprobe's output"), {}, {}, {}};
    json.close();
    QStringList args{"-v", "error", "-show_format", "-show_streams", "-show_chapters", "-of", "json", "-o",
                     json.fileName()};
    if (counting == Count::Packets)
        args << "-count_packets";
    else if (counting == Count::Frames)
        args << "-count_frames";
    args << "-i" << path;
    QString said;
    const int rc = testmedia::runTool(QStringLiteral("ffprobe"), args, &said);
    if (rc != 0)
        return {false, QStringLiteral("ffprobe exit %1: %2").arg(rc).arg(said.trimmed()), {}, {}, {}};
    if (!json.open())
        return {false, QStringLiteral("ffprobe wrote nothing"), {}, {}, {}};
    MediaFacts f = parseProbeJson(json.readAll());
    if (!f.ok)
        f.error += QLatin1Char('\n') + said.trimmed();
    return f;
}

// Packets of the first video stream, counted by reading the file; -1 when it cannot be read or
// has no pictures.
inline int videoPackets(const QString &path)
{
    const MediaFacts f = probeMedia(path, Count::Packets);
    const StreamFacts *v = f.first(QStringLiteral("video"));
    return v ? int(v->readPackets) : -1;
}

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
    const MediaFacts f = probeMedia(path);
    return f.ok && f.format.duration ? *f.format.duration : -1;
}

// "codec_name,codec_type,width,height" of each stream (streams other than pictures end after
// their type).
inline QStringList probeStreams(const QString &path)
{
    QStringList lines;
    for (const StreamFacts &s : probeMedia(path).streams) {
        QString l = s.codec + QLatin1Char(',') + s.type;
        if (s.type == QLatin1String("video"))
            l += QStringLiteral(",%1,%2").arg(s.width).arg(s.height);
        lines << l;
    }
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
