/*
 * Builds the filter chain that task::uprightPieces gives for a stream's display matrix, and runs
 * pictures through it in a private filter graph. The constructor joins the pieces into graph text
 * and notes whether the sides swap. turn builds the graph on first use and rebuilds it whenever a
 * picture's size, format or sample aspect differs from the ones it was built for. After a failure
 * the graph is dropped, so the next picture rebuilds it.
 */
#include "engine/media/Upright.h"

#include "engine/task/FilterPieces.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace vidmaro::engine::media {

std::optional<std::array<int32_t, 9>> displayMatrixOf(const AVStream *st)
{
    if (!st)
        return std::nullopt;
    size_t size = 0;
    const auto *dm = reinterpret_cast<const int32_t *>(
        av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // Side data shorter than nine int32 values is treated as no matrix.
    if (!dm || size < 9 * sizeof(int32_t))
        return std::nullopt;
    std::array<int32_t, 9> m;
    std::copy(dm, dm + 9, m.begin());
    return m;
}

UprightTurn::UprightTurn(const std::optional<std::array<int32_t, 9>> &matrix)
{
    if (!matrix)
        return;
    // FSwaps flips with each transpose, so two transposes cancel out, and it ends true only for an
    // odd count.
    for (const task::FilterPiece &p : task::uprightPieces(*matrix)) {
        if (!FFilters.empty())
            FFilters += ',';
        // Pieces are joined by commas into one chain, each written as name or name=args.
        FFilters += p.args.empty() ? p.name : p.name + '=' + p.args;
        // Every transpose trades the sides; the rotate filter keeps the picture's size.
        FSwaps = FSwaps != (p.name == "transpose");
    }
}

void UprightTurn::uprightSize(int &width, int &height) const
{
    if (FSwaps)
        std::swap(width, height);
}

AVRational UprightTurn::uprightAspect(AVRational sar) const
{
    // A quarter turn inverts the pixel shape, so 4/3 becomes 3/4. An unknown or invalid aspect
    // such as 0/1 is returned unchanged.
    if (FSwaps && sar.num > 0 && sar.den > 0)
        return AVRational{sar.den, sar.num};
    return sar;
}

bool UprightTurn::build(const AVFrame *f)
{
    FGraph.reset(avfilter_graph_alloc());
    FSource = FSink = nullptr;
    // FFormat -1 keeps turn from treating a graph that was left half built as matching, so the
    // next picture builds again.
    FFormat = -1;
    if (!FGraph)
        return false;
    // The turn is cheap: no threads of its own beside the caller's.
    FGraph->nb_threads = 1;
    char args[256];
    // Time stamps pass in AV_TIME_BASE units. A negative aspect numerator becomes 0 and a
    // denominator becomes at least 1, so an unknown aspect goes in as 0/1.
    snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", f->width,
             f->height, f->format, AV_TIME_BASE, std::max(f->sample_aspect_ratio.num, 0),
             std::max(f->sample_aspect_ratio.den, 1));
    if (avfilter_graph_create_filter(&FSource, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                     FGraph.get()) < 0 ||
        avfilter_graph_create_filter(&FSink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                     FGraph.get()) < 0)
        return false;
    AVFilterInOut *ins = nullptr, *outs = nullptr;
    const int r = avfilter_graph_parse2(FGraph.get(), FFilters.c_str(), &ins, &outs);
    // These owners free the open ends on every path, whether the checks below succeed or not.
    InOutPtr insOwner(ins), outsOwner(outs);
    // The parsed chain must have exactly one open input and one open output, linked to the buffer
    // source and the sink, before the graph is configured.
    if (r < 0 || !ins || ins->next || !outs || outs->next ||
        avfilter_link(FSource, 0, ins->filter_ctx, unsigned(ins->pad_idx)) < 0 ||
        avfilter_link(outs->filter_ctx, unsigned(outs->pad_idx), FSink, 0) < 0 ||
        avfilter_graph_config(FGraph.get(), nullptr) < 0) {
        FGraph.reset();
        return false;
    }
    FWidth = f->width;
    FHeight = f->height;
    FFormat = f->format;
    FAspect = f->sample_aspect_ratio;
    return true;
}

bool UprightTurn::turn(AVFrame *f)
{
    if (!active())
        return true;
    if (!FGraph || f->width != FWidth || f->height != FHeight || f->format != FFormat ||
        av_cmp_q(f->sample_aspect_ratio, FAspect) != 0) {
        if (!build(f)) {
            av_frame_unref(f);
            return false;
        }
    }
    // One picture in, the same picture turned out: the filters keep no picture back.
    if (av_buffersrc_add_frame_flags(FSource, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        av_frame_unref(f);
        FGraph.reset();
        return false;
    }
    av_frame_unref(f);
    // A sink with no frame ready counts as a failure here: the graph is dropped and f stays empty.
    if (av_buffersink_get_frame(FSink, f) < 0) {
        FGraph.reset();
        return false;
    }
    return true;
}

} // namespace vidmaro::engine::media
