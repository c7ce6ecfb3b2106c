// `vidmaro join` as the program it is: a join that comes out with the wrong length fails with
// no target and no temporary file left, an existing target stays as it was, and a signal sent
// to the program alone (not to its process group) stops the running ffmpeg and ends with the
// status for an interruption.

#include "TestMedia.h"
#include "join/JoinCheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace vidmaro::join;

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // The "join" event of --json.
    QJsonObject joinEvent() const
    {
        for (const QByteArray &line : out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("join"))
                return o;
        }
        return {};
    }
};

Result run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(VIDMARO_CLI_PATH), args);
    Result r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(180000))
        return r;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    return r;
}

// 1 s of picture at 10 fps; the sound runs `soundExtra` seconds longer.
QString clip(double soundExtra)
{
    QStringList args{
        "-f",   "lavfi",
        "-i",   "testsrc2=size=64x48:rate=10:duration=1",
        "-f",   "lavfi",
        "-i",   QStringLiteral("sine=frequency=440:duration=%1:sample_rate=44100").arg(1 + soundExtra),
        "-c:v", "mpeg4",
        "-c:a", "aac"};
    if (soundExtra == 0)
        args << "-shortest";
    return testmedia::fixture(QStringLiteral("jc_clip_%1.mp4").arg(soundExtra), args);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Processes whose command line names this file.
int processesNaming(const QString &file)
{
    int n = 0;
    const QByteArray name = QFile::encodeName(file);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        if (contents(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(name))
            ++n;
    }
    return n;
}

} // namespace

class TestJoinCommand : public QObject {
    Q_OBJECT

private slots:
    void wrongLengthFails_data()
    {
        QTest::addColumn<bool>("existingTarget");
        QTest::newRow("no target before") << false;
        QTest::newRow("target before, --overwrite: kept as it was") << true;
    }
    void wrongLengthFails()
    {
        QFETCH(bool, existingTarget);
        const QString longSound = clip(1.0), good = clip(0);
        QVERIFY(!longSound.isEmpty() && !good.isEmpty());
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("joined.mp4"));
        QStringList args{"join", "--json", longSound, good, "--out", target};
        if (existingTarget) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older joined video");
            args << "--overwrite";
        }

        const Result r = run(args);
        QCOMPARE(r.exitCode, 1);
        const QString message = r.joinEvent().value(QStringLiteral("message")).toString();
        QVERIFY2(message.startsWith(QStringLiteral("Verbinden fehlgeschlagen: Das Gesamtvideo ") + target),
                 r.out.constData());
        QVERIFY2(message.contains(QStringLiteral("Bild: ")), qPrintable(message));
        QCOMPARE(r.joinEvent().value(QStringLiteral("result")).toString(), QStringLiteral("failed"));
        QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("Verbinden fehlgeschlagen")));
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
        if (existingTarget)
            QCOMPARE(contents(target), QByteArray("an older joined video"));
        else
            QVERIFY(!QFileInfo::exists(target));

        // Good parts still join, and replace the target.
        const Result ok = run({"join", good, good, "--out", target, "--overwrite"});
        QVERIFY2(ok.exitCode == 0, ok.err.constData());
        QVERIFY(QFileInfo(target).size() > 0);
        QVERIFY(!QFileInfo::exists(joinPartName(target)));
    }

    // The signal goes to the program's process id only, as a service manager or `kill` sends it;
    // a terminal's Ctrl+C would reach ffmpeg as well and so prove nothing.
    void signalStopsTheJoin_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalStopsTheJoin()
    {
        QFETCH(int, signal);
        // Long enough that the sound's encoding still goes on when the signal comes: 2 x 300 s.
        const QString longer = testmedia::fixture(
            QStringLiteral("jc_long.mkv"),
            {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=1:duration=300", "-f", "lavfi", "-i",
             "sine=frequency=440:duration=300:sample_rate=44100", "-c:v", "mpeg4", "-c:a", "flac"});
        QVERIFY(!longer.isEmpty());
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("joined.mkv"));
        const QString part = joinPartName(target);

        QProcess p;
        p.start(QStringLiteral(VIDMARO_CLI_PATH), {"join", "--json", longer, longer, "--out", target});
        QVERIFY(p.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(part) && p.state() == QProcess::Running && clock.elapsed() < 60000)
            QTest::qWait(20);
        QVERIFY2(QFileInfo::exists(part), "the join did not start writing");
        QVERIFY2(processesNaming(part) == 1, "no ffmpeg writing the temporary file");
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(60000));

        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        Result r;
        r.out = p.readAllStandardOutput();
        QCOMPARE(r.joinEvent().value(QStringLiteral("result")).toString(), QStringLiteral("stopped"));
        QCOMPARE(r.joinEvent().value(QStringLiteral("exitStatus")).toInt(), 130);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(part));
        QCOMPARE(processesNaming(part), 0);
    }
};

QTEST_MAIN(TestJoinCommand)
#include "tst_joincommand.moc"
