// Joins through the real ffmpeg and ffprobe: good joins of 2 and 3 parts in mp4, mkv and ts pass
// the length check (their measured differences are printed), joins whose picture or sound came
// out too long or too short are refused, and no run that fails or is stopped leaves the
// temporary file or touches an existing target.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "common/ProgramValues.h"
#include "join/JoinCheck.h"
#include "join/JoinRules.h"
#include "join/ToolRunner.h"
#include "join/VerifiedJoin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

using namespace vidmaro::join;

namespace {

class NoView : public ToolRunnerView {
public:
    int progress() const override { return FProgress; }
    void setProgress(int position) override { FProgress = position; }
    int checkLineCount() const override { return 0; }
    void insertCheckLine(int, const QString &) override {}

private:
    int FProgress = 0;
};

struct Recipe {
    QString ext;
    QStringList video; // codec options
    QStringList audio;
    QString fps;
    int sampleRate;
};

// A part of `seconds` made by the recipe; the sound runs `soundExtra` seconds past the picture.
QString part(const Recipe &r, double seconds, double soundExtra = 0)
{
    // Two lavfi inputs: a testsrc2 picture of `seconds` and a 440 Hz sine of `seconds +
    // soundExtra` at the recipe's sample rate; for example, seconds 1.0 with soundExtra 1.0 gives
    // a 1 s picture and a 2 s sound.
    QStringList args{"-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("testsrc2=size=64x48:rate=%1:duration=%2").arg(r.fps).arg(seconds),
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("sine=frequency=440:duration=%1:sample_rate=%2")
                         .arg(seconds + soundExtra)
                         .arg(r.sampleRate)};
    args << r.video << r.audio;
    // -shortest is only added when both inputs are meant to be equally long; with soundExtra it is
    // left out so the longer sound really stays in the part.
    if (soundExtra == 0)
        args << "-shortest";
    // Named after how it is made, so a fixture of another recipe is never taken for it.
    const QByteArray recipe =
        QCryptographicHash::hash(args.join(' ').toUtf8(), QCryptographicHash::Sha1).toHex();
    // The name is vj_ plus the first 16 hex digits of the SHA-1, then the recipe's extension;
    // callers treat an empty returned path as a fixture that could not be made.
    return testmedia::fixture(QStringLiteral("vj_%1.%2").arg(QString::fromLatin1(recipe.left(16)), r.ext),
                              args);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // An unopenable file reads as an empty array, so a missing file compares equal to an empty
    // one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    // False on a failed open or a short write, so callers can QVERIFY the result.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // Permissions are only changed for scripts, to owner read, write and execute, so the fake
    // tools can be run from the program folder.
    return !executable || f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A shell-quoted path for the fake tools' scripts (the test's own folders, no apostrophes).
QByteArray quoted(const QString &path)
{
    return "'" + QFile::encodeName(path) + "'";
}

bool processGone(qint64 pid)
{
    // Signal 0 sends nothing and only checks the pid; the result is true only for ESRCH, so a
    // process that exists but may not be signalled (EPERM) counts as still running.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

// Needed so Recipe and JoinResult can be QTest data columns and QFETCH values.
Q_DECLARE_METATYPE(Recipe)
Q_DECLARE_METATYPE(vidmaro::join::JoinResult)

class TestVerifiedJoin : public QObject {
    Q_OBJECT

    QTemporaryDir *FDir = nullptr;
    QString FProgram; // program folder: fake tools go here, else PATH's are used
    vidmaro::ProgramValues FValues;
    ScriptedPrompt FPrompt;
    NoView FView;

    // Always writes the same concat.dat in the test's folder, overwriting it each call; returns an
    // empty path if writing fails.
    QString listOf(const QStringList &inputs)
    {
        const QString list = FDir->filePath(QStringLiteral("concat.dat"));
        return writeFile(list, concatListBytes(inputs)) ? list : QString();
    }

private slots:
    // Runs before each test function and each data row: a fresh temporary folder, a program folder
    // ending in '/' so FProgram + "ffmpeg" names a file inside it, and reset program values and
    // shown prompts so nothing carries over from the previous row.
    void init()
    {
        FDir = new QTemporaryDir;
        QVERIFY(FDir->isValid());
        FProgram = FDir->filePath(QStringLiteral("program/"));
        QVERIFY(QDir().mkpath(FProgram));
        FValues = vidmaro::ProgramValues();
        FValues.programFolder = FProgram;
        FPrompt.shown.clear();
    }
    // Deleting the QTemporaryDir removes the folder with every fake tool, list and target written
    // into it.
    void cleanup() { delete FDir; }

    // Rows vary container, picture and sound codec, frame rate (including 30000/1001 and
    // B-frames), sample rate and part count.
    void goodJoins_data()
    {
        QTest::addColumn<Recipe>("recipe");
        QTest::addColumn<int>("parts");
        const QStringList x264{"-c:v", "libx264", "-preset", "ultrafast"};
        const QStringList aac{"-c:a", "aac"};
        QTest::newRow("mp4, H.264 25 fps, AAC 44.1 kHz, 3 parts")
            << Recipe{"mp4", x264, aac, "25", 44100} << 3;
        QTest::newRow("mp4, H.264 60 fps with B-frames, AAC 48 kHz, 2 parts")
            << Recipe{"mp4", x264 + QStringList{"-bf", "3"}, aac, "60", 48000} << 2;
        QTest::newRow("mp4, MPEG-4 10 fps, AAC 44.1 kHz, 3 parts")
            << Recipe{"mp4", {"-c:v", "mpeg4"}, aac, "10", 44100} << 3;
        QTest::newRow("mkv, H.264 50 fps with B-frames, AAC 48 kHz, 3 parts")
            << Recipe{"mkv", x264 + QStringList{"-bf", "2"}, aac, "50", 48000} << 3;
        QTest::newRow("mkv, H.264 29.97 fps, MP3 44.1 kHz, 3 parts")
            << Recipe{"mkv", x264, {"-c:a", "libmp3lame"}, "30000/1001", 44100} << 3;
        QTest::newRow("ts, H.264 25 fps, AAC 48 kHz, 3 parts") << Recipe{"ts", x264, aac, "25", 48000} << 3;
        QTest::newRow("ts, MPEG-2 29.97 fps, MP2 44.1 kHz, 3 parts")
            << Recipe{"ts", {"-c:v", "mpeg2video"}, {"-c:a", "mp2"}, "30000/1001", 44100} << 3;
    }
    void goodJoins()
    {
        QFETCH(Recipe, recipe);
        QFETCH(int, parts);
        QStringList inputs;
        // Part lengths; 0.77 s is not a whole number of frames at 10 or 25 fps, so the parts' sum
        // is not frame-aligned. Only three lengths exist, so a row may ask for at most 3 parts.
        const double lengths[] = {1.0, 0.77, 1.3};
        for (int i = 0; i < parts; ++i)
            inputs << part(recipe, lengths[i]);
        QVERIFY(!inputs.contains(QString()));
        const QString target = FDir->filePath(QStringLiteral("joined.") + recipe.ext);
        ToolRunner runner(FValues, FPrompt, FView);

        const JoinRun run = runVerifiedJoin(runner, inputs, listOf(inputs), target, FProgram);
        // Printed before any verify, so a failing row still shows its measured differences and
        // tolerances.
        for (const LengthCheck &c : run.lengths.checks)
            qInfo("%s: joined %.4f s, parts %.4f s, difference %+.4f s, allowed %.4f s", qPrintable(c.what),
                  c.joined, c.parts, c.joined - c.parts, c.tolerance);
        QVERIFY2(run.joined(), qPrintable(run.message));
        // A good join has exactly two length checks, and a successful run carries no message.
        QCOMPARE(run.lengths.checks.size(), 2);
        QVERIFY(run.message.isEmpty());
        QVERIFY(QFileInfo(target).size() > 0);
        // The temporary file written by the tool must be gone once the checked join has taken the
        // target's place.
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        QVERIFY(FPrompt.shown.isEmpty());
    }

    // A cut whose sound was copied keeps a lead-in before 0 that is not played (the engine's
    // runs make such outputs too): it does not count towards the parts' length.
    void cutWithCopiedSound()
    {
        const Recipe r{"mp4", {"-c:v", "libx264", "-preset", "ultrafast"}, {"-c:a", "aac"}, "25", 44100};
        // A 2 s source; the cut below starts at 0.25 s, lasts 0.5 s, re-encodes the picture and
        // copies the sound.
        const QString source = part(r, 2.0);
        QVERIFY(!source.isEmpty());
        const QString cut =
            testmedia::fixture(QStringLiteral("vj_cut_copied_sound.mp4"),
                               {"-ss", "0.25", "-i", source, "-t", "0.5", "-c:v", "libx264", "-preset", "ultrafast",
                                "-c:a", "copy"});
        QVERIFY(!cut.isEmpty());
        ToolRunner runner(FValues, FPrompt, FView);
        // In Measure mode the runner returns ffprobe's output as text, here the packet listing of
        // the cut.
        const QString packets = runner.RunToolCommand(QStringLiteral("ffprobe"), packetProbeArguments(cut), FProgram,
                                                      ToolMode::Measure);
        // The case only exists if an audio packet of stream 1 has a negative pts starting -0.2;
        // otherwise the fixture did not make it and the test stops here.
        QVERIFY2(packets.contains(QStringLiteral("codec_type=audio|stream_index=1|pts_time=-0.2")),
                 "the cut has no lead-in: the case is not made");
        const QStringList inputs{cut, part(r, 1.0)};
        const QString target = FDir->filePath(QStringLiteral("joined.mp4"));

        const JoinRun run = runVerifiedJoin(runner, inputs, listOf(inputs), target, FProgram);
        for (const LengthCheck &c : run.lengths.checks)
            qInfo("%s: joined %.4f s, parts %.4f s, allowed %.4f s", qPrintable(c.what), c.joined, c.parts,
                  c.tolerance);
        QVERIFY2(run.joined(), qPrintable(run.message));
    }

    // Streams the tool joins into a wrong length: the join is refused, and an existing target
    // keeps every byte.
    void badJoins_data()
    {
        QTest::addColumn<Recipe>("recipe");
        QTest::addColumn<double>("soundExtra");
        QTest::addColumn<int>("secondRate");
        QTest::addColumn<QString>("wrong");
        // Both containers use the same codecs at 10 fps; `wrong` is the `what` of the one check
        // expected to fail.
        const Recipe mp4{"mp4", {"-c:v", "mpeg4"}, {"-c:a", "aac"}, "10", 44100};
        const Recipe mkv{"mkv", {"-c:v", "mpeg4"}, {"-c:a", "aac"}, "10", 44100};
        QTest::newRow("mp4, first part's sound 1 s past its picture") << mp4 << 1.0 << 44100 << "Bild";
        QTest::newRow("mkv, first part's sound 1 s past its picture") << mkv << 1.0 << 44100 << "Bild";
        QTest::newRow("mp4, second part at another sample rate") << mp4 << 0.0 << 22050 << "Ton";
    }
    void badJoins()
    {
        QFETCH(Recipe, recipe);
        QFETCH(double, soundExtra);
        QFETCH(int, secondRate);
        QFETCH(QString, wrong);
        Recipe second = recipe;
        second.sampleRate = secondRate;
        // Both parts last 1 s of picture; the first may carry extra sound, the second may use
        // another sample rate (22050 against 44100 in the last row).
        const QStringList inputs{part(recipe, 1.0, soundExtra), part(second, 1.0)};
        QVERIFY(!inputs.contains(QString()));
        const QString target = FDir->filePath(QStringLiteral("joined.") + recipe.ext);
        // Marker bytes in the target reveal any overwrite or truncation by a refused join.
        QVERIFY(writeFile(target, "an older joined video"));
        ToolRunner runner(FValues, FPrompt, FView);

        const JoinRun run = runVerifiedJoin(runner, inputs, listOf(inputs), target, FProgram);
        QCOMPARE(run.result, JoinResult::LengthsDiffer);
        for (const LengthCheck &c : run.lengths.checks) {
            qInfo("%s: joined %.4f s, parts %.4f s, allowed %.4f s", qPrintable(c.what), c.joined, c.parts,
                  c.tolerance);
            // Each check passes exactly when it is not the one named by `wrong`.
            QCOMPARE(c.ok, c.what != wrong);
        }
        QVERIFY(run.message.contains(target));
        QVERIFY(run.message.contains(wrong + QStringLiteral(": ")));
        // The message must equal what lengthMismatchMessage builds from the target and the
        // measured checks.
        QCOMPARE(run.message, lengthMismatchMessage(target, run.lengths));
        QCOMPARE(contents(target), QByteArray("an older joined video"));
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
    }

    // The tool writes the temporary name in the target's format; the target is not touched
    // until the checked join takes its place.
    void writesThePartThenRenames()
    {
        const Recipe r{"mkv", {"-c:v", "mpeg4"}, {"-c:a", "aac"}, "10", 44100};
        const QStringList inputs{part(r, 1.0), part(r, 0.77)};
        QVERIFY(!inputs.contains(QString()));
        // A space and apostrophes in the target name test the quoting of paths handed to the tool.
        const QString target = FDir->filePath(QStringLiteral("Gesamt 'Video'.mkv"));
        QVERIFY(writeFile(target, "an older joined video"));
        const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY(!real.isEmpty());
        const QString args = FDir->filePath(QStringLiteral("args.txt"));
        const QString during = FDir->filePath(QStringLiteral("during.txt"));
        // The fake ffmpeg records its arguments one per line, copies the target's current bytes
        // into during.txt, then execs the real ffmpeg with the same arguments. The target is
        // double-quoted rather than passed through quoted() because its name contains apostrophes.
        QVERIFY(writeFile(FProgram + "ffmpeg",
                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quoted(args) + "\ncat \"" +
                              QFile::encodeName(target) + "\" > " + quoted(during) + "\nexec " +
                              quoted(real) + " \"$@\"\n",
                          true));
        ToolRunner runner(FValues, FPrompt, FView);

        const JoinRun run = runVerifiedJoin(runner, inputs, listOf(inputs), target, FProgram);
        QVERIFY2(run.joined(), qPrintable(run.message));
        const QStringList given = QString::fromUtf8(contents(args)).split('\n', Qt::SkipEmptyParts);
        // The last four arguments must overwrite (-y), name the format explicitly (matroska for
        // .mkv) and write to the temporary name, never to the target.
        QCOMPARE(given.mid(given.size() - 4), (QStringList{"-y", "-f", "matroska", joinPartName(target)}));
        // While ffmpeg ran, the target still held the old bytes.
        QCOMPARE(contents(during), QByteArray("an older joined video"));
        QVERIFY(contents(target).startsWith("\x1a\x45\xdf\xa3")); // Matroska's EBML head
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<JoinResult>("result");
        // Each row pairs a way to break the run with the result runVerifiedJoin must return.
        QTest::newRow("a listed video is missing") << "missing" << JoinResult::ToolFailed;
        QTest::newRow("the target's extension names no format") << "no format" << JoinResult::NoFormat;
        QTest::newRow("ffprobe cannot measure") << "ffprobe fails" << JoinResult::NotMeasured;
        QTest::newRow("no ffmpeg anywhere") << "no tools" << JoinResult::ToolMissing;
    }
    void failures()
    {
        QFETCH(QString, how);
        QFETCH(JoinResult, result);
        const Recipe r{"mp4", {"-c:v", "mpeg4"}, {"-c:a", "aac"}, "10", 44100};
        QStringList inputs{part(r, 1.0), part(r, 0.77)};
        QVERIFY(!inputs.contains(QString()));
        QString target = FDir->filePath(QStringLiteral("joined.mp4"));
        if (how == "missing")
            inputs.insert(1, FDir->filePath(QStringLiteral("gone.mp4")));
        if (how == "no format")
            target = FDir->filePath(QStringLiteral("joined"));
        if (how == "ffprobe fails")
            QVERIFY(writeFile(FProgram + "ffprobe", "#!/bin/sh\nexit 1\n", true));
        const QByteArray path = qgetenv("PATH");
        // The guard puts PATH back however the function is left, including an early return from a
        // failed QVERIFY.
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        if (how == "no tools")
            qputenv("PATH", QFile::encodeName(FProgram));
        QVERIFY(writeFile(target, "an older joined video"));
        ToolRunner runner(FValues, FPrompt, FView);

        const JoinRun run = runVerifiedJoin(runner, inputs, listOf(inputs), target, FProgram);
        QCOMPARE(run.result, result);
        // Only a missing tool returns without a message; instead the runner shows its own prompt,
        // checked below.
        QCOMPARE(run.message.isEmpty(), result == JoinResult::ToolMissing);
        if (result == JoinResult::NotMeasured)
            QVERIFY2(run.message.contains(inputs.first()), qPrintable(run.message));
        // Only the runner's own message about a missing tool reaches the user from here.
        QCOMPARE(FPrompt.texts(), result == JoinResult::ToolMissing
                                      ? QStringList{ToolRunner::missingToolMessage()}
                                      : QStringList{});
        QCOMPARE(contents(target), QByteArray("an older joined video"));
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
    }

    // Stopped while ffmpeg writes, or while the result is measured: the tool is ended, the
    // temporary file goes, the target stays as it was.
    void stopped_data()
    {
        // Which of the two tools is replaced by one that hangs.
        QTest::addColumn<QString>("tool");
        QTest::newRow("while joining") << "ffmpeg";
        QTest::newRow("while measuring") << "ffprobe";
    }
    void stopped()
    {
        QFETCH(QString, tool);
        const Recipe r{"mp4", {"-c:v", "mpeg4"}, {"-c:a", "aac"}, "10", 44100};
        const QStringList inputs{part(r, 1.0), part(r, 0.77)};
        QVERIFY(!inputs.contains(QString()));
        const QString target = FDir->filePath(QStringLiteral("joined.mp4"));
        QVERIFY(writeFile(target, "an older joined video"));
        // Writes something under the last argument's name when it is the join, then waits.
        const QString pidFile = FDir->filePath(QStringLiteral("pid"));
        // The script finds its last argument, writes "partial" there only if it ends in .part,
        // stores its pid, then execs sleep so that pid is the very process the runner has to end.
        QVERIFY(
            writeFile(FProgram + tool,
                      "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in *.part) echo partial > \"$last\";; "
                      "esac\necho $$ > " +
                          quoted(pidFile) + "\nexec sleep 60\n",
                      true));
        ToolRunner runner(FValues, FPrompt, FView);
        qint64 pid = 0;
        bool partSeen = false;
        QTimer poll;
        // Polls every 20 ms until a positive pid is stored, notes whether the temporary file
        // exists at that moment, then asks the runner to stop; the timer can only fire if the run
        // keeps processing events while it waits on the tool.
        connect(&poll, &QTimer::timeout, this, [&] {
            pid = contents(pidFile).trimmed().toLongLong();
            if (pid <= 0)
                return;
            partSeen = QFileInfo::exists(joinPartName(target));
            runner.requestStop();
            poll.stop();
        });
        poll.start(20);

        const JoinRun run = runVerifiedJoin(runner, inputs, listOf(inputs), target, FProgram);
        QCOMPARE(run.result, JoinResult::Stopped);
        QCOMPARE(run.message, joinStoppedMessage(target));
        // The temporary file must have existed when stop was asked for, so its removal below is
        // really checked.
        QVERIFY(partSeen);
        QVERIFY(pid > 0);
        // The sleeping tool must have ended, not merely been left behind.
        QVERIFY2(processGone(pid), "the stopped tool still runs");
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        QCOMPARE(contents(target), QByteArray("an older joined video"));
        QVERIFY(FPrompt.shown.isEmpty());
    }
};

QTEST_MAIN(TestVerifiedJoin)
#include "tst_verifiedjoin.moc"
