#pragma once
// How the first picture of a video stream leaves the filter graph: interlaced or not, which field
// first, its colour description. The ffmpeg tool describes its output stream by that picture; the
// task opens its encoders before any picture is decoded, so it looks at the first one with a
// reader of its own and follows it through the graph (task/Encoder.cpp uses this).

#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

namespace vidmaro::engine::task {

// What the ffmpeg tool reads off the first picture to describe its output stream: whether the
// picture is interlaced and which field comes first, and its colour description.
struct PictureFacts {
    bool interlaced = false;
    bool topFirst = false;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic trc = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
};

// Which of a picture's facts the chain to the sink could be followed for: none when it holds a
// filter not known to keep them, the fields only past a scaler told its colour matrices.
struct Followed {
    bool fields = true;
    bool colour = true;
};

// Decodes the first picture of the source's stream st with a reader and a decoder of its own,
// so that the task's reading stays where it is. opts are the options the task opened the input
// with. Nothing when no picture comes out.
std::optional<PictureFacts> firstPictureFacts(const AVFormatContext *source, const AVStream *st,
                                              const AVCodec *decoder, const AVDictionary *opts);

// The first picture as it leaves the configured graph whose end is sink (see PictureFacts.cpp);
// what of it could be followed.
Followed followPicture(const AVFilterContext *sink, PictureFacts &p);

// The tool's field order for a first picture.
AVFieldOrder fieldOrderOf(const PictureFacts &p, AVCodecID codec);

} // namespace vidmaro::engine::task
