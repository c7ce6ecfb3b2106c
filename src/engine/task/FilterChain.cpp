// A task's filter chains: the graph each output stream's frames go through (the user's filters,
// rotation, trim, scale and formats for the encoder), rebuilt when the decoded frames change their
// shape, and the frames pushed in and drained. Run by the thread that runs the task.

#include "engine/FileName.h"
#include "engine/FrameInput.h"
#include "engine/OutputReservation.h"
#include "engine/PartFile.h"
#include "engine/TaskRuntime.h"
#include "engine/task/VideoSync.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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

std::string joinList(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &x : v) {
        if (!s.empty())
            s += '|';
        s += x;
    }
    return s;
}

void Runtime::setupGraph(OutStream &os)
{
    os.graph = avfilter_graph_alloc();
    if (!os.graph)
        fail("Out of memory");
    const InputFile &f = inputs[os.input];
    const InputSettings &is = f.in->parsed;
    std::string swsFlags;
    for (const auto &[k, v] : out.swsOpts.items)
        swsFlags += (swsFlags.empty() ? "" : ":") + k + "=" + v;
    if (swsFlags.empty())
        swsFlags = "flags=bicubic";
    os.graph->scale_sws_opts = av_strdup(swsFlags.c_str());
    std::string swr;
    for (const auto &[k, v] : out.swrOpts.items)
        swr += (swr.empty() ? "" : ":") + k + "=" + v;
    if (!swr.empty())
        av_opt_set(os.graph, "aresample_swr_opts", swr.c_str(), 0);
    os.graph->nb_threads = 0;

    char args[512];
    std::vector<std::pair<std::string, std::string>> pre, post;
    std::string user;
    if (os.type == 'v') {
        AVRational tb, fr, sar{0, 1};
        int w, h;
        AVPixelFormat pf;
        if (f.frameInput) {
            w = f.fiWidth;
            h = f.fiHeight;
            pf = AV_PIX_FMT_BGRA;
            fr = f.fiRate;
            tb = av_inv_q(fr);
        } else {
            w = os.srcWidth;
            h = os.srcHeight;
            pf = AVPixelFormat(os.srcFormat);
            tb = os.ist->time_base;
            if (is.frameRate.num > 0) {
                fr = is.frameRate;
            } else {
                fr = inputFrameRate(av_guess_frame_rate(f.ic, os.ist, nullptr), os.ist->r_frame_rate);
            }
            sar = os.srcAspect;
        }
        if (sar.den == 0)
            sar = {0, 1};
        snprintf(args, sizeof args,
                 "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d", w,
                 h, int(pf), tb.num, tb.den, sar.num, sar.den, fr.num, fr.den ? fr.den : 1);
        check(avfilter_graph_create_filter(&os.src, avfilter_get_by_name("buffer"), "src", args,
                                           nullptr, os.graph),
              "video source filter");
        check(avfilter_graph_create_filter(&os.sink, avfilter_get_by_name("buffersink"), "sink",
                                           nullptr, nullptr, os.graph),
              "video sink filter");
        // Sources with a display matrix (phone videos) are turned upright, as the tool does.
        if (os.ist) {
            const auto *dm = reinterpret_cast<const int32_t *>(
                av_stream_get_side_data(os.ist, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
            if (dm) {
                double theta = -std::round(av_display_rotation_get(dm));
                theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
                if (std::fabs(theta - 90) < 1.0)
                    pre.push_back({"transpose", dm[3] > 0 ? "cclock_flip" : "clock"});
                else if (std::fabs(theta - 180) < 1.0) {
                    if (dm[0] < 0)
                        pre.push_back({"hflip", ""});
                    if (dm[4] < 0)
                        pre.push_back({"vflip", ""});
                } else if (std::fabs(theta - 270) < 1.0)
                    pre.push_back({"transpose", dm[3] < 0 ? "clock_flip" : "cclock"});
                else if (std::fabs(theta) > 1.0)
                    pre.push_back({"rotate", fmtDouble(theta * M_PI / 180)});
            }
        }
        if (is.seek != kNoTime || is.duration != kNoTime) {
            std::string t;
            if (is.seek != kNoTime)
                t = "start=0";
            if (is.duration != kNoTime)
                t += (t.empty() ? "" : ":") + std::string("duration=") + std::to_string(is.duration) + "us";
            pre.push_back({"trim", t});
        }
        user = out.videoFilter;
        if (out.width > 0)
            post.push_back({"scale", std::to_string(out.width) + ":" + std::to_string(out.height)});
    } else {
        // Sound enters the graph counted in samples, as the tool feeds it (see decodePacket).
        char layout[256] = {0};
        av_channel_layout_describe(&os.srcLayout, layout, sizeof layout);
        snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                 os.srcRate, os.srcRate, av_get_sample_fmt_name(AVSampleFormat(os.srcFormat)), layout);
        check(avfilter_graph_create_filter(&os.src, avfilter_get_by_name("abuffer"), "src", args,
                                           nullptr, os.graph),
              "audio source filter");
        check(avfilter_graph_create_filter(&os.sink, avfilter_get_by_name("abuffersink"), "sink",
                                           nullptr, nullptr, os.graph),
              "audio sink filter");
        if (is.seek != kNoTime || is.duration != kNoTime) {
            std::string t;
            if (is.seek != kNoTime)
                t = "start=0";
            if (is.duration != kNoTime)
                t += (t.empty() ? "" : ":") + std::string("duration=") + std::to_string(is.duration) + "us";
            pre.push_back({"atrim", t});
        }
        if (out.volume != 256)
            pre.push_back({"volume", fmtDouble(out.volume / 256.0)});
        user = out.audioFilter;
    }
    // Output side: size, formats the encoder takes, -t and output -ss.
    const std::string &want = os.type == 'v' ? out.videoCodec : out.audioCodec;
    const AVCodec *codec =
        findEncoder(want, oc, task.outputName, os.type == 'v' ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
    if (os.enc && os.type == 'v') {
        // A graph built again for changed input keeps giving the encoder what it was opened with.
        if (out.width <= 0)
            post.push_back({"scale", std::to_string(os.enc->width) + ":" + std::to_string(os.enc->height)});
        post.push_back({"format", std::string("pix_fmts=") + av_get_pix_fmt_name(os.enc->pix_fmt)});
    } else if (os.enc) {
        char buf[256];
        av_channel_layout_describe(&os.enc->ch_layout, buf, sizeof buf);
        post.push_back({"aformat", std::string("sample_fmts=") + av_get_sample_fmt_name(os.enc->sample_fmt) +
                                       ":sample_rates=" + std::to_string(os.enc->sample_rate) +
                                       ":channel_layouts=" + buf});
    } else if (os.type == 'v') {
        std::vector<std::string> fmts;
        if (!out.pixFmt.empty()) {
            AVPixelFormat pf = av_get_pix_fmt(out.pixFmt.c_str());
            if (codec && codec->pix_fmts) {
                bool ok = false;
                for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                    ok = ok || *p == pf;
                if (!ok) {
                    const AVPixelFormat best =
                        avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, pf, 0, nullptr);
                    av_log(&os.logCtx, AV_LOG_WARNING,
                           "Incompatible pixel format '%s' for codec '%s', auto-selecting format '%s'\n",
                           out.pixFmt.c_str(), codec->name, av_get_pix_fmt_name(best));
                    pf = best;
                }
            }
            fmts.push_back(av_get_pix_fmt_name(pf));
        } else if (codec && codec->pix_fmts) {
            for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                fmts.push_back(av_get_pix_fmt_name(*p));
        }
        if (!fmts.empty())
            post.push_back({"format", "pix_fmts=" + joinList(fmts)});
    } else {
        std::string a;
        if (codec && codec->sample_fmts) {
            std::vector<std::string> v;
            for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
                v.push_back(av_get_sample_fmt_name(*p));
            a = "sample_fmts=" + joinList(v);
        }
        std::vector<std::string> rates;
        if (out.sampleRate > 0)
            rates.push_back(std::to_string(out.sampleRate));
        else if (codec && codec->supported_samplerates)
            for (const int *r = codec->supported_samplerates; *r; ++r)
                rates.push_back(std::to_string(*r));
        if (!rates.empty())
            a += (a.empty() ? "" : ":") + std::string("sample_rates=") + joinList(rates);
        std::vector<std::string> layouts;
        char buf[256];
        if (out.channels > 0) {
            AVChannelLayout cl{};
            av_channel_layout_default(&cl, out.channels);
            av_channel_layout_describe(&cl, buf, sizeof buf);
            layouts.push_back(buf);
        } else if (codec && codec->ch_layouts) {
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
                av_channel_layout_describe(l, buf, sizeof buf);
                layouts.push_back(buf);
            }
        }
        if (!layouts.empty())
            a += (a.empty() ? "" : ":") + std::string("channel_layouts=") + joinList(layouts);
        if (!a.empty())
            post.push_back({"aformat", a});
    }
    const char *trimName = os.type == 'v' ? "trim" : "atrim";
    if (out.seek != kNoTime) {
        post.push_back({trimName, "start=" + std::to_string(out.seek) + "us"});
        post.push_back({os.type == 'v' ? "setpts" : "asetpts",
                        "PTS-" + fmtDouble(double(out.seek) / 1e6) + "/TB"});
    }
    if (out.duration != kNoTime)
        post.push_back({trimName, "duration=" + std::to_string(out.duration) + "us"});

    AVFilterContext *last = os.src;
    unsigned lastPad = 0;
    int n = 0;
    auto append = [&](const std::string &name, const std::string &a) {
        AVFilterContext *c = nullptr;
        const AVFilter *flt = avfilter_get_by_name(name.c_str());
        if (!flt)
            fail("No such filter: '" + name + "'");
        check(avfilter_graph_create_filter(&c, flt, ("auto_" + name + "_" + std::to_string(n++)).c_str(),
                                           a.c_str(), nullptr, os.graph),
              "Error initializing filter '" + name + "' with args '" + a + "'");
        check(avfilter_link(last, lastPad, c, 0), "filter link");
        last = c;
        lastPad = 0;
    };
    for (const auto &[name, a] : pre)
        append(name, a);
    if (!user.empty()) {
        AVFilterInOut *ins = nullptr, *outsIo = nullptr;
        const int r = avfilter_graph_parse2(os.graph, user.c_str(), &ins, &outsIo);
        if (r < 0) {
            avfilter_inout_free(&ins);
            avfilter_inout_free(&outsIo);
            fail("Error parsing the filter graph '" + user + "': " + errText(r));
        }
        const bool simple = ins && !ins->next && outsIo && !outsIo->next;
        if (!simple) {
            avfilter_inout_free(&ins);
            avfilter_inout_free(&outsIo);
            fail("Simple filtergraph '" + user +
                 "' must have exactly 1 input and 1 output; use a filter graph with [in] and [out]");
        }
        const int l1 = avfilter_link(last, lastPad, ins->filter_ctx, unsigned(ins->pad_idx));
        last = outsIo->filter_ctx;
        lastPad = unsigned(outsIo->pad_idx);
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outsIo);
        check(l1, "filter graph input");
    }
    for (const auto &[name, a] : post)
        append(name, a);
    check(avfilter_link(last, lastPad, os.sink, 0), "filter link");
    check(avfilter_graph_config(os.graph, nullptr), "Error configuring the filter graph");
}

// An unknown aspect, however it is written.
AVRational knownAspect(AVRational a)
{
    return a.num > 0 && a.den > 0 ? a : AVRational{0, 1};
}

const char *pixName(int f)
{
    const char *n = av_get_pix_fmt_name(AVPixelFormat(f));
    return n ? n : "none";
}

const char *sampleName(int f)
{
    const char *n = av_get_sample_fmt_name(AVSampleFormat(f));
    return n ? n : "none";
}

bool Runtime::graphNeedsRebuild(const OutStream &os, const AVFrame *f) const
{
    if (!os.ist || f->format != os.srcFormat)
        return os.ist != nullptr;
    if (os.type == 'v')
        return f->width != os.srcWidth || f->height != os.srcHeight ||
               av_cmp_q(knownAspect(f->sample_aspect_ratio), knownAspect(os.srcAspect)) != 0;
    return f->sample_rate != os.srcRate || av_channel_layout_compare(&f->ch_layout, &os.srcLayout) != 0;
}

// The decoded stream changed its picture size, pixel format or aspect, or its sample rate,
// format or channel layout in the middle: the graph's source is built again for the new frames,
// as the tool does, while its output side keeps what the encoder was opened with.
void Runtime::rebuildGraph(OutStream &os, const AVFrame *f)
{
    char before[128], after[128];
    if (os.type == 'v') {
        snprintf(before, sizeof before, "%dx%d %s SAR %d:%d", os.srcWidth, os.srcHeight, pixName(os.srcFormat),
                 os.srcAspect.num, os.srcAspect.den);
        snprintf(after, sizeof after, "%dx%d %s SAR %d:%d", f->width, f->height, pixName(f->format),
                 f->sample_aspect_ratio.num, f->sample_aspect_ratio.den);
    } else {
        char l1[64] = {0}, l2[64] = {0};
        av_channel_layout_describe(&os.srcLayout, l1, sizeof l1);
        av_channel_layout_describe(&f->ch_layout, l2, sizeof l2);
        snprintf(before, sizeof before, "%d Hz %s %s", os.srcRate, sampleName(os.srcFormat), l1);
        snprintf(after, sizeof after, "%d Hz %s %s", f->sample_rate, sampleName(f->format), l2);
    }
    av_log(&os.logCtx, AV_LOG_WARNING,
           "Input stream #%d:%d changed from %s to %s: the filter graph is set up again\n", os.input,
           os.streamIndex, before, after);
    if (os.type == 'v' && (f->width <= 0 || f->height <= 0 || !av_pix_fmt_desc_get(AVPixelFormat(f->format))))
        fail("The video stream of the input changed to a frame size or pixel format that cannot be used");
    if (os.type == 'a' && (f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0 ||
                           !av_get_sample_fmt_name(AVSampleFormat(f->format))))
        fail("The audio stream of the input changed to a sample rate or format that cannot be used");
    avfilter_graph_free(&os.graph);
    os.src = os.sink = nullptr;
    os.srcFormat = f->format;
    if (os.type == 'v') {
        os.srcWidth = f->width;
        os.srcHeight = f->height;
        os.srcAspect = knownAspect(f->sample_aspect_ratio);
    } else {
        os.srcRate = f->sample_rate;
        av_channel_layout_uninit(&os.srcLayout);
        check(av_channel_layout_copy(&os.srcLayout, &f->ch_layout), "channel layout");
    }
    setupGraph(os);
    if (os.type == 'a' && os.enc->frame_size > 0 &&
        !(os.enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
        av_buffersink_set_frame_size(os.sink, unsigned(os.enc->frame_size));
}

void Runtime::pushFrame(OutStream &os, AVFrame *f)
{
    if (os.finished || os.inputDone) {
        av_frame_unref(f);
        return;
    }
    if (graphNeedsRebuild(os, f)) {
        // What the old graph still holds goes out first.
        drain(os);
        if (os.finished) {
            av_frame_unref(f);
            return;
        }
        rebuildGraph(os, f);
    }
    const int r = av_buffersrc_add_frame_flags(os.src, f, 0);
    av_frame_unref(f);
    if (r < 0 && r != AVERROR_EOF)
        fail("Error while feeding the filter graph: " + errText(r));
    drain(os);
}

} // namespace vidmaro::engine::task
