#pragma once
// A time in microseconds as the program writes it everywhere: hours, minutes and seconds.

#include <QString>
#include <cstdint>

namespace vidmaro {

// "%.2d:%.2d:%.2d" of hours, minutes and seconds of a time in microseconds, by truncating
// division; hours are not wrapped (100 hours give "100:00:00").
QString durationText(int64_t microseconds);

} // namespace vidmaro
