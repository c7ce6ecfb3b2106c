// A task's decoder stage: each stream's decoder opened for its source, packets decoded into
// frames with the time stamps the tool gives them (sound smoothed to whole samples), decoding
// errors counted, and the end of a stream drained. Run by the thread that runs the task.

#include "engine/TaskRuntime.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace vidmaro::engine::task {

// The decoder of the stream's source, opened as the tool opens it; what it gives is what the
// filter graph's source is first built for.
void Runtime::openDecoder(OutStream &os)
{
    const InputSettings &is = inputs[os.input].in->parsed;
    const std::string forced = os.type == 'v' ? is.videoDecoder : os.type == 'a' ? is.audioDecoder : std::string();
    const AVCodec *dc = forced.empty() ? avcodec_find_decoder(os.ist->codecpar->codec_id)
                                       : avcodec_find_decoder_by_name(forced.c_str());
    if (!dc)
        fail(std::string("No decoder for the ") + (os.type == 'v' ? "video" : os.type == 'a' ? "audio" : "subtitle") +
             " stream (" + avcodec_get_name(os.ist->codecpar->codec_id) + ")");
    os.decoder.ctx.reset(avcodec_alloc_context3(dc));
    if (!os.decoder.ctx)
        fail("Out of memory");
    check(avcodec_parameters_to_context(os.decoder.ctx.get(), os.ist->codecpar), "decoder parameters");
    os.decoder.ctx->pkt_timebase = os.ist->time_base;
    if (os.type == 'v')
        os.decoder.ctx->framerate = os.ist->avg_frame_rate; // as the tool starts it; a decoder may put its own
    media::DictionaryPtr opts(codecOptionsFor(is.codecOpts, dc, os.type, false));
    // The set-up check opens the codecs only to see that they open: one thread is enough
    // there and keeps the check cheap.
    if (!av_dict_get(opts.get(), "threads", nullptr, 0))
        av_dict_set(media::DictionaryRef(opts), "threads", dryRun ? "1" : "auto", 0);
    const int r = avcodec_open2(os.decoder.ctx.get(), dc, media::DictionaryRef(opts));
    check(r, std::string("Error while opening decoder ") + dc->name);
    if (os.type == 'v' && (os.decoder.ctx->width <= 0 || os.decoder.ctx->pix_fmt == AV_PIX_FMT_NONE))
        fail("The video stream of the input has no known frame size or pixel format");
    if (os.type == 'a' && (os.decoder.ctx->sample_rate <= 0 || os.decoder.ctx->sample_fmt == AV_SAMPLE_FMT_NONE))
        fail("The audio stream of the input has no known sample rate or format");
    if (os.type == 'v') {
        os.filter.srcWidth = os.decoder.ctx->width;
        os.filter.srcHeight = os.decoder.ctx->height;
        os.filter.srcFormat = os.decoder.ctx->pix_fmt;
        os.filter.srcAspect = av_guess_sample_aspect_ratio(inputs[os.input].ic.get(), os.ist, nullptr);
    } else if (os.type == 'a') {
        os.filter.srcRate = os.decoder.ctx->sample_rate;
        os.filter.srcFormat = os.decoder.ctx->sample_fmt;
        av_channel_layout_uninit(&os.filter.srcLayout.layout);
        if (os.decoder.ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&os.filter.srcLayout.layout, os.decoder.ctx->ch_layout.nb_channels);
        else
            check(av_channel_layout_copy(&os.filter.srcLayout.layout, &os.decoder.ctx->ch_layout), "channel layout");
    }
}

// One packet through the decoder (p null: the end of the stream), in steps as the tool takes
// them, so that the stream's clock moves as the tool's does: the first step sends the packet,
// every step receives at most one frame. The frames received.
int64_t Runtime::decodePacket(OutStream &os, AVPacket *p)
{
    StreamClock &c = os.stamps.clock;
    const AVRational tb = os.ist->time_base;
    if (p && p->duration > 0 && p->pts != AV_NOPTS_VALUE && os.stamps.prevPktPts != AV_NOPTS_VALUE &&
        p->pts - os.stamps.prevPktPts > p->duration)
        os.decoder.audioTsLast = AV_NOPTS_VALUE; // a gap in the sound: no smoothing across it
    if (p)
        os.stamps.prevPktPts = p->pts;
    beginPacket(c, os.stamps.firstDts, p ? p->pts : kNoStamp, p ? p->dts : kNoStamp);
    const AVCodecParserContext *parser = av_stream_get_parser(os.ist);
    int64_t frames = 0;
    // With threads the decoder reports a damaged packet when its frame is due, and while it is
    // flushed at the end: an error ends neither the packet's frames nor the flush. A decoder
    // that keeps failing without end is given up.
    int errorsInRow = 0;
    for (bool first = true;; first = false) {
        if (!p && !first)
            beginPacket(c, os.stamps.firstDts, kNoStamp, kNoStamp); // each frame of the end is a step of its own
        beginDecodeStep(c);
        int r = os.decoder.drained ? AVERROR_EOF : 0; // a drained decoder takes nothing more
        if (first && r == 0) {
            // Pictures are decoded with the dts the stream is expected at, as the tool does.
            if (p && os.type == 'v')
                p->dts = c.dts == kNoStamp ? AV_NOPTS_VALUE : av_rescale_q(c.dts, AV_TIME_BASE_Q, tb);
            r = avcodec_send_packet(os.decoder.ctx.get(), p);
            if (r < 0 && r != AVERROR_EOF && !p) {
                ++decodeErrors;
                av_log(&os.logCtx, AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", os.input,
                       os.streamIndex, errText(r).c_str());
                r = avcodec_send_packet(os.decoder.ctx.get(), nullptr); // already draining: the frames are received below
            }
            if (r == AVERROR_EOF || !p)
                r = 0;
        }
        if (r >= 0)
            r = avcodec_receive_frame(os.decoder.ctx.get(), frame);
        const bool got = r >= 0;
        if (os.type == 'v') {
            // The decoder may have learnt its rate from this packet: asked after the step.
            // A rate the time stamps contradict (a damaged header) does not stretch the pictures:
            // neither through the rate nor through the packet durations the demuxer took from it.
            const int64_t packetUs =
                p && p->duration && !os.stamps.headerRateWrong ? av_rescale_q(p->duration, tb, AV_TIME_BASE_Q) : 0;
            const AVRational rate = inputFrameRate(os.decoder.ctx->framerate, os.ist->r_frame_rate);
            const int64_t durationUs = pictureDuration(
                packetUs, rate, parser ? parser->repeat_pict + 1 : os.decoder.ctx->ticks_per_frame,
                os.decoder.ctx->ticks_per_frame);
            endVideoStep(c, first || !p || got, durationUs, got,
                         got ? frame->best_effort_timestamp : kNoStamp,
                         got && !os.stamps.headerRateWrong ? frame->pkt_duration : 0);
        } else if (got) {
            soundFrameDecoded(c, frame->nb_samples, os.decoder.ctx->sample_rate);
        }
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            // A damaged packet is skipped, as the tool does; the stream goes on.
            ++decodeErrors;
            av_log(&os.logCtx, AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", os.input, os.streamIndex,
                   errText(r).c_str());
            if (p || ++errorsInRow >= 1000)
                break;
            continue;
        }
        errorsInRow = 0;
        ++frames;
        ++decodeOk;
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            av_log(&os.logCtx, AV_LOG_WARNING, "Corrupt decoded frame in stream #%d:%d\n", os.input,
                   os.streamIndex);
        if (os.type == 'v') {
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                frame->pts = frame->best_effort_timestamp;
            if (os.ist->sample_aspect_ratio.num)
                frame->sample_aspect_ratio = os.ist->sample_aspect_ratio;
        } else {
            if (frame->sample_rate <= 0 || frame->nb_samples <= 0) {
                av_frame_unref(frame);
                continue;
            }
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
                const int n = frame->ch_layout.nb_channels;
                av_channel_layout_uninit(&frame->ch_layout);
                av_channel_layout_default(&frame->ch_layout, n);
            }
            // The frame's own time, else its packet's, else where the stream is expected.
            AVRational frameTb = tb;
            if (frame->pts == AV_NOPTS_VALUE) {
                if (p && first && p->pts != AV_NOPTS_VALUE) {
                    frame->pts = p->pts;
                } else {
                    frame->pts = c.dts == kNoStamp ? AV_NOPTS_VALUE : c.dts;
                    frameTb = AV_TIME_BASE_Q;
                }
            }
            // Counted in samples and kept continuous across small jitter of the container's
            // time stamps (MP3 or AC3 in AVI), as the tool does; without this the sound's time
            // stamps can run backwards at the muxer.
            const AVRational sr{1, frame->sample_rate};
            if (os.filter.srcRate != frame->sample_rate)
                os.decoder.audioTsLast = AV_NOPTS_VALUE;
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts =
                    av_rescale_delta(frameTb, frame->pts, sr, frame->nb_samples, &os.decoder.audioTsLast, sr);
        }
        pushFrame(os, frame);
        if (stopRequested())
            break;
    }
    return frames;
}

// The end of a stream's input: the decoder is drained into the graph and the graph ended. The
// frames the drain gave.
int64_t Runtime::endInputStream(OutStream &os)
{
    if (os.filter.inputDone || os.copy || os.type == 's') {
        os.filter.inputDone = true;
        if (os.copy || os.type == 's')
            os.finished = true;
        return 0;
    }
    const int64_t frames = os.decoder.ctx ? decodePacket(os, nullptr) : 0;
    os.decoder.drained = true;
    if (!os.finished) {
        const int r = av_buffersrc_add_frame_flags(os.filter.src, nullptr, 0);
        if (r < 0 && r != AVERROR_EOF)
            fail("Error while closing the filter graph: " + errText(r));
    }
    os.filter.inputDone = true;
    drain(os);
    // A graph that still waits for something (a second source) is ended here.
    closeStream(os);
    return frames;
}

} // namespace vidmaro::engine::task
