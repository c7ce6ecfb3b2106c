// One conversion task, its input side: opening the inputs, reading their packets, the time
// stamps as the tool corrects them, decoding and stream copy. The rest of the task is in
// EncoderTask.cpp; both share TaskRuntime.h.

#include "engine/TaskRuntime.h"

#include <QThread>
#include <algorithm>
#include <cstring>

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
    const AVInputFormat *ifmt = nullptr;
    if (!s.format.empty()) {
        ifmt = av_find_input_format(s.format.c_str());
        if (!ifmt)
            fail("Unknown input format: '" + s.format + "'");
    }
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
    const std::string url = fileUrl(f.in->fileName);
    const int ret = avformat_open_input(&f.ic, url.c_str(), ifmt, &opts);
    if (ret < 0) {
        av_dict_free(&opts);
        fail(shown(f.in->fileName) + ": " + errText(ret));
    }
    const AVDictionaryEntry *left = nullptr;
    while ((left = av_dict_get(opts, "", left, AV_DICT_IGNORE_SUFFIX))) {
        if (!s.codecOpts.find(left->key) && std::string(left->key) != "video_size" &&
            std::string(left->key) != "pixel_format") {
            const std::string key = left->key;
            av_dict_free(&opts);
            fail("Option " + key + " not found.");
        }
    }
    av_dict_free(&opts);
    const int r2 = avformat_find_stream_info(f.ic, nullptr);
    if (r2 < 0)
        fail(shown(f.in->fileName) + ": could not find codec parameters: " + errText(r2));
    int64_t timestamp = s.seek == kNoTime ? 0 : s.seek;
    if (f.ic->start_time != AV_NOPTS_VALUE)
        timestamp += f.ic->start_time;
    if (s.seek != kNoTime) {
        int64_t seekTs = timestamp;
        if (!(f.ic->iformat->flags & AVFMT_SEEK_TO_PTS)) {
            bool delay = false;
            for (unsigned i = 0; i < f.ic->nb_streams; ++i)
                delay = delay || f.ic->streams[i]->codecpar->video_delay;
            if (delay)
                seekTs -= 3 * AV_TIME_BASE / 23; // decoding must start before the wanted frame
        }
        if (avformat_seek_file(f.ic, -1, INT64_MIN, seekTs, seekTs, 0) < 0)
            av_log(nullptr, AV_LOG_WARNING, "%s: could not seek to position %.3f\n",
                   shown(f.in->fileName).c_str(), double(timestamp) / AV_TIME_BASE);
    }
    f.tsOffset = -timestamp;
    if (f.ic->duration > 0) {
        int64_t d = f.ic->duration - (s.seek == kNoTime ? 0 : s.seek);
        if (s.duration != kNoTime)
            d = std::min(d, s.duration);
        totalDuration = std::max(totalDuration, std::max<int64_t>(d, 0));
    }
}

void Runtime::decodePacket(OutStream &os, AVPacket *p)
{
    int r = avcodec_send_packet(os.dec, p);
    if (r < 0 && r != AVERROR_EOF) {
        // A damaged packet is skipped, as the tool does; the stream goes on. With threads the
        // error may belong to an earlier packet and come when the flush starts: the flush goes on.
        ++decodeErrors;
        av_log(nullptr, AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", os.input, os.streamIndex,
               errText(r).c_str());
        if (p)
            return;
        r = avcodec_send_packet(os.dec, nullptr);
        (void)r; // already draining: the frames are received below
    }
    if (p && p->duration > 0 && p->pts != AV_NOPTS_VALUE && os.prevPktPts != AV_NOPTS_VALUE &&
        p->pts - os.prevPktPts > p->duration)
        os.audioTsLast = AV_NOPTS_VALUE; // a gap in the sound: no smoothing across it
    if (p)
        os.prevPktPts = p->pts;
    // With threads the decoder reports a damaged packet when its frame is due, and while it is
    // flushed at the end: an error ends neither the packet's frames nor the flush. A decoder
    // that keeps failing without end is given up.
    int errorsInRow = 0;
    while (errorsInRow < 1000) {
        r = avcodec_receive_frame(os.dec, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            ++decodeErrors;
            ++errorsInRow;
            av_log(nullptr, AV_LOG_WARNING, "Error while decoding stream #%d:%d: %s\n", os.input, os.streamIndex,
                   errText(r).c_str());
            if (p)
                break;
            continue;
        }
        errorsInRow = 0;
        ++decodeOk;
        if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
            av_log(nullptr, AV_LOG_WARNING, "Corrupt decoded frame in stream #%d:%d\n", os.input, os.streamIndex);
        frame->pts = frame->best_effort_timestamp;
        if (os.type == 'v') {
            if (os.ist->sample_aspect_ratio.num)
                frame->sample_aspect_ratio = os.ist->sample_aspect_ratio;
            if (frame->pts != AV_NOPTS_VALUE) {
                int64_t d = frame->pkt_duration > 0 ? frame->pkt_duration : 0;
                os.curPts = av_rescale_q(satAdd(frame->pts, d), os.ist->time_base, AV_TIME_BASE_Q);
            }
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
            // Counted in samples and kept continuous across small jitter of the container's
            // time stamps (MP3 or AC3 in AVI), as the tool does; without this the sound's time
            // stamps can run backwards at the muxer.
            const AVRational sr{1, frame->sample_rate};
            if (os.srcRate != frame->sample_rate)
                os.audioTsLast = AV_NOPTS_VALUE;
            if (frame->pts != AV_NOPTS_VALUE)
                frame->pts = av_rescale_delta(os.ist->time_base, frame->pts, sr, frame->nb_samples,
                                              &os.audioTsLast, sr);
        }
        pushFrame(os, frame);
        if (stopRequested())
            break;
    }
}

void Runtime::endInputStream(OutStream &os)
{
    if (os.inputDone || os.copy) {
        os.inputDone = true;
        if (os.copy)
            os.finished = true;
        return;
    }
    if (os.dec)
        decodePacket(os, nullptr);
    if (!os.finished) {
        const int r = av_buffersrc_add_frame_flags(os.src, nullptr, 0);
        if (r < 0 && r != AVERROR_EOF)
            fail("Error while closing the filter graph: " + errText(r));
    }
    os.inputDone = true;
    drain(os);
    // A graph that still waits for something (a second source) is ended here.
    closeStream(os);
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

// Time stamps of a packet as the tool corrects them: the input's offset is added, and in
// formats with discontinuities (MPEG-TS, joined recordings) a jump of more than 10 s, or back
// behind what was already read, moves the offset so that the stream goes on where it was. Other
// formats only lose time stamps that are plainly impossible (beyond 30 hours away).
void Runtime::correctTimestamps(InputFile &f, OutStream &os, AVPacket *p)
{
    constexpr int64_t kDeltaThreshold = 10 * int64_t(AV_TIME_BASE);
    constexpr int64_t kErrorThreshold = 3600 * 30 * int64_t(AV_TIME_BASE);
    const AVStream *st = f.ic->streams[p->stream_index];
    const AVRational tb = st->time_base;
    const bool discont = f.ic->iformat->flags & AVFMT_TS_DISCONT;
    const int64_t off = av_rescale_q(f.tsOffset, AV_TIME_BASE_Q, tb);
    if (p->pts != AV_NOPTS_VALUE)
        p->pts = satAdd(p->pts, off);
    if (p->dts != AV_NOPTS_VALUE)
        p->dts = satAdd(p->dts, off);
    auto shift = [&](int64_t delta) {
        f.tsOffset = satAdd(f.tsOffset, -delta);
        const int64_t d = av_rescale_q(delta, AV_TIME_BASE_Q, tb);
        if (p->dts != AV_NOPTS_VALUE)
            p->dts = satAdd(p->dts, -d);
        if (p->pts != AV_NOPTS_VALUE)
            p->pts = satAdd(p->pts, -d);
        av_log(nullptr, AV_LOG_WARNING, "%s: time stamp discontinuity of %.3f s in stream %d, corrected\n",
               f.in->fileName.toUtf8().constData(), double(delta) / AV_TIME_BASE, p->stream_index);
    };
    int64_t dts = av_rescale_q_rnd(p->dts, tb, AV_TIME_BASE_Q,
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (discont && dts != AV_NOPTS_VALUE && os.nextDts == AV_NOPTS_VALUE && f.lastTs != AV_NOPTS_VALUE) {
        const int64_t delta = satAdd(dts, -f.lastTs);
        if (delta < -kDeltaThreshold || delta > kDeltaThreshold)
            shift(delta);
    } else if (dts != AV_NOPTS_VALUE && os.nextDts != AV_NOPTS_VALUE) {
        const int64_t delta = satAdd(dts, -os.nextDts);
        if (discont) {
            const int64_t cur = std::max(os.curPts == AV_NOPTS_VALUE ? INT64_MIN : os.curPts,
                                         os.curDts == AV_NOPTS_VALUE ? INT64_MIN : os.curDts);
            if (delta < -kDeltaThreshold || delta > kDeltaThreshold || satAdd(dts, AV_TIME_BASE / 10) < cur)
                shift(delta);
        } else {
            if (delta < -kErrorThreshold || delta > kErrorThreshold) {
                av_log(nullptr, AV_LOG_WARNING, "Invalid DTS %" PRId64 " in stream %d dropped\n", p->dts,
                       p->stream_index);
                p->dts = AV_NOPTS_VALUE;
            }
            if (p->pts != AV_NOPTS_VALUE) {
                const int64_t pd = satAdd(av_rescale_q(p->pts, tb, AV_TIME_BASE_Q), -os.nextDts);
                if (pd < -kErrorThreshold || pd > kErrorThreshold) {
                    av_log(nullptr, AV_LOG_WARNING, "Invalid PTS %" PRId64 " in stream %d dropped\n", p->pts,
                           p->stream_index);
                    p->pts = AV_NOPTS_VALUE;
                }
            }
        }
    }
    if (p->dts != AV_NOPTS_VALUE)
        f.lastTs = av_rescale_q(p->dts, tb, AV_TIME_BASE_Q);
    // Where the next packet is expected.
    int64_t dur = p->duration > 0 ? av_rescale_q(p->duration, tb, AV_TIME_BASE_Q) : 0;
    if (dur == 0 && os.type == 'v' && os.dec && os.dec->framerate.num > 0 && os.dec->framerate.den > 0)
        dur = av_rescale_q(1, av_inv_q(os.dec->framerate), AV_TIME_BASE_Q);
    if (p->dts != AV_NOPTS_VALUE) {
        os.curDts = av_rescale_q(p->dts, tb, AV_TIME_BASE_Q);
        os.nextDts = satAdd(os.curDts, dur);
    } else if (os.nextDts != AV_NOPTS_VALUE) {
        os.curDts = os.nextDts;
        os.nextDts = satAdd(os.nextDts, dur);
    }
    if (os.type == 'a' || os.copy)
        os.curPts = os.curDts;
}

bool Runtime::readOne(InputFile &f, int index)
{
    if (f.frameInput) {
        QImage &canvas = f.canvas;
        if (canvas.width() != f.fiWidth || canvas.height() != f.fiHeight ||
            canvas.format() != QImage::Format_ARGB32)
            canvas = QImage(f.fiWidth, f.fiHeight, QImage::Format_ARGB32);
        if (canvas.isNull())
            fail("Out of memory for the frame input");
        canvas.fill(Qt::black);
        const int r = ctl && ctl->readFrame ? ctl->readFrame(f.adapterId, canvas) : -1;
        if (r != 0 || canvas.width() != f.fiWidth || canvas.height() != f.fiHeight)
            return false;
        if (canvas.format() != QImage::Format_ARGB32)
            canvas = canvas.convertToFormat(QImage::Format_ARGB32);
        AVFrame *fr = frame;
        av_frame_unref(fr);
        fr->format = AV_PIX_FMT_BGRA;
        fr->width = f.fiWidth;
        fr->height = f.fiHeight;
        const int lineBytes = FFALIGN(f.fiWidth * 4, 64);
        if (!f.pool)
            f.pool = av_buffer_pool_init(size_t(lineBytes) * size_t(f.fiHeight), nullptr);
        fr->buf[0] = f.pool ? av_buffer_pool_get(f.pool) : nullptr;
        if (!fr->buf[0])
            fail("Out of memory for the frame input");
        fr->data[0] = fr->buf[0]->data;
        fr->linesize[0] = lineBytes;
        for (int y = 0; y < f.fiHeight; ++y)
            memcpy(fr->data[0] + y * fr->linesize[0], canvas.constScanLine(y), size_t(f.fiWidth) * 4);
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
            return false;
        return true;
    }
    int r = av_read_frame(f.ic, pkt);
    if (r == AVERROR(EAGAIN)) {
        QThread::msleep(5);
        return true;
    }
    if (r < 0) {
        // A read error ends the input as its end would, as in the tool: what was read is kept.
        if (r != AVERROR_EOF)
            av_log(nullptr, AV_LOG_ERROR, "%s: error while reading: %s\n", f.in->fileName.toUtf8().constData(),
                   errText(r).c_str());
        return false;
    }
    OutStream *target = nullptr;
    for (auto &os : outs)
        if (os->input == index && os->streamIndex == pkt->stream_index)
            target = os.get();
    if (!target) {
        av_packet_unref(pkt);
        return true;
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
        if (f.in->parsed.duration != kNoTime && ts != AV_NOPTS_VALUE &&
            av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) >= f.in->parsed.duration)
            target->finished = true;
        else
            copyPacket(*target, pkt);
    } else {
        decodePacket(*target, pkt);
    }
    av_packet_unref(pkt);
    // An input limited by -t is not read far past its end.
    if (f.in->parsed.duration != kNoTime && f.lastTime > f.in->parsed.duration + 2 * AV_TIME_BASE)
        return false;
    return true;
}

} // namespace vidmaro::engine::task
