#pragma once
// Texts of the job list.

#include "rules/DurationText.h"

#include <QString>

namespace vidmaro {

// The file name of a path without its folder (also backslash-separated on Windows).
QString fileNameOnly(const QString &path);
// The folder of a path with its trailing separator ("" for a bare name).
QString folderWithSeparator(const QString &path);

} // namespace vidmaro
