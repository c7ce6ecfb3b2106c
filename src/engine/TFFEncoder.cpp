#include "engine/TFFEncoder.h"

#include "engine/EncoderTask.h"
#include "engine/FrameInput.h"
#include "engine/FrameSink.h"
#include "engine/MemoryPolicy.h"
#include "engine/task/LogContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include <cfenv>

extern "C" {
#include <libavutil/log.h>
}

using namespace vidmaro::engine;

namespace {

enum class TaskState { Waiting, Running, Done };

struct TaskEntry {
    EncoderTask task;
    TaskState state = TaskState::Waiting;
};

} // namespace

struct TFFEncoder::Impl {
    TFFEncoder *q = nullptr;
    QString lastError; // the owner's thread only
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();

    std::mutex mutex; // guards the fields below, the task list and the task states
    // The entries never move: a worker keeps the pointer to its running entry and reads its task
    // without the lock (no member changes an entry that is not Waiting, and none removes one
    // while a run goes on).
    std::vector<std::unique_ptr<TaskEntry>> tasks;
    std::condition_variable pauseCv;
    bool paused = false;
    std::atomic<bool> stop{false};
    // The stop came from EndInputs: the tasks it ends count as finished. Cleared by Stop.
    std::atomic<bool> ending{false};
    // Set by a stop that waits: a worker waiting for a frame from the main thread gives up at
    // once, since the main thread is the one waiting for the worker.
    std::atomic<bool> abandon{false};
    std::vector<QThread *> workers;
    int activeWorkers = 0;
    size_t nextTask = 0;
    bool running = false;
    bool syncRun = false;
    bool anyStopped = false;

    std::mutex hookMutex; // guards videoOutputHook; held during a call: one at a time across all tasks
    std::function<void(THookInfo &)> videoOutputHook;

    std::mutex previewMutex; // guards previewSink while a worker hands it a picture
    TFrameSink *previewSink = nullptr;
    std::atomic<bool> previewOn{false};

    void post(std::function<void()> fn)
    {
        if (syncRun) {
            fn();
            return;
        }
        QMetaObject::invokeMethod(receiver.get(), std::move(fn), Qt::QueuedConnection);
    }

    void waitIfPaused()
    {
        if (syncRun) {
            // In the caller's thread Resume can only come from the event loop.
            while (true) {
                {
                    std::lock_guard lock(mutex);
                    if (!paused || stop)
                        return;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(10);
            }
        }
        std::unique_lock lock(mutex);
        pauseCv.wait(lock, [this] { return !paused || stop.load(); });
    }

    TaskControl control(int index)
    {
        TaskControl c;
        c.taskIndex = index;
        c.stop = &stop;
        c.ending = &ending;
        c.waitIfPaused = [this] { waitIfPaused(); };
        c.progress = [this](const TProgressInfo &p) {
            post([this, p] {
                if (q->OnProgress)
                    q->OnProgress(p);
            });
        };
        c.videoHook = [this, index](THookInfo &info) -> bool {
            std::lock_guard lock(hookMutex);
            if (!videoOutputHook)
                return false;
            try {
                videoOutputHook(info);
                return true;
            } catch (const std::exception &e) {
                task::LogContext logCtx(index);
                av_log(&logCtx, AV_LOG_ERROR, "Error occurs VideoHook event: %s\n", e.what());
            } catch (...) {
                task::LogContext logCtx(index);
                av_log(&logCtx, AV_LOG_ERROR, "Error occurs VideoHook event: %s\n", "unknown error");
            }
            return false;
        };
        c.hookAttached = [this] {
            std::lock_guard lock(hookMutex);
            return bool(videoOutputHook);
        };
        c.readFrame = [this](int id, QImage &canvas) { return frameInputRead(id, canvas, &stop, &abandon); };
        c.preview = [this](const AVFrame *frame) {
            if (!previewOn.load(std::memory_order_relaxed))
                return;
            std::lock_guard lock(previewMutex);
            if (previewSink && previewOn)
                previewSink->presentFrame(frame);
        };
        c.frameInputEvent = [](int id, bool header) { frameInputAnnounce(id, header); };
        return c;
    }

    void runOne(size_t index)
    {
        TaskEntry *entry = nullptr;
        {
            std::lock_guard lock(mutex);
            entry = tasks[index].get();
        }
        const TaskResult r = entry->task.run(control(int(index)));
        TTerminateInfo t;
        t.TaskIndex = int32_t(index);
        t.Finished = r.finished;
        t.Exception = r.exception;
        t.ExceptionMsg = QString::fromStdString(r.message);
        t.OutputFileName = r.outputFileName;
        t.WarningMsg = r.warning;
        {
            std::lock_guard lock(mutex);
            entry->state = TaskState::Done;
            if (!r.finished && !r.exception)
                anyStopped = true;
        }
        post([this, t] {
            if (q->OnTerminate)
                q->OnTerminate(t);
        });
    }

    // Next waiting task with an output, or -1.
    long takeNext()
    {
        std::lock_guard lock(mutex);
        if (stop)
            return -1;
        while (nextTask < tasks.size()) {
            const size_t i = nextTask++;
            if (tasks[i]->state == TaskState::Waiting && tasks[i]->task.hasOutput) {
                tasks[i]->state = TaskState::Running;
                return long(i);
            }
        }
        return -1;
    }

    void postRunEnd()
    {
        TTerminateInfo t;
        t.TaskIndex = -1;
        {
            std::lock_guard lock(mutex);
            t.Finished = !anyStopped && (!stop || ending);
            running = false;
        }
        post([this, t] {
            if (q->OnTerminate)
                q->OnTerminate(t);
        });
    }

    void joinWorkers()
    {
        std::vector<QThread *> ws;
        {
            std::lock_guard lock(mutex);
            ws.swap(workers);
        }
        for (QThread *w : ws) {
            w->wait();
            delete w;
        }
    }
};

TFFEncoder::TFFEncoder() : d(std::make_unique<Impl>())
{
    d->q = this;
    // Before the first set-up check closes an encoder (see MemoryPolicy.cpp).
    settleAllocator();
}

TFFEncoder::~TFFEncoder()
{
    Stop(true);
    d->joinWorkers();
}

// An input of a task: its option text parsed and the file opened once to see that it can be.
// taskIndex: the task's index, for the log's lines of the opening.
static bool prepareInput(const QString &fileName, const TInputOptions &options, int taskIndex, TaskInput *in,
                         std::string *err)
{
    in->fileName = fileName;
    in->options = options.Options;
    return parseInputText(options.Options, &in->parsed, err) && probeInput(*in, err, taskIndex);
}

int TFFEncoder::AddTask(const QString &fileName, const TInputOptions &options)
{
    // The index the task will have: tasks are added and removed only by this thread.
    int index = 0;
    {
        std::lock_guard lock(d->mutex);
        index = int(d->tasks.size());
    }
    TaskInput in;
    std::string err;
    if (!prepareInput(fileName, options, index, &in, &err)) {
        d->lastError = QString::fromStdString(err);
        return -1;
    }
    std::lock_guard lock(d->mutex);
    auto e = std::make_unique<TaskEntry>();
    e->task.inputs.push_back(in);
    d->tasks.push_back(std::move(e));
    return int(d->tasks.size()) - 1;
}

// The waiting task at taskIndex (under the lock), or null with the reason in lastError.
static TaskEntry *waitingTask(std::vector<std::unique_ptr<TaskEntry>> &tasks, int taskIndex, QString *lastError)
{
    if (taskIndex < 0 || taskIndex >= int(tasks.size())) {
        *lastError = QStringLiteral("Invalid task index %1").arg(taskIndex);
        return nullptr;
    }
    TaskEntry *e = tasks[size_t(taskIndex)].get();
    if (e->state != TaskState::Waiting) {
        *lastError = QStringLiteral("The task has already run");
        return nullptr;
    }
    return e;
}

int TFFEncoder::AddInput(int taskIndex, const QString &fileName, const TInputOptions &options)
{
    {
        std::lock_guard lock(d->mutex);
        if (!waitingTask(d->tasks, taskIndex, &d->lastError))
            return -1;
    }
    // Opening the file may take long; a run goes on meanwhile and may start this task, which
    // is asked again below.
    TaskInput in;
    std::string err;
    if (!prepareInput(fileName, options, taskIndex, &in, &err)) {
        d->lastError = QString::fromStdString(err);
        return -1;
    }
    std::lock_guard lock(d->mutex);
    TaskEntry *e = waitingTask(d->tasks, taskIndex, &d->lastError);
    if (!e)
        return -1;
    e->task.inputs.push_back(in);
    return int(e->task.inputs.size()) - 1;
}

int TFFEncoder::SetOutput(int taskIndex, const QString &fileName, const TOutputOptions &options)
{
    EncoderTask candidate;
    TaskEntry *entry = nullptr;
    {
        std::lock_guard lock(d->mutex);
        entry = waitingTask(d->tasks, taskIndex, &d->lastError);
        if (!entry)
            return -1;
        candidate = entry->task;
    }
    candidate.outputName = fileName.isEmpty() ? options.FileName : fileName;
    candidate.outputOptions = options.Options;
    candidate.videoOutputHook = options.VideoOutputHook;
    candidate.hasOutput = true;
    if (candidate.outputName.isEmpty()) {
        d->lastError = QStringLiteral("No output file name");
        return -1;
    }
    // The set-up check opens the inputs and encoders: outside the lock, and the task asked again
    // after it (a run going on may have started it meanwhile).
    std::string err;
    if (!candidate.check(&err, taskIndex)) {
        d->lastError = QString::fromStdString(err);
        return -1;
    }
    std::lock_guard lock(d->mutex);
    // Only this thread removes tasks, so the index still names the same entry.
    if (!waitingTask(d->tasks, taskIndex, &d->lastError))
        return -1;
    entry->task = std::move(candidate);
    return 0;
}

void TFFEncoder::RemoveTask(int taskIndex)
{
    std::lock_guard lock(d->mutex);
    if (d->running || taskIndex < 0 || taskIndex >= int(d->tasks.size()))
        return;
    d->tasks.erase(d->tasks.begin() + taskIndex);
}

int TFFEncoder::TasksCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->tasks.size());
}

void TFFEncoder::ClearTasks()
{
    std::lock_guard lock(d->mutex);
    if (d->running)
        return;
    d->tasks.clear();
}

void TFFEncoder::Start(int threadCount)
{
    d->joinWorkers();
    {
        std::lock_guard lock(d->mutex);
        if (d->running)
            return;
        d->running = true;
        d->stop = false;
        d->ending = false;
        d->abandon = false;
        d->paused = false;
        d->anyStopped = false;
        d->nextTask = 0;
        d->syncRun = threadCount <= 0;
    }
    if (threadCount <= 0) {
        for (long i; (i = d->takeNext()) >= 0;)
            d->runOne(size_t(i));
        d->postRunEnd();
        d->syncRun = false;
        return;
    }
    size_t waiting = 0;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &t : d->tasks)
            waiting += (t->state == TaskState::Waiting && t->task.hasOutput) ? 1 : 0;
    }
    const int n = int(std::max<size_t>(1, std::min<size_t>(size_t(threadCount), waiting)));
    std::lock_guard lock(d->mutex);
    d->activeWorkers = n;
    for (int k = 0; k < n; ++k) {
        QThread *w = QThread::create([this] {
            for (long i; (i = d->takeNext()) >= 0;)
                d->runOne(size_t(i));
            bool last = false;
            {
                std::lock_guard l(d->mutex);
                last = --d->activeWorkers == 0;
            }
            if (last)
                d->postRunEnd();
        });
        d->workers.push_back(w);
        w->start(ThreadPriority);
    }
}

void TFFEncoder::Pause()
{
    std::lock_guard lock(d->mutex);
    if (d->running)
        d->paused = true;
}

void TFFEncoder::Resume()
{
    std::lock_guard lock(d->mutex);
    d->paused = false;
    d->pauseCv.notify_all();
}

void TFFEncoder::EndInputs()
{
    std::lock_guard lock(d->mutex);
    if (d->stop)
        return; // a stop asked before stays a stop
    d->ending = true;
    d->stop = true;
    d->paused = false;
    d->pauseCv.notify_all();
}

void TFFEncoder::Stop(bool waitForStop)
{
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        d->ending = false;
        if (waitForStop)
            d->abandon = true;
        d->paused = false;
        d->pauseCv.notify_all();
    }
    if (waitForStop && !d->syncRun)
        d->joinWorkers();
}

void TFFEncoder::SetVideoOutputHook(std::function<void(THookInfo &)> hook)
{
    // The old hook is destroyed outside the lock: its captures may be large.
    std::lock_guard lock(d->hookMutex);
    d->videoOutputHook.swap(hook);
}

bool TFFEncoder::HasVideoOutputHook() const
{
    std::lock_guard lock(d->hookMutex);
    return bool(d->videoOutputHook);
}

void TFFEncoder::SetPreviewSink(TFrameSink *sink)
{
    std::lock_guard lock(d->previewMutex);
    d->previewSink = sink;
}

void TFFEncoder::PreviewVideo(bool on)
{
    const bool was = d->previewOn.exchange(on);
    if (was && !on) {
        std::lock_guard lock(d->previewMutex);
        if (d->previewSink)
            d->previewSink->clearFrame();
    }
}

bool TFFEncoder::PreviewVideoOn() const
{
    return d->previewOn;
}

QString TFFEncoder::LastErrMsg() const { return d->lastError; }

QString TFFEncoder::GetFileInfoText(int taskIndex, int inputIndex) const
{
    TaskInput input;
    {
        std::lock_guard lock(d->mutex);
        if (taskIndex < 0 || taskIndex >= int(d->tasks.size()))
            return {};
        const auto &inputs = d->tasks[size_t(taskIndex)]->task.inputs;
        if (inputIndex < 0 || inputIndex >= int(inputs.size()))
            return {};
        input = inputs[size_t(inputIndex)];
    }
    return QString::fromStdString(describeInput(input, inputIndex, taskIndex));
}

void DisableFPUExceptions()
{
    // Floating-point traps are off by default on this platform; clear any that a library
    // switched on, so filters never fault on a denormal or a division by zero.
    std::feclearexcept(FE_ALL_EXCEPT);
}
