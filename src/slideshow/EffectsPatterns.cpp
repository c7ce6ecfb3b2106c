// Bars, shreds, blinds, cells and whole-frame effects. Those that look random take their
// randomness from a hash of the bar's, cell's or pixel's position, and each part of the picture
// has one threshold that p passes once, so the same p always draws the same picture and a larger
// p only ever reveals more.

#include "slideshow/EffectFamilies.h"

#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace PSEffect::detail {

namespace {

// Seeds keep the families' random patterns apart.
enum Seed : uint32_t {
    BarSeed = 11,
    CrissSeed = 12,
    RowShredSeed = 13,
    ColumnShredSeed = 14,
    BlindSeed = 15,
    RandomBarSeed = 16,
    CellSeed = 17,
    TriangleSeed = 18,
    SpeckleSeed = 19,
    DissolveSeed = 20
};

enum Motion { MoveFromStart = 1, MoveFromEnd = 2, MoveFromBoth = 3, MoveOutFromMiddle = 4 };

// The part [a0, a1) plus [b0, b1) of a band along its direction of motion.
struct Span2 {
    int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
};

Span2 motionSpan(int motion, int L, int e)
{
    Span2 s;
    e = clampInt(e, 0, L);
    switch (motion) {
    case MoveFromStart:
        s.a1 = e;
        break;
    case MoveFromEnd:
        s.a0 = L - e;
        s.a1 = L;
        break;
    case MoveFromBoth:
        s.a1 = e - e / 2;
        s.b0 = L - e / 2;
        s.b1 = L;
        break;
    default: // out from the middle
        s.a0 = (L - e) / 2;
        s.a1 = s.a0 + e;
        break;
    }
    return s;
}

int opposite(int motion)
{
    return motion == MoveFromStart ? MoveFromEnd : (motion == MoveFromEnd ? MoveFromStart : motion);
}

// Bands across the frame, each revealed over its own span along the motion: bands of rows move
// along x (Horizontal), bands of columns along y (Vertical). edges has one more entry than spans.
void applyBands(const Frame &F, int axis, const std::vector<int> &edges, const std::vector<Span2> &spans)
{
    const size_t n = spans.size();
    if (axis == Horizontal) {
        for (size_t i = 0; i < n; ++i)
            for (int y = edges[i]; y < edges[i + 1]; ++y) {
                reveal(F, y, spans[i].a0, spans[i].a1);
                reveal(F, y, spans[i].b0, spans[i].b1);
            }
        return;
    }
    for (int y = 0; y < F.H; ++y)
        for (size_t i = 0; i < n; ++i) {
            const Span2 &s = spans[i];
            if ((y >= s.a0 && y < s.a1) || (y >= s.b0 && y < s.b1))
                reveal(F, y, edges[i], edges[i + 1]);
        }
}

std::vector<int> bandEdges(int across, int count)
{
    count = std::max(1, std::min(count, across));
    std::vector<int> e(size_t(count) + 1);
    for (int i = 0; i <= count; ++i)
        e[size_t(i)] = int(int64_t(i) * across / count);
    return e;
}

std::vector<int> bandEdgesOfSize(int across, int size)
{
    return bandEdges(across, (across + size - 1) / std::max(1, size));
}

int motionOf(int shredMode)
{
    switch (shredMode) {
    case ShredFromStart:
        return MoveFromStart;
    case ShredFromEnd:
        return MoveFromEnd;
    case ShredInToMiddle:
        return MoveFromBoth;
    default:
        return MoveOutFromMiddle;
    }
}

// Uneven strips: each strip's front runs up to half the length behind the leading one.
void shredStrips(const Frame &F, int axis, int mode, uint32_t seed)
{
    const int across = axis == Horizontal ? F.H : F.W, L = axis == Horizontal ? F.W : F.H;
    const std::vector<int> edges =
        bandEdgesOfSize(across, std::max(1, across / (axis == Horizontal ? 48 : 64)));
    std::vector<Span2> spans(edges.size() - 1);
    const double J = L / 2.0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const double e = F.f * (L + J) - J * unitRandom(uint32_t(i), 0, seed);
        spans[i] = motionSpan(motionOf(mode), L, toPixel(e + 0.5, 0, L));
    }
    applyBands(F, axis, edges, spans);
}

// The whole picture's local progress over cells of a grid.
struct Grid {
    int cs, nc, nr;
    int x0(int i) const { return i * cs; }
    int y0(int j) const { return j * cs; }
};

Grid gridOf(const Frame &F, int divisions)
{
    const int cs = std::max(2, std::min(F.W, F.H) / divisions);
    return {cs, (F.W + cs - 1) / cs, (F.H + cs - 1) / cs};
}

// Per-pixel noise 0 .. 65535 from a key per row: one multiply per pixel for the column, one for
// the mix.
inline uint32_t rowKey(int y, uint32_t seed)
{
    return hash3(uint32_t(y), 0, seed);
}
constexpr uint32_t NoiseColumn = 0x9E3779B1u, NoiseMix = 0x7FEB352Du;
inline uint32_t pixelNoise(int x, uint32_t key)
{
    uint32_t h = uint32_t(x) * NoiseColumn ^ key;
    h ^= h >> 16;
    h *= NoiseMix;
    h ^= h >> 15;
    return h >> 16;
}

#ifdef __SSE2__
// Low 32 bits of four 32-bit products (SSE2 has no such instruction).
inline __m128i mul32(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
#endif

// Row pixels x0 .. x1-1 become the new picture's where ramp + (noise * scale >> 16) < limit,
// ramp being ramp[x] or, without a table, rampConst. scale < 65536, limit <= 65536.
void noiseRow(uint32_t *t, const uint32_t *d, int x0, int x1, uint32_t key, const int *ramp, int rampConst,
              uint32_t scale, int limit)
{
    int x = x0;
#ifdef __SSE2__
    const __m128i vkey = _mm_set1_epi32(int(key)), vcol = _mm_set1_epi32(int(NoiseColumn));
    const __m128i vmix = _mm_set1_epi32(int(NoiseMix)), vscale = _mm_set1_epi32(int(scale));
    const __m128i vlimit = _mm_set1_epi32(limit), vconst = _mm_set1_epi32(rampConst);
    for (; x + 4 <= x1; x += 4) {
        __m128i h = _mm_xor_si128(mul32(_mm_setr_epi32(x, x + 1, x + 2, x + 3), vcol), vkey);
        h = _mm_xor_si128(h, _mm_srli_epi32(h, 16));
        h = mul32(h, vmix);
        h = _mm_xor_si128(h, _mm_srli_epi32(h, 15));
        __m128i v = _mm_srli_epi32(mul32(_mm_srli_epi32(h, 16), vscale), 16);
        v = _mm_add_epi32(v, ramp ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(ramp + x)) : vconst);
        const __m128i take = _mm_cmplt_epi32(v, vlimit);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + x));
        const __m128i fresh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t + x),
                         _mm_or_si128(_mm_and_si128(take, fresh), _mm_andnot_si128(take, old)));
    }
#endif
    for (; x < x1; ++x) {
        const int v = int((pixelNoise(x, key) * scale) >> 16) + (ramp ? ramp[x] : rampConst);
        const uint32_t mask = 0u - uint32_t(v < limit);
        t[x] = (t[x] & ~mask) | (d[x] & mask);
    }
}

} // namespace

void bars(const Frame &F, int axis, int kind)
{
    const int across = axis == Horizontal ? F.H : F.W, L = axis == Horizontal ? F.W : F.H;
    const std::vector<int> edges = bandEdges(across, 16);
    std::vector<Span2> spans(edges.size() - 1);
    for (size_t i = 0; i < spans.size(); ++i) {
        const double r = unitRandom(uint32_t(i), uint32_t(kind), BarSeed);
        const bool odd = i & 1;
        double local;
        int motion;
        switch (kind) {
        case BarsStartThenEnd:
        case BarsEndThenStart: {
            // The even bars cross first, the odd bars follow from the other side.
            local = odd ? clamp01((F.f - 0.4 - 0.1 * r) / 0.5) : clamp01((F.f - 0.2 * r) / 0.5);
            const int first = kind == BarsStartThenEnd ? MoveFromStart : MoveFromEnd;
            motion = odd ? opposite(first) : first;
            break;
        }
        case BarsBothSides:
            local = clamp01((F.f - 0.4 * r) / 0.6);
            motion = odd ? MoveFromEnd : MoveFromStart;
            break;
        default:
            local = clamp01((F.f - 0.4 * r) / 0.6);
            motion = kind == BarsFromStart ? MoveFromStart : MoveFromEnd;
            break;
        }
        spans[i] = motionSpan(motion, L, extent(L, local));
    }
    applyBands(F, axis, edges, spans);
}

void criss(const Frame &F, int rowSide, int colSide, int bounce, int together)
{
    // Bars of rows and bars of columns cross the picture at once. The even bars lead and the odd
    // ones follow; with bounce the odd ones come back from the opposite side.
    const int b = std::max(1, std::min(F.W, F.H) / 12);
    for (int axis : {int(Horizontal), int(Vertical)}) {
        const int across = axis == Horizontal ? F.H : F.W, L = axis == Horizontal ? F.W : F.H;
        const int side = axis == Horizontal ? rowSide : colSide;
        const std::vector<int> edges = bandEdgesOfSize(across, b);
        std::vector<Span2> spans(edges.size() - 1);
        for (size_t i = 0; i < spans.size(); ++i) {
            const bool odd = i & 1;
            const double local = together ? F.f : (odd ? clamp01((F.f - 0.4) / 0.6) : clamp01(F.f / 0.6));
            const int motion = (bounce && odd) ? opposite(side) : side;
            spans[i] = motionSpan(motion, L, extent(L, local));
        }
        applyBands(F, axis, edges, spans);
    }
}

void shred(const Frame &F, int rowMode, int colMode)
{
    if (rowMode != NoShred)
        shredStrips(F, Horizontal, rowMode, RowShredSeed);
    if (colMode != NoShred)
        shredStrips(F, Vertical, colMode, ColumnShredSeed);
}

void blinds(const Frame &F, int axis)
{
    const int across = axis == Horizontal ? F.W : F.H;
    const std::vector<int> edges = bandEdges(across, 12);
    if (axis == Horizontal) {
        for (int y = 0; y < F.H; ++y)
            for (size_t i = 0; i + 1 < edges.size(); ++i)
                reveal(F, y, edges[i], edges[i] + extent(edges[i + 1] - edges[i], F.f));
    } else {
        for (size_t i = 0; i + 1 < edges.size(); ++i)
            revealRect(F, 0, edges[i], F.W, edges[i] + extent(edges[i + 1] - edges[i], F.f));
    }
}

void unevenBlinds(const Frame &F, int axis, int fromEnd)
{
    // The slats open one after the other from one side, each a little early or late.
    const int across = axis == Horizontal ? F.W : F.H;
    const std::vector<int> edges = bandEdges(across, 12);
    const int n = int(edges.size()) - 1;
    std::vector<Span2> spans(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double pos = n > 1 ? double(fromEnd ? n - 1 - i : i) / (n - 1) : 0.0;
        const double d = 0.45 * (0.7 * pos + 0.3 * unitRandom(uint32_t(i), uint32_t(axis), BlindSeed));
        const int w = edges[size_t(i) + 1] - edges[size_t(i)];
        const Span2 s = motionSpan(fromEnd ? MoveFromEnd : MoveFromStart, w, extent(w, (F.f - d) / 0.55));
        spans[size_t(i)] = {edges[size_t(i)] + s.a0, edges[size_t(i)] + s.a1, 0, 0};
    }
    if (axis == Horizontal) {
        for (int y = 0; y < F.H; ++y)
            for (const Span2 &s : spans)
                reveal(F, y, s.a0, s.a1);
    } else {
        for (const Span2 &s : spans)
            revealRect(F, 0, s.a0, F.W, s.a1);
    }
}

void randomBars(const Frame &F, int axis)
{
    // Thin bars appear one by one in a shuffled order.
    const int across = axis == Horizontal ? F.H : F.W;
    const std::vector<int> edges = bandEdgesOfSize(across, std::max(1, across / 120));
    std::vector<std::pair<int, int>> spans;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (unitRandom(uint32_t(i), uint32_t(axis), RandomBarSeed) >= F.f)
            continue;
        if (!spans.empty() && spans.back().second == edges[i])
            spans.back().second = edges[i + 1];
        else
            spans.push_back({edges[i], edges[i + 1]});
    }
    if (axis == Horizontal) {
        for (const auto &s : spans)
            revealRect(F, 0, s.first, F.W, s.second);
    } else {
        for (int y = 0; y < F.H; ++y)
            for (const auto &s : spans)
                reveal(F, y, s.first, s.second);
    }
}

void cells(const Frame &F, int shape, int timing)
{
    const Grid g = gridOf(F, 8);
    // Local progress of every cell: random delays, or a wave across the grid.
    std::vector<double> local(size_t(g.nc) * size_t(g.nr));
    for (int j = 0; j < g.nr; ++j)
        for (int i = 0; i < g.nc; ++i) {
            const double r = unitRandom(uint32_t(i), uint32_t(j), CellSeed + uint32_t(shape));
            double pos = 0;
            auto wave = [](double a, double b, double amax, double bmax) {
                const double m = amax + 0.3 * bmax;
                return m > 0 ? (a + 0.3 * b) / m : 0.0;
            };
            switch (timing) {
            case CellWaveFromLeft:
                pos = wave(i, j, g.nc - 1, g.nr - 1);
                break;
            case CellWaveFromRight:
                pos = wave(g.nc - 1 - i, j, g.nc - 1, g.nr - 1);
                break;
            case CellWaveFromTop:
                pos = wave(j, i, g.nr - 1, g.nc - 1);
                break;
            case CellWaveFromBottom:
                pos = wave(g.nr - 1 - j, i, g.nr - 1, g.nc - 1);
                break;
            case CellWaveDiagonal:
                pos = g.nc + g.nr > 2 ? double(i + j) / (g.nc + g.nr - 2) : 0.0;
                break;
            default:
                pos = r;
                break;
            }
            local[size_t(j) * size_t(g.nc) + size_t(i)] =
                shape == CellWhole ? (r < F.f ? 1.0 : 0.0) : clamp01((F.f - 0.5 * pos) / 0.5);
        }
    // Where the new picture comes in from one side of a cell, the old one is squeezed towards
    // the other side; it is read from a copy of the row (or of the cells' rows).
    const bool squeezeAlongRow = shape == CellFromLeft || shape == CellFromRight;
    const bool squeezeAlongColumn = shape == CellFromTop || shape == CellFromBottom;
    std::vector<uint32_t> old;
    for (int y = 0; y < F.H; ++y) {
        const int j = y / g.cs, cy0 = g.y0(j), ch = std::min(F.H, cy0 + g.cs) - cy0;
        const double ly = y - cy0 + 0.5, dy = std::abs(ly - ch / 2.0);
        if (squeezeAlongRow)
            old.assign(F.t(y), F.t(y) + F.W);
        if (squeezeAlongColumn && y == cy0) {
            old.resize(size_t(ch) * size_t(F.W));
            for (int r = 0; r < ch; ++r)
                std::memcpy(old.data() + size_t(r) * size_t(F.W), F.t(cy0 + r), size_t(F.W) * 4);
        }
        for (int i = 0; i < g.nc; ++i) {
            const double l = local[size_t(j) * size_t(g.nc) + size_t(i)];
            if (l <= 0)
                continue;
            const int cx0 = g.x0(i), cw = std::min(F.W, cx0 + g.cs) - cx0;
            const double cx = cx0 + cw / 2.0;
            double hw = -1;
            switch (shape) {
            case CellCentreBox:
                if (dy <= l * ch / 2.0)
                    hw = l * cw / 2.0;
                break;
            case CellCircle: {
                const double rr = l * std::sqrt(double(cw) * cw + double(ch) * ch) / 2.0;
                if (dy <= rr)
                    hw = std::min(cw / 2.0, std::sqrt(rr * rr - dy * dy));
                break;
            }
            case CellDiamond:
                hw = std::min(cw / 2.0, (2.0 * l - dy / (ch / 2.0)) * cw / 2.0);
                break;
            case CellFromLeft:
            case CellFromRight: {
                const int e = extent(cw, l), n = cw - e;
                const int fresh0 = shape == CellFromLeft ? cx0 : cx0 + n,
                          old0 = shape == CellFromLeft ? cx0 + e : cx0;
                reveal(F, y, fresh0, fresh0 + e);
                uint32_t *t = F.t(y);
                for (int k = 0; k < n; ++k)
                    t[old0 + k] = old[size_t(cx0 + k * cw / n)];
                break;
            }
            case CellFromTop:
            case CellFromBottom: {
                const int e = extent(ch, l), n = ch - e, r = y - cy0;
                const bool fresh = shape == CellFromTop ? r < e : r >= n;
                if (fresh) {
                    reveal(F, y, cx0, cx0 + cw);
                } else {
                    const int sr = (shape == CellFromTop ? r - e : r) * ch / n;
                    std::memcpy(F.t(y) + cx0, old.data() + size_t(sr) * size_t(F.W) + size_t(cx0),
                                size_t(cw) * 4);
                }
                break;
            }
            default:
                reveal(F, y, cx0, cx0 + cw);
                break;
            }
            if (hw >= 0) {
                const int a = ceilPixel(cx - hw - 0.5, cx0, cx0 + cw);
                const int b = floorPixel(cx + hw - 0.5, cx0 - 1, cx0 + cw - 1) + 1;
                reveal(F, y, a, b);
            }
        }
    }
}

void triangles(const Frame &F)
{
    // Every cell is cut along a diagonal (alternating) into two triangles, each appearing whole.
    const Grid g = gridOf(F, 6);
    for (int y = 0; y < F.H; ++y) {
        const int j = y / g.cs, cy0 = g.y0(j), ch = std::min(F.H, cy0 + g.cs) - cy0;
        const double v = (y - cy0 + 0.5) / ch;
        for (int i = 0; i < g.nc; ++i) {
            const int cx0 = g.x0(i), cw = std::min(F.W, cx0 + g.cs) - cx0;
            const bool down = (i + j) & 1;
            const double split = (down ? v : 1.0 - v) * cw;
            const int n = ceilPixel(split - 0.5, 0, cw);
            const uint32_t cell = uint32_t(j * g.nc + i) * 2;
            if (unitRandom(cell, 0, TriangleSeed) < F.f)
                reveal(F, y, cx0, cx0 + n);
            if (unitRandom(cell + 1, 0, TriangleSeed) < F.f)
                reveal(F, y, cx0 + n, cx0 + cw);
        }
    }
}

void spiral(const Frame &F)
{
    // Cells are uncovered along a rectangular spiral from the top left corner inwards; the cell
    // being uncovered fills in the direction of travel.
    const Grid g = gridOf(F, 6);
    const int N = g.nc * g.nr;
    struct Step {
        int i, j, dir;
    };
    std::vector<Step> order;
    order.reserve(size_t(N));
    int left = 0, top = 0, right = g.nc - 1, bottom = g.nr - 1;
    while (left <= right && top <= bottom) {
        for (int i = left; i <= right; ++i)
            order.push_back({i, top, 0});
        for (int j = top + 1; j <= bottom; ++j)
            order.push_back({right, j, 1});
        if (top < bottom)
            for (int i = right - 1; i >= left; --i)
                order.push_back({i, bottom, 2});
        if (left < right)
            for (int j = bottom - 1; j > top; --j)
                order.push_back({left, j, 3});
        ++left, ++top, --right, --bottom;
    }
    const double g2 = F.f * N;
    const int done = std::min(N, int(g2));
    auto cellRect = [&](const Step &s, int &x0, int &y0, int &x1, int &y1) {
        x0 = g.x0(s.i);
        y0 = g.y0(s.j);
        x1 = std::min(F.W, x0 + g.cs);
        y1 = std::min(F.H, y0 + g.cs);
    };
    for (int k = 0; k < done; ++k) {
        int x0, y0, x1, y1;
        cellRect(order[size_t(k)], x0, y0, x1, y1);
        revealRect(F, x0, y0, x1, y1);
    }
    if (done < N) {
        int x0, y0, x1, y1;
        const Step &s = order[size_t(done)];
        cellRect(s, x0, y0, x1, y1);
        const double part = g2 - done;
        switch (s.dir) {
        case 0:
            x1 = x0 + extent(x1 - x0, part);
            break;
        case 1:
            y1 = y0 + extent(y1 - y0, part);
            break;
        case 2:
            x0 = x1 - extent(x1 - x0, part);
            break;
        default:
            y0 = y1 - extent(y1 - y0, part);
            break;
        }
        revealRect(F, x0, y0, x1, y1);
    }
}

void speckle(const Frame &F, int sides)
{
    // Each pixel's threshold is six tenths its distance from the starting side and four tenths
    // chance; columns (or rows) whose threshold range p has passed or not reached are copied
    // whole or skipped.
    const int limit = int(int64_t(F.p) * 65536 / 100);
    constexpr int Chance = 26214; // 0.4 of 65536
    const bool alongX = (sides & 3) != 0;
    const int L = alongX ? F.W : F.H;
    std::vector<int> ramp(static_cast<size_t>(L));
    for (int i = 0; i < L; ++i) {
        const int fromSide = (sides == Right || sides == Bottom) ? L - 1 - i : i;
        ramp[size_t(i)] = int(int64_t(fromSide) * 39321 / L);
    }
    if (alongX) {
        int full0 = F.W, full1 = 0, mix0 = F.W, mix1 = 0; // columns always revealed / to be decided
        for (int x = 0; x < F.W; ++x) {
            const int r = ramp[size_t(x)];
            if (r + Chance <= limit) {
                full0 = std::min(full0, x);
                full1 = std::max(full1, x + 1);
            } else if (r < limit) {
                mix0 = std::min(mix0, x);
                mix1 = std::max(mix1, x + 1);
            }
        }
        for (int y = 0; y < F.H; ++y) {
            reveal(F, y, full0, full1);
            noiseRow(F.t(y), F.d(y), mix0, mix1, rowKey(y, SpeckleSeed), ramp.data(), 0, Chance, limit);
        }
        return;
    }
    for (int y = 0; y < F.H; ++y) {
        const int r = ramp[size_t(y)];
        if (r >= limit)
            continue;
        if (r + Chance <= limit)
            reveal(F, y, 0, F.W);
        else
            noiseRow(F.t(y), F.d(y), 0, F.W, rowKey(y, SpeckleSeed), nullptr, r, Chance, limit);
    }
}

void dissolve(const Frame &F)
{
    const int limit = int(int64_t(F.p) * 65536 / 100);
    for (int y = 0; y < F.H; ++y)
        noiseRow(F.t(y), F.d(y), 0, F.W, rowKey(y, DissolveSeed), nullptr, 0, 65535, limit);
}

void fade(const Frame &F)
{
    const int w = int(std::lround(ease(F.f) * 128));
    for (int y = 0; y < F.H; ++y)
        blendRow(F.t(y), F.d(y), F.W, w, w, w);
}

void channelMix(const Frame &F)
{
    // Blue crosses over first, then green, then red, each over half the time.
    auto weight = [&](double start) { return int(std::lround(ease((F.f - start) / 0.5) * 128)); };
    const int wb = weight(0.0), wg = weight(0.25), wr = weight(0.5);
    for (int y = 0; y < F.H; ++y)
        blendRow(F.t(y), F.d(y), F.W, wb, wg, wr);
}

void pixelate(const Frame &F)
{
    // The old picture breaks into ever larger blocks until the middle, then the new picture
    // comes out of large blocks that get smaller. Each block takes the colour of its centre.
    const bool newPicture = F.p >= 50;
    const double t = (newPicture ? 100 - F.p : F.p) / 50.0;
    const int maxBlock = std::max(1, std::min(F.W, F.H) / 12);
    const int B = 1 + int(t * t * maxBlock);
    if (B <= 1) {
        if (newPicture)
            revealRect(F, 0, 0, F.W, F.H);
        return;
    }
    const int blocks = (F.W + B - 1) / B;
    std::vector<uint32_t> colour(static_cast<size_t>(blocks));
    for (int y0 = 0; y0 < F.H; y0 += B) {
        const int y1 = std::min(F.H, y0 + B), sy = (y0 + y1) / 2;
        const uint32_t *s = newPicture ? F.d(sy) : F.t(sy);
        for (int b = 0; b < blocks; ++b)
            colour[size_t(b)] = s[std::min(F.W - 1, b * B + B / 2)];
        for (int y = y0; y < y1; ++y) {
            uint32_t *row = F.t(y);
            for (int b = 0; b < blocks; ++b) {
                const uint32_t c = colour[size_t(b)];
                const int x1 = std::min(F.W, (b + 1) * B);
                for (int x = b * B; x < x1; ++x)
                    row[x] = c;
            }
        }
    }
}

} // namespace PSEffect::detail
