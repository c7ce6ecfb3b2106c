#pragma once
// Splitting of option texts in ffmpeg command-line syntax.

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

namespace vidmaro::engine {

// Splits an option text like a command line: blanks, tabs and line breaks separate pieces, a
// pair of double quotes groups a value that holds blanks, semicolons or brackets (the quotes are
// removed, "" is an empty piece). A double quote that belongs to the value is written \" ; as on
// a Windows command line, backslashes are kept as they are unless they stand right before a
// double quote, where each pair of them stands for one backslash (filter graphs and Windows
// paths carry their own escaping, which stays untouched). An unclosed quote is an error: false
// and *error.
bool splitOptionText(const QByteArray &text, std::vector<std::string> *pieces, std::string *error);

// The value as one quoted piece that splitOptionText gives back unchanged: "value", with \"
// for a double quote of the value and the backslashes before it (or before the closing quote)
// doubled.
QString quoteOptionValue(const QString &value);

} // namespace vidmaro::engine
