#include "engine/task/PictureFacts.h"

#include "engine/media/Owners.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vidmaro::engine::task {

namespace {

// Packets read at most while looking for the first picture, of the stream and of the file:
// enough for a file whose pictures start damaged or behind a few seconds of sound, little
// enough that a stream without a decodable picture costs nothing noticeable.
constexpr int kPeekPackets = 500;
constexpr int kPeekReads = 5000;

// Filters that leave a picture's fields and colour description as they are, or change them only
// as followPicture knows.
bool keepsFacts(const char *name)
{
    static const char *const names[] = {
        "buffer", "buffersink", "format", "scale", "fps", "trim", "setpts", "crop", "pad", "transpose",
        "rotate", "hflip", "vflip", "null", "copy", "setsar", "setdar", "yadif", "bwdif", "w3fdif", "estdif",
        "hue", "eq", "unsharp", "hqdn3d", "boxblur", "gblur", "negate", "curves", "fade", "drawtext",
        "drawbox", "delogo", "overlay", "subtitles", "ass", "vignette", "noise", "deband", "setfield",
        "fieldorder"};
    for (const char *n : names)
        if (!strcmp(name, n))
            return true;
    return false;
}

bool isJpegRange(int format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

} // namespace

std::optional<PictureFacts> firstPictureFacts(const AVFormatContext *source, const AVStream *st,
                                              const AVCodec *decoder, const AVDictionary *opts)
{
    media::DictionaryPtr o;
    av_dict_copy(media::DictionaryRef(o), opts, 0);
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, source->url, source->iformat, media::DictionaryRef(o)) < 0)
        return std::nullopt;
    const media::InputPtr ic(raw);
    // Streams appear in the order the demuxer meets them, the same order as in the task's
    // reader; the id and codec make sure the number names the same stream.
    int index = -1;
    for (unsigned i = 0; i < ic->nb_streams && index < 0; ++i) {
        const AVStream *s = ic->streams[i];
        if (int(i) == st->index && s->id == st->id && s->codecpar->codec_id == st->codecpar->codec_id)
            index = int(i);
    }
    const media::CodecPtr dec(avcodec_alloc_context3(decoder));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return std::nullopt;
    dec->pkt_timebase = st->time_base;
    dec->thread_count = 1;
    // What this decoder finds, the task's own decoder finds again and reports.
    dec->log_level_offset = AV_LOG_TRACE + 8;
    // Only the description is wanted: the first picture as soon as it is decoded, without
    // waiting for the order of display and without the loop filter's work. (Skipping the
    // pictures after it would hold the first one back until the end of the file.)
    dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    dec->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(dec.get(), decoder, nullptr) < 0)
        return std::nullopt;
    const media::PacketPtr pkt(av_packet_alloc());
    const media::FramePtr frame(av_frame_alloc());
    if (!pkt || !frame)
        return std::nullopt;
    bool got = false, ended = false;
    for (int n = 0, reads = 0; !got && n < kPeekPackets && reads < kPeekReads; ++reads) {
        const int r = ended ? 0 : av_read_frame(ic.get(), pkt.get());
        if (r < 0 || ended) {
            if (!ended)
                avcodec_send_packet(dec.get(), nullptr); // what the decoder holds comes out
            ended = true;
        } else {
            // A stream found only while reading (MPEG-TS) is matched here.
            if (index < 0 && pkt->stream_index >= 0 && unsigned(pkt->stream_index) < ic->nb_streams) {
                const AVStream *s = ic->streams[pkt->stream_index];
                if (s->id == st->id && s->codecpar->codec_id == st->codecpar->codec_id)
                    index = pkt->stream_index;
            }
            const bool ours = pkt->stream_index == index;
            if (ours)
                ++n;
            const int sent = ours ? avcodec_send_packet(dec.get(), pkt.get()) : 0;
            av_packet_unref(pkt.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                continue; // a damaged packet: the next one may decode
        }
        const int r2 = avcodec_receive_frame(dec.get(), frame.get());
        if (r2 >= 0)
            got = true;
        else if (ended)
            break;
    }
    if (!got)
        return std::nullopt;
    PictureFacts p;
    p.interlaced = frame->interlaced_frame;
    p.topFirst = frame->top_field_first;
    p.range = frame->color_range;
    p.primaries = frame->color_primaries;
    p.trc = frame->color_trc;
    p.space = frame->colorspace;
    p.chroma = frame->chroma_location;
    return p;
}

// The first picture as it leaves the configured graph whose end is sink, followed from the
// source along the chain (the main input of a filter with more): a scaler that converts (another
// size or pixel format, or a range it was told) writes RGB pictures as RGB, takes the RGB matrix
// off others and writes the range it was told or converted to, full for RGB, grey and the JPEG
// formats, limited for other YUV; a deinterlacer gives progressive pictures, setfield the fields
// it names, fieldorder turns interlaced pictures to the order it names.
Followed followPicture(const AVFilterContext *sink, PictureFacts &p)
{
    std::vector<const AVFilterContext *> chain;
    for (const AVFilterContext *c = sink; c; c = c->nb_inputs > 0 && c->inputs[0] ? c->inputs[0]->src : nullptr) {
        if (!keepsFacts(c->filter->name))
            return {false, false};
        chain.push_back(c);
    }
    Followed followed;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const AVFilterContext *c = *it;
        const char *name = c->filter->name;
        if (!strcmp(name, "yadif") || !strcmp(name, "bwdif") || !strcmp(name, "w3fdif") || !strcmp(name, "estdif")) {
            p.interlaced = false;
            continue;
        }
        if (!strcmp(name, "setfield") || !strcmp(name, "fieldorder")) {
            const bool set = name[0] == 's';
            int64_t mode = 0; // setfield: -1 as it comes, 0 bottom first, 1 top first, 2 progressive
            if (av_opt_get_int(c->priv, set ? "mode" : "order", 0, &mode) < 0)
                followed.fields = false;
            if (set && mode == 2)
                p.interlaced = false;
            else if (set && mode >= 0)
                p.interlaced = true;
            if (p.interlaced && mode >= 0 && mode <= 1)
                p.topFirst = mode == 1;
            continue;
        }
        if (strcmp(name, "scale") || c->nb_inputs == 0 || c->nb_outputs == 0 || !c->inputs[0] || !c->outputs[0])
            continue;
        // A scaler told its output range writes that one; the colour after one told its
        // matrices is not followed here.
        int64_t outRange = 0;
        uint8_t *inMatrix = nullptr, *outMatrix = nullptr;
        const bool read = av_opt_get_int(c->priv, "out_range", 0, &outRange) >= 0 &&
                          av_opt_get(c->priv, "in_color_matrix", 0, &inMatrix) >= 0 &&
                          av_opt_get(c->priv, "out_color_matrix", 0, &outMatrix) >= 0;
        const bool plain = read && inMatrix && !strcmp(reinterpret_cast<const char *>(inMatrix), "auto") &&
                           (!outMatrix || !*outMatrix);
        av_free(inMatrix);
        av_free(outMatrix);
        if (!plain) {
            followed.colour = false;
            continue;
        }
        const AVFilterLink *in = c->inputs[0], *out = c->outputs[0];
        if (in->w == out->w && in->h == out->h && in->format == out->format && outRange == AVCOL_RANGE_UNSPECIFIED)
            continue; // passed through untouched
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(out->format));
        if (!d) {
            followed.colour = false;
            continue;
        }
        const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
        const bool grey = !rgb && d->nb_components < 3;
        if (rgb)
            p.space = AVCOL_SPC_RGB;
        else if (p.space == AVCOL_SPC_RGB)
            p.space = AVCOL_SPC_UNSPECIFIED;
        if (outRange != AVCOL_RANGE_UNSPECIFIED)
            p.range = outRange == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        else
            p.range = rgb || grey || isJpegRange(out->format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    return followed;
}

// Interlaced pictures are coded in frames whose top or bottom field comes first, MJPEG's fields
// stand one after the other.
AVFieldOrder fieldOrderOf(const PictureFacts &p, AVCodecID codec)
{
    if (!p.interlaced)
        return AV_FIELD_PROGRESSIVE;
    if (codec == AV_CODEC_ID_MJPEG)
        return p.topFirst ? AV_FIELD_TT : AV_FIELD_BB;
    return p.topFirst ? AV_FIELD_TB : AV_FIELD_BT;
}

} // namespace vidmaro::engine::task
