// Registration of one segment as an engine task, with its entries in the window's lists.

#include "editwindow/TfrmOption.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/JobTexts.h"
#include "mainwindow/TfrmConverter.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

using namespace vidmaro;

bool TfrmConverter::AddConvertTask(const TInputOptions &input, const TOutputOptions &output, int segmentRow)
{
    // 1. The task.
    const int index = FFEncoder.AddTask(input.FileName, input);
    if (index < 0) {
        WriteLog(QString());
        WriteLog(QStringLiteral("***File open error: ") + FFEncoder.LastErrMsg());
        WriteLog(QString());
        return false;
    }
    // 2. Its output.
    if (FFEncoder.SetOutput(index, output.FileName, output) < 0) {
        const QString reason = FFEncoder.LastErrMsg();
        FFEncoder.RemoveTask(index);
        WriteLog(QString());
        WriteLog(QStringLiteral("***Cannot do convert, error: ") + reason);
        WriteLog(QString());
        return false;
    }

    // 3. Task list row.
    const int64_t duration = FFDecoder.FileStreamInfo().Duration;
    auto *row = new QTreeWidgetItem(lvfiles);
    row->setText(0, fileNameOnly(input.FileName));
    row->setText(1, duration > 0 ? durationText(duration) : QStringLiteral("N/A"));
    row->setText(2, QString::number(FFDecoder.FileSize()));
    row->setText(3, fileNameOnly(output.FileName));

    // 4. Last output name.
    FLastOutputName = fileNameOnly(output.FileName);

    // 5. The log window's range view shows the range of the segment being registered (the
    // segment row holds it; the edit window's range grid holds the ranges of whichever video
    // it was loaded with last).
    TfrmOption *edit = FCtx.windows.optionForm;
    if (!edit || edit->chkCutClip->isChecked()) {
        QStringList cells{QString::number(lvfiles->topLevelItemCount())};
        if (segmentRow > 0 && segmentRow < ParamCutList->rowCount())
            for (int c = 1; c <= 6; ++c)
                cells << cellText(ParamCutList, segmentRow, c);
        if (TLogForm *log = FCtx.windows.logForm)
            log->AddRangeRow(cells);
    }

    // 6. Join list line.
    Concat_ListBox->addItem(QStringLiteral("file '") + output.FileName + u'\'');

    // 7. Log.
    WriteLog(QString());
    WriteLog(QStringLiteral("***File has been added to convert list."));
    WriteLog(QString());

    // 8. Commands that now have a task to work on; while a run registers its segments they stay
    // off until its end (the registration keeps the event loop going).
    if (!FRunActive) {
        Remove_AdvGlowButton->setEnabled(true);
        Clear_AdvGlowButton->setEnabled(true);
        Start_AdvGlowButton->setEnabled(true);
        Start1->setEnabled(true);
        Correction_AdvGlowButton->setEnabled(true);
    }

    // 9. Output lists.
    FFolderList << folderWithSeparator(output.FileName);
    FOutFileList << TOutFileEntry{output.FileName, false};
    return true;
}
