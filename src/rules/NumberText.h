#pragma once
// Fractional numbers in option texts and speed labels: a point as decimal separator whatever the
// locale, at most 15 significant digits, no trailing zeros ("12.5", "3", "0.04",
// "1.5707963267949").

#include <QString>

namespace vidmaro {

// Always plain positional notation: FFmpeg's time and number parsers do not all take an
// exponent, so 1e-06 seconds is written 0.000001.
QString numberText(double value);

} // namespace vidmaro
