// What the main window checks and tells before a run about where the outputs go: the output
// folder as the builder uses it, the checks before the start, and the name a job will get.

#include "common/ProgramValues.h"
#include "engine/FileName.h"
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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace vidmaro;

namespace {

// Why no file can be made in the folder, in German; empty when one can. Asked by making one:
// permission bits, access lists, a read-only mount and a full disk all answer the same way,
// for root too.
QString folderWriteProblem(const QString &folder)
{
    QByteArray probe = engine::fileNameBytes(folder);
    if (!probe.endsWith('/'))
        probe += '/';
    probe += ".vidmaro-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return {};
    }
    switch (errno) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Schreibrechte");
    case EROFS:
        return QStringLiteral("nur lesbar eingebunden");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("kein freier Platz");
    default:
        return QString::fromLocal8Bit(std::strerror(errno));
    }
}

} // namespace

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
    const QString problem = folderWriteProblem(folder);
    if (!problem.isEmpty()) {
        WriteLog(QStringLiteral("***") + outputFolderNotWritableMessage(QDir::toNativeSeparators(folder), problem));
        FCtx.prompt.warning(outputFolderNotWritableMessage(QDir::toNativeSeparators(folder), problem), this);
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
    const QStringList sources = RunSources();
    auto isInput = [&sources](const QString &name) { return engine::sameFileAsAny(name, sources); };
    // The run registers the rows in order; each target is numbered past the files on disk, the
    // run's sources and the targets of the rows before it.
    QStringList taken;
    QString target;
    for (int r = 1; r <= segmentRow; ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        if (source.isEmpty())
            continue;
        const QString built = folder + QFileInfo(source).completeBaseName() + QStringLiteral("_New") + suffix;
        target = plannedTarget(built, suffix, overwrite, taken, isInput,
                               [](const QString &name) { return QFileInfo::exists(name); });
        taken << target;
    }
    return QFileInfo(target).fileName();
}

QStringList TfrmConverter::RunSources() const
{
    QStringList sources;
    for (int r = 1; r < ParamCutList->rowCount(); ++r) {
        const QString source = cellText(ParamCutList, r, 0);
        if (!source.isEmpty() && !sources.contains(source))
            sources << source;
    }
    return sources;
}
