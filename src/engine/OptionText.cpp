#include "engine/OptionText.h"

namespace vidmaro::engine {

bool splitOptionText(const QByteArray &text, std::vector<std::string> *pieces, std::string *error)
{
    pieces->clear();
    std::string current;
    bool inPiece = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '\0') {
            if (error)
                *error = "option text holds a NUL character";
            return false;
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

} // namespace vidmaro::engine
