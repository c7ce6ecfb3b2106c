/*
 * Builds and edits the cut-list rows as text and reads positions back from columns 2 and 5 as
 * numbers; barRects turns those positions into pixels and paintBar draws them.
 */
#include "editwindow/CutListRules.h"

#include "editwindow/NavigationRules.h"

#include <QPainter>

namespace vidmaro::cut {

ThumbTexts thumbTexts(const QStringList &row, int part)
{
    // A missing cell reads as 0, giving "00:00:00.000".
    return {QStringLiteral("Start: ") + nav::timeText(row.value(3).toLongLong()),
            QStringLiteral("End: ") + nav::timeText(row.value(6).toLongLong()),
            QStringLiteral("Part: ") + QString::number(part)};
}

QStringList headerRow()
{
    return {QStringLiteral("Sequenz"),  QStringLiteral("StartTime"), QStringLiteral("Frame"),
            QStringLiteral("Position"), QStringLiteral("EndTime"),   QStringLiteral("Frame"),
            QStringLiteral("Position")};
}

QStringList emptyRow()
{
    QStringList r;
    for (int i = 0; i < kColumns; ++i)
        r << QString();
    return r;
}

Rows freshRows()
{
    return {headerRow(), emptyRow()};
}

QStringList rangeRow(int number, int64_t start, int leftPos, int64_t end, int rightPos)
{
    // Start 83500000 µs shows as "00:01:23"; the exact value stays in column 3.
    return {QString::number(number), nav::shortTimeText(start), QString::number(leftPos),
            QString::number(start),  nav::shortTimeText(end),   QString::number(rightPos),
            QString::number(end)};
}

static QString cell(const Rows &rows, int r, int c)
{
    // A row or column out of range gives an empty cell.
    return r >= 0 && r < rows.size() ? rows[r].value(c) : QString();
}

int overlappingRow(const Rows &rows, int left, int right)
{
    // Starts after the header and stops before the last row.
    for (int r = 1; r < rows.size() - 1; ++r) {
        const QString end = cell(rows, r, 5);
        if (end.isEmpty())
            continue;
        // A stored range 100..200 meets left 200, right 300 because the ends touch.
        if (end.toInt() >= left && right >= cell(rows, r, 2).toInt())
            return r;
    }
    return -1;
}

Proposal proposeNext(int max, int divposr)
{
    // Max 1000 and stored end 500 give right 600, left 501.
    return {max / 10 + divposr, divposr + 1};
}

Proposal proposeFurther(int left, int right, int divposr)
{
    // Selection 100..250 and stored end 500 give right 650, left 501.
    return {right - left + divposr, divposr + 1};
}

void renumber(Rows &rows)
{
    for (int r = 1; r < rows.size(); ++r) {
        while (rows[r].size() < kColumns)
            rows[r] << QString();
        // Column 0 is set to the row's own index, so numbering follows grid order.
        rows[r][0] = QString::number(r);
    }
}

DeleteResult deleteRow(Rows &rows, int row)
{
    DeleteResult res;
    // Row 0, the header, is never deleted.
    if (row > 0 && row < rows.size()) {
        // Only rows with a start time report a thumbnail, whose index is the row index minus one.
        if (!cell(rows, row, 1).isEmpty())
            res.removedThumb = row - 1;
        rows.removeAt(row);
    }
    // Header plus one row left: that last row cannot be deleted.
    if (rows.size() == 2)
        res.deleteEnabled = false;
    if (rows.size() < 2) {
        rows.append(emptyRow());
        res.wholeVideoAgain = true;
    }
    renumber(rows);
    return res;
}

QList<BarRect> barRects(const Rows &rows, double barPixelsPerFrame)
{
    QList<BarRect> out;
    // Positions 100 and 200 at 0.5 pixels per frame give x 50 to 100.
    for (int r = 1; r < rows.size(); ++r) {
        const QString a = cell(rows, r, 2), b = cell(rows, r, 5);
        if (a.isEmpty() || b.isEmpty())
            continue;
        out.append(
            {nav::barPixel(a.toInt(), barPixelsPerFrame), nav::barPixel(b.toInt(), barPixelsPerFrame)});
    }
    return out;
}

void paintBar(QImage &bar, const QColor &background, const QList<BarRect> &rects)
{
    if (bar.isNull())
        return;
    bar.fill(background);
    QPainter p(&bar);
    for (const BarRect &r : rects)
        // Right edge exclusive, as a filled window rectangle.
        p.fillRect(QRect(r.x1, 0, r.x2 - r.x1, bar.height()), QColor::fromRgb(kRangeColor));
}

} // namespace vidmaro::cut
