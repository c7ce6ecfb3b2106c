// The time left of a run and the expected size of its running part from sequences of progress
// reports; the whole run's progress beside the bar and the paused status line; the desktop notification at
// the end of a long run and its fallback; and both in the real main window during a real run.

#include "MediaProbe.h"
#include "helper_jobs.h"
#include "mainwindow/DesktopNotice.h"
#include "rules/TimeLeft.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace vidmaro;

namespace {

// One step of a run as the window sees it.
struct Step {
    enum Kind { Progress, End, Resume } kind = Progress;
    int64_t ms = 0;
    int task = 0;
    int64_t currentUs = 0;
    int64_t totalUs = 0;
    int64_t bytes = 0;
};
using Steps = QList<Step>;

constexpr int64_t kSecond = 1000000;

// Reports every 500 ms of task `task` from `fromMs` to `toMs` (both included), converting
// `speed` seconds of source per second from `startUs` on; `bytesPerSecond` of output per
// second of source.
void addReports(Steps &steps, int task, int64_t fromMs, int64_t toMs, double speed, int64_t startUs,
                int64_t totalUs, int64_t bytesPerSecond)
{
    for (int64_t ms = fromMs; ms <= toMs; ms += 500) {
        const int64_t cur =
            std::min<int64_t>(startUs + int64_t(double(ms - fromMs + 500) * speed * 1000), totalUs);
        steps.append({Step::Progress, ms, task, cur, totalUs, cur / 1000 * bytesPerSecond / 1000});
    }
}

RunTimeLeft play(const QList<int64_t> &durations, const Steps &steps)
{
    RunTimeLeft t;
    t.start(durations, 0);
    for (const Step &s : steps) {
        switch (s.kind) {
        case Step::Progress:
            t.progress(s.ms, s.task, s.currentUs, s.totalUs, s.bytes);
            break;
        case Step::End:
            t.taskEnded(s.task);
            break;
        case Step::Resume:
            t.resumed(s.ms);
            break;
        }
    }
    return t;
}

// Records what the window hands to the desktop.
class FakeNotice : public DesktopNotice {
public:
    bool serviceRuns = true;
    QStringList titles, texts;
    QList<QWidget *> alerted;
    void notify(const QString &title, const QString &text, std::function<void()> noService) override
    {
        titles << title;
        texts << text;
        if (!serviceRuns)
            noService();
    }
    void alert(QWidget *window) override { alerted << window; }
};

// The desktop's notification service, as far as the notifier uses it.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList apps, summaries, bodies;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        apps << app;
        summaries << summary;
        bodies << body;
        return uint(summaries.size());
    }
};

} // namespace

Q_DECLARE_METATYPE(Step)

class TestTimeLeft : public QObject {
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<Steps>("steps");
        // Seconds left: at least, at most (-1: no estimate yet).
        QTest::addColumn<int>("minLeft");
        QTest::addColumn<int>("maxLeft");
        // The whole status line; empty where only the range is checked.
        QTest::addColumn<QString>("text");

        QTest::newRow("no progress yet") << QList<qint64>{10 * kSecond} << Steps{} << -1 << -1
                                         << QStringLiteral("Restzeit wird ermittelt …");
        {
            // Two seconds of reports are too few for a speed; the size is not known at 2 %.
            Steps s;
            addReports(s, 0, 500, 2000, 1.0, 0, 100 * kSecond, 50000);
            QTest::newRow("too early") << QList<qint64>{100 * kSecond} << s << -1 << -1
                                       << QStringLiteral("Restzeit wird ermittelt …");
        }
        {
            // 100 s at twice real time: after 10 s, 20 s are done, 80 s left take 40 s; 1 MB
            // written for a fifth of the part gives 5 MB.
            Steps s;
            addReports(s, 0, 500, 10000, 2.0, 0, 100 * kSecond, 50000);
            QTest::newRow("steady speed")
                << QList<qint64>{100 * kSecond} << s << 40 << 40
                << QStringLiteral("Restzeit 00:00:40  –  Ausgabe voraussichtlich 5,0 MB");
        }
        {
            // The output follows the reported time 2 s late (an encoder looking ahead): the
            // size grows by what the part writes now. 80 s more at 50 kB/s after 900 kB: 4.9 MB
            // (an average since the start would say 4.5 MB).
            Steps s;
            addReports(s, 0, 500, 10000, 2.0, 0, 100 * kSecond, 50000);
            for (Step &step : s)
                step.bytes = std::max<int64_t>(step.currentUs - 2 * kSecond, 0) / 1000 * 50;
            QTest::newRow("output behind the reported time")
                << QList<qint64>{100 * kSecond} << s << 40 << 40
                << QStringLiteral("Restzeit 00:00:40  –  Ausgabe voraussichtlich 4,9 MB");
        }
        {
            // The engine's own total stands in for a part whose length the list did not know.
            Steps s;
            addReports(s, 0, 500, 10000, 2.0, 0, 100 * kSecond, 50000);
            QTest::newRow("total from the engine")
                << QList<qint64>{0} << s << 40 << 40
                << QStringLiteral("Restzeit 00:00:40  –  Ausgabe voraussichtlich 5,0 MB");
        }
        {
            // 200 s: twice real time for 20 s (40 s done), then real time. Two seconds after the
            // change 158 s are left: 79 s at the old speed, 158 s at the new one; the estimate
            // moves from the first toward the second, without jumping there.
            Steps s;
            addReports(s, 0, 500, 20000, 2.0, 0, 200 * kSecond, 50000);
            addReports(s, 0, 20500, 22000, 1.0, 40 * kSecond, 200 * kSecond, 50000);
            QTest::newRow("speed change, just after")
                << QList<qint64>{200 * kSecond} << s << 80 << 120 << QString();
        }
        {
            // ... and 80 s later (120 s done, 80 s left at real time) it has settled there.
            Steps s;
            addReports(s, 0, 500, 20000, 2.0, 0, 200 * kSecond, 50000);
            addReports(s, 0, 20500, 100000, 1.0, 40 * kSecond, 200 * kSecond, 50000);
            QTest::newRow("speed change, settled")
                << QList<qint64>{200 * kSecond} << s << 79 << 80
                << QStringLiteral("Restzeit 00:01:20  –  Ausgabe voraussichtlich 10,0 MB");
        }
        {
            // Parts of 10 s and 30 s in turn at real time: at 20 s the second part is a third
            // done (1 MB of it), 20 s of the run are left.
            Steps s;
            addReports(s, 0, 500, 10000, 1.0, 0, 10 * kSecond, 100000);
            s.append({Step::End, 10000, 0});
            addReports(s, 1, 10500, 20000, 1.0, 0, 30 * kSecond, 100000);
            QTest::newRow("second task starting")
                << QList<qint64>{10 * kSecond, 30 * kSecond} << s << 20 << 20
                << QStringLiteral("Restzeit 00:00:20  –  Teil 2 von 2: voraussichtlich 3,0 MB");
        }
        {
            // The first part ended a little short of its total (its last report said 90 %):
            // it is behind the run all the same.
            Steps s;
            addReports(s, 0, 500, 9000, 1.0, 0, 10 * kSecond, 100000);
            s.append({Step::End, 10000, 0});
            addReports(s, 1, 10500, 20000, 1.0, 0, 30 * kSecond, 100000);
            QTest::newRow("part ended before its last report")
                << QList<qint64>{10 * kSecond, 30 * kSecond} << s << 19 << 21 << QString();
        }
        {
            // Two parts of 20 s side by side at real time each: the run goes at twice real
            // time; after 5 s about 30 s are left, 15 s of work. The size is the first part's.
            Steps s;
            for (int64_t ms = 500; ms <= 5000; ms += 500) {
                s.append({Step::Progress, ms, 0, ms * 1000, 20 * kSecond, ms * 100});
                s.append({Step::Progress, ms + 250, 1, ms * 1000, 20 * kSecond, ms * 100});
            }
            QTest::newRow("two parts side by side")
                << QList<qint64>{20 * kSecond, 20 * kSecond} << s << 14 << 17 << QString();
        }
        {
            // Paused for a minute after 10 s of a 100 s part at real time: no report meanwhile;
            // the pause does not count as slow work.
            Steps s;
            addReports(s, 0, 500, 10000, 1.0, 0, 100 * kSecond, 10000);
            s.append({Step::Resume, 70000});
            addReports(s, 0, 70500, 75000, 1.0, 10 * kSecond, 100 * kSecond, 10000);
            QTest::newRow("pause") << QList<qint64>{100 * kSecond} << s << 85 << 85
                                   << QStringLiteral("Restzeit 00:01:25  –  Ausgabe voraussichtlich 1,0 MB");
        }
    }

    void sequences()
    {
        QFETCH(QList<qint64>, durations);
        QFETCH(Steps, steps);
        QFETCH(int, minLeft);
        QFETCH(int, maxLeft);
        QFETCH(QString, text);
        QList<int64_t> d;
        for (const qint64 v : durations)
            d << v;
        const RunTimeLeft t = play(d, steps);
        const std::optional<int64_t> left = t.remainingUs();
        if (minLeft < 0) {
            QVERIFY(!left);
        } else {
            QVERIFY(left);
            const double seconds = double(*left) / kSecond;
            QVERIFY2(seconds >= minLeft - 0.001 && seconds <= maxLeft + 1.0,
                     qPrintable(QString::number(seconds)));
        }
        if (!text.isEmpty())
            QCOMPARE(t.statusText(), text);
    }

    // Steady means steady: with the speed unchanged the estimate falls by the time that passes,
    // from one change of it to the next.
    void steadyBetweenReports()
    {
        Steps s;
        addReports(s, 0, 500, 30000, 1.5, 0, 300 * kSecond, 1000);
        RunTimeLeft t;
        t.start({300 * kSecond}, 0);
        std::optional<int64_t> last;
        int64_t lastMs = 0;
        int changes = 0;
        for (const Step &step : s) {
            t.progress(step.ms, step.task, step.currentUs, step.totalUs, step.bytes);
            const std::optional<int64_t> left = t.remainingUs();
            if (!left || left == last)
                continue;
            if (last) {
                const int64_t fell = *last - *left;
                QVERIFY2(std::abs(fell - (step.ms - lastMs) * 1000) <= 2000,
                         qPrintable(QString::number(fell)));
                ++changes;
            }
            last = left;
            lastMs = step.ms;
        }
        QVERIFY(changes >= 10);
    }

    void overallTexts_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("first of five") << 0 << 5 << 0 << "Video 1 von 5, gesamt 0 %";
        QTest::newRow("second of five") << 1 << 5 << 43 << "Video 2 von 5, gesamt 43 %";
        QTest::newRow("share not known") << 2 << 3 << -1 << "Video 3 von 3";
        QTest::newRow("past the last part") << 5 << 3 << 100 << "Video 3 von 3, gesamt 100 %";
        QTest::newRow("no parts") << 0 << 0 << 0 << "";
    }
    void overallTexts()
    {
        QFETCH(int, part);
        QFETCH(int, parts);
        QFETCH(int, percent);
        QFETCH(QString, text);
        QCOMPARE(overallProgressText(part, parts, percent), text);
    }

    // The whole run's line beside the bar along a run, and the status line while it is paused.
    void overallAlongARun_data()
    {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QString>("text");
        const QList<qint64> two{2 * kSecond, 2 * kSecond};
        const Step firstHalf{Step::Progress, 500, 0, kSecond, 2 * kSecond, 1000};
        const Step firstEnded{Step::End, 1000, 0};
        const Step secondHalf{Step::Progress, 1500, 1, kSecond, 2 * kSecond, 1000};
        QTest::newRow("before any report") << two << Steps{} << "Video 1 von 2, gesamt 0 %";
        QTest::newRow("first at half") << two << Steps{firstHalf} << "Video 1 von 2, gesamt 25 %";
        QTest::newRow("first ended") << two << Steps{firstHalf, firstEnded} << "Video 2 von 2, gesamt 50 %";
        QTest::newRow("second at half")
            << two << Steps{firstHalf, firstEnded, secondHalf} << "Video 2 von 2, gesamt 75 %";
        QTest::newRow("two at once: the first running")
            << QList<qint64>{2 * kSecond, 2 * kSecond, 2 * kSecond}
            << Steps{firstHalf, {Step::Progress, 600, 1, kSecond, 2 * kSecond, 1000}}
            << "Video 1 von 3, gesamt 33 %";
        QTest::newRow("durations not known")
            << QList<qint64>{0, 0} << Steps{{Step::Progress, 500, 0, kSecond, 0, 1000}} << "Video 1 von 2";
    }
    void overallAlongARun()
    {
        QFETCH(QList<qint64>, durations);
        QFETCH(Steps, steps);
        QFETCH(QString, text);
        QList<int64_t> d;
        for (const qint64 v : durations)
            d << v;
        const RunTimeLeft t = play(d, steps);
        QCOMPARE(t.overallText(), text);
        QCOMPARE(t.statusText(true), QStringLiteral("Angehalten"));
        QVERIFY(t.statusText(false).startsWith(QStringLiteral("Restzeit")));
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 Bytes";
        QTest::newRow("bytes") << qint64(999) << "999 Bytes";
        QTest::newRow("kilo") << qint64(1000) << "1,0 kB";
        QTest::newRow("mega, rounded") << qint64(123456789) << "123,5 MB";
        QTest::newRow("next unit instead of 1000,0") << qint64(999960) << "1,0 MB";
        QTest::newRow("giga") << qint64(2100000000) << "2,1 GB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(sizeText(bytes), text);
    }

    void noticeDecision_data()
    {
        QTest::addColumn<qint64>("runMs");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("announced");
        QTest::newRow("long run, elsewhere") << qint64(61000) << false << true;
        QTest::newRow("long run, program in front") << qint64(61000) << true << false;
        QTest::newRow("short run, elsewhere") << qint64(59000) << false << false;
        QTest::newRow("exactly a minute") << qint64(60000) << false << false;
    }
    void noticeDecision()
    {
        QFETCH(qint64, runMs);
        QFETCH(bool, active);
        QFETCH(bool, announced);
        QCOMPARE(announceRunEnd(runMs, active), announced);
    }

    void noticeTexts()
    {
        QCOMPARE(runEndNoticeText(125000, 1, 1), QStringLiteral("Das Video ist fertig nach 00:02:05"));
        QCOMPARE(runEndNoticeText(3723000, 3, 3), QStringLiteral("Alle 3 Videos sind fertig nach 01:02:03"));
        QCOMPARE(runEndNoticeText(90000, 3, 2), QStringLiteral("2 von 3 Videos fertig nach 00:01:30"));
    }

    // Where no notification service runs, the window is alerted instead.
    void noticeFallback()
    {
        QWidget window;
        FakeNotice withService;
        announce(withService, &window, QStringLiteral("T"), QStringLiteral("x"));
        QCOMPARE(withService.texts, QStringList{QStringLiteral("x")});
        QVERIFY(withService.alerted.isEmpty());
        FakeNotice without;
        without.serviceRuns = false;
        announce(without, &window, QStringLiteral("T"), QStringLiteral("x"));
        QCOMPARE(without.alerted, QList<QWidget *>{&window});
    }

    // The real notifier against a bus of its own: no bus, a bus without a notification service
    // (the alert follows), and a bus whose service takes the message.
    void freedesktop_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::newRow("no bus") << "none";
        QTest::newRow("no service on the bus") << "empty";
        QTest::newRow("service on the bus") << "service";
    }
    void freedesktop()
    {
        QFETCH(QString, bus);
        QTemporaryDir dir;
        QProcess daemon;
        QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none"));
        if (bus != "none") {
            QFile conf(dir.filePath(QStringLiteral("bus.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write(
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                               "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                               "<auth>EXTERNAL</auth><policy context=\"default\"><allow "
                               "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>")
                    .arg(dir.path())
                    .toUtf8());
            conf.close();
            if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
                QSKIP("dbus-daemon is not installed");
            daemon.start(QStringLiteral("dbus-daemon"),
                         {"--config-file=" + conf.fileName(), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
            QVERIFY(daemon.waitForStarted());
            QVERIFY(daemon.waitForReadyRead(10000));
            address = QString::fromUtf8(daemon.readLine()).trimmed();
        }
        const QString name = QStringLiteral("vidmaro-test-") + bus;
        QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        QCOMPARE(connection.isConnected(), bus != "none");

        FakeNotificationService service;
        const QString serviceName = QStringLiteral("vidmaro-test-service");
        if (bus == "service") {
            QDBusConnection own = QDBusConnection::connectToBus(address, serviceName);
            QVERIFY(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
            QVERIFY(own.registerService(QStringLiteral("org.freedesktop.Notifications")));
        }

        const auto notice = freedesktopNotice(connection);
        bool noService = false;
        notice->notify(QStringLiteral("Vidmaro: Konvertierung beendet"),
                       QStringLiteral("Das Video ist fertig"), [&] { noService = true; });
        if (bus == "service") {
            QTRY_COMPARE(service.summaries, QStringList{QStringLiteral("Vidmaro: Konvertierung beendet")});
            QCOMPARE(service.bodies, QStringList{QStringLiteral("Das Video ist fertig")});
            QCOMPARE(service.apps, QStringList{QStringLiteral("Vidmaro")});
            QTest::qWait(100);
            QVERIFY(!noService);
        } else {
            QTRY_VERIFY(noService);
            QVERIFY(service.summaries.isEmpty());
        }
        QDBusConnection::disconnectFromBus(name);
        QDBusConnection::disconnectFromBus(serviceName);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }

    // A real run in the window: the status line during it and afterwards, and the notification
    // when the program is not in front (the minute made short for the test).
    void inTheWindow_data()
    {
        QTest::addColumn<bool>("front");
        QTest::newRow("elsewhere: notified") << false;
        QTest::newRow("program in front: quiet") << true;
    }
    void inTheWindow()
    {
        QFETCH(bool, front);
        jobtest::Program p;
        TfrmConverter *w = p.w;
        const QString a = jobtest::clipCopy(QStringLiteral("left_a.mp4"));
        const QString b = jobtest::clipCopy(QStringLiteral("left_b.mp4"));
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QTemporaryDir out;
        w->edtOutPath_Dir->setText(out.path() + QDir::separator());
        jobtest::setSegments(*p.startup, {{a, 0, 2 * kSecond}, {b, 0, 2 * kSecond}});
        jobtest::setThreadMode(*p.startup, true, 1);
        auto notice = std::make_unique<FakeNotice>();
        FakeNotice *seen = notice.get();
        w->FDesktopNotice = std::move(notice);
        w->FRunNoticeMs = 0;
        if (front) {
            w->show();
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
        }
        w->btnStartxClick();
        QVERIFY(w->FRunActive);
        // The run knows its two parts of 2 s each before the first report.
        QCOMPARE(w->FTimeLeft.taskCount(), 2);
        QCOMPARE(w->FTimeLeft.totalUs(), 4 * kSecond);
        QCOMPARE(w->lblStatus->text(), QStringLiteral("Restzeit wird ermittelt …"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->FRunActive, 60000);
        QCOMPARE(w->lblStatus->text(), QStringLiteral("VideoTime:"));
        if (front) {
            QVERIFY(seen->texts.isEmpty());
            return;
        }
        QCOMPARE(seen->titles, QStringList{QStringLiteral("Vidmaro: Konvertierung beendet")});
        QCOMPARE(seen->texts.size(), 1);
        QVERIFY2(seen->texts[0].startsWith(QStringLiteral("Alle 2 Videos sind fertig nach 00:00:")),
                 qPrintable(seen->texts[0]));
    }
};

QTEST_MAIN(TestTimeLeft)
#include "tst_timeleft.moc"
