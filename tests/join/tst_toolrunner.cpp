// Real runs of ffprobe and ffmpeg through the tool runner: no shell between us and the tool,
// lookup in the program folder and on PATH, a missing tool, the check list and progress bar,
// and a second run while one is going.

#include "ScriptedPrompt.h"
#include "common/ProgramValues.h"
#include "helper_ProbeFixtures.h"
#include "join/JoinCheck.h"
#include "join/ToolCommands.h"
#include "join/ToolRunner.h"
#include "join/WidgetToolRunnerView.h"

#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

using namespace vidmaro::join;

namespace {

// Sets PATH for the life of the object.
class PathOverride {
public:
    // Saves the current PATH, then replaces it for the life of the object; the destructor writes
    // the saved value back. This keeps a test's PATH from leaking into the next one.
    explicit PathOverride(const QString &path) : FOld(qgetenv("PATH"))
    {
        // toLocal8Bit gives the bytes the environment expects for the folder path.
        qputenv("PATH", path.toLocal8Bit());
    }
    ~PathOverride() { qputenv("PATH", FOld); }

private:
    QByteArray FOld;
};

// Returns the list's texts in row order, so whole lists can be compared with QCOMPARE.
QStringList items(const QListWidget &list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

} // namespace

// QtTest calls init before and cleanup after every test slot, so each test gets a new runner,
// values, prompt, bar, check list and program folder.
class TestToolRunner : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void probeThroughOddPath();
    void programFolderBeforePath();
    void missingTool_data();
    void missingTool();
    void unreadableFile();
    void convertRun();
    void convertRunFails();
    void secondRunRefused();
    void joinOddPaths();
    void measureRun();
    void stopEndsTheTool_data();
    void stopEndsTheTool();

private:
    // The first probe fixture; its summary, codecs and frame size are the expected values after a
    // probe of its file.
    probefixtures::ProbeFixture FVideoAudio;
    QString FVideoAudioPath;
    // Values the runner reads (program folder, check insert index) and writes (stream summary,
    // probed codecs and frame size).
    vidmaro::ProgramValues *FValues = nullptr;
    // Records each message the runner would show the user; a test with no messages expects shown
    // to stay empty.
    ScriptedPrompt *FPrompt = nullptr;
    QProgressBar *FBar = nullptr;
    QListWidget *FCheck = nullptr;
    // Connects the runner to the bar and the check list; the runner steps the bar and inserts list
    // rows through it.
    WidgetToolRunnerView *FView = nullptr;
    ToolRunner *FRunner = nullptr;
    QTemporaryDir *FProgramFolder = nullptr;
};

void TestToolRunner::init()
{
    // testmedia::fixture makes the file if needed; an empty path means it could not be made, and
    // the test stops at the check below.
    FVideoAudio = probefixtures::all().first();
    FVideoAudioPath = testmedia::fixture(FVideoAudio.file, FVideoAudio.ffmpegArgs);
    QVERIFY(!FVideoAudioPath.isEmpty());
    FProgramFolder = new QTemporaryDir;
    QVERIFY(FProgramFolder->isValid());
    FValues = new vidmaro::ProgramValues;
    // An empty program folder: the tools come from PATH unless a test puts one there.
    FValues->programFolder = FProgramFolder->path() + QLatin1Char('/');
    FPrompt = new ScriptedPrompt;
    FBar = new QProgressBar;
    // The runner's progress positions run from 0 to 99, so the bar needs a range from 0 to 100.
    FBar->setRange(0, 100);
    FCheck = new QListWidget;
    FView = new WidgetToolRunnerView(FBar, FCheck);
    // The runner keeps references to the values, prompt and view, so these must outlive it;
    // cleanup therefore deletes the runner first.
    FRunner = new ToolRunner(*FValues, *FPrompt, *FView);
}

void TestToolRunner::cleanup()
{
    // The runner goes first because it refers to the objects deleted after it. The temporary
    // program folder goes last, and deleting it removes anything a test put there.
    delete FRunner;
    delete FView;
    delete FCheck;
    delete FBar;
    delete FPrompt;
    delete FValues;
    delete FProgramFolder;
}

void TestToolRunner::probeThroughOddPath()
{
    // Characters a shell would act on: a run through one would split, quote or substitute.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A semicolon, an apostrophe, $(...), backticks, an ampersand, blanks and umlauts all in one
    // file name.
    const QString odd =
        folder.filePath(QStringLiteral("Mein Urlaub; Jörg's $(touch pwned) `touch pwned2` & Grüße.mp4"));
    QVERIFY(QFile::copy(FVideoAudioPath, odd));

    // The state before the run: two list rows, an insert index at the end, a stale codec and a bar
    // at 40. Each of these must be replaced or reset by the probe.
    FCheck->addItems({QStringLiteral("VideoName: first"), QStringLiteral("VideoName: ") + odd});
    FValues->checkInsertIndex = 2;
    FValues->probedAudioCodec = QStringLiteral("stale");
    FBar->setValue(40);

    // In Info mode the runner parses the output into the values, inserts the summary at
    // checkInsertIndex and returns ffprobe's text.
    const QString result = FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(odd),
                                                   folder.path(), ToolMode::Info);
    QVERIFY2(FPrompt->shown.isEmpty(), qPrintable(FPrompt->texts().join('|')));
    QVERIFY(result.contains(QStringLiteral("[STREAM]")));
    // The path comes back unchanged in ffprobe's output, so it reached the tool as one argument.
    QVERIFY(result.contains(QStringLiteral("Jörg's $(touch pwned)")));
    QCOMPARE(FValues->streamSummary, FVideoAudio.summary);
    QCOMPARE(FValues->probedVideoCodec, FVideoAudio.videoCodec);
    QCOMPARE(FValues->probedAudioCodec, FVideoAudio.audioCodec);
    QCOMPARE(FValues->probedFrameSize, FVideoAudio.frameSize);
    QCOMPARE(items(*FCheck), (QStringList{"VideoName: first", "VideoName: " + odd, FVideoAudio.summary}));
    // The bar is reset to 0 once the run ends.
    QCOMPARE(FBar->value(), 0);
    QVERIFY(FRunner->lastOutcome().finished);
    QCOMPARE(FRunner->lastOutcome().exitCode, 0);
    QVERIFY(!FRunner->isRunning());
    // Nothing was run by a shell in the working folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(odd).fileName()});
}

void TestToolRunner::programFolderBeforePath()
{
    // ffprobe only in the program folder, and a PATH that does not have it.
    QTemporaryDir emptyPath;
    QVERIFY(emptyPath.isValid());
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    QVERIFY(!real.isEmpty());
    // A symbolic link to the real ffprobe makes the program folder the only place that has the
    // tool.
    QVERIFY(QFile::link(real, FProgramFolder->filePath(QStringLiteral("ffprobe"))));
    // PATH now names an empty folder and is restored when path goes out of scope.
    PathOverride path(emptyPath.path());

    FCheck->addItem(QStringLiteral("VideoName: x"));
    FValues->checkInsertIndex = 7; // past the end: the summary goes last
    FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(FVideoAudioPath),
                            FProgramFolder->path(), ToolMode::Info);
    // lastOutcome().program holds the path the lookup resolved.
    QCOMPARE(FRunner->lastOutcome().program, FProgramFolder->filePath(QStringLiteral("ffprobe")));
    QVERIFY(FPrompt->shown.isEmpty());
    QCOMPARE(items(*FCheck), (QStringList{"VideoName: x", FVideoAudio.summary}));
}

void TestToolRunner::missingTool_data()
{
    QTest::addColumn<bool>("brokenLocalCopy");
    QTest::newRow("nowhere") << false;
    // Found, but the system cannot start it.
    QTest::newRow("not startable") << true;
}

void TestToolRunner::missingTool()
{
    QFETCH(bool, brokenLocalCopy);
    QTemporaryDir emptyPath;
    QVERIFY(emptyPath.isValid());
    PathOverride path(emptyPath.path());
    if (brokenLocalCopy) {
        QFile broken(FProgramFolder->filePath(QStringLiteral("ffprobe")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // A file that starts like an executable but is not one. With the execute bit set below,
        // the lookup finds it, yet it cannot be started.
        broken.write("\x7f"
                     "ELF\x02\x01\x01 not a program");
        broken.close();
        QVERIFY(broken.setPermissions(broken.permissions() | QFileDevice::ExeOwner));
    }

    FCheck->addItem(QStringLiteral("VideoName: ") + FVideoAudioPath);
    FValues->checkInsertIndex = 1;
    FValues->probedVideoCodec = QStringLiteral("stale");
    const QString result = FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(FVideoAudioPath),
                                                   FProgramFolder->path(), ToolMode::Info);
    // The runner's failure result is "Fehler!"; the list row gets the error text.
    QCOMPARE(result, QStringLiteral("Fehler!"));
    QVERIFY(FRunner->lastOutcome().toolMissing);
    // program is empty when nothing was found, and names the local file when it was found but
    // would not start.
    QCOMPARE(FRunner->lastOutcome().program.isEmpty(), !brokenLocalCopy);
    // Exactly one message is shown, and it is the runner's message for a missing tool, whose text
    // is checked word for word next.
    QCOMPARE(FPrompt->texts(), QStringList{ToolRunner::missingToolMessage()});
    QCOMPARE(FPrompt->texts().first(),
             QStringLiteral(
                 "FFMpeg.exe, FFProbe.exe oder FFPlay.exe fehlt.\nVideo kann nicht erstellt werden !!!"));
    QCOMPARE(items(*FCheck),
             (QStringList{"VideoName: " + FVideoAudioPath, QStringLiteral("-> Fehler in Videodatei !!!")}));
    // The stale probed codec is cleared even though no probe took place.
    QCOMPARE(FValues->probedVideoCodec, QString());
    QVERIFY(!FRunner->isRunning());

    // The join's run reports the same.
    FPrompt->shown.clear();
    // ffmpeg in Convert mode fails the same way and shows the same single message.
    QCOMPARE(FRunner->RunToolCommand(QStringLiteral("ffmpeg"), {QStringLiteral("-version")},
                                     FProgramFolder->path(), ToolMode::Convert),
             QStringLiteral("Fehler!"));
    QCOMPARE(FPrompt->texts(), QStringList{ToolRunner::missingToolMessage()});
}

void TestToolRunner::unreadableFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString junk = folder.filePath(QStringLiteral("kaputt.mp4"));
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is no video at all");
    f.close();

    // Index 0 puts the summary at the top of the empty list.
    FValues->checkInsertIndex = 0;
    const QString result = FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(junk),
                                                   folder.path(), ToolMode::Info);
    // The tool ran: its own words are the result, and the user sees no runner message.
    QVERIFY(result.contains(QStringLiteral("kaputt.mp4")));
    QVERIFY(FPrompt->shown.isEmpty());
    // In Info mode a failing exit code does not turn the result into "Fehler!": ffprobe's own text
    // is returned and its summary is the error text.
    QVERIFY(FRunner->lastOutcome().exitCode != 0);
    QCOMPARE(items(*FCheck), QStringList{"-> Fehler in Videodatei !!!"});
    QCOMPARE(FValues->streamSummary, QStringLiteral("-> Fehler in Videodatei !!!"));
}

void TestToolRunner::convertRun()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FCheck->addItem(QStringLiteral("VideoName: a"));
    FValues->checkInsertIndex = 0;
    // These values come from an earlier probe; the Convert run must keep the codec and empty only
    // the summary.
    FValues->probedVideoCodec = QStringLiteral("h264");
    FValues->streamSummary = QStringLiteral("old");

    // Count the bar's steps: ffmpeg's statistics come as CR-ended lines.
    int steps = 0;
    // valueChanged fires on each change of the bar's value, which counts the steps the runner
    // makes.
    connect(FBar, &QProgressBar::valueChanged, this, [&steps] { ++steps; });
    const QString target = folder.filePath(QStringLiteral("Ziel 'Datei' ü.mkv"));
    // ffmpeg's lavfi test source gives one second of 32x32 video at 25 frames per second. With
    // -stats_period 0.01 it writes several statistics lines, each ended by a CR.
    const QString result = FRunner->RunToolCommand(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=s=32x32:r=25:d=1"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
         QStringLiteral("-stats_period"), QStringLiteral("0.01"), QStringLiteral("-y"), target},
        folder.path(), ToolMode::Convert);

    QVERIFY2(result != QStringLiteral("Fehler!"), qPrintable(result));
    QVERIFY(result.contains(QStringLiteral("frame=")));
    // The result keeps the raw CRs; only the line counting splits on them.
    QVERIFY(result.contains(QLatin1Char('\r')));
    QVERIFY(QFileInfo(target).size() > 0);
    QVERIFY(FPrompt->shown.isEmpty());
    // "Check..." comes after the existing row even though checkInsertIndex is 0.
    QCOMPARE(items(*FCheck), (QStringList{"VideoName: a", "Check..."}));
    // A join leaves the probe's values alone but starts a new summary.
    QCOMPARE(FValues->probedVideoCodec, QStringLiteral("h264"));
    QCOMPARE(FValues->streamSummary, QString());
    // Every line stepped the bar; each CR-only statistics update is a line of its own.
    const qsizetype statisticsLines = result.count(QStringLiteral("frame="));
    QVERIFY2(statisticsLines >= 2, qPrintable(result));
    // Splitting on CR or LF and dropping empty pieces counts lines the way the splitter does.
    const qsizetype lines =
        result.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts).size();
    QCOMPARE(FRunner->lastOutcome().lineCount, lines);
    // At least one bar step per line; >= leaves room for other changes of the bar's value.
    QVERIFY2(steps >= FRunner->lastOutcome().lineCount, qPrintable(QString::number(steps)));
}

void TestToolRunner::convertRunFails()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The concat list file does not exist, so ffmpeg starts, reports the missing file and exits
    // with an error.
    const QString result = FRunner->RunToolCommand(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-f"), QStringLiteral("concat"),
         QStringLiteral("-safe"), QStringLiteral("0"), QStringLiteral("-i"),
         folder.filePath(QStringLiteral("fehlt.dat")), QStringLiteral("-c"), QStringLiteral("copy"),
         QStringLiteral("-y"), folder.filePath(QStringLiteral("out.mp4"))},
        folder.path(), ToolMode::Convert);
    // A join that made nothing is not reported as done.
    QCOMPARE(result, QStringLiteral("Fehler!"));
    // The tool ran to its end (finished, non-zero exit code, output kept), yet in Convert mode the
    // result is "Fehler!". No prompt is shown, since the tool was found.
    QVERIFY(FRunner->lastOutcome().finished);
    QVERIFY(FRunner->lastOutcome().exitCode != 0);
    QVERIFY(FRunner->lastOutcome().output.contains(QStringLiteral("fehlt.dat")));
    QVERIFY(!FRunner->lastOutcome().toolMissing);
    QVERIFY(FPrompt->shown.isEmpty());
}

void TestToolRunner::secondRunRefused()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FCheck->addItem(QStringLiteral("VideoName: a"));
    FValues->checkInsertIndex = 1;

    // While the first run waits on the tool, the window handles a click that starts another.
    bool wasRunning = false;
    QString nestedResult;
    int ticks = 0;
    // Every 20 ms the timer stands in for a click. It only fires while the first run serves the
    // event loop as it waits.
    QTimer clicks;
    clicks.setInterval(20);
    connect(&clicks, &QTimer::timeout, this, [&] {
        // Only the fifth tick, after about 100 ms, acts, so exactly one second run is attempted.
        if (++ticks != 5)
            return;
        wasRunning = FRunner->isRunning();
        nestedResult = FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(FVideoAudioPath),
                                               folder.path(), ToolMode::Info);
    });
    clicks.start();

    // "-re" makes ffmpeg take about a second whatever the machine.
    const QString result = FRunner->RunToolCommand(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("testsrc2=s=32x32:r=25:d=1"), QStringLiteral("-f"),
         QStringLiteral("null"), QStringLiteral("-")},
        folder.path(), ToolMode::Convert);
    clicks.stop();

    // Reaching five ticks shows that RunToolCommand kept handling events while ffmpeg ran.
    QVERIFY2(ticks >= 5, "the window was not served while the tool ran");
    QVERIFY(wasRunning);
    // The nested run is refused with "Fehler!" and a single busy message, while the outer run
    // succeeds.
    QCOMPARE(nestedResult, QStringLiteral("Fehler!"));
    QCOMPARE(FPrompt->texts(), QStringList{ToolRunner::busyMessage()});
    QVERIFY2(result != QStringLiteral("Fehler!"), qPrintable(result));
    // The refused probe touched neither the check list nor the values.
    QCOMPARE(items(*FCheck), (QStringList{"VideoName: a", "Check..."}));
    QCOMPARE(FValues->probedVideoCodec, QString());

    // Once the first run has ended, the next one goes ahead.
    QVERIFY(!FRunner->isRunning());
    // The same probe now runs and inserts its summary at index 1, before "Check...".
    FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(FVideoAudioPath), folder.path(),
                            ToolMode::Info);
    QCOMPARE(FValues->streamSummary, FVideoAudio.summary);
    QCOMPARE(items(*FCheck), (QStringList{"VideoName: a", FVideoAudio.summary, "Check..."}));
}

void TestToolRunner::joinOddPaths()
{
    // A program folder and videos with blanks, apostrophes and umlauts, as users have them.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("Eigene Videos/Peter's Ordner"));
    QVERIFY(QDir().mkpath(folder));
    // An en dash, apostrophes, a semicolon and $(...) in the file names test how the concat list
    // and ffmpeg's arguments carry them.
    const QStringList parts{folder + QStringLiteral("/Teil 1 – Strand's Ende.mp4"),
                            folder + QStringLiteral("/Teil 2; $(rm -rf x) Grüße.mp4")};
    for (const QString &part : parts)
        QVERIFY(QFile::copy(FVideoAudioPath, part));

    const QString listFile = folder + QStringLiteral("/concat.dat");
    QFile list(listFile);
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (const QString &part : parts) {
        // Each entry must read back to its path before it is written.
        QCOMPARE(concatListPath(concatListEntry(part)), part);
        // The list is written as UTF-8 with CR LF line ends.
        list.write((concatListEntry(part) + QStringLiteral("\r\n")).toUtf8());
    }
    list.close();

    const QString target = folder + QStringLiteral("/Teil 1 – Strand's Ende_Merged.mp4");
    const QString result = FRunner->RunToolCommand(QStringLiteral("ffmpeg"), joinArguments(listFile, target),
                                                   folder, ToolMode::Convert);
    // On failure the message is ffmpeg's output, which tells why the join failed.
    QVERIFY2(result != QStringLiteral("Fehler!"), qPrintable(FRunner->lastOutcome().output));
    QVERIFY(FPrompt->shown.isEmpty());

    // The joined video has the streams of its parts.
    FRunner->RunToolCommand(QStringLiteral("ffprobe"), probeArguments(target), folder, ToolMode::Info);
    // Joining two copies of one file gives the same streams, so the summary equals the fixture's.
    QCOMPARE(FValues->streamSummary, FVideoAudio.summary);
    // Joining leaves the parts in place.
    for (const QString &part : parts)
        QVERIFY(QFileInfo::exists(part));
}

// The lengths of a joined video are read from ffprobe's packet list: the caller gets the output,
// the check list and the probed values of the join's stream check stay as they are.
void TestToolRunner::measureRun()
{
    // The list and codec as a finished stream check left them; a Measure run must not change them.
    FCheck->addItems({QStringLiteral("VideoName: a"), FVideoAudio.summary});
    FValues->probedVideoCodec = QStringLiteral("h264");
    const QString result =
        FRunner->RunToolCommand(QStringLiteral("ffprobe"), packetProbeArguments(FVideoAudioPath),
                                FProgramFolder->path(), ToolMode::Measure);
    // Packet lines have the form "packet|codec_type=...", which parsePacketSpans reads.
    QVERIFY(result.contains(QStringLiteral("packet|codec_type=video")));
    const MediaSpans spans = parsePacketSpans(result);
    // This fixture's video lasts 0.4 s in 10 packets; the tolerance of 0.001 allows for rounding
    // in the timestamps.
    QVERIFY2(qAbs(spans.video.seconds - 0.4) < 0.001, qPrintable(QString::number(spans.video.seconds)));
    QCOMPARE(spans.video.packets, 10);
    QVERIFY(spans.audio.present());
    QCOMPARE(items(*FCheck), (QStringList{"VideoName: a", FVideoAudio.summary}));
    QCOMPARE(FValues->probedVideoCodec, QStringLiteral("h264"));
    QVERIFY(FPrompt->shown.isEmpty());

    // A file it cannot read is a failed measurement, not an empty one.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString junk = folder.filePath(QStringLiteral("kaputt.mp4"));
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is no video at all");
    f.close();
    // Unlike Info mode, Measure mode returns "Fehler!" for a file ffprobe cannot read.
    QCOMPARE(FRunner->RunToolCommand(QStringLiteral("ffprobe"), packetProbeArguments(junk), folder.path(),
                                     ToolMode::Measure),
             QStringLiteral("Fehler!"));
    // The failed measurement leaves the list at its two rows.
    QCOMPARE(items(*FCheck).size(), 2);
}

void TestToolRunner::stopEndsTheTool_data()
{
    QTest::addColumn<bool>("whileRunning");
    QTest::newRow("stopped while the tool runs") << true;
    QTest::newRow("stopped before: the tool is not started") << false;
}

void TestToolRunner::stopEndsTheTool()
{
    QFETCH(bool, whileRunning);
    // A stand-in that tells its process id and then waits far longer than the test.
    const QString pidFile = FProgramFolder->filePath(QStringLiteral("pid"));
    QFile fake(FProgramFolder->filePath(QStringLiteral("ffmpeg")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    // The script writes its process id to the file, and exec makes sleep keep that id, so a signal
    // to it reaches the sleep.
    fake.write("#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
    fake.close();
    QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    qint64 pid = 0;
    QTimer poll;
    // Polls every 20 ms. A missing or still empty file reads as 0 and is tried again; once an id
    // shows up, a stop is requested once.
    connect(&poll, &QTimer::timeout, this, [&] {
        QFile f(pidFile);
        if (f.open(QIODevice::ReadOnly))
            pid = f.readAll().trimmed().toLongLong();
        if (pid > 0) {
            FRunner->requestStop();
            poll.stop();
        }
    });
    if (whileRunning)
        poll.start(20);
    else
        FRunner->requestStop();

    const QString result = FRunner->RunToolCommand(QStringLiteral("ffmpeg"), {QStringLiteral("-version")},
                                                   FProgramFolder->path(), ToolMode::Convert);
    QCOMPARE(result, QStringLiteral("Fehler!"));
    QVERIFY(FRunner->lastOutcome().stopped);
    // A stopped run is marked stopped and not finished, and the stop request stays set.
    QVERIFY(!FRunner->lastOutcome().finished);
    QVERIFY(!FRunner->lastOutcome().toolMissing);
    QVERIFY(FRunner->stopRequested());
    QVERIFY(!FRunner->isRunning());
    QVERIFY(FPrompt->shown.isEmpty());
    if (whileRunning) {
        QVERIFY(pid > 0);
        // Signal 0 only checks whether the process exists. ESRCH means it has ended and been
        // reaped, since a process left unreaped would still answer.
        QVERIFY2(::kill(pid_t(pid), 0) == -1 && errno == ESRCH, "the stopped tool still runs");
    } else {
        // The script never ran, so it wrote no file.
        QVERIFY(!QFileInfo::exists(pidFile));
    }

    // A stopped runner starts nothing more.
    QFile::remove(pidFile);
    QCOMPARE(FRunner->RunToolCommand(QStringLiteral("ffmpeg"), {QStringLiteral("-version")},
                                     FProgramFolder->path(), ToolMode::Convert),
             QStringLiteral("Fehler!"));
    QVERIFY(FRunner->lastOutcome().stopped);
    QVERIFY(!QFileInfo::exists(pidFile));
}

QTEST_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
