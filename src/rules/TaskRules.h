#pragma once
// Rules of one conversion task that the main window's run and the command line share: whether
// the source's sound is copied, a target name no other task of the run writes, and the name of
// the video the run's outputs are joined into.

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

} // namespace vidmaro
