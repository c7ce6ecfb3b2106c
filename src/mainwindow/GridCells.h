#pragma once
// String-grid access on QTableWidget. The main window's grids keep their header as row 0 of
// the table itself, so row numbers are those of the job list's description: job k is row k,
// task n is row n + 1 of the job grid, and "reduce to the header row" means one row left.

#include <QString>
#include <QTableWidget>

namespace vidmaro {

// The cell's text; empty for a cell that was never written or lies outside the grid.
inline QString cellText(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
}

// Writes the cell, creating its item on first use; rows and columns outside the grid are ignored.
inline void setCellText(QTableWidget *grid, int row, int col, const QString &text)
{
    if (row < 0 || col < 0 || row >= grid->rowCount() || col >= grid->columnCount())
        return;
    if (QTableWidgetItem *item = grid->item(row, col)) {
        item->setText(text);
        return;
    }
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, col, item);
}

// Keeps the header row and `emptyRows` empty rows below it.
inline void resetGrid(QTableWidget *grid, int emptyRows)
{
    grid->setRowCount(1);
    grid->setRowCount(1 + emptyRows);
}

} // namespace vidmaro
