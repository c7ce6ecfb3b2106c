#pragma once
// Meaning of the option texts of one task, as the ffmpeg tool of the same FFmpeg version reads
// them: input options stand before an input, output options after the last input.

#include <QByteArray>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/rational.h>
}

namespace vidmaro::engine {

inline constexpr int64_t kNoTime = INT64_MIN;

// Options of codecs, formats and the scaler/resampler, keyed as given ("b:v", "preset", ...).
struct OptionDict {
    std::vector<std::pair<std::string, std::string>> items;
    void set(const std::string &key, const std::string &value);
    const std::string *find(const std::string &key) const;
};

struct InputSettings {
    std::string format;         // -f
    int64_t seek = kNoTime;     // -ss, µs
    int64_t duration = kNoTime; // -t (or -to), µs
    bool realTime = false;      // -re
    bool noVideo = false, noAudio = false, noSubtitle = false;
    AVRational frameRate{0, 0}; // -r
    int width = 0, height = 0;  // -s
    std::string pixFmt;         // -pix_fmt
    std::string inputType;      // -input_type (frame input)
    std::string videoDecoder, audioDecoder;
    // -itsscale:s: the subtitle streams' time stamps times this, after an -ss (so that kept
    // subtitles follow a picture slowed by setpts); 1 leaves them.
    double subtitleScale = 1.0;
    OptionDict codecOpts, formatOpts;
};

// -map_chapters not given: the chapters of the first input that has any.
inline constexpr int kChaptersFromFirst = INT_MAX;

// One -metadata option: a tag of the file (target 'g') or of the streams its stream specifier
// names (target 's'; "" all, "v", "a", "v:0", "a:0" or a stream number). An empty value removes
// the tag.
struct MetadataTag {
    char target = 'g';
    std::string streams; // the stream specifier as written
    // What it names, read once: a stream number (-1: none), else a type ('v', 'a', 's'; 0: every
    // stream) and its index within that type (-1: every stream of the type).
    int streamNumber = -1;
    char streamType = 0;
    long typeIndex = -1;
    std::string key, value;
};

// One -map: streams of an input named by a stream specifier, or (negative) taken out of the
// streams the -map options before it named.
struct StreamMap {
    bool negative = false;
    bool optional = false; // "?": naming no stream is no error
    int input = 0;
    std::string streams;   // the specifier after "N:" as the tool reads it; empty: every stream
    std::string text;      // the option's value as written, for messages
};

// A value of a per-stream option (-c, -disposition): for every stream (type 0), for a type
// ('v', 'a', 's'), or for the index-th output stream of a type.
struct PerStream {
    char type = 0;
    long index = -1;
    std::string value;
};

struct OutputSettings {
    std::string format; // -f
    // The codec of the first video and the first audio stream (codecFor('v', 0), codecFor('a', 0)):
    // empty for the container's default, or "copy".
    std::string videoCodec, audioCodec;
    std::vector<PerStream> codecs;       // -c, -codec, -vcodec, -acodec, -scodec in the order given
    std::vector<PerStream> dispositions; // -disposition
    std::vector<StreamMap> maps;         // -map in the order given; none: the tool's own choice
    bool noVideo = false, noAudio = false, noSubtitle = false, noData = false;
    int64_t duration = kNoTime; // -t, µs
    int64_t stopAt = kNoTime;   // -to, µs
    int64_t seek = kNoTime;     // output -ss, µs
    AVRational frameRate{0, 0}; // -r
    int width = 0, height = 0;  // -s
    std::string pixFmt;
    AVRational aspect{0, 0};    // -aspect
    int channels = 0;           // -ac
    int sampleRate = 0;         // -ar
    int volume = 256;           // -vol
    std::string videoFilter, audioFilter;
    uint32_t videoTag = 0, audioTag = 0;
    bool shortest = false;
    int64_t muxPreload = kNoTime; // µs, set by -target
    // The inputs whose file tags -map_metadata copies, in the order given (negative: none, and
    // no stream or chapter tags either). None given: as "-map_metadata 0", so that the recording
    // date (creation_time) stays.
    std::vector<int> metadataFrom;
    bool metadataMapped = false; // -map_metadata was given
    int chaptersFrom = kChaptersFromFirst; // -map_chapters; negative: none
    std::vector<MetadataTag> metadata;     // -metadata, in the order given
    OptionDict codecOpts, formatOpts, swsOpts, swrOpts;

    // The last value given for the typeIndex-th output stream of the type, as the tool takes
    // per-stream options; empty when none names it.
    std::string codecFor(char type, int typeIndex) const;
    std::string dispositionFor(char type, int typeIndex) const;
};

// Time base of the first video stream of the inputs; -target without a norm guesses the norm
// from it as the tool does (1/25 is PAL, 1001/30000 or 1001/24000 NTSC).
struct TargetContext {
    AVRational videoTimeBase{0, 0};
};

// Reads the pieces; false and *error on an unknown option, a missing or bad value.
bool parseInputOptions(const std::vector<std::string> &pieces, InputSettings *parsed, std::string *error);
bool parseOutputOptions(const std::vector<std::string> &pieces, const TargetContext &ctx,
                        OutputSettings *parsed, std::string *error);

// Both in one: split and parse an option text.
bool parseInputText(const QByteArray &text, InputSettings *parsed, std::string *error);
bool parseOutputText(const QByteArray &text, const TargetContext &ctx, OutputSettings *parsed,
                     std::string *error);

// The codec options meant for one encoder or decoder (media type 'v', 'a' or 's', the stream's
// index within its type), keyed by their plain names; encode chooses encoder or decoder options.
AVDictionary *codecOptionsFor(const OptionDict &opts, const void *codec, char mediaType,
                              bool encode, int typeIndex = 0);

} // namespace vidmaro::engine
