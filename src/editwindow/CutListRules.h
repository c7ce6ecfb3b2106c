#pragma once
// Rules of the cut list: the rows of ranges to keep, as the grid shows them. Row 0 is the
// header; rows 1..n are stored ranges in the order stored; normally one empty row follows.
// Cells: 0 number, 1 start time (hh:mm:ss), 2 start position, 3 start time stamp (µs),
// 4 end time, 5 end position, 6 end time stamp. All cells are text.

#include <QColor>
#include <QImage>
#include <QList>
#include <QStringList>
#include <cstdint>

namespace vidmaro::cut {

using Rows = QList<QStringList>;
inline constexpr int kColumns = 7;

QStringList headerRow();
QStringList emptyRow();
// A new grid: header and one empty row.
Rows freshRows();
// The seven cells of a stored range.
QStringList rangeRow(int number, int64_t start, int leftPos, int64_t end, int rightPos);

// First stored row (1 .. last − 1, with column 5 filled) whose positions meet [left, right],
// touching included; −1 when none.
int overlappingRow(const Rows &rows, int left, int right);

struct Proposal {
    int right;
    int left;
};
// On release of "Set Start/End": the next tenth of the video, one frame after the stored end.
// The right thumb is set first, then the left one (the slider clamps and refuses).
Proposal proposeNext(int max, int divposr);
// "Add": a range of the current selection's length, one frame after the stored end.
Proposal proposeFurther(int left, int right, int divposr);

struct DeleteResult {
    int removedThumb = -1;        // thumbnail to remove, −1 for none
    bool deleteEnabled = true;    // state of "Delete" afterwards
    bool wholeVideoAgain = false; // no row left: the whole video is to be stored again
};
// Deletes row `row` (the selected one) and renumbers; on wholeVideoAgain an empty row has
// been appended and the caller stores the whole video into it.
DeleteResult deleteRow(Rows &rows, int row);
void renumber(Rows &rows);

// The three texts of a range's thumbnail: "Start: " and "End: " with the time texts of the
// row's own time stamps (columns 3 and 6), "Part: " with the part number.
struct ThumbTexts {
    QString top, info, bottom;
};
ThumbTexts thumbTexts(const QStringList &row, int part);

struct BarRect {
    int x1;
    int x2;
};
// Rectangles of the stored ranges on the range bar (rows whose columns 2 and 5 are filled).
QList<BarRect> barRects(const Rows &rows, double barPixelsPerFrame);
inline constexpr QRgb kRangeColor = qRgb(179, 0, 0);
// Fills the bar with the background, then paints every rectangle over its full height.
void paintBar(QImage &bar, const QColor &background, const QList<BarRect> &rects);

} // namespace vidmaro::cut
