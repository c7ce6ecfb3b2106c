#pragma once
// A started program in a temporary program folder, and media fixtures for the add and list
// commands.

#include "ScriptedPrompt.h"
#include "TestMedia.h"
#include "app/Startup.h"
#include "editwindow/TfrmOption.h"
#include "mainwindow/GridCells.h"
#include "mainwindow/TfrmConverter.h"
#include "params/TParam_Form.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <tuple>

namespace jobtest {

// A started program whose folder is `folder` (its settings file, tools and "concat.dat" live
// there), its main window not shown.
inline std::unique_ptr<vidmaro::Startup> startHidden(vidmaro::PromptService &prompt, const QString &folder)
{
    vidmaro::StartupOptions options;
    options.programFolder = QDir::toNativeSeparators(folder) + QDir::separator();
    options.settingsBaseName = QStringLiteral("Vidmaro");
    options.showMainWindow = false;
    return std::make_unique<vidmaro::Startup>(prompt, options);
}

// Segment rows of the job list (source, start µs, end µs) as the add command leaves them: one
// empty row after them, and the edit window holding stored ranges, so the ranges apply.
inline void setSegments(vidmaro::Startup &startup,
                        const QList<std::tuple<QString, qint64, qint64>> &segments)
{
    QTableWidget *grid = startup.mainWindow()->ParamCutList;
    grid->setRowCount(1);
    grid->setRowCount(int(segments.size()) + 2);
    int r = 1;
    for (const auto &[path, start, end] : segments) {
        vidmaro::setCellText(grid, r, 0, path);
        vidmaro::setCellText(grid, r, 3, QString::number(start));
        vidmaro::setCellText(grid, r, 6, QString::number(end));
        ++r;
    }
    startup.ctx.windows.optionForm->CutList_StringGrid->setRowCount(3);
}

// The run mode of the parameter window: "Thread Modus" and "Tasks Anzahl" (the window offers
// at least two tasks whatever the machine).
inline void setThreadMode(vidmaro::Startup &startup, bool on, int tasks)
{
    TParam_Form *param = startup.ctx.windows.paramForm;
    param->chkThreadMode->setChecked(on);
    param->setProcessorCount(std::max(2, tasks));
    param->TaskCount_SpinEdit->setValue(tasks);
}

struct Program {
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    std::unique_ptr<vidmaro::Startup> startup;
    TfrmConverter *w = nullptr;

    Program()
    {
        startup = startHidden(prompt, dir.path());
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
