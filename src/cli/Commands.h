#pragma once
// The command line's commands on top of the shared rules: a conversion run as the main window
// runs it (same option builder, same names, same copy check), and the fast join with its stream
// check.

#include "cli/CliOptions.h"
#include "cli/Reporter.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace vidmaro::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Ctrl+C (SIGINT) and SIGTERM: the first one calls onInterrupt from the event loop; a second
// Ctrl+C ends the program at once.
void installInterruptHandler(const std::function<void()> &onInterrupt);
bool interruptRequested();

// programFolder: where ffmpeg/ffprobe are looked for first (with a trailing separator).
int runConvert(const ConvertRequest &request, Reporter &reporter, const QString &programFolder);
int runJoin(const JoinRequest &request, Reporter &reporter, const QString &programFolder);

// The lines of `vidmaro presets`.
QStringList presetLines();

} // namespace vidmaro::cli
