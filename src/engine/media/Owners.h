#pragma once
// Owners for the FFmpeg objects the engine holds: each frees its object the one way FFmpeg wants
// it freed, so no path out of a function (an early return, an exception) leaks or frees twice.
// An owner belongs to whoever holds it; these add no locking.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vidmaro::engine::media {

struct InputDeleter {
    // An input context opened by avformat_open_input; closing it also closes its file.
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
struct ScalerDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct InOutDeleter {
    // The open ends avfilter_graph_parse2 hands back.
    void operator()(AVFilterInOut *io) const { avfilter_inout_free(&io); }
};
struct DictionaryDeleter {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

inline FramePtr allocFrame()
{
    return FramePtr(av_frame_alloc());
}
inline PacketPtr allocPacket()
{
    return PacketPtr(av_packet_alloc());
}

// For FFmpeg calls that fill or replace a dictionary through AVDictionary **: the owner gives its
// dictionary up for the call and takes back what the call leaves.
class DictionaryRef {
public:
    explicit DictionaryRef(DictionaryPtr &owner) : FOwner(owner), FRaw(owner.release()) {}
    ~DictionaryRef() { FOwner.reset(FRaw); }
    DictionaryRef(const DictionaryRef &) = delete;
    DictionaryRef &operator=(const DictionaryRef &) = delete;
    operator AVDictionary **() { return &FRaw; }

private:
    DictionaryPtr &FOwner;
    AVDictionary *FRaw;
};

} // namespace vidmaro::engine::media
