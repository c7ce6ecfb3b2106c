/*
 * Keeps a per-thread chain of captures: each ScopedLogCapture becomes the thread's current one on
 * construction and restores the outer one on destruction. Nested captures therefore feed only the
 * innermost, and they must end in reverse order. logCaptureTake formats messages into that
 * innermost buffer. A fallback callback is installed at most once, and only while no owner has
 * announced its own.
 */
#include "engine/LogCapture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
thread_local ScopedLogCapture *t_capture = nullptr;
std::atomic<bool> g_callbackOwned{false};
std::once_flag g_fallbackOnce;

void fallbackCallback(void *avcl, int level, const char *fmt, va_list vl)
{
    if (logCaptureTake(avcl, level, fmt, vl))
        return;
    av_log_default_callback(avcl, level, fmt, vl);
}
} // namespace

ScopedLogCapture::ScopedLogCapture(int maxLevel) : FMaxLevel(maxLevel), FOuter(t_capture)
{
    logCaptureEnsureCallback();
    t_capture = this;
}

ScopedLogCapture::~ScopedLogCapture()
{
    t_capture = FOuter;
}

QString ScopedLogCapture::text() const
{
    return QString::fromUtf8(FBuffer);
}

bool logCaptureTake(void *, int level, const char *fmt, va_list vl)
{
    ScopedLogCapture *capture = t_capture;
    // Example: level 0x120 becomes 0x20, that is 32.
    if (level >= 0)
        level &= 0xff; // colour bits ride in the second byte
    if (!capture || !fmt || level > capture->FMaxLevel)
        return false;
    va_list copy;
    // vl is copied because a long message needs a second formatting pass. Up to 1023 characters
    // fit the stack line; longer text is formatted again into a buffer of exact size. A formatting
    // error still consumes the message.
    va_copy(copy, vl);
    char line[1024];
    const int n = std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    if (n < 0)
        return true;
    if (n < int(sizeof line)) {
        capture->FBuffer.append(line, n);
    } else {
        QByteArray big(n + 1, '\0');
        va_copy(copy, vl);
        std::vsnprintf(big.data(), size_t(big.size()), fmt, copy);
        va_end(copy);
        big.chop(1);
        capture->FBuffer.append(big);
    }
    return true;
}

void logCaptureMarkCallbackOwned()
{
    g_callbackOwned.store(true);
}

void logCaptureEnsureCallback()
{
    if (g_callbackOwned.load())
        return;
    std::call_once(g_fallbackOnce, [] {
        // Checked again inside call_once, so an owner marked between the two checks is not
        // overwritten.
        if (!g_callbackOwned.load())
            av_log_set_callback(fallbackCallback);
    });
}
