#pragma once
// Program start: settings file and program folder, the window style applied before any window
// exists, and the windows created in their fixed order (main window, parameter window, edit
// window, log window, picture viewer, help window). Destroying the start-up destroys the windows
// without running their close handlers, the dialogs before the main window that owns the engine.

#include "common/AppContext.h"
#include "common/ProgramValues.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace vidmaro {

class PromptService;

struct StartupOptions {
    // Folder of the executable with a trailing separator; empty: the running executable's.
    QString programFolder;
    // Base name of the settings file ("Vidmaro" gives "Vidmaro.ini"); empty: the executable's.
    QString settingsBaseName;
    // The main window is shown when its creation has ended (it is visible by design).
    bool showMainWindow = true;
};

// The running executable's folder with a trailing separator.
QString executableFolder();
// Settings file in the program folder, named after the executable ("Vidmaro" -> "Vidmaro.ini").
QString settingsFilePath(const QString &programFolder, const QString &baseName);

class Startup {
public:
    Startup(PromptService &prompt, const StartupOptions &options = {});
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    ProgramValues values;
    AppContext ctx;
    // The style name read before the first window, and whether the style manager applied it.
    QString startupStyle;
    bool startupStyleApplied = false;

    TfrmConverter *mainWindow() const { return ctx.windows.converter; }

private:
    std::unique_ptr<TfrmConverter> FMainWindow;
    QList<QPointer<QWidget>> FDialogs; // in creation order
};

// Once the main window is up (from the event loop): the job list the last session left is
// offered back, then the files named at start ("Open with", a file manager's drop on the
// program) join the list as the add command would take them.
void fillListAtStart(Startup &startup, const QStringList &files);

// The whole program: start-up and message loop; files named at start are added to the job list.
// Returns the exit code.
int runProgram(PromptService &prompt, const QStringList &files = {});

} // namespace vidmaro
