// Running tasks: parallel tasks, pause/resume/stop, the video output hook, the frame input,
// a second input, and the failure cases (never a success report for a failed task).

#include "engine/FrameInput.h"
#include "helper_encoder.h"

#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern "C" {
#include <libavutil/log.h>
}

class TestEncoderTasks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void parallelTasksAndEventOrder();
    void progressFields();
    void finalSizeIsTheFiles_data();
    void finalSizeIsTheFiles();
    void pauseResumeStop();
    void stopWithWaitLeavesPlayableFile();
    void stopDuringLongDuplication();
    void hookDrawsIntoOutput();
    void hookStopAndFailure();
    void hookDrawingStaysOnItsFrame();
    void hookAcrossSizeChange();
    void hookReplacedDuringRun();
    void tasksChangedDuringRun();
    void frameInputWithSoundTrack();
    void frameInputCanvasStartsBlack();
    void largeBlocksMappedAfterSetup();
    void setupFailures_data();
    void setupFailures();
    void runFailures_data();
    void runFailures();
    void commandLineTool_data();
    void commandLineTool();

private:
    QString out(const QString &name) const { return QDir(testmedia::dataDir()).absoluteFilePath(name); }
    QString m_src;
    QString m_long;
};

void TestEncoderTasks::initTestCase()
{
    m_src = enctest::source();
    QVERIFY(!m_src.isEmpty());
    // Long enough to be stopped and paused while it runs.
    m_long = testmedia::fixture(QStringLiteral("enc_long.mp4"),
                                {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=12", "-f", "lavfi", "-i",
                                 "sine=d=12", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"});
    QVERIFY(!m_long.isEmpty());
}

namespace {

int addTask(TFFEncoder &enc, const QString &in, const QString &outFile, const QByteArray &outOpts,
            const QByteArray &inOpts = {}, bool hook = false)
{
    TInputOptions io;
    io.FileName = in;
    io.Options = inOpts;
    const int t = enc.AddTask(in, io);
    if (t < 0)
        return t;
    TOutputOptions oo;
    oo.FileName = outFile;
    oo.Options = outOpts;
    oo.VideoOutputHook = hook;
    if (enc.SetOutput(t, outFile, oo) < 0) {
        enc.RemoveTask(t);
        return -1;
    }
    return t;
}

struct Events {
    QList<int> terminateOrder;
    QMap<int, TTerminateInfo> ends;
    QMap<int, int> progressCount;
    QList<TProgressInfo> progress;
    bool runEnded = false;
    bool progressAfterEnd = false;
    void attach(TFFEncoder &enc)
    {
        enc.OnProgress = [this](const TProgressInfo &p) {
            if (ends.contains(p.TaskIndex))
                progressAfterEnd = true;
            ++progressCount[p.TaskIndex];
            progress << p;
        };
        enc.OnTerminate = [this](const TTerminateInfo &t) {
            terminateOrder << t.TaskIndex;
            if (t.TaskIndex < 0)
                runEnded = true;
            else
                ends.insert(t.TaskIndex, t);
        };
    }
};

} // namespace

void TestEncoderTasks::parallelTasksAndEventOrder()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    const QByteArray opts = " -b:a 128k -b:v 1000k -max_muxing_queue_size 4096 -sn";
    QStringList outs;
    for (int i = 0; i < 4; ++i) {
        outs << out(QStringLiteral("par_%1.mp4").arg(i));
        QCOMPARE(addTask(enc, m_src, outs.last(), opts), i);
    }
    QCOMPARE(enc.TasksCount(), 4);
    const QThread *main = QThread::currentThread();
    bool offMainThread = false;
    enc.SetVideoOutputHook(nullptr);
    auto progress = enc.OnProgress;
    enc.OnProgress = [&](const TProgressInfo &p) {
        offMainThread = offMainThread || QThread::currentThread() != main;
        progress(p);
    };
    enc.Start(2); // returns at once
    QVERIFY(!ev.runEnded);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 120000);
    QVERIFY(!offMainThread);
    QCOMPARE(ev.terminateOrder.size(), 5);
    QCOMPARE(ev.terminateOrder.last(), -1); // the run's end comes after every task's end
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(ev.ends[i].Finished && !ev.ends[i].Exception, qPrintable(ev.ends[i].ExceptionMsg));
        QVERIFY(ev.progressCount.value(i) >= 1);
        const QString diff =
            enctest::compareProbes(mediatest::probeMedia(outs[0]), mediatest::probeMedia(outs[i]));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
    QVERIFY(!ev.progressAfterEnd);
    QCOMPARE(enc.TasksCount(), 4); // tasks stay registered until ClearTasks
    enc.ClearTasks();
    QCOMPARE(enc.TasksCount(), 0);
}

void TestEncoderTasks::progressFields()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    QCOMPARE(addTask(enc, m_long, out("prog.mkv"), " -c:v libx264 -preset ultrafast", " -ss 2"), 0);
    enc.Start(0);
    QVERIFY(ev.runEnded);
    QVERIFY(ev.ends[0].Finished);
    QVERIFY(!ev.progress.isEmpty()); // at least the closing report of the task
    const TProgressInfo &last = ev.progress.last();
    QCOMPARE(last.TaskIndex, 0);
    QCOMPARE(last.TotalDuration, qint64(10000000)); // 12 s source from 2 s on
    QVERIFY(last.FrameNumber >= 240 && last.FrameNumber <= 252);
    QVERIFY(last.CurrentSize > 0);
    QVERIFY(qAbs(last.CurrentDuration - last.TotalDuration) < 200000);
    QVERIFY(last.BitRate > 0);
    for (int i = 1; i < ev.progress.size(); ++i)
        QVERIFY(ev.progress[i].CurrentDuration >= ev.progress[i - 1].CurrentDuration);
}

// The closing report's size is the file's, also where the muxer ends by going back into its
// header (AVI writes its counts there last).
void TestEncoderTasks::finalSizeIsTheFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("AVI") << "size.avi";
    QTest::newRow("MKV") << "size.mkv";
    QTest::newRow("MP4") << "size.mp4";
}

void TestEncoderTasks::finalSizeIsTheFiles()
{
    QFETCH(QString, name);
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    QCOMPARE(addTask(enc, m_long, out(name), " -c:v mpeg4 -t 2", ""), 0);
    enc.Start(0);
    QVERIFY(ev.runEnded);
    QVERIFY(ev.ends[0].Finished);
    QCOMPARE(qint64(ev.progress.last().CurrentSize), QFileInfo(out(name)).size());
}

void TestEncoderTasks::pauseResumeStop()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    // -re reads at the real pace, so the task is still running while we pause it.
    const QByteArray opts = " -c:v libx264 -preset ultrafast";
    const QString kept = enctest::freeStoppedName(out("pause0.mkv"));
    QCOMPARE(addTask(enc, m_long, out("pause0.mkv"), opts, " -re"), 0);
    QCOMPARE(addTask(enc, m_long, out("pause1.mkv"), opts, " -re"), 1);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty(), 60000);
    enc.Pause();
    QTest::qWait(300); // let a frame in flight finish
    const int framesBefore = ev.progress.last().FrameNumber;
    QTest::qWait(1500);
    // Paused: no progress report shows more frames.
    QVERIFY(ev.progress.last().FrameNumber <= framesBefore + 2);
    enc.Resume();
    QTRY_VERIFY_WITH_TIMEOUT(ev.progress.last().FrameNumber > framesBefore + 5, 60000);
    QCOMPARE(ev.progress.last().TaskIndex, 0);
    enc.Pause();
    enc.Stop(true); // stopping a paused run must not hang
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 30000);
    QVERIFY(!ev.ends[0].Finished);
    QVERIFY(!ev.ends[0].Exception);
    QVERIFY(!ev.ends.contains(1)); // no further task starts after Stop
    QCOMPARE(ev.ends[0].OutputFileName, kept);
    QVERIFY(mediatest::probeMedia(kept).ok);
}

void TestEncoderTasks::stopWithWaitLeavesPlayableFile()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    const QString kept = enctest::freeStoppedName(out("stop.mp4"));
    QCOMPARE(addTask(enc, m_long, out("stop.mp4"), " -c:v libx264 -preset ultrafast", " -re"), 0);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty(), 60000);
    enc.Stop(true);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 30000);
    QVERIFY(!ev.ends[0].Finished);
    QVERIFY(!ev.ends[0].Exception);
    // The MP4 index is written only by the trailer: a stopped task's file must still play.
    QCOMPARE(ev.ends[0].OutputFileName, kept);
    const mediatest::MediaFacts p = mediatest::probeMedia(kept);
    QVERIFY(p.ok);
    const double d = p.format.duration.value_or(0);
    QVERIFY2(d > 0.1 && d < 11.5, qPrintable(QString::number(d)));
    QString log;
    QCOMPARE(testmedia::runTool("ffmpeg", {"-v", "error", "-i", kept, "-f", "null", "-"}, &log), 0);
    QVERIFY2(log.trimmed().isEmpty(), qPrintable(log));
}

// A Matroska file whose second second is stamped an hour later (no discontinuity correction for
// this format): into MPEG-PS, a constant rate, the hour is filled with repeated frames, as the
// tool does. That long run still reports progress and ends promptly when stopped.
void TestEncoderTasks::stopDuringLongDuplication()
{
    const QString gap = testmedia::fixture(QStringLiteral("enc_gap.mkv"),
                                           {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-vf",
                                            "setpts='PTS+if(gte(T,1),3600/TB,0)'", "-c:v", "libx264", "-preset",
                                            "ultrafast"});
    QVERIFY(!gap.isEmpty());
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    const QString kept = enctest::freeStoppedName(out("gap.mpg"));
    QCOMPARE(addTask(enc, gap, out("gap.mpg"), " -c:v mpeg2video"), 0);
    enc.Start(1);
    // Well past the 50 frames of the source: duplicates are being written.
    QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty() && ev.progress.last().FrameNumber > 300, 60000);
    const int reports = ev.progress.size();
    QTRY_VERIFY_WITH_TIMEOUT(ev.progress.size() > reports + 1, 10000);
    QVERIFY(ev.progress.last().FrameNumber > 300);
    enc.Stop(true);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 30000);
    QVERIFY(!ev.ends[0].Finished);
    QVERIFY(!ev.ends[0].Exception);
    // Ended where it was stopped, not after writing the rest of the hour.
    QCOMPARE(ev.ends[0].OutputFileName, kept);
    const mediatest::MediaFacts p = mediatest::probeMedia(kept);
    QVERIFY(p.ok);
    const double d = p.format.duration.value_or(0);
    QVERIFY2(d > 1 && d < 1800, qPrintable(QString::number(d)));
}

namespace {
QMutex logMutex;
QStringList logLines;
// Errors as the engine log shows them, with the "[name @ 0x...] " of their context.
void captureLog(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
    QMutexLocker lock(&logMutex);
    logLines << QString::fromUtf8(line);
}

QImage frameAt(const QString &file, double seconds)
{
    const QString png = QDir(testmedia::dataDir()).absoluteFilePath("frame_probe.png");
    QFile::remove(png);
    testmedia::runTool("ffmpeg", {"-v", "error", "-y", "-ss", QString::number(seconds), "-i", file, "-frames:v",
                                  "1", png});
    return QImage(png);
}
} // namespace

void TestEncoderTasks::hookDrawsIntoOutput()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    QList<int> numbers;
    QList<qint64> pts;
    std::atomic<int> concurrent{0};
    std::atomic<bool> overlapped{false};
    enc.SetVideoOutputHook([&](THookInfo &h) {
        if (++concurrent > 1)
            overlapped = true;
        QVERIFY(h.Bitmap);
        QCOMPARE(h.Bitmap->format(), QImage::Format_ARGB32);
        QVERIFY(h.Update);
        QVERIFY(!h.StopHook);
        numbers << h.FrameNumber;
        pts << h.PTS;
        QPainter p(h.Bitmap);
        p.fillRect(QRect(0, 0, 120, 60), Qt::white);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 120, 60), Qt::AlignCenter, QStringLiteral("Vidmaro"));
        --concurrent;
    });
    const QByteArray opts = " -c:v libx264 -preset ultrafast -r 10 -an";
    QCOMPARE(addTask(enc, m_src, out("hook0.mkv"), opts, {}, true), 0);
    QCOMPARE(addTask(enc, m_src, out("hook1.mkv"), opts, {}, true), 1);
    enc.Start(2);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 60000);
    QVERIFY(ev.ends[0].Finished && ev.ends[1].Finished);
    QVERIFY(!overlapped);
    QCOMPARE(numbers.size(), 42); // 2 s at 10 fps, two tasks (21 frames each, as the tool makes)
    QCOMPARE(numbers.count(1), 2);
    QVERIFY(pts.contains(0));
    QVERIFY(pts.contains(1900000)); // PTS in µs after the frame-rate conversion
    for (const QString &f : {out("hook0.mkv"), out("hook1.mkv")}) {
        const QImage img = frameAt(f, 1.0);
        QVERIFY(!img.isNull());
        // The drawn box is in the output; the rest of the picture is not.
        QVERIFY(qGray(img.pixel(5, 5)) > 230);
        QVERIFY(qGray(img.pixel(115, 5)) > 230);
        QVERIFY(qGray(img.pixel(300, 200)) < 230 || qGray(img.pixel(200, 120)) < 230);
    }
}

// A recording whose picture shrinks and then grows again in the middle (joined TS pieces): the
// hook always gets pictures of the output's size, and what it draws reaches every part.
void TestEncoderTasks::hookAcrossSizeChange()
{
    auto piece = [](const QString &name, const QString &size, const QString &offset) {
        return testmedia::fixture(name, {"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25:d=1", "-an",
                                         "-output_ts_offset", offset});
    };
    const QStringList parts{piece("hooksz_a.ts", "320x240", "0"), piece("hooksz_b.ts", "160x120", "1"),
                            piece("hooksz_c.ts", "640x480", "2")};
    QByteArray all;
    for (const QString &p : parts) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        all += f.readAll();
    }
    const QString joined = out("hooksz.ts");
    QFile j(joined);
    QVERIFY(j.open(QIODevice::WriteOnly));
    QCOMPARE(j.write(all), all.size());
    j.close();

    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    QSet<QString> sizes;
    enc.SetVideoOutputHook([&](THookInfo &h) {
        sizes.insert(QStringLiteral("%1x%2").arg(h.Bitmap->width()).arg(h.Bitmap->height()));
        QPainter p(h.Bitmap);
        p.fillRect(QRect(h.Bitmap->width() - 40, h.Bitmap->height() - 40, 40, 40), Qt::white);
    });
    QCOMPARE(addTask(enc, joined, out("hooksz.mkv"), " -c:v libx264 -preset ultrafast", {}, true), 0);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 60000);
    QVERIFY2(ev.ends[0].Finished, qPrintable(ev.ends[0].ExceptionMsg));
    QCOMPARE(sizes, QSet<QString>{QStringLiteral("320x240")});
    const mediatest::MediaFacts p = mediatest::probeMedia(out("hooksz.mkv"));
    QVERIFY(p.ok);
    QCOMPARE(p.streams.value(0).width, 320);
    QVERIFY(std::abs(p.format.duration.value_or(0) - 3.0) < 0.1);
    for (const double t : {0.5, 1.5, 2.5}) {
        const QImage img = frameAt(out("hooksz.mkv"), t);
        QCOMPARE(img.size(), QSize(320, 240));
        QVERIFY2(qGray(img.pixel(300, 220)) > 230, qPrintable(QString::number(t)));
        QVERIFY(qGray(img.pixel(200, 120)) < 230 || qGray(img.pixel(100, 60)) < 230);
    }
}

// The hook is changed while a task is inside a call of it: the change waits for that call, and
// the old hook is never called again, so what it refers to may go at once.
void TestEncoderTasks::hookReplacedDuringRun()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    QSemaphore entered, release;
    std::atomic<bool> insideOld{false};
    std::atomic<int> oldCalls{0}, newCalls{0};
    enc.SetVideoOutputHook([&](THookInfo &) {
        insideOld = true;
        if (++oldCalls == 1) {
            entered.release();
            release.tryAcquire(1, 30000); // a bound only against a hung test
        }
        insideOld = false;
    });
    QVERIFY(enc.HasVideoOutputHook());
    QCOMPARE(addTask(enc, m_src, out("hookswap.mkv"), " -c:v libx264 -preset ultrafast -r 10 -an", {}, true), 0);
    enc.Start(1);
    QVERIFY(entered.tryAcquire(1, 60000));
    // Let the first call go only a while after the change has begun.
    std::thread releaser([&] {
        QThread::msleep(200);
        release.release();
    });
    enc.SetVideoOutputHook([&](THookInfo &) { ++newCalls; });
    const bool oldStillInside = insideOld;
    const int oldCallsAtChange = oldCalls;
    releaser.join();
    QVERIFY(!oldStillInside);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 60000);
    QVERIFY2(ev.ends[0].Finished, qPrintable(ev.ends[0].ExceptionMsg));
    QCOMPARE(oldCalls.load(), oldCallsAtChange);
    QVERIFY(newCalls > 0);
    QCOMPARE(oldCalls + newCalls, 21); // every picture went to one of them
    enc.SetVideoOutputHook(nullptr);
    QVERIFY(!enc.HasVideoOutputHook());
}

// During a run the list takes new tasks (the run converts them too), while a task already
// started takes no input or output any more.
void TestEncoderTasks::tasksChangedDuringRun()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    // At the real pace: the run is still going when its first progress arrives.
    QCOMPARE(addTask(enc, m_src, out("during0.mkv"), " -c:v libx264 -preset ultrafast -an", "-re"), 0);
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(ev.progressCount.value(0) > 0, 60000);
    // Held, so the run cannot end before the list has changed.
    enc.Pause();
    QVERIFY(!ev.runEnded);

    TOutputOptions again;
    again.Options = " -c:v libx264 -preset ultrafast -an";
    QVERIFY(enc.SetOutput(0, out("during0_again.mkv"), again) < 0);
    QCOMPARE(enc.LastErrMsg(), QStringLiteral("The task has already run"));
    QVERIFY(enc.AddInput(0, m_src, TInputOptions()) < 0);
    QCOMPARE(enc.LastErrMsg(), QStringLiteral("The task has already run"));
    enc.RemoveTask(0); // refused while the run goes on
    enc.ClearTasks();
    QCOMPARE(enc.TasksCount(), 1);

    QCOMPARE(addTask(enc, m_src, out("during1.mkv"), " -c:v libx264 -preset ultrafast -an"), 1);
    QCOMPARE(addTask(enc, m_src, out("during2.mkv"), " -c:v libx264 -preset ultrafast -an"), 2);
    enc.Resume();
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 60000);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(ev.ends.value(i).Finished, qPrintable(QString::number(i) + ev.ends.value(i).ExceptionMsg));
    QCOMPARE(ev.terminateOrder, (QList<int>{0, 1, 2, -1}));
    QVERIFY(!QFileInfo::exists(out("during0_again.mkv")));
    for (const QString &f : {out("during0.mkv"), out("during1.mkv"), out("during2.mkv")})
        QVERIFY2(mediatest::probeMedia(f).ok, qPrintable(f));
}

void TestEncoderTasks::hookStopAndFailure()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    int calls = 0;
    enc.SetVideoOutputHook([&](THookInfo &h) {
        ++calls;
        if (h.FrameNumber == 3)
            throw std::runtime_error("broken font size"); // frame stays as it was
        QPainter p(h.Bitmap);
        p.fillRect(QRect(0, 0, 320, 240), Qt::white);
        if (h.PTS >= 1000000)
            h.StopHook = true; // this frame still carries the drawing, later ones not
    });
    QCOMPARE(addTask(enc, m_src, out("hookstop.mkv"), " -c:v libx264 -preset ultrafast -r 10 -an", {}, true), 0);
    logLines.clear();
    av_log_set_callback(captureLog);
    enc.Start(0);
    av_log_set_callback(av_log_default_callback);
    const QStringList hookErrors =
        logLines.filter(QStringLiteral("Error occurs VideoHook event: broken font size"));
    QVERIFY2(hookErrors.size() == 1, qPrintable(logLines.join('|')));
    // The line names the task (index 0, the first as the log window counts).
    QVERIFY2(hookErrors[0].startsWith(QStringLiteral("[task 1 @ 0x")), qPrintable(hookErrors[0]));
    QVERIFY(ev.ends[0].Finished);
    QCOMPARE(calls, 11); // frames 1..11 (0 s .. 1 s), then no more calls
    QVERIFY(qGray(frameAt(out("hookstop.mkv"), 0.5).pixel(160, 120)) > 230);
    QVERIFY(qGray(frameAt(out("hookstop.mkv"), 1.5).pixel(5, 5)) < 230);
    // Frame 3 (0.2 s) was left unchanged by the failing hook.
    const QImage third = frameAt(out("hookstop.mkv"), 0.2);
    QVERIFY(!third.isNull());
    QVERIFY(qGray(third.pixel(5, 5)) < 230);
}

// At twice the source's rate every picture goes out twice; the hook draws on the first copy
// only, and that drawing must not show in the second, which shares the decoded picture.
void TestEncoderTasks::hookDrawingStaysOnItsFrame()
{
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    QList<int> numbers;
    enc.SetVideoOutputHook([&](THookInfo &h) {
        numbers << h.FrameNumber;
        if (h.FrameNumber % 2 == 1) {
            QPainter p(h.Bitmap);
            p.fillRect(QRect(0, 0, 320, 240), Qt::white);
        }
    });
    QCOMPARE(addTask(enc, m_src, out("hookdup.mp4"), " -c:v libx264 -preset ultrafast -r 50 -an", {}, true),
             0);
    enc.Start(0);
    QVERIFY2(ev.ends[0].Finished, qPrintable(ev.ends[0].ExceptionMsg));
    QCOMPARE(numbers.size(), 100);
    // Frame 26 (0.50 s) is the second copy of a source picture, frame 27 (0.52 s) a first copy.
    const QImage second = frameAt(out("hookdup.mp4"), 0.49);
    const QImage first = frameAt(out("hookdup.mp4"), 0.51);
    QVERIFY(!second.isNull() && !first.isNull());
    QVERIFY(qGray(first.pixel(160, 120)) > 230 && qGray(first.pixel(20, 200)) > 230);
    QVERIFY(qGray(second.pixel(160, 120)) < 230 || qGray(second.pixel(20, 200)) < 230);
}

void TestEncoderTasks::frameInputWithSoundTrack()
{
    const QString sound = testmedia::fixture("enc_sound.mp3", {"-f", "lavfi", "-i", "sine=d=3"});
    QVERIFY(!sound.isEmpty());
    TFrameInputAdapter fia;
    int frames = 0, headers = 0, closes = 0;
    bool mainThread = true;
    const QThread *main = QThread::currentThread();
    fia.OnReadHeader = [&](TFrameInputAdapter &) { ++headers; };
    fia.OnReadClose = [&](TFrameInputAdapter &) { ++closes; };
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        mainThread = mainThread && QThread::currentThread() == main;
        if (canvas.width() != 160 || canvas.height() != 120)
            return -1;
        if (frames >= 20)
            return -1;
        canvas.fill(frames < 10 ? Qt::red : Qt::blue);
        ++frames;
        return 0;
    };
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    TInputOptions io;
    io.Options = "-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 160x120";
    const int t = enc.AddTask(fia.IdentityText(), io);
    QVERIFY2(t == 0, qPrintable(enc.LastErrMsg()));
    TInputOptions ao;
    QCOMPARE(enc.AddInput(t, sound, ao), 1);
    QVERIFY(enc.GetFileInfoText(t, 0).contains(QStringLiteral("frameinput")));
    QVERIFY(enc.GetFileInfoText(t, 0).contains(QStringLiteral("160x120")));
    QVERIFY2(enc.GetFileInfoText(t, 1).contains(QStringLiteral("Audio: mp3")), qPrintable(enc.GetFileInfoText(t, 1)));
    QVERIFY(enc.GetFileInfoText(t, 2).isEmpty());
    TOutputOptions oo;
    oo.Options = "-c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac -r 10 -s 160x120";
    QVERIFY2(enc.SetOutput(t, out("slides.mp4"), oo) >= 0, qPrintable(enc.LastErrMsg()));
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 60000);
    QVERIFY2(ev.ends[0].Finished, qPrintable(ev.ends[0].ExceptionMsg));
    QVERIFY(mainThread);
    QCOMPARE(frames, 20);
    QCOMPARE(headers, 1);
    QCOMPARE(closes, 1);
    const mediatest::MediaFacts p = mediatest::probeMedia(out("slides.mp4"));
    QCOMPARE(p.streams.size(), 2);
    QCOMPARE(p.streams[0].width, 160);
    QCOMPARE(p.streams[0].avgFrameRate, (mediatest::Ratio{10, 1}));
    // The audio goes on after the last picture.
    QVERIFY(p.format.duration.value_or(0) > 2.9);
    const QImage first = frameAt(out("slides.mp4"), 0.3);
    const QImage later = frameAt(out("slides.mp4"), 1.5);
    QVERIFY(qRed(first.pixel(80, 60)) > 200 && qBlue(first.pixel(80, 60)) < 60);
    QVERIFY(qBlue(later.pixel(80, 60)) > 200 && qRed(later.pixel(80, 60)) < 60);

    // An identity no adapter has is refused at once; so is a frame source that ends at once.
    TInputOptions bad = io;
    QVERIFY(enc.AddTask(QStringLiteral("999999"), bad) < 0);
    QVERIFY(!enc.LastErrMsg().isEmpty());
}

// The adapter paints on a black canvas every time, even where it painted the frame before.
void TestEncoderTasks::frameInputCanvasStartsBlack()
{
    TFrameInputAdapter fia;
    int frames = 0;
    fia.OnReadFrame = [&](TFrameInputAdapter &, QImage &canvas, TFrameInfo &) {
        if (frames >= 20)
            return -1;
        QPainter p(&canvas);
        p.fillRect(frames < 10 ? QRect(0, 0, 80, 120) : QRect(80, 0, 80, 120), Qt::white);
        ++frames;
        return 0;
    };
    TFFEncoder enc;
    Events ev;
    ev.attach(enc);
    TInputOptions io;
    io.Options = "-f frameinput -input_type canvas -pix_fmt bgra -r 10 -s 160x120";
    const int t = enc.AddTask(fia.IdentityText(), io);
    QVERIFY2(t == 0, qPrintable(enc.LastErrMsg()));
    TOutputOptions oo;
    oo.Options = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10 -r 10";
    QVERIFY2(enc.SetOutput(t, out("canvas_black.mp4"), oo) >= 0, qPrintable(enc.LastErrMsg()));
    enc.Start(1);
    QTRY_VERIFY_WITH_TIMEOUT(ev.runEnded, 60000);
    QVERIFY2(ev.ends[0].Finished, qPrintable(ev.ends[0].ExceptionMsg));
    QCOMPARE(frames, 20);
    const QImage left = frameAt(out("canvas_black.mp4"), 0.5);
    const QImage right = frameAt(out("canvas_black.mp4"), 1.5);
    QVERIFY(!left.isNull() && !right.isNull());
    QVERIFY(qGray(left.pixel(30, 60)) > 230 && qGray(left.pixel(130, 60)) < 30);
    QVERIFY(qGray(right.pixel(130, 60)) > 230 && qGray(right.pixel(30, 60)) < 30);
}

// Setting up a task opens and closes its encoders; closing a 1080p x264 frees blocks of several
// MB, which would move glibc's mmap threshold above them for the rest of the process (x264's
// buffers then landed on the heap without huge pages). A block of that size must still get a
// mapping of its own after such a set-up. Checked in a fresh process of this test, since a
// block is also served from free heap memory that earlier cases left behind.
void TestEncoderTasks::largeBlocksMappedAfterSetup()
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    QSKIP("needs glibc's own allocator");
#else
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if ((tunables && std::strstr(tunables, "glibc.malloc.")) || std::getenv("MALLOC_MMAP_THRESHOLD_"))
        QSKIP("the allocator is set through the environment");
    if (!qEnvironmentVariableIsSet("VIDMARO_FRESH_PROCESS")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIDMARO_FRESH_PROCESS"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("largeBlocksMappedAfterSetup")});
        QVERIFY(child.waitForFinished(120000));
        const QString log = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("PASS   : TestEncoderTasks::largeBlocksMappedAfterSetup()")),
                 qPrintable(log));
        return;
    }
    TFFEncoder enc;
    QVERIFY(addTask(enc, m_src, out("large_blocks.mp4"), " -c:v libx264 -vf scale=1920:1080 -an") >= 0);
    const size_t mappedBefore = mallinfo2().hblkhd;
    const size_t size = 6 * 1024 * 1024; // the size of x264's big buffers at 720p
    void *block = std::malloc(size);
    QVERIFY(block);
    static void *volatile keep;
    keep = block;
    const size_t mappedDuring = mallinfo2().hblkhd;
    std::free(keep);
    QVERIFY2(mappedDuring >= mappedBefore + size,
             qPrintable(QStringLiteral("mapped %1 -> %2 bytes").arg(mappedBefore).arg(mappedDuring)));
#endif
}

void TestEncoderTasks::setupFailures_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("inOpts");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<QString>("message");
    const QString dir = testmedia::dataDir();
    QFile notMedia(dir + "/not_media.mp4");
    notMedia.open(QIODevice::WriteOnly);
    notMedia.write("this is no video at all\n");
    notMedia.close();
    QFile empty(dir + "/empty.mp4");
    empty.open(QIODevice::WriteOnly);
    empty.close();
    QFile aFile(dir + "/a_file");
    aFile.open(QIODevice::WriteOnly);
    aFile.close();
    const QString src = enctest::source();
    QTest::newRow("missing input") << dir + "/nope.mp4" << QByteArray() << dir + "/o1.mp4" << QByteArray()
                                   << "No such file";
    QTest::newRow("non-media input") << dir + "/not_media.mp4" << QByteArray() << dir + "/o2.mp4" << QByteArray()
                                     << "Invalid data";
    QTest::newRow("empty input") << dir + "/empty.mp4" << QByteArray() << dir + "/o3.mp4" << QByteArray() << "";
    QTest::newRow("unknown input option") << src << QByteArray(" -bogus 1") << dir + "/o4.mp4" << QByteArray()
                                          << "Unrecognized option 'bogus'";
    QTest::newRow("unknown output option") << src << QByteArray() << dir + "/o5.mp4" << QByteArray(" -foo 1")
                                           << "Unrecognized option 'foo'";
    QTest::newRow("unknown encoder") << src << QByteArray() << dir + "/o6.mp4" << QByteArray(" -c:v nosuch")
                                     << "Unknown encoder 'nosuch'";
    QTest::newRow("encoder missing in this build") << src << QByteArray() << dir + "/o7.mp4"
                                                   << QByteArray(" -c:a libfdk_aac") << "Unknown encoder";
    QTest::newRow("bad filter graph") << src << QByteArray() << dir + "/o8.mp4" << QByteArray(" -vf \"nosuchfilter\"")
                                      << "filter";
    QTest::newRow("filter graph with two outputs") << src << QByteArray() << dir + "/o9.mp4"
                                                   << QByteArray(" -vf \"split [a][b]\"") << "exactly 1 input";
    QTest::newRow("movie file missing") << src << QByteArray() << dir + "/o10.mp4"
                                        << QByteArray(" -vf \"movie=/nonexistent.png [w]; [in] [w] overlay [out]\"")
                                        << "filter";
    QTest::newRow("empty bit rate") << src << QByteArray() << dir + "/o11.mp4" << QByteArray(" -b:a k -b:v k") << "";
    QTest::newRow("output folder missing") << src << QByteArray() << dir + "/no/such/folder/o.mp4" << QByteArray()
                                           << "folder";
    QTest::newRow("output folder is a file") << src << QByteArray() << dir + "/a_file/o.mp4" << QByteArray()
                                             << "folder";
    QTest::newRow("unknown output format") << src << QByteArray() << dir + "/o12.xyz" << QByteArray()
                                           << "output format";
    QTest::newRow("codec the container refuses") << src << QByteArray() << dir + "/o13.mp4"
                                                 << QByteArray(" -c:v wmv2") << "header";
    QTest::newRow("option of another encoder ends unused") << src << QByteArray() << dir + "/o14.avi"
                                                           << QByteArray(" -c:v mpeg4 -crf abc") << "";
}

void TestEncoderTasks::setupFailures()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, inOpts);
    QFETCH(QString, output);
    QFETCH(QByteArray, outOpts);
    QFETCH(QString, message);
    TFFEncoder enc;
    TInputOptions io;
    io.Options = inOpts;
    const int t = enc.AddTask(input, io);
    int r = t;
    if (t >= 0) {
        TOutputOptions oo;
        oo.Options = outOpts;
        r = enc.SetOutput(t, output, oo);
    }
    if (QByteArray(QTest::currentDataTag()) == "option of another encoder ends unused") {
        // The tool only warns about a private option no chosen encoder takes.
        QVERIFY2(r >= 0, qPrintable(enc.LastErrMsg()));
        return;
    }
    QVERIFY(r < 0);
    QVERIFY(!enc.LastErrMsg().isEmpty());
    QVERIFY2(enc.LastErrMsg().contains(message, Qt::CaseInsensitive), qPrintable(enc.LastErrMsg()));
    QVERIFY(!QFileInfo::exists(output)); // set-up writes nothing
}

void TestEncoderTasks::runFailures_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("outOpts");
    QTest::addColumn<bool>("exception");
    const QString dir = testmedia::dataDir();
    // A truncated file: the first third of a Matroska file; what is there is converted.
    const QString whole = testmedia::fixture("enc_trunc_src.mkv", {"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2",
                                                                   "-c:v", "mpeg4"});
    QFile f(whole);
    f.open(QIODevice::ReadOnly);
    const QByteArray head = f.read(f.size() / 3);
    QFile t(dir + "/truncated.mkv");
    t.open(QIODevice::WriteOnly);
    t.write(head);
    t.close();
    QTest::newRow("disk full in the middle") << enctest::source() << QStringLiteral("/dev/full")
                                             << QByteArray(" -f matroska -c:v libx264 -preset ultrafast") << true;
    QTest::newRow("truncated input") << dir + "/truncated.mkv" << dir + "/from_truncated.mkv" << QByteArray() << false;
}

void TestEncoderTasks::runFailures()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QByteArray, outOpts);
    QFETCH(bool, exception);
    if (output == QLatin1String("/dev/full") && !QFileInfo(output).isWritable())
        QSKIP("no /dev/full here");
    const enctest::EngineResult r = enctest::runEngine(input, {}, output, outOpts);
    QVERIFY2(r.setupOk, qPrintable(r.message));
    QCOMPARE(r.runEnds, 1);
    QCOMPARE(r.exception, exception);
    if (exception) {
        QVERIFY(!r.finished);
        QVERIFY2(r.message.contains("No space left"), qPrintable(r.message));
    } else {
        QVERIFY2(r.finished, qPrintable(r.message));
        const mediatest::MediaFacts p = mediatest::probeMedia(output);
        QVERIFY(p.ok);
        QVERIFY(p.format.duration.value_or(0) > 0.1);
    }
}

void TestEncoderTasks::commandLineTool_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("lastLine");
    const QString dir = testmedia::dataDir();
    QTest::newRow("finished") << QStringList{"-i", " -ss 0.5", "-o", " -t 1 -c:v mpeg4", m_src, dir + "/cli.avi"} << 0
                              << "finished";
    QTest::newRow("unknown option") << QStringList{"-o", " -nope 1", m_src, dir + "/cli2.avi"} << 1
                                    << "error: Unrecognized option 'nope'";
    QTest::newRow("missing input") << QStringList{dir + "/missing.mp4", dir + "/cli3.avi"} << 1 << "error: ";
    QTest::newRow("write error") << QStringList{"-o", "-f matroska", m_src, "/dev/full"} << 1 << "error: ";
    QTest::newRow("usage") << QStringList{m_src} << 2 << "";
}

void TestEncoderTasks::commandLineTool()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, lastLine);
    const QString tool = QCoreApplication::applicationDirPath() + "/../../bin/vidmaro-run";
    if (!QFileInfo::exists(tool))
        QSKIP("vidmaro-run not built beside the tests");
    QProcess p;
    p.start(tool, args);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), status);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (!lastLine.isEmpty()) {
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().startsWith(lastLine), qPrintable(lines.last()));
    }
    if (status == 0)
        QVERIFY(lines.filter(QRegularExpression("^progress: frame=\\d+ ")).size() >= 1);
}

QTEST_MAIN(TestEncoderTasks)
#include "tst_encoder_tasks.moc"
