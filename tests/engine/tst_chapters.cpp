// Which chapters an output keeps and where they lie in it, for the ranges of the tool's options:
// input -ss (the file's offset), output -ss and -t.

#include "engine/EncoderOptions.h"
#include "engine/task/Metadata.h"

#include <QtTest>

using namespace vidmaro::engine;
using namespace vidmaro::engine::task;

namespace {

// "index:start-end" of each kept chapter.
QString text(const std::vector<KeptChapter> &kept)
{
    // Builds the "index:start-end" pieces joined by single spaces, so a row expecting no chapters
    // compares against an empty string.
    QStringList l;
    for (const KeptChapter &k : kept)
        l << QStringLiteral("%1:%2-%3").arg(k.index).arg(k.start).arg(k.end);
    return l.join(QLatin1Char(' '));
}

// One second in microseconds. Seeks, offsets and lengths are written as multiples of it, e.g. -1 *
// S is an offset of -1 s, while the chapter column and the expected text stay in milliseconds.
constexpr qint64 S = 1000000; // µs

} // namespace

class TestChapters : public QObject {
    Q_OBJECT
private slots:
    void kept_data();
    void kept();
};

void TestChapters::kept_data()
{
    QTest::addColumn<QString>("chapters"); // "start-end" in ms, the chapters' time base 1/1000
    QTest::addColumn<qint64>("outputSeek");
    QTest::addColumn<qint64>("fileOffset");
    QTest::addColumn<qint64>("recording");
    QTest::addColumn<QString>("expected");
    // kNoTime stands for an absent output seek or length; the "whole file" row passes it for both
    // and expects the chapters unchanged.
    const qint64 none = kNoTime;
    QTest::newRow("whole file") << "0-2000 2000-5000" << none << qint64(0) << none << "0:0-2000 1:2000-5000";
    // Traced: the -1 s offset moves 0-2000 to -1000..1000, clipped to 0-1000, and 2000-5000 to
    // 1000-4000, which the 3 s length cuts to 3000.
    QTest::newRow("input -ss 1, output -t 3") << "0-2000 2000-5000" << none << -1 * S << 3 * S << "0:0-1000 1:1000-3000";
    QTest::newRow("output -ss 1 -t 3") << "0-2000 2000-5000" << 1 * S << qint64(0) << 3 * S << "0:0-1000 1:1000-3000";
    // The 1 s output seek and the -2 s offset shift everything 3 s earlier: 0-2000 ends before 0
    // and is dropped, 2000-5000 becomes 0-2000 after clipping, and 5000-9000 becomes 2000-6000.
    // Indexes stay those of the input list.
    QTest::newRow("input and output -ss add up") << "0-2000 2000-5000 5000-9000" << 1 * S << -2 * S << none
                                     << "1:0-2000 2:2000-6000";
    QTest::newRow("file start time counts") << "1400-3400" << none << qint64(-1400000) << none << "0:0-2000";
    QTest::newRow("chapter ending at the start is kept") << "0-2000 2000-5000" << none << -2 * S << none
                                                         << "0:0-0 1:0-3000";
    QTest::newRow("length cuts the last") << "0-2000 2000-5000" << none << qint64(0) << qint64(1500000) << "0:0-1500";
    QTest::newRow("chapter starting at the end is kept") << "0-2000 2000-5000" << none << qint64(0) << 2 * S
                                                         << "0:0-2000 1:2000-2000";
    // The list is out of order: 4000-5000 starts beyond the 3 s end and stops the scan, so
    // 2000-3000 after it is not kept although it lies inside the range.
    QTest::newRow("a later one after the end ends the list") << "0-1000 4000-5000 2000-3000" << none << qint64(0)
                                                             << 3 * S << "0:0-1000";
    QTest::newRow("range past all chapters") << "0-2000" << none << -3 * S << none << "";
}

void TestChapters::kept()
{
    QFETCH(QString, chapters);
    QFETCH(qint64, outputSeek);
    QFETCH(qint64, fileOffset);
    QFETCH(qint64, recording);
    QFETCH(QString, expected);
    std::vector<ChapterTimes> list;
    for (const QString &c : chapters.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.push_back({AVRational{1, 1000}, c.section('-', 0, 0).toLongLong(), c.section('-', 1, 1).toLongLong()});
    QCOMPARE(text(keptChapters(list, outputSeek, fileOffset, recording)), expected);
}

QTEST_GUILESS_MAIN(TestChapters)
#include "tst_chapters.moc"
