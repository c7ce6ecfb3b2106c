/*
 * Two inverse helpers for ffmpeg-style option text: splitOptionText scans byte by byte, tracking
 * whether a piece is open and whether a quote is open, and quoteOptionValue wraps a value so the
 * splitter returns it unchanged.
 */
#include "engine/OptionText.h"

namespace vidmaro::engine {

bool splitOptionText(const QByteArray &text, std::vector<std::string> *pieces, std::string *error)
{
    pieces->clear();
    std::string current;
    bool inPiece = false;
    bool quoted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        // A NUL anywhere rejects the whole text and leaves no pieces.
        if (c == '\0') {
            if (error)
                *error = "option text holds a NUL character";
            pieces->clear();
            return false;
        }
        if (c == '\\') {
            // The whole run of backslashes is measured at once. Three backslashes and a quote give
            // one backslash plus a literal quote; two and a quote give one backslash, and the
            // quote then toggles grouping. a\b keeps its backslash.
            qsizetype run = 0;
            while (i + run < n && text[i + run] == '\\')
                ++run;
            if (i + run < n && text[i + run] == '"') {
                // 2k backslashes and a quote: k backslashes, the quote groups; 2k + 1: k
                // backslashes and a quote of the value.
                current.append(std::string(size_t(run / 2), '\\'));
                inPiece = true;
                if (run % 2 == 1) {
                    current.push_back('"');
                    i += run; // past the quote
                } else {
                    i += run - 1; // the quote is read next
                }
            } else {
                current.append(std::string(size_t(run), '\\'));
                inPiece = true;
                i += run - 1;
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            inPiece = true; // "" still makes an (empty) piece
            continue;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank && !quoted) {
            if (inPiece)
                pieces->push_back(current);
            current.clear();
            inPiece = false;
            continue;
        }
        current.push_back(c);
        inPiece = true;
    }
    // On failure pieces is always left empty.
    if (quoted) {
        if (error)
            *error = "unclosed double quote in option text";
        pieces->clear();
        return false;
    }
    if (inPiece)
        pieces->push_back(current);
    return true;
}

QString quoteOptionValue(const QString &value)
{
    QString out(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : value) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            out += c;
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled, so they do not escape it.
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

} // namespace vidmaro::engine
