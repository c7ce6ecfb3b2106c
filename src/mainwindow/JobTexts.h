#pragma once
// Texts of the job list.

#include "rules/DurationText.h"

#include <QString>

namespace vidmaro {

// The file name of a path without its folder (also backslash-separated on Windows).
QString fileNameOnly(const QString &path);
// The folder of a path with its trailing separator ("" for a bare name).
QString folderWithSeparator(const QString &path);

// A job row's output text (name, encoders, size and rate, then its "  StartTime = " lines) brought
// up to date: its first four lines become those of `head` (outputInfoHead of the choices now), a
// speed factor written after a range (" *1,5") becomes `speedFactor`. The other lines stay as
// they are. A text that is no job's (a task's result after a run) comes back unchanged.
QString jobTextWithChoices(const QString &jobText, const QString &head, const QString &speedFactor);

} // namespace vidmaro
