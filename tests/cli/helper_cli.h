/*
 * Starts the program at VIDMARO_CLI_PATH with the given arguments, waits for it to finish, and
 * collects its exit code and both output streams into a CliResult. events() then reads standard
 * output as one JSON object per line.
 */
#pragma once
// Runs the real `vidmaro` command line and reads what it tells.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace clitest {

struct CliResult {
    // Stays -1 when the process did not start within 10 s or ran past the timeout; it is -3 after
    // a crash.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // The JSON objects of --json, one a line; a line that is no object fails the test.
    QList<QJsonObject> events(bool *allValid = nullptr) const
    {
        QList<QJsonObject> list;
        bool valid = true;
        for (const QByteArray &line : out.split('\n')) {
            // Blank lines, such as the one after the trailing newline, are skipped rather than
            // counted as invalid.
            if (line.trimmed().isEmpty())
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isObject())
                valid = false;
            else
                list << doc.object();
        }
        if (allValid)
            *allValid = valid;
        return list;
    }
    QList<QJsonObject> events(const QString &kind) const
    {
        QList<QJsonObject> list;
        // Calls events() without the flag, so lines that are not objects are dropped silently
        // here.
        for (const QJsonObject &o : events())
            if (o.value(QStringLiteral("event")).toString() == kind)
                list << o;
        return list;
    }
};

inline CliResult runCli(const QStringList &args, int timeoutMs = 120000, const QString &workDir = {})
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(VIDMARO_CLI_PATH), args);
    CliResult r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        // After a timeout the process is killed and waited for; its output is thrown away and
        // exitCode stays -1.
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    return r;
}

} // namespace clitest
