#include "engine/TFFDecoder.h"

#include "engine/AvError.h"
#include "engine/FileName.h"
#include "engine/LogCapture.h"
#include "engine/MemoryPolicy.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libswscale/swscale.h>
}

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kNoPts = AV_NOPTS_VALUE;
constexpr int64_t kDefaultCacheLimit = int64_t(256) << 20;
constexpr size_t kMinCachedFrames = 4;
// Packets kept while looking for the last key frame before a position; a few groups of pictures.
// Beyond either bound the search stops early; decoding then starts at an earlier key frame,
// which is slower but just as exact.
constexpr size_t kMaxQueuedPackets = 4000;
constexpr int64_t kMaxQueuedBytes = int64_t(128) << 20;
constexpr int kMaxSeekAttempts = 12;
// A seek this many frames ahead of the decoding position decodes on instead of starting again.
constexpr int64_t kMaxForwardFrames = 60;

struct CachedFrame {
    AVFrame *frame = nullptr;
    int64_t pts = kNoPts; // stream time base
    bool key = false;
    int64_t bytes = 0;
};

int64_t frameBytes(const AVFrame *f)
{
    int64_t n = 0;
    for (AVBufferRef *b : f->buf)
        if (b)
            n += int64_t(b->size);
    for (int i = 0; i < f->nb_extended_buf; ++i)
        n += int64_t(f->extended_buf[i]->size);
    return n > 0 ? n : 1;
}

void freeFrames(std::deque<CachedFrame> &frames)
{
    for (CachedFrame &c : frames)
        av_frame_free(&c.frame);
    frames.clear();
}

// The frames right before one frame of the full decode (end), as one decode from the key frame
// before them gives them.
struct Chunk {
    int64_t end = kNoPts;
    std::deque<CachedFrame> frames; // ascending pts, the latest ones before end
    int64_t bytes = 0;
    bool fromStart = false;        // frames.front() is the first frame of the file
    bool sessionFromStart = false; // the decode began at the start of the file
    bool skipped = false;          // frames were left out at the front
    bool reached = false;          // the frame at end came right after frames.back()
    CachedFrame endFrame;          // that frame, when reached
    std::vector<int64_t> keys;     // key frames the decode saw

    Chunk() = default;
    Chunk(Chunk &&o) noexcept { *this = std::move(o); }
    Chunk &operator=(Chunk &&o) noexcept
    {
        if (this != &o) {
            clear();
            end = o.end;
            frames = std::move(o.frames);
            o.frames.clear();
            bytes = o.bytes;
            fromStart = o.fromStart;
            sessionFromStart = o.sessionFromStart;
            skipped = o.skipped;
            reached = o.reached;
            endFrame = o.endFrame;
            o.endFrame = CachedFrame();
            keys = std::move(o.keys);
            o.bytes = 0;
        }
        return *this;
    }
    ~Chunk() { clear(); }
    void clear()
    {
        freeFrames(frames);
        bytes = 0;
        if (endFrame.frame)
            av_frame_free(&endFrame.frame);
        endFrame = CachedFrame();
    }
    int64_t heldBytes() const { return bytes + (endFrame.frame ? endFrame.bytes : 0); }
};

// One background thread that decodes chunks (frames before a given frame) one after another.
// The caller's thread holds the lock only to hand over jobs and results; the decoding runs
// without it.
class Prefetcher {
public:
    // Decodes the frames before end into out, keeping at most budget bytes; false on failure.
    // progress follows the bytes held so far; stop asks it to end early.
    using Work = std::function<bool(int64_t end, int64_t budget, Chunk &out, std::atomic<int64_t> &progress,
                                    const std::atomic<bool> &stop)>;

    explicit Prefetcher(Work w) : work(std::move(w)) {}
    ~Prefetcher()
    {
        {
            std::lock_guard<std::mutex> lk(m);
            quit = true;
            stop = true;
            queue.clear();
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
        ready.clear();
    }
    Prefetcher(const Prefetcher &) = delete;
    Prefetcher &operator=(const Prefetcher &) = delete;

    // Queues a chunk unless it is ready, queued, being decoded or failed before.
    void post(int64_t end, int64_t budget)
    {
        {
            std::lock_guard<std::mutex> lk(m);
            if (knownLocked(end))
                return;
            queue.push_back(Job{end, budget});
            if (!worker.joinable())
                worker = std::thread([this] { loop(); });
        }
        wake.notify_all();
    }

    bool known(int64_t end) const
    {
        std::lock_guard<std::mutex> lk(m);
        return knownLocked(end);
    }

    // The chunk before end: ready, or once the background decode of exactly that chunk has
    // finished. False when there is none (the caller decodes itself).
    bool take(int64_t end, Chunk &out)
    {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            for (auto it = ready.begin(); it != ready.end(); ++it) {
                if (it->end == end) {
                    out = std::move(*it);
                    ready.erase(it);
                    return true;
                }
            }
            if (running && current.end == end) {
                done.wait(lk, [&] { return !running || current.end != end; });
                continue;
            }
            const auto q = std::find_if(queue.begin(), queue.end(), [&](const Job &j) { return j.end == end; });
            if (q == queue.end())
                return false;
            // Wanted now: first in line, and the decode of anything else stops.
            const Job job = *q;
            queue.erase(q);
            queue.push_front(job);
            if (running)
                stop = true;
            wake.notify_all();
            done.wait(lk, [&] {
                return (running && current.end == end) ||
                       std::none_of(queue.begin(), queue.end(), [&](const Job &j) { return j.end == end; });
            });
        }
    }

    // Keeps only the chunks before the given frames; everything else is stopped and freed.
    void keepOnly(const std::vector<int64_t> &ends)
    {
        auto wanted = [&](int64_t e) { return std::find(ends.begin(), ends.end(), e) != ends.end(); };
        std::vector<Chunk> drop;
        std::unique_lock<std::mutex> lk(m);
        queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Job &j) { return !wanted(j.end); }),
                    queue.end());
        for (auto it = ready.begin(); it != ready.end();) {
            if (wanted(it->end)) {
                ++it;
            } else {
                drop.push_back(std::move(*it));
                it = ready.erase(it);
            }
        }
        failed.erase(std::remove_if(failed.begin(), failed.end(), [&](int64_t e) { return !wanted(e); }),
                     failed.end());
        if (running && !wanted(current.end)) {
            stop = true;
            // The worker may go on with the next job at once: wait for this one's end only.
            const uint64_t job = serial;
            done.wait(lk, [&] { return !running || serial != job; });
        }
    }

    // Stops the queued and running decodes; with freeReady also frees what is ready.
    void cancel(bool freeReady)
    {
        std::vector<Chunk> drop;
        std::unique_lock<std::mutex> lk(m);
        queue.clear();
        failed.clear();
        if (freeReady) {
            for (Chunk &c : ready)
                drop.push_back(std::move(c));
            ready.clear();
        }
        if (running) {
            stop = true;
            done.wait(lk, [&] { return !running; });
        }
    }

    // Bytes the chunks may take: the budgets of queued and running jobs, the ready chunks.
    int64_t reserved() const
    {
        std::lock_guard<std::mutex> lk(m);
        int64_t n = 0;
        for (const Job &j : queue)
            n += j.budget;
        if (running)
            n += current.budget;
        for (const Chunk &c : ready)
            n += c.heldBytes();
        return n;
    }

    // Bytes of frames held now.
    int64_t held() const
    {
        std::lock_guard<std::mutex> lk(m);
        int64_t n = running ? progress.load() : 0;
        for (const Chunk &c : ready)
            n += c.heldBytes();
        return n;
    }

private:
    struct Job {
        int64_t end = kNoPts;
        int64_t budget = 0;
    };

    bool knownLocked(int64_t end) const
    {
        if (running && current.end == end)
            return true;
        for (const Job &j : queue)
            if (j.end == end)
                return true;
        for (const Chunk &c : ready)
            if (c.end == end)
                return true;
        return std::find(failed.begin(), failed.end(), end) != failed.end();
    }

    void loop()
    {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            wake.wait(lk, [&] { return quit || !queue.empty(); });
            if (quit)
                return;
            current = queue.front();
            queue.pop_front();
            running = true;
            ++serial;
            stop = false;
            progress = 0;
            done.notify_all();
            lk.unlock();
            Chunk c;
            const bool ok = work(current.end, current.budget, c, progress, stop);
            const bool keep = ok && !stop;
            if (!keep)
                c.clear();
            lk.lock();
            if (keep)
                ready.push_back(std::move(c));
            else if (!stop)
                failed.push_back(current.end);
            running = false;
            progress = 0;
            done.notify_all();
        }
    }

    mutable std::mutex m;
    std::condition_variable wake; // the worker: a job or the end
    std::condition_variable done; // the caller: a job started or ended
    std::deque<Job> queue;
    std::vector<Chunk> ready;
    std::vector<int64_t> failed;
    Job current;
    bool running = false;
    uint64_t serial = 0; // jobs started so far
    bool quit = false;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> progress{0};
    std::thread worker;
    // Last: its decoder goes first, while the stop flag it watches still exists.
    Work work;
};

} // namespace

struct TFFDecoder::Impl {
    QString fileName;
    QString format;
    QString lastErr;
    QString infoText;
    int64_t fileSize = 0;
    AVFormatContext *ic = nullptr;
    AVCodecContext *cc = nullptr;
    AVStream *vst = nullptr;
    int vidx = -1;
    int aidx = -1;
    int videoCount = 0;
    // Raw streams carry no time stamps: frames are numbered from the start of the file, so every
    // position is reached by decoding from there.
    bool noTimestamps = false;
    int64_t frameStep = 1; // one frame in the stream's time base, for numbering
    QString videoErr;      // why the video stream cannot be decoded, when it cannot

    AVPacket *pkt = nullptr;
    AVFrame *tmp = nullptr;

    // Key frames seen in the packets (pts in the stream's time base).
    std::set<int64_t> keys;

    // Consecutive frames of the full decode, ascending pts.
    std::deque<CachedFrame> run;
    int64_t runBytes = 0;
    bool runFromStart = false; // run.front() is the first frame of the file
    bool runToEnd = false;     // run.back() is the last frame of the file
    int64_t cacheLimit = kDefaultCacheLimit;

    // The decoding session: demuxer and codec positioned so that frames come out in order.
    bool liveValid = false;
    bool liveFromStart = false;     // began at the start of the file like a fresh decode
    int64_t liveCleanFrom = kNoPts; // frames from this pts on are exact (the start key frame)
    int64_t liveLast = kNoPts;      // pts of the last frame handed out
    int64_t liveReadDts = kNoPts;   // all key frames between liveCleanFrom and this are in keys
    bool demuxEof = false;
    bool drainSent = false;
    bool liveEof = false;
    int64_t liveIndex = 0; // frames the codec has handed out in this session
    // Frames before this pts are not wanted: pictures no other picture refers to are not even
    // decoded, the rest is dropped. Spares work when only the frames before a target fit the cache.
    int64_t liveDropBefore = kNoPts;
    bool liveSkipped = false;     // some frame of the session was left out that way
    std::deque<AVPacket *> queue; // packets read while positioning, to be decoded first

    // The current frame (a reference of its own, so it survives the cache).
    AVFrame *cur = nullptr;
    int64_t curPts = kNoPts;
    bool curValid = false;
    // Frame found by Seek, handed out by the next Decode.
    bool pendingValid = false;
    int64_t pendingPts = kNoPts;

    SwsContext *sws = nullptr;

    // The background decode of the frames before the cached ones (see schedulePrefetch).
    std::unique_ptr<Prefetcher> pf;
    bool afterKeyStepBack = false; // the last call was DecodePreviousKeyFrame
    int64_t prefetchedFrames = 0;  // frames taken from the background decode
    // Set in the background decode's own instance: asks it to stop; progress follows the bytes
    // of frames it holds.
    const std::atomic<bool> *stopFlag = nullptr;
    std::atomic<int64_t> *progress = nullptr;

    ~Impl() { close(); }

    bool open(const QString &fileName, const QString &format, bool describe);
    bool stopped() const { return stopFlag && stopFlag->load(); }

    bool isOpen() const { return ic != nullptr; }

    void close()
    {
        // The background decode ends before anything it could still read goes away.
        pf.reset();
        clearQueue();
        clearRun();
        if (cur)
            av_frame_free(&cur);
        if (tmp)
            av_frame_free(&tmp);
        if (pkt)
            av_packet_free(&pkt);
        if (cc)
            avcodec_free_context(&cc);
        if (ic)
            avformat_close_input(&ic);
        if (sws) {
            sws_freeContext(sws);
            sws = nullptr;
        }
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

    // --- cache --------------------------------------------------------------------------------

    void clearRun()
    {
        for (CachedFrame &c : run)
            av_frame_free(&c.frame);
        run.clear();
        runBytes = 0;
        runFromStart = runToEnd = false;
    }

    int findInRun(int64_t pts) const
    {
        auto it = std::lower_bound(run.begin(), run.end(), pts,
                                   [](const CachedFrame &c, int64_t p) { return c.pts < p; });
        if (it == run.end() || it->pts != pts)
            return -1;
        return int(it - run.begin());
    }

    void popFront()
    {
        runBytes -= run.front().bytes;
        av_frame_free(&run.front().frame);
        run.pop_front();
        runFromStart = false;
    }

    void popBack()
    {
        runBytes -= run.back().bytes;
        av_frame_free(&run.back().frame);
        run.pop_back();
        runToEnd = false;
    }

    // Keeps the cache within its limit, dropping frames from the end farther from anchor.
    // Stepping backwards, the frames after the anchor go first: those before it are the next.
    void trimRunBehind(int64_t anchor, int64_t limit)
    {
        while (runBytes > limit && run.size() > kMinCachedFrames) {
            const int a = findInRun(anchor);
            if (a >= 0 && a < int(run.size()) - 1)
                popBack();
            else
                popFront();
        }
    }

    void trimRun(int64_t anchor)
    {
        const int64_t limit = runLimit();
        while (runBytes > limit && run.size() > kMinCachedFrames) {
            const int a = findInRun(anchor);
            // The anchor and the frames next to it stay.
            if (a < 0) {
                popFront();
                continue;
            }
            if (a > int(run.size()) - 1 - a)
                popFront();
            else
                popBack();
        }
    }

    // The cache's share of the limit: what the background decode may take is kept free.
    int64_t runLimit() const { return pf ? std::max<int64_t>(cacheLimit - pf->reserved(), 0) : cacheLimit; }

    void setCurrent(const CachedFrame &c)
    {
        av_frame_unref(cur);
        av_frame_ref(cur, c.frame);
        curPts = c.pts;
        curValid = true;
    }

    int64_t toUs(int64_t pts) const
    {
        if (pts == kNoPts || !vst)
            return AV_NOPTS_VALUE_US;
        return av_rescale_q(pts, vst->time_base, AV_TIME_BASE_Q);
    }

    // --- session ------------------------------------------------------------------------------

    void clearQueue()
    {
        for (AVPacket *p : queue)
            av_packet_free(&p);
        queue.clear();
    }

    void resetLive()
    {
        clearQueue();
        liveValid = liveFromStart = false;
        liveCleanFrom = liveLast = liveReadDts = kNoPts;
        demuxEof = drainSent = liveEof = false;
        liveIndex = 0;
        liveDropBefore = kNoPts;
        liveSkipped = false;
    }

    static int64_t packetTime(const AVPacket *p) { return p->pts != kNoPts ? p->pts : p->dts; }

    void notePacket(const AVPacket *p)
    {
        if ((p->flags & AV_PKT_FLAG_KEY) && packetTime(p) != kNoPts)
            keys.insert(packetTime(p));
        const int64_t t = p->dts != kNoPts ? p->dts : p->pts;
        if (t != kNoPts && (liveReadDts == kNoPts || t > liveReadDts))
            liveReadDts = t;
    }

    // Next packet of the video stream; false at the end of the file or on a read error.
    bool readVideoPacket(AVPacket *out)
    {
        int again = 0;
        for (;;) {
            const int ret = av_read_frame(ic, out);
            if (ret == AVERROR(EAGAIN) && ++again < 100)
                continue;
            if (ret < 0)
                return false;
            if (out->stream_index == vidx)
                return true;
            av_packet_unref(out);
        }
    }

    int64_t streamStart() const
    {
        if (vst->start_time != kNoPts)
            return vst->start_time;
        return 0;
    }

    bool seekStart()
    {
        resetLive();
        avcodec_flush_buffers(cc);
        const int64_t ts = streamStart();
        int ret = -1;
        // Streams without a global index (transport streams, raw streams) find their start
        // reliably only by position; a time stamp search may land a group of pictures late.
        const int flags = ic->iformat->flags;
        if ((noTimestamps || (flags & (AVFMT_TS_DISCONT | AVFMT_NOTIMESTAMPS))) &&
            !(flags & AVFMT_NO_BYTE_SEEK))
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
        liveValid = true;
        liveFromStart = true;
        return true;
    }

    // Positions the session at the last key frame at or before limit (pts, stream time base),
    // with the packets from that key frame up to limit queued. Without such a key frame the
    // session starts at the beginning of the file, like a fresh decode.
    bool positionAtKey(int64_t limit)
    {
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
                avcodec_flush_buffers(cc);
                if (av_seek_frame(ic, vidx, ts, AVSEEK_FLAG_BACKWARD) < 0) {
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
                AVPacket *p = av_packet_alloc();
                if (!p || !readVideoPacket(p)) {
                    av_packet_free(&p);
                    demuxEof = true;
                    break;
                }
                notePacket(p);
                const int64_t pt = packetTime(p);
                const bool key = (p->flags & AV_PKT_FLAG_KEY) && pt != kNoPts;
                if (key && firstKey == kNoPts)
                    firstKey = pt;
                if (key && pt <= limit) {
                    clearQueue();
                    queuedBytes = 0;
                    haveKey = true;
                    liveCleanFrom = pt;
                    // A key frame that opens the stream is decoded like a fresh start.
                    liveFromStart = fromStart && !anyPacket;
                }
                anyPacket = true;
                const int64_t order = p->dts != kNoPts ? p->dts : pt;
                if (haveKey || fromStart) {
                    queuedBytes += p->size;
                    queue.push_back(p);
                } else {
                    av_packet_free(&p);
                }
                // No packet after one decoded later than limit can be a key frame at or before it.
                if (order != kNoPts && order > limit)
                    break;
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
        return seekStart();
    }

    void sendPacket(const AVPacket *p)
    {
        // Only a presentation time tells that the picture lies before the wanted ones; a decoding
        // time alone may be earlier than the picture's own time.
        const int64_t t = p->pts;
        const bool skip = liveDropBefore != kNoPts && t != kNoPts && t < liveDropBefore;
        if (skip)
            liveSkipped = true;
        cc->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        // A damaged packet is passed over, as a plain decode does.
        avcodec_send_packet(cc, p);
    }

    // Where the frames before target stop fitting into budget bytes of cache; kNoPts when that
    // cannot be told yet.
    // One frame in the stream's time base by its average rate (else its base rate); 0 when the
    // stream names neither.
    int64_t frameDuration() const
    {
        AVRational rate = vst->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = vst->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            return 0;
        return av_rescale_q(1, av_inv_q(rate), vst->time_base);
    }

    // Bytes of one decoded frame, from the current or a cached one; 0 when none is known.
    int64_t frameBytesNow() const
    {
        if (curValid && cur->buf[0])
            return frameBytes(cur);
        if (!run.empty())
            return run.back().bytes;
        return 0;
    }

    int64_t keepFrom(int64_t target, int64_t budget) const { return keepFrom(target, budget, frameBytesNow()); }

    int64_t keepFrom(int64_t target, int64_t budget, int64_t bytes) const
    {
        if (noTimestamps || target == kNoPts)
            return kNoPts;
        if (bytes <= 1)
            return kNoPts;
        const int64_t dur = frameDuration();
        const int64_t frames = std::max<int64_t>(int64_t(kMinCachedFrames), budget / bytes - 2);
        if (dur <= 0 || frames > (int64_t(1) << 30) / std::max<int64_t>(dur, 1))
            return kNoPts;
        return target - frames * dur;
    }

    // Next exact frame of the session; false at its end or on error.
    bool pull(CachedFrame &out)
    {
        if (!liveValid || liveEof)
            return false;
        for (;;) {
            if (stopped())
                return false;
            int ret = avcodec_receive_frame(cc, tmp);
            if (ret == 0) {
                int64_t pts = tmp->best_effort_timestamp;
                if (noTimestamps) {
                    pts = liveIndex * frameStep;
                    if (tmp->key_frame)
                        keys.insert(pts);
                }
                ++liveIndex;
                if (pts == kNoPts)
                    pts = tmp->pts;
                if (pts == kNoPts)
                    pts = liveLast == kNoPts ? (liveCleanFrom == kNoPts ? 0 : liveCleanFrom)
                                             : liveLast + std::max<int64_t>(1, tmp->pkt_duration);
                // Pictures before the start key frame may lean on frames we never decoded.
                if (!liveFromStart && liveCleanFrom != kNoPts && pts < liveCleanFrom) {
                    av_frame_unref(tmp);
                    continue;
                }
                if (liveDropBefore != kNoPts && pts < liveDropBefore) {
                    liveSkipped = true;
                    av_frame_unref(tmp);
                    continue;
                }
                // Time stamps that go backwards cannot be placed in presentation order.
                if (liveLast != kNoPts && pts <= liveLast) {
                    av_frame_unref(tmp);
                    continue;
                }
                out.frame = av_frame_alloc();
                if (!out.frame) {
                    av_frame_unref(tmp);
                    return false;
                }
                av_frame_move_ref(out.frame, tmp);
                out.pts = pts;
                out.key = keys.count(pts) > 0;
                out.bytes = frameBytes(out.frame);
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
                AVPacket *p = queue.front();
                queue.pop_front();
                sendPacket(p);
                av_packet_free(&p);
                continue;
            }
            if (!demuxEof) {
                if (readVideoPacket(pkt)) {
                    notePacket(pkt);
                    sendPacket(pkt);
                    av_packet_unref(pkt);
                    continue;
                }
                demuxEof = true;
            }
            if (drainSent) {
                liveEof = true;
                return false;
            }
            drainSent = true;
            ret = avcodec_send_packet(cc, nullptr);
            if (ret < 0 && ret != AVERROR_EOF) {
                liveEof = true;
                return false;
            }
        }
    }

    // Pulls the next frame into the cache: appended when it follows the cached frames, else it
    // starts a new run. Returns its index, or -1.
    int pullIntoRun()
    {
        const int64_t prev = liveLast;
        const bool first = prev == kNoPts;
        CachedFrame f;
        if (!pull(f)) {
            if (!run.empty() && prev != kNoPts && run.back().pts == prev && liveEof)
                runToEnd = true;
            return -1;
        }
        if (run.empty() || first || run.back().pts != prev) {
            clearRun();
            runFromStart = first && liveFromStart && !liveSkipped;
        }
        run.push_back(f);
        runBytes += f.bytes;
        return int(run.size()) - 1;
    }

    // Rebuilds the cache so that it ends at the first frame at or after pts and the session
    // continues right after it. Returns its index or -1.
    int decodeTo(int64_t pts)
    {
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

    bool needVideo()
    {
        if (!ic) {
            lastErr = QStringLiteral("No file is open");
            return false;
        }
        if (vidx < 0 || !cc) {
            lastErr = videoErr.isEmpty() ? avErrorMessage(QStringLiteral("No video stream in"), fileName, 0)
                                         : videoErr;
            return false;
        }
        return true;
    }

    // Navigation calls other than Decode start from the frame a Seek found.
    void takePending()
    {
        if (!pendingValid)
            return;
        pendingValid = false;
        const int i = findInRun(pendingPts);
        if (i >= 0)
            setCurrent(run[i]);
    }

    // Hands out run[i] as the current frame.
    bool show(int i)
    {
        setCurrent(run[i]);
        trimRun(curPts);
        return true;
    }

    // --- the steps -----------------------------------------------------------------------------

    bool decodeNext()
    {
        if (!needVideo())
            return false;
        if (pendingValid) {
            pendingValid = false;
            const int i = findInRun(pendingPts);
            if (i >= 0)
                return show(i);
        }
        if (!curValid) {
            if (!run.empty() && runFromStart)
                return show(0);
            if (!seekStart())
                return false;
            const int i = pullIntoRun();
            if (i < 0)
                return fail(QStringLiteral("No picture could be decoded from"));
            return show(i);
        }
        int i = findInRun(curPts);
        if (i >= 0 && i + 1 < int(run.size()))
            return show(i + 1);
        if (i >= 0 && runToEnd)
            return fail(QStringLiteral("End of video in"));
        if (i < 0 || !liveValid || liveLast != curPts) {
            // The session is elsewhere: decode again up to the current frame.
            i = decodeTo(curPts);
            if (i < 0)
                return fail(QStringLiteral("Cannot reach the position in"));
            if (run[i].pts > curPts)
                return show(i);
        }
        i = pullIntoRun();
        if (i < 0)
            return fail(QStringLiteral("End of video in"));
        return show(i);
    }

    // Decodes the frames right before target into c, the latest of them within budget bytes.
    // Frames far before target are left out first (pictures no other picture refers to are not
    // even decoded); when that leaves nothing (a long gap between frames of a variable rate), all
    // of them are decoded. False when the decoder could not be positioned or was stopped.
    bool collectBefore(int64_t target, int64_t budget, int64_t bytesHint, Chunk &c)
    {
        c.clear();
        c.end = target;
        const int64_t from = keepFrom(target, budget, bytesHint);
        for (const int64_t dropBefore : {from, kNoPts}) {
            if (!positionAtKey(target - 1))
                return false;
            liveDropBefore = dropBefore;
            c.fromStart = liveFromStart;
            for (;;) {
                CachedFrame f;
                if (!pull(f))
                    break;
                if (f.pts >= target) {
                    c.reached = f.pts == target;
                    if (c.reached)
                        c.endFrame = f;
                    else
                        av_frame_free(&f.frame);
                    break;
                }
                c.frames.push_back(f);
                c.bytes += f.bytes;
                while (c.bytes > budget && c.frames.size() > kMinCachedFrames) {
                    c.bytes -= c.frames.front().bytes;
                    av_frame_free(&c.frames.front().frame);
                    c.frames.pop_front();
                    c.fromStart = false;
                }
                if (progress)
                    progress->store(c.heldBytes());
            }
            if (stopped())
                return false;
            if (!c.frames.empty() || !liveSkipped || dropBefore == kNoPts)
                break;
            c.clear();
            c.end = target;
            c.reached = false;
        }
        c.skipped = liveSkipped;
        c.sessionFromStart = liveFromStart;
        if (liveSkipped)
            c.fromStart = false;
        return true;
    }

    bool decodePrevious()
    {
        if (!needVideo())
            return false;
        takePending();
        if (!curValid)
            return fail(QStringLiteral("No current frame in"));
        int i = findInRun(curPts);
        if (i > 0) {
            setCurrent(run[i - 1]);
            trimRunBehind(curPts, runLimit());
            schedulePrefetch(curPts, afterKeyStepBack);
            return true;
        }
        if (i == 0 && runFromStart)
            return fail(QStringLiteral("Start of video in"));
        const int64_t target = curPts;
        Chunk c;
        bool fromBackground = pf && pf->take(target, c);
        if (!fromBackground) {
            // Decoded here: nothing else decodes meanwhile.
            if (pf)
                pf->cancel(false);
            // Keep the frames closest to the current one; the rest of the budget goes to the
            // frames before it.
            if (i < 0) {
                clearRun();
            } else {
                while (runBytes > runLimit() / 8 && run.size() > 1)
                    popBack();
            }
            const int64_t budget = runLimit() - runBytes;
            if (!collectBefore(target, budget, frameBytesNow(), c))
                return false;
        } else {
            keys.insert(c.keys.begin(), c.keys.end());
            prefetchedFrames += int64_t(c.frames.size());
        }
        if (c.frames.empty()) {
            if (c.sessionFromStart && !c.skipped && c.reached && i == 0)
                runFromStart = true;
            return fail(QStringLiteral("Start of video in"));
        }
        if (!c.reached || i < 0)
            clearRun();
        if (c.reached && i < 0) {
            run.push_back(c.endFrame);
            runBytes += c.endFrame.bytes;
            c.endFrame = CachedFrame();
        }
        // The chunk's frames go in front of the cache.
        for (auto it = c.frames.rbegin(); it != c.frames.rend(); ++it) {
            run.push_front(*it);
            runBytes += it->bytes;
        }
        const int shown = int(c.frames.size()) - 1;
        c.frames.clear();
        c.bytes = 0;
        runFromStart = c.fromStart;
        setCurrent(run[shown]);
        trimRunBehind(curPts, runLimit());
        schedulePrefetch(curPts, afterKeyStepBack);
        return true;
    }

    // --- background decode ---------------------------------------------------------------------

    // The background decode gets three quarters of the limit (while stepping back, the frames
    // after the current one matter least): one chunk all of it; with two, the frames before the
    // cached ones five eighths, those before the key frame (of which "<<" needs only the last)
    // the rest. The fewer chunks a group of pictures is cut into, the fewer times it is decoded.
    int64_t chunkBudget(size_t chunks, size_t index) const
    {
        if (chunks <= 1)
            return cacheLimit / 4 * 3;
        return index == 0 ? cacheLimit / 8 * 5 : cacheLimit / 8;
    }

    bool prefetchPossible() const
    {
        if (!ic || !cc || !vst || noTimestamps || fileName.isEmpty())
            return false;
        const int64_t bytes = frameBytesNow();
        // Too small a limit for a chunk of a few frames besides the cache: stay in this thread.
        return bytes > 1 && chunkBudget(2, 1) >= 6 * bytes;
    }

    // Work of the background thread: a decoder of its own on the same file.
    Prefetcher::Work prefetchWork()
    {
        auto shadow = std::make_shared<std::unique_ptr<Impl>>();
        const QString file = fileName;
        const QString fmt = format;
        const int64_t frame = std::max<int64_t>(frameBytesNow(), 1);
        return [shadow, file, fmt, frame](int64_t end, int64_t budget, Chunk &out, std::atomic<int64_t> &prog,
                                          const std::atomic<bool> &stop) -> bool {
            std::unique_ptr<Impl> &dec = *shadow;
            if (!dec) {
                auto fresh = std::make_unique<Impl>();
                fresh->stopFlag = &stop;
                fresh->progress = &prog;
                if (!fresh->open(file, fmt, false) || !fresh->cc)
                    return false;
                dec = std::move(fresh);
            }
            // The budget includes the frame at end, which comes along.
            bool ok = dec->collectBefore(end, budget - frame, frame, out);
            if (ok) {
                out.keys.assign(dec->keys.begin(), dec->keys.end());
                // Only a chunk that ends right before end is of use; anything else is left to
                // the caller's own decode.
                ok = out.reached;
            }
            dec->resetLive();
            return ok;
        };
    }

    // The key frame the group of the frame at pts starts with, when it is known; else kNoPts.
    int64_t keyAtOrBefore(int64_t pts) const
    {
        auto it = keys.upper_bound(pts);
        if (it == keys.begin())
            return kNoPts;
        return *std::prev(it);
    }

    // The frames the next steps back from the frame at anchor need: those right before the
    // cached ones, and those right before the anchor's key frame (for "<<" and the step across it).
    std::vector<int64_t> prefetchEnds(int64_t anchor) const
    {
        std::vector<int64_t> ends;
        const int i = findInRun(anchor);
        if (i >= 0 && !runFromStart)
            ends.push_back(run.front().pts);
        const int64_t k = keyAtOrBefore(anchor);
        const bool keyCached = i >= 0 && (run.front().pts < k || (runFromStart && run.front().pts == k));
        if (k != kNoPts && !keyCached && (ends.empty() || ends.front() != k))
            ends.push_back(k);
        return ends;
    }

    // After a step backwards or a jump: the frames the next steps back need are decoded in the
    // background, within the cache limit.
    void schedulePrefetch(int64_t anchor, bool keyFirst = false)
    {
        if (!prefetchPossible() || anchor == kNoPts) {
            if (pf)
                pf->cancel(true);
            return;
        }
        if (!pf)
            pf = std::make_unique<Prefetcher>(prefetchWork());
        std::vector<int64_t> ends = prefetchEnds(anchor);
        pf->keepOnly(ends);
        // Room first: the cache gives up the frames farthest from the anchor.
        int64_t extra = 0;
        for (size_t n = 0; n < ends.size(); ++n)
            if (!pf->known(ends[n]))
                extra += chunkBudget(ends.size(), n);
        trimRunBehind(anchor, std::max<int64_t>(cacheLimit - pf->reserved() - extra, 0));
        const std::vector<int64_t> now = prefetchEnds(anchor);
        if (now != ends) {
            ends = now;
            pf->keepOnly(ends);
        }
        std::vector<std::pair<int64_t, int64_t>> jobs;
        for (size_t n = 0; n < ends.size(); ++n)
            jobs.emplace_back(ends[n], chunkBudget(ends.size(), n));
        // After "<<" the next "<<" is the likelier step: the frames before the key frame first.
        if (keyFirst)
            std::reverse(jobs.begin(), jobs.end());
        for (const auto &[end, bytes] : jobs)
            pf->post(end, bytes);
    }

    // For raw streams: the last key frame at or before limit, found by decoding from the start.
    int64_t lastKeyFromStart(int64_t limit)
    {
        if (!seekStart())
            return kNoPts;
        clearRun();
        int64_t k = kNoPts;
        for (;;) {
            const int i = pullIntoRun();
            if (i < 0 || run[i].pts > limit)
                break;
            if (run[i].key)
                k = run[i].pts;
            trimRun(run[i].pts);
        }
        return k;
    }

    // Smallest key frame after pts, kNoPts when there is none.
    int64_t nextKeyAfter(int64_t pts)
    {
        auto known = [&]() -> int64_t {
            if (!liveValid || liveReadDts == kNoPts)
                return kNoPts;
            if (!liveFromStart && (liveCleanFrom == kNoPts || liveCleanFrom > pts))
                return kNoPts;
            auto it = keys.upper_bound(pts);
            if (it != keys.end() && *it <= liveReadDts)
                return *it;
            return kNoPts;
        };
        int64_t k = known();
        if (k != kNoPts)
            return k;
        if (!positionAtKey(pts))
            return kNoPts;
        k = known();
        if (k != kNoPts)
            return k;
        // Read on without decoding; the session is spent afterwards. A key frame may already
        // be among the packets queued while positioning (in decoding order it comes before the
        // pictures shown ahead of it).
        liveValid = false;
        int64_t queued = kNoPts;
        for (const AVPacket *q : queue) {
            const int64_t t = packetTime(q);
            if ((q->flags & AV_PKT_FLAG_KEY) && t != kNoPts && t > pts && (queued == kNoPts || t < queued))
                queued = t;
        }
        clearQueue();
        if (queued != kNoPts)
            return queued;
        while (!demuxEof) {
            if (!readVideoPacket(pkt)) {
                demuxEof = true;
                break;
            }
            notePacket(pkt);
            const int64_t t = packetTime(pkt);
            const bool key = (pkt->flags & AV_PKT_FLAG_KEY) && t != kNoPts && t > pts;
            av_packet_unref(pkt);
            if (key)
                return t;
        }
        return kNoPts;
    }

    bool decodeNextKey()
    {
        if (!needVideo())
            return false;
        takePending();
        if (!curValid) {
            if (!decodeNext())
                return false;
            const int i = findInRun(curPts);
            if (i >= 0 && run[i].key)
                return true;
        }
        const int i = findInRun(curPts);
        if (i >= 0)
            for (int j = i + 1; j < int(run.size()); ++j)
                if (run[j].key)
                    return show(j);
        if (i >= 0 && runToEnd)
            return fail(QStringLiteral("No later key frame in"));
        if (noTimestamps) {
            // Key frames are only known once decoded.
            const int64_t from = curPts;
            while (decodeNext()) {
                const int c = findInRun(curPts);
                if (c >= 0 && run[c].key)
                    return true;
            }
            decodeTo(from);
            if (const int c = findInRun(from); c >= 0)
                setCurrent(run[c]);
            return fail(QStringLiteral("No later key frame in"));
        }
        const int64_t k = nextKeyAfter(curPts);
        if (k == kNoPts)
            return fail(QStringLiteral("No later key frame in"));
        const int j = decodeTo(k);
        if (j < 0)
            return fail(QStringLiteral("Cannot decode the key frame in"));
        return show(j);
    }

    bool decodePreviousKey()
    {
        if (!needVideo())
            return false;
        takePending();
        if (!curValid)
            return fail(QStringLiteral("No current frame in"));
        const int i = findInRun(curPts);
        if (i >= 0)
            for (int j = i - 1; j >= 0; --j)
                if (run[j].key)
                    return show(j);
        if (i == 0 && runFromStart)
            return fail(QStringLiteral("No earlier key frame in"));
        if (noTimestamps) {
            const int64_t k = lastKeyFromStart(curPts - 1);
            if (k == kNoPts)
                return fail(QStringLiteral("No earlier key frame in"));
            const int j = decodeTo(k);
            return j < 0 ? fail(QStringLiteral("Cannot decode the key frame in")) : show(j);
        }
        // The last key frame before the current frame; positioning finds it exactly.
        const int64_t target = curPts;
        if (!positionAtKey(target - 1))
            return false;
        if (liveFromStart && liveCleanFrom == kNoPts) {
            // No key frame before the current one (the file may start with other pictures).
            return fail(QStringLiteral("No earlier key frame in"));
        }
        const int64_t k = liveCleanFrom;
        clearRun();
        for (;;) {
            const int j = pullIntoRun();
            if (j < 0)
                return fail(QStringLiteral("Cannot decode the key frame in"));
            if (run[j].pts >= k)
                return show(j);
        }
    }

    bool seek(int64_t timeUs, TSeekFlags flags)
    {
        if (!needVideo())
            return false;
        const int64_t limit = av_rescale_q_rnd(timeUs, AV_TIME_BASE_Q, vst->time_base,
                                               AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
        pendingValid = false;
        if ((flags & sfBackward) && !(flags & sfAny)) {
            // The last key frame at or before t: from the cache when it holds one and every
            // frame from there to t.
            int j = -1;
            for (int i = 0; i < int(run.size()) && toUs(run[i].pts) <= timeUs; ++i)
                if (run[i].key)
                    j = i;
            const bool coveredToT = !run.empty() && (runToEnd || toUs(run.back().pts) > timeUs);
            if ((j < 0 || !coveredToT) && noTimestamps) {
                const int64_t k = lastKeyFromStart(limit);
                j = decodeTo(k == kNoPts ? 0 : k);
                if (j < 0)
                    return fail(QStringLiteral("Cannot seek in"));
            } else if (j < 0 || !coveredToT) {
                if (!positionAtKey(limit))
                    return false;
                const int64_t k = liveFromStart && liveCleanFrom == kNoPts ? kNoPts : liveCleanFrom;
                clearRun();
                for (;;) {
                    j = pullIntoRun();
                    if (j < 0)
                        return fail(QStringLiteral("Cannot seek in"));
                    if (k == kNoPts || run[j].pts >= k)
                        break;
                    trimRun(run[j].pts);
                }
            }
            pendingValid = true;
            pendingPts = run[j].pts;
            return true;
        }
        // The first frame at or after t: from the cache when its predecessor is there too.
        for (int i = 0; i < int(run.size()); ++i) {
            if (toUs(run[i].pts) >= timeUs) {
                if (i > 0 || runFromStart) {
                    pendingValid = true;
                    pendingPts = run[i].pts;
                    return true;
                }
                break;
            }
        }
        // A short way forward inside the group being decoded: go on decoding rather than start
        // again at its key frame.
        if (liveValid && !liveEof && liveLast != kNoPts && !run.empty() && run.back().pts == liveLast &&
            liveLast < limit) {
            const auto k = keys.upper_bound(liveLast);
            const bool keyBetween = k != keys.end() && *k <= limit;
            const int64_t dur = frameDuration();
            if (!keyBetween && dur > 0 && (limit - liveLast) / dur <= kMaxForwardFrames) {
                for (;;) {
                    const int i = pullIntoRun();
                    if (i < 0)
                        return fail(QStringLiteral("Cannot seek beyond the end of"));
                    if (toUs(run[i].pts) >= timeUs) {
                        pendingValid = true;
                        pendingPts = run[i].pts;
                        trimRun(pendingPts);
                        return true;
                    }
                    trimRun(run[i].pts);
                }
            }
        }
        // Only the target and what follows is kept: pictures before it that no other picture
        // refers to are not even decoded. The frames before it come later, in the background.
        const int64_t from = noTimestamps ? kNoPts : limit;
        if (!positionAtKey(limit))
            return false;
        liveDropBefore = from;
        clearRun();
        for (;;) {
            const int i = pullIntoRun();
            if (i < 0)
                return fail(QStringLiteral("Cannot seek beyond the end of"));
            if (toUs(run[i].pts) >= timeUs) {
                pendingValid = true;
                pendingPts = run[i].pts;
                trimRun(pendingPts);
                return true;
            }
            trimRun(run[i].pts);
        }
    }

    bool fail(const QString &what)
    {
        lastErr = avErrorMessage(what, fileName, 0);
        return false;
    }
};

TFFDecoder::TFFDecoder() : d(std::make_unique<Impl>())
{
    vidmaro::engine::settleAllocator();
    logCaptureEnsureCallback();
}

TFFDecoder::~TFFDecoder() = default;

bool TFFDecoder::Impl::open(const QString &fileName, const QString &format, bool describe)
{
    close();
    lastErr.clear();
    if (fileName.isEmpty()) {
        lastErr = QStringLiteral("No file name given");
        return false;
    }
    // The system's bytes, also for names that are not UTF-8; through the "file:" protocol, so
    // that a name such as "a:b.mp4" is never taken for another protocol.
    const QByteArray path = "file:" + vidmaro::engine::absoluteFileNameBytes(fileName);
    const AVInputFormat *fmt = nullptr;
    if (!format.isEmpty()) {
        fmt = av_find_input_format(format.toUtf8().constData());
        if (!fmt) {
            lastErr =
                avErrorMessage(QStringLiteral("Unknown input format \"%1\" for").arg(format), fileName, 0);
            return false;
        }
    }
    AVFormatContext *ctx = nullptr;
    int ret = avformat_open_input(&ctx, path.constData(), fmt, nullptr);
    if (ret < 0) {
        lastErr = avErrorMessage(QStringLiteral("Cannot open"), fileName, ret);
        return false;
    }
    ic = ctx;
    this->fileName = fileName;
    this->format = format;
    ret = avformat_find_stream_info(ic, nullptr);
    if (ret < 0) {
        const QString msg = avErrorMessage(QStringLiteral("Cannot read the streams of"), fileName, ret);
        close();
        lastErr = msg;
        return false;
    }
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream *st = ic->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (vidx < 0)
                vidx = int(i);
            ++videoCount;
        } else if (type == AVMEDIA_TYPE_AUDIO && aidx < 0) {
            aidx = int(i);
        }
    }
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
    if (fileSize < 0)
        fileSize = QFileInfo(fileName).size();

    pkt = av_packet_alloc();
    tmp = av_frame_alloc();
    cur = av_frame_alloc();
    if (!pkt || !tmp || !cur) {
        close();
        lastErr = QStringLiteral("Out of memory");
        return false;
    }
    if (vidx >= 0) {
        vst = ic->streams[vidx];
        noTimestamps = (ic->iformat->flags & AVFMT_NOTIMESTAMPS) != 0;
        if (!noTimestamps && readVideoPacket(pkt)) {
            // Raw elementary streams say so only by their packets.
            noTimestamps = pkt->pts == kNoPts && pkt->dts == kNoPts;
            av_packet_unref(pkt);
        }
        AVRational rate = vst->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = vst->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{25, 1};
        frameStep = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), vst->time_base));
        const AVCodec *codec = avcodec_find_decoder(vst->codecpar->codec_id);
        AVCodecContext *ctxc = codec ? avcodec_alloc_context3(codec) : nullptr;
        ret = ctxc ? avcodec_parameters_to_context(ctxc, vst->codecpar) : AVERROR_DECODER_NOT_FOUND;
        if (ret >= 0) {
            ctxc->pkt_timebase = vst->time_base;
            ctxc->thread_count = 0;
            ctxc->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            ret = avcodec_open2(ctxc, codec, nullptr);
        }
        if (ret < 0) {
            avcodec_free_context(&ctxc);
            videoErr = avErrorMessage(QStringLiteral("Cannot decode the video stream of"), fileName, ret);
        } else {
            cc = ctxc;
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
    info.Width = st->codecpar->width;
    info.Height = st->codecpar->height;
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        info.FrameRate = TRational{rate.num, rate.den};
    const AVRational sar = av_guess_sample_aspect_ratio(d->ic, const_cast<AVStream *>(st), nullptr);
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
    d->afterKeyStepBack = true;
    return true;
}

bool TFFDecoder::DecodePreviousFrame(int stream)
{
    if (stream >= 0 && stream != d->vidx)
        return d->fail(QStringLiteral("Only the first video stream can be decoded in"));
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
    return ic && ic->start_time != AV_NOPTS_VALUE && ic->start_time > 0 ? ic->start_time : 0;
}

bool TFFDecoder::Seek(int64_t timeStamp, TSeekFlags flags)
{
    if (timeStamp == AV_NOPTS_VALUE_US)
        return d->fail(QStringLiteral("No seek position given for"));
    const int64_t origin = timeOrigin(d->ic);
    if (timeStamp > std::numeric_limits<int64_t>::max() - origin)
        timeStamp = std::numeric_limits<int64_t>::max() - origin;
    d->afterKeyStepBack = false;
    // A jump elsewhere: what the background decodes now is of no use any more.
    if (d->pf)
        d->pf->cancel(false);
    if (!d->seek(timeStamp + origin, flags))
        return false;
    if (d->pendingValid)
        d->schedulePrefetch(d->pendingPts);
    return true;
}

TFrameInfo TFFDecoder::FrameInfo() const
{
    TFrameInfo info;
    if (d->isOpen() && d->curValid) {
        info.PTS = d->toUs(d->curPts);
        if (info.PTS != AV_NOPTS_VALUE_US)
            info.PTS -= timeOrigin(d->ic);
    }
    return info;
}

bool TFFDecoder::CopyToBitmap(QImage &bitmap) const
{
    if (!d->isOpen() || !d->curValid || !d->cur->data[0])
        return false;
    const AVFrame *f = d->cur;
    if (f->width <= 0 || f->height <= 0)
        return false;
    // The scaler's fast same-size path (FFmpeg 5.1, x86) works on blocks of 16 pixels: for other
    // widths it leaves the last pixels of each line unwritten or writes past the picture's end.
    // Accurate rounding takes the exact path.
    const int flags = SWS_BICUBIC | (f->width % 16 ? SWS_ACCURATE_RND : 0);
    d->sws = sws_getCachedContext(d->sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                  AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (!d->sws)
        return false;
    if (bitmap.width() != f->width || bitmap.height() != f->height ||
        bitmap.format() != QImage::Format_ARGB32)
        bitmap = QImage(f->width, f->height, QImage::Format_ARGB32);
    if (bitmap.isNull())
        return false;
    uint8_t *dst[4] = {bitmap.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(bitmap.bytesPerLine()), 0, 0, 0};
    const int h = sws_scale(d->sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return h == f->height;
}

QString TFFDecoder::FrameMD5() const
{
    if (!d->isOpen() || !d->curValid || !d->cur->data[0])
        return {};
    const AVFrame *f = d->cur;
    const int size = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    if (size <= 0)
        return {};
    QByteArray buf(size, Qt::Uninitialized);
    if (av_image_copy_to_buffer(reinterpret_cast<uint8_t *>(buf.data()), size, f->data, f->linesize,
                                AVPixelFormat(f->format), f->width, f->height, 1) < 0)
        return {};
    uint8_t md5[16];
    av_md5_sum(md5, reinterpret_cast<const uint8_t *>(buf.constData()), size);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md5), 16).toHex());
}

void TFFDecoder::SetCacheLimit(int64_t bytes)
{
    d->cacheLimit = std::max<int64_t>(bytes, 1);
    if (d->pf)
        d->pf->cancel(true);
    if (d->curValid)
        d->trimRun(d->pendingValid ? d->pendingPts : d->curPts);
}

int64_t TFFDecoder::CacheLimit() const
{
    return d->cacheLimit;
}

int64_t TFFDecoder::CachedBytes() const
{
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
    return true;
}
bool LoadAVLib(const QString &)
{
    return true;
}
