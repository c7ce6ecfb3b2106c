// The windows' own speed: start-up until the main window is shown, and adding a 1080p H.264
// video (probe, first frame, thumbnail, its tracks) to the job list, and what reading the tracks
// alone takes (the edit window opens the file for them once more). Medians of several rounds;
// prints figures only. Runs on any Qt platform (offscreen without a display).
//
// bench_window [rounds (default 7)]

#include "app/Startup.h"
#include "common/PromptService.h"
#include "engine/media/Tracks.h"
#include "mainwindow/TfrmConverter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Answers every question with No and keeps quiet: the bench must never wait for a click.
class SilentPrompt : public vidmaro::PromptService {
public:
    void notice(const QString &, QWidget *) override {}
    void warning(const QString &, QWidget *) override {}
    bool question(const QString &, QWidget *) override { return false; }
};

// Milliseconds since this process was started, from the kernel's records (10 ms steps); -1
// where they cannot be read.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    // Field 22 (start time in clock ticks after boot) counts from the text after the name's ")".
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startSeconds = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    const double nowSeconds = uptime.readAll().split(' ').value(0).toDouble();
    return (nowSeconds - startSeconds) * 1000.0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A 1080p H.264 clip with sound, made once with the ffmpeg tool.
QString source(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("bench_1080p.mp4"));
    if (QFileInfo(path).size() > 0)
        return path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=20", "-f", "lavfi",
             "-i", "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-c:a",
             "aac", "-shortest", path});
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? path : QString();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    SilentPrompt prompt;
    vidmaro::StartupOptions options;
    options.programFolder = QDir::toNativeSeparators(dir.path()) + QDir::separator();
    options.settingsBaseName = QStringLiteral("Vidmaro");

    std::vector<double> startMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        auto startup = std::make_unique<vidmaro::Startup>(prompt, options);
        TfrmConverter *w = startup->mainWindow();
        if (!QTest::qWaitForWindowExposed(w, 5000)) {
            std::printf("start-up: the main window was not shown\n");
            return 1;
        }
        startMs.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0)
            std::printf("start-up: first main window shown %.0f ms after the process started (libraries loaded, "
                        "QApplication made)\n",
                        msSinceProcessStart());
    }
    std::printf("start-up until the main window is shown (in-process, after QApplication): median %.1f ms over %d\n",
                median(startMs), rounds);

    const QString file = source(QDir::tempPath());
    if (file.isEmpty()) {
        std::printf("adding: could not make the 1080p source with the ffmpeg tool\n");
        return 1;
    }
    options.showMainWindow = false;
    vidmaro::Startup startup(prompt, options);
    TfrmConverter *w = startup.mainWindow();
    std::vector<double> addMs;
    for (int i = 0; i < rounds; ++i) {
        w->btnClearxClick();
        QElapsedTimer t;
        t.start();
        const bool added = w->AddVideoFiles({file});
        addMs.push_back(t.nsecsElapsed() / 1e6);
        if (!added) {
            std::printf("adding: the video was not taken\n");
            return 1;
        }
    }
    std::printf("adding a 1080p H.264 video (20 s, key frame every 250): median %.1f ms over %d (budget 150 ms)\n",
                median(addMs), rounds);

    std::vector<double> tracksMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const vidmaro::engine::media::SourceTracks tracks = vidmaro::engine::media::probeTracks(file);
        tracksMs.push_back(t.nsecsElapsed() / 1e6);
        if (tracks.size() != 2) {
            std::printf("tracks: %d streams read, 2 expected\n", int(tracks.size()));
            return 1;
        }
    }
    std::printf("reading the tracks of that video (included in adding it): median %.2f ms over %d\n",
                median(tracksMs), rounds);
    return 0;
}
