// Real runs of the command line: two videos with a range each and the --json events, a list of
// five split between two runs with --part, one missing video among three, a range outside the
// video, Ctrl+C in the middle, the fast join of the outputs, and the recording date and chapters
// kept or left out (--no-metadata).

#include "DamagedMedia.h"
#include "MediaProbe.h"
#include "StreamMedia.h"
#include "TestMedia.h"
#include "helper_cli.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <utility>

namespace {

QString clip(const QString &name, const QString &size, int seconds,
             const QString &rate = QStringLiteral("25"))
{
    return testmedia::fixture(
        name, {"-f", "lavfi", "-i",
               QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds), "-f",
               "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
               "-c:v", "mpeg4", "-c:a", "mp2", "-shortest"});
}

// The whole file decodes without an error.
bool playable(const QString &path)
{
    QString out;
    return testmedia::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"},
                              &out) == 0 &&
           out.trimmed().isEmpty();
}

QByteArray checksum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList resultsOf(const clitest::CliResult &r)
{
    QStringList results;
    for (const QJsonObject &e : r.events(QStringLiteral("end")))
        results << e.value(QStringLiteral("result")).toString();
    return results;
}

} // namespace

class TestCliRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twoVideosWithRanges();
    void partsOfAList();
    void missingVideoAmongThree();
    void unreadablePartIsSaid();
    void rangeOutsideTheVideo();
    void interruptLeavesPlayableOutputs();
    void secondInterruptLeavesOnlyParts();
    void overwriteNeverTakesAnInput_data();
    void overwriteNeverTakesAnInput();
    void concurrentPartsKeepTheirOutputs();
    void skipExisting();
    void slowRangeKeepsItsSound();
    void soundChoiceEndsTheCopy_data();
    void soundChoiceEndsTheCopy();
    void discNormFollowsTheSource_data();
    void discNormFollowsTheSource();
    void closedOutputs();
    void recordingDateAndChapters_data();
    void recordingDateAndChapters();
    void streamsOfATvRecording_data();
    void streamsOfATvRecording();

private:
    QString startLongRun(QProcess &p, const QString &outDir, QByteArray &seen);
    QString FA, FB;
};

void TestCliRun::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffmpeg tool not installed");
    FA = clip(QStringLiteral("run a.avi"), QStringLiteral("96x64"), 4);
    FB = clip(QStringLiteral("run_b.avi"), QStringLiteral("96x64"), 4);
    QVERIFY(!FA.isEmpty() && !FB.isEmpty());
}

void TestCliRun::twoVideosWithRanges()
{
    QTemporaryDir out;
    const clitest::CliResult r = clitest::runCli(
        {"convert", "--json", "--range", "1-2.5", "--tasks", "2", "--out", out.path(), FA, FB});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    bool valid = false;
    const QList<QJsonObject> all = r.events(&valid);
    QVERIFY(valid);

    // One task per video and range, named as the main window names them.
    const QList<QJsonObject> tasks = r.events(QStringLiteral("task"));
    QCOMPARE(tasks.size(), 2);
    const QStringList targets{out.filePath(QStringLiteral("run a_New.mp4")),
                              out.filePath(QStringLiteral("run_b_New.mp4"))};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(tasks[i].value(QStringLiteral("task")).toInt(), i);
        QCOMPARE(tasks[i].value(QStringLiteral("input")).toString(), i == 0 ? FA : FB);
        QCOMPARE(tasks[i].value(QStringLiteral("range")).toString(), QStringLiteral("1-2.5"));
        QCOMPARE(tasks[i].value(QStringLiteral("inputOptions")).toString(), QStringLiteral(" -ss 1"));
        QVERIFY(
            tasks[i].value(QStringLiteral("outputOptions")).toString().contains(QStringLiteral(" -t 1.5 ")));
        QCOMPARE(tasks[i].value(QStringLiteral("target")).toString(), targets[i]);
    }
    // Progress events, when a task lasted long enough for one, carry sane figures.
    for (const QJsonObject &p : r.events(QStringLiteral("progress"))) {
        const int percent = p.value(QStringLiteral("percent")).toInt();
        QVERIFY(percent >= 0 && percent <= 100);
        QVERIFY(p.value(QStringLiteral("task")).toInt() == 0 || p.value(QStringLiteral("task")).toInt() == 1);
    }
    // Each task ends once, done; the run ends last with the counts.
    QList<int> ended;
    for (const QJsonObject &e : r.events(QStringLiteral("end"))) {
        QCOMPARE(e.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
        ended << e.value(QStringLiteral("task")).toInt();
    }
    std::sort(ended.begin(), ended.end());
    QCOMPARE(ended, QList<int>({0, 1}));
    QCOMPARE(all.last().value(QStringLiteral("event")).toString(), QStringLiteral("run-end"));
    QCOMPARE(all.last().value(QStringLiteral("done")).toInt(), 2);
    QCOMPARE(all.last().value(QStringLiteral("exitStatus")).toInt(), 0);

    for (const QString &t : targets) {
        QVERIFY2(playable(t), qPrintable(t));
        QVERIFY(qAbs(mediatest::probeDuration(t) - 1.5) < 0.15);
    }

    // The fast join of the two outputs: same streams, so it joins, and the result holds both.
    const QString joined = out.filePath(QStringLiteral("joined.mp4"));
    const clitest::CliResult j = clitest::runCli({"join", targets[0], targets[1], "--out", joined});
    QVERIFY2(j.exitCode == 0, j.err.constData());
    QVERIFY(qAbs(mediatest::probeDuration(joined) - 3.0) < 0.3);
    // Joining again without --overwrite leaves the joined video alone.
    const clitest::CliResult again = clitest::runCli({"join", targets[0], targets[1], "--out", joined});
    QCOMPARE(again.exitCode, 1);
    // Streams that differ are refused by the stream check.
    const QString other = clip(QStringLiteral("run_other.avi"), QStringLiteral("128x96"), 1);
    const clitest::CliResult mismatch =
        clitest::runCli({"join", targets[0], other, "--out", out.filePath(QStringLiteral("mixed.mp4"))});
    QCOMPARE(mismatch.exitCode, 1);
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("mixed.mp4"))));
}

void TestCliRun::partsOfAList()
{
    QTemporaryDir out, in;
    const QString tiny =
        clip(QStringLiteral("run_tiny.avi"), QStringLiteral("64x48"), 1, QStringLiteral("10"));
    QStringList lines{QStringLiteral("# five videos")};
    QSet<QString> all;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("clip%1.avi").arg(i);
        QVERIFY(QFile::copy(tiny, in.filePath(name)));
        lines << name; // relative to the list's folder
        all << in.filePath(name);
    }
    const QString list = in.filePath(QStringLiteral("jobs.txt"));
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines.join(QLatin1Char('\n')).toUtf8() + "\n\n");
    f.close();

    QSet<QString> converted;
    int total = 0;
    for (const char *part : {"1/2", "2/2"}) {
        const clitest::CliResult r =
            clitest::runCli({"convert", "--json", "--list", list, "--part", part, "--out", out.path()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        for (const QJsonObject &e : r.events(QStringLiteral("end"))) {
            QCOMPARE(e.value(QStringLiteral("result")).toString(), QStringLiteral("done"));
            converted << e.value(QStringLiteral("input")).toString();
            ++total;
        }
    }
    // Every video once: no gap, no overlap.
    QCOMPARE(total, 5);
    QCOMPARE(converted, all);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 5);
}

void TestCliRun::missingVideoAmongThree()
{
    QTemporaryDir out;
    const QString missing = out.filePath(QStringLiteral("gone.avi"));
    const clitest::CliResult r = clitest::runCli({"convert", "--json", "--out", out.path(), FA, missing, FB});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(QString::fromUtf8(r.err).contains(missing));
    QCOMPARE(resultsOf(r).count(QStringLiteral("done")), 2);
    QCOMPARE(resultsOf(r).count(QStringLiteral("failed")), 1);
    // The other two are converted.
    QVERIFY(playable(out.filePath(QStringLiteral("run a_New.mp4"))));
    QVERIFY(playable(out.filePath(QStringLiteral("run_b_New.mp4"))));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 2);
}

// A source whose index points one picture chunk past the end: done, but the end event, the
// terminal and the row say that the output is shorter than the source.
void TestCliRun::unreadablePartIsSaid()
{
    QFile clean(testmedia::fixture(QStringLiteral("cli_long.mp4"),
                                   {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=8", "-f", "lavfi",
                                    "-i", "sine=frequency=440:duration=8", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                    "-c:a", "aac", "-shortest"}));
    QVERIFY(clean.open(QIODevice::ReadOnly));
    QByteArray bytes = clean.readAll();
    QVERIFY(testmedia::breakChunkOffset(bytes, 0, 12));
    QTemporaryDir out;
    const QString damaged = out.filePath(QStringLiteral("kaputt.mp4"));
    {
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const clitest::CliResult r = clitest::runCli({"convert", "--json", "--out", out.path(), damaged});
    QCOMPARE(r.exitCode, 0);
    const QList<QJsonObject> ends = r.events(QStringLiteral("end"));
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends[0].value(QStringLiteral("result")).toString(), QStringLiteral("done"));
    const QString warning = ends[0].value(QStringLiteral("warning")).toString();
    QVERIFY2(warning.contains(QStringLiteral("Das Video endet nach")), qPrintable(warning));
    QVERIFY2(QString::fromUtf8(r.err).contains(warning), r.err.constData());
}

void TestCliRun::rangeOutsideTheVideo()
{
    QTemporaryDir out;
    const clitest::CliResult r =
        clitest::runCli({"convert", "--range", "50-60", "--range", "1-2", "--out", out.path(), FA});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("außerhalb")), r.err.constData());
    // The range inside is still converted.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("run a_New.mp4")});
}

// Starts a run of a long video and a short one, two at a time, and waits for the first progress
// report (what was read is in seen); the long video's path.
QString TestCliRun::startLongRun(QProcess &p, const QString &outDir, QByteArray &seen)
{
    // Long enough that the run is still going when the signal comes.
    const QString longer = clip(QStringLiteral("run_long.avi"), QStringLiteral("320x240"), 40);
    [&] {
        QVERIFY(!longer.isEmpty());
        p.start(QStringLiteral(VIDMARO_CLI_PATH), {"convert", "--json", "--vcodec", "h264", "--size", "1280x720",
                                                   "--tasks", "2", "--out", outDir, longer, FA});
        QVERIFY(p.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains("\"event\":\"progress\"") && clock.elapsed() < 60000) {
            p.waitForReadyRead(500);
            seen += p.readAllStandardOutput();
            QVERIFY2(p.state() == QProcess::Running, "the run ended before it could be interrupted");
        }
        QVERIFY(seen.contains("\"event\":\"progress\""));
    }();
    return longer;
}

void TestCliRun::interruptLeavesPlayableOutputs()
{
    QTemporaryDir out;
    QProcess p;
    QByteArray seen;
    startLongRun(p, out.path(), seen);
    if (QTest::currentTestFailed())
        return;
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    clitest::CliResult r;
    r.out = seen + p.readAllStandardOutput();
    const QStringList results = resultsOf(r);
    QVERIFY(results.contains(QStringLiteral("stopped")));
    QVERIFY(!results.contains(QStringLiteral("failed")));
    // The stopped output is closed properly and kept under a name that says so: it plays, and
    // is shorter than its source; nothing lies under the finished name.
    const QString stopped = out.filePath(QStringLiteral("run_long_New_abgebrochen.mp4"));
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("run_long_New.mp4"))));
    QVERIFY(QFileInfo(stopped).size() > 0);
    QVERIFY(playable(stopped));
    const double d = mediatest::probeDuration(stopped);
    QVERIFY2(d > 0 && d < 39, qPrintable(QString::number(d)));
    bool toldKept = false;
    for (const QJsonObject &e : r.events(QStringLiteral("end")))
        toldKept = toldKept || e.value(QStringLiteral("kept")).toString() == stopped;
    QVERIFY(toldKept);
    // Standard error says what a second Ctrl+C would do.
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("zweites Strg+C")));
    QVERIFY(QDir(out.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    // The run's end tells the interruption.
    const QList<QJsonObject> ends = r.events(QStringLiteral("run-end"));
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().value(QStringLiteral("exitStatus")).toInt(), 130);
}

// Two Ctrl+C half a second apart end at once: whatever was being written stays a ".part" file,
// nothing unplayable lies under a finished name, and the next run into the folder removes the
// stale part of the name it takes.
void TestCliRun::secondInterruptLeavesOnlyParts()
{
    QTemporaryDir out;
    QProcess p;
    QByteArray seen;
    const QString longer = startLongRun(p, out.path(), seen);
    if (QTest::currentTestFailed())
        return;
    ::kill(pid_t(p.processId()), SIGINT);
    QTest::qWait(500);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    const QStringList files = QDir(out.path()).entryList(QDir::Files);
    QVERIFY2(files.contains(QStringLiteral("run_long_New.mp4.part")), qPrintable(files.join(", ")));
    for (const QString &f : files)
        if (!f.endsWith(QStringLiteral(".part")))
            QVERIFY2(playable(out.filePath(f)), qPrintable(f));

    const clitest::CliResult again =
        clitest::runCli({"convert", "--json", "--range", "0-1", "--out", out.path(), longer});
    QVERIFY2(again.exitCode == 0, again.err.constData());
    QVERIFY(playable(out.filePath(QStringLiteral("run_long_New.mp4"))));
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("run_long_New.mp4.part"))));
}

// "--overwrite" never overwrites a file the same run reads: a target that is an input of the
// run takes the next number, and the input keeps every byte.
void TestCliRun::overwriteNeverTakesAnInput_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("task target is the next input")
        << QStringList{"clip.mp4", "clip_New.mp4"} << QStringList{} << QStringLiteral("clip_New.mp4")
        << QStringList{"clip_New1.mp4", "clip_New_New.mp4"};
    QTest::newRow("joined video is an input")
        << QStringList{"clip.mp4", "clip_Merged.mp4"} << QStringList{"--join"} << QStringLiteral("clip_Merged.mp4")
        << QStringList{"clip_New.mp4", "clip_Merged_New.mp4", "clip_Merged1.mp4"};
}

void TestCliRun::overwriteNeverTakesAnInput()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, extra);
    QFETCH(QString, kept);
    QFETCH(QStringList, made);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(FA, dir.filePath(names[0])));
    QVERIFY(QFile::copy(FB, dir.filePath(names[1])));
    const QByteArray before = checksum(dir.filePath(kept));
    // As typed in a terminal in the videos' folder: the outputs go there too.
    const clitest::CliResult r =
        clitest::runCli(QStringList{"convert", "--json", "--overwrite"} + extra + names, 120000, dir.path());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QCOMPARE(checksum(dir.filePath(kept)), before);
    for (const QString &m : made)
        QVERIFY2(playable(dir.filePath(m)), qPrintable(m));
}

// Two shares of one list run at the same time into one folder, with two sources of the same
// name: each gets its own output, both play. Repeated, as a race shows only sometimes.
void TestCliRun::concurrentPartsKeepTheirOutputs()
{
    QTemporaryDir in;
    const QString tiny = clip(QStringLiteral("run_tiny.avi"), QStringLiteral("64x48"), 1, QStringLiteral("10"));
    QVERIFY(QDir().mkpath(in.filePath(QStringLiteral("d1"))) && QDir().mkpath(in.filePath(QStringLiteral("d2"))));
    QVERIFY(QFile::copy(tiny, in.filePath(QStringLiteral("d1/clip.avi"))));
    QVERIFY(QFile::copy(FA, in.filePath(QStringLiteral("d2/clip.avi"))));
    const QString list = in.filePath(QStringLiteral("jobs.txt"));
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("d1/clip.avi\nd2/clip.avi\n");
    f.close();
    for (int round = 0; round < 6; ++round) {
        QTemporaryDir out;
        QProcess one, two;
        for (auto [p, part] : {std::pair{&one, "1/2"}, std::pair{&two, "2/2"}})
            p->start(QStringLiteral(VIDMARO_CLI_PATH),
                     {"convert", "--json", "--list", list, "--part", part, "--out", out.path()});
        QVERIFY(one.waitForFinished(120000) && two.waitForFinished(120000));
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(two.exitCode(), 0);
        QStringList files = QDir(out.path()).entryList(QDir::Files);
        files.sort();
        QCOMPARE(files, (QStringList{"clip_New.mp4", "clip_New1.mp4"}));
        // One of them is the 1 s clip, the other the 4 s one.
        QList<double> lengths{mediatest::probeDuration(out.filePath(files[0])),
                              mediatest::probeDuration(out.filePath(files[1]))};
        std::sort(lengths.begin(), lengths.end());
        QVERIFY2(lengths[0] > 0.5 && lengths[0] < 1.5 && lengths[1] > 3.5, qPrintable(QString::number(lengths[1])));
        for (const QString &file : files)
            QVERIFY(playable(out.filePath(file)));
    }
}

// A share repeated after a failure: what is there and complete is skipped, the rest converted,
// and no numbered copies appear; a broken file under the name is not taken for complete.
void TestCliRun::skipExisting()
{
    QTemporaryDir out;
    const clitest::CliResult first = clitest::runCli({"convert", "--json", "--out", out.path(), FA});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    const QByteArray made = checksum(out.filePath(QStringLiteral("run a_New.mp4")));
    QFile broken(out.filePath(QStringLiteral("run_b_New.mp4")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    const clitest::CliResult again =
        clitest::runCli({"convert", "--json", "--skip-existing", "--out", out.path(), FA, FB});
    QVERIFY2(again.exitCode == 0, again.err.constData());
    QCOMPARE(resultsOf(again), (QStringList{"skipped", "done"}));
    QCOMPARE(checksum(out.filePath(QStringLiteral("run a_New.mp4"))), made);
    QVERIFY(playable(out.filePath(QStringLiteral("run_b_New1.mp4"))));
    QStringList files = QDir(out.path()).entryList(QDir::Files);
    files.sort();
    QCOMPARE(files, (QStringList{"run a_New.mp4", "run_b_New.mp4", "run_b_New1.mp4"}));
    QCOMPARE(again.events(QStringLiteral("run-end")).value(0).value(QStringLiteral("skipped")).toInt(), 1);
}

namespace {

// Strength of one frequency in mono 16-bit samples (Goertzel), per sample.
double toneStrength(const QByteArray &pcm, int rate, double frequency)
{
    const auto *x = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    const double w = 2 * M_PI * frequency / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double s0 = x[i] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return n > 0 ? std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(n) : 0;
}

} // namespace

// A slowed range: the picture is stretched, the sound keeps its speed and so ends where the
// range ends; nothing of the sound after the range (a 1000 Hz tone here) reaches the output.
void TestCliRun::slowRangeKeepsItsSound()
{
    const QString src = testmedia::fixture(
        QStringLiteral("run_twotones.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=6", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=3", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=44100:duration=3", "-filter_complex", "[1:a][2:a]concat=n=2:v=0:a=1[a]",
         "-map", "0:v", "-map", "[a]", "-c:v", "mpeg4", "-c:a", "flac"});
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    const clitest::CliResult r =
        clitest::runCli({"convert", "--json", "--range", "1-3", "--speed", "2", "--out", out.path(), src});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString made = out.filePath(QStringLiteral("run_twotones_New.mp4"));
    QVERIFY(playable(made));
    QString pcmText;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", made, "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray pcm = p.readAllStandardOutput();
    // The range's 2 s of sound, not the 2.8 s of the stretched picture.
    const double soundSeconds = pcm.size() / 2 / 8000.0;
    QVERIFY2(soundSeconds > 1.8 && soundSeconds < 2.15, qPrintable(QString::number(soundSeconds)));
    const double low = toneStrength(pcm, 8000, 440), high = toneStrength(pcm, 8000, 1000);
    QVERIFY2(low > 0.03 && high < low / 20, qPrintable(QStringLiteral("440 Hz %1, 1000 Hz %2").arg(low).arg(high)));
    // The picture keeps its stretched length.
    const double total = mediatest::probeDuration(made);
    QVERIFY2(total > 2.6 && total < 3.0, qPrintable(QString::number(total)));
}

// A preset that copies the source's sound copies it only while the user asks nothing of the
// sound: an explicit bit rate, encoder, channel count or sample rate makes it anew.
void TestCliRun::soundChoiceEndsTheCopy_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("preset alone copies") << QStringList{} << QStringList{"-c:a copy"};
    QTest::newRow("bit rate") << QStringList{"--abitrate", "64"} << QStringList{"-b:a 64k", "-c:a aac"};
    QTest::newRow("encoder") << QStringList{"--acodec", "aac"} << QStringList{"-c:a aac"};
    QTest::newRow("channels") << QStringList{"--channels", "mono"} << QStringList{"-ac 1", "-c:a aac"};
    QTest::newRow("sample rate") << QStringList{"--samplerate", "22050"} << QStringList{"-ar 22050", "-c:a aac"};
}

void TestCliRun::soundChoiceEndsTheCopy()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, expected);
    const QString src = testmedia::fixture(
        QStringLiteral("run_aac.mp4"), {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=1", "-f", "lavfi",
                                        "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "mpeg4",
                                        "-c:a", "aac", "-shortest"});
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    const clitest::CliResult r = clitest::runCli(
        QStringList{"convert", "--json", "--dry-run", "--preset", "MP4/HD 720p 1280x720", "--out", out.path()} + extra +
        QStringList{src});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString options = r.events(QStringLiteral("task")).value(0).value(QStringLiteral("outputOptions")).toString();
    for (const QString &piece : expected)
        QVERIFY2(options.contains(piece), qPrintable(options));
    if (!expected.contains(QStringLiteral("-c:a copy")))
        QVERIFY2(!options.contains(QStringLiteral("-c:a copy")), qPrintable(options));
}

// DVD and VCD without --norm take the norm from the source's frame rate, as every other choice
// left out follows the source; --norm and a preset's norm still decide.
void TestCliRun::discNormFollowsTheSource_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QStringList>("choice");
    QTest::addColumn<QString>("target");
    QTest::newRow("29.97 fps DVD") << "30000/1001" << QStringList{"--format", "DVD"} << "-target ntsc-dvd";
    QTest::newRow("25 fps DVD") << "25" << QStringList{"--format", "DVD"} << "-target pal-dvd";
    QTest::newRow("29.97 fps VCD") << "30000/1001" << QStringList{"--format", "VCD"} << "-target ntsc-vcd";
    QTest::newRow("29.97 fps, --norm pal") << "30000/1001" << QStringList{"--format", "DVD", "--norm", "pal"}
                                            << "-target pal-dvd";
    QTest::newRow("25 fps, PAL preset") << "25" << QStringList{"--preset", "DVD/DVD-Qualität PAL"}
                                         << "-target pal-dvd";
}

void TestCliRun::discNormFollowsTheSource()
{
    QFETCH(QString, rate);
    QFETCH(QStringList, choice);
    QFETCH(QString, target);
    const QString src = clip(QStringLiteral("run_rate_%1.avi").arg(QString(rate).replace('/', '_')),
                             QStringLiteral("96x64"), 1, rate);
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    const clitest::CliResult r =
        clitest::runCli(QStringList{"convert", "--json", "--dry-run", "--out", out.path()} + choice + QStringList{src});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString options = r.events(QStringLiteral("task")).value(0).value(QStringLiteral("outputOptions")).toString();
    QVERIFY2(options.contains(target), qPrintable(options));
}

// A phone video's recording date and its chapters stay in the output unless --no-metadata is
// given; --dry-run shows the pieces that drop them.
void TestCliRun::recordingDateAndChapters_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("kept");
    QTest::newRow("default") << QStringList{} << true;
    QTest::newRow("--no-metadata") << QStringList{"--no-metadata"} << false;
    QTest::newRow("--no-metadata, MKV") << QStringList{"--no-metadata", "--format", "mkv"} << false;
}

void TestCliRun::recordingDateAndChapters()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, kept);
    const QString dir = testmedia::dataDir();
    const QString meta = QDir(dir).absoluteFilePath(QStringLiteral("run_meta.txt"));
    QFile f(meta);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(";FFMETADATA1\ncreation_time=2021-07-14T09:30:00.000000Z\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Eins\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Zwei\n");
    f.close();
    const QString src = testmedia::fixture(
        QStringLiteral("run_meta.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-f", "ffmetadata", "-i", meta, "-map", "0:v", "-map",
         "1:a", "-map_metadata", "2", "-map_chapters", "2", "-c:v", "mpeg4", "-c:a", "aac"});
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    const QString drop = QStringLiteral("-map_metadata -1 -map_chapters -1");

    const clitest::CliResult dry =
        clitest::runCli(QStringList{"convert", "--dry-run", "--out", out.path()} + extra + QStringList{src});
    QVERIFY2(dry.exitCode == 0, dry.err.constData());
    const QString shown = QString::fromUtf8(dry.out);
    QVERIFY2(shown.contains(QStringLiteral("Ausgabeoptionen:")), qPrintable(shown));
    QCOMPARE(shown.contains(drop), !kept);

    const clitest::CliResult r =
        clitest::runCli(QStringList{"convert", "--json", "--out", out.path()} + extra + QStringList{src});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QString target = r.events(QStringLiteral("task")).value(0).value(QStringLiteral("target")).toString();
    const mediatest::MediaFacts facts = mediatest::probeMedia(target);
    QVERIFY2(facts.ok, qPrintable(facts.error));
    QCOMPARE(facts.format.tags.value(QStringLiteral("creation_time")),
             kept ? QStringLiteral("2021-07-14T09:30:00.000000Z") : QString());
    QCOMPARE(int(facts.chapters.size()), kept ? 2 : 0);
    if (kept)
        QCOMPARE(facts.chapters.last().tags.value(QStringLiteral("title")), QStringLiteral("Zwei"));
}

// A TV recording with two sound tracks and two subtitles: --dry-run shows the mappings, one line
// per output stream and the notes on what the format cannot hold; --json carries them too.
void TestCliRun::streamsOfATvRecording_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("shown"); // in the dry-run listing
    QTest::addColumn<QStringList>("notShown");
    QTest::addColumn<int>("notes");
    QTest::newRow("MP4: everything")
        << QStringList{}
        << QStringList{" -map 0:0 -map 0:1 -map 0:2 -map 0:3 -map 0:4 -c:s mov_text",
                       "  Spur #0:0 -> Bild (h264)", "  Spur #0:1 -> Ton 1 (ac3, deu)",
                       "  Spur #0:2 -> Ton 2 (aac, eng)",
                       "  Spur #0:4 -> Untertitel 2 (ass, eng -> mov_text)"}
        << QStringList{" -sn", "Hinweis"} << 0;
    QTest::newRow("MKV, first track, no subtitles")
        << QStringList{"--format", "mkv", "--audio-tracks", "first", "--subtitles", "none"}
        << QStringList{" -map 0:0 -map 0:1 -max_muxing_queue_size 4096 -sn"}
        << QStringList{"-map 0:2", "Untertitel", "Hinweis"} << 0;
    QTest::newRow("AVI: notes")
        << QStringList{"--format", "avi"}
        << QStringList{" -map 0:0 -map 0:1 -max_muxing_queue_size 4096 -sn",
                       "  Hinweis: Tonspur #0:2 (aac, eng) wird weggelassen: AVI nimmt nur eine "
                       "Tonspur auf.",
                       "  Hinweis: Untertitel #0:3 (subrip, deu) passt nicht in AVI und wird "
                       "weggelassen."}
        << QStringList{"-map 0:2"} << 3;
    QTest::newRow("burnt in, range, slower")
        << QStringList{"--subtitles", "burn", "--range", "1.8-4", "--speed", "5"}
        << QStringList{"Eingabeoptionen: -ss 1.8\n",
                       "setpts=PTS+1.8/TB,subtitles=filename=", ":si=0,setpts=PTS-1.8/TB", " setpts=2*PTS",
                       "  Spur #0:0 -> Bild (h264) mit Untertitel #0:3 (subrip, deu) eingebrannt"}
        << QStringList{"itsscale", "-map 0:3"} << 0;
    QTest::newRow("kept, slower") << QStringList{"--format", "mkv", "--speed", "5"}
                                  << QStringList{"Eingabeoptionen: -itsscale:s 2\n", "-c:s copy"}
                                  << QStringList{} << 0;
}

void TestCliRun::streamsOfATvRecording()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);
    QFETCH(int, notes);
    const QString src = streammedia::tvRecording();
    QVERIFY(!src.isEmpty());
    QTemporaryDir out;
    const clitest::CliResult dry =
        clitest::runCli(QStringList{"convert", "--dry-run", "--out", out.path()} + extra + QStringList{src});
    QVERIFY2(dry.exitCode == 0, dry.err.constData());
    const QString text = QString::fromUtf8(dry.out);
    for (const QString &piece : shown)
        QVERIFY2(text.contains(piece), qPrintable(piece + QStringLiteral(" not in\n") + text));
    for (const QString &piece : notShown)
        QVERIFY2(!text.contains(piece), qPrintable(piece + QStringLiteral(" in\n") + text));

    const clitest::CliResult json = clitest::runCli(
        QStringList{"convert", "--dry-run", "--json", "--out", out.path()} + extra + QStringList{src});
    QVERIFY2(json.exitCode == 0, json.err.constData());
    const QJsonObject task = json.events(QStringLiteral("task")).value(0);
    QCOMPARE(task.value(QStringLiteral("notes")).toArray().size(), notes);
    QVERIFY(!task.value(QStringLiteral("streams")).toArray().isEmpty());
}

// Standard output closed by the caller, or a reader that goes away: the conversion still ends
// well, and no progress text lands in the output video.
void TestCliRun::closedOutputs()
{
    QTemporaryDir out;
    for (const QString &redirect : {QStringLiteral(">&-"), QStringLiteral("| true")}) {
        const QString target = out.filePath(QStringLiteral("run a_New.mp4"));
        QFile::remove(target);
        QProcess p;
        p.start(QStringLiteral("sh"), {"-c", QStringLiteral("\"$0\" convert --json --out \"$1\" \"$2\" %1").arg(redirect),
                                       QStringLiteral(VIDMARO_CLI_PATH), out.path(), FA});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QVERIFY(playable(target));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains("\"event\""));
    }
}

QTEST_MAIN(TestCliRun)
#include "tst_clirun.moc"
