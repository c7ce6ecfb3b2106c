// The edit window's texts that report the selection, the picture and the cut list: each says
// what holds at the moment, set from the values it reports whenever they change.

#include "editwindow/TfrmOption.h"

#include "editwindow/NavigationRules.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace vidmaro;

void TfrmOption::showSelectionTimes()
{
    edtStartTime->setText(nav::timeText(SelectionStartPTS));
    edtEndTime->setText(nav::timeText(SelectionEndPTS));
    LFrame_Label->setText(QString::number(SelectionStartPTS));
    RFrame_Label->setText(QString::number(SelectionEndPTS));
}

void TfrmOption::showPictureSize()
{
    // The source's own size: the preview itself is shown at the output's size.
    Label3->setText(FDecodedFrame.isNull()
                        ? QStringLiteral("HxB")
                        : QStringLiteral("%1x%2").arg(FDecodedFrame.width()).arg(FDecodedFrame.height()));
}

void TfrmOption::fitCutListColumns()
{
    // The grid's default widths, widened where a text needs more (times of ten hours and more,
    // positions of long videos), so no time is cut to "00:00:…".
    QTableWidget *grid = CutList_StringGrid;
    for (int c = 0; c < grid->columnCount(); ++c) {
        grid->resizeColumnToContents(c);
        const int base = (c == 0 || c == 2 || c == 4) ? 60 : 68;
        if (grid->columnWidth(c) < base)
            grid->setColumnWidth(c, base);
    }
}
