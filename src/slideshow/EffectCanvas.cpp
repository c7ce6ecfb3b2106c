/*
 * Pixel operations that slideshow transitions build on, working on four-byte pixels of rows got
 * through F.t and F.d. Rectangles are clipped to the frame through Box and copied row by row from
 * F.d into F.t. Convex polygons and wedges are cut into row spans passed to reveal. squeezeSource
 * and shiftSource rework what F.t already holds, in a row order that reads each source row before
 * it is overwritten, and blendRow mixes F.d into F.t per colour channel.
 */
#include "slideshow/EffectCanvas.h"

#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace PSEffect::detail {

namespace {

struct Box {
    int x0, y0, x1, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Box clipped(const Frame &F, int x0, int y0, int x1, int y1)
{
    return {std::max(x0, 0), std::max(y0, 0), std::min(x1, F.W), std::min(y1, F.H)};
}

} // namespace

void revealRect(const Frame &F, int x0, int y0, int x1, int y1)
{
    const Box b = clipped(F, x0, y0, x1, y1);
    if (b.empty())
        return;
    for (int y = b.y0; y < b.y1; ++y)
        std::memcpy(F.t(y) + b.x0, F.d(y) + b.x0, size_t(b.x1 - b.x0) * 4);
}

void revealOutside(const Frame &F, int x0, int y0, int x1, int y1)
{
    const Box b = clipped(F, x0, y0, x1, y1);
    if (b.empty()) {
        revealRect(F, 0, 0, F.W, F.H);
        return;
    }
    // Full-width bands above and below the box, then the left and right spans of the box's rows,
    // covering each outside pixel once.
    revealRect(F, 0, 0, F.W, b.y0);
    revealRect(F, 0, b.y1, F.W, F.H);
    for (int y = b.y0; y < b.y1; ++y) {
        reveal(F, y, 0, b.x0);
        reveal(F, y, b.x1, F.W);
    }
}

void placeRect(const Frame &F, int x0, int y0, int x1, int y1, int dx, int dy)
{
    // Only where both the target pixel and the new picture's pixel exist.
    Box b = clipped(F, x0, y0, x1, y1);
    // F.d pixel (x + dx, y + dy) lands at (x, y); the box is cut so both lie within W × H.
    b.x0 = std::max(b.x0, -dx);
    b.x1 = std::min(b.x1, F.W - dx);
    b.y0 = std::max(b.y0, -dy);
    b.y1 = std::min(b.y1, F.H - dy);
    if (b.empty())
        return;
    for (int y = b.y0; y < b.y1; ++y)
        std::memcpy(F.t(y) + b.x0, F.d(y + dy) + b.x0 + dx, size_t(b.x1 - b.x0) * 4);
}

void stretchDest(const Frame &F, int x0, int y0, int x1, int y1, int sx0, int sy0, int sx1, int sy1)
{
    if (x1 <= x0 || y1 <= y0)
        return;
    sx0 = clampInt(sx0, 0, F.W);
    sx1 = clampInt(sx1, 0, F.W);
    sy0 = clampInt(sy0, 0, F.H);
    sy1 = clampInt(sy1, 0, F.H);
    if (sx1 <= sx0 || sy1 <= sy0)
        return;
    const int rw = x1 - x0, rh = y1 - y0, sw = sx1 - sx0, sh = sy1 - sy0;
    const Box b = clipped(F, x0, y0, x1, y1);
    if (b.empty())
        return;
    // Source columns are computed once. E.g. x0 = -50, x1 = 150, sx0 = 0, sx1 = 100: frame column
    // 0 reads source column 0 + 50 × 100 / 200 = 25.
    std::vector<int> col(size_t(b.x1 - b.x0));
    for (int x = b.x0; x < b.x1; ++x)
        col[size_t(x - b.x0)] = sx0 + int(int64_t(x - x0) * sw / rw);
    for (int y = b.y0; y < b.y1; ++y) {
        const uint32_t *s = F.d(sy0 + int(int64_t(y - y0) * sh / rh));
        uint32_t *t = F.t(y) + b.x0;
        const int n = b.x1 - b.x0;
        // At equal widths the columns are consecutive, so the row is copied in one piece.
        if (sw == rw) {
            std::memcpy(t, s + col[0], size_t(n) * 4);
            continue;
        }
        for (int i = 0; i < n; ++i)
            t[i] = s[col[size_t(i)]];
    }
}

void squeezeSource(const Frame &F, int x0, int y0, int x1, int y1)
{
    // Every target row reads one old row. Rows that read from above (or their own row) are done
    // bottom-up, rows that read from below top-down, so no row is read after it was written.
    const Box b = clipped(F, x0, y0, x1, y1);
    if (b.empty() || x1 - x0 <= 0 || y1 - y0 <= 0)
        return;
    const int rw = x1 - x0, rh = y1 - y0;
    std::vector<int> col(size_t(b.x1 - b.x0));
    for (int x = b.x0; x < b.x1; ++x)
        col[size_t(x - b.x0)] = std::min(F.W - 1, int(int64_t(x - x0) * F.W / rw));
    std::vector<uint32_t> row(size_t(F.W));
    auto doRow = [&](int y, int sy) {
        // The source row is copied aside first, since it can be the row being written.
        std::memcpy(row.data(), F.t(sy), size_t(F.W) * 4);
        uint32_t *t = F.t(y) + b.x0;
        const int n = b.x1 - b.x0;
        for (int i = 0; i < n; ++i)
            t[i] = row[size_t(col[size_t(i)])];
    };
    auto sourceRow = [&](int y) { return std::min(F.H - 1, int(int64_t(y - y0) * F.H / rh)); };
    int split = b.y0; // first row that reads from below
    // E.g. H = 100, y0 = 20, y1 = 70: sourceRow(y) = 2 (y - 20) is at most y up to y = 40, so
    // split is 41. Rows 40..20 are done bottom-up and 41..69 top-down.
    while (split < b.y1 && sourceRow(split) <= split)
        ++split;
    for (int y = split - 1; y >= b.y0; --y)
        doRow(y, sourceRow(y));
    for (int y = split; y < b.y1; ++y)
        doRow(y, sourceRow(y));
}

void shiftSource(const Frame &F, int dx, int dy)
{
    if (std::abs(dx) >= F.W || std::abs(dy) >= F.H)
        return;
    // dx = 10 with W = 100 writes columns 10..99 from 0..89, and dx = -10 writes 0..89 from
    // 10..99. Uncovered rows and columns keep their old pixels.
    const int xs0 = std::max(0, dx), xs1 = std::min(F.W, F.W + dx); // target columns that get old pixels
    const size_t bytes = size_t(xs1 - xs0) * 4;
    auto doRow = [&](int y) { std::memmove(F.t(y) + xs0, F.t(y - dy) + xs0 - dx, bytes); };
    // A shift down copies bottom-up, and a shift up or none copies top-down, so each source row is
    // read before it is overwritten; memmove covers the overlap within one row.
    if (dy > 0) {
        for (int y = F.H - 1; y >= dy; --y)
            doRow(y);
    } else {
        for (int y = 0; y < F.H + dy; ++y)
            doRow(y);
    }
}

void revealConvex(const Frame &F, const Point *pts, int n)
{
    if (n < 3)
        return;
    double area = 0;
    double ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 0; i < n; ++i) {
        const Point &a = pts[i], &b = pts[(i + 1) % n];
        // Shoelace sum: twice the signed area. Its sign gives the winding, so either order of the
        // points works.
        area += a.x * b.y - b.x * a.y;
        ymin = std::min(ymin, a.y);
        ymax = std::max(ymax, a.y);
    }
    if (area == 0)
        return;
    const double sign = area > 0 ? 1.0 : -1.0;
    const int y0 = ceilPixel(ymin - 0.5, 0, F.H), y1 = floorPixel(ymax - 0.5, -1, F.H - 1);
    for (int y = y0; y <= y1; ++y) {
        const double yc = y + 0.5;
        double lo = -1e9, hi = 1e9;
        bool none = false;
        for (int i = 0; i < n && !none; ++i) {
            const Point &a = pts[i], &b = pts[(i + 1) % n];
            // Inside means sign * cross(b - a, P - a) >= 0, which is A * x + B >= 0 on this row.
            const double ex = b.x - a.x, ey = b.y - a.y;
            const double A = -ey * sign, B = (ex * (yc - a.y) + ey * a.x) * sign;
            // Each edge bounds x from below or from above, depending on its direction. An edge
            // parallel to the row either keeps the whole row without a bound or drops it.
            if (A > 1e-12)
                lo = std::max(lo, -B / A);
            else if (A < -1e-12)
                hi = std::min(hi, -B / A);
            else if (B < 0)
                none = true;
        }
        if (none || hi < lo)
            continue;
        reveal(F, y, ceilPixel(lo - 0.5, 0, F.W), floorPixel(hi - 0.5, -1, F.W - 1) + 1);
    }
}

void revealWedge(const Frame &F, double cx, double cy, double a0, double a1)
{
    if (!(a1 > a0))
        return;
    a1 = std::min(a1, a0 + 2 * Pi);
    // Pieces of at most a quarter turn: a triangle reaching far beyond the frame covers them.
    const double R = 2.0 * (F.W + F.H) + 4.0;
    // The 1e-9 keeps an exact multiple from taking an extra piece: three quarter turns give 3
    // pieces, not 4.
    const int pieces = std::max(1, int(std::ceil((a1 - a0) / (Pi / 2) - 1e-9)));
    const double step = (a1 - a0) / pieces;
    for (int i = 0; i < pieces; ++i) {
        const double s = a0 + i * step, e = s + step;
        const Point tri[3] = {{cx, cy},
                              {cx + R * std::cos(s), cy + R * std::sin(s)},
                              {cx + R * std::cos(e), cy + R * std::sin(e)}};
        revealConvex(F, tri, 3);
    }
}

void blendRow(uint32_t *t, const uint32_t *d, int n, int wb, int wg, int wr)
{
    // Weights 0 .. 128, so that (new - old) * weight fits 16 bits for the vector path; both
    // paths compute old + floor((new - old) * weight / 128) exactly alike.
    int i = 0;
#ifdef __SSE2__
    const __m128i w = _mm_setr_epi16(short(wb), short(wg), short(wr), 0, short(wb), short(wg), short(wr), 0);
    const __m128i zero = _mm_setzero_si128();
    // Four pixels per step, each byte widened to 16 bits. The fourth weight is 0, so the byte
    // above red stays as in F.t, as the scalar loop keeps it.
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
        const __m128i ql = _mm_unpacklo_epi8(q, zero), qh = _mm_unpackhi_epi8(q, zero);
        // The arithmetic shift by 7 floors: old 200, new 100, weight 64 gives 200 + (-6400 >> 7) =
        // 150, and weight 128 gives the new value exactly.
        sl = _mm_add_epi16(sl, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(ql, sl), w), 7));
        sh = _mm_add_epi16(sh, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(qh, sh), w), 7));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t + i), _mm_packus_epi16(sl, sh));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t s = t[i], q = d[i];
        const int b = int(s & 0xFF), g = int((s >> 8) & 0xFF), r = int((s >> 16) & 0xFF);
        const int nb = b + (((int(q & 0xFF) - b) * wb) >> 7);
        const int ng = g + (((int((q >> 8) & 0xFF) - g) * wg) >> 7);
        const int nr = r + (((int((q >> 16) & 0xFF) - r) * wr) >> 7);
        t[i] = (s & 0xFF000000u) | uint32_t(nr) << 16 | uint32_t(ng) << 8 | uint32_t(nb);
    }
}

} // namespace PSEffect::detail
