#pragma once
// Per-thread capture of FFmpeg log output. FFmpeg has one process-wide log callback (owned by
// TFFLogger); text such as the av_dump_format description is written through it. While a
// ScopedLogCapture lives on a thread, that thread's messages go into the capture instead of the
// engine log, and other threads' messages are not touched.
//
// Whoever installs the process-wide av_log callback calls logCaptureTake() first in it and returns
// at once when it answers true, and calls logCaptureMarkCallbackOwned() once when installing.

#include <QString>
#include <cstdarg>

class ScopedLogCapture {
public:
    // Captures messages up to maxLevel (an AV_LOG_* value) on the calling thread.
    explicit ScopedLogCapture(int maxLevel = 32 /* AV_LOG_INFO */);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

    QString text() const;

private:
    friend bool logCaptureTake(void *avcl, int level, const char *fmt, va_list vl);
    QByteArray FBuffer;
    int FMaxLevel;
    ScopedLogCapture *FOuter;
};

// True when the calling thread captures this message (it is then consumed).
bool logCaptureTake(void *avcl, int level, const char *fmt, va_list vl);

// Called by the owner of the process-wide callback when it installs it.
void logCaptureMarkCallbackOwned();

// Installs a plain callback (capture first, then FFmpeg's default output) unless the owner has
// installed its own; used by engine parts that capture before the logger exists.
void logCaptureEnsureCallback();
