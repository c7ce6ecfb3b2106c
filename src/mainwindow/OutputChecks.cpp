// What the main window checks and tells before a run about where the outputs go: the output
// folder as the builder uses it, the checks before the start, and the name a job will get.

#include "common/ProgramValues.h"
#include "common/PromptService.h"
#include "rules/OptionBuilder.h"
#include "editwindow/TfrmOption.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/RunRules.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

using namespace vidmaro;

QString TfrmConverter::OutputFolder() const
{
    return outputFolderForUse(edtOutPath_Dir->text(), FCtx.values.programFolder, QDir::separator());
}

bool TfrmConverter::CheckBeforeRun()
{
    // A folder typed and followed straight by "Konvertieren" never lost the focus: the field's
    // change handling has not run yet.
    const QString text = edtOutPath_Dir->text();
    if (outputFolderForUse(text, FCtx.values.programFolder, QDir::separator()) != text)
        edtOutPath_DirChange();
    const QString folder = OutputFolder();
    if (!QFileInfo(folder).isDir()) {
        FCtx.prompt.warning(outputFolderMissingMessage(QDir::toNativeSeparators(folder)), this);
        return false;
    }
    return CheckJobWatermarks();
}

QString TfrmConverter::PlannedOutputName(int segmentRow) const
{
    const TParam_Form *param = FCtx.windows.paramForm;
    if (!param || segmentRow < 1 || segmentRow >= ParamCutList->rowCount())
        return {};
    const QString suffix = targetSuffix(param->choices());
    const QString folder = OutputFolder();
    const bool overwrite = Overwrite_CheckBox->isChecked();
    auto keep = [overwrite](const QString &name) { return !overwrite && QFileInfo::exists(name); };
    // The run registers the rows in order; each target is numbered past the files on disk and
    // the targets of the rows before it.
    QStringList taken;
    QString target;
    for (int r = 1; r <= segmentRow; ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        if (source.isEmpty())
            continue;
        const QString base = folder + QFileInfo(source).completeBaseName();
        target = distinctTarget(numberedTargetName(base, suffix, overwrite, keep), taken, keep);
        taken << target;
    }
    return QFileInfo(target).fileName();
}
