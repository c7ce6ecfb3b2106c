#include "engine/FrameInput.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// Adapters by identity. A task names its adapter by a number, never by an address, so a
// wrong or stale file name can only fail to find one.
struct Registry {
    std::mutex mutex;
    std::map<int, TFrameInputAdapter *> adapters;
    int next = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// One frame request; the flags are guarded by mutex. The canvas is moved in by the worker
// before the request is posted and belongs to the adapter's thread from then on; the worker
// moves it out again only once done is set. So exactly one thread uses it at a time and it is
// never shared, which keeps QImage from copying the pixels on the first write (detach).
struct Request {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;   // the adapter's thread has begun to paint
    bool withdrawn = false; // the worker gave up before that; nothing is painted
    bool done = false;
    int result = -1;
    QImage canvas;
};

} // namespace

struct FrameInputAccess {
    static QObject *receiver(TFrameInputAdapter *a) { return a->FReceiver.get(); }
};

TFrameInputAdapter::TFrameInputAdapter() : FReceiver(std::make_unique<QObject>())
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    FIdentity = r.next++;
    r.adapters[FIdentity] = this;
}

TFrameInputAdapter::~TFrameInputAdapter()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.adapters.erase(FIdentity);
}

namespace vidmaro::engine {

namespace {

// Runs fn with the adapter in the adapter's thread; the adapter is looked up again there, so
// an adapter destroyed in between is simply not called.
int callInAdapterThread(int identity, const std::function<int(TFrameInputAdapter &)> &fn)
{
    TFrameInputAdapter *a = nullptr;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.adapters.find(identity);
        if (it != r.adapters.end())
            a = it->second;
    }
    if (!a)
        return -1;
    return fn(*a);
}

} // namespace

bool frameInputExists(int identity)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.adapters.count(identity) > 0;
}

// The adapter lives in the main thread and may be destroyed there at any time: the worker
// only touches it under the registry lock, and the posted call looks it up again.
static bool postOrDirect(int identity, const std::function<void()> &posted, bool *direct)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.adapters.find(identity);
    if (it == r.adapters.end())
        return false;
    QObject *recv = FrameInputAccess::receiver(it->second);
    *direct = recv->thread() == QThread::currentThread();
    if (!*direct)
        QMetaObject::invokeMethod(recv, posted, Qt::QueuedConnection);
    return true;
}

int frameInputRead(int identity, QImage &canvas, const std::atomic<bool> *stop,
                   const std::atomic<bool> *abandon)
{
    auto paint = [](TFrameInputAdapter &ad, QImage &img) -> int {
        if (!ad.OnReadFrame)
            return -1;
        if (!ad.PaintsWholeCanvas)
            img.fill(Qt::black);
        TFrameInfo info;
        try {
            return ad.OnReadFrame(ad, img, info) == 0 ? 0 : -1;
        } catch (...) {
            return -1;
        }
    };
    auto req = std::make_shared<Request>();
    req->canvas = std::move(canvas);
    bool direct = false;
    const bool found = postOrDirect(
        identity,
        [req, identity, paint] {
            {
                std::lock_guard lock(req->mutex);
                if (req->withdrawn)
                    return;
                req->started = true;
            }
            const int r = callInAdapterThread(identity, [&](TFrameInputAdapter &ad) {
                return paint(ad, req->canvas);
            });
            std::lock_guard lock(req->mutex);
            req->result = r;
            req->done = true;
            req->cv.notify_all();
        },
        &direct);
    if (!found || direct) {
        const int r = found ? callInAdapterThread(
                                  identity, [&](TFrameInputAdapter &ad) { return paint(ad, req->canvas); })
                            : -1;
        canvas = std::move(req->canvas);
        return r;
    }
    std::unique_lock lock(req->mutex);
    while (!req->done) {
        if (abandon && abandon->load()) {
            req->withdrawn = !req->started;
            return -1; // the main thread is waiting for us
        }
        if (stop && stop->load() && !req->started) {
            req->withdrawn = true;
            return -1;
        }
        req->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    canvas = std::move(req->canvas);
    return req->result;
}

void frameInputAnnounce(int identity, bool header)
{
    auto announce = [header](TFrameInputAdapter &ad) -> int {
        const auto &fn = header ? ad.OnReadHeader : ad.OnReadClose;
        if (fn) {
            try {
                fn(ad);
            } catch (...) {
            }
        }
        return 0;
    };
    bool direct = false;
    if (postOrDirect(identity, [identity, announce] { callInAdapterThread(identity, announce); }, &direct) &&
        direct)
        callInAdapterThread(identity, announce);
}

} // namespace vidmaro::engine
