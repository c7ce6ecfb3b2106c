#pragma once
// The engine log: one av_log callback for the whole program. Messages from any thread are
// formatted like FFmpeg's own callback does, queued under a lock and delivered to OnLog in the
// logger's thread (the thread it was created in: the main thread) in the order they arrived,
// filtered by LogLevel.
//
// One logger per program: av_log has a single callback slot. The first TFFLogger created
// takes it; a logger created while another one is active stays inactive for its whole life
// (Active() is false, OnLog never fires, LastErrMsg() says why) and leaves the first one
// untouched. A thread inside a ScopedLogCapture (LogCapture.h) keeps its messages out of the log.
//
// Destroying the active logger puts FFmpeg's default output (behind the captures) and log level
// back and drops the messages not delivered yet. A thread that logs at that moment gets its
// message queued (and dropped with the rest), skipped, or printed by FFmpeg's default callback;
// it never reaches freed memory.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdarg>
#include <deque>
#include <functional>

// FFmpeg's levels from quiet to trace; the numbers 0..8 are stored in the settings file.
enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug, llTrace };

class TFFLogger : public QObject {
    Q_OBJECT
public:
    explicit TFFLogger(QObject *parent = nullptr);
    ~TFFLogger() override;
    TFFLogger(const TFFLogger &) = delete;
    TFFLogger &operator=(const TFFLogger &) = delete;

    // True when this logger owns the av_log callback.
    bool Active() const { return FActive; }
    QString LastErrMsg() const { return FLastErrMsg; }

    TLogLevel LogLevel() const;
    // Messages above the level are not delivered. Also sets av_log's own level so FFmpeg skips
    // work for messages nobody reads (and does it for the levels we want to see).
    void SetLogLevel(TLogLevel level);
    // The settings file stores the level as a number; out-of-range numbers are clamped.
    void SetLogLevel(int level);

    // FFmpeg's level (AV_LOG_QUIET..AV_LOG_TRACE) for one of ours, and back (a message's
    // level is mapped to the nearest of ours at or below its severity).
    static int avLevel(TLogLevel level);
    static TLogLevel fromAvLevel(int avLevel);

    // Delivered in the logger's thread, one call per message, in arrival order. A message is
    // one or more complete lines as FFmpeg would print them (prefix "[name @ 0x...] "),
    // without the final line break. Detach by assigning nullptr.
    std::function<void(TLogLevel level, const QString &message)> OnLog;

    // Delivers what is queued now (the posted delivery does the same); for callers that have
    // to flush the log before going on without returning to the event loop.
    void DeliverPending();

private:
    struct Message {
        TLogLevel level;
        QString text;
    };

    static void avCallback(void *avcl, int level, const char *fmt, va_list vl);
    // Called with the program-wide lock held.
    void enqueueLocked(TLogLevel level, QString text);

    bool FActive = false;
    QString FLastErrMsg;
    std::atomic<int> FLevel;
    int FPreviousAvLevel = 0;
    // Guarded by the program-wide log lock.
    std::deque<Message> FQueue;
    bool FDeliveryPosted = false;
    quint64 FDropped = 0;
};
