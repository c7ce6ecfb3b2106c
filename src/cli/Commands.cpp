/*
 * Runs the command line's convert and join requests without a window. runConvert plans one task
 * per source and range, reports each as an event and as lines, hands the runnable ones to the
 * encoder, runs an event loop until the encoder reports the end of the run and, with --join, joins
 * the finished outputs. runJoin joins the given videos directly. Both joins go through fastJoin:
 * it checks the inputs and the target, probes every input's streams with ffprobe through a
 * ToolRunner whose prompts go to standard error and whose check list is an in-memory line list,
 * writes a private concat list and runs a verified join. SIGINT and SIGTERM set a flag and wake
 * the event loop through a pipe, which calls whatever callback the current step installed, so each
 * step installs its own and resets it to an empty one when it ends.
 */
#include "cli/Commands.h"

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "engine/TFFDecoder.h"
#include "engine/FileName.h"
#include "engine/OutputReservation.h"
#include "engine/TFFEncoder.h"
#include "engine/media/Tracks.h"
#include "join/JoinRules.h"
#include "join/ToolCommands.h"
#include "join/ToolRunner.h"
#include "join/VerifiedJoin.h"
#include "rules/OptionBuilder.h"
#include "rules/PresetTable.h"
#include "rules/TaskRules.h"
#include "rules/TextOverlay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace vidmaro::cli {

// ---- Interrupt ---------------------------------------------------------------------------

namespace {

// Self-pipe. The signal handler only writes one byte to the write end, and the read end wakes the
// event loop through the notifier. Both ends stay -1 if the pipe cannot be made; signals are then
// seen only through the flag.
int gWakePipe[2] = {-1, -1};
// Set by the signal handler and never cleared in this file, so a signal that arrives while sources
// are planned is still seen by every later check.
volatile std::sig_atomic_t gInterrupted = 0;
// What the event loop does on the signal; replaced by each command, one notifier for all.
std::function<void()> gOnInterrupt;
// Made on the first install that has a pipe, and parented to the application object, so it lives
// as long as the application.
QSocketNotifier *gNotifier = nullptr;

// Does only a flag store and a write(), both of which may be used inside a signal handler. The
// write's result is ignored: the pipe is non-blocking, and a full pipe already holds a wake byte.
extern "C" void onInterruptSignal(int)
{
    gInterrupted = 1;
    const char c = 1;
    if (gWakePipe[1] >= 0)
        (void)!::write(gWakePipe[1], &c, 1);
}

} // namespace

// May be called any number of times. The pipe and the notifier are made once, while sigaction is
// set on every call, which also re-arms SIGINT after SA_RESETHAND has reset it to the default.
void installInterruptHandler(const std::function<void()> &onInterrupt)
{
    // O_CLOEXEC keeps the pipe out of the tools this process starts. O_NONBLOCK keeps both the
    // handler's write and the notifier's drain loop from blocking.
    if (gWakePipe[0] < 0 && ::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        gWakePipe[0] = gWakePipe[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = onInterruptSignal;
    sigemptyset(&sa.sa_mask);
    // The first Ctrl+C stops the tasks and closes their files; a second one ends at once.
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    // SIGTERM keeps the handler after delivery, unlike SIGINT, so repeated SIGTERMs all go through
    // the flag and the callback.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    // An empty function leaves only the flag. The notifier then drains the pipe and calls nothing.
    gOnInterrupt = onInterrupt;
    if (gWakePipe[0] >= 0 && !gNotifier) {
        gNotifier = new QSocketNotifier(gWakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        // Reads until the pipe is empty, so several signals that arrive before the loop runs lead
        // to one callback, and old bytes do not fire the notifier again.
        QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [] {
            char buffer[16];
            while (::read(gWakePipe[0], buffer, sizeof buffer) > 0) {
            }
            if (gOnInterrupt)
                gOnInterrupt();
        });
    }
}

bool interruptRequested()
{
    return gInterrupted != 0;
}

namespace {

// ---- Tool runner without a window -----------------------------------------------------------

// The stream check's lines as the main window's check list would hold them.
class CheckLinesView : public join::ToolRunnerView {
public:
    // Stands in for the main window's check list. The runner reads and sets progress and inserts
    // its check lines at rows it chooses.
    int progress() const override { return FProgress; }
    void setProgress(int position) override { FProgress = position; }
    int checkLineCount() const override { return int(lines.size()); }
    void insertCheckLine(int row, const QString &text) override
    {
        // A row outside 0..size is clamped rather than failing. For example, row 7 into 3 lines
        // appends at row 3.
        lines.insert(std::clamp<qsizetype>(row, 0, lines.size()), text);
    }
    // fastJoin adds each video's name line here and passes the whole list to markCheckList after
    // probing.
    QStringList lines;

private:
    // Only kept for the runner; nothing in this file prints it.
    int FProgress = 0;
};

// The runner's messages go to standard error, each once.
class StderrPrompt : public PromptService {
public:
    // The reporter is held by reference and must outlive the prompt.
    explicit StderrPrompt(Reporter &r) : FReporter(r) {}
    void notice(const QString &text, QWidget * = nullptr) override { tell(text); }
    void warning(const QString &text, QWidget * = nullptr) override { tell(text); }
    // Every question is reported and answered with no, so the runner never goes ahead on a yes.
    bool question(const QString &text, QWidget * = nullptr) override
    {
        tell(text);
        return false;
    }

private:
    // Each distinct text is reported once per prompt object, and line breaks become blanks so
    // every message takes one line on standard error.
    void tell(const QString &text)
    {
        if (FTold.contains(text))
            return;
        FTold << text;
        FReporter.error(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    Reporter &FReporter;
    QStringList FTold;
};

// When both paths exist, canonical paths are compared, which resolves links. Otherwise the cleaned
// absolute paths are compared, so "out/../a.mp4" matches "a.mp4".
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

QString secondsText(int64_t us)
{
    // Three decimals, then trailing zeros and a bare point are removed: 12500000 gives "12.500"
    // and then "12.5"; 90000000 gives "90.000" and then "90".
    return QString::number(us / 1e6, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// ---- Fast join ---------------------------------------------------------------------------

struct JoinOutcome {
    // joined and stopped are never both set by the code below. message stays empty only after a
    // successful join.
    bool joined = false;
    bool stopped = false; // SIGINT/SIGTERM: the tool was stopped, nothing was written
    QString message;
};

// The checks that start no tool come first: concat-list paths, input files, target against inputs,
// and target against --overwrite. Only then come the ffprobe check, the list file and the verified
// join, so usage problems are reported before any tool starts.
JoinOutcome fastJoin(const QStringList &inputs, const QString &target, bool overwrite, Reporter &reporter,
                     const QString &programFolder)
{
    using namespace join;
    JoinOutcome out;
    for (const QString &path : inputs) {
        // Each path must fit into one entry of the concat list; the first path that does not ends
        // the join with a message naming it.
        if (!fitsConcatList(path)) {
            out.message = lineBreakInPathMessage(path);
            return out;
        }
        const QFileInfo info(path);
        // isFile rejects folders and missing paths; a size of 0 rejects empty files.
        if (!info.isFile() || info.size() <= 0) {
            out.message = QStringLiteral("Video %1 fehlt oder ist leer.").arg(path);
            return out;
        }
    }
    // ffmpeg would overwrite a video it is reading, under its own or the temporary name.
    if (targetAmongInputs(target, inputs, sameFile) ||
        targetAmongInputs(joinPartName(target), inputs, sameFile)) {
        out.message = targetIsInputMessage(target);
        return out;
    }
    if (QFileInfo::exists(target) && !overwrite) {
        out.message = QStringLiteral("%1 gibt es schon (--overwrite ersetzt es).").arg(target);
        return out;
    }

    // A local set of values for this join. checkInsertIndex is moved on per video so the runner
    // puts its probe lines after that video's name line.
    ProgramValues values;
    values.programFolder = programFolder;
    StderrPrompt prompt(reporter);
    CheckLinesView view;
    ToolRunner runner(values, prompt, view);
    // A signal to this process stops the tool that runs (a terminal's Ctrl+C reaches the tool
    // too, a kill of this process alone does not); a signal that came before stops it at once.
    installInterruptHandler([&runner] { runner.requestStop(); });
    // Resets to an empty callback on every return path, so the lambda that holds runner by
    // reference is never called after runner is destroyed.
    const auto restoreHandler = qScopeGuard([] { installInterruptHandler({}); });
    // A signal that came before the handler was installed left only the flag, so the stop is
    // requested here instead.
    if (interruptRequested())
        runner.requestStop();
    // Asked after every tool run. It turns a requested stop into the stopped outcome and its
    // message.
    const auto stopped = [&] {
        out.stopped = runner.stopRequested();
        if (out.stopped)
            out.message = joinStoppedMessage(target);
        return out.stopped;
    };

    // The stream check, as the main window's join list does it: every video's streams against
    // the first one's.
    for (const QString &path : inputs) {
        view.lines << QLatin1String(kVideoNamePrefix) + path;
        values.checkInsertIndex = int(view.lines.size());
        // Lines are appended after the name line added just above, because checkInsertIndex points
        // past it.
        runner.RunToolCommand(QStringLiteral("ffprobe"), probeArguments(path), programFolder, ToolMode::Info);
        if (stopped())
            return out;
        // A missing ffprobe ends the check at the first video, with the missing-tool message on
        // one line.
        if (runner.lastOutcome().toolMissing) {
            out.message = ToolRunner::missingToolMessage().replace(QLatin1Char('\n'), QLatin1Char(' '));
            return out;
        }
    }
    // Every video's streams are compared with the first one's. On a mismatch the marked lines are
    // printed before the summary message.
    const CheckMarks marks = markCheckList(view.lines, QLatin1String(kCheckMismatchMark));
    if (marks.mismatch) {
        for (const QString &l : marks.lines)
            reporter.error(l);
        out.message = mismatchMessage();
        return out;
    }

    // Our own list file: several runs at once on one machine must not share one "concat.dat".
    QTemporaryDir listDir;
    const QString listFile = listDir.filePath(QStringLiteral("concat.dat"));
    {
        QSaveFile list(listFile);
        // isValid is checked first, so no file is opened in a folder that could not be made. A
        // failure to open, write or commit all give the same message.
        if (!listDir.isValid() || !list.open(QIODevice::WriteOnly) ||
            list.write(concatListBytes(inputs)) < 0 || !list.commit()) {
            out.message = listFileNotWrittenMessage(listFile);
            return out;
        }
    }
    // Written under a temporary name and checked against the parts; the target is only ever
    // replaced by a checked join.
    const JoinRun run = runVerifiedJoin(runner, inputs, listFile, target, programFolder);
    // ToolMissing gets the shared missing-tool text. Any other result without a join passes the
    // run's own message, flattened to one line; a stopped run also sets stopped.
    out.joined = run.joined();
    out.stopped = run.result == JoinResult::Stopped;
    if (run.result == JoinResult::ToolMissing)
        out.message = ToolRunner::missingToolMessage().replace(QLatin1Char('\n'), QLatin1Char(' '));
    else if (!out.joined)
        out.message = QString(run.message).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

// ---- Conversion --------------------------------------------------------------------------

struct Task {
    // Plan index and engine index differ. Tasks are addressed by their position in the plan list,
    // and the engine's own indexes are mapped through planOfEngineTask.
    QString source;
    QString rangeText; // empty: the whole video
    TInputOptions input;
    TOutputOptions output;
    QString target;
    QString error; // set: the task fails before the run
    QString warning; // set: the task runs, but the user should know this
    QStringList notes;   // streams the format cannot hold, left out
    QStringList streams; // one line per output stream
    // The task's target was there already and complete (--skip-existing): nothing to do.
    bool skipped = false;
    // What a stopped task kept of its output.
    QString keptPart;
    // Every task starts Planned and gets its final state only through endTask. Runnable tasks
    // still Planned after the run are ended as Stopped.
    enum State { Planned, Done, Failed, Stopped, Skipped } state = Planned;
    int percent = -1;
    // -1 until the task's first progress report. Speed is measured from that report, so the time
    // before encoding starts is left out.
    qint64 firstProgressMs = -1;
    int64_t firstProgressUs = 0;
};

QString taskName(const Task &t)
{
    // Failed tasks may have no target yet, so the source's file name is used for them.
    return t.target.isEmpty() ? QFileInfo(t.source).fileName() : QFileInfo(t.target).fileName();
}

const char *stateWord(Task::State s)
{
    // The words of the end event's "result" field. Planned only falls through to the default.
    switch (s) {
    case Task::Done:
        return "done";
    case Task::Failed:
        return "failed";
    case Task::Stopped:
        return "stopped";
    case Task::Skipped:
        return "skipped";
    default:
        return "planned";
    }
}

// Builds the tasks of one source: one per range, or one over the whole video.
// A file under a target name that opens and has a length: written completely (outputs are
// renamed to their names only once their file is closed).
bool completeOutput(const QString &path)
{
    // Only a regular file can count. The decoder opens it, and a missing duration (INT64_MIN) or
    // one that is not positive means it is not complete. The decoder is closed before returning.
    if (!QFileInfo(path).isFile())
        return false;
    TFFDecoder decoder;
    if (!decoder.LoadFile(path))
        return false;
    const int64_t d = decoder.FileStreamInfo().Duration;
    const bool ok = d != std::numeric_limits<int64_t>::min() && d > 0;
    decoder.CloseFile();
    return ok;
}

// Appends one task per range, or one task for the whole video, in range order. taken, joinShape
// and reservations are shared with the other sources of the run, so names and the join shape stay
// consistent across them.
void planSource(const ConvertRequest &req, const QString &source, ProgramValues &values,
                join::ToolRunner &runner, const QString &programFolder, QList<Task> &tasks,
                QStringList &taken, JoinShape &joinShape, const QStringList &inputs,
                std::vector<engine::OutputReservation> &reservations)
{
    // No --range means one default range: empty text, start 0 and end at the duration.
    QList<TimeRange> ranges = req.ranges;
    const bool whole = ranges.isEmpty();
    if (whole)
        ranges << TimeRange{};

    // A source that cannot be used still gives one failed task per range, so each range gets its
    // own end event.
    auto failAll = [&](const QString &message) {
        for (const TimeRange &r : ranges) {
            Task t;
            t.source = source;
            t.rangeText = r.text;
            t.error = message;
            tasks << t;
        }
    };
    if (!QFileInfo(source).isFile()) {
        failAll(QStringLiteral("%1: Datei nicht gefunden.").arg(source));
        return;
    }
    TFFDecoder decoder;
    if (!decoder.LoadFile(source)) {
        failAll(QStringLiteral("%1: Datei kann nicht geöffnet werden: %2").arg(source, decoder.LastErrMsg()));
        return;
    }
    // The same facts the edit window takes from the attached source.
    const TFileStreamInfo fi = decoder.FileStreamInfo();
    const TVideoStreamInfo vi = decoder.FirstVideoStreamInfo();
    // Falls back to the video stream's scaled duration when the container gives none or one that
    // is not positive. 0 means unknown.
    int64_t duration = fi.Duration != std::numeric_limits<int64_t>::min() ? fi.Duration : 0;
    const int videoIndex = decoder.FirstVideoStreamIndex();
    if (duration <= 0 && videoIndex >= 0 && vi.DurationScaled > 0)
        duration = vi.DurationScaled;
    int64_t firstPts = std::numeric_limits<int64_t>::max();
    // The first frame's PTS is only decoded when ranges are cut. It stays at the int64 maximum
    // when there is no video or decoding fails.
    if (!whole && videoIndex >= 0 && decoder.Decode(-1))
        firstPts = decoder.FrameInfo().PTS;

    // The run's stream copy check: the probed sound against the chosen encoder.
    values.probedAudioCodec.clear();
    values.probedVideoCodec.clear();
    runner.RunToolCommand(QStringLiteral("ffprobe"), join::probeArguments(source), programFolder,
                          join::ToolMode::Info);
    const ChosenStreamParams chosen = runStreamParams(req.params);
    // Every stream of the source, so that the tracks and subtitles the format holds are kept.
    const engine::media::SourceTracks tracks = engine::media::probeTracks(source);

    for (const TimeRange &r : ranges) {
        Task t;
        t.source = source;
        t.rangeText = r.text;
        int64_t start = 0, end = duration;
        if (!whole) {
            // With a known duration, a range starting at or after the end fails on its own. With
            // an unknown duration (0), any range is taken. The end is clipped: a 60 s video with a
            // range from 50 s to 90 s ends at 60 s.
            if (duration > 0 && r.start >= duration) {
                t.error = QStringLiteral("%1: --range %2 liegt außerhalb des Videos (Länge %3 s).")
                              .arg(source, r.text, secondsText(duration));
                tasks << t;
                continue;
            }
            start = r.start;
            end = duration > 0 ? std::min(r.end, duration) : r.end;
        }
        OptionSnapshot s = req.edits;
        s.params = req.params;
        s.sourceFile = source;
        s.tracks = tracks;
        s.cutClip = true;
        s.cutListHasRange = true;
        s.startTime = start;
        s.endTime = end;
        s.duration = duration;
        s.firstPts = firstPts;
        s.videoStreamIndex = videoIndex;
        if (videoIndex >= 0) {
            s.videoWidth = vi.Width;
            s.videoHeight = vi.Height;
            if (vi.FrameRate.num > 0 && vi.FrameRate.den > 0)
                s.videoFrameRate = double(vi.FrameRate.num) / vi.FrameRate.den;
            s.videoRate = vi.FrameRate;
            s.sampleAspect = vi.SampleAspect;
        }
        s.hasAudio = decoder.FirstAudioStreamIndex() >= 0;
        s.audioSampleRate = decoder.FirstAudioStreamInfo().SampleRate;
        s.audioChannels = decoder.FirstAudioStreamInfo().Channels;
        s.outputFolder = req.outDir;
        s.overwrite = req.overwrite;
        s.videoCopy = false; // as the main window's run: the video is always re-encoded
        // The sound is copied only when no sound option was given and the probed codec fits the
        // chosen encoder and parameters.
        s.audioCopy = !req.soundChosen && audioCopyAllowed(values.probedAudioCodec, chosen.audioCodec, req.params);
        s.processorCount = QThread::idealThreadCount();
        s.aacEncoder = availableAacEncoder();
        // The first task built with --join fixes the picture and sound shape for every later task
        // of the run, across sources. A task whose sound would break the join gets a warning but
        // still runs.
        if (req.join) {
            if (!joinShape.active)
                joinShape = joinShapeOf(s);
            s.join = joinShape;
            if (soundBreaksJoin(s))
                t.warning = joinSoundMessage({QFileInfo(source).fileName()});
        }
        const BuiltOptions built = buildOptions(s);
        t.input = built.input;
        t.output = built.output;
        t.notes = built.notes;
        t.streams = built.streams;
        const QString suffix = targetSuffix(req.params);
        // The first-run name is built with overwrite set and without the input and existing-file
        // checks. If that file is complete and not an input, the range is skipped, and its name
        // goes into taken so no later task picks it.
        if (req.skipExisting) {
            // The name this range gets in a first run: there and complete, the range is done.
            const QString first = plannedTarget(built.output.FileName, suffix, true, taken, {}, {});
            if (completeOutput(first) && !engine::sameFileAsAny(first, inputs)) {
                t.target = first;
                t.skipped = true;
                taken << t.target;
                tasks << t;
                continue;
            }
        }
        // For a dry run, the name is chosen with the input and existing-file checks, but nothing
        // is reserved or created.
        if (req.dryRun) {
            // Nothing is written: the name the run would take now.
            t.target = plannedTarget(
                built.output.FileName, suffix, req.overwrite, taken,
                [&](const QString &name) { return engine::sameFileAsAny(name, inputs); },
                [](const QString &name) { return QFileInfo::exists(name); });
        } else {
            // Held from now to the end of the run: no other task or process writes this name,
            // and no input of the run is ever a target.
            QString error;
            // A reservation that fails ends only this range's task. A held one is moved into
            // reservations, so it lasts until runConvert returns.
            engine::OutputReservation held =
                reserveTaskTarget(built.output.FileName, suffix, req.overwrite, inputs, &error);
            if (!held.isValid()) {
                t.error = QStringLiteral("%1: Ziel kann nicht angelegt werden: %2").arg(source, error);
                tasks << t;
                continue;
            }
            t.target = held.target();
            reservations.push_back(std::move(held));
        }
        // The engine writes to the chosen target, not to the built name. taken keeps later tasks
        // of the run off this name.
        t.output.FileName = t.target;
        taken << t.target;
        tasks << t;
    }
}

} // namespace

QStringList presetLines()
{
    // In the order presetNames gives.
    QStringList lines;
    for (const PresetName &n : presetNames())
        lines << n.name;
    return lines;
}

int runConvert(const ConvertRequest &req, Reporter &reporter, const QString &programFolder)
{
    // Ctrl+C while the sources are probed ends before anything is written.
    installInterruptHandler({});
    ProgramValues values;
    values.programFolder = programFolder;
    StderrPrompt prompt(reporter);
    CheckLinesView view;
    join::ToolRunner runner(values, prompt, view);

    // 1. Plan every task: sources opened, options built, names chosen.
    QList<Task> tasks;
    QStringList taken;
    JoinShape joinShape; // --join: the first task's picture and sound, for every task
    const QStringList &inputs = req.files;
    // The targets held for the run; released (their empty placeholders removed) when it ends.
    std::vector<engine::OutputReservation> reservations;
    for (const QString &source : req.files) {
        // A signal during planning returns at once, with no task or run-end event.
        if (interruptRequested())
            return kExitInterrupted;
        planSource(req, source, values, runner, programFolder, tasks, taken, joinShape, inputs, reservations);
    }
    // Join warnings are printed before any task event.
    for (const Task &t : tasks)
        if (!t.warning.isEmpty())
            reporter.error(t.warning);

    // One task event per planned task, keyed by plan index. Options, target, streams and notes
    // appear only for tasks without an error. A dry run prints the plan as lines; otherwise the
    // notes of runnable tasks go to standard error.
    for (int i = 0; i < tasks.size(); ++i) {
        const Task &t = tasks[i];
        QJsonObject o{{QStringLiteral("event"), QStringLiteral("task")},
                      {QStringLiteral("task"), i},
                      {QStringLiteral("input"), t.source}};
        if (!t.rangeText.isEmpty())
            o.insert(QStringLiteral("range"), t.rangeText);
        if (t.skipped)
            o.insert(QStringLiteral("skipped"), true);
        if (t.error.isEmpty()) {
            o.insert(QStringLiteral("inputOptions"), QString::fromUtf8(t.input.Options));
            o.insert(QStringLiteral("outputOptions"), QString::fromUtf8(t.output.Options));
            o.insert(QStringLiteral("target"), t.target);
            if (!t.streams.isEmpty())
                o.insert(QStringLiteral("streams"), QJsonArray::fromStringList(t.streams));
            if (!t.notes.isEmpty())
                o.insert(QStringLiteral("notes"), QJsonArray::fromStringList(t.notes));
        } else {
            o.insert(QStringLiteral("error"), t.error);
        }
        reporter.event(o);
        if (req.dryRun && t.error.isEmpty()) {
            reporter.line(QStringLiteral("Aufgabe %1: %2%3")
                              .arg(i + 1)
                              .arg(t.source, t.rangeText.isEmpty()
                                                 ? QString()
                                                 : QStringLiteral(" [") + t.rangeText + QLatin1Char(']')));
            reporter.line(QStringLiteral("  Eingabeoptionen:") + QString::fromUtf8(t.input.Options));
            reporter.line(QStringLiteral("  Ausgabeoptionen:") + QString::fromUtf8(t.output.Options));
            reporter.line(QStringLiteral("  Ziel: ") + t.target +
                          (t.skipped ? QStringLiteral(" (schon fertig, wird übersprungen)") : QString()));
            for (const QString &stream : t.streams)
                reporter.line(QStringLiteral("  Spur ") + stream);
            for (const QString &note : t.notes)
                reporter.line(QStringLiteral("  Hinweis: ") + note);
        } else if (t.error.isEmpty() && !t.skipped) {
            for (const QString &note : t.notes)
                reporter.error(QStringLiteral("%1: %2").arg(t.source, note));
        }
    }

    int failed = 0, done = 0, stopped = 0, skipped = 0;
    // Counts the task, emits its end event and prints its end line. A Done task with a message is
    // counted as done, but its message goes out as "warning" and its line says it is incomplete.
    auto endTask = [&](int i, Task::State state, const QString &message) {
        Task &t = tasks[i];
        t.state = state;
        QJsonObject o{{QStringLiteral("event"), QStringLiteral("end")},
                      {QStringLiteral("task"), i},
                      {QStringLiteral("input"), t.source},
                      {QStringLiteral("result"), QLatin1String(stateWord(state))}};
        if (!t.target.isEmpty())
            o.insert(QStringLiteral("target"), t.target);
        // A done task's message is the warning that its output is shorter than its source.
        if (!message.isEmpty())
            o.insert(state == Task::Done ? QStringLiteral("warning") : QStringLiteral("message"), message);
        if (!t.keptPart.isEmpty())
            o.insert(QStringLiteral("kept"), t.keptPart);
        reporter.event(o);
        if (state == Task::Failed) {
            ++failed;
            reporter.error(message);
            reporter.taskEnded(i, taskName(t), QStringLiteral("FEHLER"));
        } else if (state == Task::Stopped) {
            ++stopped;
            reporter.taskEnded(i, taskName(t),
                               t.keptPart.isEmpty()
                                   ? QStringLiteral("abgebrochen")
                                   : QStringLiteral("abgebrochen, der Teil bis dahin ist in: ") + t.keptPart);
        } else if (state == Task::Skipped) {
            ++skipped;
            reporter.taskEnded(i, taskName(t), QStringLiteral("übersprungen (schon fertig)"));
        } else if (!message.isEmpty()) {
            // Finished, but shorter than its source: said, never a silent "fertig".
            ++done;
            reporter.error(QStringLiteral("%1: %2").arg(t.source, message));
            reporter.taskEnded(i, taskName(t), QStringLiteral("fertig, unvollständig"));
        } else {
            ++done;
            reporter.taskEnded(i, taskName(t), QStringLiteral("fertig"));
        }
    };
    // Failed and skipped tasks end before the run, so their end events come before any progress.
    // In a dry run, skipped tasks are shown only by the plan lines.
    for (int i = 0; i < tasks.size(); ++i) {
        if (!tasks[i].error.isEmpty())
            endTask(i, Task::Failed, tasks[i].error);
        else if (tasks[i].skipped && !req.dryRun)
            endTask(i, Task::Skipped, QString());
    }

    // Every path after planning ends here, so the run-end event carries the final counts and the
    // returned status.
    auto finish = [&](int status) {
        reporter.event({{QStringLiteral("event"), QStringLiteral("run-end")},
                        {QStringLiteral("done"), done},
                        {QStringLiteral("failed"), failed},
                        {QStringLiteral("stopped"), stopped},
                        {QStringLiteral("skipped"), skipped},
                        {QStringLiteral("exitStatus"), status}});
        return status;
    };
    // A dry run can fail only through planning errors.
    if (req.dryRun)
        return finish(failed > 0 ? kExitFailed : kExitOk);
    if (interruptRequested())
        return finish(kExitInterrupted);

    // 2. Register the tasks with the engine.
    TFFEncoder encoder;
    // A task's position in this list is taken as its engine index when progress and end reports
    // are mapped back to the plan.
    QList<int> planOfEngineTask;
    for (int i = 0; i < tasks.size(); ++i) {
        Task &t = tasks[i];
        if (!t.error.isEmpty() || t.skipped)
            continue;
        const int index = encoder.AddTask(t.source, t.input);
        if (index < 0) {
            endTask(i, Task::Failed,
                    QStringLiteral("%1: Datei kann nicht geöffnet werden: %2")
                        .arg(t.source, encoder.LastErrMsg()));
            continue;
        }
        if (encoder.SetOutput(index, t.target, t.output) < 0) {
            endTask(i, Task::Failed,
                    QStringLiteral("%1: Kann nicht konvertieren: %2").arg(t.source, encoder.LastErrMsg()));
            // A task whose output cannot be set is removed from the engine, so it never runs.
            encoder.RemoveTask(index);
            continue;
        }
        planOfEngineTask << i;
    }

    // 3. Run them, telling progress, until the engine reports the end of the run.
    bool interrupted = false;
    if (!planOfEngineTask.isEmpty()) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        TextOverlayHook hook;
        // The text overlay hook is set only when the edits ask for it, and it is set with the
        // request's text settings.
        if (req.edits.videoOutputHook) {
            hook.setSettings(req.text);
            encoder.SetVideoOutputHook(hook.handler());
        }
        // Reports with an index the mapping does not know are ignored.
        encoder.OnProgress = [&](const TProgressInfo &p) {
            if (p.TaskIndex < 0 || p.TaskIndex >= planOfEngineTask.size())
                return;
            const int i = planOfEngineTask[p.TaskIndex];
            Task &t = tasks[i];
            const qint64 now = clock.elapsed();
            if (t.firstProgressMs < 0) {
                t.firstProgressMs = now;
                t.firstProgressUs = p.CurrentDuration;
            }
            ProgressFigures f = progressFigures(p.CurrentDuration, p.TotalDuration, 0);
            const qint64 spanMs = now - t.firstProgressMs;
            // No speed until time has passed and the video position has moved, which avoids
            // dividing by zero.
            if (spanMs > 0 && p.CurrentDuration > t.firstProgressUs) {
                // Microseconds of video per millisecond of wall time, divided by 1000, gives a
                // speed factor. For example, 30,000,000 µs in 10,000 ms gives 3.0. With 120 s in
                // total and 40 s done, that leaves 80 s / 3.0, about 26.7 s.
                f.speed = (p.CurrentDuration - t.firstProgressUs) / 1000.0 / double(spanMs);
                if (p.TotalDuration > 0)
                    f.secondsLeft =
                        std::max<double>(0, (p.TotalDuration - p.CurrentDuration) / 1e6 / f.speed);
            }
            t.percent = f.percent;
            QJsonObject o{{QStringLiteral("event"), QStringLiteral("progress")},
                          {QStringLiteral("task"), i},
                          {QStringLiteral("percent"), f.percent},
                          {QStringLiteral("time"), p.CurrentDuration / 1e6},
                          {QStringLiteral("size"), qint64(p.CurrentSize)}};
            if (f.speed > 0)
                o.insert(QStringLiteral("speed"), f.speed);
            if (f.secondsLeft >= 0)
                o.insert(QStringLiteral("secondsLeft"), f.secondsLeft);
            reporter.event(o);
            reporter.progress(i, taskName(t), f);
        };
        // A negative index marks the end of the whole run and quits the loop. Otherwise an
        // exception ends the task as failed, a finished task as done with any warning, and
        // anything else as stopped, keeping the part it wrote.
        encoder.OnTerminate = [&](const TTerminateInfo &t) {
            if (t.TaskIndex < 0) {
                loop.quit();
                return;
            }
            if (t.TaskIndex >= planOfEngineTask.size())
                return;
            const int i = planOfEngineTask[t.TaskIndex];
            if (!t.Finished && !t.Exception)
                tasks[i].keptPart = t.OutputFileName;
            if (t.Exception)
                endTask(i, Task::Failed, QStringLiteral("%1: %2").arg(tasks[i].source, t.ExceptionMsg));
            else if (t.Finished)
                endTask(i, Task::Done, t.WarningMsg);
            else
                endTask(i, Task::Stopped, QStringLiteral("abgebrochen"));
        };
        // Only the first signal acts. Later ones during the run change nothing here; a second
        // SIGINT has the default action because of SA_RESETHAND.
        installInterruptHandler([&] {
            if (interrupted)
                return;
            interrupted = true;
            reporter.error(QStringLiteral("Abbruch: die laufenden Aufgaben werden beendet, ihre Teile als "
                                          "\"..._abgebrochen\" behalten. Ein zweites Strg+C beendet sofort "
                                          "(dann bleiben nur .part-Dateien)."));
            encoder.Stop(false);
        });
        // A signal before the start runs nothing, and every runnable task then ends as stopped
        // below.
        if (interruptRequested()) {
            interrupted = true;
        } else {
            encoder.Start(req.tasks);
            loop.exec();
        }
        // Reset before the loop and the encoder go out of scope, so a late signal cannot call into
        // them.
        installInterruptHandler({});
        // The run has ended (its end event quit the loop): no task calls the hook any more.
        encoder.SetVideoOutputHook(nullptr);
        encoder.ClearTasks();
    }
    // Tasks the stop left unstarted end as stopped too.
    for (int i : planOfEngineTask)
        if (tasks[i].state == Task::Planned)
            endTask(i, Task::Stopped, QStringLiteral("abgebrochen"));
    // A signal whose callback never ran still counts, through the flag.
    interrupted = interrupted || interruptRequested();

    // 4. Join the outputs, as the run's " verbinden" does.
    if (req.join && !interrupted) {
        // Only Done tasks are joined, in plan order, and the first of them names the join target.
        QStringList outputs;
        QString firstSource;
        for (const Task &t : tasks)
            if (t.state == Task::Done) {
                if (outputs.isEmpty())
                    firstSource = t.source;
                outputs << t.target;
            }
        QString holdError;
        engine::OutputReservation held;
        // The join target is reserved against both the sources and the parts, so it can be
        // neither.
        if (outputs.size() > 1) {
            // Never onto a source of the run or a part, nor a name another process writes.
            held = reserveJoinTarget(joinTargetName(req.outDir, QFileInfo(firstSource).fileName(), outputs.last()),
                                     req.overwrite, inputs + outputs, &holdError);
        }
        // A failed reservation counts as a failure. Fewer than two finished videos is only
        // reported and does not add to the failures.
        if (outputs.size() > 1 && !held.isValid()) {
            ++failed;
            reporter.error(QStringLiteral("--join: Ziel kann nicht angelegt werden: ") + holdError);
        } else if (outputs.size() > 1) {
            const QString target = held.target();
            // fastJoin installs its own stop callback and resets it to an empty one on return.
            const JoinOutcome j = fastJoin(outputs, target, req.overwrite, reporter, programFolder);
            QJsonObject o{
                {QStringLiteral("event"), QStringLiteral("join")},
                {QStringLiteral("target"), target},
                {QStringLiteral("result"), j.joined ? QStringLiteral("done") : QStringLiteral("failed")}};
            if (!j.message.isEmpty())
                o.insert(QStringLiteral("message"), j.message);
            reporter.event(o);
            if (j.joined) {
                reporter.line(QStringLiteral("Verbunden: ") + target);
            } else {
                ++failed;
                reporter.error(j.message);
            }
        } else {
            reporter.error(QStringLiteral("--join: weniger als zwei fertige Videos, nichts zu verbinden."));
        }
        // Ctrl+C during the join stops it: the run was interrupted.
        interrupted = interrupted || interruptRequested();
    }

    // An interrupt decides the status before any failure does.
    if (interrupted)
        return finish(kExitInterrupted);
    return finish(failed > 0 ? kExitFailed : kExitOk);
}

int runJoin(const JoinRequest &req, Reporter &reporter, const QString &programFolder)
{
    // Only the flag is set until fastJoin installs its own callback.
    installInterruptHandler({});
    const JoinOutcome j = fastJoin(req.files, req.target, req.overwrite, reporter, programFolder);
    // A signal counts only for a join that did not finish. A join that completed exits with
    // success even after a late signal.
    const bool interrupted = j.stopped || (!j.joined && interruptRequested());
    const int status = interrupted ? kExitInterrupted : j.joined ? kExitOk : kExitFailed;
    QJsonObject o{{QStringLiteral("event"), QStringLiteral("join")},
                  {QStringLiteral("target"), req.target},
                  {QStringLiteral("result"), j.joined      ? QStringLiteral("done")
                                             : interrupted ? QStringLiteral("stopped")
                                                           : QStringLiteral("failed")},
                  {QStringLiteral("exitStatus"), status}};
    if (!j.message.isEmpty())
        o.insert(QStringLiteral("message"), j.message);
    reporter.event(o);
    if (j.joined)
        reporter.line(QStringLiteral("Verbunden: ") + req.target);
    else if (!j.message.isEmpty())
        reporter.error(j.message);
    return status;
}

} // namespace vidmaro::cli
