// Engine against the ffmpeg tool: the same 1080p H.264 source and option texts through
// "ffmpeg" and through "vidmaro-run"; medians of wall time and peak memory (max RSS of the
// child) and their ratios. Then four conversions with two tasks at once against one after
// another, in-process. Prints figures only.
//
// bench_encoder [seconds of source (default 20)] [repetitions (default 3)]

#include "engine/OptionText.h"
#include "engine/TFFEncoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

extern char **environ;

namespace {

struct Measure {
    double wall = 0; // s
    long rssKb = 0;
    int status = -1;
};

// Runs a program with an argument list (no shell), waits, and reads its resource usage.
Measure runMeasured(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    Measure m;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return m;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    m.wall = double(t.nsecsElapsed()) / 1e9;
    m.rssKb = ru.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&fa);
    return m;
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

std::vector<std::string> split(const char *text)
{
    std::vector<std::string> pieces;
    std::string err;
    vidmaro::engine::splitOptionText(QByteArray(text), &pieces, &err);
    return pieces;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString dir = QDir::temp().absoluteFilePath(QStringLiteral("vidmaro_bench"));
    QDir().mkpath(dir);
    const std::string src = QDir(dir).absoluteFilePath(QStringLiteral("src1080_%1.mp4").arg(seconds)).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(src))) {
        std::printf("making the 1080p H.264 source (%d s)...\n", seconds);
        const std::string d = "testsrc2=s=1920x1080:r=25:d=" + std::to_string(seconds);
        const std::string a = "sine=f=440:d=" + std::to_string(seconds);
        runMeasured({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", d, "-f", "lavfi", "-i", a, "-ac", "2",
                     "-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-c:a", "aac", "-shortest", src});
    }
    const std::string run = (QCoreApplication::applicationDirPath() + QStringLiteral("/vidmaro-run")).toStdString();
    struct Case {
        const char *name;
        const char *opts;
        const char *ext;
    };
    const Case cases[] = {
        {"MP4/H.264 720p",
         " -b:a 128k -b:v 2048k -c:a aac -astrict experimental -c:v h264 -vf \"scale=1280:720\" "
         "-max_muxing_queue_size 4096 -sn",
         ".mp4"},
        {"AVI/Xvid", " -b:a 128k -b:v 2048k -c:v libxvid -max_muxing_queue_size 4096 -sn", ".avi"},
        {"DVD (pal-dvd)", " -b:a 128k -b:v 2048k -target pal-dvd -vf \"scale=720:576\" -max_muxing_queue_size 4096 -sn",
         ".mpg"},
    };
    std::printf("%-16s %10s %10s %7s %10s %10s %7s\n", "conversion", "ffmpeg s", "engine s", "ratio", "ffmpeg MB",
                "engine MB", "ratio");
    for (const Case &c : cases) {
        std::vector<double> tw, ew;
        std::vector<long> tm, em;
        const std::string outT = dir.toStdString() + "/tool" + c.ext;
        const std::string outE = dir.toStdString() + "/engine" + c.ext;
        for (int r = 0; r < reps; ++r) {
            std::vector<std::string> args{"ffmpeg", "-y", "-v", "error", "-i", src};
            for (const auto &p : split(c.opts))
                args.push_back(p);
            args.push_back(outT);
            const Measure a = runMeasured(args);
            const Measure b = runMeasured({run, "-o", c.opts, src, outE});
            if (a.status != 0 || b.status != 0)
                std::printf("  (%s: ffmpeg status %d, engine status %d)\n", c.name, a.status, b.status);
            tw.push_back(a.wall);
            ew.push_back(b.wall);
            tm.push_back(a.rssKb);
            em.push_back(b.rssKb);
        }
        const double mtw = median(tw), mew = median(ew);
        const double mtm = median(tm) / 1024.0, mem = median(em) / 1024.0;
        std::printf("%-16s %10.2f %10.2f %7.3f %10.1f %10.1f %7.3f\n", c.name, mtw, mew, mtw > 0 ? mew / mtw : 0, mtm,
                    mem, mtm > 0 ? mem / mtm : 0);
        std::fflush(stdout);
    }

    // A list of four conversions: two tasks at once against one after another.
    auto list = [&](int threads) {
        TFFEncoder enc;
        bool ended = false;
        int failed = 0;
        enc.OnTerminate = [&](const TTerminateInfo &t) {
            if (t.TaskIndex < 0)
                ended = true;
            else if (!t.Finished || t.Exception)
                ++failed;
        };
        for (int i = 0; i < 4; ++i) {
            TInputOptions io;
            const int t = enc.AddTask(QString::fromStdString(src), io);
            TOutputOptions oo;
            oo.Options = cases[i % 2].opts;
            const QString out = QStringLiteral("%1/list%2_%3%4").arg(dir).arg(threads).arg(i).arg(cases[i % 2].ext);
            if (t < 0 || enc.SetOutput(t, out, oo) < 0) {
                std::printf("  list set-up failed: %s\n", qPrintable(enc.LastErrMsg()));
                return 0.0;
            }
        }
        QElapsedTimer timer;
        timer.start();
        enc.Start(threads);
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (failed)
            std::printf("  %d task(s) failed\n", failed);
        return double(timer.nsecsElapsed()) / 1e9;
    };
    const double serial = list(0);
    const double parallel = list(2);
    std::printf("list of 4: one after another %.2f s, two at once %.2f s, ratio %.3f\n", serial, parallel,
                serial > 0 ? parallel / serial : 0);
    return 0;
}
