// A task's filter chains: the graph each output stream's frames go through (the user's filters,
// rotation, trim, scale and formats for the encoder), rebuilt when the decoded frames change their
// shape, and the frames pushed in and drained. Run by the thread that runs the task.

#include "engine/FileName.h"
#include "engine/FrameInput.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "engine/TaskRuntime.h"
#include "engine/media/Upright.h"
#include "engine/task/FilterPieces.h"
#include "engine/task/VideoSync.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vidmaro::engine::task {

// What the stream's chain is made of: the source's turn, the input's and output's options and
// the encoder the stream gets (or has).
FilterChainPlan Runtime::chainPlan(const OutStream &os) const
{
    const InputSettings &is = inputs[os.input].in->parsed;
    FilterChainPlan p;
    p.type = os.type;
    if (os.type == 'v')
        p.displayMatrix = media::displayMatrixOf(os.ist);
    p.inputSeek = is.seek;
    p.inputDuration = is.duration;
    p.volume = out.volume;
    p.userFilter = os.type == 'v' ? out.videoFilter : out.audioFilter;
    p.width = out.width;
    p.height = out.height;
    p.pixFmt = out.pixFmt;
    p.sampleRate = out.sampleRate;
    p.channels = out.channels;
    p.outputSeek = out.seek;
    p.outputDuration = out.duration;
    const std::string &want = os.codecName;
    // The encoder is looked up by name for its format lists; with no codec, encoderFormats gives
    // empty lists and the format pieces drop out.
    p.encoder = encoderFormats(
        findEncoder(want, oc, task.outputName, os.type == 'v' ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO));
    // Set only on a rebuild after a mid-stream change: the plan then carries what the encoder was
    // opened with, so the new graph ends in exactly that size, pixel format, sample format, rate
    // and layout.
    if (os.encoder.ctx) {
        OpenedEncoder e;
        e.width = os.encoder.ctx->width;
        e.height = os.encoder.ctx->height;
        e.pixFmt = os.encoder.ctx->pix_fmt;
        e.sampleFmt = os.encoder.ctx->sample_fmt;
        e.sampleRate = os.encoder.ctx->sample_rate;
        char buf[256] = {0};
        // The layout text fills a zeroed 256-byte buffer, so a long description is cut but stays
        // terminated.
        av_channel_layout_describe(&os.encoder.ctx->ch_layout, buf, sizeof buf);
        e.layout = buf;
        p.opened = e;
    }
    return p;
}

void Runtime::setupGraph(OutStream &os)
{
    os.filter.graph.reset(avfilter_graph_alloc());
    if (!os.filter.graph)
        fail("Out of memory");
    const InputFile &f = inputs[os.input];
    const InputSettings &is = f.in->parsed;
    std::string swsFlags;
    // Options are joined as key=value with ':', so {flags: lanczos, param0: 3} gives
    // "flags=lanczos:param0=3"; with none, bicubic scaling is used.
    for (const auto &[k, v] : out.swsOpts.items)
        swsFlags += (swsFlags.empty() ? "" : ":") + k + "=" + v;
    if (swsFlags.empty())
        swsFlags = "flags=bicubic";
    // The graph gets its own heap copy, since swsFlags goes away when this method returns.
    os.filter.graph->scale_sws_opts = av_strdup(swsFlags.c_str());
    std::string swr;
    for (const auto &[k, v] : out.swrOpts.items)
        swr += (swr.empty() ? "" : ":") + k + "=" + v;
    if (!swr.empty())
        av_opt_set(os.filter.graph.get(), "aresample_swr_opts", swr.c_str(), 0);
    // A thread count of 0 lets libavfilter choose.
    os.filter.graph->nb_threads = 0;

    char args[512];
    if (os.type == 'v') {
        AVRational tb, fr, sar{0, 1};
        int w, h;
        AVPixelFormat pf;
        // Pictures handed in directly arrive as BGRA at a fixed size and rate; the time base is
        // the inverse of the rate, so one picture is one tick (30/1 gives 1/30).
        if (f.frameInput) {
            w = f.fiWidth;
            h = f.fiHeight;
            pf = AV_PIX_FMT_BGRA;
            fr = f.fiRate;
            tb = av_inv_q(fr);
        } else {
            w = os.filter.srcWidth;
            h = os.filter.srcHeight;
            pf = AVPixelFormat(os.filter.srcFormat);
            tb = os.ist->time_base;
            // An input -r wins over the rate guessed from the container and stream.
            if (is.frameRate.num > 0) {
                fr = is.frameRate;
            } else {
                fr = inputFrameRate(av_guess_frame_rate(f.ic.get(), os.ist, nullptr), os.ist->r_frame_rate);
            }
            sar = os.filter.srcAspect;
        }
        // A zero denominator is not a usable fraction for the buffer source, so it becomes 0/1, an
        // unknown aspect.
        if (sar.den == 0)
            sar = {0, 1};
        snprintf(args, sizeof args,
                 "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d", w,
                 h, int(pf), tb.num, tb.den, sar.num, sar.den, fr.num, fr.den ? fr.den : 1);
        check(avfilter_graph_create_filter(&os.filter.src, avfilter_get_by_name("buffer"), "src", args,
                                           nullptr, os.filter.graph.get()),
              "video source filter");
        check(avfilter_graph_create_filter(&os.filter.sink, avfilter_get_by_name("buffersink"), "sink",
                                           nullptr, nullptr, os.filter.graph.get()),
              "video sink filter");
    } else {
        // Sound enters the graph counted in samples, as the tool feeds it (see decodePacket).
        char layout[256] = {0};
        av_channel_layout_describe(&os.filter.srcLayout.layout, layout, sizeof layout);
        snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                 os.filter.srcRate, os.filter.srcRate, av_get_sample_fmt_name(AVSampleFormat(os.filter.srcFormat)), layout);
        check(avfilter_graph_create_filter(&os.filter.src, avfilter_get_by_name("abuffer"), "src", args,
                                           nullptr, os.filter.graph.get()),
              "audio source filter");
        check(avfilter_graph_create_filter(&os.filter.sink, avfilter_get_by_name("abuffersink"), "sink",
                                           nullptr, nullptr, os.filter.graph.get()),
              "audio sink filter");
    }
    // The pieces come from the same plan a rebuild uses; their warnings (such as a pixel format
    // swapped for the encoder's nearest) go to the stream's log.
    const FilterPieces pieces = listFilterPieces(chainPlan(os));
    for (const std::string &w : pieces.warnings)
        av_log(&os.logCtx, AV_LOG_WARNING, "%s\n", w.c_str());
    const std::string &user = pieces.user;

    AVFilterContext *last = os.filter.src;
    unsigned lastPad = 0;
    int n = 0;
    // Each piece is linked after the previous output. The counter gives every automatic filter its
    // own instance name, so two scales become auto_scale_0 and auto_scale_1.
    auto append = [&](const std::string &name, const std::string &a) {
        AVFilterContext *c = nullptr;
        const AVFilter *flt = avfilter_get_by_name(name.c_str());
        if (!flt)
            fail("No such filter: '" + name + "'");
        check(avfilter_graph_create_filter(&c, flt, ("auto_" + name + "_" + std::to_string(n++)).c_str(),
                                           a.c_str(), nullptr, os.filter.graph.get()),
              "Error initializing filter '" + name + "' with args '" + a + "'");
        check(avfilter_link(last, lastPad, c, 0), "filter link");
        last = c;
        lastPad = 0;
    };
    for (const FilterPiece &p : pieces.before)
        append(p.name, p.args);
    // The user's string sits between the before and after pieces: its one open input takes the
    // last before-piece, and its one open output feeds the first after-piece.
    if (!user.empty()) {
        AVFilterInOut *insRaw = nullptr, *outsRaw = nullptr;
        const int r = avfilter_graph_parse2(os.filter.graph.get(), user.c_str(), &insRaw, &outsRaw);
        // The in/out lists are owned here before any check, so they are released on the failing
        // paths too.
        const media::InOutPtr ins(insRaw), outsIo(outsRaw);
        if (r < 0)
            fail("Error parsing the filter graph '" + user + "': " + errText(r));
        if (!ins || ins->next || !outsIo || outsIo->next)
            fail("Simple filtergraph '" + user +
                 "' must have exactly 1 input and 1 output; use a filter graph with [in] and [out]");
        check(avfilter_link(last, lastPad, ins->filter_ctx, unsigned(ins->pad_idx)), "filter graph input");
        last = outsIo->filter_ctx;
        lastPad = unsigned(outsIo->pad_idx);
    }
    for (const FilterPiece &p : pieces.after)
        append(p.name, p.args);
    check(avfilter_link(last, lastPad, os.filter.sink, 0), "filter link");
    // Configuring the graph negotiates formats between the linked filters; any mismatch fails
    // here, before a frame is pushed.
    check(avfilter_graph_config(os.filter.graph.get(), nullptr), "Error configuring the filter graph");
}

// An unknown aspect, however it is written.
AVRational knownAspect(AVRational a)
{
    // Any aspect with a non-positive part (0/0, -1/1, 4/0) becomes 0/1, so all unknown aspects
    // compare as equal and do not trigger a rebuild.
    return a.num > 0 && a.den > 0 ? a : AVRational{0, 1};
}

const char *pixName(int f)
{
    const char *n = av_get_pix_fmt_name(AVPixelFormat(f));
    // An unknown format has no name; "none" keeps the %s in the log messages valid.
    return n ? n : "none";
}

const char *sampleName(int f)
{
    const char *n = av_get_sample_fmt_name(AVSampleFormat(f));
    return n ? n : "none";
}

bool Runtime::graphNeedsRebuild(const OutStream &os, const AVFrame *f) const
{
    // Pictures handed in directly have no input stream and never cause a rebuild; otherwise a
    // changed format alone is enough.
    if (!os.ist || f->format != os.filter.srcFormat)
        return os.ist != nullptr;
    if (os.type == 'v')
        return f->width != os.filter.srcWidth || f->height != os.filter.srcHeight ||
               av_cmp_q(knownAspect(f->sample_aspect_ratio), knownAspect(os.filter.srcAspect)) != 0;
    return f->sample_rate != os.filter.srcRate || av_channel_layout_compare(&f->ch_layout, &os.filter.srcLayout.layout) != 0;
}

// The decoded stream changed its picture size, pixel format or aspect, or its sample rate,
// format or channel layout in the middle: the graph's source is built again for the new frames,
// as the tool does, while its output side keeps what the encoder was opened with.
void Runtime::rebuildGraph(OutStream &os, const AVFrame *f)
{
    // The log shows both shapes, for example "1920x1080 yuv420p SAR 1:1" to "1280x720 yuv420p SAR
    // 1:1".
    char before[128], after[128];
    if (os.type == 'v') {
        snprintf(before, sizeof before, "%dx%d %s SAR %d:%d", os.filter.srcWidth, os.filter.srcHeight, pixName(os.filter.srcFormat),
                 os.filter.srcAspect.num, os.filter.srcAspect.den);
        snprintf(after, sizeof after, "%dx%d %s SAR %d:%d", f->width, f->height, pixName(f->format),
                 f->sample_aspect_ratio.num, f->sample_aspect_ratio.den);
    } else {
        char l1[64] = {0}, l2[64] = {0};
        av_channel_layout_describe(&os.filter.srcLayout.layout, l1, sizeof l1);
        av_channel_layout_describe(&f->ch_layout, l2, sizeof l2);
        snprintf(before, sizeof before, "%d Hz %s %s", os.filter.srcRate, sampleName(os.filter.srcFormat), l1);
        snprintf(after, sizeof after, "%d Hz %s %s", f->sample_rate, sampleName(f->format), l2);
    }
    av_log(&os.logCtx, AV_LOG_WARNING,
           "Input stream #%d:%d changed from %s to %s: the filter graph is set up again\n", os.input,
           os.streamIndex, before, after);
    // Checked before the old graph is dropped, so an unusable frame ends the task without building
    // a graph from it.
    if (os.type == 'v' && (f->width <= 0 || f->height <= 0 || !av_pix_fmt_desc_get(AVPixelFormat(f->format))))
        fail("The video stream of the input changed to a frame size or pixel format that cannot be used");
    if (os.type == 'a' && (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0 ||
                           !av_get_sample_fmt_name(AVSampleFormat(f->format))))
        fail("The audio stream of the input changed to a sample rate or format that cannot be used");
    // Dropping the graph frees all its filters; src and sink pointed into it and are cleared with
    // it.
    os.filter.graph.reset();
    os.filter.src = os.filter.sink = nullptr;
    // The new frame's shape becomes the reference that graphNeedsRebuild compares later frames
    // against.
    os.filter.srcFormat = f->format;
    if (os.type == 'v') {
        os.filter.srcWidth = f->width;
        os.filter.srcHeight = f->height;
        os.filter.srcAspect = knownAspect(f->sample_aspect_ratio);
    } else {
        os.filter.srcRate = f->sample_rate;
        av_channel_layout_uninit(&os.filter.srcLayout.layout);
        check(av_channel_layout_copy(&os.filter.srcLayout.layout, &f->ch_layout), "channel layout");
    }
    setupGraph(os);
    // The new sink does not keep the earlier setting, so a fixed-frame-size encoder is again fed
    // exactly frame_size samples per frame.
    if (os.type == 'a' && os.encoder.ctx->frame_size > 0 &&
        !(os.encoder.ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(os.filter.sink, unsigned(os.encoder.ctx->frame_size));
}

void Runtime::pushFrame(OutStream &os, AVFrame *f)
{
    // After the stream has ended, frames are still taken and released, so the caller's frame is
    // always left empty.
    if (os.finished || os.filter.inputDone) {
        av_frame_unref(f);
        return;
    }
    // The old graph is drained first because it still holds frames in the old shape that belong
    // before the new ones.
    if (graphNeedsRebuild(os, f)) {
        // What the old graph still holds goes out first.
        drain(os);
        // Draining can end the stream (for example by reaching -t), and then there is nothing to
        // rebuild for.
        if (os.finished) {
            av_frame_unref(f);
            return;
        }
        rebuildGraph(os, f);
    }
    const int r = av_buffersrc_add_frame_flags(os.filter.src, f, 0);
    av_frame_unref(f);
    // End of file from the source is not an error: the source had already been closed.
    if (r < 0 && r != AVERROR_EOF)
        fail("Error while feeding the filter graph: " + errText(r));
    // Draining after each push keeps few frames waiting in the graph.
    drain(os);
}

void Runtime::drain(OutStream &os)
{
    // The loop runs until the graph wants more input (EAGAIN), reaches its end, or the stream is
    // finished.
    while (!os.filter.graphEof && !os.finished) {
        // A graph can give many frames for one input frame: progress goes on, a stop ends it.
        // What the graph holds at the stop is still written (the frames read before the stop
        // belong in the file), up to a bound, so that a graph making frames without end does
        // not hold up the stop.
        progress(false);
        const bool stopping = stopRequested();
        // kFramesAfterStop is a count shared over all streams and calls, so the frames written
        // after a stop are bounded in total.
        if (stopping && framesAfterStop >= kFramesAfterStop)
            break;
        const int r = av_buffersink_get_frame_flags(os.filter.sink, filtered, 0);
        if (r == AVERROR(EAGAIN))
            break;
        if (stopping && r >= 0)
            ++framesAfterStop;
        if (r == AVERROR_EOF) {
            os.filter.graphEof = true;
            // At the graph's end, video gets a null frame so a constant rate can repeat its last
            // frame. This is skipped on a stop, and closeStream then flushes the encoder.
            if (os.type == 'v' && !stopRequested())
                videoOut(os, nullptr);
            closeStream(os);
            break;
        }
        if (r < 0)
            fail("Error while filtering: " + errText(r));
        if (os.type == 'v')
            videoOut(os, filtered);
        else
            audioOut(os, filtered);
        // The frame is emptied so the next av_buffersink_get_frame_flags can fill it again.
        av_frame_unref(filtered);
    }
}

} // namespace vidmaro::engine::task
