#pragma once
// The inside of TFFDecoder, shared by its two files: TFFDecoder.cpp (opening, the frame cache,
// the decoding session, the public calls) and TFFDecoderSteps.cpp (the steps, seeking and the
// background decode's scheduling). Not for use elsewhere.
//
// Threads: an Impl is used by one thread at a time, the caller's; every field below is that
// thread's. The background decode runs in the Prefetcher's thread with an Impl of its own (made
// in prefetchWork), which reaches this one only through the Prefetcher; its stopFlag and
// progress point at the Prefetcher's atomics.

#include "engine/DecoderPrefetch.h"
#include "engine/TFFDecoder.h"
#include "engine/media/MediaInput.h"
#include "engine/media/Upright.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <set>
#include <vector>

struct TFFDecoder::Impl {
    using CachedFrame = vidmaro::engine::decoder::CachedFrame;
    using Chunk = vidmaro::engine::decoder::Chunk;
    using Prefetcher = vidmaro::engine::decoder::Prefetcher;

    static constexpr int64_t kNoPts = vidmaro::engine::decoder::kNoPts;
    static constexpr int64_t kDefaultCacheLimit = int64_t(256) << 20;
    static constexpr size_t kMinCachedFrames = 4;
    // Packets kept while looking for the last key frame before a position; a few groups of
    // pictures. Beyond either bound the search stops early; decoding then starts at an earlier
    // key frame, which is slower but just as exact.
    static constexpr size_t kMaxQueuedPackets = 4000;
    static constexpr int64_t kMaxQueuedBytes = int64_t(128) << 20;
    static constexpr int kMaxSeekAttempts = 12;
    // A seek this many frames ahead of the decoding position decodes on instead of starting again.
    static constexpr int64_t kMaxForwardFrames = 60;

    QString fileName;
    QString format;
    QString lastErr;
    QString infoText;
    int64_t fileSize = 0;
    vidmaro::engine::media::MediaInput input;
    AVFormatContext *ic = nullptr; // input's context while it is open
    vidmaro::engine::media::CodecPtr cc;
    AVStream *vst = nullptr;
    int vidx = -1;
    int aidx = -1;
    int videoCount = 0;
    // Raw streams carry no time stamps: frames are numbered from the start of the file, so every
    // position is reached by decoding from there.
    bool noTimestamps = false;
    int64_t frameStep = 1; // one frame in the stream's time base, for numbering
    QString videoErr;      // why the video stream cannot be decoded, when it cannot

    vidmaro::engine::media::PacketPtr pkt;
    vidmaro::engine::media::FramePtr tmp;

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
    bool liveSkipped = false; // some frame of the session was left out that way
    std::deque<vidmaro::engine::media::PacketPtr>
        queue; // packets read while positioning, to be decoded first

    // The current frame (a reference of its own, so it survives the cache).
    vidmaro::engine::media::FramePtr cur;
    int64_t curPts = kNoPts;
    bool curValid = false;
    // Frame found by Seek, handed out by the next Decode.
    bool pendingValid = false;
    int64_t pendingPts = kNoPts;

    vidmaro::engine::media::ScalerPtr sws;
    // Phone videos: the copied picture and the sizes told are upright, as the output has them;
    // the cached frames and FrameMD5 stay as decoded.
    vidmaro::engine::media::UprightTurn upright;
    vidmaro::engine::media::FramePtr turned; // the current frame turned, for CopyToBitmap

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

    void close();

    // --- cache --------------------------------------------------------------------------------

    void clearRun();
    int findInRun(int64_t pts) const;
    void popFront();
    void popBack();

    // Keeps the cache within its limit, dropping frames from the end farther from anchor.
    // Stepping backwards, the frames after the anchor go first: those before it are the next.
    void trimRunBehind(int64_t anchor, int64_t limit);
    void trimRun(int64_t anchor);

    // The cache's share of the limit: what the background decode may take is kept free.
    int64_t runLimit() const { return pf ? std::max<int64_t>(cacheLimit - pf->reserved(), 0) : cacheLimit; }

    void setCurrent(const CachedFrame &c);
    int64_t toUs(int64_t pts) const;

    // --- session ------------------------------------------------------------------------------

    void clearQueue();
    void resetLive();
    static int64_t packetTime(const AVPacket *p) { return p->pts != kNoPts ? p->pts : p->dts; }

    void notePacket(const AVPacket *p);

    // Next packet of the video stream; false at the end of the file or on a read error.
    bool readVideoPacket(AVPacket *out);
    int64_t streamStart() const;
    bool seekStart();

    // Positions the session at the last key frame at or before limit (pts, stream time base),
    // with the packets from that key frame up to limit queued. Without such a key frame the
    // session starts at the beginning of the file, like a fresh decode.
    bool positionAtKey(int64_t limit);
    void sendPacket(const AVPacket *p);

    // One frame in the stream's time base by its average rate (else its base rate); 0 when the
    // stream names neither.
    int64_t frameDuration() const;

    // Bytes of one decoded frame, from the current or a cached one; 0 when none is known.
    int64_t frameBytesNow() const;
    // Where the frames before target stop fitting into budget bytes of cache; kNoPts when that
    // cannot be told yet.
    int64_t keepFrom(int64_t target, int64_t budget) const
    {
        return keepFrom(target, budget, frameBytesNow());
    }

    int64_t keepFrom(int64_t target, int64_t budget, int64_t bytes) const;

    // Next exact frame of the session; false at its end or on error.
    bool pull(CachedFrame &out);

    // Pulls the next frame into the cache: appended when it follows the cached frames, else it
    // starts a new run. Returns its index, or -1.
    int pullIntoRun();

    // Rebuilds the cache so that it ends at the first frame at or after pts and the session
    // continues right after it. Returns its index or -1.
    int decodeTo(int64_t pts);
    bool needVideo();

    // Navigation calls other than Decode start from the frame a Seek found.
    void takePending();

    // Hands out run[i] as the current frame.
    bool show(int i);

    // --- the steps -----------------------------------------------------------------------------

    bool decodeNext();

    // Decodes the frames right before target into c, the latest of them within budget bytes.
    // Frames far before target are left out first (pictures no other picture refers to are not
    // even decoded); when that leaves nothing (a long gap between frames of a variable rate), all
    // of them are decoded. False when the decoder could not be positioned or was stopped.
    bool collectBefore(int64_t target, int64_t budget, int64_t bytesHint, Chunk &c);
    bool decodePrevious();

    // --- background decode ---------------------------------------------------------------------

    // The background decode gets three quarters of the limit (while stepping back, the frames
    // after the current one matter least): one chunk all of it; with two, the frames before the
    // cached ones five eighths, those before the key frame (of which "<<" needs only the last)
    // the rest. The fewer chunks a group of pictures is cut into, the fewer times it is decoded.
    int64_t chunkBudget(size_t chunks, size_t index) const;
    bool prefetchPossible() const;

    // Work of the background thread: a decoder of its own on the same file.
    Prefetcher::Work prefetchWork();

    // The key frame the group of the frame at pts starts with, when it is known; else kNoPts.
    int64_t keyAtOrBefore(int64_t pts) const;

    // The frames the next steps back from the frame at anchor need: those right before the
    // cached ones, and those right before the anchor's key frame (for "<<" and the step across it).
    std::vector<int64_t> prefetchEnds(int64_t anchor) const;

    // After a step backwards or a jump: the frames the next steps back need are decoded in the
    // background, within the cache limit.
    void schedulePrefetch(int64_t anchor, bool keyFirst = false);

    // For raw streams: the last key frame at or before limit, found by decoding from the start.
    int64_t lastKeyFromStart(int64_t limit);

    // Smallest key frame after pts, kNoPts when there is none.
    int64_t nextKeyAfter(int64_t pts);
    bool decodeNextKey();
    bool decodePreviousKey();
    bool seek(int64_t timeUs, TSeekFlags flags);
    bool fail(const QString &what);
};
