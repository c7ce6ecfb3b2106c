#pragma once
// Media fixtures for the tests, made with the ffmpeg tool into the test's data folder and
// reused when they already exist. No media is committed.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testmedia {

// Folder of the fixtures: $VIDMARO_TEST_DATA (set by CTest) or ./data.
inline QString dataDir()
{
    QString dir = qEnvironmentVariable("VIDMARO_TEST_DATA");
    if (dir.isEmpty())
        dir = QDir::current().absoluteFilePath(QStringLiteral("data"));
    QDir().mkpath(dir);
    return dir;
}

// Runs a tool with an argument list (never through a shell); merged output in *output.
inline int runTool(const QString &program, const QStringList &args, QString *output = nullptr,
                   int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -2;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

// Makes dataDir()/name with "ffmpeg -y -hide_banner -loglevel error <args> <path>" unless it
// exists; returns the path, or an empty string when ffmpeg failed.
inline QString fixture(const QString &name, const QStringList &ffmpegArgs)
{
    const QString path = QDir(dataDir()).absoluteFilePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error")};
    args << ffmpegArgs;
    // VIDMARO_CODEC_THREADS (see scripts/engine-checksums.sh) makes the fixtures' encoders
    // single-threaded too, so that they come out the same in every run.
    const QString threads = qEnvironmentVariable("VIDMARO_CODEC_THREADS");
    if (!threads.isEmpty())
        args << QStringLiteral("-threads") << threads;
    args << path;
    QString out;
    if (runTool(QStringLiteral("ffmpeg"), args, &out) != 0) {
        QFile::remove(path);
        qWarning("ffmpeg failed for %s: %s", qPrintable(name), qPrintable(out));
        return {};
    }
    return path;
}

} // namespace testmedia
