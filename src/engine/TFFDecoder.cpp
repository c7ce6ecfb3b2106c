// The decoder: opening a file, the cache of decoded frames, the decoding session, and the public
// calls. The steps are in TFFDecoderSteps.cpp; the fields and their thread in TFFDecoderImpl.h.

#include "engine/TFFDecoder.h"
#include "engine/TFFDecoderImpl.h"

#include "engine/AvError.h"
#include "engine/FileName.h"
#include "engine/LogCapture.h"
#include "engine/MemoryPolicy.h"
#include "engine/media/Bgra.h"
#include "engine/media/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace media = vidmaro::engine::media;
using vidmaro::engine::decoder::frameBytes;
using vidmaro::engine::decoder::kNoPts;

// Returns the decoder to its unopened state: prefetch first, then the queued packets and cached
// frames, then the codec and the input, then every position field, and last the live decode state.
void TFFDecoder::Impl::close()
{
    // The background decode ends before anything it could still read goes away.
    pf.reset();
    clearQueue();
    clearRun();
    cur.reset();
    tmp.reset();
    pkt.reset();
    cc.reset();
    // ic is the context of `input` (set from input.context() in open), so here it is only cleared,
    // before input.close().
    ic = nullptr;
    input.close();
    sws.reset();
    upright = media::UprightTurn();
    turned.reset();
    keys.clear();
    vst = nullptr;
    vidx = aidx = -1;
    videoCount = 0;
    fileName.clear();
    format.clear();
    infoText.clear();
    videoErr.clear();
    fileSize = 0;
    curValid = pendingValid = false;
    curPts = pendingPts = kNoPts;
    resetLive();
}

void TFFDecoder::Impl::clearRun()
{
    run.clear();
    runBytes = 0;
    // An empty run touches neither end of the stream, so both flags go.
    runFromStart = runToEnd = false;
}

// Binary search, which is valid because the run's pts ascend: pull() drops any time at or before
// the last one it gave, and pullIntoRun only appends. -1 unless pts is there exactly.
int TFFDecoder::Impl::findInRun(int64_t pts) const
{
    auto it = std::lower_bound(run.begin(), run.end(), pts,
                               [](const CachedFrame &c, int64_t p) { return c.pts < p; });
    if (it == run.end() || it->pts != pts)
        return -1;
    return int(it - run.begin());
}

void TFFDecoder::Impl::popFront()
{
    runBytes -= run.front().bytes;
    run.pop_front();
    // Once its first frame is dropped, the run no longer reaches the stream's start.
    runFromStart = false;
}

void TFFDecoder::Impl::popBack()
{
    runBytes -= run.back().bytes;
    run.pop_back();
    // Once its last frame is dropped, the run no longer reaches the stream's end.
    runToEnd = false;
}

void TFFDecoder::Impl::trimRunBehind(int64_t anchor, int64_t limit)
{
    // Cuts after the anchor while the anchor is in the run and is not its last frame; otherwise it
    // cuts from the front. The loop never cuts the run below kMinCachedFrames frames.
    while (runBytes > limit && run.size() > kMinCachedFrames) {
        const int a = findInRun(anchor);
        if (a >= 0 && a < int(run.size()) - 1)
            popBack();
        else
            popFront();
    }
}

void TFFDecoder::Impl::trimRun(int64_t anchor)
{
    const int64_t limit = runLimit();
    while (runBytes > limit && run.size() > kMinCachedFrames) {
        const int a = findInRun(anchor);
        // The anchor and the frames next to it stay.
        if (a < 0) {
            popFront();
            continue;
        }
        // Cuts from the longer side. With 10 frames and the anchor at index 7, 7 frames lie before
        // it and 2 after it, so the front goes; with the anchor at index 4, 4 <= 5, so the back
        // goes.
        if (a > int(run.size()) - 1 - a)
            popFront();
        else
            popBack();
    }
}

void TFFDecoder::Impl::setCurrent(const CachedFrame &c)
{
    // cur takes its own reference to the cached frame's buffers, so the shown picture survives the
    // run dropping that frame.
    av_frame_unref(cur.get());
    av_frame_ref(cur.get(), c.frame.get());
    curPts = c.pts;
    curValid = true;
}

int64_t TFFDecoder::Impl::toUs(int64_t pts) const
{
    // Stream time base to microseconds; AV_NOPTS_VALUE_US when there is no time or no video
    // stream.
    if (pts == kNoPts || !vst)
        return AV_NOPTS_VALUE_US;
    return av_rescale_q(pts, vst->time_base, AV_TIME_BASE_Q);
}

void TFFDecoder::Impl::clearQueue()
{
    queue.clear();
}

void TFFDecoder::Impl::resetLive()
{
    clearQueue();
    liveValid = liveFromStart = false;
    liveCleanFrom = liveLast = liveReadDts = kNoPts;
    demuxEof = drainSent = liveEof = false;
    liveIndex = 0;
    liveDropBefore = kNoPts;
    liveSkipped = false;
}

void TFFDecoder::Impl::notePacket(const AVPacket *p)
{
    // Key packets' times are kept so that pull() can mark the matching frames as key frames.
    // liveReadDts keeps the furthest time read so far, taking dts and else pts.
    if ((p->flags & AV_PKT_FLAG_KEY) && packetTime(p) != kNoPts)
        keys.insert(packetTime(p));
    const int64_t t = p->dts != kNoPts ? p->dts : p->pts;
    if (t != kNoPts && (liveReadDts == kNoPts || t > liveReadDts))
        liveReadDts = t;
}

bool TFFDecoder::Impl::readVideoPacket(AVPacket *out)
{
    int again = 0;
    for (;;) {
        const int ret = av_read_frame(ic, out);
        // EAGAIN is retried 99 times; the hundredth counts as the end, like any other error.
        if (ret == AVERROR(EAGAIN) && ++again < 100)
            continue;
        if (ret < 0)
            return false;
        if (out->stream_index == vidx)
            return true;
        // Packets of other streams are unreferenced and skipped.
        av_packet_unref(out);
    }
}

int64_t TFFDecoder::Impl::streamStart() const
{
    // An unknown start counts as 0.
    if (vst->start_time != kNoPts)
        return vst->start_time;
    return 0;
}

bool TFFDecoder::Impl::seekStart()
{
    resetLive();
    avcodec_flush_buffers(cc.get());
    const int64_t ts = streamStart();
    int ret = -1;
    // Streams without a global index (transport streams, raw streams) find their start
    // reliably only by position; a time stamp search may land a group of pictures late.
    const int flags = ic->iformat->flags;
    // The chain of tries: a byte seek to 0 for such formats, then a backward time seek on the
    // video stream, then the same also allowing non-key positions, and last a byte seek to 0 for
    // any format.
    if ((noTimestamps || (flags & (AVFMT_TS_DISCONT | AVFMT_NOTIMESTAMPS))) && !(flags & AVFMT_NO_BYTE_SEEK))
        ret = av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);
    if (ret < 0)
        ret = av_seek_frame(ic, vidx, ts, AVSEEK_FLAG_BACKWARD);
    if (ret < 0)
        ret = av_seek_frame(ic, vidx, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (ret < 0)
        ret = av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);
    if (ret < 0) {
        lastErr = avErrorMessage(QStringLiteral("Cannot seek in"), fileName, ret);
        return false;
    }
    // liveFromStart tells pull() that decoding begins at the first packet, so no early frame is
    // dropped for leaning on undecoded ones.
    liveValid = true;
    liveFromStart = true;
    return true;
}

// Leaves `queue` holding the packets from the last key frame at or before limit, ready for pull().
// Each failed round moves the seek target back by a step that starts at one second in the stream's
// time base and doubles. With time base 1/1000 the target goes to limit-1000, then 2000 further
// back, then 4000 further. A target at or before the stream start decodes from the beginning.
bool TFFDecoder::Impl::positionAtKey(int64_t limit)
{
    // Without time stamps the times are frame counts made up in pull(), so only a decode from the
    // start can reach them.
    if (noTimestamps)
        return seekStart();
    int64_t ts = limit;
    int64_t step = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, vst->time_base));
    for (int attempt = 0; attempt < kMaxSeekAttempts; ++attempt) {
        if (stopped())
            return false;
        const bool fromStart = ts <= streamStart();
        if (fromStart) {
            if (!seekStart())
                return false;
        } else {
            resetLive();
            avcodec_flush_buffers(cc.get());
            if (av_seek_frame(ic, vidx, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                // A failed seek makes the next round start at the stream start.
                ts = streamStart();
                continue;
            }
        }
        // Queue from the last key frame at or before limit; stop once no later packet can
        // be such a key frame.
        bool haveKey = false;
        bool anyPacket = false;
        int64_t queuedBytes = 0;
        int64_t firstKey = kNoPts;
        for (;;) {
            media::PacketPtr p = media::allocPacket();
            if (!p || !readVideoPacket(p.get())) {
                demuxEof = true;
                break;
            }
            notePacket(p.get());
            const int64_t pt = packetTime(p.get());
            const bool key = (p->flags & AV_PKT_FLAG_KEY) && pt != kNoPts;
            if (key && firstKey == kNoPts)
                firstKey = pt;
            if (key && pt <= limit) {
                // A later key frame at or before limit restarts the queue, so only packets from
                // the last such key frame are kept.
                clearQueue();
                queuedBytes = 0;
                haveKey = true;
                liveCleanFrom = pt;
                // A key frame that opens the stream is decoded like a fresh start.
                liveFromStart = fromStart && !anyPacket;
            }
            anyPacket = true;
            const int64_t order = p->dts != kNoPts ? p->dts : pt;
            // From the start every packet is queued, key frame or not, because nothing before it
            // is missing.
            if (haveKey || fromStart) {
                queuedBytes += p->size;
                queue.push_back(std::move(p));
            }
            // No packet after one decoded later than limit can be a key frame at or before it.
            if (order != kNoPts && order > limit)
                break;
            // Caps on packets and bytes end the reading of a long group of pictures; a key frame
            // already found still counts.
            if (queue.size() > kMaxQueuedPackets || queuedBytes > kMaxQueuedBytes)
                break;
        }
        if (haveKey) {
            liveValid = true;
            return true;
        }
        if (fromStart) {
            // No key frame before limit: decode from the very start.
            liveValid = true;
            liveFromStart = true;
            liveCleanFrom = kNoPts;
            return true;
        }
        // Landed after the wanted key frame (or found none): try earlier.
        const int64_t from = (firstKey != kNoPts && firstKey < ts) ? firstKey : ts;
        ts = from - step;
        step *= 2;
    }
    // After kMaxSeekAttempts rounds the decode begins at the stream start.
    return seekStart();
}

void TFFDecoder::Impl::sendPacket(const AVPacket *p)
{
    // Only a presentation time tells that the picture lies before the wanted ones; a decoding
    // time alone may be earlier than the picture's own time.
    const int64_t t = p->pts;
    const bool skip = liveDropBefore != kNoPts && t != kNoPts && t < liveDropBefore;
    if (skip)
        liveSkipped = true;
    // AVDISCARD_NONREF lets the codec skip non-reference pictures before liveDropBefore, while the
    // reference pictures that later frames are decoded from still go through.
    cc->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // A damaged packet is passed over, as a plain decode does.
    avcodec_send_packet(cc.get(), p);
}

int64_t TFFDecoder::Impl::frameDuration() const
{
    AVRational rate = vst->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = vst->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    // One frame in the stream's time base: 25 fps in 1/90000 gives 3600.
    return av_rescale_q(1, av_inv_q(rate), vst->time_base);
}

int64_t TFFDecoder::Impl::frameBytesNow() const
{
    // The size of one frame for budgets: the shown frame, else the newest cached one, else 0.
    if (curValid && cur->buf[0])
        return frameBytes(cur.get());
    if (!run.empty())
        return run.back().bytes;
    return 0;
}

// The earliest time worth keeping while decoding up to target: as many frames as budget holds,
// less two, but at least kMinCachedFrames, counted back from target. With a 100 MB budget and 8 MB
// frames this is 100/8 - 2 = 10 frames, as long as kMinCachedFrames is no more than 10. At 25 fps
// in 1/90000 the result is target - 36000.
int64_t TFFDecoder::Impl::keepFrom(int64_t target, int64_t budget, int64_t bytes) const
{
    if (noTimestamps || target == kNoPts)
        return kNoPts;
    // Without a usable frame size (0 or 1 byte) nothing is dropped.
    if (bytes <= 1)
        return kNoPts;
    const int64_t dur = frameDuration();
    const int64_t frames = std::max<int64_t>(int64_t(kMinCachedFrames), budget / bytes - 2);
    // An unknown duration, or a span beyond 2^30 ticks, gives kNoPts, so every frame is kept.
    if (dur <= 0 || frames > (int64_t(1) << 30) / std::max<int64_t>(dur, 1))
        return kNoPts;
    return target - frames * dur;
}

// Gives the next decoded frame in presentation order. When the codec wants input it is fed from
// `queue` first, then from the demuxer, and last with one drain packet. False on end, error, stop
// or a failed allocation; liveEof is set only for end and error.
bool TFFDecoder::Impl::pull(CachedFrame &out)
{
    if (!liveValid || liveEof)
        return false;
    for (;;) {
        if (stopped())
            return false;
        int ret = avcodec_receive_frame(cc.get(), tmp.get());
        if (ret == 0) {
            int64_t pts = tmp->best_effort_timestamp;
            if (noTimestamps) {
                // Without time stamps a frame's time is its index times frameStep. Key frames are
                // recorded from the decoded flag, since their packets had no time to note.
                pts = liveIndex * frameStep;
                if (tmp->key_frame)
                    keys.insert(pts);
            }
            ++liveIndex;
            if (pts == kNoPts)
                pts = tmp->pts;
            // A frame with no time at all is placed after the previous one by its packet duration
            // (at least 1); the first such frame goes to the clean start, or to 0.
            if (pts == kNoPts)
                pts = liveLast == kNoPts ? (liveCleanFrom == kNoPts ? 0 : liveCleanFrom)
                                         : liveLast + std::max<int64_t>(1, tmp->pkt_duration);
            // Pictures before the start key frame may lean on frames we never decoded.
            if (!liveFromStart && liveCleanFrom != kNoPts && pts < liveCleanFrom) {
                av_frame_unref(tmp.get());
                continue;
            }
            if (liveDropBefore != kNoPts && pts < liveDropBefore) {
                // liveSkipped records that early frames were dropped, so a new run cannot claim to
                // begin at the stream's start.
                liveSkipped = true;
                av_frame_unref(tmp.get());
                continue;
            }
            // Time stamps that go backwards cannot be placed in presentation order.
            if (liveLast != kNoPts && pts <= liveLast) {
                av_frame_unref(tmp.get());
                continue;
            }
            out.frame = media::allocFrame();
            if (!out.frame) {
                av_frame_unref(tmp.get());
                return false;
            }
            av_frame_move_ref(out.frame.get(), tmp.get());
            out.pts = pts;
            // key comes from the times noted while reading packets, or from the decoded flags when
            // there are no time stamps.
            out.key = keys.count(pts) > 0;
            out.bytes = frameBytes(out.frame.get());
            liveLast = pts;
            return true;
        }
        if (ret == AVERROR_EOF) {
            liveEof = true;
            return false;
        }
        if (ret != AVERROR(EAGAIN)) {
            lastErr = avErrorMessage(QStringLiteral("Cannot decode"), fileName, ret);
            liveEof = true;
            return false;
        }
        // The codec wants input.
        if (!queue.empty()) {
            const media::PacketPtr p = std::move(queue.front());
            queue.pop_front();
            sendPacket(p.get());
            continue;
        }
        if (!demuxEof) {
            if (readVideoPacket(pkt.get())) {
                notePacket(pkt.get());
                sendPacket(pkt.get());
                av_packet_unref(pkt.get());
                continue;
            }
            demuxEof = true;
        }
        // The drain packet goes once; an EAGAIN after it means nothing more will come.
        if (drainSent) {
            liveEof = true;
            return false;
        }
        drainSent = true;
        ret = avcodec_send_packet(cc.get(), nullptr);
        if (ret < 0 && ret != AVERROR_EOF) {
            liveEof = true;
            return false;
        }
    }
}

// Appends the next frame to the run and returns its index, or -1. The run stays one unbroken
// sequence: a frame that does not follow the run's last frame, such as the first one after a seek,
// starts a new run.
int TFFDecoder::Impl::pullIntoRun()
{
    const int64_t prev = liveLast;
    const bool first = prev == kNoPts;
    CachedFrame f;
    if (!pull(f)) {
        // At the end the run reaches the stream's end only when its last frame is the last one
        // decoded.
        if (!run.empty() && prev != kNoPts && run.back().pts == prev && liveEof)
            runToEnd = true;
        return -1;
    }
    if (run.empty() || first || run.back().pts != prev) {
        clearRun();
        // A new run begins at the stream's start only when it holds the first frame of a decode
        // from the start with nothing skipped.
        runFromStart = first && liveFromStart && !liveSkipped;
    }
    runBytes += f.bytes;
    run.push_back(std::move(f));
    return int(run.size()) - 1;
}

// Decodes from the key frame at or before pts up to the first frame at or after it, and returns
// that frame's run index. Frames before keepFrom's bound are dropped; the rest are trimmed around
// the newest frame at each step, so the run keeps the frames leading up to the target.
int TFFDecoder::Impl::decodeTo(int64_t pts)
{
    // The bound is computed before positionAtKey and set after it, because positionAtKey clears
    // liveDropBefore through resetLive.
    const int64_t from = keepFrom(pts, cacheLimit);
    if (!positionAtKey(pts))
        return -1;
    liveDropBefore = from;
    clearRun();
    for (;;) {
        const int i = pullIntoRun();
        if (i < 0)
            return -1;
        if (run[i].pts >= pts)
            return i;
        trimRun(run[i].pts);
    }
}

bool TFFDecoder::Impl::needVideo()
{
    if (!ic) {
        lastErr = QStringLiteral("No file is open");
        return false;
    }
    if (vidx < 0 || !cc) {
        // videoErr, set in open when the decoder could not be opened, says more than the plain "no
        // video stream".
        lastErr =
            videoErr.isEmpty() ? avErrorMessage(QStringLiteral("No video stream in"), fileName, 0) : videoErr;
        return false;
    }
    return true;
}

void TFFDecoder::Impl::takePending()
{
    if (!pendingValid)
        return;
    pendingValid = false;
    // The pending mark goes away either way; it becomes the current frame only when its frame is
    // in the run.
    const int i = findInRun(pendingPts);
    if (i >= 0)
        setCurrent(run[i]);
}

bool TFFDecoder::Impl::show(int i)
{
    // Makes run[i] current and trims the run around it; the result is always true.
    setCurrent(run[i]);
    trimRun(curPts);
    return true;
}

TFFDecoder::TFFDecoder() : d(std::make_unique<Impl>())
{
    vidmaro::engine::settleAllocator();
    logCaptureEnsureCallback();
}

TFFDecoder::~TFFDecoder() = default;

bool TFFDecoder::Impl::open(const QString &fileName, const QString &format, bool describe)
{
    // Closing first means a failed open leaves nothing of the previous file behind.
    close();
    lastErr.clear();
    if (fileName.isEmpty()) {
        lastErr = QStringLiteral("No file name given");
        return false;
    }
    if (!input.open(fileName, format.toUtf8())) {
        lastErr = media::windowOpenError(input.failure(), fileName, format.toUtf8());
        return false;
    }
    ic = input.context();
    this->fileName = fileName;
    this->format = format;
    const media::FirstStreams picked = media::firstStreams(ic);
    vidx = picked.video;
    aidx = picked.audio;
    videoCount = picked.videoCount;
    // A file with audio only still opens, with vidx -1 and no codec, so the video calls fail later
    // through needVideo.
    if (vidx < 0 && aidx < 0) {
        close();
        lastErr = avErrorMessage(QStringLiteral("No audio or video stream in"), fileName, 0);
        return false;
    }
    if (describe) {
        ScopedLogCapture capture;
        av_dump_format(ic, 0, vidmaro::engine::displayFileName(fileName).toUtf8().constData(), 0);
        infoText = capture.text();
    }
    fileSize = ic->pb ? avio_size(ic->pb) : -1;
    // avio_size is negative when the size is unknown, and ic->pb may be null; the file system's
    // size is used then.
    if (fileSize < 0)
        fileSize = QFileInfo(fileName).size();

    pkt = media::allocPacket();
    tmp = media::allocFrame();
    cur = media::allocFrame();
    if (!pkt || !tmp || !cur) {
        close();
        lastErr = QStringLiteral("Out of memory");
        return false;
    }
    if (vidx >= 0) {
        vst = ic->streams[vidx];
        upright = media::UprightTurn(media::displayMatrixOf(vst));
        noTimestamps = (ic->iformat->flags & AVFMT_NOTIMESTAMPS) != 0;
        if (!noTimestamps && readVideoPacket(pkt.get())) {
            // Raw elementary streams say so only by their packets.
            noTimestamps = pkt->pts == kNoPts && pkt->dts == kNoPts;
            av_packet_unref(pkt.get());
        }
        AVRational rate = vst->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = vst->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{25, 1};
        // Prefers r_frame_rate, then avg_frame_rate, then 25 fps: 25/1 in a 1/1000 time base gives
        // a step of 40.
        frameStep = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), vst->time_base));
        media::OpenedDecoder dec = media::openDecoder(vst, 0);
        if (dec.codec) {
            cc = std::move(dec.codec);
        } else {
            // Without a decoder (or the memory for one) FFmpeg's "decoder not found" says why.
            const int ret = dec.failure == media::OpenedDecoder::Open ? dec.error : AVERROR_DECODER_NOT_FOUND;
            // A video stream whose decoder cannot open leaves the file open, with the reason kept
            // in videoErr.
            videoErr = avErrorMessage(QStringLiteral("Cannot decode the video stream of"), fileName, ret);
        }
        // Only the video stream is read while stepping.
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            if (int(i) != vidx)
                ic->streams[i]->discard = AVDISCARD_ALL;
    }
    return true;
}

bool TFFDecoder::LoadFile(const QString &fileName, const QString &format)
{
    return d->open(fileName, format, true);
}

void TFFDecoder::CloseFile()
{
    d->close();
}

QString TFFDecoder::FileName() const
{
    return d->fileName;
}
QString TFFDecoder::LastErrMsg() const
{
    return d->lastErr;
}
int64_t TFFDecoder::FileSize() const
{
    return d->isOpen() ? d->fileSize : 0;
}
QString TFFDecoder::FileInfoText() const
{
    return d->infoText;
}

TFileStreamInfo TFFDecoder::FileStreamInfo() const
{
    TFileStreamInfo info;
    if (!d->ic)
        return info;
    info.StartTime = d->ic->start_time; // AV_TIME_BASE is one microsecond
    info.Duration = d->ic->duration;
    return info;
}

TVideoStreamInfo TFFDecoder::FirstVideoStreamInfo() const
{
    TVideoStreamInfo info;
    if (!d->ic || d->vidx < 0)
        return info;
    const AVStream *st = d->ic->streams[d->vidx];
    info.CodecName = QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id));
    // The size the picture is shown and converted in: a phone video's upright size.
    info.Width = st->codecpar->width;
    info.Height = st->codecpar->height;
    d->upright.uprightSize(info.Width, info.Height);
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        info.FrameRate = TRational{rate.num, rate.den};
    const AVRational sar =
        d->upright.uprightAspect(av_guess_sample_aspect_ratio(d->ic, const_cast<AVStream *>(st), nullptr));
    if (sar.num > 0 && sar.den > 0)
        info.SampleAspect = TRational{sar.num, sar.den};
    if (st->duration != kNoPts && st->duration > 0)
        info.DurationScaled = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    return info;
}

TAudioStreamInfo TFFDecoder::FirstAudioStreamInfo() const
{
    TAudioStreamInfo info;
    if (!d->ic || d->aidx < 0)
        return info;
    const AVCodecParameters *par = d->ic->streams[d->aidx]->codecpar;
    info.CodecName = QString::fromLatin1(avcodec_get_name(par->codec_id));
    info.SampleRate = par->sample_rate;
    info.Channels = par->ch_layout.nb_channels;
    return info;
}

vidmaro::engine::media::SourceTracks TFFDecoder::Tracks() const
{
    return vidmaro::engine::media::tracksOf(d->ic);
}

int TFFDecoder::VideoStreamCount() const
{
    return d->videoCount;
}
int TFFDecoder::FirstVideoStreamIndex() const
{
    return d->vidx;
}
int TFFDecoder::FirstAudioStreamIndex() const
{
    return d->aidx;
}

bool TFFDecoder::Decode(int stream)
{
    // A negative stream means the first video stream; any other index than vidx is refused.
    if (stream >= 0 && stream != d->vidx)
        return d->fail(QStringLiteral("Only the first video stream can be decoded in"));
    d->afterKeyStepBack = false;
    return d->decodeNext();
}

bool TFFDecoder::DecodeNextKeyFrame(int stream)
{
    if (stream >= 0 && stream != d->vidx)
        return d->fail(QStringLiteral("Only the first video stream can be decoded in"));
    d->afterKeyStepBack = false;
    if (!d->decodeNextKey())
        return false;
    // Prefetching starts from the frame just reached.
    d->schedulePrefetch(d->curPts);
    return true;
}

bool TFFDecoder::DecodePreviousKeyFrame(int stream)
{
    if (stream >= 0 && stream != d->vidx)
        return d->fail(QStringLiteral("Only the first video stream can be decoded in"));
    d->afterKeyStepBack = false;
    if (!d->decodePreviousKey())
        return false;
    d->schedulePrefetch(d->curPts, true);
    // afterKeyStepBack is set only after the step succeeds; every other public step clears it.
    d->afterKeyStepBack = true;
    return true;
}

bool TFFDecoder::DecodePreviousFrame(int stream)
{
    if (stream >= 0 && stream != d->vidx)
        return d->fail(QStringLiteral("Only the first video stream can be decoded in"));
    // The flag is cleared only after decodePrevious, so that call still sees whether the last step
    // was a backward key step.
    const bool ok = d->decodePrevious();
    d->afterKeyStepBack = false;
    return ok;
}

// Times leave and enter the decoder counted from the file's start when the file's time line
// begins later than 0 (MPEG-TS files start at 1.4 s and more): the windows place frames on a
// slider from 0 to the duration, and "-ss" before an input counts from that start as well.
// A time line that begins before 0 is kept as it is.
static int64_t timeOrigin(const AVFormatContext *ic)
{
    // A file starting at 1.4 s gives an origin of 1400000 µs; a start at or below 0, or an unknown
    // one, gives 0.
    return ic && ic->start_time != AV_NOPTS_VALUE && ic->start_time > 0 ? ic->start_time : 0;
}

bool TFFDecoder::Seek(int64_t timeStamp, TSeekFlags flags)
{
    if (timeStamp == AV_NOPTS_VALUE_US)
        return d->fail(QStringLiteral("No seek position given for"));
    const int64_t origin = timeOrigin(d->ic);
    // Clamped so that adding the origin cannot overflow int64_t.
    if (timeStamp > std::numeric_limits<int64_t>::max() - origin)
        timeStamp = std::numeric_limits<int64_t>::max() - origin;
    d->afterKeyStepBack = false;
    // A jump elsewhere: what the background decodes now is of no use any more.
    if (d->pf)
        d->pf->cancel(false);
    if (!d->seek(timeStamp + origin, flags))
        return false;
    // Prefetching follows the target that the seek leaves pending.
    if (d->pendingValid)
        d->schedulePrefetch(d->pendingPts);
    return true;
}

TFrameInfo TFFDecoder::FrameInfo() const
{
    TFrameInfo info;
    if (d->isOpen() && d->curValid) {
        info.PTS = d->toUs(d->curPts);
        // A frame at 1.5 s in a file starting at 1.4 s is reported at 0.1 s.
        if (info.PTS != AV_NOPTS_VALUE_US)
            info.PTS -= timeOrigin(d->ic);
    }
    return info;
}

bool TFFDecoder::CopyToBitmap(QImage &bitmap) const
{
    if (!d->isOpen() || !d->curValid || !d->cur->data[0])
        return false;
    const AVFrame *f = d->cur.get();
    if (f->width <= 0 || f->height <= 0)
        return false;
    // A turned picture is built on a separate reference in `turned`, so cur keeps the decoded
    // orientation; the reference is released after conversion.
    if (d->upright.active()) {
        // `turned` is allocated once and kept for later calls.
        if (!d->turned && !(d->turned = media::allocFrame()))
            return false;
        av_frame_unref(d->turned.get());
        if (av_frame_ref(d->turned.get(), f) < 0 || !d->upright.turn(d->turned.get()))
            return false;
        f = d->turned.get();
    }
    const bool ok = media::toBgra(f, bitmap, d->sws) == media::BgraResult::Ok;
    if (f == d->turned.get())
        av_frame_unref(d->turned.get());
    return ok;
}

QString TFFDecoder::FrameMD5() const
{
    if (!d->isOpen() || !d->curValid || !d->cur->data[0])
        return {};
    const AVFrame *f = d->cur.get();
    // Alignment 1 packs the planes without padding, so the hash depends on the picture and not on
    // line strides.
    const int size = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    if (size <= 0)
        return {};
    QByteArray buf(size, Qt::Uninitialized);
    if (av_image_copy_to_buffer(reinterpret_cast<uint8_t *>(buf.data()), size, f->data, f->linesize,
                                AVPixelFormat(f->format), f->width, f->height, 1) < 0)
        return {};
    uint8_t md5[16];
    av_md5_sum(md5, reinterpret_cast<const uint8_t *>(buf.constData()), size);
    // The 16 bytes of the digest as 32 hex digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md5), 16).toHex());
}

void TFFDecoder::SetCacheLimit(int64_t bytes)
{
    // The limit is at least 1 byte; a prefetch under way is cancelled.
    d->cacheLimit = std::max<int64_t>(bytes, 1);
    if (d->pf)
        d->pf->cancel(true);
    // The run is trimmed at once, around the pending target when one is set and else around the
    // shown frame.
    if (d->curValid)
        d->trimRun(d->pendingValid ? d->pendingPts : d->curPts);
}

int64_t TFFDecoder::CacheLimit() const
{
    return d->cacheLimit;
}

int64_t TFFDecoder::CachedBytes() const
{
    // The run's bytes plus whatever the prefetch holds.
    return d->runBytes + (d->pf ? d->pf->held() : 0);
}

int64_t TFFDecoder::PrefetchedFrames() const
{
    return d->prefetchedFrames;
}

void TFFDecoder::CancelPrefetch()
{
    if (d->pf)
        d->pf->cancel(true);
}

bool AVLibLoaded()
{
    // The libraries are called directly, so both calls report success without loading anything.
    return true;
}
bool LoadAVLib(const QString &)
{
    return true;
}
