// vidmaro-run [-i "INPUT OPTIONS"] [-o "OUTPUT OPTIONS"] INPUT OUTPUT
// Runs one conversion task through the engine, prints progress lines and the end result.
// Exit status 0 only for a task that finished without error.

#include "engine/FileName.h"
#include "engine/TFFEncoder.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    av_log_set_level(qEnvironmentVariableIsSet("VIDMARO_RUN_VERBOSE") ? AV_LOG_INFO : AV_LOG_ERROR);
    // The arguments as the system's bytes: file names need not be UTF-8, and
    // QCoreApplication::arguments() would turn such a byte into U+FFFD (another file).
    QByteArray inOpts, outOpts;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if ((arg == "-i" || arg == "-o") && i + 1 < argc) {
            (arg == "-i" ? inOpts : outOpts) = QByteArray(argv[i + 1]);
            ++i;
        } else {
            files << vidmaro::engine::fileNameFromBytes(arg);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: vidmaro-run [-i \"INPUT OPTIONS\"] [-o \"OUTPUT OPTIONS\"] INPUT OUTPUT\n");
        return 2;
    }
    TFFEncoder enc;
    TInputOptions io;
    io.FileName = files[0];
    io.Options = inOpts;
    const int task = enc.AddTask(files[0], io);
    if (task < 0) {
        std::printf("error: %s\n", qPrintable(enc.LastErrMsg()));
        return 1;
    }
    TOutputOptions oo;
    oo.FileName = files[1];
    oo.Options = outOpts;
    if (enc.SetOutput(task, files[1], oo) < 0) {
        std::printf("error: %s\n", qPrintable(enc.LastErrMsg()));
        return 1;
    }
    bool ok = false;
    enc.OnProgress = [](const TProgressInfo &p) {
        std::printf("progress: frame=%d fps=%d size=%lld time=%lld total=%lld\n", p.FrameNumber, p.FPS,
                    static_cast<long long>(p.CurrentSize), static_cast<long long>(p.CurrentDuration),
                    static_cast<long long>(p.TotalDuration));
        std::fflush(stdout);
    };
    enc.OnTerminate = [&ok](const TTerminateInfo &t) {
        if (t.TaskIndex < 0)
            return;
        ok = t.Finished && !t.Exception;
        if (t.Exception)
            std::printf("error: %s\n", qPrintable(t.ExceptionMsg));
        else
            std::printf("%s\n", t.Finished ? "finished" : "stopped");
        if (!t.WarningMsg.isEmpty())
            std::printf("warning: %s\n", qPrintable(t.WarningMsg));
    };
    enc.Start(0);
    return ok ? 0 : 1;
}
