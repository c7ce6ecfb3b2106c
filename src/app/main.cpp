#include "app/Startup.h"
#include "controls/MessageBoxPrompt.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Without a display Qt would print a stack of plugin messages and abort; say it in one line.
bool displayAvailable(int argc, char **argv)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#else
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (!displayAvailable(argc, argv)) {
        std::fputs(
            "Vidmaro: Keine grafische Anzeige gefunden (DISPLAY und WAYLAND_DISPLAY sind nicht gesetzt). "
            "Bitte in einer Desktop-Sitzung oder mit xvfb-run starten.\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // The program speaks German; Qt's own dialogs should too.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    vidmaro::MessageBoxPrompt prompt;
    // Qt has taken its own options (-platform, -style ...) out; what is left are files to add.
    return vidmaro::runProgram(prompt, QApplication::arguments().mid(1));
}
