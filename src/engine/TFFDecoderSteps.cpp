// The decoder's steps: forward and backward by frame and by key frame, seeking, and the
// scheduling of the background decode. See TFFDecoderImpl.h for the fields and their thread.

#include "engine/TFFDecoderImpl.h"

#include "engine/AvError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <memory>
#include <vector>

namespace media = vidmaro::engine::media;

bool TFFDecoder::Impl::decodeNext()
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

bool TFFDecoder::Impl::collectBefore(int64_t target, int64_t budget, int64_t bytesHint, Chunk &c)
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
                    c.endFrame = std::move(f);
                break;
            }
            c.bytes += f.bytes;
            c.frames.push_back(std::move(f));
            while (c.bytes > budget && c.frames.size() > kMinCachedFrames) {
                c.bytes -= c.frames.front().bytes;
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

bool TFFDecoder::Impl::decodePrevious()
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
        runBytes += c.endFrame.bytes;
        run.push_back(std::move(c.endFrame));
        c.endFrame = CachedFrame();
    }
    // The chunk's frames go in front of the cache.
    for (auto it = c.frames.rbegin(); it != c.frames.rend(); ++it) {
        runBytes += it->bytes;
        run.push_front(std::move(*it));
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

int64_t TFFDecoder::Impl::chunkBudget(size_t chunks, size_t index) const
{
    if (chunks <= 1)
        return cacheLimit / 4 * 3;
    return index == 0 ? cacheLimit / 8 * 5 : cacheLimit / 8;
}

bool TFFDecoder::Impl::prefetchPossible() const
{
    if (!ic || !cc || !vst || noTimestamps || fileName.isEmpty())
        return false;
    const int64_t bytes = frameBytesNow();
    // Too small a limit for a chunk of a few frames besides the cache: stay in this thread.
    return bytes > 1 && chunkBudget(2, 1) >= 6 * bytes;
}

TFFDecoder::Impl::Prefetcher::Work TFFDecoder::Impl::prefetchWork()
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

int64_t TFFDecoder::Impl::keyAtOrBefore(int64_t pts) const
{
    auto it = keys.upper_bound(pts);
    if (it == keys.begin())
        return kNoPts;
    return *std::prev(it);
}

std::vector<int64_t> TFFDecoder::Impl::prefetchEnds(int64_t anchor) const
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

void TFFDecoder::Impl::schedulePrefetch(int64_t anchor, bool keyFirst)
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

int64_t TFFDecoder::Impl::lastKeyFromStart(int64_t limit)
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

int64_t TFFDecoder::Impl::nextKeyAfter(int64_t pts)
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
    for (const media::PacketPtr &q : queue) {
        const int64_t t = packetTime(q.get());
        if ((q->flags & AV_PKT_FLAG_KEY) && t != kNoPts && t > pts && (queued == kNoPts || t < queued))
            queued = t;
    }
    clearQueue();
    if (queued != kNoPts)
        return queued;
    while (!demuxEof) {
        if (!readVideoPacket(pkt.get())) {
            demuxEof = true;
            break;
        }
        notePacket(pkt.get());
        const int64_t t = packetTime(pkt.get());
        const bool key = (pkt->flags & AV_PKT_FLAG_KEY) && t != kNoPts && t > pts;
        av_packet_unref(pkt.get());
        if (key)
            return t;
    }
    return kNoPts;
}

bool TFFDecoder::Impl::decodeNextKey()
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

bool TFFDecoder::Impl::decodePreviousKey()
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

bool TFFDecoder::Impl::seek(int64_t timeUs, TSeekFlags flags)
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
    // Decodes on to the first frame at or after t, keeping only what is needed from there on.
    const auto decodeOnToTarget = [&]() -> bool {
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
    };
    // A short way forward inside the group being decoded: go on decoding rather than start
    // again at its key frame.
    if (liveValid && !liveEof && liveLast != kNoPts && !run.empty() && run.back().pts == liveLast &&
        liveLast < limit) {
        const auto k = keys.upper_bound(liveLast);
        const bool keyBetween = k != keys.end() && *k <= limit;
        const int64_t dur = frameDuration();
        if (!keyBetween && dur > 0 && (limit - liveLast) / dur <= kMaxForwardFrames)
            return decodeOnToTarget();
    }
    // Only the target and what follows is kept: pictures before it that no other picture
    // refers to are not even decoded. The frames before it come later, in the background.
    const int64_t from = noTimestamps ? kNoPts : limit;
    if (!positionAtKey(limit))
        return false;
    liveDropBefore = from;
    clearRun();
    return decodeOnToTarget();
}

bool TFFDecoder::Impl::fail(const QString &what)
{
    lastErr = avErrorMessage(what, fileName, 0);
    return false;
}
