#pragma once
// Which chapters of an input an output keeps, and where they lie in it: a range (-ss, -t) cuts
// them and moves them to the output's start, as the tool does.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace vidmaro::engine::task {

// A chapter of an input, in its own time base.
struct ChapterTimes {
    AVRational timeBase{1, 1000};
    int64_t start = 0;
    int64_t end = 0;
};

// A chapter the output keeps: its number in the input's list and its times in the output, in
// the chapter's time base.
struct KeptChapter {
    int index = 0;
    int64_t start = 0;
    int64_t end = 0;
    friend bool operator==(const KeptChapter &, const KeptChapter &) = default;
};

// outputSeek: the output's -ss (µs; kNoTime when not given); fileOffset: µs the input's time
// stamps are moved by (minus its start and its -ss); recording: the output's length (-t, or
// -to less -ss; kNoTime when not given). Chapters that end before the output's start are left
// out; the first one that starts after its end ends the list.
std::vector<KeptChapter> keptChapters(const std::vector<ChapterTimes> &chapters, int64_t outputSeek,
                                      int64_t fileOffset, int64_t recording);

// A stream's language as a QuickTime (MOV) file can hold it: MOV names languages by the old
// Macintosh codes, which take one of the two ISO 639-2 forms of some languages ("ger", not
// "deu"); the muxer drops the other. Other codes come back as they are.
std::string movLanguage(const std::string &code);

} // namespace vidmaro::engine::task
