/*
 * Plays one media file with up to four threads: a reader that splits the file into video and sound
 * packet queues, a video decoder that fills a small queue of pictures, a sound thread that
 * decodes, converts to 16-bit and feeds an audio device, and a picture thread that shows each
 * picture when the clock reaches its time stamp. Everything the threads share sits in Impl under
 * one mutex, and they all wait on one condition variable; any change that can unblock another
 * thread notifies it. While a sound device paces, the clock is the sound already played; otherwise
 * it is a system clock (or an injected TPlayClock) based at the first picture. Events reach the
 * main thread through post, tagged with a session number so events of a stopped or replaced
 * playback are dropped. TryOpen opens the input and decoders, starts the sound thread and waits
 * for its device decision, then starts the rest; cleanup joins them all.
 */
#include "engine/TFFPlayer.h"

#include "engine/AvError.h"
#include "engine/MemoryPolicy.h"
#include "engine/TFFDecoder.h"
#include "engine/media/MediaInput.h"
#include "engine/media/Upright.h"

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

using namespace std::chrono_literals;
namespace media = vidmaro::engine::media;

// ---- Clocks ------------------------------------------------------------------------------

int64_t TSystemPlayClock::NowUs()
{
    // The steady clock's epoch is arbitrary, so only differences between two NowUs values carry
    // meaning.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TSystemPlayClock::WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                                 int64_t deadlineUs)
{
    // A deadline already reached returns at once with the lock still held; wait_for can also end
    // early on any notify or spuriously, so callers look at their state again afterwards.
    const int64_t wait = deadlineUs - NowUs();
    if (wait > 0)
        cv.wait_for(lock, std::chrono::microseconds(wait));
}

// Time that moves only through Advance; FLock guards FNow and FWaiters and is separate from the
// player's own mutex.
int64_t TManualPlayClock::NowUs()
{
    std::lock_guard guard(FLock);
    return FNow;
}

void TManualPlayClock::WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                                 int64_t deadlineUs)
{
    {
        std::lock_guard guard(FLock);
        if (FNow >= deadlineUs)
            return;
        // Registered while the caller still holds the player's lock, so Advance can find this
        // condition variable and its mutex once time moves.
        FWaiters.push_back({lock.mutex(), &cv});
    }
    // Advance takes the player's lock before it notifies, so a move between the check above and
    // this wait is not missed.
    cv.wait(lock);
    std::lock_guard guard(FLock);
    // Any wake-up removes this entry, a spurious one or a player notify included; after an Advance
    // the entry is already gone and the search finds nothing. Only the first match is removed.
    for (auto it = FWaiters.begin(); it != FWaiters.end(); ++it)
        if (it->cv == &cv && it->mutex == lock.mutex()) {
            FWaiters.erase(it);
            break;
        }
}

void TManualPlayClock::Advance(int64_t us)
{
    // The waiters are notified after FLock is released: taking a player's mutex while holding
    // FLock could deadlock against a thread that holds that mutex and calls NowUs or WaitUntil.
    std::vector<Waiter> waiters;
    {
        std::lock_guard guard(FLock);
        FNow += us;
        // The woken threads count as waiting again only once they wait again, so Waiters()
        // says whether a thread is really held up by the clock.
        waiters.swap(FWaiters);
    }
    for (const Waiter &w : waiters) {
        std::lock_guard guard(*w.mutex);
        w.cv->notify_all();
    }
}

// Counts the threads currently blocked in WaitUntil, so a caller can wait until playback is held
// by the clock before advancing it.
int TManualPlayClock::Waiters()
{
    std::lock_guard guard(FLock);
    return int(FWaiters.size());
}

// ---- The sound device --------------------------------------------------------------------

namespace {

// The default sound output on Qt Multimedia; the sound thread creates it, uses it and destroys it.
class QtAudioOutput : public TPlayAudioOutput {
public:
    ~QtAudioOutput() override
    {
        if (FSink)
            FSink->stop();
    }

    // sampleRate and channels go in as the wanted format and come back as what the device
    // accepted, and the player resamples to those. A non-empty name matches a device's description
    // or id, the last match winning; an empty name means the system default.
    bool Open(const QString &device, int &sampleRate, int &channels) override
    {
        QAudioDevice dev = QMediaDevices::defaultAudioOutput();
        if (!device.isEmpty()) {
            dev = QAudioDevice();
            for (const QAudioDevice &d : QMediaDevices::audioOutputs())
                if (d.description() == device || QString::fromUtf8(d.id()) == device)
                    dev = d;
        }
        if (dev.isNull()) {
            FError = device.isEmpty() ? QStringLiteral("No audio output device")
                                      : QStringLiteral("No audio output device \"%1\"").arg(device);
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // Example: 44100 Hz stereo asked of a device that refuses it retries at the device's
        // preferred rate, with the channel count clamped to 1..2 because the player only writes
        // mono or stereo.
        if (!dev.isFormatSupported(format)) {
            // The device's own rate; the player resamples to it.
            const QAudioFormat preferred = dev.preferredFormat();
            format.setSampleRate(preferred.sampleRate());
            format.setChannelCount(std::clamp(preferred.channelCount(), 1, 2));
            if (!dev.isFormatSupported(format)) {
                FError =
                    QStringLiteral("The audio device \"%1\" takes no 16-bit sound").arg(dev.description());
                return false;
            }
        }
        FSink = std::make_unique<QAudioSink>(dev, format);
        // A quarter of a second ahead: enough against hiccups, little delay for pause.
        FSink->setBufferSize(format.bytesForDuration(250000));
        // start() without an argument hands back the QIODevice the player pushes into; on failure
        // the sink is dropped so BytesFree, Write and PlayedUs report nothing.
        FIo = FSink->start();
        if (!FIo || FSink->error() != QAudio::NoError) {
            FError = QStringLiteral("The audio device \"%1\" does not start").arg(dev.description());
            FSink.reset();
            FIo = nullptr;
            return false;
        }
        sampleRate = format.sampleRate();
        channels = format.channelCount();
        return true;
    }
    int64_t BytesFree() override { return FSink ? FSink->bytesFree() : 0; }
    // Without a device Write gives -1, which the fill loop treats as nothing taken.
    int64_t Write(const char *data, int64_t bytes) override { return FIo ? FIo->write(data, bytes) : -1; }
    // The sink's processed time is what the device has taken from us and played out.
    int64_t PlayedUs() override { return FSink ? FSink->processedUSecs() : 0; }
    void Suspend() override
    {
        if (FSink)
            FSink->suspend();
    }
    void Resume() override
    {
        if (FSink)
            FSink->resume();
    }
    // Runs the sound thread's pending events, so the sink living in that thread gets its own
    // notifications handled; a thread without an event dispatcher skips this.
    void Poll() override
    {
        if (QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher())
            dispatcher->processEvents(QEventLoop::AllEvents);
    }
    QString ErrorText() const override { return FError; }

private:
    std::unique_ptr<QAudioSink> FSink;
    QIODevice *FIo = nullptr;
    QString FError;
};

// Marks a time not known yet; positionLocked and the loops test for it before doing any
// arithmetic.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();
// Decoded pictures waiting for their time; a few are enough to ride out a slow one.
constexpr size_t kMaxFrames = 4;
// The reader stops when every stream has this many packets waiting (or the bytes say so).
constexpr size_t kEnoughVideoPackets = 30;
constexpr size_t kEnoughAudioPackets = 60;
// The total of both queues; above it the reader waits even when one queue is short of its count.
constexpr int64_t kMaxQueuedBytes = 16 * 1024 * 1024;
// An audio stream that gives nothing but errors this long is given up; the pictures go on.
constexpr int kAudioErrorsToGiveUp = 25;
// Late pictures are left out, but never so many in a row that the picture freezes.
constexpr int kMaxDropsInRow = 12;
// Positions of a file without pictures.
constexpr int64_t kSoundPositionStepUs = 100000;

// Packets in arrival order with the sum of their payload sizes; push, pop and clear keep bytes in
// step, and every use happens under Impl::m. pop needs a non-empty queue.
struct PacketQueue {
    std::deque<media::PacketPtr> packets;
    int64_t bytes = 0;
    void push(media::PacketPtr p)
    {
        bytes += p->size;
        packets.push_back(std::move(p));
    }
    media::PacketPtr pop()
    {
        media::PacketPtr p = std::move(packets.front());
        packets.pop_front();
        bytes -= p->size;
        return p;
    }
    void clear()
    {
        packets.clear();
        bytes = 0;
    }
};

} // namespace

// ---- The player --------------------------------------------------------------------------

struct TFFPlayer::Impl {
    TFFPlayer *q = nullptr;
    // Posted events run in this object's thread, the one that created the player; the lambdas
    // reach Impl through this.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    TSystemPlayClock systemClock;
    TPlayClock *clock = &systemClock;
    QString lastErr;

    // Main-thread view.
    bool open = false;
    // Raised by TryOpen and Stop; post compares it again when an event runs.
    std::atomic<quint64> session{0};
    std::vector<QThread *> threads;
    // Threads whose function has not returned yet; RunningThreads reports it.
    std::atomic<int> running{0};

    // Shared by the threads, under m.
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    bool paused = false;
    bool stepRequest = false;
    bool quietStep = false; // the first picture of a paused start is no step
    // Atomic because IsPlaying reads it without the lock.
    std::atomic<bool> ended{false};
    bool demuxEof = false;
    bool videoDone = false;
    // Sound: whether the device opened (decided once at start), whether it still paces.
    bool audioOpenDecided = false;
    bool audioUsed = false;
    bool audioActive = false;
    // True unless a sound thread is still playing, so a file without sound never waits for one at
    // its end.
    bool audioDone = true;
    int64_t audioPtsEnd = kNoTime; // time stamp of the end of the sound written
    int64_t audioWrittenUs = 0;
    // Both count from the device's start; their difference is sound written but not yet played.
    int64_t audioPlayedUs = 0;
    // System clock: position = sysBasePts + (now - sysBaseNow) while running.
    bool clockStarted = false;
    int64_t sysBaseNow = 0;
    int64_t sysBasePts = 0;
    // The position while paused, and the stamp of the last stepped picture.
    int64_t pausedPos = 0;
    PacketQueue vq, aq;
    std::deque<media::FramePtr> frames;
    TPlayerStats stats;

    // Set up by TryOpen before the threads start, read-only while they run.
    media::MediaInput input;
    // Borrowed from input; cleanup clears it before closing the input.
    AVFormatContext *ic = nullptr; // input's context while it is open
    media::CodecPtr vdec;
    media::CodecPtr adec;
    int vidx = -1;
    int aidx = -1;
    int64_t startUs = 0;
    int64_t durationUs = 0;
    // 40 ms, i.e. 25 pictures a second, until TryOpen reads the stream's rate.
    int64_t frameDurUs = 40000;
    // Non-zero only when OnFileOpen asked for another screen size; then it overrides every
    // picture's aspect.
    AVRational screenSar{0, 1};
    // Phone videos play upright, as they are converted; turn() runs in the video thread only.
    media::UprightTurn upright;
    TFrameSink *sink = nullptr;
    QString fileName;

    ~Impl() { cleanup(); }

    // Events reach the main thread in the order they were posted; those of a playback stopped
    // since (or replaced by another) are dropped.
    void post(std::function<void()> fn)
    {
        // The session is read when posting, so an event posted before Stop or TryOpen raises it is
        // dropped when it runs.
        const quint64 s = session.load();
        QMetaObject::invokeMethod(
            receiver.get(),
            [this, s, fn = std::move(fn)] {
                if (s == session.load())
                    fn();
            },
            Qt::QueuedConnection);
    }
    void postState(TPlayState state)
    {
        post([this, state] {
            if (q->OnState)
                q->OnState(q, state);
        });
    }
    void postPosition(int64_t pts)
    {
        post([this, pts] {
            if (q->OnPosition)
                q->OnPosition(q, pts);
        });
    }

    // Converts a stamp in time base tb to microseconds from the file's start. Example: 180000 in
    // 1/90000 with a start of 1000000 us gives 1000000.
    int64_t toUs(int64_t ts, AVRational tb) const
    {
        if (ts == AV_NOPTS_VALUE)
            return kNoTime;
        return av_rescale_q(ts, tb, AV_TIME_BASE_Q) - startUs;
    }

    // The clock the pictures follow; m held.
    int64_t positionLocked()
    {
        if (audioActive) {
            if (audioPtsEnd == kNoTime)
                return kNoTime;
            // Example: written sound ends at 5000000, with 2000000 written and 1800000 played, so
            // the position is 4800000; max keeps played ahead of written from moving the position
            // forward.
            return audioPtsEnd - std::max<int64_t>(0, audioWrittenUs - audioPlayedUs);
        }
        if (!clockStarted)
            return kNoTime;
        if (paused)
            return pausedPos;
        return sysBasePts + (clock->NowUs() - sysBaseNow);
    }

    // The sound stops pacing (its end, or nothing decodable): the system clock takes over from
    // where the sound was. m held.
    void dropAudioClockLocked()
    {
        if (!audioActive)
            return;
        // Read before audioActive changes, so the system clock picks up exactly where the sound
        // was.
        const int64_t pos = positionLocked();
        audioActive = false;
        if (pos != kNoTime) {
            clockStarted = true;
            sysBasePts = pos;
            sysBaseNow = clock->NowUs();
            // Set too so a paused player stays at the same spot once positionLocked takes the
            // system clock's paused branch.
            pausedPos = pos;
        }
        // The picture thread polled every 5 ms while sound paced; woken now, it can wait on the
        // system clock instead.
        cv.notify_all();
    }

    void startThread(std::function<void()> fn)
    {
        // Raised before the thread starts so RunningThreads never misses a starting thread. The
        // lambda keeps this, so the threads must be joined before Impl goes.
        ++running;
        QThread *t = QThread::create([this, fn = std::move(fn)] {
            fn();
            --running;
        });
        threads.push_back(t);
        t->start();
    }

    void joinThreads()
    {
        {
            std::lock_guard lock(m);
            // Set under m so no thread misses it between its check and its wait; it stays true
            // until resetState.
            stop = true;
            cv.notify_all();
        }
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        threads.clear();
    }

    // Threads first, since they read the queues, decoders and ic. Calling it again finds no
    // threads and nothing left to free.
    void cleanup()
    {
        joinThreads();
        vq.clear();
        aq.clear();
        frames.clear();
        vdec.reset();
        adec.reset();
        upright = media::UprightTurn();
        ic = nullptr;
        input.close();
        vidx = aidx = -1;
    }

    // Only valid with no threads running, between cleanup and the first startThread.
    void resetState()
    {
        stop = paused = stepRequest = quietStep = false;
        ended = false;
        demuxEof = videoDone = false;
        audioOpenDecided = audioUsed = audioActive = false;
        audioDone = true;
        audioPtsEnd = kNoTime;
        audioWrittenUs = audioPlayedUs = 0;
        clockStarted = false;
        sysBaseNow = sysBasePts = pausedPos = 0;
        stats = TPlayerStats();
        screenSar = AVRational{0, 1};
    }

    // Returns a null codec on failure with err filled in; TryOpen turns a null codec into a
    // left-out stream.
    media::CodecPtr openDecoder(int index, QString &err)
    {
        const AVStream *st = ic->streams[index];
        // The codec's own threads for pictures: the decoder is the costly part of playing.
        media::OpenedDecoder dec =
            media::openDecoder(st, st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : -1);
        if (dec.failure == media::OpenedDecoder::NoDecoder)
            err = avErrorMessage(QStringLiteral("No decoder for stream %1 of").arg(index), fileName, 0);
        else if (dec.failure == media::OpenedDecoder::Open)
            err = avErrorMessage(QStringLiteral("Cannot open the decoder of stream %1 of").arg(index),
                                 fileName, dec.error);
        return std::move(dec.codec);
    }

    // ---- Reader thread ----
    void demuxLoop()
    {
        // One packet reused for every read; kept packets are clones, and the unref below clears
        // the reused one for the next read. Packets of other streams, and sound without a device,
        // are thrown away here.
        const media::PacketPtr pkt = media::allocPacket();
        int errorsInRow = 0;
        while (true) {
            {
                std::unique_lock lock(m);
                // Reads while any used stream is short of its count and the total is under the
                // byte cap; no video stream or unused sound counts as enough. Example: 30 video
                // but 10 sound packets queued keeps it reading.
                cv.wait(lock, [this] {
                    if (stop)
                        return true;
                    if (vq.bytes + aq.bytes > kMaxQueuedBytes)
                        return false;
                    const bool videoEnough = vidx < 0 || vq.packets.size() >= kEnoughVideoPackets;
                    const bool audioEnough = !audioUsed || aq.packets.size() >= kEnoughAudioPackets;
                    return !(videoEnough && audioEnough);
                });
                if (stop)
                    break;
            }
            const int ret = av_read_frame(ic, pkt.get());
            // No data yet: retried after 5 ms without counting as an error.
            if (ret == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            if (ret < 0) {
                // A damaged spot is read over; the end of the file (or of what is left of it)
                // ends the reading.
                if (ret != AVERROR_EOF && !(ic->pb && avio_feof(ic->pb)) && ++errorsInRow < 50)
                    continue;
                break;
            }
            errorsInRow = 0;
            std::lock_guard lock(m);
            if (pkt->stream_index == vidx) {
                vq.push(media::PacketPtr(av_packet_clone(pkt.get())));
                cv.notify_all();
            } else if (pkt->stream_index == aidx && audioUsed) {
                aq.push(media::PacketPtr(av_packet_clone(pkt.get())));
                cv.notify_all();
            }
            av_packet_unref(pkt.get());
        }
        std::lock_guard lock(m);
        // Tells both decoders that an empty queue now means the end, so they drain.
        demuxEof = true;
        cv.notify_all();
    }

    // ---- Video decoder thread ----
    bool pushFrame(AVFrame *frame)
    {
        std::unique_lock lock(m);
        // Blocks while four pictures wait; false only when stopping, which ends the video loop.
        // move_ref leaves frame blank for the next decode.
        cv.wait(lock, [this] { return stop || frames.size() < kMaxFrames; });
        if (stop)
            return false;
        media::FramePtr f = media::allocFrame();
        av_frame_move_ref(f.get(), frame);
        frames.push_back(std::move(f));
        cv.notify_all();
        return true;
    }

    void videoLoop()
    {
        const media::FramePtr owned = media::allocFrame();
        AVFrame *frame = owned.get();
        const AVRational tb = ic->streams[vidx]->time_base;
        int64_t lastPts = kNoTime;
        // Set when the queue is empty and the reader is done; sending a null packet then drains
        // the decoder.
        bool flushing = false;
        bool ok = true;
        while (ok) {
            media::PacketPtr pkt;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [this] { return stop || !vq.packets.empty() || demuxEof; });
                if (stop)
                    break;
                if (!vq.packets.empty())
                    pkt = vq.pop();
                else
                    flushing = true;
                cv.notify_all(); // room for the reader
            }
            // A null pkt drains; a refused packet is not retried, and the receive loop still takes
            // whatever the decoder holds.
            int ret = avcodec_send_packet(vdec.get(), pkt.get());
            pkt.reset();
            // A bad packet is skipped; decoding goes on with the next one.
            while (ok) {
                ret = avcodec_receive_frame(vdec.get(), frame);
                if (ret == AVERROR(EAGAIN))
                    break;
                if (ret < 0) {
                    // Before draining, an error only moves on to the next packet; after draining
                    // it ends the stream.
                    if (flushing)
                        ok = false; // end of the stream
                    break;
                }
                int64_t pts = toUs(frame->best_effort_timestamp, tb);
                // Example: after a picture at 1000000 with 40000 per picture, pictures without a
                // stamp get 1040000, 1080000 and so on.
                if (pts == kNoTime)
                    pts = lastPts == kNoTime ? 0 : lastPts + frameDurUs;
                lastPts = pts;
                // From here pts is in microseconds from the file's start, as renderLoop reads it.
                frame->pts = pts;
                if (!upright.turn(frame))
                    continue; // a picture that cannot be turned is left out
                ok = pushFrame(frame);
                av_frame_unref(frame);
            }
            // After the drain the loop ends whatever ok is.
            if (flushing)
                break;
        }
        std::lock_guard lock(m);
        videoDone = true;
        cv.notify_all();
    }

    // ---- Sound thread ----
    void audioLoop(std::function<std::unique_ptr<TPlayAudioOutput>()> factory, QString device)
    {
        // Made and opened in this thread. The rate falls back to 48000 when the decoder gives
        // none; Open may change rate and channels.
        std::unique_ptr<TPlayAudioOutput> out = factory ? factory() : std::make_unique<QtAudioOutput>();
        int rate = adec->sample_rate > 0 ? adec->sample_rate : 48000;
        int channels = std::clamp(adec->ch_layout.nb_channels, 1, 2);
        const bool opened = out && out->Open(device, rate, channels);
        {
            std::lock_guard lock(m);
            audioOpenDecided = true;
            // TryOpen waits for this decision; without a device the reader drops sound packets and
            // the pictures follow the system clock.
            audioUsed = audioActive = opened;
            audioDone = !opened;
            cv.notify_all();
        }
        if (!opened)
            return;

        SwrContext *swr = nullptr;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        int inRate = 0, inFormat = -1;
        AVChannelLayout inLayout{};
        // Example: stereo is 4 bytes per sample frame, so 48000 Hz gives 192000 bytes per second.
        const int bytesPerSample = 2 * channels;
        const int64_t bytesPerSecond = int64_t(rate) * bytesPerSample;
        const AVRational tb = ic->streams[aidx]->time_base;
        QByteArray pending;
        int pendingOffset = 0;
        // pending holds converted 16-bit bytes; pendingOffset counts those already written, which
        // are removed only before the next conversion.
        int64_t pendingPts = kNoTime; // time stamp of pending[pendingOffset]
        int64_t nextPts = kNoTime;
        int64_t writtenBytes = 0;
        int errorsInRow = 0;
        bool flushing = false;
        bool eos = false;
        bool suspended = false;
        const media::FramePtr owned = media::allocFrame();
        AVFrame *frame = owned.get();

        // Decodes what the queue has into pending; false when nothing came.
        const auto decodeSome = [&]() -> bool {
            media::PacketPtr pkt;
            {
                std::lock_guard lock(m);
                if (aq.packets.empty()) {
                    // Nothing queued yet gives false, and the outer loop tries again after its 5
                    // ms wait; once the reader is done, one drain pass follows.
                    if (!demuxEof || flushing)
                        return false;
                    flushing = true;
                } else {
                    pkt = aq.pop();
                    cv.notify_all();
                }
            }
            int ret = avcodec_send_packet(adec.get(), pkt.get());
            pkt.reset();
            // A refused packet counts toward giving up; any decoded frame resets the count.
            if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
                ++errorsInRow;
            bool got = false;
            while ((ret = avcodec_receive_frame(adec.get(), frame)) >= 0) {
                // The converter is rebuilt whenever rate, sample format or layout differ from the
                // previous frame's.
                if (!swr || frame->sample_rate != inRate || frame->format != inFormat ||
                    av_channel_layout_compare(&frame->ch_layout, &inLayout) != 0) {
                    // The sound's format may change inside a file.
                    swr_free(&swr);
                    av_channel_layout_uninit(&inLayout);
                    av_channel_layout_copy(&inLayout, &frame->ch_layout);
                    inRate = frame->sample_rate;
                    inFormat = frame->format;
                    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                            AVSampleFormat(inFormat), inRate, 0, nullptr) < 0 ||
                        swr_init(swr) < 0) {
                        swr_free(&swr);
                        ++errorsInRow;
                        // A frame that gets no converter is skipped and counts as an error.
                        continue;
                    }
                }
                // Samples still held by the converter plus this frame's, scaled to the output rate
                // and rounded up, with 16 spare. Example: 1024 samples from 44100 to 48000 with
                // none held gives 1115 + 16 = 1131.
                const int maxOut = int(av_rescale_rnd(swr_get_delay(swr, inRate) + frame->nb_samples, rate,
                                                      inRate, AV_ROUND_UP)) +
                                   16;
                // Written bytes go before the buffer grows, so pending does not grow without end
                // and pendingPts stays the stamp of its first byte.
                if (pendingOffset > 0) {
                    pending.remove(0, pendingOffset);
                    pendingOffset = 0;
                }
                const int oldSize = int(pending.size());
                pending.resize(oldSize + maxOut * bytesPerSample);
                uint8_t *dst = reinterpret_cast<uint8_t *>(pending.data()) + oldSize;
                const int n = swr_convert(
                    swr, &dst, maxOut, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
                // swr_convert may give fewer samples or an error; the buffer keeps only what was
                // produced.
                pending.resize(oldSize + std::max(0, n) * bytesPerSample);
                int64_t pts = toUs(frame->best_effort_timestamp, tb);
                if (pts == kNoTime)
                    pts = nextPts == kNoTime ? 0 : nextPts;
                // Only a frame that starts empty pending sets the stamp; otherwise pendingPts
                // keeps counting from earlier data by the bytes written.
                if (oldSize == 0)
                    pendingPts = pts;
                // The stamp a following frame without one gets. Example: 1024 samples at 48000 Hz
                // add 21333 us.
                nextPts = pts + int64_t(frame->nb_samples) * 1000000 / std::max(1, inRate);
                errorsInRow = 0;
                got = true;
                av_frame_unref(frame);
            }
            // After one drain pass eos stays true, and the fill loop only empties what is pending.
            if (flushing)
                eos = true;
            return got;
        };

        while (true) {
            // Handled every round, about every 5 ms, so the sink's events are not held up by the
            // fill loop.
            out->Poll();
            bool wantPause;
            {
                std::lock_guard lock(m);
                if (stop)
                    break;
                wantPause = paused;
            }
            // The device follows paused; while suspended nothing is written and PlayedUs stands
            // still, which freezes the sound clock.
            if (wantPause != suspended) {
                if (wantPause)
                    out->Suspend();
                else
                    out->Resume();
                suspended = wantPause;
            }
            if (!suspended) {
                // Fill the device as far as it takes.
                for (int rounds = 0; rounds < 64; ++rounds) {
                    if (pending.size() - pendingOffset <= 0) {
                        pending.clear();
                        pendingOffset = 0;
                        if (eos || !decodeSome())
                            break;
                        continue;
                    }
                    const int64_t room = out->BytesFree();
                    if (room < bytesPerSample)
                        break;
                    int64_t chunk = std::min<int64_t>(room, pending.size() - pendingOffset);
                    // Whole sample frames only, so channels stay aligned and the byte-to-time
                    // arithmetic holds. Example: 1002 bytes of room in stereo writes 1000.
                    chunk -= chunk % bytesPerSample;
                    const int64_t written = out->Write(pending.constData() + pendingOffset, chunk);
                    if (written <= 0)
                        break;
                    pendingOffset += int(written);
                    writtenBytes += written;
                    // Example: 19200 bytes at 192000 bytes per second move the stamp by 100000 us.
                    pendingPts += written * 1000000 / bytesPerSecond;
                    std::lock_guard lock(m);
                    audioPtsEnd = pendingPts;
                    audioWrittenUs = writtenBytes * 1000000 / bytesPerSecond;
                }
            }
            const int64_t played = out->PlayedUs();
            std::unique_lock lock(m);
            // Capped at written so positionLocked never sees more played than written.
            audioPlayedUs = std::min(played, audioWrittenUs);
            if (errorsInRow >= kAudioErrorsToGiveUp) {
                // Nothing of this sound decodes: the pictures go on without it.
                dropAudioClockLocked();
                audioDone = true;
                cv.notify_all();
                break;
            }
            // The sound ends when it is drained, nothing is pending and the device holds at most
            // 20 ms more; writtenBytes == 0 covers a stream that gave nothing.
            if (eos && pending.size() - pendingOffset <= 0 &&
                (audioWrittenUs - audioPlayedUs <= 20000 || writtenBytes == 0)) {
                dropAudioClockLocked();
                audioDone = true;
                cv.notify_all();
                break;
            }
            cv.notify_all();
            // At most 5 ms; a pause or stop notifies it sooner.
            cv.wait_for(lock, 5ms);
        }
        swr_free(&swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        out.reset(); // in the thread it was made in
        std::lock_guard lock(m);
        audioDone = true;
        // Also covers leaving by stop; dropAudioClockLocked does nothing if the sound already
        // stopped pacing.
        dropAudioClockLocked();
    }

    // ---- Picture thread ----
    // Waits for the clock to reach target; m held.
    void waitFor(std::unique_lock<std::mutex> &lock, int64_t pos, int64_t target)
    {
        // With the sound pacing, or no position known, no deadline can be worked out, so it polls.
        if (audioActive || pos == kNoTime) {
            // The sound thread moves this clock; look again shortly.
            cv.wait_for(lock, 5ms);
            return;
        }
        // The distance still to go becomes a deadline on the clock's own time. Example: position
        // 1000000 and target 1040000 wait until now plus 40000; a notify ends it early and the
        // caller looks again.
        clock->WaitUntil(cv, lock, clock->NowUs() + (target - pos));
    }

    // The screen size from OnFileOpen wins, then the turned picture's aspect, then FFmpeg's guess
    // from stream and frame; an unusable turned aspect leaves the decoder's value.
    void setAspect(AVFrame *f)
    {
        if (screenSar.num > 0) {
            f->sample_aspect_ratio = screenSar;
        } else if (upright.active()) {
            // The stream's aspect is the stored picture's; the turned frame carries its own.
            const AVRational sar =
                upright.uprightAspect(av_guess_sample_aspect_ratio(ic, ic->streams[vidx], nullptr));
            if (sar.num > 0 && sar.den > 0)
                f->sample_aspect_ratio = sar;
        } else {
            f->sample_aspect_ratio = av_guess_sample_aspect_ratio(ic, ic->streams[vidx], f);
        }
    }
    void present(AVFrame *f)
    {
        // Without a screen pictures are only timed and counted, never shown.
        if (!sink)
            return;
        setAspect(f);
        sink->presentFrame(f);
    }

    void renderLoop()
    {
        std::unique_lock lock(m);
        int dropsInRow = 0;
        // The picture converted ahead of its time (cleared whenever a picture leaves the queue,
        // so a new frame at the same address is never taken for it).
        const AVFrame *prepared = nullptr;
        bool preparedOk = false;
        int64_t lastSoundPos = kNoTime;
        while (!stop) {
            // Sound only: a position every 100 ms; it ends when the sound thread is done, or
            // without a device when the clock passes the duration.
            if (vidx < 0) {
                // Sound only: the position follows the clock.
                if (!clockStarted && !audioActive) {
                    // Without a device the system clock starts at 0 here.
                    clockStarted = true;
                    sysBaseNow = clock->NowUs();
                    sysBasePts = 0;
                    pausedPos = 0;
                }
                const int64_t pos = positionLocked();
                const bool soundOver = audioUsed ? audioDone : (pos != kNoTime && pos >= durationUs);
                if (soundOver)
                    break;
                if (paused) {
                    cv.wait(lock);
                    continue;
                }
                if (pos != kNoTime &&
                    (lastSoundPos == kNoTime || pos - lastSoundPos >= kSoundPositionStepUs)) {
                    lastSoundPos = pos;
                    postPosition(std::max<int64_t>(0, pos));
                }
                // Example: last posted at 300000, the next wake is at 400000; without a device it
                // is capped at the duration so the end is seen on time.
                int64_t next = (lastSoundPos == kNoTime ? 0 : lastSoundPos) + kSoundPositionStepUs;
                if (!audioUsed && durationUs > 0)
                    next = std::min(next, durationUs);
                waitFor(lock, pos, next);
                continue;
            }
            if (frames.empty()) {
                if (videoDone) {
                    // Pictures are over but sound still plays: poll, so psEnd comes only after the
                    // sound.
                    if (audioActive && !audioDone) {
                        cv.wait_for(lock, 5ms);
                        continue;
                    }
                    break;
                }
                cv.wait(lock);
                continue;
            }
            AVFrame *f = frames.front().get();
            const int64_t pts = f->pts;
            // A step shows the front picture at once, whatever the clock says, and sets pausedPos
            // to its stamp so Resume goes on from there.
            if (stepRequest) {
                media::FramePtr shown = std::move(frames.front());
                frames.pop_front();
                prepared = nullptr;
                cv.notify_all();
                stepRequest = false;
                const bool quiet = quietStep;
                quietStep = false;
                // Marked started without a base; Resume sets the base from pausedPos.
                if (!clockStarted && !audioActive)
                    clockStarted = true;
                pausedPos = pts;
                // Shown without the lock; shown keeps the picture alive until present returns,
                // since it has left the queue.
                lock.unlock();
                present(f);
                shown.reset();
                lock.lock();
                ++stats.FramesShown;
                postPosition(pts);
                if (!quiet)
                    postState(psStep);
                continue;
            }
            if (paused) {
                cv.wait(lock);
                continue;
            }
            if (!clockStarted && !audioActive) {
                // The clock starts with the first picture, not with the opening of the file.
                clockStarted = true;
                sysBaseNow = clock->NowUs();
                // Based at this picture's stamp, so the first picture is due at once.
                sysBasePts = pts;
            }
            const int64_t pos = positionLocked();
            if (pos == kNoTime || pos < pts) {
                // Converted only once per picture; the continue reads the clock again, because the
                // conversion took time.
                if (sink && prepared != f) {
                    // Converted while it waits for its time; at its time it only has to be
                    // swapped in.
                    prepared = f;
                    lock.unlock();
                    setAspect(f);
                    preparedOk = sink->prepareFrame(f);
                    lock.lock();
                    continue;
                }
                waitFor(lock, pos, pts);
                continue;
            }
            media::FramePtr shown = std::move(frames.front());
            frames.pop_front();
            cv.notify_all();
            // The address comparison is valid because f has not been freed yet; prepared is
            // cleared right after.
            const bool wasPrepared = prepared == f && preparedOk;
            prepared = nullptr;
            // Another picture will follow; the last one is never dropped.
            const bool more = !frames.empty() || !videoDone;
            // Dropped when later than one picture's duration. Example: 40000 per picture, clock at
            // 1100000, stamp 1050000 is 50000 late and dropped unless twelve were dropped in a
            // row.
            if (pos - pts > frameDurUs && more && dropsInRow < kMaxDropsInRow) {
                ++dropsInRow;
                ++stats.FramesDropped;
                continue;
            }
            dropsInRow = 0;
            lock.unlock();
            if (wasPrepared)
                sink->showPreparedFrame();
            else
                present(f);
            shown.reset();
            lock.lock();
            ++stats.FramesShown;
            const int64_t now = positionLocked();
            // The largest distance between the clock just after showing and the picture's stamp.
            if (now != kNoTime)
                stats.MaxGapUs = std::max(stats.MaxGapUs, std::abs(now - pts));
            postPosition(pts);
        }
        // An end by stop posts nothing here; Stop posts psStop itself.
        if (!stop) {
            ended = true;
            postState(psEnd);
        }
    }
};

TFFPlayer::TFFPlayer() : d(std::make_unique<Impl>())
{
    d->q = this;
    vidmaro::engine::settleAllocator();
}

TFFPlayer::~TFFPlayer()
{
    // The thread lambdas reach Impl through this player's d, so they are joined here while both
    // still exist.
    d->cleanup();
}

bool TFFPlayer::AVLibLoaded() const
{
    return ::AVLibLoaded();
}

bool TFFPlayer::LoadAVLib(const QString &path)
{
    return ::LoadAVLib(path);
}

void TFFPlayer::SetClock(TPlayClock *clock)
{
    // The clock is not owned; null puts the system clock back.
    d->clock = clock ? clock : &d->systemClock;
}

// Returns false and calls OnOpenFailed on any failure; on success psPlay (and psPause for a paused
// start) is posted and the threads run. OnFileOpen may change screenW and screenH.
bool TFFPlayer::TryOpen(const QString &fileName, TFrameSink *screen, bool paused)
{
    // Stop(true) posts psStop for the earlier playback; the cleanup after it then finds nothing
    // left.
    if (d->open)
        Stop(true);
    d->cleanup();
    // Raised before any event of the new playback is posted.
    ++d->session;
    d->resetState();
    d->lastErr.clear();
    d->fileName = fileName;
    d->sink = screen;

    const auto fail = [this](const QString &msg) {
        d->lastErr = msg;
        // Closes the input and decoders opened so far.
        d->cleanup();
        if (d->sink)
            d->sink->clearFrame();
        if (OnOpenFailed)
            OnOpenFailed(this);
        return false;
    };

    if (fileName.isEmpty())
        return fail(QStringLiteral("No file name given"));
    if (!d->input.open(fileName, QByteArray()))
        return fail(media::windowOpenError(d->input.failure(), fileName, QByteArray()));
    d->ic = d->input.context();
    const media::FirstStreams picked = media::firstStreams(d->ic);
    d->vidx = picked.video;
    d->aidx = picked.audio;
    // Streams not picked are skipped by the demuxer.
    for (unsigned i = 0; i < d->ic->nb_streams; ++i)
        if (int(i) != d->vidx && int(i) != d->aidx)
            d->ic->streams[i]->discard = AVDISCARD_ALL;
    QString videoErr, audioErr;
    if (d->vidx >= 0 && !(d->vdec = d->openDecoder(d->vidx, videoErr))) {
        d->ic->streams[d->vidx]->discard = AVDISCARD_ALL;
        d->vidx = -1;
    }
    if (d->aidx >= 0 && !(d->adec = d->openDecoder(d->aidx, audioErr))) {
        // Sound that cannot be decoded is left out; the picture plays alone.
        d->ic->streams[d->aidx]->discard = AVDISCARD_ALL;
        d->aidx = -1;
    }
    // The video's error is reported first, then the sound's, then a plain no-stream message.
    if (d->vidx < 0 && d->aidx < 0) {
        if (!videoErr.isEmpty())
            return fail(videoErr);
        if (!audioErr.isEmpty())
            return fail(audioErr);
        return fail(avErrorMessage(QStringLiteral("No audio or video stream in"), fileName, 0));
    }
    // toUs subtracts this, so positions start near 0 even in files with a later start time.
    d->startUs = d->ic->start_time != AV_NOPTS_VALUE ? d->ic->start_time : 0;
    d->durationUs = d->ic->duration != AV_NOPTS_VALUE ? std::max<int64_t>(0, d->ic->duration) : 0;

    int frameW = 0, frameH = 0, screenW = 0, screenH = 0;
    if (d->vidx >= 0) {
        AVStream *st = d->ic->streams[d->vidx];
        d->upright = media::UprightTurn(media::displayMatrixOf(st));
        frameW = st->codecpar->width;
        frameH = st->codecpar->height;
        d->upright.uprightSize(frameW, frameH);
        const AVRational sar = d->upright.uprightAspect(av_guess_sample_aspect_ratio(d->ic, st, nullptr));
        // Example: 1440x1080 stored with aspect 4:3 gives a screen of 1920x1080.
        screenW = sar.num > 0 && sar.den > 0 ? int(av_rescale(frameW, sar.num, sar.den)) : frameW;
        screenH = frameH;
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            d->frameDurUs = std::clamp<int64_t>(av_rescale(1000000, rate.den, rate.num), 1000, 1000000);
    }
    if (OnFileOpen) {
        const int wantW = screenW, wantH = screenH;
        OnFileOpen(this, d->durationUs, frameW, frameH, screenW, screenH);
        // Another screen size than the picture's own shows the picture in that aspect.
        if (frameW > 0 && frameH > 0 && screenW > 0 && screenH > 0 && (screenW != wantW || screenH != wantH))
            av_reduce(&d->screenSar.num, &d->screenSar.den, int64_t(screenW) * frameH,
                      int64_t(screenH) * frameW, 1 << 20);
    }

    d->open = true;
    d->paused = paused;
    // A paused start shows its first picture as a step that posts no psStep.
    d->stepRequest = d->quietStep = paused;
    d->postState(psPlay);
    if (paused)
        d->postState(psPause);
    // The sound thread opens the device first: whether it opens decides the clock.
    if (d->aidx >= 0) {
        d->startThread(
            [this, factory = AudioOutputFactory, device = AudioDevice] { d->audioLoop(factory, device); });
        std::unique_lock lock(d->m);
        // The caller blocks until the sound thread has tried its device.
        d->cv.wait(lock, [this] { return d->audioOpenDecided; });
        if (!d->audioUsed)
            d->ic->streams[d->aidx]->discard = AVDISCARD_ALL;
    }
    // Started after the sound decision, so audioUsed is settled before any packet is read.
    d->startThread([this] { d->demuxLoop(); });
    if (d->vidx >= 0)
        d->startThread([this] { d->videoLoop(); });
    d->startThread([this] { d->renderLoop(); });
    return true;
}

void TFFPlayer::Pause()
{
    if (!d->open)
        return;
    {
        std::lock_guard lock(d->m);
        if (d->paused)
            return;
        // With sound pacing the position freezes by itself when the device is suspended; only the
        // system clock needs its position saved.
        if (d->clockStarted && !d->audioActive)
            d->pausedPos = d->positionLocked();
        d->paused = true;
        d->cv.notify_all();
    }
    d->postState(psPause);
}

void TFFPlayer::Resume()
{
    if (!d->open)
        return;
    {
        std::lock_guard lock(d->m);
        if (!d->paused)
            return;
        // Rebased so paused time is not counted. Example: paused at 5000000 and resumed at clock
        // time T, the position is 5000000 + (now - T).
        if (d->clockStarted) {
            d->sysBasePts = d->pausedPos;
            d->sysBaseNow = d->clock->NowUs();
        }
        d->paused = false;
        // A step not yet shown is dropped on resume.
        d->stepRequest = false;
        d->cv.notify_all();
    }
    d->postState(psResume);
}

void TFFPlayer::Step()
{
    if (!d->open)
        return;
    std::lock_guard lock(d->m);
    if (!d->paused)
        return;
    // Only while paused; several calls before the picture thread runs make one step.
    d->stepRequest = true;
    d->cv.notify_all();
}

void TFFPlayer::Stop(bool waitForStop)
{
    const bool wasOpen = d->open;
    d->open = false;
    // Stop(false) only signals; the threads leave on their own and a later cleanup (TryOpen or the
    // destructor) joins them.
    if (waitForStop) {
        d->cleanup();
        // No picture can come any more: the screen shows its caption again.
        if (wasOpen && d->sink)
            d->sink->clearFrame();
    } else {
        std::lock_guard lock(d->m);
        d->stop = true;
        d->cv.notify_all();
    }
    if (!wasOpen)
        return;
    // Whatever is still queued of this playback stays undelivered; psStop closes it.
    ++d->session;
    d->postState(psStop);
}

bool TFFPlayer::IsPlaying() const
{
    // ended is atomic and read without the lock; open is only touched in the main thread.
    return d->open && !d->ended;
}

bool TFFPlayer::IsPaused() const
{
    std::lock_guard lock(d->m);
    return d->open && d->paused;
}

QString TFFPlayer::LastErrMsg() const
{
    return d->lastErr;
}

TPlayerStats TFFPlayer::Stats() const
{
    std::lock_guard lock(d->m);
    TPlayerStats s = d->stats;
    // True when a device opened, even after the sound stopped pacing.
    s.AudioClock = d->audioUsed;
    return s;
}

int TFFPlayer::RunningThreads() const
{
    return d->running.load();
}
