// A whole slideshow against the ffmpeg tool: 20 photos of 4000 x 3000 (made here once), shown at
// 1280x720 and 25 fps, 3 s each with 1 s transitions, encoded with the slideshow's output options
// ("-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -r 25 -s 1280x720"), no sound, no preview (no
// "-re"). The slideshow runs in-process as the window runs it (frame source, frame input
// adapter, encoder with one worker), loading the photos and drawing the transitions as it goes.
// The tool encodes the same frames from a ready image sequence (BMP, written beforehand by the
// same frame source with the same effects, not timed). Wall and CPU times of both, their ratio
// and the budget, the load average before and after. Prints figures only.
//
// bench_slideshow [pictures (default 20)] [repetitions (default 1)] [keep]
// ("keep" leaves the image sequence in the temporary folder for the next run)

#include "BenchProcess.h"
#include "engine/FrameInput.h"
#include "engine/TFFEncoder.h"
#include "slideshow/PSEffect.h"
#include "slideshow/SlideshowFrameSource.h"
#include "slideshow/SlideshowRules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

using namespace vidmaro::slideshow;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kRate = 25;
constexpr double kHold = 3.0, kTransition = 1.0;
constexpr double kBudget = 1.15;
const char *const kOutputOptions = "-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -r 25 -s 1280x720";

using namespace bench;

double selfCpu()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return secondsOf(ru.ru_utime) + secondsOf(ru.ru_stime);
}

// The show's settings; the effects come from a generator with a fixed seed, so that every run
// (and the image sequence) shows the same transitions.
SlideshowFrameSource::Settings showSettings(const QStringList &pictures)
{
    SlideshowFrameSource::Settings s;
    s.pictures = pictures;
    s.width = kWidth;
    s.height = kHeight;
    s.pictureRepeats = pictureRepeats(kRate, kHold);
    s.effectRepeats = effectRepeats(kRate, kTransition);
    s.effectItem = 0;
    s.randomEffect = true;
    return s;
}

void seedEffects(SlideshowFrameSource &src, std::mt19937 &gen)
{
    gen.seed(20261213);
    src.randomEffectNumber = [&gen] {
        return std::uniform_int_distribution<int>(1, PSEffect::EffectCount)(gen);
    };
}

struct ShowRun {
    double wall = 0;
    double cpu = 0;
    double paint = 0; // s spent in the frame source (loading, drawing, copying)
    int frames = 0;
    bool ok = false;
    QString error;
};

ShowRun runShow(const QStringList &pictures, const QString &output)
{
    ShowRun r;
    SlideshowFrameSource src;
    std::mt19937 gen;
    seedEffects(src, gen);
    src.log = [](const QString &line) { std::printf("  %s\n", qPrintable(line)); };
    TFrameInputAdapter fia;
    TFFEncoder enc;
    QEventLoop loop;
    QElapsedTimer paint;
    qint64 paintNs = 0;
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        paint.start();
        bool stop = false;
        const int res = src.readFrame(canvas, &stop);
        if (res == 0)
            ++r.frames;
        paintNs += paint.nsecsElapsed();
        return res;
    };
    fia.PaintsWholeCanvas = true; // as the window sets it
    enc.OnTerminate = [&](const TTerminateInfo &t) {
        if (t.Exception)
            r.error = t.ExceptionMsg;
        if (t.TaskIndex < 0)
            loop.quit();
    };
    const double cpu0 = selfCpu();
    QElapsedTimer wall;
    wall.start();
    src.start(showSettings(pictures));
    TInputOptions io;
    io.Options =
        frameInputOptions(QString::number(kRate), QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), false);
    const int task = enc.AddTask(fia.IdentityText(), io);
    TOutputOptions oo;
    oo.Options = kOutputOptions;
    if (task < 0 || enc.SetOutput(task, output, oo) < 0) {
        r.error = enc.LastErrMsg();
        return r;
    }
    enc.Start(1);
    loop.exec();
    r.wall = double(wall.nsecsElapsed()) / 1e9;
    r.cpu = selfCpu() - cpu0;
    r.paint = double(paintNs) / 1e9;
    r.ok = r.error.isEmpty();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 1;
    const bool keep = argc > 3 && std::string(argv[3]) == "keep";
    const QDir dir(QDir::temp().absoluteFilePath(QStringLiteral("vidmaro_bench_slideshow")));
    QDir().mkpath(dir.path());

    // The photos: 4000 x 3000 JPEGs with fine detail and noise, as a camera's are.
    QStringList pictures;
    for (int i = 0; i < count; ++i)
        pictures << dir.absoluteFilePath(QStringLiteral("photo_%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')));
    if (!QFileInfo::exists(pictures.last())) {
        std::printf("making %d photos of 4000 x 3000...\n", count);
        std::fflush(stdout);
        runMeasured({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                     "testsrc2=s=4000x3000:r=1,noise=alls=12:allf=t", "-frames:v", std::to_string(count),
                     "-q:v", "3", dir.absoluteFilePath(QStringLiteral("photo_%02d.jpg")).toStdString()});
    }
    for (const QString &p : pictures)
        if (!QFileInfo::exists(p)) {
            std::printf("photo %s is missing (ffmpeg failed?)\n", qPrintable(p));
            return 1;
        }

    const int P = pictureRepeats(kRate, kHold), E = effectRepeats(kRate, kTransition);
    const int frames = timelineFrames(int(pictures.size()), P, E);
    std::printf(
        "slideshow: %lld photos 4000x3000 -> %dx%d, %d fps, hold %g s (%d frames), transition %g s (%d "
        "frames), %d frames\n",
        (long long)pictures.size(), kWidth, kHeight, kRate, kHold, P, kTransition, E, frames);
    std::printf("output options: %s\n", kOutputOptions);

    // The same frames as a ready image sequence for the tool.
    const QString seqDir = dir.absoluteFilePath(QStringLiteral("sequence"));
    const QString lastFrame =
        QDir(seqDir).absoluteFilePath(QStringLiteral("f_%1.bmp").arg(frames, 5, 10, QLatin1Char('0')));
    if (!QFileInfo::exists(lastFrame)) {
        QDir(seqDir).removeRecursively();
        QDir().mkpath(seqDir);
        std::printf("writing the image sequence (BMP)...\n");
        std::fflush(stdout);
        SlideshowFrameSource src;
        std::mt19937 gen;
        seedEffects(src, gen);
        src.start(showSettings(pictures));
        QImage canvas(kWidth, kHeight, QImage::Format_ARGB32);
        int n = 0;
        bool stop = false;
        while (src.readFrame(canvas, &stop) == 0) {
            ++n;
            QImageWriter w(
                QDir(seqDir).absoluteFilePath(QStringLiteral("f_%1.bmp").arg(n, 5, 10, QLatin1Char('0'))),
                "bmp");
            if (!w.write(canvas.convertToFormat(QImage::Format_RGB888))) {
                std::printf("cannot write the image sequence: %s\n", qPrintable(w.errorString()));
                return 1;
            }
        }
        if (n != frames)
            std::printf("  (the frame source gave %d frames, the timeline says %d)\n", n, frames);
    }

    std::vector<double> toolWall, toolCpu, showWall, showCpu, showPaint;
    const std::string loadBefore = load();
    const std::string toolOut = dir.absoluteFilePath(QStringLiteral("tool.mp4")).toStdString();
    const QString showOut = dir.absoluteFilePath(QStringLiteral("slideshow.mp4"));
    for (int r = 0; r < reps; ++r) {
        std::vector<std::string> args{
            "ffmpeg",     "-y",
            "-v",         "error",
            "-framerate", std::to_string(kRate),
            "-i",         QDir(seqDir).absoluteFilePath(QStringLiteral("f_%05d.bmp")).toStdString()};
        for (const char *p : {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10", "-c:a", "aac", "-r", "25",
                              "-s", "1280x720"})
            args.push_back(p);
        args.push_back(toolOut);
        const Measure t = runMeasured(args);
        if (t.status != 0)
            std::printf("  (ffmpeg status %d)\n", t.status);
        toolWall.push_back(t.wall);
        toolCpu.push_back(t.cpu);
        const ShowRun s = runShow(pictures, showOut);
        if (!s.ok)
            std::printf("  (slideshow failed: %s)\n", qPrintable(s.error));
        if (s.frames != frames)
            std::printf("  (slideshow delivered %d frames, the timeline says %d)\n", s.frames, frames);
        showWall.push_back(s.wall);
        showCpu.push_back(s.cpu);
        showPaint.push_back(s.paint);
        std::printf(
            "  run %d: tool %.2f s (cpu %.2f s), slideshow %.2f s (cpu %.2f s, frame source %.2f s)\n", r + 1,
            t.wall, t.cpu, s.wall, s.cpu, s.paint);
        std::fflush(stdout);
    }
    const double tw = median(toolWall), sw = median(showWall);
    const double tc = median(toolCpu), sc = median(showCpu);
    std::printf("\n%-34s %10s %10s\n", "", "wall s", "cpu s");
    std::printf("%-34s %10.2f %10.2f\n", "ffmpeg tool, image sequence", tw, tc);
    std::printf("%-34s %10.2f %10.2f\n", "slideshow (photos, effects, encode)", sw, sc);
    std::printf("%-34s %10.3f %10.3f   (budget <= %.2f)\n", "ratio slideshow / tool", tw > 0 ? sw / tw : 0,
                tc > 0 ? sc / tc : 0, kBudget);
    std::printf("frame source (loading, drawing, copying) per run: %.2f s\n", median(showPaint));
    std::printf("load average: before %s, after %s\n", loadBefore.c_str(), load().c_str());
    if (!keep)
        QDir(seqDir).removeRecursively();
    return 0;
}
