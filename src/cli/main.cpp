// vidmaro: the converter on the command line, with the main window's option builder, presets,
// names and join rules. Links no widgets; runs on machines without a display.

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/Reporter.h"
#include "engine/FileName.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace vidmaro::cli;

int main(int argc, char **argv)
{
    // A standard output or error closed by the caller (">&-") would let the next file opened,
    // such as an output video, take its number, and the progress lines would go into it.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
            return kExitFailed;
    // A reader that goes away must not end the conversions (the reporter notices the closed
    // output by its write errors instead).
    std::signal(SIGPIPE, SIG_IGN);
    // The text overlay draws with fonts, which need a GUI application (on a server without a
    // display: the offscreen platform); everything else makes do with a core application.
    bool drawsText = false;
    for (int i = 1; i < argc; ++i)
        drawsText = drawsText || std::strcmp(argv[i], "--text") == 0;
    std::unique_ptr<QCoreApplication> app;
    if (drawsText) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    av_log_set_level(AV_LOG_ERROR);

    // The arguments as the system's bytes: a file name need not be UTF-8.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << vidmaro::engine::fileNameFromBytes(QByteArray(argv[i]));

    const QString command = args.value(0);
    const QString programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const bool json = args.contains(QStringLiteral("--json"));
    const OutputMode mode =
        json ? OutputMode::Json : (::isatty(STDOUT_FILENO) ? OutputMode::Terminal : OutputMode::Plain);
    Reporter reporter(mode, stdout, stderr);

    auto usageError = [&](const QString &message) {
        reporter.error(message);
        reporter.event({{QStringLiteral("event"), QStringLiteral("usage-error")},
                        {QStringLiteral("message"), message},
                        {QStringLiteral("exitStatus"), kExitUsage}});
        return kExitUsage;
    };

    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return kExitOk;
    }
    if (command == QLatin1String("--version")) {
        std::printf("vidmaro %s\n", VIDMARO_VERSION);
        return kExitOk;
    }
    if (command == QLatin1String("presets")) {
        if (args.size() > 1)
            return usageError(QStringLiteral("vidmaro presets nimmt keine Argumente."));
        for (const QString &line : presetLines())
            reporter.line(line);
        return kExitOk;
    }
    if (command == QLatin1String("convert")) {
        const ConvertParse p =
            parseConvert(args.mid(1), QDir::currentPath(), [](const QString &path, QByteArray &content) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                content = f.readAll();
                return true;
            });
        if (!p.error.isEmpty())
            return usageError(p.error);
        return runConvert(p.request, reporter, programFolder);
    }
    if (command == QLatin1String("join")) {
        const JoinParse p = parseJoin(args.mid(1), QDir::currentPath());
        if (!p.error.isEmpty())
            return usageError(p.error);
        return runJoin(p.request, reporter, programFolder);
    }
    std::fputs(usageText().toUtf8().constData(), stderr);
    return usageError(command.isEmpty() ? QStringLiteral("Kein Befehl angegeben.")
                                        : QStringLiteral("Unbekannter Befehl %1.").arg(command));
}
