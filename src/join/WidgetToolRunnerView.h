#pragma once
// The tool runner's view on the main window's progress bar and check list; the only widget part
// of the join folder, so the command line runs the tools through the same runner without widgets.

#include "join/ToolRunner.h"

class QListWidget;
class QProgressBar;

namespace vidmaro::join {

// The view on the main window's own controls (ProgressBar1, Check_ListBox); either may be null.
class WidgetToolRunnerView : public ToolRunnerView {
public:
    WidgetToolRunnerView(QProgressBar *progressBar, QListWidget *checkList);
    int progress() const override;
    void setProgress(int position) override;
    int checkLineCount() const override;
    void insertCheckLine(int row, const QString &text) override;

private:
    QProgressBar *FProgressBar;
    QListWidget *FCheckList;
};

} // namespace vidmaro::join
