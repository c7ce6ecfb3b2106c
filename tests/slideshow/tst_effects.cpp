// The transition effects: the table of names, the progress-scaled size, and every effect drawn
// on small pictures whose pixels all differ between the old and the new picture and along every
// row and column, so that moves, scaling and reveals all show in the pixel counts.

#include "slideshow/PSEffect.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <functional>
#include <tuple>
#include <vector>

namespace {

constexpr int TW = 96, TH = 64;

QImage pattern(int W, int H, bool destination)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = destination ? qRgb((x * 13 + y * 41 + 100) & 255, (x * 31 + y * 3 + 50) & 255, 0xD0)
                                 : qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 29) & 255, 0x30);
    }
    return img;
}

const QImage &source()
{
    static const QImage img = pattern(TW, TH, false);
    return img;
}
const QImage &destination()
{
    static const QImage img = pattern(TW, TH, true);
    return img;
}

QImage draw(int n, int p, const QImage &from = source(), const QImage &to = destination())
{
    QImage target = from.copy();
    PSEffect::drawTransition(n, target, to, p);
    return target;
}

// Share of pixels equal to the reference at the same place.
double shareEqual(const QImage &a, const QImage &ref)
{
    int same = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(ref.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            same += p[x] == q[x];
    }
    return double(same) / (a.width() * a.height());
}

// Share of pixels equal to the reference at the same place or one pixel away. At p = 99 on a
// 96 x 64 picture the progress-scaled size is 95 x 63, so effects that move or scale the new
// picture by PW or PH still have it one pixel off its place.
double shareNear(const QImage &a, const QImage &ref)
{
    int same = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            bool found = false;
            for (int v = std::max(0, y - 1); v <= std::min(a.height() - 1, y + 1) && !found; ++v) {
                const auto *q = reinterpret_cast<const QRgb *>(ref.constScanLine(v));
                for (int u = std::max(0, x - 1); u <= std::min(a.width() - 1, x + 1) && !found; ++u)
                    found = p[x] == q[u];
            }
            same += found;
        }
    }
    return double(same) / (a.width() * a.height());
}

bool looksRandom(const QString &name)
{
    for (const char *word : {"Dissolve", "Random", "Speckle", "Uneven", "Unven", "shred"})
        if (name.contains(QLatin1String(word)))
            return true;
    return false;
}

size_t pictureHash(const QImage &a)
{
    return qHashBits(a.constBits(), size_t(a.sizeInBytes()));
}

} // namespace

// Where target pixel (x, y) comes from: the old or the new picture, and the place in it.
using PixelRule = std::function<std::tuple<bool, int, int>(int, int)>;
Q_DECLARE_METATYPE(PixelRule)

class TestEffects : public QObject {
    Q_OBJECT

private slots:
    void names()
    {
        QCOMPARE(PSEffect::EffectCount, 176);
        QCOMPARE(PSEffect::effectName(1), QStringLiteral("Expand from right"));
        QCOMPARE(PSEffect::effectName(33), QStringLiteral("Expand from bottom"));
        QCOMPARE(PSEffect::effectName(76), QStringLiteral("Unven shred from bottom"));
        QCOMPARE(PSEffect::effectName(116), QStringLiteral("Starburst clockwise from center"));
        QCOMPARE(PSEffect::effectName(119), QStringLiteral("Fade"));
        QCOMPARE(PSEffect::effectName(135), QStringLiteral("Push and sqeeze down"));
        QCOMPARE(PSEffect::effectName(146),
                 QStringLiteral("Rectangles apear from left and disapear to right"));
        QCOMPARE(PSEffect::effectName(172), QStringLiteral("Channel Mix"));
        QCOMPARE(PSEffect::effectName(176), QStringLiteral("Slide out from top"));
        // Numbers outside the table fall back to the first effect.
        QCOMPARE(PSEffect::effectName(0), PSEffect::effectName(1));
        QCOMPARE(PSEffect::effectName(177), PSEffect::effectName(1));
        QVERIFY(PSEffect::effect(-5).draw == PSEffect::effect(1).draw);
        // Two names appear twice in the table (18 = 33, 25 = 34); all others once.
        QSet<QString> seen;
        for (int n = 1; n <= PSEffect::EffectCount; ++n) {
            QVERIFY(PSEffect::effect(n).draw);
            QVERIFY(!PSEffect::effectName(n).isEmpty());
            seen.insert(PSEffect::effectName(n));
        }
        QCOMPARE(seen.size(), 174);
        QCOMPARE(PSEffect::effectName(34), PSEffect::effectName(25));
    }

    void progressSize_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<int>("p");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1920x1080 half") << 1920 << 1080 << 50 << QSize(960, 540);
        QTest::newRow("1280x720 33, truncated") << 1280 << 720 << 33 << QSize(422, 237);
        QTest::newRow("320x240 1") << 320 << 240 << 1 << QSize(3, 2);
        QTest::newRow("640x480 99") << 640 << 480 << 99 << QSize(633, 474);
        QTest::newRow("square") << 100 << 100 << 37 << QSize(37, 37);
        QTest::newRow("portrait 720x1280 33") << 720 << 1280 << 33 << QSize(237, 422);
        QTest::newRow("portrait 480x640 10") << 480 << 640 << 10 << QSize(48, 64);
        QTest::newRow("1x1") << 1 << 1 << 99 << QSize(0, 0);
        QTest::newRow("empty") << 0 << 0 << 50 << QSize(0, 0);
    }
    void progressSize()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(int, p);
        QFETCH(QSize, expected);
        QCOMPARE(PSEffect::progressSize(W, H, p), expected);
    }

    void drawTransitionEnds()
    {
        // p = 0 leaves the old picture, p = 100 is the new one.
        for (int n : {1, 119, 169}) {
            QCOMPARE(draw(n, 0), source());
            QCOMPARE(draw(n, 100), destination());
        }
    }

    void moves_data()
    {
        // At p = 50 on 96 x 64 the strip is PW = 48 wide and PH = 32 high.
        using Rule = PixelRule;
        QTest::addColumn<int>("n");
        QTest::addColumn<Rule>("rule");
        QTest::newRow("Expand from right") << 1 << Rule([](int x, int y) {
            return x < 48 ? std::tuple{false, x, y} : std::tuple{true, (x - 48) * 2, y};
        });
        QTest::newRow("Slide in from right") << 3 << Rule([](int x, int y) {
            return x < 48 ? std::tuple{false, x, y} : std::tuple{true, x - 48, y};
        });
        QTest::newRow("Reveal from left") << 5 << Rule([](int x, int y) { return std::tuple{x < 48, x, y}; });
        QTest::newRow("Expand from top left") << 37 << Rule([](int x, int y) {
            return x < 48 && y < 32 ? std::tuple{true, x * 2, y * 2} : std::tuple{false, x, y};
        });
        QTest::newRow("Appear and Contract to top left") << 47 << Rule([](int x, int y) {
            return x < 48 && y < 32 ? std::tuple{false, x * 2, y * 2} : std::tuple{true, x, y};
        });
        QTest::newRow("Push right") << 129 << Rule([](int x, int y) {
            return x < 48 ? std::tuple{true, x + 48, y} : std::tuple{false, x - 48, y};
        });
        QTest::newRow("Push and sqeeze down") << 135 << Rule([](int x, int y) {
            return y < 32 ? std::tuple{true, x, y + 32} : std::tuple{false, x, (y - 32) * 2};
        });
        QTest::newRow("Slide out from right") << 173 << Rule([](int x, int y) {
            return x < 48 ? std::tuple{true, x, y} : std::tuple{false, x - 48, y};
        });
        QTest::newRow("Slide out from top") << 176 << Rule([](int x, int y) {
            return y < 32 ? std::tuple{false, x, y + 32} : std::tuple{true, x, y};
        });
    }
    void moves()
    {
        QFETCH(int, n);
        QFETCH(PixelRule, rule);
        const QImage img = draw(n, 50);
        for (int y = 0; y < TH; ++y)
            for (int x = 0; x < TW; ++x) {
                const auto [fromNew, u, v] = rule(x, y);
                const QRgb want = (fromNew ? destination() : source()).pixel(u, v);
                if (img.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("(%1,%2) is not the %3 picture's (%4,%5)")
                                         .arg(x)
                                         .arg(y)
                                         .arg(fromNew ? "new" : "old")
                                         .arg(u)
                                         .arg(v)));
            }
    }

    void effect_data()
    {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= PSEffect::EffectCount; ++n)
            QTest::newRow(qPrintable(
                QStringLiteral("%1 %2").arg(n, 3, 10, QLatin1Char('0')).arg(PSEffect::effectName(n))))
                << n;
    }
    void effect()
    {
        QFETCH(int, n);
        // At p = 1 barely anything has happened, at p = 99 nearly everything: at least 95 % of
        // the pixels are the old (new) picture's. A hundredth of the way covers at most about 3 %
        // of the frame in any effect (a shred's leading strip, a band's rounding), so 95 % leaves
        // room for that and still catches a shape or band that shows up whole at the start.
        const QImage first = draw(n, 1), last = draw(n, 99), half = draw(n, 50);
        const double atStart = shareNear(first, source()), atEnd = shareNear(last, destination());
        QVERIFY2(atStart >= 0.95, qPrintable(QStringLiteral("p=1: %1 of the old picture").arg(atStart)));
        QVERIFY2(atEnd >= 0.95, qPrintable(QStringLiteral("p=99: %1 of the new picture").arg(atEnd)));
        // Half way it is neither: at least a tenth of the pixels differ from each.
        const double halfOld = shareEqual(half, source()), halfNew = shareEqual(half, destination());
        QVERIFY2(halfOld <= 0.9 && halfNew <= 0.9,
                 qPrintable(QStringLiteral("p=50: %1 old, %2 new").arg(halfOld).arg(halfNew)));
        // No state between calls: the same call draws the same picture, also after other calls.
        QCOMPARE(draw(n, 50), half);
        draw(n, 73);
        QCOMPARE(draw(n, 1), first);
        QCOMPARE(draw(n, 99), last);
        // The routine in the table does the same as drawTransition with the progress-scaled size.
        QImage direct = source().copy();
        const QSize s = PSEffect::progressSize(TW, TH, 50);
        PSEffect::effect(n).draw(direct, destination(), TW, TH, s.width(), s.height(), 50);
        QCOMPARE(direct, half);
    }

    void randomLooking_data()
    {
        QTest::addColumn<int>("n");
        for (int n = 1; n <= PSEffect::EffectCount; ++n)
            if (looksRandom(PSEffect::effectName(n)))
                QTest::newRow(qPrintable(
                    QStringLiteral("%1 %2").arg(n, 3, 10, QLatin1Char('0')).arg(PSEffect::effectName(n))))
                    << n;
    }
    void randomLooking()
    {
        QFETCH(int, n);
        // A pixel of the new picture stays once it is shown, and only pixels of the old or the
        // new picture are ever drawn.
        std::vector<bool> shown(size_t(TW * TH), false);
        for (int p = 1; p <= 99; ++p) {
            const QImage img = draw(n, p);
            for (int y = 0; y < TH; ++y) {
                const auto *c = reinterpret_cast<const QRgb *>(img.constScanLine(y));
                const auto *o = reinterpret_cast<const QRgb *>(source().constScanLine(y));
                const auto *d = reinterpret_cast<const QRgb *>(destination().constScanLine(y));
                for (int x = 0; x < TW; ++x) {
                    const bool isNew = c[x] == d[x];
                    if (!isNew && c[x] != o[x])
                        QFAIL(qPrintable(
                            QStringLiteral("p=%1 (%2,%3) is neither picture").arg(p).arg(x).arg(y)));
                    const size_t i = size_t(y * TW + x);
                    if (!isNew && shown[i])
                        QFAIL(qPrintable(QStringLiteral("p=%1 hides (%2,%3) again").arg(p).arg(x).arg(y)));
                    shown[i] = isNew;
                }
            }
        }
    }

    void allDifferent()
    {
        // No two effects of different names draw the same pair of pictures at p = 25 and 50.
        QHash<size_t, int> byHash;
        for (int n = 1; n <= PSEffect::EffectCount; ++n) {
            const size_t h = pictureHash(draw(n, 25)) * 31 + pictureHash(draw(n, 50));
            const int other = byHash.value(h, 0);
            if (other && PSEffect::effectName(other) != PSEffect::effectName(n))
                QFAIL(qPrintable(QStringLiteral("%1 \"%2\" draws like %3 \"%4\"")
                                     .arg(n)
                                     .arg(PSEffect::effectName(n))
                                     .arg(other)
                                     .arg(PSEffect::effectName(other))));
            byHash.insert(h, n);
        }
    }

    void oddSizes_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<QList<int>>("percentages");
        QList<int> all;
        for (int p = 1; p <= 99; ++p)
            all << p;
        QTest::newRow("1x1") << 1 << 1 << all;
        QTest::newRow("2x3") << 2 << 3 << all;
        QTest::newRow("3x2") << 3 << 2 << all;
        QTest::newRow("7x5") << 7 << 5 << all;
        QTest::newRow("5x7") << 5 << 7 << all;
        QTest::newRow("33x97") << 33 << 97 << all;
        QTest::newRow("101x31") << 101 << 31 << all;
        QTest::newRow("641x359") << 641 << 359 << QList<int>{1, 13, 37, 50, 71, 99};
    }
    void oddSizes()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(QList<int>, percentages);
        // The target lies in a buffer with a guard after every row; no effect may write there
        // (and under AddressSanitizer none may read or write outside the pictures).
        const int stride = W + 5;
        const QImage from = pattern(W, H, false), to = pattern(W, H, true);
        constexpr uint32_t Guard = 0xDEADBEEF;
        std::vector<uint32_t> buffer(size_t(stride) * size_t(H));
        for (int n = 1; n <= PSEffect::EffectCount; ++n)
            for (int p : percentages) {
                std::fill(buffer.begin(), buffer.end(), Guard);
                QImage target(reinterpret_cast<uchar *>(buffer.data()), W, H, stride * 4,
                              QImage::Format_RGB32);
                for (int y = 0; y < H; ++y)
                    std::memcpy(target.scanLine(y), from.constScanLine(y), size_t(W) * 4);
                PSEffect::drawTransition(n, target, to, p);
                QCOMPARE(target.constBits(), reinterpret_cast<const uchar *>(buffer.data()));
                for (int y = 0; y < H; ++y)
                    for (int x = W; x < stride; ++x)
                        if (buffer[size_t(y * stride + x)] != Guard)
                            QFAIL(qPrintable(
                                QStringLiteral("effect %1 p=%2 wrote beyond row %3").arg(n).arg(p).arg(y)));
                // Sizes given larger than the pictures are clipped to them.
                QImage big = from.copy();
                PSEffect::effect(n).draw(big, to, W * 3, H * 3, W * 2, H * 2, p);
                QCOMPARE(big.size(), from.size());
            }
    }

    void otherFormats()
    {
        // Pictures in other formats are drawn through a 32-bit copy and keep their format.
        QImage target = source().convertToFormat(QImage::Format_RGB888);
        PSEffect::drawTransition(5, target, destination().convertToFormat(QImage::Format_RGB16), 50);
        QCOMPARE(target.format(), QImage::Format_RGB888);
        QCOMPARE(target.pixel(0, 0), destination().convertToFormat(QImage::Format_RGB16).pixel(0, 0));
        QCOMPARE(target.pixel(TW - 1, 0), source().pixel(TW - 1, 0));
    }
};

QTEST_GUILESS_MAIN(TestEffects)
#include "tst_effects.moc"
