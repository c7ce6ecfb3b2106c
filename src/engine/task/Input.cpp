// A task's input stage: the inputs opened (with -ss), their packets read (or the frame input's
// pictures asked for, -re pacing), the time stamps as the tool corrects them, and reading on past
// damaged packets. Run by the thread that runs the task.

#include "engine/TaskRuntime.h"

#include "engine/ReadLoss.h"
#include "engine/media/MediaInput.h"

#include <QThread>
#include <algorithm>
#include <cmath>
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
    const int64_t timestamp = input.seekForStart(
        s.seek == kNoTime ? std::nullopt : std::optional<int64_t>(s.seek), f.in->fileName, &logCtx);
    // The run frees its inputs with the rest of what it holds.
    f.ic.reset(input.release());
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

// Time stamps of a packet as the tool corrects them (see InputClock.h), with a log line for
// what was corrected.
void Runtime::correctTimestamps(InputFile &f, OutStream &os, AVPacket *p)
{
    const PacketCorrection c = correctPacket(f.clock, os.stamps.clock, f.startInUse, p->pts, p->dts);
    const std::string name = shown(f.in->fileName);
    const int stream = p->stream_index;
    if (c.startMovedBy)
        av_log(&logCtx, AV_LOG_INFO,
               "%s: the streams in use start %.3f s after the file, their start is taken\n", name.c_str(),
               double(c.startMovedBy) / AV_TIME_BASE);
    if (c.jumpBetween)
        av_log(&logCtx, AV_LOG_WARNING,
               "%s: time stamp jump of %.3f s between the streams at stream %d, corrected\n", name.c_str(),
               double(c.jumpBetween) / AV_TIME_BASE, stream);
    // A small step back (a stream ahead of itself) is corrected quietly, as the tool does.
    if (c.jumpWithin)
        av_log(&os.logCtx,
               c.jumpWithin < -kJumpThresholdUs || c.jumpWithin > kJumpThresholdUs ? AV_LOG_WARNING
                                                                                   : AV_LOG_VERBOSE,
               "%s: time stamp discontinuity of %.3f s in stream %d, corrected\n", name.c_str(),
               double(c.jumpWithin) / AV_TIME_BASE, stream);
    if (c.dtsDropped)
        av_log(&os.logCtx, AV_LOG_WARNING, "%s: invalid DTS in stream %d dropped\n", name.c_str(), stream);
    if (c.ptsDropped)
        av_log(&os.logCtx, AV_LOG_WARNING, "%s: invalid PTS in stream %d dropped\n", name.c_str(), stream);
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
        StreamClock &c = os->stamps.clock;
        c.timeBase = os->ist->time_base;
        c.wrapBits = os->ist->pts_wrap_bits;
        c.video = os->type == 'v';
        c.decoded = !os->copy;
        const int delay = os->decoder.ctx ? os->decoder.ctx->has_b_frames : os->ist->codecpar->video_delay;
        os->stamps.firstDts = firstDtsGuess(delay, inputFrameRate(os->ist->avg_frame_rate, os->ist->r_frame_rate));
        if (c.video) {
            const AVRational guessed = av_guess_frame_rate(inputs[size_t(os->input)].ic.get(), os->ist, nullptr);
            os->stamps.headerRateWrong = av_cmp_q(inputFrameRate(guessed, os->ist->r_frame_rate), guessed) != 0;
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
        av_log(&logCtx, AV_LOG_ERROR, "%s: error while reading: %s\n", shown(f.in->fileName).c_str(),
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
        if (!os->decoder.drained)
            os->decoder.framesHeld = endInputStream(*os);
        if (os->decoder.framesHeld > 0) {
            --os->decoder.framesHeld;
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
        f.pool.reset(av_buffer_pool_init(size_t(lineBytes) * size_t(f.fiHeight), nullptr));
    AVBufferRef *buf = f.pool ? av_buffer_pool_get(f.pool.get()) : nullptr;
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
            buf = av_buffer_pool_get(f.pool.get());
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

namespace {

// -itsscale:s: a subtitle's times stretched as the picture is by setpts (its length too, so that
// a cue shows as long as the slowed picture it belongs to).
void scaleSubtitleTimes(AVPacket *p, double scale)
{
    if (p->pts != AV_NOPTS_VALUE)
        p->pts = std::llrint(double(p->pts) * scale);
    if (p->dts != AV_NOPTS_VALUE)
        p->dts = std::llrint(double(p->dts) * scale);
    if (p->duration > 0)
        p->duration = std::llrint(double(p->duration) * scale);
}

} // namespace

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
    const int r = av_read_frame(f.ic.get(), pkt);
    if (r == AVERROR(EAGAIN)) {
        QThread::msleep(5);
        return 1;
    }
    if (r < 0)
        return r;
    if (f.failedReads > 0) {
        // Reading goes on after failed reads: those were packets lost, not the end of the file.
        readErrors += f.failedReads;
        av_log(&logCtx, AV_LOG_WARNING, "%s: %d packet(s) could not be read (%s), the input is read on\n",
               shown(f.in->fileName).c_str(), f.failedReads, errText(f.lastReadError).c_str());
        f.failedReads = 0;
    }
    std::vector<OutStream *> targets;
    for (auto &os : outs)
        if (os->input == index && os->streamIndex == pkt->stream_index)
            targets.push_back(os.get());
    if (targets.empty()) {
        av_packet_unref(pkt);
        return 1;
    }
    const AVStream *st = f.ic->streams[pkt->stream_index];
    if (pkt->flags & AV_PKT_FLAG_CORRUPT)
        av_log(&targets.front()->logCtx, AV_LOG_WARNING, "%s: corrupt input packet in stream %d\n",
               f.in->fileName.toUtf8().constData(), pkt->stream_index);
    // A stream mapped twice: each of its output streams gets the packet as it was read.
    media::PacketPtr asRead;
    if (targets.size() > 1) {
        asRead.reset(av_packet_clone(pkt));
        if (!asRead)
            fail("Out of memory");
    }
    for (size_t t = 0; t < targets.size(); ++t) {
        OutStream *target = targets[t];
        if (t > 0) {
            av_packet_unref(pkt);
            check(av_packet_ref(pkt, asRead.get()), "packet");
        }
        correctTimestamps(f, *target, pkt);
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (t == 0 && ts != AV_NOPTS_VALUE)
            f.lastTime = std::max(f.lastTime, av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q));
        if (t == 0 && f.in->parsed.realTime && ts != AV_NOPTS_VALUE) {
            const int64_t due = f.wallStart + av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) / 1000;
            while (clock.elapsed() < due && !stopRequested())
                QThread::msleep(2);
        }
        if (target->type == 's' && f.in->parsed.subtitleScale != 1.0)
            scaleSubtitleTimes(pkt, f.in->parsed.subtitleScale);
        if (target->copy || target->type == 's') {
            // The copied stream's clock goes on by the packet's length as the tool counts it.
            beginPacket(target->stamps.clock, target->stamps.firstDts, pkt->pts, pkt->dts);
            const int64_t packetUs =
                pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q) : 0;
            const AVCodecParameters *par = st->codecpar;
            const AVCodecParserContext *parser = av_stream_get_parser(st);
            packetCopied(target->stamps.clock,
                         target->type == 'a' ? copiedSoundDuration(par->frame_size, par->sample_rate, packetUs)
                         : target->type == 'v'
                             ? pictureDuration(packetUs, inputFrameRate(st->avg_frame_rate, st->r_frame_rate),
                                               parser ? parser->repeat_pict + 1 : 1, 1)
                             : packetUs);
            if (f.in->parsed.duration != kNoTime && ts != AV_NOPTS_VALUE &&
                av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) >= f.in->parsed.duration)
                target->finished = true;
            else if (target->copy)
                copyPacket(*target, pkt);
            else
                subtitlePacket(*target, pkt);
        } else {
            // A drained decoder gives what it still held at its stream's next packet.
            if (target->decoder.drained)
                target->decoder.framesHeld = 0;
            decodePacket(*target, pkt);
        }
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
        // Subtitles, covers and data end where their last cue or item is, not with the input.
        if (!os->dense())
            continue;
        ends.push_back({os->type == 'v', os->muxer.lastUs});
        char part[96];
        snprintf(part, sizeof part, "%s%s ends at %.3f s", text.empty() ? "" : ", ",
                 os->type == 'v' ? "video" : "audio", double(os->muxer.lastUs) / AV_TIME_BASE);
        text += part;
    }
    const QString warning = vidmaro::engine::readLossWarning(readErrors, totalDuration, ends);
    if (!warning.isEmpty())
        av_log(&logCtx, AV_LOG_WARNING,
               "%s: the output ends short of the input after %lld failed read(s): %s of %.3f s\n",
               shown(task.outputName).c_str(), static_cast<long long>(readErrors), text.c_str(),
               double(totalDuration) / AV_TIME_BASE);
    return warning;
}

} // namespace vidmaro::engine::task
