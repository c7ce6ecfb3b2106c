// The player driven by a clock moved by hand: events and their order, positions while playing
// and paused, the end, stopping with and without waiting, the clock it paces by with and without
// a sound device, and bad files.

#include "PortraitMedia.h"
#include "TestMedia.h"
#include "engine/media/Bgra.h"
#include "engine/TFFPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// What the panel got.
class RecordingSink : public TFrameSink {
public:
    void presentFrame(const AVFrame *frame) override
    {
        std::lock_guard lock(FLock);
        FShown.push_back(frame->pts);
        FSar = frame->sample_aspect_ratio;
        keep(frame);
    }
    // Pictures due later come through here: converted ahead, shown at their time.
    bool prepareFrame(const AVFrame *frame) override
    {
        std::lock_guard lock(FLock);
        FPrepared = frame->pts;
        FSar = frame->sample_aspect_ratio;
        keep(frame);
        return true;
    }
    void showPreparedFrame() override
    {
        std::lock_guard lock(FLock);
        FShown.push_back(FPrepared);
    }
    void clearFrame() override { ++FCleared; }
    std::vector<int64_t> shown()
    {
        std::lock_guard lock(FLock);
        return FShown;
    }
    AVRational sar()
    {
        std::lock_guard lock(FLock);
        return FSar;
    }
    QImage picture()
    {
        std::lock_guard lock(FLock);
        return FPicture;
    }
    std::atomic<int> FCleared{0};
    bool keepPictures = false; // set before playing

private:
    void keep(const AVFrame *frame)
    {
        if (keepPictures)
            vidmaro::engine::media::toBgra(frame, FPicture, FScaler);
    }
    QImage FPicture;
    vidmaro::engine::media::ScalerPtr FScaler;
    std::mutex FLock;
    std::vector<int64_t> FShown;
    int64_t FPrepared = -1;
    AVRational FSar{0, 1};
};

// A sound device that plays at the pace of the test's clock. opens = false: no device.
class ClockAudioOutput : public TPlayAudioOutput {
public:
    ClockAudioOutput(TManualPlayClock &clock, bool opens) : FClock(clock), FOpens(opens) {}
    bool Open(const QString &, int &sampleRate, int &channels) override
    {
        if (!FOpens)
            return false;
        FBytesPerSecond = int64_t(sampleRate) * channels * 2;
        FLast = FClock.NowUs();
        return true;
    }
    int64_t BytesFree() override
    {
        // A 200 ms buffer.
        return std::max<int64_t>(0, FBytesPerSecond / 5 - (FWritten - playedBytes()));
    }
    int64_t Write(const char *, int64_t bytes) override
    {
        update();
        FWritten += bytes;
        return bytes;
    }
    int64_t PlayedUs() override
    {
        update();
        return playedBytes() * 1000000 / FBytesPerSecond;
    }
    void Suspend() override
    {
        update();
        FSuspended = true;
    }
    void Resume() override
    {
        update();
        FSuspended = false;
    }

private:
    // The device plays what it has while running; an empty buffer does not move its time.
    void update()
    {
        const int64_t now = FClock.NowUs();
        if (!FSuspended)
            FPlayedUsTotal = std::min(FPlayedUsTotal + (now - FLast),
                                      FWritten * 1000000 / std::max<int64_t>(1, FBytesPerSecond));
        FLast = now;
    }
    int64_t playedBytes() const { return FPlayedUsTotal * FBytesPerSecond / 1000000; }

    TManualPlayClock &FClock;
    bool FOpens;
    int64_t FBytesPerSecond = 1;
    int64_t FWritten = 0;
    int64_t FPlayedUsTotal = 0;
    int64_t FLast = 0;
    bool FSuspended = false;
};

enum class Audio { Fake, None, NamedMissing };

// One player on a hand-moved clock, with its events in order.
struct Rig {
    TManualPlayClock clock;
    RecordingSink sink;
    TFFPlayer player;
    QStringList events;
    std::vector<int64_t> positions;
    int64_t duration = -1;
    int frameW = 0, frameH = 0;

    explicit Rig(Audio audio = Audio::None)
    {
        player.SetClock(&clock);
        if (audio == Audio::NamedMissing)
            player.AudioDevice = QStringLiteral("Vidmaro test: no such device");
        else
            player.AudioOutputFactory = [this, audio] {
                return std::make_unique<ClockAudioOutput>(clock, audio == Audio::Fake);
            };
        player.OnFileOpen = [this](TFFPlayer *, int64_t d, int w, int h, int &, int &) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            duration = d;
            frameW = w;
            frameH = h;
            events << QStringLiteral("open");
        };
        player.OnOpenFailed = [this](TFFPlayer *) { events << QStringLiteral("failed"); };
        player.OnPosition = [this](TFFPlayer *, int64_t pts) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            positions.push_back(pts);
            if (events.isEmpty() || events.last() != QLatin1String("pos"))
                events << QStringLiteral("pos");
        };
        player.OnState = [this](TFFPlayer *, TPlayState s) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            static const char *names[] = {"play", "pause", "resume", "step", "stop", "end"};
            events << QLatin1String(names[s]);
        };
    }

    // Lets the player run: the clock moves by step whenever a player thread waits for it (and,
    // on the sound clock, in small steps anyway). Returns when done() holds; the wall-time limit
    // only keeps a hung player from hanging the test.
    bool runUntil(const std::function<bool()> &done, int64_t step = 10000, bool moveAlways = false)
    {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 30000) {
            QCoreApplication::processEvents();
            if (done())
                return true;
            if (clock.Waiters() > 0 || moveAlways) {
                clock.Advance(step);
                QThread::usleep(moveAlways ? 2000 : 200);
            } else {
                QThread::usleep(500);
            }
        }
        return false;
    }
    bool runToEnd(bool moveAlways = false)
    {
        return runUntil([this] { return events.contains(QStringLiteral("end")); }, 10000, moveAlways);
    }
    // Delivers what is queued without moving the clock.
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
};

// 3 s at 10 fps, 160x120, with a tone.
QString avClip()
{
    return testmedia::fixture(QStringLiteral("player_av.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=3", "-c:v", "mpeg4", "-c:a", "aac",
                               "-shortest"});
}
QString videoOnly()
{
    return testmedia::fixture(
        QStringLiteral("player_video.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-c:v", "mpeg4"});
}
QString soundOnly()
{
    return testmedia::fixture(QStringLiteral("player_sound.m4a"),
                              {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"});
}
QString oneFrame()
{
    return testmedia::fixture(
        QStringLiteral("player_oneframe.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-frames:v", "1", "-c:v", "mpeg4"});
}
// Every sound packet damaged: nothing of the sound decodes.
QString badSound()
{
    return testmedia::fixture(QStringLiteral("player_badsound.mkv"),
                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=2", "-f", "lavfi",
                               "-i", "sine=frequency=440:duration=2", "-c:v", "mpeg4", "-c:a", "aac",
                               "-bsf:a", "noise=amount=1", "-shortest"});
}
// Non-square pixels: 160x120 stored, shown 4:3 * 2.
QString wideClip()
{
    return testmedia::fixture(QStringLiteral("player_sar.mp4"),
                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-vf",
                               "setsar=2/1", "-c:v", "mpeg4"});
}
QString fileWith(const QString &name, const QByteArray &content)
{
    const QString path = QDir(testmedia::dataDir()).absoluteFilePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(content);
    return path;
}
QByteArray head(const QString &path, double part)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return all.left(int(all.size() * part));
}

bool rising(const std::vector<int64_t> &v)
{
    return std::adjacent_find(v.begin(), v.end(), std::greater_equal<int64_t>()) == v.end();
}

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(!avClip().isEmpty());
        QVERIFY(!videoOnly().isEmpty());
        QVERIFY(!soundOnly().isEmpty());
        QVERIFY(!oneFrame().isEmpty());
        QVERIFY(!badSound().isEmpty());
        QVERIFY(!wideClip().isEmpty());
    }

    // Without a sound device (none made, or the named one missing) and without sound, every
    // picture is shown once at its time on the system clock: normal speed, nothing dropped.
    void playsOnSystemClock_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("audio");
        QTest::addColumn<int>("frames");
        QTest::newRow("sound and picture, no device") << avClip() << int(Audio::None) << 30;
        QTest::newRow("sound and picture, named device missing")
            << avClip() << int(Audio::NamedMissing) << 30;
        QTest::newRow("picture only") << videoOnly() << int(Audio::Fake) << 20;
        QTest::newRow("one picture") << oneFrame() << int(Audio::None) << 1;
    }
    void playsOnSystemClock()
    {
        QFETCH(QString, file);
        QFETCH(int, audio);
        QFETCH(int, frames);
        Rig rig{Audio(audio)};
        const int64_t start = rig.clock.NowUs();
        QVERIFY(rig.player.TryOpen(file, &rig.sink));
        QCOMPARE(rig.events, QStringList{"open"}); // before TryOpen returned
        QCOMPARE(rig.frameW, 160);
        QCOMPARE(rig.frameH, 120);
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.events, (QStringList{"open", "play", "pos", "end"}));
        QVERIFY(!rig.player.Stats().AudioClock);
        const std::vector<int64_t> shown = rig.sink.shown();
        QCOMPARE(int(shown.size()), frames);
        QCOMPARE(rig.player.Stats().FramesDropped, 0);
        QCOMPARE(rig.positions, shown);
        QVERIFY(rising(rig.positions));
        // Picture n at n/10 s of the clock, so the last one after (frames - 1) / 10 s.
        for (int i = 0; i < frames; ++i)
            QCOMPARE(shown[size_t(i)], int64_t(i) * 100000);
        const int64_t played = rig.clock.NowUs() - start;
        QVERIFY2(played >= (frames - 1) * 100000 && played <= (frames - 1) * 100000 + 20000,
                 qPrintable(QString::number(played)));
        QVERIFY(!rig.player.IsPlaying());
        QVERIFY(rig.runUntil([&] { return rig.player.RunningThreads() == 0; }));
        rig.player.Stop(true);
        rig.settle();
        QCOMPARE(rig.events.last(), QStringLiteral("stop"));
    }

    // While paused the position stands however far the clock moves; after the pause the next
    // picture follows without a jump and nothing is left out.
    void positionsStopWhilePaused()
    {
        Rig rig;
        QVERIFY(rig.player.TryOpen(avClip(), &rig.sink));
        // Paused while the picture thread waits for the next picture's time, not in the middle
        // of showing one.
        QVERIFY(rig.runUntil([&] {
            return !rig.positions.empty() && rig.positions.back() >= 500000 && rig.clock.Waiters() > 0;
        }));
        rig.player.Pause();
        QVERIFY(rig.player.IsPaused());
        rig.settle();
        const size_t count = rig.positions.size();
        const size_t shown = rig.sink.shown().size();
        for (int i = 0; i < 100; ++i) // 5 s on the clock
            rig.clock.Advance(50000);
        rig.settle();
        QCOMPARE(rig.positions.size(), count);
        QCOMPARE(rig.sink.shown().size(), shown);
        QCOMPARE(rig.events.last(), QStringLiteral("pause"));

        // One step while paused: exactly the next picture.
        rig.player.Step();
        QVERIFY(rig.runUntil([&] { return rig.events.last() == QLatin1String("step"); }));
        QCOMPARE(rig.positions.size(), count + 1);
        QCOMPARE(rig.positions.back(), rig.positions[count - 1] + 100000);

        rig.player.Resume();
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.player.Stats().FramesDropped, 0);
        QCOMPARE(rig.sink.shown().size(), size_t(30));
        QVERIFY(rising(rig.positions));
        QCOMPARE(rig.events,
                 (QStringList{"open", "play", "pos", "pause", "pos", "step", "resume", "pos", "end"}));
    }

    // With a sound device the pictures follow the sound's played time, never ahead of it by more
    // than a frame, also across a pause.
    void soundClockPaces()
    {
        Rig rig{Audio::Fake};
        std::vector<std::pair<int64_t, int64_t>> seen; // position, clock time
        const int64_t start = rig.clock.NowUs();
        rig.player.OnPosition = [&](TFFPlayer *, int64_t pts) {
            rig.positions.push_back(pts);
            seen.push_back({pts, rig.clock.NowUs() - start});
        };
        QVERIFY(rig.player.TryOpen(avClip(), &rig.sink));
        QVERIFY(rig.player.Stats().AudioClock);
        QVERIFY(rig.runUntil([&] { return !rig.positions.empty() && rig.positions.back() >= 1000000; }, 5000,
                             true));
        rig.player.Pause();
        rig.settle();
        const size_t count = rig.positions.size();
        for (int i = 0; i < 40; ++i)
            rig.clock.Advance(50000);
        rig.settle();
        QCOMPARE(rig.positions.size(), count);
        const int64_t pausedFor = 40 * 50000;
        rig.player.Resume();
        QVERIFY(rig.runToEnd(true));
        QVERIFY(rising(rig.positions));
        QVERIFY(rig.positions.back() >= 2900000);
        for (auto [pts, at] : seen) {
            // Sound runs from 0 on the clock (minus the pause): no picture before its time.
            const int64_t soundTime = at >= pausedFor && pts > rig.positions[count - 1] ? at - pausedFor : at;
            QVERIFY2(pts <= soundTime + 100000, qPrintable(QStringLiteral("%1 at %2").arg(pts).arg(at)));
        }
    }

    // Sound that cannot be decoded is given up; the picture plays to its end on the system clock.
    void undecodableSoundStillShowsPicture()
    {
        Rig rig{Audio::Fake};
        QVERIFY(rig.player.TryOpen(badSound(), &rig.sink));
        QVERIFY(rig.runToEnd(true));
        QVERIFY(rig.sink.shown().size() >= 10);
        QVERIFY(rising(rig.positions));
        QVERIFY(rig.positions.back() >= 1900000);
    }

    // Sound alone: positions follow the clock up to the end; the panel gets no picture.
    void soundOnlyPlays_data()
    {
        QTest::addColumn<int>("audio");
        QTest::newRow("device") << int(Audio::Fake);
        QTest::newRow("no device") << int(Audio::None);
    }
    void soundOnlyPlays()
    {
        QFETCH(int, audio);
        Rig rig{Audio(audio)};
        QVERIFY(rig.player.TryOpen(soundOnly(), &rig.sink));
        QCOMPARE(rig.frameW, 0);
        QVERIFY(rig.runToEnd(Audio(audio) == Audio::Fake));
        QVERIFY(rig.sink.shown().empty());
        QVERIFY(rig.positions.size() >= 10);
        QVERIFY(rising(rig.positions));
        QVERIFY2(rig.positions.back() >= 1800000, qPrintable(QString::number(rig.positions.back())));
        QVERIFY(rig.positions.back() <= rig.duration);
    }

    // The picture's display aspect goes with it to the panel.
    void sampleAspectHandedOn()
    {
        Rig rig;
        QVERIFY(rig.player.TryOpen(wideClip(), &rig.sink));
        QVERIFY(rig.runToEnd());
        QCOMPARE(rig.sink.sar().num, 2);
        QCOMPARE(rig.sink.sar().den, 1);
    }

    // A phone clip plays upright, as it is converted: the size told at the open, the pictures
    // and their aspect are the upright picture's.
    void phoneClipPlaysUpright()
    {
        const QString file = portraitmedia::clip();
        QVERIFY(!file.isEmpty());
        Rig rig;
        rig.sink.keepPictures = true;
        QVERIFY(rig.player.TryOpen(file, &rig.sink));
        QCOMPARE(rig.frameW, portraitmedia::kUprightWidth);
        QCOMPARE(rig.frameH, portraitmedia::kUprightHeight);
        QVERIFY(rig.runToEnd());
        QCOMPARE(int(rig.sink.shown().size()), 10);
        const QImage last = rig.sink.picture();
        QCOMPARE(last.size(), QSize(portraitmedia::kUprightWidth, portraitmedia::kUprightHeight));
        const QString why = portraitmedia::uprightProblem(last);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const AVRational sar = rig.sink.sar();
        QVERIFY2(sar.num == sar.den || sar.num == 0, qPrintable(QStringLiteral("%1:%2").arg(sar.num).arg(sar.den)));
    }

    // Stop with wait returns after every thread has ended; nothing of the playback comes after
    // psStop, and the panel is told to show no picture.
    void stopWaitsForThreads_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("audio");
        QTest::newRow("playing") << false << int(Audio::None);
        QTest::newRow("paused") << true << int(Audio::None);
        QTest::newRow("playing on the sound clock") << false << int(Audio::Fake);
        QTest::newRow("paused on the sound clock") << true << int(Audio::Fake);
    }
    void stopWaitsForThreads()
    {
        QFETCH(bool, paused);
        QFETCH(int, audio);
        Rig rig{Audio(audio)};
        QVERIFY(rig.player.TryOpen(avClip(), &rig.sink));
        QVERIFY(rig.runUntil([&] { return rig.positions.size() >= 3; }, 10000, Audio(audio) == Audio::Fake));
        if (paused)
            rig.player.Pause();
        QVERIFY(rig.player.RunningThreads() > 0);
        rig.player.Stop(true);
        QCOMPARE(rig.player.RunningThreads(), 0);
        QVERIFY(!rig.player.IsPlaying());
        QVERIFY(rig.sink.FCleared > 0);
        const size_t count = rig.positions.size();
        for (int i = 0; i < 50; ++i)
            rig.clock.Advance(100000);
        rig.settle();
        QCOMPARE(rig.events.last(), QStringLiteral("stop"));
        QCOMPARE(rig.events.count(QStringLiteral("stop")), 1);
        QCOMPARE(rig.positions.size(), count);
        // A second stop reports nothing more.
        rig.player.Stop(true);
        rig.settle();
        QCOMPARE(rig.events.count(QStringLiteral("stop")), 1);
    }

    // Files the player cannot play: OnOpenFailed with a reason naming the file, no thread left,
    // nothing else reported.
    void badFilesFail_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << QDir(testmedia::dataDir()).absoluteFilePath("player_missing.mp4");
        QTest::newRow("empty") << fileWith("player_empty.mp4", {});
        QTest::newRow("text") << fileWith("player_text.mp4", "not a video at all\n");
        QTest::newRow("mp4 cut before its index") << fileWith("player_cut.mp4", head(avClip(), 0.5));
        QTest::newRow("no name") << QString();
    }
    void badFilesFail()
    {
        QFETCH(QString, file);
        Rig rig;
        QVERIFY(!rig.player.TryOpen(file, &rig.sink));
        QCOMPARE(rig.events, QStringList{"failed"});
        QVERIFY(!rig.player.LastErrMsg().isEmpty());
        if (!file.isEmpty())
            QVERIFY2(rig.player.LastErrMsg().contains(QFileInfo(file).fileName()),
                     qPrintable(rig.player.LastErrMsg()));
        QCOMPARE(rig.player.RunningThreads(), 0);
        QVERIFY(!rig.player.IsPlaying());
        rig.settle();
        QCOMPARE(rig.events, QStringList{"failed"});
        // The next file plays.
        QVERIFY(rig.player.TryOpen(oneFrame(), &rig.sink));
        QVERIFY(rig.runToEnd());
    }

    // A file cut short plays what it has and ends; a file deleted while it plays ends too.
    void damagedOrVanishingFileEnds_data()
    {
        QTest::addColumn<bool>("deleteWhilePlaying");
        QTest::newRow("cut short") << false;
        QTest::newRow("deleted while playing") << true;
    }
    void damagedOrVanishingFileEnds()
    {
        QFETCH(bool, deleteWhilePlaying);
        const QString ts = testmedia::fixture(
            QStringLiteral("player_ts.ts"),
            {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
             "sine=duration=3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
        QVERIFY(!ts.isEmpty());
        const QString file = deleteWhilePlaying ? fileWith("player_gone.ts", head(ts, 1.0))
                                                : fileWith("player_short.ts", head(ts, 0.4));
        Rig rig;
        QVERIFY(rig.player.TryOpen(file, &rig.sink));
        QVERIFY(rig.runUntil([&] { return !rig.positions.empty(); }));
        if (deleteWhilePlaying)
            QVERIFY(QFile::remove(file));
        QVERIFY(rig.runToEnd());
        QVERIFY(rising(rig.positions));
        if (!deleteWhilePlaying)
            QVERIFY(rig.positions.back() < 2000000);
    }

    // Commands in any order, quickly, without the clock moving: no hang, no stray thread, and
    // the events of each playback end with its stop.
    void quickCommandSequences_data()
    {
        QTest::addColumn<QString>("commands");
        QTest::newRow("pause stop") << "PS";
        QTest::newRow("pause resume pause resume stop") << "PRPRS";
        QTest::newRow("resume without pause, step while playing") << "RTS";
        QTest::newRow("stop stop pause resume") << "SSPR";
        QTest::newRow("pause step step stop") << "PTTS";
        QTest::newRow("reopen while paused") << "POS";
        QTest::newRow("stop without wait, reopen") << "sOS";
        QTest::newRow("destroyed while playing") << "O";
        QTest::newRow("destroyed while paused") << "P";
    }
    void quickCommandSequences()
    {
        QFETCH(QString, commands);
        for (int audio : {int(Audio::None), int(Audio::Fake)}) {
            auto rig = std::make_unique<Rig>(Audio(audio));
            QVERIFY(rig->player.TryOpen(avClip(), &rig->sink));
            for (QChar c : commands) {
                switch (c.toLatin1()) {
                case 'P':
                    rig->player.Pause();
                    break;
                case 'R':
                    rig->player.Resume();
                    break;
                case 'T':
                    rig->player.Step();
                    break;
                case 'S':
                    rig->player.Stop(true);
                    break;
                case 's':
                    rig->player.Stop(false);
                    break;
                case 'O':
                    QVERIFY(rig->player.TryOpen(avClip(), &rig->sink));
                    break;
                }
                rig->clock.Advance(1000);
            }
            if (commands.endsWith(QLatin1Char('S'))) {
                QCOMPARE(rig->player.RunningThreads(), 0);
                rig->settle();
                QCOMPARE(rig->events.last(), QStringLiteral("stop"));
                QVERIFY(!rig->player.IsPlaying());
            }
            rig.reset(); // a playback still open ends with its player
        }
    }
};

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"
