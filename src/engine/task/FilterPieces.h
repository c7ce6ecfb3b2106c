#pragma once
// Which filters a stream's chain is made of, decided from values alone: the turn of a display
// matrix, the input's trim, volume, size, the formats the encoder takes, the output's -ss and -t.
// Building the graph from the list is the filter chain's job (FilterChain.cpp); what goes into it
// is decided here, so it can be tested without a file.

#include "engine/EncoderOptions.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

struct AVCodec;

namespace vidmaro::engine::task {

struct FilterPiece {
    std::string name;
    std::string args;
    bool operator==(const FilterPiece &o) const { return name == o.name && args == o.args; }
};

// What an encoder takes, as its codec lists it (empty: anything).
struct EncoderFormats {
    std::string name;
    std::vector<AVPixelFormat> pixFmts;
    std::vector<AVSampleFormat> sampleFmts;
    std::vector<int> sampleRates;
    std::vector<std::string> layouts; // as av_channel_layout_describe writes them
};
EncoderFormats encoderFormats(const AVCodec *codec);

// What an opened encoder was opened with; a chain built again for changed input keeps to it.
struct OpenedEncoder {
    int width = 0, height = 0;
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    AVSampleFormat sampleFmt = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0;
    std::string layout;
};

struct FilterChainPlan {
    char type = 'v';
    std::optional<std::array<int32_t, 9>> displayMatrix; // the source's, when it has one
    int64_t inputSeek = kNoTime, inputDuration = kNoTime; // input -ss / -t, µs
    int volume = 256;                                     // -vol
    std::string userFilter;                               // -vf / -af
    int width = 0, height = 0;                            // -s
    std::string pixFmt;                                   // -pix_fmt
    int sampleRate = 0, channels = 0;                     // -ar, -ac
    int64_t outputSeek = kNoTime, outputDuration = kNoTime; // output -ss / -t, µs
    EncoderFormats encoder;                               // the encoder the stream will get
    std::optional<OpenedEncoder> opened;                  // set once it is open
};

struct FilterPieces {
    std::vector<FilterPiece> before; // ahead of the user's filters
    std::string user;
    std::vector<FilterPiece> after;  // behind them, up to the sink
    std::vector<std::string> warnings;
};

// The filters that turn a picture with this display matrix upright, as the tool does.
std::vector<FilterPiece> uprightPieces(const std::array<int32_t, 9> &displayMatrix);

FilterPieces listFilterPieces(const FilterChainPlan &plan);

} // namespace vidmaro::engine::task
