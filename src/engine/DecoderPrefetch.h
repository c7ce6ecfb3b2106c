#pragma once
// The edit window decoder's background decode (see TFFDecoder.h): decoded frames as the decoder
// keeps them, the chunk of frames one background decode gives, and the thread that decodes
// chunks one after another.

#include "engine/media/Owners.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vidmaro::engine::decoder {

inline constexpr int64_t kNoPts = AV_NOPTS_VALUE;

// One decoded frame with its place in the stream.
struct CachedFrame {
    media::FramePtr frame;
    int64_t pts = kNoPts; // stream time base
    bool key = false;
    int64_t bytes = 0;
};

// Bytes a decoded frame holds (at least 1, so that every frame counts against a limit).
int64_t frameBytes(const AVFrame *f);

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

    void clear()
    {
        frames.clear();
        bytes = 0;
        endFrame = CachedFrame();
    }
    int64_t heldBytes() const { return bytes + (endFrame.frame ? endFrame.bytes : 0); }
};

// One background thread that decodes chunks (frames before a given frame) one after another.
// The caller's thread holds the lock only to hand over jobs and results; the decoding runs
// without it.
//
// Threads: the caller's thread (the decoder's) calls every public function; the worker runs
// loop() and the Work. Shared by the two, under m: queue, ready, failed, current, running,
// serial, quit, and the worker's start. stop and progress are atomics the Work reads and writes
// without the lock; work is set once at construction.
class Prefetcher {
public:
    // Decodes the frames before end into out, keeping at most budget bytes; false on failure.
    // progress follows the bytes held so far; stop asks it to end early.
    using Work = std::function<bool(int64_t end, int64_t budget, Chunk &out, std::atomic<int64_t> &progress,
                                    const std::atomic<bool> &stop)>;

    explicit Prefetcher(Work w) : work(std::move(w)) {}
    ~Prefetcher();
    Prefetcher(const Prefetcher &) = delete;
    Prefetcher &operator=(const Prefetcher &) = delete;

    // Queues a chunk unless it is ready, queued, being decoded or failed before.
    void post(int64_t end, int64_t budget);
    bool known(int64_t end) const;
    // The chunk before end: ready, or once the background decode of exactly that chunk has
    // finished. False when there is none (the caller decodes itself).
    bool take(int64_t end, Chunk &out);
    // Keeps only the chunks before the given frames; everything else is stopped and freed.
    void keepOnly(const std::vector<int64_t> &ends);
    // Stops the queued and running decodes; with freeReady also frees what is ready.
    void cancel(bool freeReady);
    // Bytes the chunks may take: the budgets of queued and running jobs, the ready chunks.
    int64_t reserved() const;
    // Bytes of frames held now.
    int64_t held() const;

private:
    struct Job {
        int64_t end = kNoPts;
        int64_t budget = 0;
    };

    bool knownLocked(int64_t end) const;
    void loop();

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

} // namespace vidmaro::engine::decoder
