// A task's encoder stage: each stream's encoder opened with its options checked, the pictures'
// rate decided (VideoSync.cpp), the video output hook and the preview, and the frames encoded
// and handed to the muxer. Run by the thread that runs the task.

#include "engine/TaskRuntime.h"
#include "engine/media/Bgra.h"
#include "engine/media/Owners.h"
#include "engine/task/PictureFacts.h"
#include "engine/task/VideoSync.h"

#include <cstring>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vidmaro::engine::task {

void Runtime::setupEncoder(OutStream &os, const AVCodec *codec)
{
    os.encoder.ctx.reset(avcodec_alloc_context3(codec));
    if (!os.encoder.ctx)
        fail("Out of memory");
    AVCodecContext *e = os.encoder.ctx.get();
    const InputFile &f = inputs[os.input];
    if (os.type == 'v') {
        e->width = av_buffersink_get_w(os.filter.sink);
        e->height = av_buffersink_get_h(os.filter.sink);
        e->pix_fmt = AVPixelFormat(av_buffersink_get_format(os.filter.sink));
        AVRational sar = av_buffersink_get_sample_aspect_ratio(os.filter.sink);
        if (out.aspect.num > 0)
            sar = av_mul_q(out.aspect, AVRational{e->height, e->width});
        e->sample_aspect_ratio = sar;
        AVRational fr = out.frameRate.num > 0 ? out.frameRate : av_buffersink_get_frame_rate(os.filter.sink);
        if (fr.num <= 0 || fr.den <= 0)
            fr = {25, 1};
        if (codec->supported_framerates && out.frameRate.num <= 0)
            fr = codec->supported_framerates[av_find_nearest_q_idx(fr, codec->supported_framerates)];
        else if (codec->supported_framerates) {
            const AVRational near =
                codec->supported_framerates[av_find_nearest_q_idx(fr, codec->supported_framerates)];
            if (av_cmp_q(near, fr) != 0)
                fr = near; // mpeg1/2 video take only their standard rates
        }
        if (codec->id == AV_CODEC_ID_MPEG4 && fr.num > 65535) {
            av_reduce(&fr.num, &fr.den, fr.num, fr.den, 65535);
        }
        os.encoder.frameRate = fr;
        e->time_base = av_inv_q(fr);
        e->framerate = fr;
        if (os.decoder.ctx) {
            e->color_range = os.decoder.ctx->color_range;
            e->color_primaries = os.decoder.ctx->color_primaries;
            e->color_trc = os.decoder.ctx->color_trc;
            e->colorspace = os.decoder.ctx->colorspace;
            e->chroma_sample_location = os.decoder.ctx->chroma_sample_location;
        }
        // The tool describes the stream as its first picture is after the filters: interlaced
        // sources keep their field order, a converted picture has the range it was converted
        // to. Where the graph holds a filter not followed here, the stream stays described by
        // its decoder; the set-up check needs none of it.
        if (os.decoder.ctx && os.ist && !dryRun) {
            const InputSettings &is = f.in->parsed;
            media::DictionaryPtr opts;
            for (const auto &[k, v] : is.formatOpts.items)
                av_dict_set(media::DictionaryRef(opts), k.c_str(), v.c_str(), 0);
            if (is.width > 0)
                av_dict_set(media::DictionaryRef(opts), "video_size",
                            (std::to_string(is.width) + "x" + std::to_string(is.height)).c_str(), 0);
            if (!is.pixFmt.empty())
                av_dict_set(media::DictionaryRef(opts), "pixel_format", is.pixFmt.c_str(), 0);
            // Whether a graph can be followed does not depend on the picture: the source is read
            // again only for one that can.
            PictureFacts any;
            const Followed can = followPicture(os.filter.sink, any);
            std::optional<PictureFacts> p;
            if (can.fields || can.colour)
                p = firstPictureFacts(f.ic.get(), os.ist, os.decoder.ctx->codec, opts.get());
            if (p) {
                followPicture(os.filter.sink, *p);
                if (can.colour) {
                    e->color_range = p->range;
                    e->color_primaries = p->primaries;
                    e->color_trc = p->trc;
                    e->colorspace = p->space;
                    e->chroma_sample_location = p->chroma;
                }
                if (can.fields)
                    e->field_order = fieldOrderOf(*p, codec->id);
            }
        }
        const AVOutputFormat *of = oc->oformat;
        if (!strcmp(of->name, "avi"))
            os.encoder.sync.mode = Sync::Vfr;
        else if (of->flags & AVFMT_VARIABLE_FPS)
            os.encoder.sync.mode = Sync::Vfr;
        else
            os.encoder.sync.mode = Sync::Cfr;
        if (os.encoder.sync.mode == Sync::Cfr && (f.frameInput || f.ic->nb_streams == 1))
            os.encoder.sync.mode = Sync::Vscfr;
        if (out.videoTag)
            e->codec_tag = out.videoTag;
    } else {
        e->sample_fmt = AVSampleFormat(av_buffersink_get_format(os.filter.sink));
        e->sample_rate = av_buffersink_get_sample_rate(os.filter.sink);
        check(av_buffersink_get_ch_layout(os.filter.sink, &e->ch_layout), "channel layout");
        e->time_base = {1, e->sample_rate};
        if (out.audioTag)
            e->codec_tag = out.audioTag;
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    media::DictionaryPtr opts(codecOptionsFor(out.codecOpts, codec, os.type, true, os.typeIndex));
    if (!av_dict_get(opts.get(), "threads", nullptr, 0))
        av_dict_set(media::DictionaryRef(opts), "threads", dryRun ? "1" : "auto", 0);
    const int r = avcodec_open2(e, codec, media::DictionaryRef(opts));
    if (r < 0) {
        // Name the option whose value the encoder refused (a NaN, a value beyond its range).
        const media::CodecPtr probe(avcodec_alloc_context3(codec));
        for (const AVDictionaryEntry *o = nullptr;
             probe && (o = av_dict_get(opts.get(), "", o, AV_DICT_IGNORE_SUFFIX));) {
            const int set = av_opt_set(probe.get(), o->key, o->value, AV_OPT_SEARCH_CHILDREN);
            if (set < 0 && set != AVERROR_OPTION_NOT_FOUND)
                fail(std::string("Invalid value '") + o->value + "' for option '" + o->key + "' of encoder '" +
                     codec->name + "': " + errText(set));
        }
        if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) &&
            e->strict_std_compliance > FF_COMPLIANCE_EXPERIMENTAL)
            fail(std::string("The encoder '") + codec->name +
                 "' is experimental but experimental codecs are not enabled, add '-strict -2' if "
                 "you want to use it.");
        fail(std::string("Error while opening encoder '") + codec->name +
             "' - maybe incorrect parameters such as bit_rate, rate, width or height: " + errText(r));
    }
    if (const AVDictionaryEntry *left = av_dict_get(opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        fail("Option " + std::string(left->key) + " not found.");
    if (os.type == 'a' && e->frame_size > 0 &&
        !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(os.filter.sink, unsigned(e->frame_size)); // fixed-size encoders
    os.muxer.st = avformat_new_stream(oc, nullptr);
    if (!os.muxer.st)
        fail("Out of memory");
    check(avcodec_parameters_from_context(os.muxer.st->codecpar, e), "stream parameters");
    os.muxer.st->time_base = e->time_base;
    if (os.type == 'v') {
        os.muxer.st->avg_frame_rate = os.encoder.frameRate;
        os.muxer.st->sample_aspect_ratio = e->sample_aspect_ratio;
    }
    os.muxer.copyLimit = out.duration;
}

void Runtime::encode(OutStream &os, AVFrame *f)
{
    int r = avcodec_send_frame(os.encoder.ctx.get(), f);
    if (r < 0 && r != AVERROR_EOF)
        fail(std::string(os.type == 'v' ? "Video" : "Audio") + " encoding failed: " + errText(r));
    while (true) {
        r = avcodec_receive_packet(os.encoder.ctx.get(), pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            fail(std::string(os.type == 'v' ? "Video" : "Audio") + " encoding failed: " + errText(r));
        if (os.type == 'v') {
            size_t size = 0;
            if (const uint8_t *q = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size); q && size >= 4)
                os.encoder.quality = float(AV_RL32(q)) / FF_QP2LAMBDA;
            if (pkt->duration <= 0)
                pkt->duration = 1;
        }
        av_packet_rescale_ts(pkt, os.encoder.ctx->time_base, os.muxer.st->time_base);
        mux(os, pkt);
        av_packet_unref(pkt);
    }
}

// Gives f a picture of its own from the stream's pool, keeping its properties but not its
// pixels: the hook's result is converted over every pixel anyway, and a copy of a picture that
// is still shared (with the last frame kept for duplicates) would be wasted work.
void Runtime::takeFreshPicture(OutStream &os, AVFrame *f)
{
    const AVPixelFormat fmt = AVPixelFormat(f->format);
    int lines[4] = {0, 0, 0, 0};
    check(av_image_fill_linesizes(lines, fmt, f->width), "picture");
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i) {
        lines[i] = FFALIGN(lines[i], 64);
        strides[i] = lines[i];
    }
    size_t planes[4] = {0, 0, 0, 0};
    check(av_image_fill_plane_sizes(planes, fmt, f->height, strides), "picture");
    const size_t total = planes[0] + planes[1] + planes[2] + planes[3];
    if (os.hook.pool && os.hook.poolSize != total)
        os.hook.pool.reset();
    if (!os.hook.pool) {
        os.hook.pool.reset(av_buffer_pool_init(total, nullptr));
        os.hook.poolSize = total;
    }
    const media::FramePtr fresh = media::allocFrame();
    if (!fresh || !os.hook.pool || !(fresh->buf[0] = av_buffer_pool_get(os.hook.pool.get())))
        fail("Out of memory for the hook picture");
    fresh->format = f->format;
    fresh->width = f->width;
    fresh->height = f->height;
    const int r = av_image_fill_pointers(fresh->data, fmt, f->height, fresh->buf[0]->data, lines);
    for (int i = 0; i < 4; ++i)
        fresh->linesize[i] = lines[i];
    check(r < 0 ? r : av_frame_copy_props(fresh.get(), f), "picture");
    av_frame_unref(f);
    av_frame_move_ref(f, fresh.get());
}

void Runtime::applyHook(OutStream &os, AVFrame *f, int64_t pts)
{
    const int w = f->width, h = f->height;
    const media::BgraResult made = media::toBgra(f, os.hook.image, os.hook.toBgra);
    if (made == media::BgraResult::NoImage)
        fail("Out of memory for the hook picture");
    if (made == media::BgraResult::NoScaler)
        fail("The hook picture cannot be made from this pixel format");
    THookInfo info;
    info.TaskIndex = ctl->taskIndex;
    info.Bitmap = &os.hook.image;
    info.FrameNumber = int32_t(os.encoder.frames + 1);
    info.PTS = pts;
    info.Update = true;
    info.StopHook = false;
    const bool ok = ctl->videoHook(info);
    if (info.StopHook)
        os.hook.stopped = true;
    if (!ok || !info.Update)
        return; // a failed hook leaves its frame as it was
    if (os.hook.image.width() != w || os.hook.image.height() != h || os.hook.image.format() != QImage::Format_ARGB32)
        return; // the hook replaced the picture by one that does not fit
    if (!av_frame_is_writable(f))
        takeFreshPicture(os, f);
    os.hook.fromBgra.reset(sws_getCachedContext(os.hook.fromBgra.release(), w, h, AV_PIX_FMT_BGRA, w, h, AVPixelFormat(f->format),
                                               SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!os.hook.fromBgra)
        fail("The hook picture cannot be written back to this pixel format");
    const uint8_t *src[4] = {os.hook.image.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {int(os.hook.image.bytesPerLine()), 0, 0, 0};
    sws_scale(os.hook.fromBgra.get(), src, srcStride, 0, h, f->data, f->linesize);
}

// Frame-rate conversion at the encoder's time base, as the tool does it: constant rate
// duplicates and drops, variable rate only drops frames that would collide. f is null at the end
// of the stream, where a constant rate repeats the last frame as often as it was lately repeated.
void Runtime::videoOut(OutStream &os, AVFrame *f)
{
    const AVRational stb = av_buffersink_get_time_base(os.filter.sink);
    const AVRational etb = os.encoder.ctx->time_base;
    int64_t nbFrames = 1, nb0Frames = 0;
    if (!f) {
        nbFrames = nb0Frames = endOfStreamRepeats(os.encoder.sync);
        if (nbFrames <= 0 || !os.encoder.last)
            return;
    } else {
        if (f->pts == AV_NOPTS_VALUE)
            f->pts = os.encoder.sync.anyOut ? av_rescale_q(os.encoder.sync.nextPts, etb, stb) : 0;
        // Without a filter of the user's, the tool takes the source picture's own duration.
        int64_t ownTicks = 0;
        if (out.videoFilter.empty() && os.ist && f->pkt_duration > 0 && !os.stamps.headerRateWrong)
            ownTicks = lrint(double(f->pkt_duration) * av_q2d(os.ist->time_base) / av_q2d(etb));
        const InputFile &in = inputs[size_t(os.input)];
        const double known = in.ic && in.ic->duration > 0 ? double(in.ic->duration) / AV_TIME_BASE : 0;
        const VideoSyncStep step =
            videoSyncStep(os.encoder.sync, syncTicks(f->pts, stb, etb),
                          syncDuration(av_buffersink_get_frame_rate(os.filter.sink), etb, ownTicks), etb, known);
        nbFrames = step.copies;
        nb0Frames = step.repeatsOfLast;
        if (step.tooLarge) {
            av_log(&os.logCtx, AV_LOG_ERROR, "%" PRId64 " frame duplication too large, skipping\n", nbFrames - 1);
            return;
        }
        if (nbFrames > 1) {
            dupFrames += nbFrames - 1;
            if (dupFrames > dupWarning) {
                av_log(&os.logCtx, AV_LOG_WARNING, "More than %" PRId64 " frames duplicated\n", dupWarning);
                dupWarning *= 10;
            }
        }
    }
    for (int64_t i = 0; i < nbFrames; ++i) {
        if (pastRecordingTime(os, os.encoder.sync.nextPts)) {
            closeStream(os);
            return;
        }
        // A long run of duplicates stays responsive: progress goes on and a stop ends it.
        if (i > 0) {
            if (stopRequested())
                break;
            progress(false);
        }
        AVFrame *src = (i < nb0Frames && os.encoder.last) ? os.encoder.last.get() : f;
        const media::FramePtr copy(av_frame_clone(src));
        if (!copy)
            fail("Out of memory");
        AVFrame *o = copy.get();
        o->pts = os.encoder.sync.nextPts;
        o->pict_type = AV_PICTURE_TYPE_NONE;
        o->quality = os.encoder.ctx->global_quality; // -q: encoders with a fixed quality read it per frame
        // Without a hook attached there is no picture to make for it.
        if (!dryRun && task.videoOutputHook && ctl && ctl->videoHook && !os.hook.stopped &&
            (!ctl->hookAttached || ctl->hookAttached()))
            applyHook(os, o, av_rescale_q(o->pts, etb, AV_TIME_BASE_Q));
        if (!dryRun && ctl && ctl->preview)
            ctl->preview(o);
        encode(os, o);
        ++os.encoder.sync.nextPts;
        ++os.encoder.frames;
        os.encoder.sync.anyOut = true;
    }
    if (!f)
        return;
    if (!os.encoder.last)
        os.encoder.last = media::allocFrame();
    av_frame_unref(os.encoder.last.get());
    av_frame_ref(os.encoder.last.get(), f);
}

void Runtime::audioOut(OutStream &os, AVFrame *f)
{
    const AVRational stb = av_buffersink_get_time_base(os.filter.sink);
    if (f->pts != AV_NOPTS_VALUE)
        f->pts = av_rescale_q(f->pts, stb, os.encoder.ctx->time_base);
    if (pastRecordingTime(os, f->pts)) {
        closeStream(os);
        return;
    }
    encode(os, f);
    ++os.encoder.frames;
}

void Runtime::closeStream(OutStream &os)
{
    if (os.finished)
        return;
    os.finished = true;
    if (os.encoder.ctx)
        encode(os, nullptr);
}

// -t also ends a stream at the encoder, counted in output time from 0, as the tool does: a
// stream whose first frames came late (a seek that landed past the target) still ends there.
bool Runtime::pastRecordingTime(const OutStream &os, int64_t pts) const
{
    return out.duration != kNoTime && pts != AV_NOPTS_VALUE &&
           av_compare_ts(pts, os.encoder.ctx->time_base, out.duration, AV_TIME_BASE_Q) >= 0;
}

} // namespace vidmaro::engine::task
