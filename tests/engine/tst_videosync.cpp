// The pictures the encoder gets: copies, drops and output time stamps of the frame-rate
// conversion, single steps and whole streams at the rates met in real files.

#include "engine/task/VideoSync.h"

#include <QtTest>

using namespace vidmaro::engine::task;

// Lets Sync serve as a data column type in addColumn and QFETCH below.
Q_DECLARE_METATYPE(vidmaro::engine::task::Sync)

namespace {

// A stream of `count` pictures at inRate through the decision at outRate; the encoded count.
int64_t encodedPictures(Sync mode, AVRational inRate, AVRational outRate, int count)
{
    VideoSyncState s;
    s.mode = mode;
    // A rate of n/d pictures per second gives a tick of d/n seconds, so picture i has time stamp i
    // in ptb; 30000/1001 input gives ptb 1001/30000. The same inversion turns the output rate into
    // the encoder's tick etb.
    const AVRational ptb{inRate.den, inRate.num};
    const AVRational etb{outRate.den, outRate.num};
    int64_t encoded = 0;
    for (int i = 0; i < count; ++i) {
        // Each picture's time is converted to output ticks and lasts one input period in those
        // ticks; the trailing 0 passes no known length, as in the step row for an unknown length.
        const VideoSyncStep step =
            videoSyncStep(s, syncTicks(i, ptb, etb), syncDuration(inRate, etb, 0), etb, 0);
        // A skipped picture adds nothing and leaves nextPts where it was.
        if (step.tooLarge)
            continue;
        // The step leaves nextPts on the due tick in constant mode (the gap row ends at 5 after 6
        // copies), so the caller advances it by what was actually encoded.
        encoded += step.copies;
        s.nextPts += step.copies;
        // Once anything has been emitted, the single-stream mode stops aligning to the first
        // picture and behaves as constant rate, as the two Vscfr rows of step_data show.
        s.anyOut = s.anyOut || step.copies > 0;
    }
    // Constant-rate modes add the end-of-stream repeats that endOfStreamRepeats draws from the
    // lastNb0 history; variable rate adds none.
    return encoded + (mode == Sync::Vfr ? 0 : endOfStreamRepeats(s));
}

} // namespace

class TestVideoSync : public QObject {
    Q_OBJECT
private slots:
    // Each row is one decision at a tick of 1/25 s: the state before (mode, nextPts, anyOut), the
    // picture's time and length in ticks and the known file length in seconds, then the expected
    // copies, repeats of the previous picture, nextPts afterwards and the too-large flag.
    void step_data()
    {
        QTest::addColumn<Sync>("mode");
        QTest::addColumn<qint64>("nextPts");
        QTest::addColumn<bool>("anyOut");
        QTest::addColumn<double>("ticks");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("knownSeconds");
        QTest::addColumn<qint64>("copies");
        QTest::addColumn<qint64>("repeats");
        QTest::addColumn<qint64>("nextAfter");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("constant, on time") << Sync::Cfr << qint64(5) << true << 5.0 << 1.0 << 0.0 << qint64(1)
                                           << qint64(0) << qint64(5) << false;
        // Picture at tick 10 while tick 5 is due: ticks 5 through 10 are six copies, four of which
        // count as repeats of the last picture.
        QTest::newRow("constant, a gap of five: the last picture fills four")
            << Sync::Cfr << qint64(5) << true << 10.0 << 1.0 << 0.0 << qint64(6) << qint64(4) << qint64(5) << false;
        // Due at 5 but stamped 2.5, so 2.5 ticks early drops it; in the next row a lead of only
        // 0.4 ticks keeps it.
        QTest::newRow("constant, too early: dropped")
            << Sync::Cfr << qint64(5) << true << 2.5 << 1.0 << 0.0 << qint64(0) << qint64(0) << qint64(5) << false;
        QTest::newRow("constant, a little early: kept")
            << Sync::Cfr << qint64(5) << true << 4.6 << 1.0 << 0.0 << qint64(1) << qint64(0) << qint64(5) << false;
        QTest::newRow("variable, late: the time stamp follows")
            << Sync::Vfr << qint64(5) << true << 9.0 << 1.0 << 0.0 << qint64(1) << qint64(0) << qint64(9) << false;
        // Variable mode drops a picture at tick 4 lasting 0.3 ticks when tick 5 is already due; a
        // late one (previous row) instead moves nextPts up to its own tick 9.
        QTest::newRow("variable, colliding: dropped")
            << Sync::Vfr << qint64(5) << true << 4.0 << 0.3 << 0.0 << qint64(0) << qint64(0) << qint64(5) << false;
        // With nothing emitted yet, Vscfr jumps to the first picture's tick 12 instead of filling
        // ticks 0 to 11.
        QTest::newRow("start of a single-stream file: begins at the first picture")
            << Sync::Vscfr << qint64(0) << false << 12.0 << 1.0 << 0.0 << qint64(1) << qint64(0) << qint64(12)
            << false;
        // Once output exists, Vscfr fills from tick 13 to 16 like constant mode: four copies, two
        // of them repeats.
        QTest::newRow("single-stream file later on: constant")
            << Sync::Vscfr << qint64(13) << true << 16.0 << 1.0 << 0.0 << qint64(4) << qint64(2) << qint64(13)
            << false;
        // A damaged time stamp places a picture 100 s into a 3 s file: not hours of one picture.
        QTest::newRow("gap to a picture far past a known end")
            << Sync::Cfr << qint64(0) << true << 2500.0 << 1.0 << 3.0 << qint64(2501) << qint64(2499) << qint64(0)
            << true;
        // With the known length 0 the same gap is not flagged.
        QTest::newRow("the same gap, the length unknown: filled")
            << Sync::Cfr << qint64(0) << true << 2500.0 << 1.0 << 0.0 << qint64(2501) << qint64(2499) << qint64(0)
            << false;
    }
    void step()
    {
        QFETCH(Sync, mode);
        QFETCH(qint64, nextPts);
        QFETCH(bool, anyOut);
        QFETCH(double, ticks);
        QFETCH(double, duration);
        QFETCH(double, knownSeconds);
        VideoSyncState s;
        s.mode = mode;
        s.nextPts = nextPts;
        s.anyOut = anyOut;
        // The output tick is fixed at 1/25 s for all rows, so knownSeconds 3 means 75 ticks.
        const VideoSyncStep got = videoSyncStep(s, ticks, duration, AVRational{1, 25}, knownSeconds);
        QTEST(qint64(got.copies), "copies");
        QTEST(qint64(got.repeatsOfLast), "repeats");
        // Read from the state after the call, since the step moves nextPts only in some cases.
        QTEST(qint64(s.nextPts), "nextAfter");
        QTEST(got.tooLarge, "tooLarge");
        // Each step records its repeats of the last picture at the front of lastNb0, the history
        // endOfStreamRepeats reads.
        QCOMPARE(qint64(s.lastNb0[0]), qint64(got.repeatsOfLast));
    }

    void streams_data()
    {
        QTest::addColumn<Sync>("mode");
        QTest::addColumn<int>("inNum");
        QTest::addColumn<int>("inDen");
        QTest::addColumn<int>("outNum");
        QTest::addColumn<int>("outDen");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<qint64>("encoded");
        // Two seconds of pictures; the counts are the ffmpeg tool's for the same conversion
        // (testsrc2 of 2 s at the input rate, "-r" the output rate, MPEG-4 in MP4; "-vsync vfr"
        // for the variable rows). Dropping lags up to 1.1 pictures behind, hence 52 for 50.
        QTest::newRow("25 to 25") << Sync::Cfr << 25 << 1 << 25 << 1 << 50 << qint64(50);
        // 60 pictures at 29.97 per second converted to 25: the drops leave 52 rather than the
        // exact 50, the lag described above.
        QTest::newRow("NTSC to PAL") << Sync::Cfr << 30000 << 1001 << 25 << 1 << 60 << qint64(52);
        // 48 film pictures are stretched to 50 by copies.
        QTest::newRow("film to PAL") << Sync::Cfr << 24 << 1 << 25 << 1 << 48 << qint64(50);
        QTest::newRow("50 to 25") << Sync::Cfr << 50 << 1 << 25 << 1 << 100 << qint64(52);
        QTest::newRow("PAL to NTSC") << Sync::Cfr << 25 << 1 << 30000 << 1001 << 50 << qint64(60);
        QTest::newRow("variable keeps every picture at its own rate") << Sync::Vfr << 25 << 1 << 25 << 1 << 50
                                                                      << qint64(50);
        // At 50 in and 25 out, pictures collide with the tick before them, leaving 51 of 100.
        QTest::newRow("variable drops the ones that collide") << Sync::Vfr << 50 << 1 << 25 << 1 << 100
                                                              << qint64(51);
    }
    void streams()
    {
        QFETCH(Sync, mode);
        QFETCH(int, inNum);
        QFETCH(int, inDen);
        QFETCH(int, outNum);
        QFETCH(int, outDen);
        QFETCH(int, pictures);
        QFETCH(qint64, encoded);
        // Rates are rebuilt as AVRational from their numerator and denominator columns.
        const qint64 got = encodedPictures(mode, {inNum, inDen}, {outNum, outDen}, pictures);
        QCOMPARE(got, encoded);
    }

    void ticksAndDurations()
    {
        // Exact halves are nudged up, so 0.5 of a tick rounds to 1 as in the tool.
        QVERIFY(syncTicks(1800, {1, 90000}, {1, 25}) > 0.5);
        // 1800 at 1/90000 s is 0.02 s, exactly half a 1/25 s tick; llrint gives 1 here because the
        // value was nudged above 0.5.
        QCOMPARE(llrint(syncTicks(1800, {1, 90000}, {1, 25})), 1LL);
        // Negative halves are nudged away from zero as well.
        QVERIFY(syncTicks(-1800, {1, 90000}, {1, 25}) < -0.5);
        QCOMPARE(syncTicks(0, {1, 90000}, {1, 25}), 0.0);
        // 3600 is exactly one tick and still comes out above 1.0.
        QCOMPARE(syncTicks(3600, {1, 90000}, {1, 25}) > 1.0, true);
        QCOMPARE(syncDuration({25, 1}, {1, 25}, 0), 1.0);
        QCOMPARE(syncDuration({50, 1}, {1, 25}, 0), 0.5);
        // 10 per second would last 2.5 ticks, but the duration is capped at one tick.
        QCOMPARE(syncDuration({10, 1}, {1, 25}, 0), 1.0); // at most one tick
        // A nonzero third argument is the picture's own length and replaces the rate-derived one.
        QCOMPARE(syncDuration({25, 1}, {1, 25}, 3), 3.0);  // the picture's own length
        // A zero rate yields a zero duration.
        QCOMPARE(syncDuration({0, 1}, {1, 25}, 0), 0.0);
        VideoSyncState s;
        // A fresh state has no repeat history and adds nothing at the end.
        QCOMPARE(qint64(endOfStreamRepeats(s)), qint64(0));
        s.lastNb0[0] = 2;
        s.lastNb0[1] = 5;
        s.lastNb0[2] = 3;
        // With the history 2, 5, 3 the end adds 3 repeats.
        QCOMPARE(qint64(endOfStreamRepeats(s)), qint64(3));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestVideoSync)
#include "tst_videosync.moc"
