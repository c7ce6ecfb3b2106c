/*
 * Converts the program's pipe-separated filter texts into Qt name filters and resets a file dialog
 * before it is shown again.
 */
#include "controls/DialogFilters.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

namespace vidmaro {

QStringList qtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Pairs are read two at a time, and a trailing description with no pattern part is dropped.
    // Example: "A|*.X;*.*;|B" gives only "A (*.X *)"; a pair whose patterns are all empty gives no
    // filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (!pattern.isEmpty())
                patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            continue;
        out << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return out;
}

void startOpenDialog(QFileDialog *dialog, const QString &lastFolder)
{
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        dialog->setDirectory(lastFolder);
    // These children exist only in Qt's own dialog; with a native one the lookups find nothing and
    // the steps are skipped.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    for (auto *view : dialog->findChildren<QAbstractItemView *>())
        if (view->selectionModel())
            view->selectionModel()->clearSelection();
}

} // namespace vidmaro
