#pragma once
// Shared by the encoder tests: fixtures, running a task through the engine or through the
// ffmpeg tool, and comparing the outputs' facts (read with MediaProbe.h).

#include "MediaProbe.h"
#include "TestMedia.h"
#include "engine/OptionText.h"
#include "engine/OutputReservation.h"
#include "engine/TFFEncoder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <utility>

namespace enctest {

// An output of the data row being run, in the test data folder: prefix, the row's tag (letters
// and digits kept) and suffix. A file of that name left from an earlier run is removed.
inline QString rowOutput(const QString &prefix, const QString &suffix)
{
    const QString tag =
        QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(prefix + tag + suffix);
    QFile::remove(path);
    return path;
}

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
// With VIDMARO_CODEC_THREADS=N in the environment every decoder and encoder of the engine's
// test conversions runs with N threads: scripts/engine-checksums.sh sets 1, as threaded encoders
// (x264's frame threads) and decoders of damaged input give outputs that vary between runs.
inline QByteArray withCodecThreads(const QByteArray &options)
{
    const QByteArray n = qgetenv("VIDMARO_CODEC_THREADS");
    return n.isEmpty() ? options : options + " -threads " + n;
}

inline EngineResult runEngine(const QString &input, const QByteArray &inOptsGiven, const QString &output,
                              const QByteArray &outOptsGiven)
{
    const QByteArray inOpts = withCodecThreads(inOptsGiven);
    const QByteArray outOpts = withCodecThreads(outOptsGiven);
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

// Same container, streams and parameters; the duration within one frame. Empty when equal.
inline QString compareProbes(const mediatest::MediaFacts &ref, const mediatest::MediaFacts &eng)
{
    using mediatest::StreamFacts;
    if (!ref.ok || !eng.ok)
        return QStringLiteral("probe failed");
    if (ref.format.name != eng.format.name)
        return "format " + ref.format.name + " vs " + eng.format.name;
    if (ref.streams.size() != eng.streams.size())
        return QStringLiteral("stream count %1 vs %2").arg(ref.streams.size()).arg(eng.streams.size());
    // The stream parameters that must agree, in ffprobe's names for the messages.
    const std::pair<const char *, QString (*)(const StreamFacts &)> fields[] = {
        {"codec_type", [](const StreamFacts &s) { return s.type; }},
        {"codec_name", [](const StreamFacts &s) { return s.codec; }},
        {"width", [](const StreamFacts &s) { return QString::number(s.width); }},
        {"height", [](const StreamFacts &s) { return QString::number(s.height); }},
        {"sample_aspect_ratio", [](const StreamFacts &s) { return s.sampleAspect.text(QLatin1Char(':')); }},
        {"display_aspect_ratio", [](const StreamFacts &s) { return s.displayAspect.text(QLatin1Char(':')); }},
        {"r_frame_rate", [](const StreamFacts &s) { return s.frameRate.text(); }},
        {"avg_frame_rate", [](const StreamFacts &s) { return s.avgFrameRate.text(); }},
        {"sample_rate", [](const StreamFacts &s) { return QString::number(s.sampleRate); }},
        {"channels", [](const StreamFacts &s) { return QString::number(s.channels); }},
    };
    double frame = 0.05; // audio only: one (long) audio frame
    for (int i = 0; i < ref.streams.size(); ++i) {
        const StreamFacts &a = ref.streams[i];
        const StreamFacts &b = eng.streams[i];
        for (const auto &[key, value] : fields) {
            if (value(a) != value(b))
                return QStringLiteral("stream %1 %2: %3 vs %4").arg(i).arg(key, value(a), value(b));
        }
        if (a.type == QLatin1String("video") && a.avgFrameRate.num > 0)
            frame = a.avgFrameRate.period();
    }
    const double d1 = ref.format.duration.value_or(0);
    const double d2 = eng.format.duration.value_or(0);
    if (std::abs(d1 - d2) > frame + 0.001)
        return QStringLiteral("duration %1 vs %2").arg(d1).arg(d2);
    return {};
}

// One data row's conversion by the tool (its output options refOpts) and by the engine (outOpts),
// into rowOutput(prefix "ref_" / "eng_" + name, suffix), both read by ffprobe. False with *why
// when either run fails.
struct BothOutputs {
    QString ref, eng;
    mediatest::MediaFacts tool, engine;
};
inline bool convertBoth(const QString &input, const QByteArray &inOpts, const QByteArray &refOpts,
                        const QByteArray &outOpts, const QString &name, const QString &suffix, BothOutputs *out,
                        QString *why)
{
    out->ref = rowOutput("ref_" + name + "_", suffix);
    out->eng = rowOutput("eng_" + name + "_", suffix);
    if (!runReference(input, inOpts, out->ref, refOpts, why))
        return false;
    const EngineResult r = runEngine(input, inOpts, out->eng, outOpts);
    if (!r.setupOk || !r.finished || r.exception) {
        *why = r.message;
        return false;
    }
    out->tool = mediatest::probeMedia(out->ref);
    out->engine = mediatest::probeMedia(out->eng);
    return true;
}

// The chapters as "start-end title", with three decimals.
inline QString chapterText(const mediatest::MediaFacts &f)
{
    QStringList l;
    for (const mediatest::ChapterFacts &c : f.chapters)
        l << QStringLiteral("%1-%2 %3")
                 .arg(c.start.value_or(-1), 0, 'f', 3)
                 .arg(c.end.value_or(-1), 0, 'f', 3)
                 .arg(c.tags.value(QStringLiteral("title")));
    return l.join(QLatin1String(", "));
}

} // namespace enctest
