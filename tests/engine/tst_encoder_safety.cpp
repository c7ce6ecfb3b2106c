// Nothing the engine does destroys a user's file: an output that is one of the inputs is
// refused under every spelling, a failed task leaves no half-written file, a stopped task keeps
// a playable one, names that are not UTF-8 are used byte for byte, and option values that have
// no meaning (NaN, infinities, beyond the target type) are refused instead of converted.

#include "engine/FileName.h"
#include "engine/TFFDecoder.h"
#include "helper_encoder.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

extern char **environ;

using vidmaro::engine::displayFileName;
using vidmaro::engine::fileNameBytes;
using vidmaro::engine::fileNameFromBytes;

class TestEncoderSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sameFileRefused_data();
    void sameFileRefused();
    void sameFileRefusedByTheTool_data();
    void sameFileRefusedByTheTool();
    void sameFileAppearingBeforeTheRun();
    void failedTaskLeavesNoFile_data();
    void failedTaskLeavesNoFile();
    void fullDiskLeavesNoFile();
    void unwritableOutputAsUnprivilegedUser_data();
    void unwritableOutputAsUnprivilegedUser();
    void stoppedTaskKeepsPlayableFile_data();
    void stoppedTaskKeepsPlayableFile();
    void fileNameBytesRoundTrip_data();
    void fileNameBytesRoundTrip();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void namesThatAreNotUtf8ThroughTheTool();
    void optionValuesAgainstTheTool_data();
    void optionValuesAgainstTheTool();
    void inputZeroDurationAsTheTool();

private:
    QString m_src;
    QString m_long;
    QString m_dir;      // folder of the same-file cases
    QString m_savedCwd; // restored after each case that moves into m_dir
};

namespace {

QString toolPath()
{
    return QCoreApplication::applicationDirPath() + "/../../bin/vidmaro-run";
}

QByteArray md5(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return {};
    QCryptographicHash h(QCryptographicHash::Md5);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        h.addData(QByteArrayView(buf, n));
    ::close(fd);
    return h.result().toHex();
}

bool existsBytes(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

// Copies a file to a name given as raw bytes (QFile would re-encode it).
bool copyToBytes(const QString &from, const QByteArray &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = in.readAll();
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    ::close(fd);
    return ok;
}

// Runs a program with its arguments as raw bytes (QProcess would re-encode them); standard
// output and error in *output. The exit status, or -1.
int runRaw(const QByteArray &program, const QList<QByteArray> &args, QByteArray *output)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    QList<QByteArray> all{program};
    all += args;
    std::vector<char *> argv;
    for (QByteArray &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, program.constData(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (r != 0) {
        ::close(fds[0]);
        return -1;
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        output->append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Video bit rate (bit/s) of a file as ffprobe reports it, or -1.
double videoBitRate(const QString &file)
{
    return double(mediatest::probeMedia(file).firstOf(QStringLiteral("video")).bitRate);
}

} // namespace

void TestEncoderSafety::initTestCase()
{
    av_log_set_level(AV_LOG_QUIET);
    m_src = enctest::source();
    QVERIFY(!m_src.isEmpty());
    // Long enough to be stopped while it runs at the real pace (-re).
    m_long = testmedia::fixture(QStringLiteral("safety_long.mp4"),
                                {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=6", "-f", "lavfi", "-i",
                                 "sine=d=6", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                                 "-shortest"});
    QVERIFY(!m_long.isEmpty());

    // One folder with a source under many names: links to it, a folder link, a copy.
    m_dir = QDir(testmedia::dataDir()).absoluteFilePath("samefile");
    QDir(m_dir).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir + "/sub"));
    QVERIFY(QFile::copy(m_src, m_dir + "/in.mp4"));
    QVERIFY(QFile::copy(m_src, m_dir + "/copy.mp4"));
    QVERIFY(QFile::copy(m_src, m_dir + "/second.mp4"));
    const QByteArray d = QFile::encodeName(m_dir);
    QCOMPARE(::symlink("in.mp4", (d + "/link.mp4").constData()), 0);
    QCOMPARE(::symlink(d.constData(), (d + "/dirlink").constData()), 0);
    QCOMPARE(::link((d + "/in.mp4").constData(), (d + "/hard.mp4").constData()), 0);
    QCOMPARE(::link((d + "/in.mp4").constData(), (d + "/hard.mkv").constData()), 0);
    m_savedCwd = QDir::currentPath();
}

void TestEncoderSafety::cleanup()
{
    QDir::setCurrent(m_savedCwd);
}

void TestEncoderSafety::sameFileRefused_data()
{
    QTest::addColumn<QStringList>("inputs"); // relative names are taken in the folder of the cases
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("sameAs"); // index of the input the output is, -1 when it is none
    QTest::newRow("same path") << QStringList{"in.mp4"} << "in.mp4" << 0;
    QTest::newRow("./") << QStringList{"in.mp4"} << "./in.mp4" << 0;
    QTest::newRow("absolute and relative") << QStringList{m_dir + "/in.mp4"} << "in.mp4" << 0;
    QTest::newRow("dir/../") << QStringList{"in.mp4"} << "sub/../in.mp4" << 0;
    QTest::newRow("doubled slash") << QStringList{"in.mp4"} << m_dir + "//in.mp4" << 0;
    QTest::newRow("symbolic link") << QStringList{"in.mp4"} << "link.mp4" << 0;
    QTest::newRow("input through the link") << QStringList{"link.mp4"} << "in.mp4" << 0;
    QTest::newRow("link to the folder") << QStringList{"in.mp4"} << "dirlink/in.mp4" << 0;
    QTest::newRow("hard link") << QStringList{"in.mp4"} << "hard.mp4" << 0;
    QTest::newRow("hard link, other container") << QStringList{"in.mp4"} << "hard.mkv" << 0;
    QTest::newRow("second input") << QStringList{"second.mp4", "in.mp4"} << "dirlink/sub/../hard.mkv" << 1;
    // The check is by identity: neither a copy with the same content nor a new name is refused.
    QTest::newRow("a copy is another file") << QStringList{"in.mp4"} << "copy.mp4" << -1;
    QTest::newRow("a new file") << QStringList{"in.mp4"} << "new.mkv" << -1;
}

void TestEncoderSafety::sameFileRefused()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, output);
    QFETCH(int, sameAs);
    QVERIFY(QDir::setCurrent(m_dir));
    const QByteArray before = md5("in.mp4");
    QVERIFY(!before.isEmpty());
    TFFEncoder enc;
    TInputOptions io;
    const int t = enc.AddTask(inputs[0], io);
    QVERIFY2(t >= 0, qPrintable(enc.LastErrMsg()));
    for (int i = 1; i < inputs.size(); ++i)
        QVERIFY2(enc.AddInput(t, inputs[i], io) >= 0, qPrintable(enc.LastErrMsg()));
    TOutputOptions oo;
    oo.Options = " -c:v mpeg4 -c:a mp2";
    const int r = enc.SetOutput(t, output, oo);
    if (sameAs < 0) {
        QVERIFY2(r == 0, qPrintable(enc.LastErrMsg()));
        QFile::remove(output);
        return;
    }
    QCOMPARE(r, -1);
    const QString msg = enc.LastErrMsg();
    QVERIFY2(msg.contains(QStringLiteral("is the same file as input #%1").arg(sameAs)), qPrintable(msg));
    QVERIFY2(msg.contains(output), qPrintable(msg));
    QCOMPARE(enc.TasksCount(), 1);
    // Nothing was opened for writing: every name of the file still holds the source.
    QCOMPARE(md5("in.mp4"), before);
    QCOMPARE(QFileInfo("in.mp4").size(), QFileInfo(m_src).size());
}

void TestEncoderSafety::sameFileRefusedByTheTool_data()
{
    QTest::addColumn<QString>("output");
    // The ffmpeg tool compares names only: it refuses "in.mp4" but empties the input through
    // "./in.mp4" and reports success. vidmaro-run refuses both.
    QTest::newRow("same name") << "in.mp4";
    QTest::newRow("./") << "./in.mp4";
    QTest::newRow("hard link, other container") << "hard.mkv";
}

void TestEncoderSafety::sameFileRefusedByTheTool()
{
    QFETCH(QString, output);
    if (!QFileInfo::exists(toolPath()))
        QSKIP("vidmaro-run not built beside the tests");
    const QByteArray before = md5(QFile::encodeName(m_dir + "/in.mp4"));
    QProcess p;
    p.setWorkingDirectory(m_dir);
    p.start(toolPath(), {"-o", "-c:v mpeg4", "in.mp4", output});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    QVERIFY2(text.startsWith("error: ") && text.contains("same file as input #0"), qPrintable(text));
    QCOMPARE(md5(QFile::encodeName(m_dir + "/in.mp4")), before);
}

// The set-up allowed the output; before the run a hard link to the input took its name. The run
// looks again before it empties the file, and leaves the input (and that name) alone.
void TestEncoderSafety::sameFileAppearingBeforeTheRun()
{
    const QByteArray in = QFile::encodeName(m_dir + "/in.mp4");
    const QByteArray later = QFile::encodeName(m_dir + "/later.mkv");
    ::unlink(later.constData());
    const QByteArray before = md5(in);
    TFFEncoder enc;
    TInputOptions io;
    const int t = enc.AddTask(m_dir + "/in.mp4", io);
    QVERIFY(t >= 0);
    TOutputOptions oo;
    oo.Options = " -c:v mpeg4";
    QVERIFY2(enc.SetOutput(t, QFile::decodeName(later), oo) == 0, qPrintable(enc.LastErrMsg()));
    QCOMPARE(::link(in.constData(), later.constData()), 0);
    TTerminateInfo end;
    enc.OnTerminate = [&end](const TTerminateInfo &ti) {
        if (ti.TaskIndex >= 0)
            end = ti;
    };
    enc.Start(0);
    QVERIFY(end.Exception);
    QVERIFY(!end.Finished);
    QVERIFY2(end.ExceptionMsg.contains("same file as input #0"), qPrintable(end.ExceptionMsg));
    QCOMPARE(md5(in), before);
    QVERIFY(existsBytes(later)); // it is the input: not removed as a failed output
    ::unlink(later.constData());
}

void TestEncoderSafety::failedTaskLeavesNoFile_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("outOpts");
    // Bytes; 0 for none, negative: that much below the size of the whole output.
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::addColumn<bool>("existedBefore");
    QTest::addColumn<QString>("message");
    const QString dir = testmedia::dataDir();
    // A write error in the middle (the process's file size limit: a real EFBIG from write()).
    QTest::newRow("write error in the middle, MP4")
        << dir + "/fail_limit.mp4" << QByteArray(" -c:v mpeg4 -b:v 2M") << qint64(60000) << false
        << "File too large";
    QTest::newRow("write error in the middle, MKV")
        << dir + "/fail_limit.mkv" << QByteArray(" -c:v mpeg4 -b:v 2M") << qint64(60000) << false
        << "File too large";
    // An old file of that name stays as it was: the run wrote only its part.
    QTest::newRow("write error over an old file")
        << dir + "/fail_old.mp4" << QByteArray(" -c:v mpeg4 -b:v 2M") << qint64(60000) << true
        << "File too large";
    // The index of an MP4 comes last: a file that ends before it does not play.
    QTest::newRow("write error at the index")
        << dir + "/fail_index.mp4" << QByteArray(" -c:v mpeg4 -b:v 200k") << qint64(-2000) << false
        << "File too large";
    QTest::newRow("nothing encoded") << dir + "/fail_empty.mp4" << QByteArray(" -t 0") << qint64(0) << false
                                     << "nothing was encoded";
}

void TestEncoderSafety::failedTaskLeavesNoFile()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, outOpts);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(bool, existedBefore);
    QFETCH(QString, message);
    QFile::remove(output);
    if (fileSizeLimit < 0) {
        const enctest::EngineResult whole = enctest::runEngine(m_long, {}, output, outOpts);
        QVERIFY2(whole.finished, qPrintable(whole.message));
        fileSizeLimit += QFileInfo(output).size();
        QVERIFY(QFile::remove(output));
    }
    QByteArray before;
    if (existedBefore) {
        QVERIFY(QFile::copy(m_src, output));
        before = md5(QFile::encodeName(output));
        QVERIFY(!before.isEmpty());
    }
    struct rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (fileSizeLimit > 0) {
        if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < rlim_t(fileSizeLimit))
            QSKIP("the file size limit is lower here already");
        ::signal(SIGXFSZ, SIG_IGN); // write() then fails with EFBIG instead of ending the process
        struct rlimit lim = saved;
        lim.rlim_cur = rlim_t(fileSizeLimit);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    const enctest::EngineResult r = enctest::runEngine(m_long, {}, output, outOpts);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    QVERIFY2(r.setupOk, qPrintable(r.message));
    QVERIFY(r.exception);
    QVERIFY(!r.finished);
    QVERIFY2(r.message.contains(message), qPrintable(r.message));
    QVERIFY2(!QFileInfo::exists(output + ".part"), "a failed task left its part behind");
    if (existedBefore)
        QCOMPARE(md5(QFile::encodeName(output)), before);
    else
        QVERIFY2(!QFileInfo::exists(output), "a failed task left its output behind");
}

// A full disk for real: a small tmpfs in a mount namespace of its own, which vanishes with the
// process; needs the right to mount (CI runs as root), skipped where there is none.
void TestEncoderSafety::fullDiskLeavesNoFile()
{
    if (!QFileInfo::exists(toolPath()))
        QSKIP("vidmaro-run not built beside the tests");
    const QString mnt = QDir(testmedia::dataDir()).absoluteFilePath("fulldisk");
    QVERIFY(QDir().mkpath(mnt));
    const QString script = QStringLiteral("mount -t tmpfs -o size=96k vidmaro_full \"$1\" || exit 77\n"
                                          "\"$2\" -o \"$3\" \"$4\" \"$1/out.mp4\"; rc=$?\n"
                                          "echo \"left: $(ls -A \"$1\")\"\nexit $rc\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script, "sh", mnt, toolPath(),
                        "-c:v mpeg4 -b:v 2M", m_long});
    if (!p.waitForStarted(10000))
        QSKIP("unshare is not available");
    QVERIFY(p.waitForFinished(120000));
    const QString text = QString::fromUtf8(p.readAll());
    if (p.exitCode() == 77 || text.contains("unshare failed") || text.contains("Operation not permitted"))
        QSKIP(qPrintable("no tmpfs can be mounted here: " + text.trimmed()));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(text.contains("error: Error writing the output file: No space left on device"),
             qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("^left: $", QRegularExpression::MultilineOption)),
             qPrintable(text));
}

void TestEncoderSafety::unwritableOutputAsUnprivilegedUser_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("existedBefore");
    const QString dir = testmedia::dataDir();
    QTest::newRow("folder not writable") << dir + "/nobody_new.mp4" << false;
    QTest::newRow("someone else's file") << dir + "/nobody_old.mp4" << true;
}

// Root ignores permission bits, so this runs vidmaro-run as "nobody". A refused output is
// neither created nor removed.
void TestEncoderSafety::unwritableOutputAsUnprivilegedUser()
{
    QFETCH(QString, output);
    QFETCH(bool, existedBefore);
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs root and setpriv to run as another user");
    if (!QFileInfo::exists(toolPath()))
        QSKIP("vidmaro-run not built beside the tests");
    QFile::remove(output);
    if (existedBefore)
        QVERIFY(QFile::copy(m_src, output));
    const QByteArray before = md5(QFile::encodeName(output));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", toolPath(), m_src, output});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAll()).trimmed();
    if (text.contains("Permission denied") && !text.startsWith("error: "))
        QSKIP(qPrintable("nobody cannot run the tool here: " + text)); // e.g. a private build folder
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(text.startsWith("error: ") && text.endsWith(": Permission denied"), qPrintable(text));
    QCOMPARE(QFileInfo::exists(output), existedBefore);
    if (existedBefore)
        QCOMPARE(md5(QFile::encodeName(output)), before);
}

void TestEncoderSafety::stoppedTaskKeepsPlayableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::newRow("MP4") << "stopped.mp4" << QByteArray(" -c:v libx264 -preset ultrafast");
    QTest::newRow("MKV") << "stopped.mkv" << QByteArray(" -c:v mpeg4 -c:a mp2");
    QTest::newRow("AVI") << "stopped.avi" << QByteArray(" -c:v mpeg4 -c:a libmp3lame");
}

void TestEncoderSafety::stoppedTaskKeepsPlayableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, outOpts);
    const QString output = QDir(testmedia::dataDir()).absoluteFilePath(name);
    QFile::remove(output);
    const QString kept = enctest::freeStoppedName(output);
    TFFEncoder enc;
    TInputOptions io;
    io.Options = " -re";
    const int t = enc.AddTask(m_long, io);
    QVERIFY(t >= 0);
    TOutputOptions oo;
    oo.Options = outOpts;
    QVERIFY2(enc.SetOutput(t, output, oo) == 0, qPrintable(enc.LastErrMsg()));
    bool progressed = false, runEnded = false;
    TTerminateInfo end;
    enc.OnProgress = [&](const TProgressInfo &p) { progressed = progressed || p.FrameNumber > 10; };
    enc.OnTerminate = [&](const TTerminateInfo &ti) {
        if (ti.TaskIndex < 0)
            runEnded = true;
        else
            end = ti;
    };
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(progressed, 60000);
    enc.Stop(true);
    QTRY_VERIFY_WITH_TIMEOUT(runEnded, 30000);
    QVERIFY(!end.Finished);
    QVERIFY2(!end.Exception, qPrintable(end.ExceptionMsg));
    // Kept beside the output under the stopped name, closed with its trailer, and it plays to
    // its end without an error; the output name holds nothing.
    QCOMPARE(end.OutputFileName, kept);
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!QFileInfo::exists(output + ".part"));
    const mediatest::MediaFacts p = mediatest::probeMedia(kept);
    QVERIFY(p.ok);
    const double d = p.format.duration.value_or(0);
    QVERIFY2(d > 0.3 && d < 5.5, qPrintable(QString::number(d)));
    QString log;
    QCOMPARE(testmedia::runTool("ffmpeg", {"-v", "error", "-i", kept, "-f", "null", "-"}, &log), 0);
    QVERIFY2(log.trimmed().isEmpty(), qPrintable(log));
}

void TestEncoderSafety::fileNameBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ASCII") << QByteArray("/tmp/clip 1.mp4") << true;
    QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.mp4") << true;
    QTest::newRow("U+10080 (low surrogate DC80 in a pair)") << QByteArray("a\xf0\x90\x82\x80.mp4") << true;
    QTest::newRow("U+FFFD itself") << QByteArray("r\xef\xbf\xbd.mp4") << true;
    QTest::newRow("Latin-1") << QByteArray("/tmp/caf\xe9.mp4") << false;
    QTest::newRow("lone continuation bytes") << QByteArray("\x80\x81\xbf.mp4") << false;
    QTest::newRow("cut-off sequence") << QByteArray("x\xc3") << false;
    QTest::newRow("cut-off before a valid letter") << QByteArray("x\xe2\x82\xc3\xa9") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                  "b")
                                    << false;
    QTest::newRow("encoded surrogate") << QByteArray("s\xed\xb2\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("every high byte") << [] {
        QByteArray b;
        for (int i = 0x80; i <= 0xff; ++i)
            b += char(i);
        return b;
    }() << false;
}

void TestEncoderSafety::fileNameBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString name = fileNameFromBytes(bytes);
    QCOMPARE(fileNameBytes(name), bytes);
    if (utf8) {
        QCOMPARE(name, QFile::decodeName(bytes)); // UTF-8 names are exactly Qt's
        QCOMPARE(displayFileName(name), name);
    } else {
        QVERIFY(name != QFile::decodeName(bytes));
        // The shown form is valid text with U+FFFD where the name's bytes are not UTF-8.
        const QString shown = displayFileName(name);
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        QCOMPARE(QString::fromUtf8(shown.toUtf8()), shown);
    }
    // A name that becomes another file through QFile::encodeName stays itself here.
    QCOMPARE(fileNameBytes(QFile::decodeName(bytes)), QFile::encodeName(QFile::decodeName(bytes)));
}

void TestEncoderSafety::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("folder"); // under the data folder
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("outOpts");
    const QByteArray o = " -c:v mpeg4";
    QTest::newRow("Latin-1") << QByteArray("names") << QByteArray("caf\xe9.mp4")
                             << QByteArray("caf\xe9_neu.mkv") << o;
    QTest::newRow("UTF-8") << QByteArray("names") << QByteArray("caf\xc3\xa9.mp4")
                           << QByteArray("caf\xc3\xa9_neu.mkv") << o;
    QTest::newRow("lone continuation byte")
        << QByteArray("names") << QByteArray("\x80x.mp4") << QByteArray("\x80x_neu.avi") << o;
    QTest::newRow("folder not UTF-8")
        << QByteArray("ordner_\xff") << QByteArray("in.mp4") << QByteArray("aus\xe4.mp4") << o;
    QTest::newRow("relative names") << QByteArray() << QByteArray("rel\xe9.mp4")
                                    << QByteArray("rel\xe9_neu.mp4") << o;
    // MP4's faststart reads its output back by name: also one with ':' that is no protocol.
    QTest::newRow("read back by the muxer") << QByteArray() << QByteArray("fs\xe9.mp4")
                                            << QByteArray("a:fs\xe9.mp4") << o + " -movflags faststart";
}

void TestEncoderSafety::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, outOpts);
    const QByteArray data = QFile::encodeName(testmedia::dataDir());
    QByteArray base;
    if (folder.isEmpty()) {
        QVERIFY(QDir::setCurrent(testmedia::dataDir()));
    } else {
        base = data + "/" + folder + "/";
        ::mkdir(base.constData(), 0755);
    }
    const QByteArray inBytes = base + input;
    const QByteArray outBytes = base + output;
    ::unlink(outBytes.constData());
    QVERIFY(copyToBytes(m_src, inBytes));
    const QString in = fileNameFromBytes(inBytes);
    const QString out = fileNameFromBytes(outBytes);

    TFFEncoder enc;
    TInputOptions io;
    const int t = enc.AddTask(in, io);
    QVERIFY2(t >= 0, qPrintable(enc.LastErrMsg()));
    // The log text names the file readably (U+FFFD for a byte that is no letter).
    const QString info = enc.GetFileInfoText(t, 0);
    QVERIFY2(info.contains(displayFileName(in)) && info.contains("Video: h264"), qPrintable(info));
    TOutputOptions oo;
    oo.Options = outOpts;
    QVERIFY2(enc.SetOutput(t, out, oo) == 0, qPrintable(enc.LastErrMsg()));
    TTerminateInfo end;
    enc.OnTerminate = [&end](const TTerminateInfo &ti) {
        if (ti.TaskIndex >= 0)
            end = ti;
    };
    enc.Start(0);
    QVERIFY2(end.Finished && !end.Exception, qPrintable(end.ExceptionMsg));
    // Written under exactly the bytes asked for, and not under Qt's re-encoded name.
    QVERIFY(existsBytes(outBytes));
    if (QFile::encodeName(QFile::decodeName(outBytes)) != outBytes)
        QVERIFY(!existsBytes(QFile::encodeName(QFile::decodeName(outBytes))));
    // The decoder opens such names too.
    TFFDecoder dec;
    QVERIFY2(dec.LoadFile(out), qPrintable(dec.LastErrMsg()));
    QCOMPARE(dec.FirstVideoStreamInfo().Width, 320);
    ::unlink(outBytes.constData());
    // A name that does not exist fails with a readable message.
    TFFDecoder missing;
    QVERIFY(!missing.LoadFile(fileNameFromBytes(base + "fehlt\xe9.mp4")));
    QVERIFY2(missing.LastErrMsg().contains(QString::fromUtf8("fehlt\xef\xbf\xbd.mp4")),
             qPrintable(missing.LastErrMsg()));
}

void TestEncoderSafety::namesThatAreNotUtf8ThroughTheTool()
{
    if (!QFileInfo::exists(toolPath()))
        QSKIP("vidmaro-run not built beside the tests");
    const QByteArray dir = QFile::encodeName(testmedia::dataDir()) + "/";
    const QByteArray in = dir + "tool_caf\xe9.mp4";
    const QByteArray out = dir + "tool_caf\xe9_neu.mkv";
    const QByteArray lossy = QFile::encodeName(QFile::decodeName(out));
    ::unlink(out.constData());
    ::unlink(lossy.constData());
    QVERIFY(copyToBytes(m_src, in));
    QByteArray text;
    const int rc = runRaw(QFile::encodeName(toolPath()), {"-o", " -c:v mpeg4 -t 1", in, out}, &text);
    QVERIFY2(rc == 0, text.constData());
    QVERIFY2(text.trimmed().endsWith("finished"), text.constData());
    QVERIFY(existsBytes(out));
    QVERIFY(!existsBytes(lossy));
    // An input that is not there is named in the message, readably.
    text.clear();
    QCOMPARE(runRaw(QFile::encodeName(toolPath()), {dir + "fehlt\xe9.mp4", out}, &text), 1);
    QVERIFY2(QString::fromUtf8(text).contains(QString::fromUtf8("fehlt\xef\xbf\xbd.mp4: No such file")),
             text.constData());
}

void TestEncoderSafety::optionValuesAgainstTheTool_data()
{
    QTest::addColumn<QByteArray>("inOpts");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<bool>("toolRuns");   // what ffmpeg 5.1 does with the same options
    QTest::addColumn<QString>("refusal"); // the engine's message; empty: it runs as the tool
    QTest::addColumn<QString>("compare"); // for a run: "bitrate" (same video bit rate as the tool)
    const QByteArray no;
    // The tool takes these and leaves a NaN quality unused, or converts 1e300 without a defined
    // result; the engine refuses them.
    QTest::newRow("-q:v nan") << no << QByteArray(" -c:v mpeg4 -q:v nan") << true
                              << "Invalid value 'nan' for option 'q:v'"
                              << "";
    QTest::newRow("-q:v inf") << no << QByteArray(" -c:v mpeg4 -q:v inf") << true
                              << "Invalid value 'inf' for option 'q:v'"
                              << "";
    QTest::newRow("-q:v 1e300") << no << QByteArray(" -c:v mpeg4 -q:v 1e300") << true
                                << "Invalid value '1e300' for option 'q:v'"
                                << "";
    QTest::newRow("-qscale:a nan") << no << QByteArray(" -c:a libmp3lame -qscale:a nan") << true
                                   << "Invalid value 'nan' for option 'qscale:a'"
                                   << "";
    // A negative quality is left unused, as the tool does.
    QTest::newRow("-q:v -1") << no << QByteArray(" -c:v mpeg4 -q:v -1") << true << ""
                             << "bitrate";
    // The quality reaches the encoder with every frame (it used to stay at the best one).
    QTest::newRow("-q:v 3") << no << QByteArray(" -c:v mpeg4 -q:v 3") << true << ""
                            << "bitrate";
    QTest::newRow("-q:v 10") << no << QByteArray(" -c:v mpeg4 -q:v 10") << true << ""
                             << "bitrate";
    // Both refuse these.
    QTest::newRow("-b:v 1e300") << no << QByteArray(" -b:v 1e300") << false
                                << "Invalid value '1e300' for option 'b' of encoder 'libx264'"
                                << "";
    QTest::newRow("-b:v nan") << no << QByteArray(" -b:v nan") << false
                              << "Invalid value 'nan' for option 'b' of encoder 'libx264'"
                              << "";
    QTest::newRow("-b:v inf") << no << QByteArray(" -b:v inf") << false
                              << "Invalid value 'inf' for option 'b'"
                              << "";
    QTest::newRow("-crf nan") << no << QByteArray(" -crf nan") << false << "for option 'crf'"
                              << "";
    QTest::newRow("-g 1e300") << no << QByteArray(" -g 1e300") << false << "for option 'g'"
                              << "";
    QTest::newRow("-t inf") << no << QByteArray(" -t inf") << false << "Invalid duration for t: inf"
                            << "";
    QTest::newRow("-ss nan") << no << QByteArray(" -ss nan") << false << "Invalid duration for ss: nan"
                             << "";
    QTest::newRow("-to nan") << no << QByteArray(" -to nan") << false << "Invalid duration for to: nan"
                             << "";
    QTest::newRow("-r 1e300") << no << QByteArray(" -r 1e300") << false << "Invalid frame rate"
                              << "";
    QTest::newRow("-r nan") << no << QByteArray(" -r nan") << false << "Invalid frame rate"
                            << "";
    QTest::newRow("-ar 1e20") << no << QByteArray(" -ar 1e20") << false
                              << "Invalid value '1e20' for option 'ar'"
                              << "";
    QTest::newRow("-ar nan") << no << QByteArray(" -ar nan") << false << "Invalid value 'nan' for option 'ar'"
                             << "";
    QTest::newRow("-ac nan") << no << QByteArray(" -ac nan") << false << "Invalid value 'nan' for option 'ac'"
                             << "";
    QTest::newRow("-ac -inf") << no << QByteArray(" -ac -inf") << false
                              << "Invalid value '-inf' for option 'ac'"
                              << "";
    QTest::newRow("-vol nan") << no << QByteArray(" -vol nan") << false
                              << "Invalid value 'nan' for option 'vol'"
                              << "";
    QTest::newRow("-vol 1e300") << no << QByteArray(" -vol 1e300") << false
                                << "Invalid value '1e300' for option 'vol'"
                                << "";
    QTest::newRow("-aspect nan") << no << QByteArray(" -aspect nan") << false << "Invalid aspect ratio: nan"
                                 << "";
    QTest::newRow("input -ss nan") << QByteArray(" -ss nan") << no << false << "Invalid duration for ss: nan"
                                   << "";
    QTest::newRow("input -t inf") << QByteArray(" -t inf") << no << false << "Invalid duration for t: inf"
                                  << "";
    QTest::newRow("input -r nan") << QByteArray(" -r nan") << no << false << "Invalid frame rate"
                                  << "";
    // A stream specifier that matches no stream of the output is ignored, as the tool does.
    QTest::newRow("-b:v:999 100k") << no << QByteArray(" -b:v:999 100k") << true << ""
                                   << "bitrate";
    QTest::newRow("-b:v:0 100k") << no << QByteArray(" -b:v:0 100k") << true << ""
                                 << "bitrate";
    QTest::newRow("-c:v:1 mpeg4") << no << QByteArray(" -c:v:1 mpeg4") << true << ""
                                  << "";
    QTest::newRow("-ar:a:1 8000") << no << QByteArray(" -ar:a:1 8000") << true << ""
                                  << "";
    QTest::newRow("-ar:a:1 1e20") << no << QByteArray(" -ar:a:1 1e20") << false
                                  << "Invalid value '1e20' for option 'ar:a'"
                                  << "";
    // Copied sound is not decoded: the tool refuses a volume change on it.
    QTest::newRow("-c:a copy -vol 512") << no << QByteArray(" -c:a copy -vol 512") << false
                                        << "-acodec copy and -vol are incompatible (frames are not decoded)"
                                        << "";
    QTest::newRow("-vol 512 -acodec copy")
        << no << QByteArray(" -vol 512 -acodec copy") << false << "-acodec copy and -vol are incompatible"
        << "";
    QTest::newRow("-c copy -vol 300")
        << no << QByteArray(" -c copy -vol 300") << false << "-acodec copy and -vol are incompatible"
        << "";
    QTest::newRow("-c:a copy -vol 256") << no << QByteArray(" -c:a copy -vol 256") << true << ""
                                        << "";
    QTest::newRow("-an -c:a copy -vol 512") << no << QByteArray(" -an -c:a copy -vol 512") << true << ""
                                            << "";
    QTest::newRow("-c:a copy -vol 512 -c:a aac")
        << no << QByteArray(" -c:a copy -vol 512 -c:a aac") << true << ""
        << "";
}

void TestEncoderSafety::optionValuesAgainstTheTool()
{
    QFETCH(QByteArray, inOpts);
    QFETCH(QByteArray, outOpts);
    QFETCH(bool, toolRuns);
    QFETCH(QString, refusal);
    QFETCH(QString, compare);
    const QString ref = enctest::rowOutput("val_ref_", ".mp4");
    const QString eng = enctest::rowOutput("val_eng_", ".mp4");
    const QByteArray opts = outOpts + " -t 1";
    QString log;
    QCOMPARE(enctest::runReference(m_src, inOpts, ref, opts, &log), toolRuns);
    const enctest::EngineResult r = enctest::runEngine(m_src, inOpts, eng, opts);
    if (!refusal.isEmpty()) {
        QVERIFY2(!r.setupOk, "the engine ran a task with a value that has no meaning");
        QVERIFY2(r.message.contains(refusal), qPrintable(r.message));
        QVERIFY(!QFileInfo::exists(eng));
        return;
    }
    QVERIFY2(r.setupOk && r.finished && !r.exception, qPrintable(r.message));
    const QString diff = enctest::compareProbes(mediatest::probeMedia(ref), mediatest::probeMedia(eng));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (compare == QLatin1String("bitrate")) {
        const double a = videoBitRate(ref), b = videoBitRate(eng);
        QVERIFY(a > 0 && b > 0);
        QVERIFY2(qAbs(a - b) < 0.2 * a, qPrintable(QStringLiteral("tool %1, engine %2 bit/s").arg(a).arg(b)));
    }
}

// "-t 0" before an input: the tool's trim takes a zero length as none and converts it all.
void TestEncoderSafety::inputZeroDurationAsTheTool()
{
    const QDir dir(testmedia::dataDir());
    const QString ref = dir.absoluteFilePath("t0_ref.mp4");
    const QString eng = dir.absoluteFilePath("t0_eng.mp4");
    QFile::remove(ref);
    QFile::remove(eng);
    QVERIFY(enctest::runReference(m_long, " -t 0", ref, " -c:v mpeg4"));
    const enctest::EngineResult r = enctest::runEngine(m_long, " -t 0", eng, " -c:v mpeg4");
    QVERIFY2(r.setupOk && r.finished && !r.exception, qPrintable(r.message));
    const mediatest::MediaFacts p = mediatest::probeMedia(eng);
    QVERIFY(p.format.duration.value_or(0) > 5.9);
    const QString diff = enctest::compareProbes(mediatest::probeMedia(ref), p);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_GUILESS_MAIN(TestEncoderSafety)
#include "tst_encoder_safety.moc"
