#pragma once
// Texts of the job list.

#include <QString>
#include <cstdint>

namespace vidmaro {

// "%.2d:%.2d:%.2d" of hours, minutes and seconds of a time in microseconds, by truncating
// division; hours are not wrapped (100 hours give "100:00:00").
QString durationText(int64_t microseconds);

// The file name of a path without its folder (also backslash-separated on Windows).
QString fileNameOnly(const QString &path);
// The folder of a path with its trailing separator ("" for a bare name).
QString folderWithSeparator(const QString &path);

} // namespace vidmaro
