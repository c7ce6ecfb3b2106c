// Drawing speed of the slideshow's transition effects: every effect at 1920 x 1080 for
// p = 1 .. 99, median and worst time per frame over all of them and per effect.
//
//   bench_effects [--size WxH] [--step N] [--repeat N] [--frames DIR N... ]
//
// Each frame is drawn --repeat times (default 3) and its fastest time counts, so that a moment
// in which another program had the core does not pass for the effect's cost.
//
// --frames writes the frames at p = 30 and 60 of the listed effects as PNG files into DIR
// (for looking at them) instead of measuring.

#include "slideshow/PSEffect.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Two pictures with smooth areas, edges and fine detail, unlike each other.
QImage picture(int W, int H, bool second)
{
    // Format_RGB32 stores each row as W QRgb values of 4 bytes, which the per-row memcpy of W * 4
    // bytes in main relies on.
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const double u = double(x) / W, v = double(y) / H;
            if (!second) {
                // Checker squares of 96 pixels: x = 100, y = 10 gives 1 + 0 = 1, odd, so that
                // square gets blue 200; the even ones get 60.
                const bool check = ((x / 96) + (y / 96)) & 1;
                const int r = int(255 * u), g = int(255 * v), b = check ? 200 : 60;
                row[x] = qRgb(r, g, b);
            } else {
                // Both offsets come out in units of the width ((y - H/2) / W for the vertical
                // one), so the rings are round in pixels; a ring alternates every 1/40 of the
                // width, 48 pixels at 1920.
                const double d = std::hypot(u - 0.5, (v - 0.5) * H / W);
                const int ring = int(d * 40) & 1;
                row[x] = qRgb(ring ? 250 : 30, int(120 + 100 * std::sin(u * 12)), int(255 * (1 - v)));
            }
        }
    }
    return img;
}

// CPU time of this thread: on a shared machine it leaves out the time other programs had the
// core, which the wall clock counts.
double threadMs()
{
    timespec ts{};
    // Read into a zeroed timespec and converted to milliseconds, so the result subtracts directly
    // from an earlier call on the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Works on a copy, so the caller's vector keeps its order; an even count averages the two middle
// values, e.g. {1, 2, 3, 4} gives 2.5, and an empty one gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int W = 1920, H = 1080, step = 1, repeat = 3;
    QString framesDir;
    std::vector<int> frameEffects;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // Accepts only "WxH" with exactly two parts; anything else keeps the defaults, and a part
        // that does not parse becomes 0 and is raised to 1, so "640x" yields 640 x 1.
        if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2) {
                W = std::max(1, wh[0].toInt());
                H = std::max(1, wh[1].toInt());
            }
        } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--step") && i + 1 < args.size()) {
            step = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--frames") && i + 1 < args.size()) {
            framesDir = args[++i];
            // Takes effect numbers until the next argument that starts with "--" or the end of the
            // list.
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                frameEffects.push_back(args[++i].toInt());
        }
    }
    // Both pictures are made once and never changed; every draw starts from a copy or a row-by-row
    // reset of the source.
    const QImage source = picture(W, H, false), destination = picture(W, H, true);

    if (!framesDir.isEmpty()) {
        QDir().mkpath(framesDir);
        for (int n : frameEffects)
            for (int p : {30, 60}) {
                // Each saved frame is drawn over a fresh copy, so p = 60 does not build on the p =
                // 30 result; the number is padded to three digits, effect 7 giving
                // "effect007_p30.png".
                QImage target = source.copy();
                PSEffect::drawTransition(n, target, destination, p);
                const QString file = QStringLiteral("%1/effect%2_p%3.png")
                                         .arg(framesDir)
                                         .arg(n, 3, 10, QLatin1Char('0'))
                                         .arg(p);
                target.save(file);
                std::printf("%s  %s\n", qPrintable(file), qPrintable(PSEffect::effectName(n)));
            }
        return 0;
    }

    std::printf("Transition effects at %dx%d, p = 1 .. 99 in steps of %d, fastest of %d draws per frame\n", W,
                H, step, repeat);
    // One target reused for every draw; the memcpy loop below restores the source before each
    // repetition, so no effect sees another's output.
    QImage target = source.copy();
    std::vector<double> all, allCpu;
    struct PerEffect {
        int n;
        double median, worst;
        int worstP;
        double cpuMedian, cpuWorst;
    };
    std::vector<PerEffect> per;
    QElapsedTimer timer;
    for (int n = 1; n <= PSEffect::EffectCount; ++n) {
        std::vector<double> times, cpuTimes;
        double worst = 0, cpuWorst = 0;
        int worstP = 0;
        // With --step 10 the values are p = 1, 11, ..., 91, ten frames per effect; 99 itself is
        // reached only when step divides 98.
        for (int p = 1; p <= 99; p += step) {
            // Large start values make the first repetition's time always replace them in the min.
            double ms = 1e300, cpu = 1e300;
            for (int r = 0; r < repeat; ++r) {
                // Like the slideshow: the target holds the old picture when the effect is drawn.
                for (int y = 0; y < H; ++y)
                    std::memcpy(target.scanLine(y), source.constScanLine(y), size_t(W) * 4);
                // Wall and CPU minima are kept separately, so the two figures for one frame may
                // come from different repetitions.
                const double cpu0 = threadMs();
                timer.start();
                PSEffect::drawTransition(n, target, destination, p);
                ms = std::min(ms, timer.nsecsElapsed() / 1e6);
                cpu = std::min(cpu, threadMs() - cpu0);
            }
            times.push_back(ms);
            all.push_back(ms);
            cpuTimes.push_back(cpu);
            allCpu.push_back(cpu);
            cpuWorst = std::max(cpuWorst, cpu);
            // Strict comparison keeps the earliest p among equal worst times; cpuWorst is tracked
            // without its p.
            if (ms > worst) {
                worst = ms;
                worstP = p;
            }
        }
        // Pushed in effect order, so per[i] holds effect i + 1 and the final table comes out in
        // that order.
        per.push_back({n, median(times), worst, worstP, median(cpuTimes), cpuWorst});
    }
    // max_element returns the first effect with the largest worst frame when several are equal.
    const auto worstAll =
        std::max_element(per.begin(), per.end(), [](auto &a, auto &b) { return a.worst < b.worst; });
    // Counts effects, not frames: an effect with several frames over 20 ms counts once.
    const int over = int(std::count_if(per.begin(), per.end(), [](auto &e) { return e.worst > 20.0; }));
    std::printf("\nAll %d effects, %zu frames:\n", PSEffect::EffectCount, all.size());
    std::printf("  median per frame  %7.3f ms   (budget <= 4 ms)\n", median(all));
    std::printf(
        "  worst frame       %7.3f ms   (budget: no effect above 20 ms) - effect %d \"%s\" at p = %d\n",
        worstAll->worst, worstAll->n, qPrintable(PSEffect::effectName(worstAll->n)), worstAll->worstP);
    std::printf("  effects with a frame above 20 ms: %d\n", over);
    const auto cpuWorstAll =
        std::max_element(per.begin(), per.end(), [](auto &a, auto &b) { return a.cpuWorst < b.cpuWorst; });
    std::printf("  thread CPU time: median %.3f ms, worst %.3f ms (effect %d), effects above 20 ms: %d\n",
                median(allCpu), cpuWorstAll->cpuWorst, cpuWorstAll->n,
                int(std::count_if(per.begin(), per.end(), [](auto &e) { return e.cpuWorst > 20.0; })));
    // An immediately called lambda yields the mean of all wall times, 0 when nothing was measured.
    std::printf("  mean per frame    %7.3f ms\n", [&] {
        double s = 0;
        for (double t : all)
            s += t;
        return all.empty() ? 0.0 : s / all.size();
    }());

    // Sorted copies, so per keeps effect order for the full table at the end.
    auto byWorst = per;
    std::sort(byWorst.begin(), byWorst.end(), [](auto &a, auto &b) { return a.worst > b.worst; });
    std::printf("\nSlowest effects by worst frame (wall clock; CPU time beside it):\n");
    // At most ten rows, fewer when there are fewer effects.
    for (size_t i = 0; i < std::min<size_t>(10, byWorst.size()); ++i)
        std::printf("  %3d %-58s median %7.3f ms  worst %7.3f ms (p = %d)  cpu %7.3f / %7.3f\n", byWorst[i].n,
                    qPrintable(PSEffect::effectName(byWorst[i].n)), byWorst[i].median, byWorst[i].worst,
                    byWorst[i].worstP, byWorst[i].cpuMedian, byWorst[i].cpuWorst);
    auto byMedian = per;
    // This ranking uses the CPU median, while the list above ranks by the worst wall-clock frame.
    std::sort(byMedian.begin(), byMedian.end(), [](auto &a, auto &b) { return a.cpuMedian > b.cpuMedian; });
    std::printf("\nSlowest effects by median CPU time:\n");
    for (size_t i = 0; i < std::min<size_t>(10, byMedian.size()); ++i)
        std::printf("  %3d %-58s cpu median %7.3f ms  worst %7.3f ms  (wall median %7.3f)\n", byMedian[i].n,
                    qPrintable(PSEffect::effectName(byMedian[i].n)), byMedian[i].cpuMedian,
                    byMedian[i].cpuWorst, byMedian[i].median);
    std::printf("\nPer effect (wall median / worst, CPU median / worst, ms):\n");
    for (const PerEffect &e : per)
        std::printf("  %3d %-58s %7.3f %7.3f   %7.3f %7.3f\n", e.n, qPrintable(PSEffect::effectName(e.n)),
                    e.median, e.worst, e.cpuMedian, e.cpuWorst);
    return 0;
}
