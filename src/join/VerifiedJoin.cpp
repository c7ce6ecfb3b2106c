/*
 * Joins the inputs into a temporary part file and checks that the join worked before the result
 * takes the target's name. The join runs first, and its outcome and output are checked. Then each
 * input and the part file are measured in order with ffprobe, and their lengths are judged against
 * each other. Only then is the part renamed over the target. Every failure ends in a JoinRun that
 * carries its result and message, and the part is removed whenever the run did not join.
 */
#include "join/VerifiedJoin.h"

#include "join/JoinRules.h"
#include "join/ToolCommands.h"
#include "join/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

namespace vidmaro::join {

namespace {

// Puts from in the place of to in one step, replacing a file of that name.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // MOVEFILE_REPLACE_EXISTING replaces an existing target, and MOVEFILE_WRITE_THROUGH returns
    // only after the move has reached the disk.
    const QString f = QDir::toNativeSeparators(from), t = QDir::toNativeSeparators(to);
    return MoveFileExW(reinterpret_cast<const wchar_t *>(f.utf16()),
                       reinterpret_cast<const wchar_t *>(t.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    // On POSIX systems rename replaces an existing target in one step; QFile::encodeName gives the
    // file name in the local 8-bit encoding.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

// Only result and message are set; lengths stay at their defaults.
JoinRun failed(JoinResult result, const QString &message)
{
    JoinRun run;
    run.result = result;
    run.message = message;
    return run;
}

// The spans of one file; false when ffprobe could not read it or found no stream to measure.
bool measure(ToolRunner &runner, const QString &path, const QString &workingFolder, MediaSpans &spans)
{
    // Measure mode puts nothing into the check list, and any exit code other than 0 comes back as
    // "Fehler!".
    const QString result = runner.RunToolCommand(QStringLiteral("ffprobe"), packetProbeArguments(path),
                                                 workingFolder, ToolMode::Measure);
    if (result == QLatin1String(kRunFailedResult))
        return false;
    spans = parsePacketSpans(result);
    // Even when the run succeeds, the file counts as unmeasured if the parsed spans hold nothing.
    return spans.any();
}

} // namespace

JoinRun runVerifiedJoin(ToolRunner &runner, const QStringList &inputs, const QString &listFile,
                        const QString &target, const QString &workingFolder)
{
    // Without a muxer the run ends before ffmpeg starts, so no part file is made.
    const QString muxer = muxerForFile(target);
    if (muxer.isEmpty())
        return failed(JoinResult::NoFormat, noFormatMessage(target));
    const QString part = joinPartName(target);

    // Wrapping the steps in a lambda sends every early return through the part removal below.
    const JoinRun run = [&] {
        const QString result = runner.RunToolCommand(
            QStringLiteral("ffmpeg"), joinArguments(listFile, part, muxer), workingFolder, ToolMode::Convert);
        // Stop is checked before the tool's absence. A missing tool gets an empty message, because
        // RunToolCommand has already shown missingToolMessage.
        const ToolRunOutcome &o = runner.lastOutcome();
        if (o.stopped)
            return failed(JoinResult::Stopped, joinStoppedMessage(target));
        if (o.toolMissing)
            return failed(JoinResult::ToolMissing, QString());
        const QFileInfo made(part);
        // A part that is not a file is passed as size -1.
        if (!joinSucceeded(result, o.finished && o.exitCode == 0,
                           joinOutputShowsReadError(o.output, listFile), made.isFile() ? made.size() : -1))
            return failed(JoinResult::ToolFailed, joinFailedMessage(target));

        // The parts and the joined video (last), measured the same way.
        QList<MediaSpans> parts;
        // The part is measured last, so takeLast below yields it and parts keeps the inputs in
        // list order.
        for (const QString &file : inputs + QStringList{part}) {
            MediaSpans spans;
            const bool ok = measure(runner, file, workingFolder, spans);
            // Stop and absence are checked before ok, so a stop during measuring reports Stopped
            // rather than NotMeasured.
            if (runner.lastOutcome().stopped)
                return failed(JoinResult::Stopped, joinStoppedMessage(target));
            if (runner.lastOutcome().toolMissing)
                return failed(JoinResult::ToolMissing, QString());
            if (!ok)
                return failed(JoinResult::NotMeasured, notMeasuredMessage(target, file));
            parts << spans;
        }
        const MediaSpans joined = parts.takeLast();
        JoinRun checked;
        checked.lengths = judgeJoinedLengths(parts, joined);
        // On a mismatch the judged lengths stay in the run for the caller and the message.
        if (!checked.lengths.ok) {
            checked.result = JoinResult::LengthsDiffer;
            checked.message = lengthMismatchMessage(target, checked.lengths);
            return checked;
        }
        // The target is replaced only after the lengths agree, so a bad join never overwrites it.
        if (!replaceFile(part, target))
            return failed(JoinResult::NotRenamed, notRenamedMessage(part, target));
        checked.result = JoinResult::Joined;
        return checked;
    }();

    // Nothing of a join that did not take the target's name stays behind.
    if (!run.joined())
        QFile::remove(part);
    return run;
}

} // namespace vidmaro::join
