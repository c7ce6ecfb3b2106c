// The pure decisions about damaged input: how a packet's time stamps are corrected (the file's
// start, wraps, jumps between and within streams, impossible values), how a stream's clock moves
// while it is decoded or copied, and what a task says when reads of its input failed.

#include "engine/InputClock.h"
#include "engine/ReadLoss.h"

#include <QtTest>

using namespace vidmaro::engine;

namespace {

// Packets go into correctPacket in this 90 kHz time base, while FileClock fields and table columns
// are in µs. That is why the test compares file.lastDts with d * 100 / 9.
constexpr AVRational kTs{1, 90000};
constexpr int64_t kSecond = 1000000;

// µs in MPEG-TS ticks (90 kHz).
int64_t ticks(int64_t us)
{
    // One µs is 0.09 ticks, so 1 s gives 1000000 * 9 / 100 = 90000 ticks. kNoStamp passes through
    // unchanged, so a missing stamp stays missing. Division truncates, e.g. 11 µs gives 0 ticks,
    // so comparisons allow two ticks of slack.
    return us == kNoStamp ? kNoStamp : us * 9 / 100;
}

} // namespace

// Each _data slot declares columns and rows, and QtTest runs its paired slot once per row,
// fetching that row's values. Slots without a _data partner each run a single scenario.
class TestInputClock : public QObject {
    Q_OBJECT
private slots:
    void correctPacket_data();
    void correctPacket();
    void startOfStreamsInUse_data();
    void startOfStreamsInUse();
    void firstDtsGuess_data();
    void firstDtsGuess();
    void beginPacket_data();
    void beginPacket();
    void pictureDuration_data();
    void pictureDuration();
    void copiedSoundDuration_data();
    void copiedSoundDuration();
    void decodedPictureStream();
    void soundAndCopiedStreams();
    void wrongDecoderRateStretchesThePictures();
    void inputFrameRate_data();
    void inputFrameRate();
    void endsFarShort_data();
    void endsFarShort();
    void readLossWarning_data();
    void readLossWarning();
};

// Rows differ by whether the file has discontinuities, where the file and the stream stand, and
// the packet's stamps. The expected report lists the PacketCorrection flags in the fixed order the
// test builds them: start, wrap, between, within, dts, pts. In "offset only", the packet at pts
// 3.6 s and dts 3.5 s with offset -1.4 s lands at 2.2 s and 2.1 s. The offset stays as it was and
// no flag is set.
void TestInputClock::correctPacket_data()
{
    // The packet's stamps and the records before, in µs (the packet in 90 kHz ticks of them);
    // then the stamps, offset and last dts after, and what the correction reports.
    QTest::addColumn<bool>("discont");
    QTest::addColumn<qint64>("startTime");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("lastDts");
    QTest::addColumn<qint64>("nextDts");
    QTest::addColumn<qint64>("streamPts"); // where the stream is (its current pts)
    QTest::addColumn<qint64>("startInUse");
    QTest::addColumn<qint64>("pts");
    QTest::addColumn<qint64>("dts");
    QTest::addColumn<qint64>("wantPts");
    QTest::addColumn<qint64>("wantDts");
    QTest::addColumn<qint64>("wantOffset");
    QTest::addColumn<QString>("report"); // the fields of the correction that are set

    // A short name so rows can mark a missing stamp or record.
    const qint64 no = kNoStamp;
    const qint64 s = kSecond;
    // A TS whose clock starts at 1.4 s: the offset takes it to 0.
    QTest::newRow("offset only") << true << 14 * s / 10 << -14 * s / 10 << qint64(2 * s)
                                 << qint64(21 * s / 10) << qint64(2 * s) << no << qint64(36 * s / 10)
                                 << qint64(35 * s / 10) << qint64(22 * s / 10) << qint64(21 * s / 10)
                                 << -14 * s / 10 << "";
    // The last dts is 0.1 s and the packet is at 8855 s. The offset becomes -(8855 - 0.1) s, so
    // the packet lands on the last dts and "between" is reported.
    QTest::newRow("jump between streams beyond 10 s")
        << true << qint64(0) << qint64(0) << qint64(s / 10) << no << no << no << qint64(8855 * s)
        << qint64(8855 * s) << qint64(s / 10) << qint64(s / 10) << -(8855 * s - s / 10) << "between";
    // A 9 s gap from the last dts (1 s to 10 s) is left alone. The between-stream jump starts
    // somewhere between 9 and 8854.9 s.
    QTest::newRow("jump between streams of 9 s kept")
        << true << qint64(0) << qint64(0) << qint64(s) << no << no << no << qint64(10 * s) << qint64(10 * s)
        << qint64(10 * s) << qint64(10 * s) << qint64(0) << "";
    // With no last dts there is nothing to measure a jump against, so the 8855 s packet stays
    // where it is.
    QTest::newRow("last dts unknown")
        << true << qint64(0) << qint64(0) << no << no << no << no << qint64(8855 * s) << qint64(8855 * s)
        << qint64(8855 * s) << qint64(8855 * s) << qint64(0) << "";
    // Before the file's first packet the last dts is 0: a first packet far from 0 is taken there.
    QTest::newRow("first packet of the file far from 0")
        << true << qint64(0) << qint64(0) << qint64(FileClock().lastDts) << no << no << no << qint64(20 * s)
        << qint64(20 * s) << qint64(0) << qint64(0) << -20 * s << "between";
    // A first packet 5 s from the default last dts of 0 is kept, unlike the 20 s row above.
    QTest::newRow("first packet of the file near 0")
        << true << qint64(0) << qint64(0) << qint64(FileClock().lastDts) << no << no << no << qint64(5 * s)
        << qint64(5 * s) << qint64(5 * s) << qint64(5 * s) << qint64(0) << "";
    // Same stamps as the 8855 s jump row, but without discontinuities the packet keeps its stamps
    // and the offset stays 0.
    QTest::newRow("no jumps between streams without discontinuities")
        << false << qint64(0) << qint64(0) << qint64(s / 10) << no << no << no << qint64(8855 * s)
        << qint64(8855 * s) << qint64(8855 * s) << qint64(8855 * s) << qint64(0) << "";
    // The stream expects 1 s and the packet comes at 8856 s. The offset becomes -8855 s, so the
    // packet lands on the stream's next dts, and the jump counts as "within" rather than
    // "between".
    QTest::newRow("jump within the stream beyond 10 s")
        << true << qint64(0) << qint64(0) << qint64(s) << qint64(s) << qint64(s) << no << qint64(8856 * s)
        << qint64(8856 * s) << qint64(s) << qint64(s) << -(8855 * s) << "within";
    // A jump backwards is corrected the same way. The stream expects 100 s and the packet is at 2
    // s, so the offset becomes +98 s.
    QTest::newRow("jump back within the stream beyond 10 s")
        << true << qint64(0) << qint64(0) << qint64(100 * s) << qint64(100 * s) << qint64(100 * s) << no
        << qint64(2 * s) << qint64(2 * s) << qint64(100 * s) << qint64(100 * s) << qint64(98 * s) << "within";
    // The stream is at 1.04 s, the packet 0.96 s behind that: taken to where it was expected.
    QTest::newRow("behind the stream's position")
        << true << qint64(0) << qint64(0) << qint64(s) << qint64(104 * s / 100) << qint64(104 * s / 100) << no
        << qint64(8 * s / 100) << qint64(8 * s / 100) << qint64(104 * s / 100) << qint64(104 * s / 100)
        << qint64(96 * s / 100) << "within";
    // The stream's pts is 1.08 s and the packet is at 1 s, only 0.08 s behind. That is under the
    // 0.1 s limit, so it is neither moved nor reported.
    QTest::newRow("less than 0.1 s behind kept")
        << true << qint64(0) << qint64(0) << qint64(s) << qint64(s) << qint64(108 * s / 100) << no
        << qint64(s) << qint64(s) << qint64(s) << qint64(s) << qint64(0) << "";
    // The packet is 31 hours from the last dts of 1 s. With no discontinuities to explain it, both
    // stamps become kNoStamp and the offset stays 0.
    QTest::newRow("30 h away without discontinuities: dropped")
        << false << qint64(0) << qint64(0) << qint64(s) << qint64(s) << qint64(s) << no
        << qint64(31 * 3600 * s) << qint64(31 * 3600 * s) << no << no << qint64(0) << "dts pts";
    // Only the far pts is dropped. The 2 s dts is plausible and stays, and the report holds just
    // "pts".
    QTest::newRow("only the pts 30 h away: it is dropped")
        << false << qint64(0) << qint64(0) << qint64(s) << qint64(s) << qint64(s) << no
        << qint64(31 * 3600 * s) << qint64(2 * s) << no << qint64(2 * s) << qint64(0) << "pts";
    // 29 hours is still accepted. Together with the 31 h rows, this puts the limit for dropping
    // between the two.
    QTest::newRow("29 h away without discontinuities: kept")
        << false << qint64(0) << qint64(0) << qint64(s) << qint64(s) << qint64(s) << no
        << qint64(29 * 3600 * s) << qint64(29 * 3600 * s) << qint64(29 * 3600 * s) << qint64(29 * 3600 * s)
        << qint64(0) << "";
    // The file starts with stale sound at 1.4 s, the streams in use at 8856.4 s.
    QTest::newRow("start of the streams in use")
        << true << 14 * s / 10 << -14 * s / 10 << no << no << no << 88564 * s / 10 << 88564 * s / 10
        << 88564 * s / 10 << qint64(0) << qint64(0) << -88564 * s / 10 << "start";
    // When the start of the streams in use equals the file's start (1.4 s), there is nothing to
    // move. The packet just gets the offset and lands at 0.
    QTest::newRow("start not moved when it is the earliest")
        << true << 14 * s / 10 << -14 * s / 10 << no << no << no << 14 * s / 10 << 14 * s / 10 << 14 * s / 10
        << qint64(0) << qint64(0) << -14 * s / 10 << "";
    // The offset (-2.4 s) is no longer the negated start time (-1.4 s), so the start is not moved.
    // The packet at 8856.4 s only gets the existing offset and lands at 8854.0 s.
    QTest::newRow("start not moved after a correction or -ss")
        << true << 14 * s / 10 << -24 * s / 10 << no << no << no << 88564 * s / 10 << 88564 * s / 10
        << 88564 * s / 10 << 88540 * s / 10 << 88540 * s / 10 << -24 * s / 10 << "";
    // Without discontinuities the start stays too. With offset -1.4 s, the packet at 8856.4 s
    // lands at 8855.0 s.
    QTest::newRow("start not moved without discontinuities")
        << false << 14 * s / 10 << -14 * s / 10 << no << no << no << 88564 * s / 10 << 88564 * s / 10
        << 88564 * s / 10 << 88550 * s / 10 << 88550 * s / 10 << -14 * s / 10 << "";
    // 33-bit clock: 95443.7 s is one wrap. A stamp more than half a wrap after the start lies one
    // wrap before it.
    const qint64 wrapUs = (qint64(1) << 33) * 100 / 9;
    // The start is 8856 s and the packet is half a wrap plus 10 s after it. One wrap (about
    // 95443.7 s) is subtracted before the offset of -8856 s, leaving 10 s minus half a wrap, about
    // -47711.9 s.
    QTest::newRow("more than half a wrap after the start: one wrap back")
        << true << 8856 * s << -8856 * s << no << no << no << 8856 * s << 8856 * s + wrapUs / 2 + 10 * s
        << 8856 * s + wrapUs / 2 + 10 * s << 8856 * s + wrapUs / 2 + 10 * s - wrapUs - 8856 * s
        << 8856 * s + wrapUs / 2 + 10 * s - wrapUs - 8856 * s << -8856 * s << "wrap";
    // Ten seconds under half a wrap after the start, nothing is unwrapped. After the offset the
    // packet sits at half a wrap minus 10 s, about 47711.9 s.
    QTest::newRow("within half a wrap of the start: kept")
        << true << 8856 * s << -8856 * s << no << no << no << 8856 * s << 8856 * s + wrapUs / 2 - 10 * s
        << 8856 * s + wrapUs / 2 - 10 * s << wrapUs / 2 - 10 * s << wrapUs / 2 - 10 * s << -8856 * s << "";
    // A packet with neither stamp changes nothing. The last dts keeps its 1 s, which the else
    // branch of the test checks.
    QTest::newRow("no time stamps") << true << qint64(0) << qint64(0) << qint64(s) << qint64(s) << qint64(s)
                                    << no << no << no << no << no << qint64(0) << "";
    // A stamp at the end of the range (given in ticks): the offset saturates instead of
    // overflowing, and the stamp is dropped as impossible.
    QTest::newRow("absurd stamp") << false << qint64(0) << qint64(s) << qint64(s) << qint64(s) << qint64(s)
                                  << no << qint64(INT64_MAX - 10) << qint64(INT64_MAX - 10) << no << no
                                  << qint64(s) << "dts pts";
}

// Builds a file clock and a stream clock from the row's records and runs correctPacket once on the
// packet's ticks. It then checks the reported flags, the corrected stamps, the offset and the
// file's last dts against the row.
void TestInputClock::correctPacket()
{
    QFETCH(bool, discont);
    QFETCH(qint64, startTime);
    QFETCH(qint64, offset);
    QFETCH(qint64, lastDts);
    QFETCH(qint64, nextDts);
    QFETCH(qint64, streamPts);
    QFETCH(qint64, startInUse);
    QFETCH(qint64, pts);
    QFETCH(qint64, dts);
    QFETCH(qint64, wantPts);
    QFETCH(qint64, wantDts);
    QFETCH(qint64, wantOffset);
    QFETCH(QString, report);

    FileClock file;
    file.discontinuities = discont;
    file.startTime = startTime;
    file.offset = offset;
    file.lastDts = lastDts;
    StreamClock stream;
    stream.timeBase = kTs;
    // Starts the stream's dts at the expected next dts, so both records agree before the packet
    // arrives.
    stream.wrapBits = discont ? 33 : 64; // MPEG-TS/PS count in 33 bits
    stream.nextDts = nextDts;
    stream.pts = streamPts;
    stream.dts = nextDts;
    // Stamps beyond what the 90 kHz ticks hold are given in ticks directly.
    int64_t p = QByteArray(QTest::currentDataTag()) == "absurd stamp" ? pts : ticks(pts);
    // The dts is chosen by the same tag test as the pts above, so the absurd row gives raw tick
    // values for both stamps.
    int64_t d = QByteArray(QTest::currentDataTag()) == "absurd stamp" ? dts : ticks(dts);
    // The corrections land in p and d themselves, and the checks below read them back. The file
    // clock's offset and last dts also change through the reference.
    const PacketCorrection c = vidmaro::engine::correctPacket(file, stream, startInUse, p, d);

    QStringList got;
    if (c.startMovedBy)
        got << "start";
    if (c.unwrapped)
        got << "wrap";
    if (c.jumpBetween)
        got << "between";
    if (c.jumpWithin)
        got << "within";
    if (c.dtsDropped)
        got << "dts";
    if (c.ptsDropped)
        got << "pts";
    // The joined flags must match the row's report exactly, so an extra or missing flag fails the
    // row. An empty string means no flag was set.
    QCOMPARE(got.join(' '), report);
    // Two ticks of rounding through µs.
    QVERIFY2(wantPts == kNoStamp ? p == kNoStamp : std::abs(p - ticks(wantPts)) <= 2,
             qPrintable(QStringLiteral("pts %1, wanted %2").arg(p).arg(ticks(wantPts))));
    // Stamps are compared in ticks. A row expecting kNoStamp requires the stamp to be dropped, not
    // just moved near zero.
    QVERIFY2(wantDts == kNoStamp ? d == kNoStamp : std::abs(d - ticks(wantDts)) <= 2,
             qPrintable(QStringLiteral("dts %1, wanted %2").arg(d).arg(ticks(wantDts))));
    // Compared in µs with 20 µs of slack, close to the two ticks allowed for the stamps (2 ticks
    // are about 22 µs).
    QVERIFY2(std::abs(file.offset - wantOffset) <= 20,
             qPrintable(QStringLiteral("offset %1, wanted %2").arg(file.offset).arg(wantOffset)));
    // The file's last dts follows every packet that keeps one.
    if (d != kNoStamp)
        QVERIFY(std::abs(file.lastDts - d * 100 / 9) <= 20);
    else
        QCOMPARE(file.lastDts, lastDts);
}

// Rows for the earliest known start among several streams, with kNoStamp when none is known.
void TestInputClock::startOfStreamsInUse_data()
{
    QTest::addColumn<QList<qint64>>("starts");
    QTest::addColumn<qint64>("want");
    const qint64 no = kNoStamp;
    QTest::newRow("none") << QList<qint64>{} << no;
    QTest::newRow("all unknown") << QList<qint64>{no, no} << no;
    // The negative start -3 wins, so known starts are compared by value, not by sign.
    QTest::newRow("earliest") << QList<qint64>{5, -3, 9} << qint64(-3);
    QTest::newRow("unknown left out") << QList<qint64>{no, 7} << qint64(7);
}

void TestInputClock::startOfStreamsInUse()
{
    QFETCH(QList<qint64>, starts);
    QFETCH(qint64, want);
    std::vector<int64_t> v(starts.begin(), starts.end());
    // The list is copied into a vector to pass a raw pointer and a count. The empty "none" row
    // passes a count of 0.
    QCOMPARE(vidmaro::engine::startOfStreamsInUse(v.data(), int(v.size())), int64_t(want));
}

// Rows follow the delay in frames times one frame's duration, negated. Two frames at 25 fps are 2
// × 40000 µs, giving -80000. One frame at 25/26 fps lasts 26/25 s, giving -1040000. An unknown
// rate or a zero denominator gives 0.
void TestInputClock::firstDtsGuess_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::addColumn<qint64>("want");
    QTest::newRow("no delay") << 0 << 25 << 1 << qint64(0);
    QTest::newRow("two frames at 25 fps") << 2 << 25 << 1 << qint64(-80000);
    QTest::newRow("one frame at 25/26 fps") << 1 << 25 << 26 << qint64(-1040000);
    QTest::newRow("unknown rate") << 1 << 0 << 0 << qint64(0);
    QTest::newRow("rate without denominator") << 1 << 25 << 0 << qint64(0);
}

void TestInputClock::firstDtsGuess()
{
    QFETCH(int, delay);
    QFETCH(int, num);
    QFETCH(int, den);
    QFETCH(qint64, want);
    QCOMPARE(vidmaro::engine::firstDtsGuess(delay, AVRational{num, den}), int64_t(want));
}

// Every row passes the guess of -80000 µs. The columns give the first packet's stamps in µs and
// the stream's dts, pts and next pts after beginPacket.
void TestInputClock::beginPacket_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<qint64>("pts"); // µs, of the stream's first packet
    QTest::addColumn<qint64>("dts");
    QTest::addColumn<qint64>("wantDts");
    QTest::addColumn<qint64>("wantPts");
    QTest::addColumn<qint64>("wantNextPts");
    const qint64 no = kNoStamp;
    // A decoded picture: its pts comes from the decoder, so the guess (-80 ms, 0) stays for pts.
    QTest::newRow("decoded picture") << true << true << qint64(120000) << qint64(40000) << qint64(40000)
                                     << qint64(0) << qint64(0);
    QTest::newRow("decoded sound") << false << true << qint64(40000) << qint64(40000) << qint64(40000)
                                   << qint64(40000) << qint64(40000);
    // A copied picture without a dts starts from its pts plus the guess: 120000 - 80000 = 40000 µs
    // for dts, pts and next pts alike.
    QTest::newRow("copied picture starts at its pts")
        << true << false << qint64(120000) << no << qint64(-80000 + 120000) << qint64(-80000 + 120000)
        << qint64(-80000 + 120000);
    // With no dts in a decoded picture, the dts falls back to the guess itself (-80000). The pts
    // stays at 0 as in the first row.
    QTest::newRow("decoded picture without dts")
        << true << true << qint64(120000) << no << qint64(-80000) << qint64(0) << qint64(0);
}

void TestInputClock::beginPacket()
{
    QFETCH(bool, video);
    QFETCH(bool, decoded);
    QFETCH(qint64, pts);
    QFETCH(qint64, dts);
    QFETCH(qint64, wantDts);
    QFETCH(qint64, wantPts);
    QFETCH(qint64, wantNextPts);
    StreamClock s;
    s.timeBase = kTs;
    s.video = video;
    s.decoded = decoded;
    // The packet goes in as 90 kHz ticks, but the checks below compare the clock's fields directly
    // against µs values.
    vidmaro::engine::beginPacket(s, -80000, ticks(pts), ticks(dts));
    // beginPacket marks the stream as having seen its first packet.
    QVERIFY(s.sawFirst);
    QCOMPARE(s.dts, int64_t(wantDts));
    QCOMPARE(s.nextDts, int64_t(wantDts));
    QCOMPARE(s.pts, int64_t(wantPts));
    QCOMPARE(s.nextPts, int64_t(wantNextPts));
}

// Rows for a picture's duration in µs. A packet length of its own is used as given. Otherwise one
// frame lasts den/num seconds, scaled by ticks over ticks per frame, e.g. 25 fps with 3 ticks of 2
// per frame gives 40000 × 3 / 2 = 60000.
void TestInputClock::pictureDuration_data()
{
    QTest::addColumn<qint64>("packetUs");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("ticksPerFrame");
    QTest::addColumn<qint64>("want");
    QTest::newRow("the packet's own") << qint64(33000) << 25 << 1 << 1 << 1 << qint64(33000);
    QTest::newRow("25 fps") << qint64(0) << 25 << 1 << 1 << 1 << qint64(40000);
    QTest::newRow("MPEG-2 frame at 25 fps") << qint64(0) << 25 << 1 << 2 << 2 << qint64(40000);
    QTest::newRow("MPEG-2 repeated field") << qint64(0) << 25 << 1 << 3 << 2 << qint64(60000);
    // 1001/30000 s is 33366.67 µs. The expected 33366 shows the result is truncated, not rounded.
    QTest::newRow("NTSC") << qint64(0) << 30000 << 1001 << 1 << 1 << qint64(33366);
    // A rate of 25/26 fps makes each frame last 26/25 s, so one frame is 1040000 µs.
    QTest::newRow("damaged header 25/26") << qint64(0) << 25 << 26 << 2 << 2 << qint64(1040000);
    QTest::newRow("rate unknown") << qint64(0) << 0 << 1 << 1 << 1 << qint64(0);
    // Zero ticks per frame does not divide by zero. The plain frame duration of 40000 µs is used
    // instead.
    QTest::newRow("no ticks per frame") << qint64(0) << 25 << 1 << 1 << 0 << qint64(40000);
}

void TestInputClock::pictureDuration()
{
    QFETCH(qint64, packetUs);
    QFETCH(int, num);
    QFETCH(int, den);
    QFETCH(int, ticks);
    QFETCH(int, ticksPerFrame);
    QFETCH(qint64, want);
    QCOMPARE(vidmaro::engine::pictureDuration(packetUs, AVRational{num, den}, ticks, ticksPerFrame),
             int64_t(want));
}

// Rows for a copied sound packet's duration: frame size over sample rate, falling back to the
// packet's own length when the rate is unknown.
void TestInputClock::copiedSoundDuration_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<qint64>("packetUs");
    QTest::addColumn<qint64>("want");
    // 1024 / 44100 s is 23219.95 µs, truncated to 23219.
    QTest::newRow("AAC frame at 44.1 kHz") << 1024 << 44100 << qint64(0) << qint64(23219);
    QTest::newRow("MP2 frame at 48 kHz, the packet's length ignored")
        << 1152 << 48000 << qint64(99) << qint64(24000);
    QTest::newRow("rate unknown: the packet's length") << 1024 << 0 << qint64(26000) << qint64(26000);
    QTest::newRow("nothing known") << 0 << 0 << qint64(0) << qint64(0);
}

void TestInputClock::copiedSoundDuration()
{
    QFETCH(int, frameSize);
    QFETCH(int, sampleRate);
    QFETCH(qint64, packetUs);
    QFETCH(qint64, want);
    QCOMPARE(vidmaro::engine::copiedSoundDuration(frameSize, sampleRate, packetUs), int64_t(want));
}

// A picture packet at 1 s of 40 ms, decoded with one frame of delay: the steps move the clock as
// the tool's: the packet's step by its length, a frame's by its own.
void TestInputClock::decodedPictureStream()
{
    StreamClock s;
    // With a µs time base, the stamps given to beginPacket need no conversion.
    s.timeBase = AVRational{1, 1000000};
    s.video = true;
    // A guess of one 40 ms frame of delay. The dts of 1 s is taken, and the next dts starts there.
    vidmaro::engine::beginPacket(s, -40000, 1000000, 1000000);
    QCOMPARE(s.nextDts, int64_t(1000000));
    // First step: the packet goes in, no frame yet.
    beginDecodeStep(s);
    // With true, the packet went in; no frame came out, so only the packet's 40 ms length moves
    // the expected dts.
    endVideoStep(s, true, 40000, false, kNoStamp, 0);
    // 1000000 + 40000: the packet's length added to its dts.
    QCOMPARE(s.nextDts, int64_t(1040000));
    QCOMPARE(s.pts, int64_t(0)); // no frame yet: where it was guessed
    // The next packet brings the frame of the first (pts 1.04 s, its own duration 40 ms).
    vidmaro::engine::beginPacket(s, -40000, 1080000, 1040000);
    beginDecodeStep(s);
    // The frame comes out with pts 1.04 s and a duration of 40 ms. The pts moves to the frame's
    // stamp and the next pts adds the frame's own duration.
    endVideoStep(s, true, 40000, true, 1040000, 40000);
    QCOMPARE(s.pts, int64_t(1040000));
    QCOMPARE(s.nextPts, int64_t(1080000));
    // The expected dts follows the second packet: 1040000 + 40000.
    QCOMPARE(s.nextDts, int64_t(1080000));
    // The step after a frame asks for more; none came: the clock does not move on.
    beginDecodeStep(s);
    endVideoStep(s, false, 40000, false, kNoStamp, 0);
    // A step with no packet and no frame leaves dts, pts and next dts at the last expected value
    // of 1.08 s.
    QCOMPARE(s.dts, int64_t(1080000));
    QCOMPARE(s.pts, int64_t(1080000));
    QCOMPARE(s.nextDts, int64_t(1080000));
    // Without a length the expected dts is unknown.
    beginDecodeStep(s);
    endVideoStep(s, true, 0, false, kNoStamp, 0);
    // A packet with zero length leaves the next dts unknown rather than unmoved.
    QCOMPARE(s.nextDts, kNoStamp);
}

void TestInputClock::soundAndCopiedStreams()
{
    // decoded is not set here, so this stream follows the default, which the test relies on to be
    // decoded.
    StreamClock sound;
    sound.timeBase = AVRational{1, 1000000};
    vidmaro::engine::beginPacket(sound, 0, 500000, 500000);
    QCOMPARE(sound.pts, int64_t(500000));
    beginDecodeStep(sound);
    // 1152 samples at 44100 Hz last 26122.45 µs, truncated to 26122. Both the next dts and the
    // next pts advance by that much.
    soundFrameDecoded(sound, 1152, 44100);
    QCOMPARE(sound.nextDts, int64_t(500000 + 26122));
    QCOMPARE(sound.nextPts, int64_t(500000 + 26122));
    soundFrameDecoded(sound, 0, 44100); // an empty frame moves nothing
    // A frame with zero samples or a zero sample rate adds nothing, as the unchanged next dts
    // below checks.
    soundFrameDecoded(sound, 1152, 0);
    QCOMPARE(sound.nextDts, int64_t(500000 + 26122));

    StreamClock copied;
    copied.timeBase = AVRational{1, 1000000};
    copied.decoded = false;
    vidmaro::engine::beginPacket(copied, 0, 2000000, 2000000);
    // 23219 µs is the copiedSoundDuration of an AAC frame at 44.1 kHz. The dts stays at the
    // packet's own 2 s and only the expected next dts moves.
    packetCopied(copied, 23219);
    QCOMPARE(copied.dts, int64_t(2000000));
    QCOMPARE(copied.nextDts, int64_t(2023219));
    // For a copied stream, pts mirrors dts and next pts mirrors next dts.
    QCOMPARE(copied.pts, copied.dts);
    QCOMPARE(copied.nextPts, copied.nextDts);
}

// A damaged first sequence header makes the decoder's rate 25/26 fps, so every picture is
// expected 1.04 s after the one before; the stream's real stamps (40 ms apart) lie behind that,
// and once the first picture came out of the decoder each is taken to where it was expected: the
// pictures are kept, 1.04 s apart, as the tool keeps them.
void TestInputClock::inputFrameRate_data()
{
    // FFmpeg's guess and the time stamps' rate, then the rate taken.
    QTest::addColumn<int>("guessNum");
    QTest::addColumn<int>("guessDen");
    QTest::addColumn<int>("stampNum");
    QTest::addColumn<int>("stampDen");
    QTest::addColumn<int>("wantNum");
    QTest::addColumn<int>("wantDen");
    QTest::newRow("both agree") << 25 << 1 << 25 << 1 << 25 << 1;
    // These rows replace the guess with the stamps' rate only in the two damaged ones (25/26 and
    // 25/4). Field-rate, film and millisecond stamp rates all keep the guess.
    QTest::newRow("damaged MPEG-2 extension 25/26") << 25 << 26 << 25 << 1 << 25 << 1;
    QTest::newRow("damaged rate 25/4") << 25 << 4 << 25 << 1 << 25 << 1;
    QTest::newRow("frames against fields, PAL") << 25 << 1 << 50 << 1 << 25 << 1;
    QTest::newRow("frames against fields, NTSC") << 30000 << 1001 << 60000 << 1001 << 30000 << 1001;
    QTest::newRow("film in NTSC stamps") << 24000 << 1001 << 30000 << 1001 << 24000 << 1001;
    QTest::newRow("stamps in milliseconds") << 30 << 1 << 1000 << 1 << 30 << 1;
    // With no stamp rate to compare, even the damaged 25/26 guess is kept.
    QTest::newRow("no time stamp rate") << 25 << 26 << 0 << 1 << 25 << 26;
    // Without a guess the result stays 0/1, even though the stamps give 25 fps.
    QTest::newRow("no guess") << 0 << 1 << 25 << 1 << 0 << 1;
}

void TestInputClock::inputFrameRate()
{
    QFETCH(int, guessNum);
    QFETCH(int, guessDen);
    QFETCH(int, stampNum);
    QFETCH(int, stampDen);
    QFETCH(int, wantNum);
    QFETCH(int, wantDen);
    const AVRational got = vidmaro::engine::inputFrameRate({guessNum, guessDen}, {stampNum, stampDen});
    QCOMPARE(got.num, wantNum);
    QCOMPARE(got.den, wantDen);
}

// Four packets 40 ms apart go through correctPacket, beginPacket and a decode step each, with the
// decoder claiming 1.04 s per picture. The first two keep their dts (0 and 40 ms), because no
// picture has left the decoder before their correction. Packets three and four are each 1 s behind
// the expected dts, so the offset grows by 1 s twice: 80000 becomes 1080000 and 120000 becomes
// 2120000, for an offset of 2000000.
void TestInputClock::wrongDecoderRateStretchesThePictures()
{
    FileClock file;
    file.discontinuities = true;
    file.startTime = 0;
    StreamClock s;
    s.timeBase = AVRational{1, 1000000};
    s.video = true;
    s.wrapBits = 33;
    QList<qint64> dtsOut;
    for (int i = 0; i < 4; ++i) {
        int64_t pts = (i + 1) * 40000, dts = i * 40000;
        // A start in use of 0 equals the file's start, so no row here moves the start. pts and dts
        // are corrected in place before beginPacket sees them.
        vidmaro::engine::correctPacket(file, s, 0, pts, dts);
        dtsOut << dts;
        vidmaro::engine::beginPacket(s, 0, pts, dts);
        beginDecodeStep(s);
        const bool frame = i > 0; // one frame of delay
        // Each packet advances the clock by the decoder's 1.04 s. From the second packet on, a
        // frame comes out stamped with the packet's dts.
        endVideoStep(s, true, 1040000, frame, frame ? dts : kNoStamp, 0);
        if (frame) {
            beginDecodeStep(s);
            // After a frame, one more step without a packet or frame, as the decoder is asked for
            // more.
            endVideoStep(s, false, 1040000, false, kNoStamp, 0);
        }
    }
    QCOMPARE(dtsOut, (QList<qint64>{0, 40000, 1080000, 2120000}));
    QCOMPARE(file.offset, int64_t(2000000));
}

// Rows around where a shortfall counts as far. With 20 s of input, 1 s short is not far but 1.1 s
// is. With 100 s of input, 4 s short is not far but 6 s is. An input length of 0 never counts, and
// a 0.9 s input with nothing produced falls under the 1 s mark.
void TestInputClock::endsFarShort_data()
{
    QTest::addColumn<qint64>("endUs");
    QTest::addColumn<qint64>("inputUs");
    QTest::addColumn<bool>("want");
    QTest::newRow("whole") << qint64(20000000) << qint64(20000000) << false;
    QTest::newRow("a second short of 20 s") << qint64(19000000) << qint64(20000000) << false;
    QTest::newRow("1.1 s short of 20 s") << qint64(18900000) << qint64(20000000) << true;
    QTest::newRow("1.9 s of 20 s") << qint64(1960000) << qint64(20000000) << true;
    QTest::newRow("4 s short of 100 s (under a twentieth)") << qint64(96000000) << qint64(100000000) << false;
    QTest::newRow("6 s short of 100 s") << qint64(94000000) << qint64(100000000) << true;
    QTest::newRow("longer than the input") << qint64(25000000) << qint64(20000000) << false;
    QTest::newRow("input of unknown length") << qint64(0) << qint64(0) << false;
    QTest::newRow("nothing of a short input") << qint64(0) << qint64(900000) << false;
}

void TestInputClock::endsFarShort()
{
    QFETCH(qint64, endUs);
    QFETCH(qint64, inputUs);
    QFETCH(bool, want);
    QCOMPARE(vidmaro::engine::endsFarShort(endUs, inputUs), want);
}

// Rows of lost reads, the input's length and each stream's end, in µs. The expected German message
// gives the count of lost reads, each early stream's end and the input's length in seconds with
// one decimal.
void TestInputClock::readLossWarning_data()
{
    QTest::addColumn<qint64>("lostReads");
    QTest::addColumn<qint64>("inputUs");
    QTest::addColumn<qint64>("videoEnd"); // -1: no picture stream
    QTest::addColumn<qint64>("soundEnd"); // -1: no sound stream
    QTest::addColumn<QString>("want");
    QTest::newRow("nothing lost") << qint64(0) << qint64(20000000) << qint64(1960000) << qint64(20000000)
                                  << QString();
    // Both streams end within about 0.05 s of the input's 20 s, so lost reads alone give no
    // warning.
    QTest::newRow("lost, but everything there")
        << qint64(2) << qint64(20000000) << qint64(19960000) << qint64(20015000) << QString();
    QTest::newRow("picture ends early")
        << qint64(1) << qint64(20016000) << qint64(1960000) << qint64(20015000)
        << QStringLiteral(
               "Die Ausgabe ist unvollständig: Teile der Quelle waren nicht lesbar (1 Lesefehler). "
               "Das Video endet nach 2,0 s, die Quelle dauert 20,0 s.");
    // The sound's 46000 µs is printed as 0,0 s. The picture is named before the sound, joined by
    // "und".
    QTest::newRow("both end early")
        << qint64(3) << qint64(20016000) << qint64(1200000) << qint64(46000)
        << QStringLiteral(
               "Die Ausgabe ist unvollständig: Teile der Quelle waren nicht lesbar (3 Lesefehler). "
               "Das Video endet nach 1,2 s und der Ton endet nach 0,0 s, die Quelle dauert 20,0 s.");
    QTest::newRow("sound only, ends early")
        << qint64(1) << qint64(20016000) << qint64(-1) << qint64(2900000)
        << QStringLiteral(
               "Die Ausgabe ist unvollständig: Teile der Quelle waren nicht lesbar (1 Lesefehler). "
               "Der Ton endet nach 2,9 s, die Quelle dauert 20,0 s.");
    // With an input length of 0 there is nothing to measure an end against, so there is no warning
    // despite the lost read.
    QTest::newRow("input of unknown length")
        << qint64(1) << qint64(0) << qint64(1960000) << qint64(-1) << QString();
}

void TestInputClock::readLossWarning()
{
    QFETCH(qint64, lostReads);
    QFETCH(qint64, inputUs);
    QFETCH(qint64, videoEnd);
    QFETCH(qint64, soundEnd);
    QFETCH(QString, want);
    // A -1 column leaves its stream out. The first field of StreamEnd is true for the picture
    // stream, which is pushed before the sound, the same order as in the message.
    std::vector<StreamEnd> ends;
    if (videoEnd >= 0)
        ends.push_back({true, videoEnd});
    if (soundEnd >= 0)
        ends.push_back({false, soundEnd});
    QCOMPARE(vidmaro::engine::readLossWarning(lostReads, inputUs, ends), want);
}

QTEST_GUILESS_MAIN(TestInputClock)
#include "tst_inputclock.moc"
