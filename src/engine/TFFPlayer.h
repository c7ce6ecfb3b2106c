#pragma once
// Plays a file: demuxing, video decoding, picture pacing and sound each run in a thread of their
// own. The sound goes to the audio device (QAudioSink) and its played time is the clock the
// pictures follow; without a sound stream, or when no audio device opens, the pictures follow the
// system clock at normal speed. A picture that comes too late is left out, so the sound never
// waits for the picture.
//
// Pictures go to a TFrameSink (the panel of the window) from the player's thread. The events are
// delivered in the thread that created the player (the main thread), in the order they happened;
// events of a playback that has been stopped since are not delivered any more, psStop aside.

#include "engine/FrameSink.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// Where the player takes the time for its pacing from. The player's threads wait on their own
// condition variable; a clock that is moved by hand wakes them when it moves.
class TPlayClock {
public:
    virtual ~TPlayClock() = default;
    // Monotonic time in µs.
    virtual int64_t NowUs() = 0;
    // Waits until NowUs() >= deadlineUs, or until cv is notified. lock is held on entry and exit.
    virtual void WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                           int64_t deadlineUs) = 0;
};

// The system's steady clock.
class TSystemPlayClock : public TPlayClock {
public:
    int64_t NowUs() override;
    void WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                   int64_t deadlineUs) override;
};

// A clock that only moves when Advance is called (tests drive the player with it). Advance is
// called from the thread that owns the players waiting on it.
class TManualPlayClock : public TPlayClock {
public:
    int64_t NowUs() override;
    void WaitUntil(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                   int64_t deadlineUs) override;
    void Advance(int64_t us);
    // Number of player threads waiting on this clock right now.
    int Waiters();

private:
    struct Waiter {
        std::mutex *mutex;
        std::condition_variable *cv;
    };
    std::mutex FLock;
    int64_t FNow = 0;
    std::vector<Waiter> FWaiters;
};

// The audio device as the player uses it: interleaved signed 16-bit samples in, the time played
// out. Created, used and destroyed in the player's sound thread.
class TPlayAudioOutput {
public:
    virtual ~TPlayAudioOutput() = default;
    // Opens the named device (empty: the default one). sampleRate and channels are the wanted
    // format and are set to the format the device takes. False when no device opens.
    virtual bool Open(const QString &device, int &sampleRate, int &channels) = 0;
    virtual int64_t BytesFree() = 0;
    virtual int64_t Write(const char *data, int64_t bytes) = 0;
    // µs of the written sound that the device has played so far.
    virtual int64_t PlayedUs() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // Lets the device's own events run; called often from the sound thread.
    virtual void Poll() {}
    // Description of the device's failure, for the log.
    virtual QString ErrorText() const { return {}; }
};

// Figures of the current (or last) playback, for measuring.
struct TPlayerStats {
    int FramesShown = 0;
    int FramesDropped = 0;
    // Largest distance between the clock and the time stamp of a picture when it was shown.
    int64_t MaxGapUs = 0;
    // The sound device opened and paces the pictures.
    bool AudioClock = false;
};

class TFFPlayer {
public:
    TFFPlayer();
    ~TFFPlayer();
    TFFPlayer(const TFFPlayer &) = delete;
    TFFPlayer &operator=(const TFFPlayer &) = delete;

    // The media libraries are linked with the program; these keep the names the windows call.
    bool AVLibLoaded() const;
    bool LoadAVLib(const QString &path);

    // Opens fileName and starts playing into screen (may be null: sound only, pictures decoded
    // and paced but not drawn). A playback still going is stopped first. OnFileOpen, or
    // OnOpenFailed with LastErrMsg, is called before TryOpen returns; psPlay follows as an event
    // (then psPause when paused is true: the first picture is shown and playback waits).
    bool TryOpen(const QString &fileName, TFrameSink *screen, bool paused = false);
    void Pause();
    void Resume();
    // While paused: shows the next picture and stays paused (psStep).
    void Step();
    // Ends the playback; with waitForStop the threads have ended when it returns. psStop follows
    // as an event when a playback was open.
    void Stop(bool waitForStop = true);

    // Open and not yet ended or stopped.
    bool IsPlaying() const;
    bool IsPaused() const;
    QString LastErrMsg() const;

    // The audio device by its description or id; empty selects the default device. Read at
    // TryOpen.
    QString AudioDevice;

    // The pacing clock; null selects the system clock. Set while no playback is open; the clock
    // must outlive the player.
    void SetClock(TPlayClock *clock);
    // Makes the audio output; empty selects QAudioSink. Set while no playback is open.
    std::function<std::unique_ptr<TPlayAudioOutput>()> AudioOutputFactory;

    TPlayerStats Stats() const;
    // Number of the player's threads running now.
    int RunningThreads() const;

    // ADuration in µs (0 when unknown); the screen size comes in as the picture's display size
    // and may be changed to show the picture in another aspect.
    std::function<void(TFFPlayer *Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                       int &AScreenWidth, int &AScreenHeight)>
        OnFileOpen;
    std::function<void(TFFPlayer *Sender)> OnOpenFailed;
    // Time stamp of the picture shown (or of the sound played) in µs from the file's start.
    std::function<void(TFFPlayer *Sender, int64_t APTS)> OnPosition;
    std::function<void(TFFPlayer *Sender, TPlayState APlayState)> OnState;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
