#include "mainwindow/JobTexts.h"

namespace vidmaro {

QString durationText(int64_t microseconds)
{
    const int64_t seconds = microseconds / 1000000;
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
}

// "\\" is a separator on Windows only; elsewhere it may be part of a name.
static qsizetype lastSeparator(const QString &path)
{
#ifdef Q_OS_WIN
    return qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
#else
    return path.lastIndexOf(u'/');
#endif
}

QString fileNameOnly(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString folderWithSeparator(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

} // namespace vidmaro
