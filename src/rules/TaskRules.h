#pragma once
// Rules of one conversion task that the main window's run and the command line share: whether
// the source's sound is copied, a target name no other task of the run writes, and the name of
// the video the run's outputs are joined into.

#include "engine/OutputReservation.h"
#include "rules/ParamChoices.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace vidmaro {

// The audio stream is copied when the probed codec is exactly the chosen encoder caption.
bool audioCopyAllowed(const QString &probedAudioCodec, const QString &chosenAudioCodec);
// The same, and only when the chosen format takes the stream as it is: no channel, sample-rate
// or volume change, no audio encoder or settings of the format's own, a container that holds
// the codec.
bool audioCopyAllowed(const QString &probedAudioCodec, const QString &chosenAudioCodec,
                      const ParamChoices &choices);

// Segments of one source all get the same "_New" name, since none of their files exists while
// they are registered; a target already taken by an earlier task of the run gets the next free
// "_New<n>" name instead, so no task overwrites another's output. fileExists: files on disk
// that are to be kept (none when overwriting is on).
QString distinctTarget(const QString &target, const QStringList &taken,
                       const std::function<bool(const QString &)> &fileExists);

// Folder + first source name without extension + "_Merged" + extension of the last output.
QString joinTargetName(const QString &outFolder, const QString &firstSourceName,
                       const QString &lastOutputName);

// The names a target may take, in the order they are tried: n = 0 the built name
// ("<base>_New<suffix>", "<base>_Merged.<ext>"), n > 0 the same numbered ("<base>_New<n><suffix>",
// "<base>_Merged<n>.<ext>"). suffix: what follows "_New" for the format (targetSuffix); a built
// name that does not end in it is numbered before its extension.
QString numberedTarget(const QString &builtName, const QString &suffix, int n);
QString numberedJoinTarget(const QString &joinName, int n);

// Holds the first free name for a task's output or a joined video: never a file another task or
// process writes, never one of the run's inputs (the same file under any name), an existing file
// only when overwriting. Invalid, with the reason in *error, when the folder takes no file.
engine::OutputReservation reserveTaskTarget(const QString &builtName, const QString &suffix, bool overwrite,
                                            const QStringList &runInputs, QString *error);
engine::OutputReservation reserveJoinTarget(const QString &joinName, bool overwrite, const QStringList &runInputs,
                                            QString *error);

// The name the target would get when nothing stood in its way but the run's own earlier
// targets (taken) and its inputs (isInput): what --dry-run and the main window show before a run.
QString plannedTarget(const QString &builtName, const QString &suffix, bool overwrite, const QStringList &taken,
                      const std::function<bool(const QString &)> &isInput,
                      const std::function<bool(const QString &)> &fileExists);

} // namespace vidmaro
