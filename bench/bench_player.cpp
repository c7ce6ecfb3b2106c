// Plays a 1080p25 and a 720p30 H.264/AAC file (20 s each, made here with the ffmpeg tool) through
// the player into an offscreen video panel and prints: pictures shown and dropped, the largest gap
// between the clock and the picture shown, and CPU time per second of playback; next to it
// ffplay of the same FFmpeg on the same files under Xvfb, its CPU time measured in this run.
//
//   bench_player [folder for the files]
//
// ffplay gets the same window size as the panel (-x/-y), so both scale to the same size. Without
// a sound device both play on the system (ffplay: external) clock; the output says which.

#include "controls/VideoSurface.h"
#include "engine/TFFPlayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kPanelW = 984;
constexpr int kPanelH = 554;
constexpr int kSeconds = 20;

double cpuSeconds(const rusage &r)
{
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

QString makeFile(const QString &folder, const QString &name, const QString &size, int rate)
{
    const QString path = QDir(folder).absoluteFilePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    std::printf("making %s with ffmpeg ...\n", qPrintable(name));
    std::fflush(stdout);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"),
            {"-y",
             "-hide_banner",
             "-loglevel",
             "error",
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(rate).arg(kSeconds),
             "-f",
             "lavfi",
             "-i",
             QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(kSeconds),
             "-c:v",
             "libx264",
             "-preset",
             "veryfast",
             "-pix_fmt",
             "yuv420p",
             "-g",
             QString::number(rate * 2),
             "-c:a",
             "aac",
             "-b:a",
             "128k",
             "-shortest",
             path});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return {};
    return path;
}

struct PlayerFigures {
    int shown = 0;
    int dropped = 0;
    double maxGapMs = 0;
    double played = 0;
    double cpu = 0;
    double wall = 0;
    bool audioClock = false;
    double startMs = 0; // from TryOpen to the first picture
    double speed = 0;   // media time per wall time from the first picture to the last
};

PlayerFigures runPlayer(QApplication &app, const QString &file)
{
    VideoSurface surface;
    surface.resize(kPanelW, kPanelH);
    surface.show();
    app.processEvents();
    TFFPlayer player;
    bool ended = false;
    int64_t last = 0;
    QElapsedTimer wall;
    player.OnState = [&](TFFPlayer *, TPlayState s) { ended = ended || s == psEnd; };
    int64_t firstPts = -1;
    qint64 firstAt = 0, lastAt = 0;
    player.OnPosition = [&](TFFPlayer *, int64_t pts) {
        last = pts;
        lastAt = wall.nsecsElapsed() / 1000;
        if (firstPts < 0) {
            firstPts = pts;
            firstAt = lastAt;
        }
    };
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    wall.start();
    PlayerFigures f;
    if (!player.TryOpen(file, &surface)) {
        std::printf("  player: cannot open: %s\n", qPrintable(player.LastErrMsg()));
        return f;
    }
    // Sleeps until events come (a timer makes sure it looks at the limits now and then): a
    // loop that polls would count its own spinning as the player's CPU time.
    QTimer tick;
    tick.start(50);
    while (!ended && last < kSeconds * 1000000LL && wall.elapsed() < (kSeconds + 20) * 1000)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const TPlayerStats stats = player.Stats();
    player.Stop(true);
    f.wall = wall.elapsed() / 1000.0;
    getrusage(RUSAGE_SELF, &after);
    f.cpu = cpuSeconds(after) - cpuSeconds(before);
    f.shown = stats.FramesShown;
    f.dropped = stats.FramesDropped;
    f.maxGapMs = stats.MaxGapUs / 1000.0;
    f.audioClock = stats.AudioClock;
    f.played = std::min<double>(kSeconds, last / 1e6 + 0.001);
    f.startMs = firstAt / 1000.0;
    f.speed = lastAt > firstAt ? double(last - firstPts) / double(lastAt - firstAt) : 0;
    return f;
}

pid_t spawn(const QList<QByteArray> &args, const QByteArray &display)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!display.isEmpty())
            setenv("DISPLAY", display.constData(), 1);
        std::vector<char *> argv;
        for (const QByteArray &a : args)
            argv.push_back(const_cast<char *>(a.constData()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct FfplayFigures {
    double cpu = -1;
    double wall = 0;
    double xvfbCpu = -1;
};

FfplayFigures runFfplay(const QString &file)
{
    FfplayFigures f;
    // Our own Xvfb, so ffplay's CPU time is measured alone (wait4 on its process).
    const QByteArray display = ":" + QByteArray::number(90 + getpid() % 100);
    const pid_t xvfb = spawn({"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    QThread::msleep(1500);
    QElapsedTimer wall;
    wall.start();
    const pid_t ffplay =
        spawn({"ffplay", "-autoexit", "-t", QByteArray::number(kSeconds), "-x", QByteArray::number(kPanelW),
               "-y", QByteArray::number(kPanelH), "-loglevel", "quiet", "-nostats", QFile::encodeName(file)},
              display);
    int status = 0;
    rusage usage{};
    if (wait4(ffplay, &status, 0, &usage) == ffplay && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        f.cpu = cpuSeconds(usage);
    f.wall = wall.elapsed() / 1000.0;
    kill(xvfb, SIGTERM);
    rusage xusage{};
    if (wait4(xvfb, &status, 0, &xusage) == xvfb)
        f.xvfbCpu = cpuSeconds(xusage);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QDir::current().absoluteFilePath(QStringLiteral("bench_player_data"));
    QDir().mkpath(folder);

    QProcess up;
    up.start(QStringLiteral("uptime"));
    up.waitForFinished();
    std::printf("bench_player: %d s of each file into a %dx%d offscreen panel; %d cores; load:%s", kSeconds,
                kPanelW, kPanelH, QThread::idealThreadCount(), up.readAll().constData());

    struct Case {
        const char *label;
        QString name, size;
        int rate;
    };
    const Case cases[] = {{"1080p25", "bench_1080p25.mp4", "1920x1080", 25},
                          {"720p30", "bench_720p30.mp4", "1280x720", 30}};
    for (const Case &c : cases) {
        const QString file = makeFile(folder, c.name, c.size, c.rate);
        if (file.isEmpty()) {
            std::printf("%s: ffmpeg could not make the file\n", c.label);
            continue;
        }
        const PlayerFigures p = runPlayer(app, file);
        const FfplayFigures ff = runFfplay(file);
        const double frameMs = 1000.0 / c.rate;
        const double perSecond = p.played > 0 ? p.cpu / p.played : 0;
        const double ffPerSecond = ff.cpu >= 0 ? ff.cpu / kSeconds : -1;
        std::printf("\n%s H.264/AAC (%s)\n", c.label, qPrintable(file));
        std::printf("  clock: %s\n", p.audioClock
                                         ? "sound device (audio clock)"
                                         : "system clock - no sound device opened (ffplay: external clock)");
        std::printf("  player: played %.1f s in %.1f s wall (first picture after %.0f ms, then speed %.3f); "
                    "pictures shown %d, dropped %d\n",
                    p.played, p.wall, p.startMs, p.speed, p.shown, p.dropped);
        std::printf(
            "  largest gap clock - shown picture: %.1f ms   (budget: within one frame, %.1f ms)  %s\n",
            p.maxGapMs, frameMs, p.maxGapMs <= frameMs ? "ok" : "OVER");
        std::printf("  CPU per second of playback: player %.3f s", perSecond);
        if (ffPerSecond >= 0) {
            std::printf(", ffplay %.3f s (its Xvfb %.3f s more); ratio %.2f   (budget <= 1.20)  %s\n",
                        ffPerSecond, ff.xvfbCpu >= 0 ? ff.xvfbCpu / kSeconds : -1.0, perSecond / ffPerSecond,
                        perSecond <= 1.2 * ffPerSecond ? "ok" : "OVER");
        } else {
            std::printf(", ffplay did not run to its end (wall %.1f s)\n", ff.wall);
        }
        if (c.rate == 30)
            std::printf("  no picture dropped at 720p30 (budget): %s\n", p.dropped == 0 ? "ok" : "OVER");
        std::fflush(stdout);
    }
    return 0;
}
