#pragma once
// A started program in a temporary program folder, and media fixtures for the add and list
// commands.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/TfrmConverter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace jobtest {

struct Program {
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    std::unique_ptr<vidmaro::Startup> startup;
    TfrmConverter *w = nullptr;

    Program()
    {
        vidmaro::StartupOptions options;
        options.programFolder = QDir::toNativeSeparators(dir.path()) + QDir::separator();
        options.settingsBaseName = QStringLiteral("Vidmaro");
        options.showMainWindow = false;
        startup = std::make_unique<vidmaro::Startup>(prompt, options);
        w = startup->mainWindow();
    }
    vidmaro::ProgramValues &values() { return startup->values; }
};

// 2 s of testsrc2 at 10 fps (64x48, MPEG-4 part 2) with a sine tone (AAC).
inline QString clip()
{
    return testmedia::fixture(QStringLiteral("jobs_clip.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=2", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac",
                               "-shortest"});
}

// A copy of the clip under another name in the fixture folder.
inline QString clipCopy(const QString &name)
{
    const QString source = clip();
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(name);
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path))
        return {};
    return path;
}

// Sound only: its description has no video line with a frame rate.
inline QString audioOnly()
{
    return testmedia::fixture(QStringLiteral("jobs_sound.m4a"),
                              {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
}

// A file of the given content in the fixture folder.
inline QString plainFile(const QString &name, const QByteArray &content)
{
    QDir().mkpath(testmedia::dataDir());
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}

inline QString cell(const QTableWidget *grid, int row, int col)
{
    return vidmaro::cellText(grid, row, col);
}

} // namespace jobtest
