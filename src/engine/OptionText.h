#pragma once
// Splitting of option texts in ffmpeg command-line syntax.

#include <QByteArray>
#include <string>
#include <vector>

namespace vidmaro::engine {

// Splits an option text like a command line: blanks, tabs and line breaks separate pieces, a
// pair of double quotes groups a value that holds blanks, semicolons or brackets (the quotes are
// removed, "" is an empty piece). Backslashes are kept as they are, since filter graphs and
// Windows paths carry their own escaping. An unclosed quote is an error: false and *error.
bool splitOptionText(const QByteArray &text, std::vector<std::string> *pieces, std::string *error);

} // namespace vidmaro::engine
