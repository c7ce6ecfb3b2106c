#include "join/ToolRunner.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vidmaro::join {

namespace {
// Reads come in blocks of this size, so a flood of output still lets the window breathe.
constexpr qint64 kReadBlock = 2024;
// How long one wait for output lasts before the window gets its turn again.
constexpr int kWaitSliceMs = 50;

// Clears the busy flag on every way out of a run.
struct RunningFlag {
    explicit RunningFlag(bool &flag) : FFlag(flag) { FFlag = true; }
    ~RunningFlag() { FFlag = false; }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;
    bool &FFlag;
};
} // namespace

ToolRunner::ToolRunner(ProgramValues &values, PromptService &prompt, ToolRunnerView &view)
    : FValues(values), FPrompt(prompt), FView(view)
{
}

QString ToolRunner::missingToolMessage()
{
    return QStringLiteral(
        "FFMpeg.exe, FFProbe.exe oder FFPlay.exe fehlt.\nVideo kann nicht erstellt werden !!!");
}

QString ToolRunner::busyMessage()
{
    return QStringLiteral("Es läuft noch ein FFMpeg- oder FFProbe-Aufruf. Bitte warten, bis er fertig ist.");
}

void ToolRunner::stepProgress()
{
    FView.setProgress(nextProgressPosition(FView.progress()));
}

void ToolRunner::handleLine(const QString &line, ToolMode mode, StreamProbeParser &parser)
{
    ++FOutcome.lineCount;
    if (mode == ToolMode::Info)
        parser.processLine(line);
    stepProgress();
    QCoreApplication::processEvents();
}

void ToolRunner::readBlocks(QProcess &process, LineSplitter &splitter, ToolMode mode,
                            StreamProbeParser &parser)
{
    while (process.bytesAvailable() > 0) {
        QByteArray block = process.read(kReadBlock);
        if (block.isEmpty())
            break;
        block.replace('\0', QByteArray());
        FRawOutput += block;
        const QStringList lines = splitter.feed(block);
        for (const QString &line : lines)
            handleLine(line, mode, parser);
        if (splitter.hasPartialLine())
            stepProgress();
        QCoreApplication::processEvents();
    }
}

QString ToolRunner::RunToolCommand(const QString &tool, const QStringList &arguments,
                                   const QString &workingFolder, ToolMode mode)
{
    // The windows stay live while a tool runs, so a menu command may try to start another run;
    // the probed values and the check list belong to the run that is going on.
    if (FRunning) {
        FPrompt.notice(busyMessage());
        return QString::fromLatin1(kRunFailedResult);
    }
    RunningFlag running(FRunning);

    FOutcome = ToolRunOutcome();
    FRawOutput.clear();
    FValues.streamSummary.clear();
    if (mode == ToolMode::Info) {
        // Values of an earlier file must not pass for this one's.
        FValues.probedVideoCodec.clear();
        FValues.probedAudioCodec.clear();
        FValues.probedFrameSize.clear();
    } else if (mode == ToolMode::Convert) {
        FView.insertCheckLine(FView.checkLineCount(), QStringLiteral("Check..."));
    }

    StreamProbeParser parser;
    LineSplitter splitter;
    FOutcome.program = findTool(tool, FValues.programFolder);
    if (FStopRequested) {
        FOutcome.stopped = true;
    } else if (FOutcome.program.isEmpty()) {
        FOutcome.toolMissing = true;
    } else {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setWorkingDirectory(workingFolder);
#ifdef Q_OS_WIN
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
#endif
        process.start(FOutcome.program, arguments, QIODevice::ReadOnly);
        if (!process.waitForStarted(-1)) {
            FOutcome.toolMissing = true;
        } else {
            for (;;) {
                readBlocks(process, splitter, mode, parser);
                if (FStopRequested || process.state() == QProcess::NotRunning)
                    break;
                // A tool that has closed its output but not yet ended must not make this spin.
                if (!process.waitForReadyRead(kWaitSliceMs) && process.state() != QProcess::NotRunning)
                    process.waitForFinished(kWaitSliceMs);
                QCoreApplication::processEvents();
            }
            if (FStopRequested && process.state() != QProcess::NotRunning) {
                // Whatever the tool was writing is given up; it need not close it properly.
                process.kill();
                process.waitForFinished(-1);
            }
            if (FStopRequested) {
                FOutcome.stopped = true;
            } else {
                readBlocks(process, splitter, mode, parser);
                const QString last = splitter.finish();
                if (!last.isEmpty())
                    handleLine(last, mode, parser);
                FOutcome.finished = process.exitStatus() == QProcess::NormalExit;
                FOutcome.exitCode = process.exitCode();
            }
        }
    }
    FOutcome.output = QString::fromUtf8(FRawOutput);
    FRawOutput.clear();

    if (mode == ToolMode::Info) {
        FView.setProgress(0);
        FValues.probedVideoCodec = parser.videoCodec;
        FValues.probedAudioCodec = parser.audioCodec;
        FValues.probedFrameSize = parser.frameSize;
        FValues.streamSummary = parser.finalSummary();
        FView.insertCheckLine(checkInsertPosition(FValues.checkInsertIndex, FView.checkLineCount()),
                              FValues.streamSummary);
    }

    if (FOutcome.toolMissing) {
        FPrompt.notice(missingToolMessage());
        return QString::fromLatin1(kRunFailedResult);
    }
    if (FOutcome.stopped)
        return QString::fromLatin1(kRunFailedResult);
    // A join or a measurement that failed must not pass for a finished one.
    if (mode != ToolMode::Info && (!FOutcome.finished || FOutcome.exitCode != 0))
        return QString::fromLatin1(kRunFailedResult);
    return FOutcome.output;
}

} // namespace vidmaro::join
