#include "cli/Reporter.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace vidmaro::cli {

ProgressFigures progressFigures(int64_t currentUs, int64_t totalUs, int64_t elapsedMs)
{
    ProgressFigures f;
    if (totalUs > 0)
        f.percent = int(std::clamp<int64_t>(currentUs * 100 / totalUs, 0, 100));
    if (elapsedMs > 0 && currentUs > 0) {
        f.speed = (currentUs / 1000.0) / double(elapsedMs);
        if (totalUs > 0 && f.speed > 0)
            f.secondsLeft = std::max<double>(0, (totalUs - currentUs) / 1e6 / f.speed);
    }
    return f;
}

QString clockText(double seconds)
{
    const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds + 0.5);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

Reporter::Reporter(OutputMode mode, std::FILE *out, std::FILE *err)
    : FMode(mode), FOut(out), FErr(err), FErrOnTerminal(err && ::isatty(::fileno(err)))
{
}

void Reporter::write(const QByteArray &bytes)
{
    if (!FOutOpen)
        return;
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FOut) != size_t(bytes.size()) ||
        std::fflush(FOut) != 0) {
        // A reader that went away (a closed pipe, a full disk) takes nothing more; the work
        // goes on and its result is still told by the exit status.
        FOutOpen = false;
        std::fprintf(FErr, "vidmaro: Standardausgabe geschlossen, es folgen keine Meldungen mehr dort.\n");
        std::fflush(FErr);
    }
}

void Reporter::event(const QJsonObject &object)
{
    if (FMode == OutputMode::Json)
        write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void Reporter::line(const QString &text)
{
    if (FMode != OutputMode::Json) {
        write(text.toUtf8() + '\n');
        rowsWritten(text);
    }
}

void Reporter::error(const QString &text)
{
    std::fprintf(FErr, "vidmaro: %s\n", text.toUtf8().constData());
    std::fflush(FErr);
    if (FErrOnTerminal)
        rowsWritten(text);
}

void Reporter::rowsWritten(const QString &text)
{
    // The cursor went down past the progress lines by the message's rows; moving up to a task's
    // line has to count them, or the next progress line overwrites the message.
    if (FMode == OutputMode::Terminal && !FLines.isEmpty())
        FOtherRows += int(text.count(QLatin1Char('\n'))) + 1;
}

void Reporter::terminalLine(int task, const QString &text)
{
    const qsizetype at = FLines.indexOf(task);
    if (at < 0) {
        // A new task's line goes below everything written so far.
        for (; FOtherRows > 0; --FOtherRows)
            FLines << -1;
        FLines << task;
        write("\r" + text.toUtf8() + "\x1b[K\n");
        return;
    }
    // Up to the task's line, rewrite it, and back below the last line (and the messages).
    const qsizetype up = FLines.size() + FOtherRows - at;
    write(QStringLiteral("\x1b[%1A\r").arg(up).toUtf8() + text.toUtf8() +
          QStringLiteral("\x1b[K\x1b[%1B\r").arg(up).toUtf8());
}

void Reporter::progress(int task, const QString &name, const ProgressFigures &f)
{
    QString text = name + QStringLiteral(": ");
    text += f.percent >= 0 ? QStringLiteral("%1%").arg(f.percent, 3) : QStringLiteral("N/A");
    if (f.speed > 0)
        text += QStringLiteral("  %1x").arg(f.speed, 0, 'f', 2);
    if (f.secondsLeft >= 0)
        text += QStringLiteral("  noch %1").arg(clockText(f.secondsLeft));
    if (FMode == OutputMode::Terminal) {
        terminalLine(task, text);
    } else if (FMode == OutputMode::Plain) {
        const int step = f.percent >= 0 ? f.percent / 10 : 0;
        for (auto &s : FPlainSteps)
            if (s.first == task) {
                if (step <= s.second)
                    return;
                s.second = step;
                line(text);
                return;
            }
        FPlainSteps.append({task, step});
        line(text);
    }
}

void Reporter::taskEnded(int task, const QString &name, const QString &resultText)
{
    const QString text = name + QStringLiteral(": ") + resultText;
    if (FMode == OutputMode::Terminal)
        terminalLine(task, text);
    else if (FMode == OutputMode::Plain)
        line(text);
}

} // namespace vidmaro::cli
