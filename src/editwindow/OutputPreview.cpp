/*
 * Turns the output's option text into a Plan, then renders one decoded picture through a
 * libavfilter graph built the way the output is encoded. planOf only reads the text through the
 * engine's parser. render builds a fresh graph on each call: a buffer source fed with the picture
 * as BGRA, a fixed 4:2:0 format step, the output's "-vf" graph unless the video is copied, an
 * optional scale to the encoder's size and the target pixel format, then a buffer sink. One frame
 * goes in, followed by the end of the stream; one frame comes out and is converted back to a
 * 32-bit QImage. Nothing outlives a call: the RAII holders free the graph, the frames and the
 * parse lists on every return path.
 */
#include "editwindow/OutputPreview.h"

#include "engine/EncoderOptions.h"
#include "engine/media/Bgra.h"

#include <QStringList>

#include <cstring>
#include <memory>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace vidmaro::preview {

namespace {

// Deleters for std::unique_ptr. The FFmpeg free functions take the pointer's address and null it,
// so each deleter passes the address of its own local copy.
struct GraphFree {
    void operator()(AVFilterGraph *g) const { avfilter_graph_free(&g); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct InOutFree {
    void operator()(AVFilterInOut *io) const { avfilter_inout_free(&io); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

// Gives the message for an FFmpeg error code; the buffer is zeroed so it is terminated before
// av_strerror fills it.
QString avText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Parses a chain or graph with one open input and one open output and links it after *last.
QString linkAfter(AVFilterGraph *graph, AVFilterContext **last, unsigned *lastPad, const QByteArray &text)
{
    AVFilterInOut *ins = nullptr, *outs = nullptr;
    // avfilter_graph_parse2 adds the parsed filters to graph and returns the pads left unlinked as
    // two lists. The owners on the next line free both lists on every return, including when
    // parsing fails.
    const int r = avfilter_graph_parse2(graph, text.constData(), &ins, &outs);
    InOutPtr insOwner(ins), outsOwner(outs);
    if (r < 0)
        return QStringLiteral("Error parsing the filter graph '%1': %2")
            .arg(QString::fromUtf8(text), avText(r));
    // Exactly one open pad each way: a null list, or a list with a second entry in next, is
    // refused, because the chain must fit between one predecessor and one successor.
    if (!ins || ins->next || !outs || outs->next)
        return QStringLiteral("The filter graph '%1' must have exactly one input and one output")
            .arg(QString::fromUtf8(text));
    // Connects the pad left open by the previous chain to this chain's input. The out-parameters
    // then move to this chain's open output, so the next call attaches after it.
    const int l = avfilter_link(*last, *lastPad, ins->filter_ctx, unsigned(ins->pad_idx));
    if (l < 0)
        return QStringLiteral("Cannot link the filter graph '%1': %2")
            .arg(QString::fromUtf8(text), avText(l));
    *last = outs->filter_ctx;
    *lastPad = unsigned(outs->pad_idx);
    return {};
}

FramePtr frameFromImage(const QImage &source)
{
    // Format_ARGB32 and Format_RGB32 hold each pixel as a 32-bit 0xAARRGGBB value. On a
    // little-endian machine that lies in memory as B, G, R, A, the byte order AV_PIX_FMT_BGRA
    // names; any other format is converted first.
    const QImage img = source.format() == QImage::Format_ARGB32 || source.format() == QImage::Format_RGB32
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32);
    FramePtr f(av_frame_alloc());
    if (!f)
        return {};
    f->width = img.width();
    f->height = img.height();
    f->format = AV_PIX_FMT_BGRA;
    // FFmpeg's own padding: the filters may read whole blocks past a line's last pixel.
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return {};
    // Copied row by row because linesize may be wider than width × 4, and only the first width × 4
    // bytes of each line are pixels. Example: a 1919-pixel row copies 7676 bytes into a line that
    // may be longer.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(f->data[0] + y * f->linesize[0], img.constScanLine(y), size_t(img.width()) * 4);
    f->pts = 0;
    return f;
}

} // namespace

// The frame rate is inverted into a time base for the parser: 30000/1001 fps gives {1001, 30000}.
// A zero or negative part leaves ctx's own time base.
Plan planOf(const QByteArray &outputOptions, TRational sourceRate)
{
    Plan plan;
    engine::TargetContext ctx;
    if (sourceRate.num > 0 && sourceRate.den > 0)
        ctx.videoTimeBase = {sourceRate.den, sourceRate.num};
    engine::OutputSettings out;
    std::string error;
    if (!engine::parseOutputText(outputOptions, ctx, &out, &error)) {
        plan.error = QString::fromStdString(error);
        return plan;
    }
    // Only the codec name "copy" marks the picture as passed through. render then skips both the
    // output's graph and the scale.
    plan.copy = out.videoCodec == "copy";
    plan.graph = QString::fromStdString(out.videoFilter);
    if (out.width > 0 && out.height > 0)
        plan.frameSize = QSize(out.width, out.height);
    plan.pixFmt = QString::fromStdString(out.pixFmt);
    // Scaler options are joined as key=value pairs separated by colons, in the order of
    // out.swsOpts.items: {flags: lanczos, sws_dither: none} gives "flags=lanczos:sws_dither=none".
    for (const auto &[key, value] : out.swsOpts.items)
        plan.swsFlags += (plan.swsFlags.isEmpty() ? QString() : QStringLiteral(":")) +
                         QString::fromStdString(key) + QLatin1Char('=') + QString::fromStdString(value);
    return plan;
}

Result render(const QImage &frame, const Plan &plan, TRational sampleAspect)
{
    Result res;
    if (frame.isNull()) {
        res.error = QStringLiteral("No picture");
        return res;
    }
    if (!plan.error.isEmpty()) {
        res.error = plan.error;
        return res;
    }
    FramePtr in = frameFromImage(frame);
    GraphPtr graph(avfilter_graph_alloc());
    if (!in || !graph) {
        res.error = QStringLiteral("Out of memory");
        return res;
    }
    graph->nb_threads = 1;
    // scale_sws_opts is the option string that every scaler in the graph gets, including those
    // inserted automatically. av_strdup gives the graph its own copy, which avfilter_graph_free
    // releases.
    const QByteArray sws = plan.swsFlags.isEmpty() ? QByteArray("flags=bicubic") : plan.swsFlags.toUtf8();
    graph->scale_sws_opts = av_strdup(sws.constData());

    // A sample aspect with a non-positive part goes in as 0/1, so {0, 0} gives pixel_aspect=0/1
    // and {4, 3} gives 4/3.
    const int sarNum = sampleAspect.num > 0 && sampleAspect.den > 0 ? sampleAspect.num : 0;
    const int sarDen = sarNum ? sampleAspect.den : 1;
    // The source's arguments describe the incoming picture: its size, BGRA given by its numeric
    // pixel-format id, a 1/25 time base to match pts 0, and the sample aspect.
    const QByteArray args = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/25:pixel_aspect=%4/%5")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(int(AV_PIX_FMT_BGRA))
                                .arg(sarNum)
                                .arg(sarDen)
                                .toUtf8();
    AVFilterContext *src = nullptr, *sink = nullptr;
    int r = avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.constData(),
                                         nullptr, graph.get());
    if (r >= 0)
        r = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph.get());
    if (r < 0) {
        res.error = QStringLiteral("Cannot make the preview's filter graph: ") + avText(r);
        return res;
    }

    // As the engine: the decoded 4:2:0 picture (upright already), the output's graph, the size
    // the encoder is given, the encoder's pixel format.
    const QString pixFmt = plan.pixFmt.isEmpty() ? QStringLiteral("yuv420p") : plan.pixFmt;
    const QString pre = QStringLiteral("format=pix_fmts=yuv420p");
    QString post;
    // A scale is added only when the picture is re-encoded and the output sets a valid, non-empty
    // size; the final format step is always added.
    if (!plan.copy && plan.frameSize.isValid() && !plan.frameSize.isEmpty())
        post = QStringLiteral("scale=%1:%2,").arg(plan.frameSize.width()).arg(plan.frameSize.height());
    post += QStringLiteral("format=pix_fmts=") + pixFmt;

    // last and lastPad mark the open output pad that the next chain attaches to; they start at the
    // buffer source's only pad.
    AVFilterContext *last = src;
    unsigned lastPad = 0;
    QString error = linkAfter(graph.get(), &last, &lastPad, pre.toUtf8());
    if (error.isEmpty() && !plan.copy && !plan.graph.isEmpty())
        error = linkAfter(graph.get(), &last, &lastPad, plan.graph.toUtf8());
    if (error.isEmpty())
        error = linkAfter(graph.get(), &last, &lastPad, post.toUtf8());
    // Each step runs only while no error is recorded, so the message returned is the first
    // failure's.
    if (error.isEmpty() && (r = avfilter_link(last, lastPad, sink, 0)) < 0)
        error = QStringLiteral("Cannot link the preview's filter graph: ") + avText(r);
    // Configuration negotiates formats and sizes across the whole chain and inserts conversions
    // where they are needed.
    if (error.isEmpty() && (r = avfilter_graph_config(graph.get(), nullptr)) < 0)
        error = QStringLiteral("Error configuring the filter graph: ") + avText(r);
    if (!error.isEmpty()) {
        res.error = error;
        return res;
    }

    // One picture in, the end of the stream after it: filters that wait for a next picture
    // (deinterlacing) give theirs at the end.
    if ((r = av_buffersrc_add_frame_flags(src, in.get(), AV_BUFFERSRC_FLAG_KEEP_REF)) < 0 ||
        (r = av_buffersrc_add_frame_flags(src, nullptr, 0)) < 0) {
        res.error = QStringLiteral("The preview's filter graph takes no picture: ") + avText(r);
        return res;
    }
    // With KEEP_REF the source took its own reference, so in stays with its FramePtr and is freed
    // on return; the null frame ended the stream. The sink's first frame is used, and any negative
    // code is reported with its message.
    FramePtr out(av_frame_alloc());
    if (!out || (r = av_buffersink_get_frame(sink, out.get())) < 0) {
        res.error = QStringLiteral("The preview's filter graph gives no picture: ") + avText(r);
        return res;
    }
    engine::media::ScalerPtr scaler;
    // Any result other than Ok clears the picture, so the null check below covers both kinds of
    // failure.
    if (engine::media::toBgra(out.get(), res.picture, scaler) != engine::media::BgraResult::Ok)
        res.picture = QImage();
    if (res.picture.isNull())
        res.error = QStringLiteral("The preview's picture cannot be converted");
    return res;
}

} // namespace vidmaro::preview
