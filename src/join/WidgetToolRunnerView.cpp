/*
 * Forwards the tool runner's progress and check lines to a progress bar and a list widget. Each
 * method checks its widget for null first, so a missing control reads as 0 and ignores writes.
 */
#include "join/WidgetToolRunnerView.h"

#include <QListWidget>
#include <QProgressBar>

namespace vidmaro::join {

WidgetToolRunnerView::WidgetToolRunnerView(QProgressBar *progressBar, QListWidget *checkList)
    : FProgressBar(progressBar), FCheckList(checkList)
{
}

int WidgetToolRunnerView::progress() const
{
    return FProgressBar ? FProgressBar->value() : 0;
}

void WidgetToolRunnerView::setProgress(int position)
{
    if (FProgressBar)
        FProgressBar->setValue(position);
}

int WidgetToolRunnerView::checkLineCount() const
{
    return FCheckList ? FCheckList->count() : 0;
}

void WidgetToolRunnerView::insertCheckLine(int row, const QString &text)
{
    if (FCheckList)
        FCheckList->insertItem(row, text);
}

} // namespace vidmaro::join
