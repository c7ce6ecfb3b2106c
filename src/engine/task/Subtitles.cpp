// A task's subtitles converted from one text format to another (SRT into mov_text for MP4, into
// WebVTT for WebM): each packet decoded into its cues and encoded again, shifted by an output
// -ss and ended by -t, as the tool does. Copied subtitles go through the muxer's stream copy.
// Run by the thread that runs the task.

#include "engine/TaskRuntime.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vidmaro::engine::task {

namespace {

constexpr int kKinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;

struct SubtitleFree {
    void operator()(AVSubtitle *s) const { avsubtitle_free(s); }
};

} // namespace

void Runtime::setupSubtitle(OutStream &os, const AVCodec *codec)
{
    if (!os.ist)
        fail("Subtitles need an input subtitle stream");
    const AVCodecDescriptor *in = avcodec_descriptor_get(os.ist->codecpar->codec_id);
    const AVCodecDescriptor *to = avcodec_descriptor_get(codec->id);
    const int inProps = in ? in->props & kKinds : 0, outProps = to ? to->props & kKinds : 0;
    if (inProps && outProps && inProps != outProps)
        fail("Subtitle encoding currently only possible from text to text or bitmap to bitmap");
    openDecoder(os);
    const AVCodecContext *dec = os.decoder.ctx.get();
    os.encoder.ctx.reset(avcodec_alloc_context3(codec));
    AVCodecContext *e = os.encoder.ctx.get();
    if (!e)
        fail("Out of memory");
    e->time_base = AV_TIME_BASE_Q;
    e->width = dec->width;
    e->height = dec->height;
    if (dec->subtitle_header && dec->subtitle_header_size > 0) {
        // The ASS code reads the header as a string: one more byte for its end.
        e->subtitle_header = static_cast<uint8_t *>(av_mallocz(size_t(dec->subtitle_header_size) + 1));
        if (!e->subtitle_header)
            fail("Out of memory");
        memcpy(e->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
        e->subtitle_header_size = dec->subtitle_header_size;
    }
    media::DictionaryPtr opts(codecOptionsFor(out.codecOpts, codec, 's', true, os.typeIndex));
    const int r = avcodec_open2(e, codec, media::DictionaryRef(opts));
    check(r, std::string("Error while opening encoder '") + codec->name + "'");
    if (const AVDictionaryEntry *left = av_dict_get(opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        fail("Option " + std::string(left->key) + " not found.");
    os.muxer.st = avformat_new_stream(oc, nullptr);
    if (!os.muxer.st)
        fail("Out of memory");
    check(avcodec_parameters_from_context(os.muxer.st->codecpar, e), "subtitle encoder parameters");
    os.muxer.st->time_base = e->time_base;
    if (subtitleBuffer.empty())
        subtitleBuffer.resize(1 << 20);
}

void Runtime::subtitlePacket(OutStream &os, AVPacket *p)
{
    if (os.finished)
        return;
    AVSubtitle decoded{};
    int got = 0;
    const int r = avcodec_decode_subtitle2(os.decoder.ctx.get(), &decoded, &got, p);
    if (r < 0) {
        ++decodeErrors;
        av_log(&os.logCtx, AV_LOG_ERROR, "Error while decoding a subtitle: %s\n", errText(r).c_str());
        return;
    }
    if (!got)
        return;
    ++decodeOk;
    const std::unique_ptr<AVSubtitle, SubtitleFree> held(&decoded);
    AVSubtitle &sub = decoded;
    if (sub.pts == AV_NOPTS_VALUE) {
        av_log(&os.logCtx, AV_LOG_WARNING, "A subtitle without a time stamp is left out\n");
        return;
    }
    // An output -ss leaves out the cues that begin before it, as the tool does.
    if (out.seek != kNoTime && sub.pts < out.seek)
        return;
    int64_t pts = sub.pts;
    if (out.seek != kNoTime)
        pts -= out.seek;
    if (out.duration != kNoTime && pts >= out.duration) {
        os.finished = true;
        return;
    }
    // The cue's own start moves into its time stamp: encoders take a start of 0.
    pts += av_rescale_q(sub.start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    int64_t endMs = int64_t(sub.end_display_time) - int64_t(sub.start_display_time);
    // A cue that began before an input -ss (a range's start) shows for what is left of it; the
    // tool would give it a time before the start that the muxers mend into nonsense.
    if (pts < 0) {
        endMs += pts / 1000;
        pts = 0;
        if (endMs <= 0)
            return;
    }
    sub.end_display_time = uint32_t(endMs);
    sub.start_display_time = 0;
    sub.pts = pts;
    const int size = avcodec_encode_subtitle(os.encoder.ctx.get(), subtitleBuffer.data(),
                                             int(subtitleBuffer.size()), &sub);
    if (size < 0)
        fail("Subtitle encoding failed");
    if (size == 0)
        return;
    const media::PacketPtr o = media::allocPacket();
    check(av_new_packet(o.get(), size), "subtitle packet");
    memcpy(o->data, subtitleBuffer.data(), size_t(size));
    const AVRational tb = os.muxer.st->time_base;
    o->pts = o->dts = av_rescale_q(pts, AV_TIME_BASE_Q, tb);
    o->duration = av_rescale_q(endMs, AVRational{1, 1000}, tb);
    mux(os, o.get());
    ++os.encoder.frames;
}

} // namespace vidmaro::engine::task
