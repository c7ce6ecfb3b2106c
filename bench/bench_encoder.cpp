// Engine against the ffmpeg tool: the same 1080p H.264 source and option texts through
// "ffmpeg" and through "vidmaro-run"; medians of wall time, CPU time (user + system), peak
// memory (max RSS of the child) and minor page faults, with their ratios, and the time the
// engine's set-up takes in-process (AddTask and SetOutput, before the first packet). Then four
// conversions with two tasks at once against one after another, in-process. The load average
// goes with every row: on a shared machine the wall times say little without it, the CPU
// times and page faults more. Prints figures only.
//
// The row "streams" converts a TV recording of the same length (H.264, German AC3 5.1 and
// English AAC sound, an SRT and an ASS subtitle, chapters) into MKV keeping every stream.
//
// bench_encoder [seconds of source (default 20)] [repetitions (default 3)] [list | rows | ROW]
// ("list" runs only the list of four, "rows" only the comparison with the tool, a row's name
// such as "streams" only that row)

#include "BenchProcess.h"
#include "engine/OptionText.h"
#include "engine/TFFEncoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace bench;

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
    const std::string only = argc > 3 ? argv[3] : "";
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
    // The TV recording: as the tests' streammedia::tvRecording(), but as long as the source above.
    const std::string tv = QDir(dir).absoluteFilePath(QStringLiteral("tv_%1.mkv").arg(seconds)).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(tv))) {
        std::printf("making the TV recording (%d s)...\n", seconds);
        const QString cues = QDir(dir).absoluteFilePath(QStringLiteral("tv_cues.srt"));
        const QString meta = QDir(dir).absoluteFilePath(QStringLiteral("tv_meta.txt"));
        QFile c(cues), m(meta);
        if (c.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // One cue every two seconds, each one second long.
            const auto at = [](int s) {
                return QStringLiteral("%1:%2:%3,500")
                    .arg(s / 3600, 2, 10, QLatin1Char('0'))
                    .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(s % 60, 2, 10, QLatin1Char('0'));
            };
            for (int i = 0; i + 1 < seconds; i += 2)
                c.write(QStringLiteral("%1\n%2 --> %3\nZeile %1\n\n").arg(i / 2 + 1).arg(at(i), at(i + 1)).toUtf8());
            c.close();
        }
        if (m.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m.write(QStringLiteral(";FFMETADATA1\ntitle=Tatort\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=%1\n"
                                   "title=Anfang\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=Ende\n")
                        .arg(seconds * 500)
                        .arg(seconds * 1000)
                        .toUtf8());
            m.close();
        }
        const std::string d = std::to_string(seconds);
        runMeasured({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=" + d, "-f",
                     "lavfi", "-i", "sine=f=440:d=" + d + ":r=48000", "-f", "lavfi", "-i",
                     "sine=f=660:d=" + d + ":r=44100", "-i", cues.toStdString(), "-i", cues.toStdString(), "-i",
                     meta.toStdString(), "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4",
                     "-map_metadata", "5", "-map_chapters", "5", "-c:v", "libx264", "-preset", "veryfast", "-g",
                     "250", "-pix_fmt", "yuv420p", "-c:a:0", "ac3", "-ac:a:0", "6", "-c:a:1", "aac", "-ac:a:1", "2",
                     "-c:s:0", "srt", "-c:s:1", "ass", "-metadata:s:a:0", "language=deu", "-metadata:s:a:0",
                     "title=Deutsch", "-metadata:s:a:1", "language=eng", "-metadata:s:s:0", "language=deu",
                     "-metadata:s:s:1", "language=eng", tv});
    }
    const std::string run = (QCoreApplication::applicationDirPath() + QStringLiteral("/vidmaro-run")).toStdString();
    struct Case {
        const char *name;
        const char *opts;
        const char *ext;
        bool tvSource = false; // the TV recording instead of the 1080p source
    };
    const Case cases[] = {
        {"MP4/H.264 720p",
         " -b:a 128k -b:v 2048k -c:a aac -astrict experimental -c:v h264 -vf \"scale=1280:720\" "
         "-max_muxing_queue_size 4096 -sn",
         ".mp4"},
        {"AVI/Xvid", " -b:a 128k -b:v 2048k -c:v libxvid -max_muxing_queue_size 4096 -sn", ".avi"},
        {"DVD (pal-dvd)", " -b:a 128k -b:v 2048k -target pal-dvd -vf \"scale=720:576\" -max_muxing_queue_size 4096 -sn",
         ".mpg"},
        {"streams", " -map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -c:s copy -max_muxing_queue_size 4096", ".mkv",
         true},
    };
    std::printf("%-16s %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %8s %8s | %7s | load\n", "conversion",
                "ffmpeg s", "engine s", "ratio", "ffm cpu", "eng cpu", "ratio", "ffm MB", "eng MB", "ratio",
                "ffm flt", "eng flt", "set-up");
    for (const Case &c : cases) {
        if (only == "list")
            break;
        if (!only.empty() && only != "rows" && only != c.name)
            continue;
        std::vector<double> tw, ew, tc, ec, es;
        std::vector<long> tm, em, tf, ef;
        const std::string loadBefore = load();
        const std::string &in = c.tvSource ? tv : src;
        const std::string outT = dir.toStdString() + "/tool" + c.ext;
        const std::string outE = dir.toStdString() + "/engine" + c.ext;
        for (int r = 0; r < reps; ++r) {
            std::vector<std::string> args{"ffmpeg", "-y", "-v", "error", "-i", in};
            for (const auto &p : split(c.opts))
                args.push_back(p);
            args.push_back(outT);
            const Measure a = runMeasured(args);
            const Measure b = runMeasured({run, "-o", c.opts, in, outE});
            if (a.status != 0 || b.status != 0)
                std::printf("  (%s: ffmpeg status %d, engine status %d)\n", c.name, a.status, b.status);
            tw.push_back(a.wall);
            ew.push_back(b.wall);
            tm.push_back(a.rssKb);
            em.push_back(b.rssKb);
            tc.push_back(a.cpu);
            ec.push_back(b.cpu);
            tf.push_back(a.faults);
            ef.push_back(b.faults);
            // The engine's part before the first packet: AddTask's probe and SetOutput's check.
            TFFEncoder enc;
            QElapsedTimer setupTimer;
            setupTimer.start();
            TInputOptions io;
            TOutputOptions oo;
            oo.Options = c.opts;
            const int task = enc.AddTask(QString::fromStdString(in), io);
            if (task < 0 || enc.SetOutput(task, QString::fromStdString(outE), oo) < 0)
                std::printf("  (%s: set-up failed: %s)\n", c.name, qPrintable(enc.LastErrMsg()));
            es.push_back(double(setupTimer.nsecsElapsed()) / 1e9);
        }
        const double mtw = median(tw), mew = median(ew);
        const double mtm = median(tm) / 1024.0, mem = median(em) / 1024.0;
        const double mtc = median(tc), mec = median(ec);
        std::printf(
            "%-16s %8.2f %8.2f %6.3f | %8.2f %8.2f %6.3f | %8.1f %8.1f %6.3f | %8ld %8ld | %7.3f | %s / %s\n",
            c.name, mtw, mew, mtw > 0 ? mew / mtw : 0, mtc, mec, mtc > 0 ? mec / mtc : 0, mtm, mem,
            mtm > 0 ? mem / mtm : 0, median(tf), median(ef), median(es), loadBefore.c_str(), load().c_str());
        std::fflush(stdout);
    }

    // A list of four conversions: two tasks at once against one after another.
    struct ListRun {
        double wall = 0, cpu = 0, sys = 0;
        long faults = 0;
    };
    auto list = [&](int threads) {
        ListRun run;
        TFFEncoder enc;
        bool ended = false;
        QEventLoop loop;
        int failed = 0;
        enc.OnTerminate = [&](const TTerminateInfo &t) {
            if (t.TaskIndex < 0) {
                ended = true;
                loop.quit();
            } else if (!t.Finished || t.Exception)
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
                return run;
            }
        }
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer timer;
        timer.start();
        enc.Start(threads);
        // Waits in the event loop: polling with processEvents() kept one of the two cores busy
        // while the tasks ran in their worker threads.
        if (!ended)
            loop.exec();
        run.wall = double(timer.nsecsElapsed()) / 1e9;
        getrusage(RUSAGE_SELF, &after);
        run.cpu = secondsOf(after.ru_utime) + secondsOf(after.ru_stime) - secondsOf(before.ru_utime) -
                  secondsOf(before.ru_stime);
        run.faults = after.ru_minflt - before.ru_minflt;
        run.sys = secondsOf(after.ru_stime) - secondsOf(before.ru_stime);
        if (failed)
            std::printf("  %d task(s) failed\n", failed);
        return run;
    };
    if (!only.empty() && only != "list")
        return 0;
    const std::string loadBefore = load();
    const ListRun serial = list(0);
    const std::string loadBetween = load();
    const ListRun parallel = list(2);
    std::printf(
        "list of 4: one after another %.2f s (cpu %.2f s of which system %.2f s, %ld faults, load %s),\n"
        "           two at once %.2f s (cpu %.2f s of which system %.2f s, %ld faults, load %s),\n"
        "           wall ratio %.3f, cpu ratio %.3f, load at end %s\n",
        serial.wall, serial.cpu, serial.sys, serial.faults, loadBefore.c_str(), parallel.wall, parallel.cpu,
        parallel.sys, parallel.faults, loadBetween.c_str(), serial.wall > 0 ? parallel.wall / serial.wall : 0,
        serial.cpu > 0 ? parallel.cpu / serial.cpu : 0, load().c_str());
    return 0;
}
