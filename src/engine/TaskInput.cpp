// One conversion task, its input side: opening the inputs, reading their packets, the time
// stamps as the tool corrects them, decoding and stream copy. The rest of the task is in
// EncoderTask.cpp; both share TaskRuntime.h.

#include "engine/TaskRuntime.h"

#include "engine/ReadLoss.h"
#include "engine/media/MediaInput.h"

#include <QThread>
#include <algorithm>
#include <cstring>
#include <optional>

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

namespace vidmaro::engine::task {

void Runtime::openInput(InputFile &f)
{
    const InputSettings &s = f.in->parsed;
    if (s.format == "frameinput") {
        f.frameInput = true;
        f.adapterId = frameInputIdentity(f.in->fileName);
        if (f.adapterId < 0)
            fail("No frame input adapter is known by the identity '" + shown(f.in->fileName) + "'");
        if (!s.inputType.empty() && s.inputType != "canvas")
            fail("Frame input: input_type '" + s.inputType + "' is not supported (only canvas)");
        if (!s.pixFmt.empty() && s.pixFmt != "bgra")
            fail("Frame input: pixel format '" + s.pixFmt + "' is not supported (only bgra)");
        if (s.width <= 0 || s.height <= 0)
            fail("Frame input needs the frame size (-s WxH)");
        f.fiWidth = s.width;
        f.fiHeight = s.height;
        if (s.frameRate.num > 0)
            f.fiRate = s.frameRate;
        return;
    }
    // An unknown demuxer name is refused by the open below.
    const AVInputFormat *ifmt = s.format.empty() ? nullptr : av_find_input_format(s.format.c_str());
    AVDictionary *opts = nullptr;
    for (const auto &[k, v] : s.formatOpts.items)
        av_dict_set(&opts, k.c_str(), v.c_str(), 0);
    if (s.width > 0)
        av_dict_set(&opts, "video_size", (std::to_string(s.width) + "x" + std::to_string(s.height)).c_str(), 0);
    if (!s.pixFmt.empty())
        av_dict_set(&opts, "pixel_format", s.pixFmt.c_str(), 0);
    if (s.frameRate.num > 0 && ifmt && ifmt->priv_class) {
        const AVClass *pc = ifmt->priv_class;
        if (av_opt_find(&pc, "framerate", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            av_dict_set(&opts, "framerate",
                        (std::to_string(s.frameRate.num) + "/" + std::to_string(s.frameRate.den)).c_str(), 0);
    }
    // Options the demuxer leaves are the decoder's, or the frame size and pixel format that only
    // raw demuxers take.
    const auto leftoverAllowed = [&](const std::string &key) {
        return s.codecOpts.find(key) || key == "video_size" || key == "pixel_format";
    };
    const QByteArray format = QByteArray::fromStdString(s.format);
    media::MediaInput input;
    if (!input.open(f.in->fileName, format, media::DictionaryPtr(opts), leftoverAllowed))
        fail(media::taskOpenError(input.failure(), f.in->fileName, format));
    const int64_t timestamp =
        input.seekForStart(s.seek == kNoTime ? std::nullopt : std::optional<int64_t>(s.seek), f.in->fileName);
    // The run frees its inputs with the rest of what it holds.
    f.ic = input.release();
    f.clock.offset = -timestamp;
    f.clock.startTime = f.ic->start_time;
    f.clock.discontinuities = f.ic->iformat->flags & AVFMT_TS_DISCONT;
    if (f.ic->duration > 0) {
        int64_t d = f.ic->duration - (s.seek == kNoTime ? 0 : s.seek);
        if (s.duration != kNoTime)
            d = std::min(d, s.duration);
        totalDuration = std::max(totalDuration, std::max<int64_t>(d, 0));
    }
}

// One packet through the decoder (p null: the end of the stream), in steps as the tool takes
// them, so that the stream's clock moves as the tool's does: the first step sends the packet,
// every step receives at most one frame. The frames received.
int64_t Runtime::decodePacket(OutStream &os, AVPacket *p)
{
    StreamClock &c = os.clock;
    const AVRational tb = os.ist->time_base;
    if (p && p->duration > 0 && p->pts != AV_NOPTS_VALUE && os.prevPktPts != AV_NOPTS_VALUE &&
        p->pts - os.prevPktPts > p->duration)
        os.audioTsLast = AV_NOPTS_VALUE; // a gap in the sound: no smoothing across it
    if (p)
        os.prevPktPts = p->pts;
    beginPacket(c, os.firstDts, p ? p->pts : kNoStamp, p ? p->dts : kNoStamp);
    const AVCodecParserContext *parser = av_stream_get_parser(os.ist);
    int64_t frames = 0;
    // With threads the decoder reports a damaged packet when its frame is due, and while it is
    // flushed at the end: an error ends neither the packet's frames nor the flush. A decoder
    // that keeps failing without end is given up.
    int errorsInRow = 0;
    for (bool first = true;; first = false) {
        if (!p && !first)
            beginPacket(c, os.firstDts, kNoStamp, kNoStamp); // each frame of the end is a step of its own
        beginDecodeStep(c);
        int r = os.drained ? AVERROR_EOF : 0; // a drained decoder takes nothing more
        if (first && r == 0) {
            // Pictures are decoded with the dts the stream is expected at, as the tool does.
            if (p && os.type == 'v')
                p->dts = c.dts == kNoStamp ? AV_NOPTS_VALUE : av_rescale_q(c.dts, AV_TIME_BASE_Q, tb);
            r = avcodec_send_packet(os.dec, p);
            if (r < 0 && r != AVERROR_EOF && !p) {
                ++decodeErrors;
                av_log(nullptr, AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", os.input,
                       os.streamIndex, errText(r).c_str());
                r = avcodec_send_packet(os.dec, nullptr); // already draining: the frames are received below
            }
            if (r == AVERROR_EOF || !p)
                r = 0;
        }
        if (r >= 0)
            r = avcodec_receive_frame(os.dec, frame);
        const bool got = r >= 0;
        if (os.type == 'v') {
            // The decoder may have learnt its rate from this packet: asked after the step.
            // A rate the time stamps contradict (a damaged header) does not stretch the pictures:
            // neither through the rate nor through the packet durations the demuxer took from it.
            const int64_t packetUs =
                p && p->duration && !os.headerRateWrong ? av_rescale_q(p->duration, tb, AV_TIME_BASE_Q) : 0;
            const AVRational rate = inputFrameRate(os.dec->framerate, os.ist->r_frame_rate);
            const int64_t durationUs = pictureDuration(
                packetUs, rate, parser ? parser->repeat_pict + 1 : os.dec->ticks_per_frame,
                os.dec->ticks_per_frame);
            endVideoStep(c, first || !p || got, durationUs, got,
                         got ? frame->best_effort_timestamp : kNoStamp,
                         got && !os.headerRateWrong ? frame->pkt_duration : 0);
        } else if (got) {
            soundFrameDecoded(c, frame->nb_samples, os.dec->sample_rate);
        }
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            // A damaged packet is skipped, as the tool does; the stream goes on.
            ++decodeErrors;
            av_log(nullptr, AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", os.input, os.streamIndex,
                   errText(r).c_str());
            if (p || ++errorsInRow >= 1000)
                break;
            continue;
        }
        errorsInRow = 0;
        ++frames;
        ++decodeOk;
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            av_log(nullptr, AV_LOG_WARNING, "Corrupt decoded frame in stream #%d:%d\n", os.input,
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
            if (os.srcRate != frame->sample_rate)
                os.audioTsLast = AV_NOPTS_VALUE;
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts =
                    av_rescale_delta(frameTb, frame->pts, sr, frame->nb_samples, &os.audioTsLast, sr);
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
    if (os.inputDone || os.copy) {
        os.inputDone = true;
        if (os.copy)
            os.finished = true;
        return 0;
    }
    const int64_t frames = os.dec ? decodePacket(os, nullptr) : 0;
    os.drained = true;
    if (!os.finished) {
        const int r = av_buffersrc_add_frame_flags(os.src, nullptr, 0);
        if (r < 0 && r != AVERROR_EOF)
            fail("Error while closing the filter graph: " + errText(r));
    }
    os.inputDone = true;
    drain(os);
    // A graph that still waits for something (a second source) is ended here.
    closeStream(os);
    return frames;
}

void Runtime::copyPacket(OutStream &os, AVPacket *p)
{
    if (os.finished)
        return;
    const int64_t ptsUs = p->pts != AV_NOPTS_VALUE ? av_rescale_q(p->pts, os.ist->time_base, AV_TIME_BASE_Q)
                                                   : av_rescale_q(p->dts, os.ist->time_base, AV_TIME_BASE_Q);
    if (os.copyLimit != kNoTime && p->dts != AV_NOPTS_VALUE &&
        av_rescale_q(p->dts, os.ist->time_base, AV_TIME_BASE_Q) >= os.copyLimit) {
        os.finished = true;
        return;
    }
    // Like the tool, a copy keeps the packets before the seek target (from the key frame the
    // seek landed on), but starts with a key frame.
    (void)ptsUs;
    if (os.frames == 0 && os.type == 'v' && !(p->flags & AV_PKT_FLAG_KEY))
        return;
    AVPacket *o = av_packet_clone(p);
    if (!o)
        fail("Out of memory");
    av_packet_rescale_ts(o, os.ist->time_base, os.st->time_base);
    try {
        mux(os, o);
    } catch (...) {
        av_packet_free(&o);
        throw;
    }
    av_packet_free(&o);
    ++os.frames;
}

// Time stamps of a packet as the tool corrects them (see InputClock.h), with a log line for
// what was corrected.
void Runtime::correctTimestamps(InputFile &f, OutStream &os, AVPacket *p)
{
    const PacketCorrection c = correctPacket(f.clock, os.clock, f.startInUse, p->pts, p->dts);
    const std::string name = shown(f.in->fileName);
    const int stream = p->stream_index;
    if (c.startMovedBy)
        av_log(nullptr, AV_LOG_INFO,
               "%s: the streams in use start %.3f s after the file, their start is taken\n", name.c_str(),
               double(c.startMovedBy) / AV_TIME_BASE);
    if (c.jumpBetween)
        av_log(nullptr, AV_LOG_WARNING,
               "%s: time stamp jump of %.3f s between the streams at stream %d, corrected\n", name.c_str(),
               double(c.jumpBetween) / AV_TIME_BASE, stream);
    // A small step back (a stream ahead of itself) is corrected quietly, as the tool does.
    if (c.jumpWithin)
        av_log(nullptr,
               c.jumpWithin < -kJumpThresholdUs || c.jumpWithin > kJumpThresholdUs ? AV_LOG_WARNING
                                                                                   : AV_LOG_VERBOSE,
               "%s: time stamp discontinuity of %.3f s in stream %d, corrected\n", name.c_str(),
               double(c.jumpWithin) / AV_TIME_BASE, stream);
    if (c.dtsDropped)
        av_log(nullptr, AV_LOG_WARNING, "%s: invalid DTS in stream %d dropped\n", name.c_str(), stream);
    if (c.ptsDropped)
        av_log(nullptr, AV_LOG_WARNING, "%s: invalid PTS in stream %d dropped\n", name.c_str(), stream);
}

// The clocks of the streams a task uses, and the streams it does not use left unread, as the
// tool leaves them: they neither count for the file's start nor cost reading.
void Runtime::prepareClocks()
{
    for (size_t i = 0; i < inputs.size(); ++i) {
        InputFile &f = inputs[i];
        if (f.frameInput)
            continue;
        std::vector<int64_t> starts;
        for (unsigned k = 0; k < f.ic->nb_streams; ++k) {
            AVStream *st = f.ic->streams[k];
            bool used = false;
            for (const auto &os : outs)
                used = used || (os->input == int(i) && os->streamIndex == int(k));
            if (!used)
                st->discard = AVDISCARD_ALL;
            else if (st->start_time != AV_NOPTS_VALUE)
                starts.push_back(av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q));
        }
        f.startInUse = startOfStreamsInUse(starts.data(), int(starts.size()));
    }
    for (auto &os : outs) {
        if (!os->ist)
            continue;
        StreamClock &c = os->clock;
        c.timeBase = os->ist->time_base;
        c.wrapBits = os->ist->pts_wrap_bits;
        c.video = os->type == 'v';
        c.decoded = !os->copy;
        const int delay = os->dec ? os->dec->has_b_frames : os->ist->codecpar->video_delay;
        os->firstDts = firstDtsGuess(delay, inputFrameRate(os->ist->avg_frame_rate, os->ist->r_frame_rate));
        if (c.video) {
            const AVRational guessed = av_guess_frame_rate(inputs[size_t(os->input)].ic, os->ist, nullptr);
            os->headerRateWrong = av_cmp_q(inputFrameRate(guessed, os->ist->r_frame_rate), guessed) != 0;
        }
    }
}

// A failed read, as the tool takes it: an error is logged; then the input's streams are ended one
// at a time in the file's order, and reading goes on while an ended decoder held frames (each
// failed read takes one of them). So one damaged packet ends the first decoded stream and the
// others go on, while the end of the file ends them all. False when the input ends.
bool Runtime::readOnAfterFailure(InputFile &f, int index, int error)
{
    if (error != AVERROR_EOF)
        av_log(nullptr, AV_LOG_ERROR, "%s: error while reading: %s\n", shown(f.in->fileName).c_str(),
               errText(error).c_str());
    ++f.failedReads;
    f.lastReadError = error;
    std::vector<OutStream *> streams;
    for (auto &os : outs)
        if (os->input == index && os->ist)
            streams.push_back(os.get());
    std::sort(streams.begin(), streams.end(),
              [](const OutStream *a, const OutStream *b) { return a->streamIndex < b->streamIndex; });
    for (OutStream *os : streams) {
        if (os->copy) {
            endInputStream(*os);
            continue;
        }
        if (!os->drained)
            os->framesHeld = endInputStream(*os);
        if (os->framesHeld > 0) {
            --os->framesHeld;
            return true;
        }
    }
    return false;
}

namespace {

void releaseCanvasBuffer(void *buffer)
{
    auto *b = static_cast<AVBufferRef *>(buffer);
    av_buffer_unref(&b);
}

// A canvas over the frame buffer's memory, holding a reference of its own to the buffer: the
// memory stays valid as long as any copy of the canvas lives, also in a request the worker has
// given up while the adapter's thread still paints.
QImage canvasOver(AVBufferRef *buf, int width, int height, int lineBytes)
{
    AVBufferRef *held = av_buffer_ref(buf);
    if (!held)
        return QImage();
    QImage canvas(buf->data, width, height, lineBytes, QImage::Format_ARGB32, releaseCanvasBuffer, held);
    if (canvas.isNull())
        av_buffer_unref(&held); // not taken over by QImage
    return canvas;
}

} // namespace

// One picture of a frame input into fr (BGRA, W x H, in a buffer of the input's pool): the
// adapter paints straight into the frame's memory. Each frame gets a buffer of its own, since
// the filter graph may still hold the previous ones. False when the adapter has no more frames
// (or the run was stopped) or answered with a picture of another size.
bool Runtime::paintFrameInput(InputFile &f, AVFrame *fr)
{
    const int lineBytes = FFALIGN(f.fiWidth * 4, 64);
    if (!f.pool)
        f.pool = av_buffer_pool_init(size_t(lineBytes) * size_t(f.fiHeight), nullptr);
    AVBufferRef *buf = f.pool ? av_buffer_pool_get(f.pool) : nullptr;
    QImage canvas = buf ? canvasOver(buf, f.fiWidth, f.fiHeight, lineBytes) : QImage();
    if (canvas.isNull()) {
        av_buffer_unref(&buf);
        fail("Out of memory for the frame input");
    }
    const int r = ctl && ctl->readFrame ? ctl->readFrame(f.adapterId, canvas) : -1;
    if (r != 0 || canvas.width() != f.fiWidth || canvas.height() != f.fiHeight) {
        av_buffer_unref(&buf);
        return false;
    }
    // Painted in place: the canvas is still the buffer's memory, and no other copy of it is
    // left that could write into the frame later.
    const bool inPlace = canvas.format() == QImage::Format_ARGB32 && canvas.constBits() == buf->data &&
                         canvas.bytesPerLine() == lineBytes && canvas.isDetached();
    if (!inPlace) {
        // The adapter gave the canvas another picture: copied into the frame.
        const QImage picture =
            canvas.format() == QImage::Format_ARGB32 ? canvas : canvas.convertToFormat(QImage::Format_ARGB32);
        canvas = QImage();
        if (!av_buffer_is_writable(buf)) {
            // The adapter kept the old canvas: the frame gets a buffer nobody else holds.
            av_buffer_unref(&buf);
            buf = av_buffer_pool_get(f.pool);
        }
        if (!buf || picture.isNull()) {
            av_buffer_unref(&buf);
            fail("Out of memory for the frame input");
        }
        for (int y = 0; y < f.fiHeight; ++y)
            memcpy(buf->data + y * lineBytes, picture.constScanLine(y), size_t(f.fiWidth) * 4);
    }
    canvas = QImage();
    fr->format = AV_PIX_FMT_BGRA;
    fr->width = f.fiWidth;
    fr->height = f.fiHeight;
    fr->buf[0] = buf;
    fr->data[0] = buf->data;
    fr->linesize[0] = lineBytes;
    return true;
}

int Runtime::readOne(InputFile &f, int index)
{
    if (f.frameInput) {
        AVFrame *fr = frame;
        av_frame_unref(fr);
        if (!paintFrameInput(f, fr))
            return 0;
        fr->pts = f.fiIndex;
        const int64_t us = av_rescale_q(f.fiIndex, av_inv_q(f.fiRate), AV_TIME_BASE_Q);
        ++f.fiIndex;
        f.lastTime = av_rescale_q(f.fiIndex, av_inv_q(f.fiRate), AV_TIME_BASE_Q);
        if (f.in->parsed.realTime) {
            const int64_t due = f.wallStart + us / 1000;
            while (clock.elapsed() < due && !stopRequested())
                QThread::msleep(2);
        }
        for (auto &os : outs)
            if (os->input == index && os->type == 'v')
                pushFrame(*os, fr);
        if (f.in->parsed.duration != kNoTime && f.lastTime >= f.in->parsed.duration)
            return 0;
        return 1;
    }
    const int r = av_read_frame(f.ic, pkt);
    if (r == AVERROR(EAGAIN)) {
        QThread::msleep(5);
        return 1;
    }
    if (r < 0)
        return r;
    if (f.failedReads > 0) {
        // Reading goes on after failed reads: those were packets lost, not the end of the file.
        readErrors += f.failedReads;
        av_log(nullptr, AV_LOG_WARNING, "%s: %d packet(s) could not be read (%s), the input is read on\n",
               shown(f.in->fileName).c_str(), f.failedReads, errText(f.lastReadError).c_str());
        f.failedReads = 0;
    }
    OutStream *target = nullptr;
    for (auto &os : outs)
        if (os->input == index && os->streamIndex == pkt->stream_index)
            target = os.get();
    if (!target) {
        av_packet_unref(pkt);
        return 1;
    }
    const AVStream *st = f.ic->streams[pkt->stream_index];
    if (pkt->flags & AV_PKT_FLAG_CORRUPT)
        av_log(nullptr, AV_LOG_WARNING, "%s: corrupt input packet in stream %d\n",
               f.in->fileName.toUtf8().constData(), pkt->stream_index);
    correctTimestamps(f, *target, pkt);
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts != AV_NOPTS_VALUE)
        f.lastTime = std::max(f.lastTime, av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q));
    if (f.in->parsed.realTime && ts != AV_NOPTS_VALUE) {
        const int64_t due = f.wallStart + av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) / 1000;
        while (clock.elapsed() < due && !stopRequested())
            QThread::msleep(2);
    }
    if (target->copy) {
        // The copied stream's clock goes on by the packet's length as the tool counts it.
        beginPacket(target->clock, target->firstDts, pkt->pts, pkt->dts);
        const int64_t packetUs =
            pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q) : 0;
        const AVCodecParameters *par = st->codecpar;
        const AVCodecParserContext *parser = av_stream_get_parser(st);
        packetCopied(target->clock, target->type == 'a'
                                        ? copiedSoundDuration(par->frame_size, par->sample_rate, packetUs)
                                        : pictureDuration(packetUs, inputFrameRate(st->avg_frame_rate, st->r_frame_rate),
                                                          parser ? parser->repeat_pict + 1 : 1, 1));
        if (f.in->parsed.duration != kNoTime && ts != AV_NOPTS_VALUE &&
            av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) >= f.in->parsed.duration)
            target->finished = true;
        else
            copyPacket(*target, pkt);
    } else {
        // A drained decoder gives what it still held at its stream's next packet.
        if (target->drained)
            target->framesHeld = 0;
        decodePacket(*target, pkt);
    }
    av_packet_unref(pkt);
    // An input limited by -t is not read far past its end.
    if (f.in->parsed.duration != kNoTime && f.lastTime > f.in->parsed.duration + 2 * AV_TIME_BASE)
        return 0;
    return 1;
}

// After the run: when reads failed and a stream of the output ends far short of the input, a
// log line and the warning of the task's end report.
QString Runtime::readLossWarning() const
{
    std::vector<StreamEnd> ends;
    std::string text;
    for (const auto &os : outs) {
        ends.push_back({os->type == 'v', os->lastMuxUs});
        char part[96];
        snprintf(part, sizeof part, "%s%s ends at %.3f s", text.empty() ? "" : ", ",
                 os->type == 'v' ? "video" : "audio", double(os->lastMuxUs) / AV_TIME_BASE);
        text += part;
    }
    const QString warning = vidmaro::engine::readLossWarning(readErrors, totalDuration, ends);
    if (!warning.isEmpty())
        av_log(nullptr, AV_LOG_WARNING,
               "%s: the output ends short of the input after %lld failed read(s): %s of %.3f s\n",
               shown(task.outputName).c_str(), static_cast<long long>(readErrors), text.c_str(),
               double(totalDuration) / AV_TIME_BASE);
    return warning;
}

} // namespace vidmaro::engine::task
