#include "mainwindow/JobTexts.h"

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

QString fileNameOnly(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString folderWithSeparator(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

} // namespace vidmaro
