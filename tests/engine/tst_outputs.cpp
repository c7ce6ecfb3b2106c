// Outputs are written as "<name>.part" and renamed when complete; a failed task leaves nothing, a
// stopped one keeps its part under "<base>_abgebrochen<n><.ext>", a killed one leaves only the
// part. Names are reserved by creating the part exclusively and locking it, so two tasks or two
// processes never share a target. Other processes are this test program started again with
// "--reserve" (see reserveHelper at the end).

#include "engine/FileName.h"
#include "engine/FrameInput.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "helper_encoder.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace vidmaro::engine;

class TestOutputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void names_data();
    void names();
    void writeMode_data();
    void writeMode();
    void writtenUnderPartName_data();
    void writtenUnderPartName();
    void partNameThatIsAnInputRefused_data();
    void partNameThatIsAnInputRefused();
    void folderRemovedDuringRunLeavesNothing();
    void stoppedRunKeepsItsPart_data();
    void stoppedRunKeepsItsPart();
    void stoppedBeforeWritingLeavesNothing();
    void killedProcessLeavesOnlyThePart();
    void reserve_data();
    void reserve();
    void reserveAsUnprivilegedUser_data();
    void reserveAsUnprivilegedUser();
    void release_data();
    void release();
    void engineAndReservations_data();
    void engineAndReservations();
    void failedTaskWithReservation_data();
    void failedTaskWithReservation();
    void twoTasksForOneOutput_data();
    void twoTasksForOneOutput();
    void partHeldByAnotherProcessRefusesTheRun();
    void racingProcessesGetDistinctNames();

private:
    QString m_src;  // 2 s
    QString m_long; // 6 s, small: stopped while it runs at the real pace
    QList<QProcess *> m_children;
};

namespace {

QString toolPath()
{
    return QCoreApplication::applicationDirPath() + "/../../bin/vidmaro-run";
}

// An empty folder of the data folder for one case.
QString freshDir(const QString &name)
{
    QString clean = name;
    clean.replace(QRegularExpression("[^A-Za-z0-9_]"), "_");
    const QString dir = QDir(testmedia::dataDir()).absoluteFilePath("outputs/" + clean);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray md5(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

bool exists(const QString &path)
{
    return nameTaken(fileNameBytes(path));
}

// What a folder holds: each name with its kind and content (a link's target, a file's checksum).
QMap<QString, QString> snapshot(const QString &dir)
{
    QMap<QString, QString> m;
    for (const QFileInfo &fi :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (fi.isSymLink())
            m.insert(fi.fileName(), "link:" + fi.symLinkTarget());
        else if (fi.isDir())
            m.insert(fi.fileName(), "folder");
        else
            m.insert(fi.fileName(), "file:" + md5(fi.filePath()));
    }
    return m;
}

// Whether another open file description can lock the file now.
bool lockable(const QString &path)
{
    const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
}

// clip.mp4, clip1.mp4, clip2.mp4 ...
std::function<QString(int)> numbered(const QString &dir, const QString &base, const QString &ext)
{
    return [=](int n) { return dir + "/" + base + (n > 0 ? QString::number(n) : QString()) + ext; };
}

double duration(const QString &file)
{
    const mediatest::MediaFacts p = mediatest::probeMedia(file);
    return p.ok ? p.format.duration.value_or(0) : -1;
}

struct TaskEnd {
    bool ended = false; // the run's end
    bool taskEnded = false;
    TTerminateInfo task;
    void attach(TFFEncoder &enc)
    {
        enc.OnTerminate = [this](const TTerminateInfo &t) {
            if (t.TaskIndex < 0) {
                ended = true;
                QVERIFY(t.OutputFileName.isEmpty());
            } else {
                taskEnded = true;
                task = t;
            }
        };
    }
};

bool setUp(TFFEncoder &enc, const QString &in, const QByteArray &inOpts, const QString &out,
           const QByteArray &outOpts)
{
    TInputOptions io;
    io.Options = inOpts;
    const int t = enc.AddTask(in, io);
    if (t < 0)
        return false;
    TOutputOptions oo;
    oo.Options = outOpts;
    return enc.SetOutput(t, out, oo) == 0;
}

} // namespace

void TestOutputs::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    m_src = enctest::source();
    QVERIFY(!m_src.isEmpty());
    m_long = testmedia::fixture(QStringLiteral("outputs_long.mp4"),
                                {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=6", "-f", "lavfi", "-i",
                                 "sine=d=6", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                 "-shortest"});
    QVERIFY(!m_long.isEmpty());
}

void TestOutputs::cleanup()
{
    for (QProcess *p : m_children) {
        p->closeWriteChannel();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(5000);
        delete p;
    }
    m_children.clear();
}

// ---- Names ---------------------------------------------------------------------------------

void TestOutputs::names_data()
{
    QTest::addColumn<QByteArray>("target"); // the system's bytes
    QTest::addColumn<QByteArrayList>("taken");
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("stopped");
    QTest::newRow("free") << QByteArray("/v/clip_New.mp4") << QByteArrayList{}
                          << QByteArray("/v/clip_New.mp4.part") << QByteArray("/v/clip_New_abgebrochen.mp4");
    QTest::newRow("taken once") << QByteArray("/v/clip_New.mp4")
                                << QByteArrayList{"/v/clip_New_abgebrochen.mp4"}
                                << QByteArray("/v/clip_New.mp4.part")
                                << QByteArray("/v/clip_New_abgebrochen1.mp4");
    QTest::newRow("taken twice") << QByteArray("/v/clip_New.mp4")
                                 << QByteArrayList{"/v/clip_New_abgebrochen.mp4",
                                                   "/v/clip_New_abgebrochen1.mp4"}
                                 << QByteArray("/v/clip_New.mp4.part")
                                 << QByteArray("/v/clip_New_abgebrochen2.mp4");
    QTest::newRow("a gap is filled") << QByteArray("/v/a.mkv") << QByteArrayList{"/v/a_abgebrochen1.mkv"}
                                     << QByteArray("/v/a.mkv.part") << QByteArray("/v/a_abgebrochen.mkv");
    QTest::newRow("no extension") << QByteArray("/v/clip") << QByteArrayList{} << QByteArray("/v/clip.part")
                                  << QByteArray("/v/clip_abgebrochen");
    QTest::newRow("dot in the folder only")
        << QByteArray("/v.d/clip") << QByteArrayList{} << QByteArray("/v.d/clip.part")
        << QByteArray("/v.d/clip_abgebrochen");
    QTest::newRow("hidden file") << QByteArray("/v/.mp4") << QByteArrayList{} << QByteArray("/v/.mp4.part")
                                 << QByteArray("/v/.mp4_abgebrochen");
    QTest::newRow("two dots") << QByteArray("a.tar.gz") << QByteArrayList{} << QByteArray("a.tar.gz.part")
                              << QByteArray("a.tar_abgebrochen.gz");
    QTest::newRow("relative") << QByteArray("sub/x y.avi") << QByteArrayList{"sub/x y_abgebrochen.avi"}
                              << QByteArray("sub/x y.avi.part") << QByteArray("sub/x y_abgebrochen1.avi");
    QTest::newRow("not UTF-8") << QByteArray("/v/caf\xe9.mp4") << QByteArrayList{}
                               << QByteArray("/v/caf\xe9.mp4.part")
                               << QByteArray("/v/caf\xe9_abgebrochen.mp4");
}

void TestOutputs::names()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArrayList, taken);
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, stopped);
    const QString name = fileNameFromBytes(target);
    QCOMPARE(fileNameBytes(partFileName(name)), part);
    QStringList asked;
    const QString kept = stoppedFileName(name, [&](const QString &n) {
        asked << n;
        return taken.contains(fileNameBytes(n));
    });
    QCOMPARE(fileNameBytes(kept), stopped);
    QCOMPARE(asked.last(), kept); // the name given is one `exists` said is free
}

void TestOutputs::writeMode_data()
{
    QTest::addColumn<bool>("muxerOpensItsOwnFiles");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("throughPart");
    const QString data = testmedia::dataDir();
    QTest::newRow("new file") << false << data + "/mode_new.mp4" << true;
    QTest::newRow("existing file") << false << enctest::source() << true;
    QTest::newRow("a file named like a protocol") << false << data + "/a:b.mp4" << true;
    QTest::newRow("device") << false << "/dev/null" << false;
    QTest::newRow("folder") << false << data << false;
    QTest::newRow("standard output") << false << "-" << false;
    QTest::newRow("pipe") << false << "pipe:1" << false;
    QTest::newRow("image sequence") << true << data + "/img%03d.png" << false;
}

void TestOutputs::writeMode()
{
    QFETCH(bool, muxerOpensItsOwnFiles);
    QFETCH(QString, target);
    QFETCH(bool, throughPart);
    QCOMPARE(writesThroughPart(muxerOpensItsOwnFiles, target, fileIdentity(fileNameBytes(target))),
             throughPart);
}

// ---- The engine's runs ---------------------------------------------------------------------

void TestOutputs::writtenUnderPartName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("MP4") << "clip.mp4" << QByteArray(" -c:v libx264 -preset ultrafast") << false;
    // faststart reads the file back by name to move its index to the front: the part.
    QTest::newRow("MP4 faststart") << "clip.mp4"
                                   << QByteArray(" -c:v libx264 -preset ultrafast -movflags faststart")
                                   << false;
    QTest::newRow("MKV") << "clip.mkv" << QByteArray(" -c:v mpeg4 -c:a mp2") << false;
    QTest::newRow("over an old file") << "clip.mp4" << QByteArray(" -c:v mpeg4") << true;
}

// While the task runs the output name does not hold a half-written file (an old one stays as
// it was), the part grows as the progress says; after it the part is gone and the output plays.
void TestOutputs::writtenUnderPartName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, outOpts);
    QFETCH(bool, oldFile);
    const QString dir = freshDir(QTest::currentDataTag());
    const QString target = dir + "/" + name;
    const QString part = target + ".part";
    QByteArray oldSum;
    if (oldFile) {
        QVERIFY(QFile::copy(m_src, target));
        oldSum = md5(target);
    }
    TFFEncoder enc;
    QVERIFY2(setUp(enc, m_long, " -re", target, outOpts + " -t 1.5"), qPrintable(enc.LastErrMsg()));
    QVERIFY(!exists(part)); // the set-up writes nothing
    int seen = 0;
    enc.OnProgress = [&](const TProgressInfo &p) {
        if (p.FrameNumber <= 0 || p.CurrentDuration >= 1400000)
            return; // the closing report may come after the trailer
        ++seen;
        QVERIFY(exists(part));
        QCOMPARE(exists(target), oldFile);
        if (oldFile)
            QCOMPARE(md5(target), oldSum);
        QVERIFY(p.CurrentSize > 0);
        QVERIFY2(QFileInfo(part).size() <= p.CurrentSize + 65536,
                 qPrintable(QStringLiteral("%1 %2").arg(QFileInfo(part).size()).arg(p.CurrentSize)));
    };
    TaskEnd end;
    end.attach(enc);
    enc.Start(0);
    QVERIFY(end.ended);
    QVERIFY2(end.task.Finished && !end.task.Exception, qPrintable(end.task.ExceptionMsg));
    QVERIFY2(seen >= 1, "no progress report while the task ran");
    QCOMPARE(end.task.OutputFileName, target);
    QVERIFY(!exists(part));
    const double d = duration(target);
    QVERIFY2(qAbs(d - 1.5) < 0.1, qPrintable(QString::number(d)));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{name});
}

void TestOutputs::partNameThatIsAnInputRefused_data()
{
    QTest::addColumn<bool>("link"); // the part name is a symbolic link to the input, else the input itself
    QTest::newRow("the input has the part's name") << false;
    QTest::newRow("a link to the input has the part's name") << true;
}

// A half-downloaded "clip.mp4.part" converted to "clip.mp4": writing the part would empty the
// input, so the task is refused like any output that is its input.
void TestOutputs::partNameThatIsAnInputRefused()
{
    QFETCH(bool, link);
    const QString dir = freshDir(QTest::currentDataTag());
    const QString part = dir + "/clip.mp4.part";
    QString input = part;
    if (link) {
        input = dir + "/in.mp4";
        QVERIFY(QFile::copy(m_src, input));
        QCOMPARE(::symlink("in.mp4", fileNameBytes(part).constData()), 0);
    } else {
        QVERIFY(QFile::copy(m_src, part));
    }
    const QByteArray before = md5(input);
    TFFEncoder enc;
    QVERIFY(!setUp(enc, input, {}, dir + "/clip.mp4", " -c:v mpeg4"));
    QVERIFY2(enc.LastErrMsg().contains("clip.mp4.part' is the same file as input #0"),
             qPrintable(enc.LastErrMsg()));
    QCOMPARE(md5(input), before);
    QVERIFY(!exists(dir + "/clip.mp4"));
}

// The output folder goes away while the task writes: nothing of the task is left anywhere, and
// the run ends with an error instead of a success.
void TestOutputs::folderRemovedDuringRunLeavesNothing()
{
    const QString parent = freshDir(QStringLiteral("folder_removed"));
    const QString dir = parent + "/out";
    QVERIFY(QDir().mkpath(dir));
    const QString target = dir + "/clip.mp4";
    TFFEncoder enc;
    QVERIFY2(setUp(enc, m_long, " -re", target, " -c:v libx264 -preset ultrafast -t 2"),
             qPrintable(enc.LastErrMsg()));
    bool removed = false;
    enc.OnProgress = [&](const TProgressInfo &p) {
        if (!removed && p.FrameNumber > 5) {
            QVERIFY(exists(target + ".part"));
            removed = QDir(dir).removeRecursively();
        }
    };
    TaskEnd end;
    end.attach(enc);
    enc.Start(0);
    QVERIFY(removed);
    QVERIFY(end.ended && end.taskEnded);
    QVERIFY(end.task.Exception);
    QVERIFY(!end.task.Finished);
    QVERIFY2(end.task.ExceptionMsg.contains("was removed or replaced during the run"),
             qPrintable(end.task.ExceptionMsg));
    QVERIFY(end.task.OutputFileName.isEmpty());
    QVERIFY(!exists(dir));
    QVERIFY(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestOutputs::stoppedRunKeepsItsPart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QStringList>("taken"); // names there before
    QTest::addColumn<QString>("kept");
    const QByteArray h264 = " -c:v libx264 -preset ultrafast";
    QTest::newRow("MP4") << "clip_New.mp4" << h264 << QStringList{} << "clip_New_abgebrochen.mp4";
    QTest::newRow("MKV") << "clip_New.mkv" << QByteArray(" -c:v mpeg4 -c:a mp2") << QStringList{}
                         << "clip_New_abgebrochen.mkv";
    QTest::newRow("stopped name taken")
        << "clip_New.mp4" << h264 << QStringList{"clip_New_abgebrochen.mp4"} << "clip_New_abgebrochen1.mp4";
    QTest::newRow("stopped names taken, output too")
        << "clip_New.mp4" << h264
        << QStringList{"clip_New.mp4", "clip_New_abgebrochen.mp4", "clip_New_abgebrochen1.mp4"}
        << "clip_New_abgebrochen2.mp4";
}

// Stop in the middle: the file is closed properly and kept beside the output under the stopped
// name, never over a file that is there; the output name itself is left alone.
void TestOutputs::stoppedRunKeepsItsPart()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, outOpts);
    QFETCH(QStringList, taken);
    QFETCH(QString, kept);
    const QString dir = freshDir(QTest::currentDataTag());
    for (const QString &t : taken)
        QVERIFY(writeFile(dir + "/" + t, "there before: " + t.toUtf8()));
    const QMap<QString, QString> before = snapshot(dir);
    const QString target = dir + "/" + name;
    TFFEncoder enc;
    QVERIFY2(setUp(enc, m_long, " -re", target, outOpts), qPrintable(enc.LastErrMsg()));
    bool progressed = false;
    enc.OnProgress = [&](const TProgressInfo &p) { progressed = progressed || p.FrameNumber > 10; };
    TaskEnd end;
    end.attach(enc);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(progressed, 60000);
    enc.Stop(true);
    QTRY_VERIFY_WITH_TIMEOUT(end.ended, 30000);
    QVERIFY(end.taskEnded);
    QVERIFY(!end.task.Finished);
    QVERIFY2(!end.task.Exception, qPrintable(end.task.ExceptionMsg));
    QCOMPARE(end.task.OutputFileName, dir + "/" + kept);
    const double d = duration(dir + "/" + kept);
    QVERIFY2(d > 0.3 && d < 5.5, qPrintable(QString::number(d)));
    QString log;
    QCOMPARE(testmedia::runTool("ffmpeg", {"-v", "error", "-i", dir + "/" + kept, "-f", "null", "-"}, &log),
             0);
    QVERIFY2(log.trimmed().isEmpty(), qPrintable(log));
    // Everything else as it was: no part, no output, the files there before unchanged.
    QMap<QString, QString> after = snapshot(dir);
    QVERIFY(after.remove(kept) == 1);
    QCOMPARE(after, before);
}

// A stop that comes before any packet is written keeps nothing: no empty file that looks like
// a video. The frame input asks for the stop when its first picture is wanted.
void TestOutputs::stoppedBeforeWritingLeavesNothing()
{
    const QString dir = freshDir(QStringLiteral("stopped_before_writing"));
    TFrameInputAdapter fia;
    TFFEncoder enc;
    int asked = 0;
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &, TFrameInfo &) {
        ++asked;
        enc.Stop(false);
        return -1;
    };
    QVERIFY2(setUp(enc, fia.IdentityText(), "-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 160x120",
                   dir + "/clip.mp4", " -c:v libx264 -pix_fmt yuv420p"),
             qPrintable(enc.LastErrMsg()));
    TaskEnd end;
    end.attach(enc);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(end.ended, 30000);
    QVERIFY(asked >= 1);
    QVERIFY(end.taskEnded);
    QVERIFY(!end.task.Finished);
    QVERIFY2(!end.task.Exception, qPrintable(end.task.ExceptionMsg));
    QVERIFY(end.task.OutputFileName.isEmpty());
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

// A process killed while it writes (no chance to clean up) leaves its part and nothing under
// the output name; the part's lock ended with the process, so a reservation takes it as stale.
void TestOutputs::killedProcessLeavesOnlyThePart()
{
    if (!QFileInfo::exists(toolPath()))
        QSKIP("vidmaro-run not built beside the tests");
    const QString dir = freshDir(QStringLiteral("killed"));
    const QString target = dir + "/clip.mp4";
    QProcess p;
    p.start(toolPath(), {"-i", " -re", "-o", " -c:v libx264 -preset ultrafast", m_long, target});
    QVERIFY(p.waitForStarted(10000));
    bool writing = false;
    while (!writing && p.waitForReadyRead(30000))
        while (p.canReadLine())
            writing = writing ||
                      QRegularExpression("^progress: frame=([1-9][0-9]+)").match(p.readLine()).hasMatch();
    QVERIFY2(writing, "vidmaro-run reported no progress");
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QVERIFY(!exists(target));
    QVERIFY(QFileInfo(target + ".part").size() > 0);
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"clip.mp4.part"});
    ReserveRequest rq;
    rq.candidate = numbered(dir, "clip", ".mp4");
    QString error;
    OutputReservation r = reserveOutput(rq, &error);
    QVERIFY2(r.isValid(), qPrintable(error));
    QCOMPARE(r.target(), target);
    QCOMPARE(QFileInfo(target + ".part").size(), 0);
    r.release();
    QVERIFY(!exists(target + ".part"));
}

// ---- Reservations --------------------------------------------------------------------------

namespace {

// This program as another process holding a reservation of dir/<base><n><ext> until its
// standard input closes; its answer line ("reserved <name>" or "error <text>").
QProcess *startHolder(const QString &dir, const QString &base, const QString &ext, bool waitForGo = false)
{
    auto *p = new QProcess;
    QStringList args{"--reserve", dir, base, ext, "0"};
    if (waitForGo)
        args << "--go";
    p->start(QCoreApplication::applicationFilePath(), args);
    return p;
}

QString answerOf(QProcess *p)
{
    while (!p->canReadLine())
        if (!p->waitForReadyRead(30000))
            return {};
    return QString::fromLocal8Bit(p->readLine()).trimmed();
}

} // namespace

void TestOutputs::reserve_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("expected"); // the candidate number reserved; -1: none
    QTest::newRow("free") << "" << false << 0;
    QTest::newRow("output exists") << "output exists" << false << 1;
    QTest::newRow("output exists, overwrite") << "output exists" << true << 0;
    QTest::newRow("output and next exist") << "output and next exist" << false << 2;
    QTest::newRow("output is a hard link to an input, overwrite") << "output hard link to input" << true << 1;
    QTest::newRow("output is a symbolic link to an input, overwrite")
        << "output symlink to input" << true << 1;
    QTest::newRow("output is the input spelled with ./, overwrite") << "output is input via ./" << true << 1;
    QTest::newRow("output is a folder, overwrite") << "output is a folder" << true << 1;
    QTest::newRow("dangling link under the output name") << "output dangling link" << false << 1;
    QTest::newRow("part held by a reservation here") << "part held here" << false << 1;
    QTest::newRow("part held by another process") << "part held by another process" << false << 1;
    QTest::newRow("stale part") << "stale part" << false << 0;
    QTest::newRow("stale empty part") << "stale empty part" << false << 0;
    QTest::newRow("part is an input") << "part is an input" << false << 1;
    QTest::newRow("part is a symbolic link") << "part symlink" << false << 1;
    QTest::newRow("part is a folder") << "part is a folder" << false << 1;
    QTest::newRow("folder missing") << "folder missing" << false << -1;
}

// Each case leaves what was there untouched (a stale part aside), and a reservation is an empty
// part made by us and locked.
void TestOutputs::reserve()
{
    QFETCH(QString, setup);
    QFETCH(bool, overwrite);
    QFETCH(int, expected);
    QString dir = freshDir(QTest::currentDataTag());
    const QString input = dir + "/in.mp4";
    QVERIFY(writeFile(input, "the input"));
    ReserveRequest rq;
    rq.overwrite = overwrite;
    rq.inputs = {input};
    const QString target = dir + "/clip.mp4";
    const QString part = target + ".part";
    const QByteArray t = fileNameBytes(target), pt = fileNameBytes(part);
    OutputReservation heldHere;
    if (setup == "output exists") {
        QVERIFY(writeFile(target, "old output"));
    } else if (setup == "output and next exist") {
        QVERIFY(writeFile(target, "old output"));
        QVERIFY(writeFile(dir + "/clip1.mp4", "old output 1"));
    } else if (setup == "output hard link to input") {
        QCOMPARE(::link(fileNameBytes(input).constData(), t.constData()), 0);
    } else if (setup == "output symlink to input") {
        QCOMPARE(::symlink("in.mp4", t.constData()), 0);
    } else if (setup == "output is input via ./") {
        QVERIFY(writeFile(target, "an input too"));
        rq.inputs << dir + "/./clip.mp4";
    } else if (setup == "output is a folder") {
        QVERIFY(QDir().mkdir(target));
    } else if (setup == "output dangling link") {
        QCOMPARE(::symlink("nowhere.mp4", t.constData()), 0);
    } else if (setup == "part held here") {
        ReserveRequest first = rq;
        first.candidate = [&](int) { return target; };
        heldHere = reserveOutput(first);
        QVERIFY(heldHere.isValid());
    } else if (setup == "part held by another process") {
        m_children << startHolder(dir, "clip", ".mp4");
        QCOMPARE(answerOf(m_children.last()), "reserved " + target);
    } else if (setup == "stale part") {
        QVERIFY(writeFile(part, "left by a crashed run"));
    } else if (setup == "stale empty part") {
        QVERIFY(writeFile(part, ""));
    } else if (setup == "part is an input") {
        QVERIFY(writeFile(part, "a download not finished"));
        rq.inputs << part;
    } else if (setup == "part symlink") {
        QCOMPARE(::symlink("in.mp4", pt.constData()), 0);
    } else if (setup == "part is a folder") {
        QVERIFY(QDir().mkdir(part));
    } else if (setup == "folder missing") {
        dir += "/missing";
    } else {
        QVERIFY(setup.isEmpty());
    }
    rq.candidate = numbered(dir, "clip", ".mp4");
    QMap<QString, QString> before = snapshot(dir);
    const bool stale = setup.startsWith("stale");
    if (stale)
        before.remove("clip.mp4.part");

    QString error;
    OutputReservation r = reserveOutput(rq, &error);
    if (expected < 0) {
        QVERIFY(!r.isValid());
        QVERIFY(r.target().isEmpty());
        QVERIFY2(error.contains(dir) && error.contains("No such file or directory"), qPrintable(error));
        return;
    }
    QVERIFY2(r.isValid(), qPrintable(error));
    const QString name = rq.candidate(expected);
    QCOMPARE(r.target(), name);
    QVERIFY(QFileInfo(name + ".part").isFile());
    QCOMPARE(QFileInfo(name + ".part").size(), 0);
    QVERIFY(!QFileInfo(name + ".part").isSymLink());
    QVERIFY(!lockable(name + ".part"));
    QMap<QString, QString> after = snapshot(dir);
    QVERIFY(after.remove(QFileInfo(name).fileName() + ".part") == 1);
    QCOMPARE(after, before);
    // Released, the placeholder goes and what was there stays.
    r.release();
    QVERIFY(!r.isValid());
    QCOMPARE(snapshot(dir), before);
}

void TestOutputs::reserveAsUnprivilegedUser_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("reserved");
    QTest::newRow("folder not writable") << 0755 << false;
    QTest::newRow("folder writable") << 0777 << true;
}

// Root ignores permission bits: this program runs again as "nobody" to reserve in a folder of
// root's. A folder it may not write gives an error naming it at once.
void TestOutputs::reserveAsUnprivilegedUser()
{
    QFETCH(int, mode);
    QFETCH(bool, reserved);
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs root and setpriv to run as another user");
    QTemporaryDir tmp(QDir::tempPath() + "/vidmaro_outputs_XXXXXX"); // /tmp: every user can reach it
    QVERIFY(tmp.isValid());
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), mode_t(mode)), 0);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
             "--reserve", tmp.path(), "clip", ".mp4", "0"});
    QVERIFY(p.waitForStarted(10000));
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    const QString text = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (!text.startsWith("reserved ") && !text.startsWith("error "))
        QSKIP(qPrintable("nobody cannot run this program here: " + text)); // e.g. a private build folder
    if (reserved) {
        QCOMPARE(text, "reserved " + tmp.path() + "/clip.mp4");
        QCOMPARE(p.exitCode(), 0);
    } else {
        QVERIFY2(text.startsWith("error Cannot create a file in the folder '" + tmp.path() + "'") &&
                     text.endsWith("Permission denied"),
                 qPrintable(text));
        QCOMPARE(p.exitCode(), 1);
    }
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
}

void TestOutputs::release_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("left"); // the folder's names after the release
    QTest::newRow("untouched") << "" << QStringList{};
    QTest::newRow("written into") << "write" << QStringList{"clip.mp4.part"};
    QTest::newRow("renamed onto the output") << "rename" << QStringList{"clip.mp4"};
    QTest::newRow("replaced by another empty file") << "replace" << QStringList{"clip.mp4.part"};
    QTest::newRow("moved to another object") << "move" << QStringList{};
    QTest::newRow("released twice") << "twice" << QStringList{};
}

// release() (and the destructor) removes only the empty placeholder it made, and only while the
// part's name still leads to it.
void TestOutputs::release()
{
    QFETCH(QString, action);
    QFETCH(QStringList, left);
    const QString dir = freshDir(QTest::currentDataTag());
    ReserveRequest rq;
    rq.candidate = numbered(dir, "clip", ".mp4");
    const QString part = dir + "/clip.mp4.part";
    {
        OutputReservation r = reserveOutput(rq);
        QVERIFY(r.isValid());
        OutputReservation other;
        if (action == "write") {
            QVERIFY(writeFile(part, "written by the task"));
        } else if (action == "rename") {
            QCOMPARE(::rename(fileNameBytes(part).constData(), fileNameBytes(dir + "/clip.mp4").constData()),
                     0);
        } else if (action == "replace") {
            QVERIFY(QFile::remove(part));
            QVERIFY(writeFile(part, ""));
        } else if (action == "move") {
            other = std::move(r);
            QVERIFY(!r.isValid());
            QVERIFY(other.isValid());
            r.release(); // the moved-from object holds nothing
            QVERIFY(exists(part));
            QVERIFY(!lockable(part));
            QCOMPARE(other.target(), dir + "/clip.mp4");
        } else if (action == "twice") {
            r.release();
            QVERIFY(!exists(part));
            QVERIFY(writeFile(part, "")); // someone else's now
            r.release();
            QVERIFY(exists(part));
            QVERIFY(QFile::remove(part));
        }
        if (action != "move" && action != "twice")
            QVERIFY(r.isValid());
    }
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), left);
    // The lock ended with the reservation.
    if (exists(part))
        QVERIFY(lockable(part));
}

void TestOutputs::engineAndReservations_data()
{
    QTest::addColumn<bool>("reserved"); // the caller reserved the output before the run
    QTest::addColumn<bool>("letGo");    // ... and releases it while the task writes
    QTest::newRow("output reserved by the caller") << true << false;
    QTest::newRow("reservation let go during the run") << true << true;
    QTest::newRow("no reservation") << false << false;
}

// The task writes into a reservation's part as well as into one it makes itself; either way
// the part is held while it writes (also when the caller lets its reservation go), so a
// reservation made meanwhile gets the next name.
void TestOutputs::engineAndReservations()
{
    QFETCH(bool, reserved);
    QFETCH(bool, letGo);
    const QString dir = freshDir(QTest::currentDataTag());
    const QString target = dir + "/clip.mp4";
    ReserveRequest rq;
    rq.candidate = numbered(dir, "clip", ".mp4");
    rq.inputs = {m_long};
    OutputReservation mine;
    if (reserved) {
        mine = reserveOutput(rq);
        QCOMPARE(mine.target(), target);
    }
    TFFEncoder enc;
    QVERIFY2(setUp(enc, m_long, " -re", target, " -c:v libx264 -preset ultrafast -t 1.5"),
             qPrintable(enc.LastErrMsg()));
    QString meanwhile, meanwhileElsewhere;
    enc.OnProgress = [&](const TProgressInfo &p) {
        if (!meanwhile.isEmpty() || p.FrameNumber <= 5 || p.CurrentDuration >= 1400000)
            return;
        if (letGo) {
            mine.release();
            QVERIFY(exists(target + ".part"));
        }
        meanwhile = reserveOutput(rq).target(); // and let go again at once
        QProcess *child = startHolder(dir, "clip", ".mp4");
        m_children << child;
        meanwhileElsewhere = answerOf(child);
    };
    TaskEnd end;
    end.attach(enc);
    enc.Start(0);
    QVERIFY2(end.task.Finished && !end.task.Exception, qPrintable(end.task.ExceptionMsg));
    QCOMPARE(meanwhile, dir + "/clip1.mp4");
    QCOMPARE(meanwhileElsewhere, "reserved " + dir + "/clip1.mp4");
    cleanup(); // the other process lets its name go
    QCOMPARE(end.task.OutputFileName, target);
    const double d = duration(target);
    QVERIFY2(qAbs(d - 1.5) < 0.1, qPrintable(QString::number(d)));
    mine.release(); // its part became the output: left alone
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"clip.mp4"});
    QVERIFY(qAbs(duration(target) - d) < 1e-6);
}

void TestOutputs::failedTaskWithReservation_data()
{
    QTest::addColumn<bool>("whileWriting"); // else refused before writing: a link to the input took the name
    QTest::newRow("write error in the middle") << true;
    QTest::newRow("refused before writing") << false;
}

// A task that fails with a reservation for its output: the part it wrote is removed by the task
// at once (the reservation leaves it to the task); one it never wrote goes with the release.
void TestOutputs::failedTaskWithReservation()
{
    QFETCH(bool, whileWriting);
    const QString dir = freshDir(QTest::currentDataTag());
    const QString input = dir + "/in.mp4";
    QVERIFY(QFile::copy(m_long, input));
    ReserveRequest rq;
    rq.candidate = numbered(dir, "clip", ".mp4");
    rq.inputs = {input};
    OutputReservation r = reserveOutput(rq);
    QCOMPARE(r.target(), dir + "/clip.mp4");
    const QString part = r.target() + ".part";
    TFFEncoder enc;
    QVERIFY2(setUp(enc, input, {}, r.target(), " -c:v mpeg4 -b:v 2M"), qPrintable(enc.LastErrMsg()));
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (whileWriting) {
        if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 60000)
            QSKIP("the file size limit is lower here already");
        ::signal(SIGXFSZ, SIG_IGN); // write() then fails with EFBIG instead of ending the process
        struct rlimit lim = saved;
        lim.rlim_cur = 60000;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    } else {
        QCOMPARE(::link(fileNameBytes(input).constData(), fileNameBytes(r.target()).constData()), 0);
    }
    TaskEnd end;
    end.attach(enc);
    enc.Start(0);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY(end.task.Exception);
    QVERIFY2(end.task.ExceptionMsg.contains(whileWriting ? "File too large" : "same file as input #0"),
             qPrintable(end.task.ExceptionMsg));
    QCOMPARE(exists(part), !whileWriting);
    r.release();
    QVERIFY(!exists(part));
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (whileWriting ? QStringList{"in.mp4"} : QStringList{"clip.mp4", "in.mp4"}));
}

void TestOutputs::twoTasksForOneOutput_data()
{
    QTest::addColumn<bool>("reserved");
    QTest::newRow("output reserved") << true;
    QTest::newRow("no reservation") << false;
}

// Two tasks of one run given the same output (a caller's mistake) at the same time: the second
// does not write into the first one's part, it fails; the first one's file is whole.
void TestOutputs::twoTasksForOneOutput()
{
    QFETCH(bool, reserved);
    const QString dir = freshDir(QTest::currentDataTag());
    const QString target = dir + "/clip.mp4";
    ReserveRequest rq;
    rq.candidate = numbered(dir, "clip", ".mp4");
    OutputReservation r;
    if (reserved)
        QCOMPARE((r = reserveOutput(rq)).target(), target);
    TFFEncoder enc;
    QVERIFY2(setUp(enc, m_long, " -re", target, " -c:v libx264 -preset ultrafast -t 1.5"),
             qPrintable(enc.LastErrMsg()));
    QVERIFY2(setUp(enc, m_long, " -re", target, " -c:v libx264 -preset ultrafast -t 1.5"),
             qPrintable(enc.LastErrMsg()));
    QList<TTerminateInfo> ends;
    bool runEnded = false;
    enc.OnTerminate = [&](const TTerminateInfo &t) {
        if (t.TaskIndex < 0)
            runEnded = true;
        else
            ends << t;
    };
    enc.Start(2);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded, 60000);
    QCOMPARE(ends.size(), 2);
    const TTerminateInfo &done = ends[0].Finished ? ends[0] : ends[1];
    const TTerminateInfo &refused = ends[0].Finished ? ends[1] : ends[0];
    QVERIFY2(done.Finished && !done.Exception, qPrintable(done.ExceptionMsg));
    QCOMPARE(done.OutputFileName, target);
    QVERIFY(refused.Exception);
    QVERIFY2(refused.ExceptionMsg.contains("another task or program is writing it"),
             qPrintable(refused.ExceptionMsg));
    QVERIFY(refused.OutputFileName.isEmpty());
    const double d = duration(target);
    QVERIFY2(qAbs(d - 1.5) < 0.1, qPrintable(QString::number(d)));
    r.release();
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"clip.mp4"});
}

// Without a reservation of its own the task still never writes a part another process holds:
// it fails, and the other's part stays as it is.
void TestOutputs::partHeldByAnotherProcessRefusesTheRun()
{
    const QString dir = freshDir(QStringLiteral("held_elsewhere"));
    const QString target = dir + "/clip.mp4";
    QProcess *child = startHolder(dir, "clip", ".mp4");
    m_children << child;
    QCOMPARE(answerOf(child), "reserved " + target);
    TFFEncoder enc;
    QVERIFY2(setUp(enc, m_src, {}, target, " -c:v mpeg4"), qPrintable(enc.LastErrMsg()));
    TaskEnd end;
    end.attach(enc);
    enc.Start(0);
    QVERIFY(end.task.Exception);
    QVERIFY2(end.task.ExceptionMsg.contains("clip.mp4.part': another task or program is writing it"),
             qPrintable(end.task.ExceptionMsg));
    QVERIFY(end.task.OutputFileName.isEmpty());
    QVERIFY(exists(target + ".part"));
    QVERIFY(!lockable(target + ".part"));
    QCOMPARE(QFileInfo(target + ".part").size(), 0);
    QVERIFY(!exists(target));
}

// Processes reserving from the same names at the same moment all get different ones, with a
// stale part in the way every other round.
void TestOutputs::racingProcessesGetDistinctNames()
{
    constexpr int kProcesses = 4;
    constexpr int kRounds = 20;
    const QString dir = freshDir(QStringLiteral("race"));
    for (int round = 0; round < kRounds; ++round) {
        const bool stale = round % 2 == 1;
        if (stale)
            QVERIFY(writeFile(dir + "/race.mp4.part", "stale"));
        for (int i = 0; i < kProcesses; ++i)
            m_children << startHolder(dir, "race", ".mp4", true);
        for (QProcess *p : m_children)
            QVERIFY(p->waitForStarted(10000));
        for (QProcess *p : m_children)
            p->write("go\n");
        QSet<QString> names;
        for (QProcess *p : m_children) {
            const QString answer = answerOf(p);
            QVERIFY2(answer.startsWith("reserved "), qPrintable(answer));
            names.insert(answer);
        }
        QCOMPARE(names.size(), kProcesses);
        // The stale part was taken over: its name is one of those given out.
        if (stale)
            QVERIFY(names.contains("reserved " + dir + "/race.mp4"));
        cleanup();
        QVERIFY2(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
                 qPrintable(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
    }
}

// --reserve FOLDER BASE EXT OVERWRITE [--go]: reserves FOLDER/BASE<n>EXT (after a line on the
// standard input with --go), answers "reserved <name>" or "error <text>", and holds the name
// until the standard input closes.
static int reserveHelper(int argc, char **argv)
{
    if (argc < 6)
        return 2;
    const QString dir = fileNameFromBytes(argv[2]);
    const QString base = fileNameFromBytes(argv[3]);
    const QString ext = fileNameFromBytes(argv[4]);
    if (argc > 6 && qstrcmp(argv[6], "--go") == 0)
        for (char c = 0; c != '\n' && ::read(0, &c, 1) == 1;) {
        }
    ReserveRequest rq;
    rq.candidate = numbered(dir, base, ext);
    rq.overwrite = qstrcmp(argv[5], "1") == 0;
    QString error;
    OutputReservation r = reserveOutput(rq, &error);
    if (r.isValid())
        std::printf("reserved %s\n", fileNameBytes(r.target()).constData());
    else
        std::printf("error %s\n", error.toLocal8Bit().constData());
    std::fflush(stdout);
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return r.isValid() ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--reserve") == 0)
        return reserveHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestOutputs tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_outputs.moc"
