/*
 * Formats a microsecond count as hours, minutes and seconds by truncating division: 3,725,000,000
 * µs is 3725 s, shown as "01:02:05".
 */
#include "rules/DurationText.h"

namespace vidmaro {

QString durationText(int64_t microseconds)
{
    const int64_t seconds = microseconds / 1000000;
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
}

} // namespace vidmaro
