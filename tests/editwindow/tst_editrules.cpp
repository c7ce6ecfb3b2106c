// Rules of the edit window: time texts, the three scales and their rounding, frame counts,
// page step, key-frame step choice, and the cut list (overlap, proposals, delete, bar).

#include "editwindow/CutListRules.h"
#include "editwindow/NavigationRules.h"

#include <QtTest>

using namespace vidmaro;

// QtTest runs each slot once for every row that its matching _data slot adds.
class TestEditRules : public QObject {
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void positionToTime_data();
    void positionToTime();
    void timeToPosition_data();
    void timeToPosition();
    void pixels_data();
    void pixels();
    void frameCount_data();
    void frameCount();
    void pageStep_data();
    void pageStep();
    void keyFrameStep_data();
    void keyFrameStep();

    void rangeRowFormat();
    void overlap_data();
    void overlap();
    void proposals_data();
    void proposals();
    void deleteRows_data();
    void deleteRows();
    void barPainting();
};

void TestEditRules::timeText_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00.000";
    // Times are microseconds: 3723456789 µs is 3723 s, which is 1 h 2 min 3 s, and 456789 µs gives
    // 456 ms. Hours do not wrap, and the 59.9995 s row shows milliseconds are truncated, not
    // rounded.
    QTest::newRow("h m s ms") << qint64(3723456789) << "01:02:03.456";
    QTest::newRow("90 min") << qint64(5400000000) << "01:30:00.000";
    QTest::newRow("100 h not wrapped") << qint64(360000000000) << "100:00:00.000";
    QTest::newRow("ms truncated") << qint64(999999) << "00:00:00.999";
    QTest::newRow("30 s") << qint64(30000000) << "00:00:30.000";
    QTest::newRow("59.9995 s") << qint64(59999500) << "00:00:59.999";
}

void TestEditRules::timeText()
{
    QFETCH(qint64, t);
    QFETCH(QString, text);
    QCOMPARE(nav::timeText(t), text);
    // The short text is the first eight characters of the full one, which is hh:mm:ss whenever the
    // hours have two digits.
    QCOMPARE(nav::shortTimeText(t), text.left(8));
}

void TestEditRules::positionToTime_data()
{
    QTest::addColumn<qint64>("p");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("rounded");
    QTest::addColumn<qint64>("truncated");
    QTest::newRow("half way 25 fps") << qint64(750) << qint64(1500) << qint64(60000000) << qint64(30000000)
                                     << qint64(30000000);
    QTest::newRow("thirds") << qint64(1) << qint64(3) << qint64(1000000) << qint64(333333) << qint64(333333);
    QTest::newRow("two thirds rounds up")
        << qint64(2) << qint64(3) << qint64(1000000) << qint64(666667) << qint64(666666);
    // Exact halves round to even: 1/4 × 2 = 0.5 gives 0, and 3/4 × 2 = 1.5 gives 2, while
    // truncation gives 1.
    QTest::newRow("half to even down") << qint64(1) << qint64(4) << qint64(2) << qint64(0) << qint64(0);
    QTest::newRow("half to even up") << qint64(3) << qint64(4) << qint64(2) << qint64(2) << qint64(1);
    // A zero max or zero duration gives 0 rather than dividing by zero.
    QTest::newRow("max zero") << qint64(5) << qint64(0) << qint64(1000000) << qint64(0) << qint64(0);
    QTest::newRow("duration zero") << qint64(5) << qint64(10) << qint64(0) << qint64(0) << qint64(0);
}

void TestEditRules::positionToTime()
{
    QFETCH(qint64, p);
    QFETCH(qint64, max);
    QFETCH(qint64, duration);
    QFETCH(qint64, rounded);
    QFETCH(qint64, truncated);
    QCOMPARE(nav::positionToTime(p, max, duration), rounded);
    QCOMPARE(nav::positionToTimeTrunc(p, max, duration), truncated);
}

void TestEditRules::timeToPosition_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("p");
    // The inverse scaling: 12.5 s of 60 s × 1500 is 312.5, and round-half-to-even gives 312; 40 s
    // gives exactly 1000.
    QTest::newRow("exact frame") << qint64(12500000) << qint64(1500) << qint64(60000000) << qint64(312);
    QTest::newRow("40 s") << qint64(40000000) << qint64(1500) << qint64(60000000) << qint64(1000);
    QTest::newRow("half to even 2.5") << qint64(5) << qint64(10) << qint64(20) << qint64(2);
    QTest::newRow("half to even 3.5") << qint64(7) << qint64(10) << qint64(20) << qint64(4);
    // Times past the end are capped at max, but negative times are not raised: −80000 µs × 1500 /
    // 60 s is −2.
    QTest::newRow("beyond end lowered to max")
        << qint64(70000000) << qint64(1500) << qint64(60000000) << qint64(1500);
    QTest::newRow("negative stays") << qint64(-80000) << qint64(1500) << qint64(60000000) << qint64(-2);
    // A zero duration gives position 0.
    QTest::newRow("unknown duration") << qint64(5000000) << qint64(250) << qint64(0) << qint64(0);
    // At 100 hours with 9000000 positions, t equal to the duration must land exactly on max.
    QTest::newRow("long source no overflow")
        << qint64(360000000000) << qint64(9000000) << qint64(360000000000) << qint64(9000000);
}

void TestEditRules::timeToPosition()
{
    QFETCH(qint64, t);
    QFETCH(qint64, max);
    QFETCH(qint64, duration);
    QFETCH(qint64, p);
    QCOMPARE(nav::timeToPosition(t, max, duration), p);
}

void TestEditRules::pixels_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<double>("bpf");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("hint");
    QTest::addColumn<int>("barX");
    // barX: bar pixel of `position`.
    QTest::newRow("870 px over 1500") << 298 << 0.58 << qint64(500) << qint64(512) << 290;
    QTest::newRow("2 px per frame") << 108 << 2.0 << qint64(50) << qint64(52) << 100;
    QTest::newRow("left edge") << 8 << 2.0 << qint64(0) << qint64(2) << 0;
    QTest::newRow("left of track") << 0 << 2.0 << qint64(-4) << qint64(-2) << -8;
    // With bpf 0 every result is 0, with no division by zero.
    QTest::newRow("no frames") << 100 << 0.0 << qint64(0) << qint64(0) << 0;
}

void TestEditRules::pixels()
{
    QFETCH(int, x);
    QFETCH(double, bpf);
    QFETCH(qint64, position);
    QFETCH(qint64, hint);
    QFETCH(int, barX);
    QCOMPARE(nav::mouseToPosition(x, bpf), position);
    QCOMPARE(nav::hintPosition(x, bpf), hint);
    QCOMPARE(nav::barPixel(position, bpf), barX);
}

void TestEditRules::frameCount_data()
{
    QTest::addColumn<int>("videos");
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("den");
    QTest::addColumn<qint64>("scaled");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("count");
    // 60 s × 25 fps is 1500 frames; NTSC 30000/1001 over 10 s is 299.7, which becomes 300.
    QTest::newRow("60 s 25 fps") << 1 << 25 << 1 << qint64(60000000) << qint64(60000000) << 0 << 1500;
    QTest::newRow("ntsc 10 s") << 1 << 30000 << 1001 << qint64(10000000) << qint64(10000000) << 0 << 300;
    // The stream's scaled duration wins over the file's: 4 s × 25 gives 100, not 225. When it is
    // 0, the file's 9 s is used.
    QTest::newRow("stream duration wins") << 1 << 25 << 1 << qint64(4000000) << qint64(9000000) << 0 << 100;
    QTest::newRow("file duration when stream unknown")
        << 1 << 25 << 1 << qint64(0) << qint64(9000000) << 0 << 225;
    // When no duration is known, the previous count is returned unchanged.
    QTest::newRow("nothing known keeps") << 1 << 25 << 1 << qint64(0) << qint64(nav::kNoValue) << 77 << 77;
    // Audio only, or a rate with a zero denominator, counts 10 frames per second: 12.34 s gives
    // 123, and 0.25 s gives 2.5, which rounds to even as 2.
    QTest::newRow("audio only 12.34 s") << 0 << 0 << 0 << qint64(0) << qint64(12340000) << 0 << 123;
    QTest::newRow("bad frame rate uses 10 per s")
        << 1 << 25 << 0 << qint64(5000000) << qint64(5000000) << 0 << 50;
    QTest::newRow("audio only unknown keeps") << 0 << 0 << 0 << qint64(0) << qint64(nav::kNoValue) << 5 << 5;
    QTest::newRow("half to even") << 0 << 0 << 0 << qint64(0) << qint64(250000) << 0 << 2;
}

void TestEditRules::frameCount()
{
    QFETCH(int, videos);
    QFETCH(int, num);
    QFETCH(int, den);
    QFETCH(qint64, scaled);
    QFETCH(qint64, duration);
    QFETCH(int, previous);
    QFETCH(int, count);
    nav::StreamFacts s{videos, num, den, scaled, duration};
    QCOMPARE(nav::frameCount(s, previous), count);
}

void TestEditRules::pageStep_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step");
    // With 12 as the second argument: max 9 gives 2, 10 through 99 gives 5, and 100 gives 12.
    QTest::newRow("9") << 9 << 2;
    QTest::newRow("10") << 10 << 5;
    QTest::newRow("99") << 99 << 5;
    QTest::newRow("100") << 100 << 12;
}

void TestEditRules::pageStep()
{
    QFETCH(int, max);
    QFETCH(int, step);
    QCOMPARE(nav::pageStep(max, 12), step);
}

void TestEditRules::keyFrameStep_data()
{
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("singles");
    // −1 means a key-frame step may seek. 1475 + 25 lands exactly on max 1500 and still seeks;
    // nearer the end a count of single steps is returned, and an unknown spacing (0) gives 0.
    QTest::newRow("next key frame inside") << qint64(100) << 25 << 1500 << -1;
    QTest::newRow("beyond end 25") << qint64(1490) << 25 << 1500 << 6;
    QTest::newRow("beyond end 3") << qint64(1499) << 3 << 1500 << 0;
    QTest::newRow("exactly at end seeks") << qint64(1475) << 25 << 1500 << -1;
    QTest::newRow("no spacing known") << qint64(0) << 0 << 1500 << 0;
    QTest::newRow("spacing from probe") << qint64(0) << 1 << 1500 << -1;
}

void TestEditRules::keyFrameStep()
{
    QFETCH(qint64, pos);
    QFETCH(int, interval);
    QFETCH(int, max);
    QFETCH(int, singles);
    QCOMPARE(nav::singleStepsInsteadOfKeyFrame(pos, interval, max), singles);
}

void TestEditRules::rangeRowFormat()
{
    // Column order: number, short start time, start position, start µs, short end time, end
    // position, end µs; 12500000 µs shows as "00:00:12".
    const QStringList r = cut::rangeRow(1, 12500000, 312, 40000000, 1000);
    QCOMPARE(r, (QStringList{"1", "00:00:12", "312", "12500000", "00:00:40", "1000", "40000000"}));
    QCOMPARE(cut::freshRows().size(), 2);
    QCOMPARE(cut::freshRows().at(0).at(6), QStringLiteral("Position"));
    QCOMPARE(cut::headerRow().at(0), QStringLiteral("Sequenz"));
}

// Each pair becomes a numbered range row at 40000 µs per position, which is 25 fps, placed after
// the header and optionally followed by the empty row.
static cut::Rows rowsWith(const QList<QPair<int, int>> &ranges, bool emptyLast = true)
{
    cut::Rows rows{cut::headerRow()};
    int n = 1;
    for (auto [l, r] : ranges)
        rows << cut::rangeRow(n++, l * 40000, l, r * 40000, r);
    if (emptyLast)
        rows << cut::emptyRow();
    return rows;
}

void TestEditRules::overlap_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("row");
    // Checked against ranges 100–200 (row 1) and 300–400 (row 2), with the header at row 0.
    // Touching an end counts as overlap, while 201–299 sits in the gap and gives −1.
    QTest::newRow("inside tail") << 150 << 300 << 1;
    QTest::newRow("touching end") << 200 << 250 << 1;
    QTest::newRow("touching start") << 50 << 100 << 1;
    QTest::newRow("around") << 50 << 250 << 1;
    QTest::newRow("after") << 201 << 299 << -1;
    QTest::newRow("before") << 0 << 99 << -1;
    QTest::newRow("second range") << 400 << 420 << 2;
}

void TestEditRules::overlap()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, row);
    const cut::Rows rows = rowsWith({{100, 200}, {300, 400}});
    QCOMPARE(cut::overlappingRow(rows, left, right), row);
}

void TestEditRules::proposals_data()
{
    QTest::addColumn<bool>("further");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("divposr");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("left");
    // next: a = Max; further: a, b = left, right
    QTest::newRow("next tenth") << false << 1500 << 0 << 200 << 350 << 201;
    QTest::newRow("next small max") << false << 9 << 0 << 4 << 4 << 5;
    QTest::newRow("further same length") << true << 201 << 350 << 200 << 349 << 201;
}

void TestEditRules::proposals()
{
    QFETCH(bool, further);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, divposr);
    QFETCH(int, right);
    QFETCH(int, left);
    const cut::Proposal p = further ? cut::proposeFurther(a, b, divposr) : cut::proposeNext(a, divposr);
    QCOMPARE(p.right, right);
    QCOMPARE(p.left, left);
}

void TestEditRules::deleteRows_data()
{
    QTest::addColumn<int>("ranges");
    QTest::addColumn<bool>("emptyLast");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<int>("thumb");
    QTest::addColumn<bool>("deleteEnabled");
    QTest::addColumn<bool>("whole");
    // Three ranges make five rows with the header and empty row; deleting row 2 leaves four, and
    // removedThumb is row − 1.
    QTest::newRow("middle of three") << 3 << true << 2 << 4 << 1 << true << false;
    // Deleting the only range disables Delete.
    QTest::newRow("only range") << 1 << true << 1 << 2 << 0 << false << false;
    // Picking the empty row removes nothing and returns thumb −1; with no ranges left, the whole
    // video is selected again.
    QTest::newRow("empty row, no range") << 0 << true << 1 << 2 << -1 << true << true;
    QTest::newRow("empty row with ranges") << 2 << true << 3 << 3 << -1 << true << false;
    // Without an empty row, deleting the last range still leaves two rows and selects the whole
    // video again.
    QTest::newRow("last range, no empty row") << 1 << false << 1 << 2 << 0 << true << true;
}

void TestEditRules::deleteRows()
{
    QFETCH(int, ranges);
    QFETCH(bool, emptyLast);
    QFETCH(int, row);
    QFETCH(int, rowsAfter);
    QFETCH(int, thumb);
    QFETCH(bool, deleteEnabled);
    QFETCH(bool, whole);
    QList<QPair<int, int>> list;
    for (int i = 0; i < ranges; ++i)
        list.append({i * 100, i * 100 + 50});
    cut::Rows rows = rowsWith(list, emptyLast);
    const cut::DeleteResult res = cut::deleteRow(rows, row);
    QCOMPARE(rows.size(), rowsAfter);
    QCOMPARE(res.removedThumb, thumb);
    QCOMPARE(res.deleteEnabled, deleteEnabled);
    QCOMPARE(res.wholeVideoAgain, whole);
    // After a deletion the range rows are renumbered 1, 2, … and the header stays unchanged.
    for (int r = 1; r < rows.size(); ++r)
        QCOMPARE(rows[r][0], QString::number(r));
    QCOMPARE(rows[0], cut::headerRow());
}

void TestEditRules::barPainting()
{
    const cut::Rows rows = rowsWith({{100, 200}, {150, 300}});
    // Edges are position × bpf truncated: 200 × 0.58 lies just under 116 and gives 115, and 300 ×
    // 0.58 gives 174. Overlapping ranges give two separate rects.
    const auto rects = cut::barRects(rows, 0.58);
    QCOMPARE(rects.size(), 2);
    // 100 × 0.58 is 57.999... in binary floating point: truncation gives 57.
    QCOMPARE(rects[0].x1, 57);
    QCOMPARE(rects[0].x2, 115);
    QCOMPARE(rects[1].x2, 174);
    // The bar is filled white and only the range rects are painted over it.
    QImage bar(200, 10, QImage::Format_RGB32);
    cut::paintBar(bar, QColor(Qt::white), rects);
    QCOMPARE(bar.pixel(56, 5), qRgb(255, 255, 255));
    QCOMPARE(bar.pixel(57, 0), cut::kRangeColor);
    // The right edge is exclusive, as for a filled window rectangle.
    QCOMPARE(bar.pixel(173, 9), cut::kRangeColor);
    QCOMPARE(bar.pixel(174, 5), qRgb(255, 255, 255));
}

// QTEST_MAIN builds the application and runs every slot; the .moc include supplies the meta-object
// code for this class, which is defined in the .cpp file.
QTEST_MAIN(TestEditRules)
#include "tst_editrules.moc"
