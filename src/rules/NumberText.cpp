/*
 * Writes a double as locale-independent positional text rounded to 15 significant digits, with
 * trailing zeros dropped and 0 for non-finite input.
 */
#include "rules/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vidmaro {

QString numberText(double value)
{
    if (!std::isfinite(value) || value == 0.0)
        return QStringLiteral("0");
    // std::to_chars ignores the C locale, which Qt sets from the user's environment.
    char sci[64];
    // One digit before the point plus 14 after gives 15 significant digits, e.g.
    // 1.5707963267948966 becomes 1.57079632679490e+00.
    auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
    const char *sciEnd = res.ptr;
    const std::string s(static_cast<const char *>(sci), sciEnd);
    const auto ePos = s.find('e');
    const int exponent = std::stoi(s.substr(ePos + 1));
    double rounded = 0;
    std::from_chars(sci, sciEnd, rounded);
    // Fixed notation needs 14 - exponent decimals to show those same digits: exponent -6 gives 20,
    // and 14 or more gives 0.
    const int decimals = std::max(0, 14 - exponent);
    char out[400];
    res = std::to_chars(out, out + sizeof out, rounded, std::chars_format::fixed, decimals);
    QString text = QString::fromLatin1(out, int(res.ptr - out));
    if (text.contains(QLatin1Char('.'))) {
        // Zeros are stripped only after a point, so "100" keeps its own.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        return QStringLiteral("0");
    return text;
}

} // namespace vidmaro
