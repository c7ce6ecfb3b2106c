#pragma once
// What a finished task says when reads of its input failed on the way (damaged packets, an index
// pointing past the end of the file) and its output therefore ends well before its input does:
// never a silent "finished". Pure decisions on values.

#include <QString>
#include <cstdint>
#include <vector>

namespace vidmaro::engine {

struct StreamEnd {
    bool video = false;
    int64_t endUs = 0; // where the stream ends in the output, µs from its start
};

// A stream ends far short of an input of inputUs when it ends more than a second and more than
// a twentieth of the input before the input's end. Never for an input of unknown length (<= 0).
bool endsFarShort(int64_t endUs, int64_t inputUs);

// The warning of a task whose input had lostReads failed reads, in German for the program to
// show: which streams end far short of the input, and where. Empty when there were no failed
// reads or no stream ends far short.
QString readLossWarning(int64_t lostReads, int64_t inputUs, const std::vector<StreamEnd> &ends);

} // namespace vidmaro::engine
