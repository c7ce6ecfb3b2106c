#include "engine/TFFLogger.h"

#include "engine/LogCapture.h"

#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// One lock for the callback slot and the active logger's queue. FFmpeg's own callback also
// serialises all logging behind one lock, so this costs nothing it did not cost before.
std::mutex g_lock;
TFFLogger *g_active = nullptr; // guarded by g_lock
// Bumped whenever a logger takes the slot, so a thread's half line from an earlier logger
// is not glued to the first line of the next one.
quint64 g_generation = 0; // guarded by g_lock
// Level filter readable without the lock: messages above it skip the lock altogether.
std::atomic<int> g_avLevel{AV_LOG_QUIET};

// The callback left in place when the logger goes: a thread's own capture (the decoder reads
// av_dump_format's text that way) keeps working, everything else goes to FFmpeg's default.
void afterLoggerCallback(void *avcl, int level, const char *fmt, va_list vl)
{
    if (logCaptureTake(avcl, level, fmt, vl))
        return;
    av_log_default_callback(avcl, level, fmt, vl);
}

// A message that gets no line end for this long is delivered anyway.
constexpr std::size_t kMaxPartialLine = 16 * 1024;
// A blocked main thread must not let the queue eat all memory; beyond this, new messages are
// counted and dropped, and the count is reported with the next delivery.
constexpr std::size_t kMaxQueued = 100000;

// What FFmpeg keeps per call site in its default callback (print_prefix), kept per thread:
// FFmpeg messages are often printed in pieces, and pieces from different threads interleave.
struct ThreadLine {
    int printPrefix = 1;
    quint64 generation = 0;
    int level = AV_LOG_INFO;
    std::string text;
};
thread_local ThreadLine t_line;

// The same replacement FFmpeg's default callback makes, so a broken file name or tag cannot
// put control characters into the log window.
void sanitize(std::string &s)
{
    for (char &c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x08 || (u > 0x0D && u < 0x20))
            c = '?';
    }
}

} // namespace

TFFLogger::TFFLogger(QObject *parent) : QObject(parent), FLevel(llDebug)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_active) {
        FLastErrMsg = QStringLiteral("Another engine logger is already active; this one stays silent.");
        return;
    }
    g_active = this;
    ++g_generation;
    FActive = true;
    FPreviousAvLevel = av_log_get_level();
    g_avLevel.store(avLevel(llDebug), std::memory_order_relaxed);
    av_log_set_level(avLevel(llDebug));
    logCaptureMarkCallbackOwned();
    av_log_set_callback(&TFFLogger::avCallback);
}

TFFLogger::~TFFLogger()
{
    if (!FActive)
        return;
    // Restore the slot first: from here on new calls go to FFmpeg's callback. A call that
    // already entered ours either finishes under the lock before we let go, or finds no active
    // logger afterwards and never touches this object. Posted deliveries are discarded by
    // ~QObject.
    av_log_set_callback(afterLoggerCallback);
    std::lock_guard<std::mutex> guard(g_lock);
    g_active = nullptr;
    g_avLevel.store(AV_LOG_QUIET, std::memory_order_relaxed);
    av_log_set_level(FPreviousAvLevel);
    FQueue.clear();
}

TLogLevel TFFLogger::LogLevel() const
{
    return static_cast<TLogLevel>(FLevel.load(std::memory_order_relaxed));
}

void TFFLogger::SetLogLevel(TLogLevel level)
{
    SetLogLevel(static_cast<int>(level));
}

void TFFLogger::SetLogLevel(int level)
{
    level = std::clamp(level, static_cast<int>(llQuiet), static_cast<int>(llTrace));
    FLevel.store(level, std::memory_order_relaxed);
    if (!FActive)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    const int av = avLevel(static_cast<TLogLevel>(level));
    g_avLevel.store(av, std::memory_order_relaxed);
    av_log_set_level(av);
}

int TFFLogger::avLevel(TLogLevel level)
{
    switch (level) {
    case llQuiet:
        return AV_LOG_QUIET;
    case llPanic:
        return AV_LOG_PANIC;
    case llFatal:
        return AV_LOG_FATAL;
    case llError:
        return AV_LOG_ERROR;
    case llWarning:
        return AV_LOG_WARNING;
    case llInfo:
        return AV_LOG_INFO;
    case llVerbose:
        return AV_LOG_VERBOSE;
    case llDebug:
        return AV_LOG_DEBUG;
    case llTrace:
        return AV_LOG_TRACE;
    }
    return AV_LOG_INFO;
}

TLogLevel TFFLogger::fromAvLevel(int level)
{
    if (level < AV_LOG_PANIC)
        return llQuiet;
    for (int l = llPanic; l <= llTrace; ++l) {
        if (level <= avLevel(static_cast<TLogLevel>(l)))
            return static_cast<TLogLevel>(l);
    }
    return llTrace;
}

void TFFLogger::avCallback(void *avcl, int level, const char *fmt, va_list vl)
{
    // A thread that captures its own output (a stream description) keeps it out of the log.
    if (logCaptureTake(avcl, level, fmt, vl))
        return;
    // Colour bits ride in the second byte, as FFmpeg's own callback expects.
    if (level >= 0)
        level &= 0xff;

    const int allowed = g_avLevel.load(std::memory_order_relaxed);
    if (allowed == AV_LOG_QUIET || level > allowed)
        return;

    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_active) {
        // The logger is going away right now; the message still reaches stderr.
        afterLoggerCallback(avcl, level, fmt, vl);
        return;
    }

    ThreadLine &line = t_line;
    if (line.generation != g_generation) {
        line = ThreadLine{};
        line.generation = g_generation;
    }

    char small[1024];
    const int prefixBefore = line.printPrefix;
    va_list copy;
    va_copy(copy, vl);
    int needed = av_log_format_line2(avcl, level, fmt, copy, small, sizeof small, &line.printPrefix);
    va_end(copy);
    if (needed < 0)
        return;
    std::string piece;
    if (static_cast<std::size_t>(needed) < sizeof small) {
        piece.assign(small, static_cast<std::size_t>(needed));
    } else {
        // A long message (a full stream dump, an SDP): format again at its real size, with the
        // prefix state the first attempt started from.
        std::string big(static_cast<std::size_t>(needed) + 1, '\0');
        int prefix = prefixBefore;
        va_copy(copy, vl);
        needed =
            av_log_format_line2(avcl, level, fmt, copy, big.data(), static_cast<int>(big.size()), &prefix);
        va_end(copy);
        if (needed < 0)
            return;
        big.resize(std::min(big.size() - 1, static_cast<std::size_t>(needed)));
        piece = std::move(big);
    }
    if (piece.empty())
        return;
    sanitize(piece);

    // A line printed in pieces carries the level of its first piece.
    if (line.text.empty())
        line.level = level;
    line.text += piece;
    if (line.text.back() != '\n' && line.text.size() < kMaxPartialLine)
        return;

    std::string text;
    text.swap(line.text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    g_active->enqueueLocked(fromAvLevel(line.level),
                            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TFFLogger::enqueueLocked(TLogLevel level, QString text)
{
    if (FQueue.size() >= kMaxQueued) {
        ++FDropped;
        return;
    }
    FQueue.push_back(Message{level, std::move(text)});
    if (!FDeliveryPosted) {
        FDeliveryPosted = true;
        // Posting under the lock keeps the destructor from finishing while we post.
        QMetaObject::invokeMethod(this, &TFFLogger::DeliverPending, Qt::QueuedConnection);
    }
}

void TFFLogger::DeliverPending()
{
    std::deque<Message> batch;
    quint64 dropped = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        batch.swap(FQueue);
        dropped = FDropped;
        FDropped = 0;
        FDeliveryPosted = false;
    }
    // The handler runs without the lock: it may well call into FFmpeg, which may log.
    for (const Message &m : batch) {
        if (OnLog)
            OnLog(m.level, m.text);
    }
    if (dropped && OnLog)
        OnLog(llWarning,
              QStringLiteral("*** %1 engine log messages were dropped (log too fast).").arg(dropped));
}
