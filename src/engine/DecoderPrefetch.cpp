/*
 * Runs chunk decodes one at a time on a worker thread that the first post starts. Under m, a job
 * moves from queue to current while running. It then lands in ready on success or in failed on an
 * unstopped failure. take, keepOnly and cancel wait on done until the worker reaches the state
 * they need. A stopped job leaves no trace, so its end can be posted again later.
 */
#include "engine/DecoderPrefetch.h"

#include <algorithm>

namespace vidmaro::engine::decoder {

int64_t frameBytes(const AVFrame *f)
{
    // Sums the sizes of the plain and extended data buffers. Planes of 100, 25 and 25 bytes count
    // as 150.
    int64_t n = 0;
    for (AVBufferRef *b : f->buf)
        if (b)
            n += int64_t(b->size);
    for (int i = 0; i < f->nb_extended_buf; ++i)
        n += int64_t(f->extended_buf[i]->size);
    return n > 0 ? n : 1;
}

Prefetcher::~Prefetcher()
{
    {
        std::lock_guard<std::mutex> lk(m);
        // stop makes the running work return early, and quit makes loop return when it next
        // checks. The join below then cannot wait on a full decode.
        quit = true;
        stop = true;
        queue.clear();
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    // Cleared only after the join, when the worker can no longer push into it.
    ready.clear();
}

void Prefetcher::post(int64_t end, int64_t budget)
{
    {
        std::lock_guard<std::mutex> lk(m);
        // An end that is queued, running, ready or failed is ignored, so posting the same end
        // twice makes one job.
        if (knownLocked(end))
            return;
        queue.push_back(Job{end, budget});
        // The worker starts lazily and lives until the destructor.
        if (!worker.joinable())
            worker = std::thread([this] { loop(); });
    }
    wake.notify_all();
}

bool Prefetcher::known(int64_t end) const
{
    std::lock_guard<std::mutex> lk(m);
    return knownLocked(end);
}

bool Prefetcher::take(int64_t end, Chunk &out)
{
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        // A finished chunk is handed over by move and removed, so a second take of the same end
        // returns false.
        for (auto it = ready.begin(); it != ready.end(); ++it) {
            if (it->end == end) {
                out = std::move(*it);
                ready.erase(it);
                return true;
            }
        }
        // While exactly this chunk is decoding, wait for it to end, then look again: it is now
        // either in ready or gone, and in the second case the queue search returns false.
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
        // Stopping the running job discards it without marking it failed, so its end can be posted
        // again.
        if (running)
            stop = true;
        wake.notify_all();
        // Wakes once the worker has started this job, after which the loop waits for its end
        // above, or once the job has left the queue.
        done.wait(lk, [&] {
            return (running && current.end == end) ||
                   std::none_of(queue.begin(), queue.end(), [&](const Job &j) { return j.end == end; });
        });
    }
}

void Prefetcher::keepOnly(const std::vector<int64_t> &ends)
{
    auto wanted = [&](int64_t e) { return std::find(ends.begin(), ends.end(), e) != ends.end(); };
    // Freed after the lock is given up.
    std::vector<Chunk> drop;
    // Declared after drop, so at return the lock is released before the dropped chunks are
    // destroyed.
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
    // Failed marks of unwanted ends go too, so those ends may be posted and tried again.
    failed.erase(std::remove_if(failed.begin(), failed.end(), [&](int64_t e) { return !wanted(e); }),
                 failed.end());
    // A running job counts as unwanted by its end alone; after stop it is discarded, not kept.
    if (running && !wanted(current.end)) {
        stop = true;
        // The worker may go on with the next job at once: wait for this one's end only.
        const uint64_t job = serial;
        done.wait(lk, [&] { return !running || serial != job; });
    }
}

void Prefetcher::cancel(bool freeReady)
{
    std::vector<Chunk> drop;
    std::unique_lock<std::mutex> lk(m);
    queue.clear();
    // Clearing failed lets every earlier failed end be posted again.
    failed.clear();
    // With freeReady false, finished chunks stay and can still be taken.
    if (freeReady) {
        for (Chunk &c : ready)
            drop.push_back(std::move(c));
        ready.clear();
    }
    if (running) {
        stop = true;
        // The queue is empty by now, so once the running job ends the worker goes back to sleep.
        done.wait(lk, [&] { return !running; });
    }
}

// Counts the full budget of queued and running jobs, not their progress. A queued 100, a running
// 50 and a ready chunk of 30 give 180.
int64_t Prefetcher::reserved() const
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

// Unlike reserved, the running job counts only the bytes it holds so far.
int64_t Prefetcher::held() const
{
    std::lock_guard<std::mutex> lk(m);
    int64_t n = running ? progress.load() : 0;
    for (const Chunk &c : ready)
        n += c.heldBytes();
    return n;
}

// Callers must hold m.
bool Prefetcher::knownLocked(int64_t end) const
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

void Prefetcher::loop()
{
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        // Sleeps until there is a job or quit is set. quit wins even with jobs left.
        wake.wait(lk, [&] { return quit || !queue.empty(); });
        if (quit)
            return;
        current = queue.front();
        queue.pop_front();
        running = true;
        // serial changes with each start, so keepOnly can tell the job it stopped from a later one
        // that reuses the same end.
        ++serial;
        stop = false;
        progress = 0;
        // Wakes a take that is waiting for this job to start.
        done.notify_all();
        // The decode runs unlocked, so the caller's thread can post, query and take meanwhile.
        lk.unlock();
        Chunk c;
        const bool ok = work(current.end, current.budget, c, progress, stop);
        // A stopped decode is dropped even if it completed. A failure that was not stopped is
        // recorded, so post will not queue it again.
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

} // namespace vidmaro::engine::decoder
