/*
 * Splits paths into folder and name, and rewrites the head and speed factors of a job's output
 * text while keeping its range lines.
 */
#include "mainwindow/JobTexts.h"

#include <QStringList>
#include <algorithm>

namespace vidmaro {

// "\\" is a separator on Windows only; elsewhere it may be part of a name.
static qsizetype lastSeparator(const QString &path)
{
#ifdef Q_OS_WIN
    return qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
#else
    return path.lastIndexOf(u'/');
#endif
}

// Without a separator the index is -1, so the whole path is the name and folderWithSeparator gives
// an empty text.
QString fileNameOnly(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString folderWithSeparator(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

QString jobTextWithChoices(const QString &jobText, const QString &head, const QString &speedFactor)
{
    const QChar cr(13);
    constexpr int kHeadLines = 4;
    const QLatin1String rangeHead("  StartTime = ");
    QStringList lines = jobText.split(cr);
    const QStringList headLines = head.split(cr);
    const bool isJobText =
        lines.size() > kHeadLines && lines[1].startsWith(QLatin1String("  VCodec = ")) &&
        std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(rangeHead); });
    if (!isJobText || headLines.size() < kHeadLines)
        return jobText;
    for (int i = 0; i < kHeadLines; ++i)
        lines[i] = headLines[i];
    for (QString &line : lines) {
        // Only range lines holding " *" get the new factor after their last " *": "…length =
        // 00:01:00 *2" with "1.5" becomes "… *1.5".
        const qsizetype star = line.lastIndexOf(QLatin1String(" *"));
        if (line.startsWith(rangeHead) && star >= 0)
            line = line.left(star + 2) + speedFactor;
    }
    return lines.join(cr);
}

} // namespace vidmaro
