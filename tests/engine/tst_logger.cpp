// The engine log: level filter, formatting, delivery order and thread, single instance and
// destruction while worker threads log.

#include "engine/LogCapture.h"
#include "engine/TFFLogger.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// One recorded OnLog call, with the thread it ran on, so tests can check where delivery happens.
struct Delivered {
    TLogLevel level;
    QString text;
    QThread *thread;
};

// Collects what the logger delivers.
struct Sink {
    std::vector<Delivered> got;
    // Replaces the logger's OnLog with one that appends to got. The lambda holds this, so the Sink
    // must not move while the logger can still call it.
    void attach(TFFLogger &logger)
    {
        logger.OnLog = [this](TLogLevel level, const QString &text) {
            got.push_back({level, text, QThread::currentThread()});
        };
    }
    // Only the texts, in delivery order, for comparison with expected lists.
    QStringList texts() const
    {
        QStringList out;
        for (const auto &d : got)
            out << d.text;
        return out;
    }
};

// A context with a class, so FFmpeg prints the "[name @ 0x...] " prefix.
AVClass makeTestClass()
{
    // av_default_item_name returns class_name, so FFmpeg's prefix reads "[vidtest @ 0x...] ". The
    // version field is set because FFmpeg checks it before reading newer AVClass fields.
    AVClass c{};
    c.class_name = "vidtest";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
// Static storage, so the pointer held by every TestContext stays valid for the whole run.
const AVClass kTestClass = makeTestClass();
// av_log reads a context's first member as its AVClass pointer, so any TestContext address works
// as a context.
struct TestContext {
    const AVClass *cls = &kTestClass;
};

// FFmpeg's own formatting of one message, as its default callback prints it.
QString ffmpegLine(void *ctx, int level, int *prefix, const char *fmt, ...)
{
    char buf[1024];
    va_list vl;
    va_start(vl, fmt);
    av_log_format_line(ctx, level, fmt, vl, buf, sizeof buf, prefix);
    va_end(vl);
    return QString::fromUtf8(buf);
}

} // namespace

class TestLogger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // What the default callback would print when a test has no logger must not clutter
        // the test output.
        av_log_set_level(AV_LOG_QUIET);
    }

    void avLevels_data();
    void avLevels();
    void filterByItem_data();
    void filterByItem();
    void outOfRangeItemsClamp();
    void levelChangeAppliesToLaterMessages();
    void formatsLikeFfmpeg();
    void piecesMakeOneLine();
    void piecesFromThreadsDoNotMix();
    void longAndDirtyMessages();
    void deliveredLaterInOwnerThread();
    void severalThreadsInOrder();
    void secondLoggerStaysSilent();
    void destructionDropsPending();
    void destructionWhileThreadsLog();
    void destructionRestoresDefaults();
    void threadCapturesStayOutOfTheLog();
};

// Rows of item numbers 0 to 8 and the av_log level each one stands for.
void TestLogger::avLevels_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("avLevel");
    QTest::newRow("0 quiet") << 0 << AV_LOG_QUIET;
    QTest::newRow("1 panic") << 1 << AV_LOG_PANIC;
    QTest::newRow("2 fatal") << 2 << AV_LOG_FATAL;
    QTest::newRow("3 error") << 3 << AV_LOG_ERROR;
    QTest::newRow("4 warning") << 4 << AV_LOG_WARNING;
    QTest::newRow("5 info") << 5 << AV_LOG_INFO;
    QTest::newRow("6 verbose") << 6 << AV_LOG_VERBOSE;
    QTest::newRow("7 debug") << 7 << AV_LOG_DEBUG;
    QTest::newRow("8 trace") << 8 << AV_LOG_TRACE;
}

void TestLogger::avLevels()
{
    QFETCH(int, item);
    QFETCH(int, avLevel);
    QCOMPARE(TFFLogger::avLevel(static_cast<TLogLevel>(item)), avLevel);
    // Only items above 0 are checked in reverse, so quiet is not expected to come back from
    // fromAvLevel.
    if (item > 0)
        QCOMPARE(static_cast<int>(TFFLogger::fromAvLevel(avLevel)), item);
    // FFmpeg's own level follows, so it skips work for messages nobody reads.
    TFFLogger logger;
    logger.SetLogLevel(item);
    QCOMPARE(static_cast<int>(logger.LogLevel()), item);
    // Setting the item also sets FFmpeg's global level to the matching av_log level.
    QCOMPARE(av_log_get_level(), avLevel);
}

void TestLogger::filterByItem_data()
{
    // Item number -> the letters of av_log's levels that reach OnLog
    // (P panic, F fatal, E error, W warning, I info, V verbose, D debug, T trace).
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("delivered");
    QTest::newRow("quiet") << 0 << "";
    QTest::newRow("panic") << 1 << "P";
    QTest::newRow("fatal") << 2 << "PF";
    QTest::newRow("error") << 3 << "PFE";
    QTest::newRow("warning") << 4 << "PFEW";
    QTest::newRow("info") << 5 << "PFEWI";
    QTest::newRow("verbose") << 6 << "PFEWIV";
    QTest::newRow("debug") << 7 << "PFEWIVD";
    QTest::newRow("trace") << 8 << "PFEWIVDT";
}

void TestLogger::filterByItem()
{
    QFETCH(int, item);
    QFETCH(QString, delivered);
    const struct {
        int level;
        char letter;
        TLogLevel ours;
    } levels[] = {{AV_LOG_PANIC, 'P', llPanic}, {AV_LOG_FATAL, 'F', llFatal},
                  {AV_LOG_ERROR, 'E', llError}, {AV_LOG_WARNING, 'W', llWarning},
                  {AV_LOG_INFO, 'I', llInfo},   {AV_LOG_VERBOSE, 'V', llVerbose},
                  {AV_LOG_DEBUG, 'D', llDebug}, {AV_LOG_TRACE, 'T', llTrace}};

    TFFLogger logger;
    QVERIFY(logger.Active());
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(item);
    // One message per av_log level, each only its letter and a newline.
    for (const auto &l : levels)
        av_log(nullptr, l.level, "%c\n", l.letter);
    // Nothing is delivered inside av_log; processing the event loop lets the logger pass on what
    // is waiting.
    QCoreApplication::processEvents();

    QString got;
    for (const auto &d : sink.got) {
        // The trailing newline is removed, leaving only the letter.
        QCOMPARE(d.text.size(), 1);
        got += d.text;
        // The level handed to OnLog is the message's own.
        for (const auto &l : levels)
            if (l.letter == d.text.at(0).toLatin1())
                QCOMPARE(d.level, l.ours);
    }
    // The letters are compared as one string, so delivery must keep the order the messages were
    // logged in.
    QCOMPARE(got, delivered);
}

// Items above 8 clamp to trace and negative items clamp to quiet.
void TestLogger::outOfRangeItemsClamp()
{
    TFFLogger logger;
    logger.SetLogLevel(42);
    QCOMPARE(logger.LogLevel(), llTrace);
    logger.SetLogLevel(-1);
    QCOMPARE(logger.LogLevel(), llQuiet);
}

void TestLogger::levelChangeAppliesToLaterMessages()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llError);
    // All four messages are delivered together later, yet "info while error" stays out. The level
    // is applied when av_log is called, not at delivery.
    av_log(nullptr, AV_LOG_INFO, "info while error\n");
    av_log(nullptr, AV_LOG_ERROR, "error while error\n");
    logger.SetLogLevel(llInfo);
    av_log(nullptr, AV_LOG_INFO, "info while info\n");
    av_log(nullptr, AV_LOG_VERBOSE, "verbose while info\n");
    logger.SetLogLevel(llQuiet);
    av_log(nullptr, AV_LOG_PANIC, "panic while quiet\n");
    QCoreApplication::processEvents();
    QCOMPARE(sink.texts(), QStringList({"error while error", "info while info"}));
}

// A message with a context must match FFmpeg's own formatting, minus the newline. A message
// without a context has no prefix.
void TestLogger::formatsLikeFfmpeg()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llInfo);
    TestContext ctx;
    av_log(&ctx, AV_LOG_INFO, "Stream #%d:%d: %s\n", 0, 1, "Video: h264");
    av_log(nullptr, AV_LOG_WARNING, "no context\n");
    QCoreApplication::processEvents();

    // FFmpeg's own formatting of the same messages.
    int prefix = 1;
    QString want = ffmpegLine(&ctx, AV_LOG_INFO, &prefix, "Stream #%d:%d: %s\n", 0, 1, "Video: h264");
    QVERIFY(want.startsWith("[vidtest @ 0x"));
    // Removes the trailing newline, which OnLog never receives.
    want.chop(1);
    QCOMPARE(sink.texts(), QStringList({want, "no context"}));
}

void TestLogger::piecesMakeOneLine()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llInfo);
    TestContext ctx;
    // A stream line printed in pieces, as libavformat's dump does: one prefix, one line.
    av_log(&ctx, AV_LOG_INFO, "  Stream #0:0");
    av_log(&ctx, AV_LOG_INFO, ": Video: %s", "mpeg4");
    av_log(&ctx, AV_LOG_INFO, ", 320x240\n");
    // Two lines in one message stay one message.
    av_log(nullptr, AV_LOG_INFO, "first\nsecond\n");
    // A filtered piece leaves no trace in the next line.
    av_log(&ctx, AV_LOG_DEBUG, "hidden ");
    av_log(nullptr, AV_LOG_INFO, "after hidden\n");
    QCoreApplication::processEvents();
    const QStringList got = sink.texts();
    QCOMPARE(got.size(), 3);
    QVERIFY2(got[0].startsWith("[vidtest @ 0x"), qPrintable(got[0]));
    QVERIFY2(got[0].endsWith("]   Stream #0:0: Video: mpeg4, 320x240"), qPrintable(got[0]));
    // A line logged in three pieces carries the prefix once, from its first piece.
    QCOMPARE(got[0].count("vidtest"), 1);
    QCOMPARE(got[1], QString("first\nsecond"));
    QCOMPARE(got[2], QString("after hidden"));
}

// Thread one leaves a line open while thread two logs a whole line in two pieces. Thread two's
// line completes first and is delivered first; thread one's pieces are not mixed into it.
void TestLogger::piecesFromThreadsDoNotMix()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llInfo);
    TestContext ctx;
    // Thread one starts a line, thread two prints a whole line in two pieces, then thread one
    // ends its line: each thread's pieces must stay together, each with its own prefix.
    std::binary_semaphore oneStarted{0}, twoDone{0};
    std::thread one([&] {
        av_log(&ctx, AV_LOG_INFO, "one-a ");
        oneStarted.release();
        twoDone.acquire();
        av_log(&ctx, AV_LOG_INFO, "one-b\n");
    });
    std::thread two([&] {
        oneStarted.acquire();
        av_log(&ctx, AV_LOG_INFO, "two-a ");
        av_log(&ctx, AV_LOG_INFO, "two-b\n");
        twoDone.release();
    });
    one.join();
    two.join();
    QCoreApplication::processEvents();
    const QStringList got = sink.texts();
    QCOMPARE(got.size(), 2);
    const QRegularExpression re("^\\[vidtest @ 0x[0-9a-f]+\\] (.*)$");
    // The regular expression strips each line's prefix to compare only the joined pieces.
    QCOMPARE(re.match(got[0]).captured(1), QString("two-a two-b"));
    QCOMPARE(re.match(got[1]).captured(1), QString("one-a one-b"));
}

void TestLogger::longAndDirtyMessages()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llInfo);
    TestContext ctx;
    const QByteArray longText(5000, 'x');
    // 5000 characters is far more than ffmpegLine's 1024-byte buffer, yet the text must arrive
    // whole.
    av_log(&ctx, AV_LOG_INFO, "%s|end\n", longText.constData());
    av_log(nullptr, AV_LOG_INFO, "bell\x07 esc\x1b tab\t umlaut \xc3\xa4\n");
    QCoreApplication::processEvents();
    QCOMPARE(sink.got.size(), std::size_t(2));
    const QString &first = sink.got[0].text;
    QVERIFY(first.startsWith("[vidtest @ 0x"));
    QVERIFY(first.endsWith(QString(longText) + "|end"));
    // The bell and escape characters become '?', while the tab and the UTF-8 ä are kept.
    QCOMPARE(sink.got[1].text, QString::fromUtf8("bell? esc? tab\t umlaut \xc3\xa4"));
}

void TestLogger::deliveredLaterInOwnerThread()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llInfo);
    av_log(nullptr, AV_LOG_INFO, "one\n");
    // Never inside av_log: the caller may hold locks of its own.
    QVERIFY(sink.got.empty());
    // DeliverPending hands over what is waiting, directly and in the calling thread.
    logger.DeliverPending();
    QCOMPARE(sink.texts(), QStringList({"one"}));
    QCOMPARE(sink.got[0].thread, QThread::currentThread());
    // Nothing is delivered twice.
    QCoreApplication::processEvents();
    QCOMPARE(sink.got.size(), std::size_t(1));
}

// Four threads log 2000 messages each. Odd messages are logged in two pieces with a context and
// even ones whole without, and a filtered debug message is logged after each. Every message must
// arrive in the main thread, whole, with a prefix exactly when it has a context, and in each
// thread's own order.
void TestLogger::severalThreadsInOrder()
{
    TFFLogger logger;
    Sink sink;
    sink.attach(logger);
    logger.SetLogLevel(llInfo);

    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    TestContext ctx;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ctx] {
            for (int i = 0; i < kEach; ++i) {
                // Every second message in two pieces, so the per-thread prefix state matters.
                if (i % 2) {
                    av_log(&ctx, AV_LOG_INFO, "thread %d ", t);
                    av_log(&ctx, AV_LOG_INFO, "message %d\n", i);
                } else {
                    av_log(nullptr, AV_LOG_INFO, "thread %d message %d\n", t, i);
                }
                av_log(nullptr, AV_LOG_DEBUG, "filtered %d\n", i);
            }
        });
    }
    // The main thread keeps delivering while the workers log.
    QTRY_COMPARE_WITH_TIMEOUT(sink.got.size(), std::size_t(kThreads * kEach), 60000);
    for (auto &th : threads)
        th.join();
    QCoreApplication::processEvents();
    QCOMPARE(sink.got.size(), std::size_t(kThreads * kEach));

    // The next message number expected from each thread, checked against every delivered line.
    std::vector<int> next(kThreads, 0);
    const QRegularExpression re("^(?:\\[vidtest @ 0x[0-9a-f]+\\] )?thread (\\d) message (\\d+)$");
    for (const auto &d : sink.got) {
        QCOMPARE(d.thread, QThread::currentThread());
        const auto m = re.match(d.text);
        QVERIFY2(m.hasMatch(), qPrintable(d.text));
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        QCOMPARE(i % 2 == 1, d.text.startsWith('['));
        QCOMPARE(i, next[t]);
        ++next[t];
    }
}

// While a logger is active, a second one reports itself inactive and gives an error text. It gets
// nothing, its SetLogLevel leaves FFmpeg's level at the first one's setting, and its destruction
// leaves the first one delivering.
void TestLogger::secondLoggerStaysSilent()
{
    TFFLogger first;
    Sink firstSink;
    firstSink.attach(first);
    first.SetLogLevel(llInfo);
    {
        TFFLogger second;
        QVERIFY(!second.Active());
        QVERIFY(!second.LastErrMsg().isEmpty());
        Sink secondSink;
        secondSink.attach(second);
        second.SetLogLevel(llQuiet); // must not silence the first
        av_log(nullptr, AV_LOG_INFO, "while two\n");
        QCoreApplication::processEvents();
        QVERIFY(secondSink.got.empty());
        QCOMPARE(av_log_get_level(), AV_LOG_INFO);
    }
    // The second one going away leaves the first one working.
    av_log(nullptr, AV_LOG_INFO, "after second\n");
    QCoreApplication::processEvents();
    QCOMPARE(firstSink.texts(), QStringList({"while two", "after second"}));
    QVERIFY(first.Active());
}

// A message still waiting when the logger is destroyed is never delivered, even after posted
// events are flushed.
void TestLogger::destructionDropsPending()
{
    int calls = 0;
    {
        TFFLogger logger;
        logger.SetLogLevel(llInfo);
        logger.OnLog = [&calls](TLogLevel, const QString &) { ++calls; };
        av_log(nullptr, AV_LOG_INFO, "pending\n");
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(calls, 0);
}

// Three threads log pieces without pause while the logger is destroyed in the middle, over eight
// rounds. After destruction they keep logging into FFmpeg's default callback, which is quiet here.
// No delivery may happen after the reset.
void TestLogger::destructionWhileThreadsLog()
{
    // Several rounds, as the moment of destruction falls differently each time.
    for (int round = 0; round < 8; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> logged{0};
        auto logger = std::make_unique<TFFLogger>();
        QVERIFY(logger->Active());
        logger->SetLogLevel(llTrace);
        int delivered = 0;
        logger->OnLog = [&delivered](TLogLevel, const QString &) { ++delivered; };
        std::vector<std::thread> threads;
        TestContext ctx;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                while (!stop.load()) {
                    av_log(&ctx, AV_LOG_INFO, "round %d thread %d ", round, t);
                    av_log(&ctx, AV_LOG_INFO, "piece\n");
                    logged.fetch_add(1);
                }
            });
        }
        // Waits until each round has logged a growing number of messages, so the reset falls
        // during steady logging.
        QTRY_VERIFY(logged.load() > 200 * (round + 1));
        QCoreApplication::processEvents();
        logger.reset();
        // Threads go on logging into FFmpeg's default callback (quiet here).
        const int after = logged.load();
        // Makes sure the threads went on logging past the reset before they are stopped.
        QTRY_VERIFY(logged.load() > after + 100);
        stop = true;
        for (auto &th : threads)
            th.join();
        const int deliveredAtReset = delivered;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        // Any event left over from the destroyed logger must not reach OnLog.
        QCOMPARE(delivered, deliveredAtReset);
    }
}

// The logger changes FFmpeg's level while it lives and puts back the level set before it on
// destruction. After that, a new logger can become active.
void TestLogger::destructionRestoresDefaults()
{
    av_log_set_level(AV_LOG_ERROR);
    {
        TFFLogger logger;
        logger.SetLogLevel(llTrace);
        QCOMPARE(av_log_get_level(), AV_LOG_TRACE);
    }
    QCOMPARE(av_log_get_level(), AV_LOG_ERROR);
    {
        // The slot is free again for the next logger.
        TFFLogger next;
        QVERIFY(next.Active());
        Sink sink;
        sink.attach(next);
        next.SetLogLevel(llError);
        av_log(nullptr, AV_LOG_ERROR, "next\n");
        QCoreApplication::processEvents();
        QCOMPARE(sink.texts(), QStringList({"next"}));
    }
    // Back to the quiet level set in initTestCase, so later tests start from it.
    av_log_set_level(AV_LOG_QUIET);
}

// A ScopedLogCapture on a worker thread takes that thread's messages, newline included, and they
// never reach OnLog. Messages from the main thread still do.
void TestLogger::threadCapturesStayOutOfTheLog()
{
    QString captured;
    {
        TFFLogger logger;
        Sink sink;
        sink.attach(logger);
        logger.SetLogLevel(llInfo);
        std::thread worker([&captured] {
            ScopedLogCapture capture;
            av_log(nullptr, AV_LOG_INFO, "Input #0, description\n");
            captured = capture.text();
        });
        worker.join();
        av_log(nullptr, AV_LOG_INFO, "main line\n");
        QCoreApplication::processEvents();
        QCOMPARE(captured, QString("Input #0, description\n"));
        QCOMPARE(sink.texts(), QStringList({"main line"}));
    }
    // Captures keep working once the logger is gone.
    ScopedLogCapture capture;
    av_log(nullptr, AV_LOG_INFO, "after the logger\n");
    QCOMPARE(capture.text(), QString("after the logger\n"));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
