#include "app/Startup.h"

#include "common/ProgramFolders.h"
#include "common/PromptService.h"
#include "common/Settings.h"
#include "controls/StyleManager.h"
#include "editwindow/TfrmOption.h"
#include "helpwindows/THelpForm.h"
#include "helpwindows/TPicture_Form.h"
#include "logwindow/TLogForm.h"
#include "mainwindow/JobListStore.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace vidmaro {

QString executableFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator();
}

QString settingsFilePath(const QString &programFolder, const QString &baseName)
{
    return programFolder + baseName + QStringLiteral(".ini");
}

Startup::Startup(PromptService &prompt, const StartupOptions &options) : ctx{values, prompt, {}}
{
    values.programFolder = options.programFolder.isEmpty() ? executableFolder() : options.programFolder;
    if (!values.programFolder.endsWith(QDir::separator()) && !values.programFolder.endsWith(u'/'))
        values.programFolder += QDir::separator();
    const QString baseName = options.settingsBaseName.isEmpty()
                                 ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                 : options.settingsBaseName;
    values.writableFolder = writableProgramFolder(values.programFolder);
    values.settingsFile = settingsFilePath(values.writableFolder, baseName);

    // The style comes first, so every window is built in it. A name the style manager does not
    // know is reported, and the default style takes its place.
    startupStyle = readStartupStyle(values.settingsFile);
    if (StyleManager::usableName(startupStyle) != startupStyle) {
        prompt.warning(StyleManager::unknownStyleMessage(startupStyle), nullptr);
        startupStyle = StyleManager::usableName(startupStyle);
    }
    values.styleName = startupStyle;
    if (!startupStyle.isEmpty())
        startupStyleApplied = StyleManager::apply(startupStyle);

    // The main window is shown as soon as it exists, before the others.
    FMainWindow = std::make_unique<TfrmConverter>(ctx);
    ctx.windows.converter = FMainWindow.get();
    if (options.showMainWindow) {
        FMainWindow->show();
        // Shown and activated; without a window manager nothing else would activate it.
        FMainWindow->activateWindow();
    }

    TfrmConverter *owner = FMainWindow.get();
    ctx.windows.paramForm = new TParam_Form(ctx, owner);
    FDialogs << ctx.windows.paramForm;
    ctx.windows.optionForm = new TfrmOption(ctx, owner);
    FDialogs << ctx.windows.optionForm;
    // The edit window's option records read the output folder and the overwrite box of the main
    // window and leave their option texts in its hidden label.
    TfrmOption::MainWindowLink &link = ctx.windows.optionForm->MainLink;
    link.outputFolder = [owner] { return owner->OutputFolder(); };
    link.overwrite = [owner] { return owner->Overwrite_CheckBox->isChecked(); };
    link.setParamLabel = [owner](const QString &text) { owner->Param_Label->setText(text); };
    link.appendParamLabel = [owner](const QString &text) {
        owner->Param_Label->setText(owner->Param_Label->text() + text);
    };
    link.applyEffectsToAll = [owner](const JobEffects &e) { owner->ApplyEffectsToAllJobs(e); };
    // The user's changes in the parameter window reach the main window's format field (and with
    // it the run's log and the stored "OutFormat").
    QObject::connect(ctx.windows.paramForm, &TParam_Form::formatTextChanged, owner->OutFormat_AdvEdit,
                     &QLineEdit::setText);
    ctx.windows.logForm = new TLogForm(ctx, owner->FFLogger, owner);
    FDialogs << ctx.windows.logForm;
    ctx.windows.pictureForm = new TPicture_Form(ctx, owner);
    FDialogs << ctx.windows.pictureForm;
    ctx.windows.helpForm = new THelpForm(ctx, owner);
    FDialogs << ctx.windows.helpForm;
}

Startup::~Startup()
{
    // The dialogs go first and in reverse order: the log window holds the main window's logger.
    for (qsizetype i = FDialogs.size() - 1; i >= 0; --i) {
        QWidget *dialog = FDialogs[i].data();
        AppWindows &w = ctx.windows;
        if (dialog == static_cast<QWidget *>(w.helpForm))
            w.helpForm = nullptr;
        else if (dialog == static_cast<QWidget *>(w.pictureForm))
            w.pictureForm = nullptr;
        else if (dialog == static_cast<QWidget *>(w.logForm))
            w.logForm = nullptr;
        else if (dialog == static_cast<QWidget *>(w.optionForm))
            w.optionForm = nullptr;
        else if (dialog == static_cast<QWidget *>(w.paramForm))
            w.paramForm = nullptr;
        delete dialog;
    }
    FDialogs.clear();
    ctx.windows.converter = nullptr;
    FMainWindow.reset();
}

void fillListAtStart(Startup &startup, const QStringList &files)
{
    TfrmConverter *w = startup.mainWindow();
    if (!w)
        return;
    QStringList absolute;
    for (const QString &f : files)
        absolute << QFileInfo(f).absoluteFilePath();
    QTimer::singleShot(0, w, [w, absolute] {
        // The last session's list first, so the files named now come after its jobs.
        w->FJobListStore->offerRestore();
        if (!absolute.isEmpty())
            w->AddVideoFiles(absolute);
    });
}

int runProgram(PromptService &prompt, const QStringList &files)
{
    Startup startup(prompt);
    fillListAtStart(startup, files);
    return QApplication::exec();
}

} // namespace vidmaro
