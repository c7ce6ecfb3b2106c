#pragma once
// The time left of a conversion run and the expected size of the part being written, from the
// engine's progress reports; and when the end of a run is worth a desktop notification.
// Works on plain values (times in milliseconds of a steady clock, durations in microseconds),
// so the same reports give the same texts wherever they come from.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace vidmaro {

class RunTimeLeft {
public:
    // Until then no time is estimated: the first seconds of a run (opening, the encoder's
    // start-up) say little about its speed.
    static constexpr int kMinSamples = 2;
    // One speed sample every two seconds at most, over all tasks together: reports of tasks
    // running side by side arrive in turns, and an encoder writes in bursts.
    static constexpr int64_t kSampleMs = 2000;
    // Weight of a new speed sample in the running average: about the last ten seconds count,
    // so the time left follows a lasting change of speed but not every stutter of a busy machine.
    static constexpr double kSmoothing = 0.2;
    // The size of a part is extrapolated only once this share of it is done. It grows by the
    // recent bytes per share of the part, not by the average since its start: an encoder that
    // looks ahead writes its output some seconds behind the reported time, which would make an
    // average keep the size too small for a long time.
    static constexpr double kMinSizeFraction = 0.05;
    static constexpr double kSizeStep = 0.01; // one growth sample per 1 % of the part
    static constexpr double kSizeSmoothing = 0.3;

    // A new run of these tasks (their source durations in µs, by task index; 0 where not known:
    // the engine's total of that task counts once it reports one), started at nowMs.
    void start(const QList<int64_t> &taskDurations, int64_t nowMs);
    // One progress report of task `task`: current and total source time (µs) of that task and
    // the bytes written so far.
    void progress(int64_t nowMs, int task, int64_t currentUs, int64_t totalUs, int64_t bytes);
    // The task has ended (done, stopped or failed): its time is behind the run.
    void taskEnded(int task);
    // The run was paused and goes on at nowMs: the pause is no working time.
    void resumed(int64_t nowMs);

    // Source time of the whole run and the part of it converted so far (µs).
    int64_t totalUs() const;
    int64_t doneUs() const;
    // Time left (µs); none until enough of the run has been seen.
    std::optional<int64_t> remainingUs() const;
    // The part whose size is shown: the first task that has reported and not ended (-1: none).
    int runningTask() const;
    // Expected size of that part's output in bytes; none until enough of it is written.
    std::optional<int64_t> expectedSize() const;
    int taskCount() const { return int(FTasks.size()); }

    // The status line: "Restzeit 00:03:12  –  Teil 2 von 3: voraussichtlich 123,4 MB"; while the
    // run is paused "Angehalten" (no time runs down then).
    QString statusText(bool paused = false) const;
    // The whole run beside the part's bar: "Video 2 von 5, gesamt 43 %".
    QString overallText() const;
    // Tasks that have ended (done, stopped or failed).
    int endedCount() const;

private:
    struct Task {
        int64_t durationUs = 0;
        double fraction = 0; // 0..1 of the task done
        int64_t bytes = 0;
        double stepFraction = 0; // start of the current growth sample
        int64_t stepBytes = 0;
        double growth = 0; // bytes per whole part, smoothed
        int growthSamples = 0;
        bool reported = false;
        bool ended = false;
    };
    Task &task(int index);

    QList<Task> FTasks;
    int64_t FSampleMs = 0;     // start of the current speed sample
    int64_t FSampleDoneUs = 0; // source time done at that moment
    double FRate = 0;          // smoothed source µs converted per wall-clock ms
    int FSamples = 0;
};

// "Video <part + 1> von <parts>, gesamt <percent> %"; without the share when it is not known
// (percent < 0). Empty when there are no parts.
QString overallProgressText(int part, int parts, int percent);
// The status line of a paused run.
QString pausedStatusText();

// A byte count for people, in decimal units with a decimal comma: "980 Bytes", "12,3 kB",
// "123,4 MB", "2,1 GB".
QString sizeText(int64_t bytes);

// The status line for a time left and an expected size (either may be missing) of part
// `part` (0-based) of `parts`.
QString timeLeftStatusText(std::optional<int64_t> remainingUs, int part, int parts,
                           std::optional<int64_t> expectedBytes);

// The end of a run is announced on the desktop when it took longer than this and the program's
// window is not the active one (the user has turned to something else meanwhile).
constexpr int64_t kRunEndNoticeMs = 60'000;
bool announceRunEnd(int64_t runMs, bool windowActive, int64_t minimumMs = kRunEndNoticeMs);
// Text of that notification: how many of the run's parts were produced and how long it took.
QString runEndNoticeText(int64_t runMs, int parts, int produced);

} // namespace vidmaro
