#pragma once
// Shared by the encoder tests: fixtures, running a task through the engine or through the
// ffmpeg tool, and reading an output with ffprobe.

#include "TestMedia.h"
#include "engine/OptionText.h"
#include "engine/OutputReservation.h"
#include "engine/TFFEncoder.h"

#include <QMap>
#include <QStringList>
#include <QVector>

namespace enctest {

// The usual source, 4 s long: long enough for frame-rate conversions to show their rounding.
inline QString longSource()
{
    return testmedia::fixture(QStringLiteral("enc_src4.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-f", "lavfi", "-i",
                               "sine=f=440:d=4:sample_rate=44100", "-ac", "2", "-c:v", "libx264", "-preset",
                               "veryfast", "-c:a", "aac", "-shortest"});
}

// 320x240 at 25 fps, 2 s, H.264 with stereo AAC: the usual source.
inline QString source()
{
    return testmedia::fixture(QStringLiteral("enc_src.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=f=440:d=2:sample_rate=44100", "-ac", "2", "-c:v", "libx264", "-preset",
                               "veryfast", "-c:a", "aac", "-shortest"});
}

// A source whose first time stamp is negative (-0.5 s).
inline QString negativeSource()
{
    return testmedia::fixture(QStringLiteral("enc_neg.mkv"),
                              {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-f", "lavfi", "-i",
                               "sine=d=2", "-c:v", "mpeg4", "-c:a", "mp2", "-output_ts_offset", "-0.5",
                               "-avoid_negative_ts", "disabled"});
}

// The usual source with a display matrix of 90 degrees (as phones write it).
inline QString rotatedSource()
{
    const QString src = source();
    if (src.isEmpty())
        return {};
    return testmedia::fixture(QStringLiteral("enc_rot.mp4"), {"-i", src, "-c", "copy", "-metadata:s:v", "rotate=90"});
}

inline QString watermark()
{
    return testmedia::fixture(QStringLiteral("enc_wm.png"),
                              {"-f", "lavfi", "-i", "color=red:s=64x48:d=1", "-frames:v", "1"});
}

// The name a stopped task keeps its output under, made free first: the files earlier runs kept
// for this output are removed.
inline QString freeStoppedName(const QString &output)
{
    for (int taken = 20; taken >= 0; --taken) {
        int asked = 0;
        QFile::remove(
            vidmaro::engine::stoppedFileName(output, [&](const QString &) { return asked++ < taken; }));
    }
    return vidmaro::engine::stoppedFileName(output, nullptr);
}

inline QStringList splitArgs(const QByteArray &text)
{
    std::vector<std::string> pieces;
    std::string err;
    QStringList out;
    if (!vidmaro::engine::splitOptionText(text, &pieces, &err))
        return out;
    for (const auto &p : pieces)
        out << QString::fromStdString(p);
    return out;
}

// The reference: the ffmpeg tool with the same input and output options.
inline bool runReference(const QString &input, const QByteArray &inOpts, const QString &output,
                         const QByteArray &outOpts, QString *log = nullptr)
{
    QStringList args{"-y", "-hide_banner", "-loglevel", "error"};
    args << splitArgs(inOpts) << "-i" << input << splitArgs(outOpts) << output;
    return testmedia::runTool(QStringLiteral("ffmpeg"), args, log) == 0;
}

struct EngineResult {
    bool setupOk = false;
    bool finished = false;
    bool exception = false;
    QString message;
    QString warning; // TTerminateInfo::WarningMsg of the task
    int runEnds = 0;
};

// One task through the engine in the calling thread (Start(0)).
inline EngineResult runEngine(const QString &input, const QByteArray &inOpts, const QString &output,
                              const QByteArray &outOpts)
{
    EngineResult r;
    TFFEncoder enc;
    TInputOptions io;
    io.FileName = input;
    io.Options = inOpts;
    const int t = enc.AddTask(input, io);
    if (t < 0) {
        r.message = enc.LastErrMsg();
        return r;
    }
    TOutputOptions oo;
    oo.FileName = output;
    oo.Options = outOpts;
    if (enc.SetOutput(t, output, oo) < 0) {
        r.message = enc.LastErrMsg();
        return r;
    }
    r.setupOk = true;
    enc.OnTerminate = [&r](const TTerminateInfo &ti) {
        if (ti.TaskIndex < 0) {
            ++r.runEnds;
            return;
        }
        r.finished = ti.Finished;
        r.exception = ti.Exception;
        r.message = ti.ExceptionMsg;
        r.warning = ti.WarningMsg;
    };
    enc.Start(0);
    return r;
}

struct Probe {
    QMap<QString, QString> format;
    QVector<QMap<QString, QString>> streams;
    bool ok = false;
};

inline Probe probe(const QString &file)
{
    Probe p;
    QString out;
    const int rc = testmedia::runTool(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height,sample_aspect_ratio,display_aspect_ratio,r_frame_rate,"
         "avg_frame_rate,sample_rate,channels:format=format_name,duration",
         "-of", "compact", file},
        &out);
    if (rc != 0)
        return p;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.trimmed().split('|');
        if (parts.isEmpty())
            continue;
        QMap<QString, QString> m;
        for (int i = 1; i < parts.size(); ++i) {
            const int eq = parts[i].indexOf('=');
            if (eq > 0)
                m.insert(parts[i].left(eq), parts[i].mid(eq + 1));
        }
        if (parts[0] == QLatin1String("format"))
            p.format = m;
        else if (parts[0] == QLatin1String("stream"))
            p.streams << m;
    }
    p.ok = !p.format.isEmpty();
    return p;
}

// Video frames in the file (packets of the first video stream); -1 when it cannot be read.
inline int videoFrames(const QString &file)
{
    QString out;
    if (testmedia::runTool(QStringLiteral("ffprobe"),
                           {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", file},
                           &out) != 0)
        return -1;
    bool ok = false;
    const int n = out.trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Same container, streams and parameters; the duration within one frame. Empty when equal.
inline QString compareProbes(const Probe &ref, const Probe &eng)
{
    if (!ref.ok || !eng.ok)
        return QStringLiteral("probe failed");
    if (ref.format.value("format_name") != eng.format.value("format_name"))
        return "format " + ref.format.value("format_name") + " vs " + eng.format.value("format_name");
    if (ref.streams.size() != eng.streams.size())
        return QStringLiteral("stream count %1 vs %2").arg(ref.streams.size()).arg(eng.streams.size());
    double frame = 0.05; // audio only: one (long) audio frame
    for (int i = 0; i < ref.streams.size(); ++i) {
        const auto &a = ref.streams[i];
        const auto &b = eng.streams[i];
        for (const char *key : {"codec_type", "codec_name", "width", "height", "sample_aspect_ratio",
                                "display_aspect_ratio", "r_frame_rate", "avg_frame_rate", "sample_rate",
                                "channels"}) {
            if (a.value(key) != b.value(key))
                return QStringLiteral("stream %1 %2: %3 vs %4").arg(i).arg(key, a.value(key), b.value(key));
        }
        if (a.value("codec_type") == QLatin1String("video")) {
            const QStringList fr = a.value("avg_frame_rate").split('/');
            if (fr.size() == 2 && fr[0].toDouble() > 0)
                frame = fr[1].toDouble() / fr[0].toDouble();
        }
    }
    const double d1 = ref.format.value("duration").toDouble();
    const double d2 = eng.format.value("duration").toDouble();
    if (std::abs(d1 - d2) > frame + 0.001)
        return QStringLiteral("duration %1 vs %2").arg(d1).arg(d2);
    return {};
}

} // namespace enctest
