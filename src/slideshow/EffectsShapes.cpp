// Shapes that grow with p: curved and V-shaped edges, ellipses, diamonds, diagonals, wedges
// (sweeps, starbursts, bow ties), a turning rectangle and star, and the pivoting picture. Every
// shape is worked out per scanline as one or a few spans, so no pixel needs a trigonometric call.

#include "slideshow/EffectFamilies.h"

#include <vector>

namespace PSEffect::detail {

namespace {

// Pixels whose centre lies within len of the left edge (or of the right edge).
void edgeSpan(const Frame &F, int y, bool fromRight, double len)
{
    const int n = floorPixel(len + 0.5, 0, F.W);
    if (fromRight)
        reveal(F, y, F.W - n, F.W);
    else
        reveal(F, y, 0, n);
}

// Pixels whose centre lies within hw of column centre cx, or (outside) all the others.
void centreSpan(const Frame &F, int y, double cx, double hw, bool outside)
{
    if (hw < 0) {
        if (outside)
            reveal(F, y, 0, F.W);
        return;
    }
    const int a = ceilPixel(cx - hw - 0.5, 0, F.W), b = floorPixel(cx + hw - 0.5, -1, F.W - 1) + 1;
    if (!outside) {
        reveal(F, y, a, b);
    } else if (b <= a) {
        reveal(F, y, 0, F.W);
    } else {
        reveal(F, y, 0, a);
        reveal(F, y, b, F.W);
    }
}

// Distance of row y's centre from the top (or from the bottom).
inline double rowPos(const Frame &F, int y, bool fromBottom)
{
    return fromBottom ? F.H - (y + 0.5) : y + 0.5;
}

// -1 .. 1 across the frame.
inline double symRow(const Frame &F, int y)
{
    return (2.0 * (y + 0.5) - F.H) / F.H;
}

} // namespace

void curvedReveal(const Frame &F, int sides)
{
    // The edge is a parabola whose ends lead, so the middle of the picture comes last.
    if (sides & 3) {
        const double c = F.W / 4.0, front = F.f * (F.W + c);
        for (int y = 0; y < F.H; ++y) {
            const double s = symRow(F, y);
            edgeSpan(F, y, (sides & 3) == Right, front - c * (1.0 - s * s));
        }
        return;
    }
    const double c = F.H / 4.0, front = F.f * (F.H + c);
    for (int y = 0; y < F.H; ++y) {
        const double k = (front - rowPos(F, y, sides == Bottom)) / c;
        if (k <= 0)
            continue;
        if (k >= 1) {
            reveal(F, y, 0, F.W);
            continue;
        }
        // Revealed where |s(x)| > q; s runs -1 .. 1 across the width.
        const double q = std::sqrt(1.0 - k);
        centreSpan(F, y, F.W / 2.0, q * F.W / 2.0, true);
    }
}

void revealV(const Frame &F, int sides)
{
    // The point of the V leads in the middle.
    if (sides & 3) {
        const double D = F.W / 3.0, front = F.f * (F.W + D);
        for (int y = 0; y < F.H; ++y)
            edgeSpan(F, y, (sides & 3) == Right, front - D * std::abs(symRow(F, y)));
        return;
    }
    const double D = F.H / 3.0, front = F.f * (F.H + D);
    for (int y = 0; y < F.H; ++y) {
        const double k = (front - rowPos(F, y, sides == Bottom)) / D;
        if (k > 0)
            centreSpan(F, y, F.W / 2.0, k * F.W / 2.0, false);
    }
}

void cornerCurve(const Frame &F, int sides)
{
    // A quarter ellipse around the corner, reaching the far corner at p = 100.
    const double r = F.f * std::sqrt(2.0);
    for (int y = 0; y < F.H; ++y) {
        const double v = rowPos(F, y, (sides & 12) == Bottom) / F.H;
        if (v <= r)
            edgeSpan(F, y, (sides & 3) == Right, F.W * std::sqrt(r * r - v * v));
    }
}

void ellipse(const Frame &F, int inward)
{
    const double r = (inward ? 1.0 - F.f : F.f) * std::sqrt(2.0);
    for (int y = 0; y < F.H; ++y) {
        const double dy = symRow(F, y);
        const double hw = dy * dy <= r * r ? std::sqrt(r * r - dy * dy) * F.W / 2.0 : -1.0;
        centreSpan(F, y, F.W / 2.0, hw, inward);
    }
}

void diamond(const Frame &F, int inward)
{
    const double r = 2.0 * (inward ? 1.0 - F.f : F.f);
    for (int y = 0; y < F.H; ++y)
        centreSpan(F, y, F.W / 2.0, (r - std::abs(symRow(F, y))) * F.W / 2.0, inward);
}

void diagonalReveal(const Frame &F, int sides)
{
    // Revealed where x / W + y / H <= 2p / 100, measured from the corner.
    for (int y = 0; y < F.H; ++y)
        edgeSpan(F, y, (sides & 3) == Right, F.W * (2.0 * F.f - rowPos(F, y, (sides & 12) == Bottom) / F.H));
}

void diagonalCross(const Frame &F, int outward)
{
    // In coordinates running -1 .. 1 both ways, the diagonals are dx = dy and dx = -dy; the
    // cross of half-width r around them grows (out) or the four triangles between them grow (in).
    const double r = outward ? F.f : 1.0 - F.f;
    const double cx = F.W / 2.0, hx = F.W / 2.0;
    for (int y = 0; y < F.H; ++y) {
        const double dy = symRow(F, y);
        double c1 = cx + dy * hx, c2 = cx - dy * hx;
        if (c1 > c2)
            std::swap(c1, c2);
        const double hw = r * hx;
        if (outward) {
            centreSpan(F, y, c1, hw, false);
            centreSpan(F, y, c2, hw, false);
            continue;
        }
        // Outside both bands: left of the first, between them, right of the second.
        const int a1 = ceilPixel(c1 - hw - 0.5, 0, F.W), b1 = floorPixel(c1 + hw - 0.5, -1, F.W - 1) + 1;
        const int a2 = ceilPixel(c2 - hw - 0.5, 0, F.W), b2 = floorPixel(c2 + hw - 0.5, -1, F.W - 1) + 1;
        reveal(F, y, 0, a1);
        reveal(F, y, std::max(b1, 0), a2);
        reveal(F, y, std::max(b2, b1), F.W);
    }
}

void zigzag(const Frame &F, int axis)
{
    if (axis == Vertical) {
        // A zigzag edge running down the picture moves from left to right.
        const double A = F.W / 5.0, P = std::max(2.0, F.H / 8.0), front = F.f * (F.W + A);
        for (int y = 0; y < F.H; ++y) {
            const double phase = (y + 0.5) / P - std::floor((y + 0.5) / P);
            edgeSpan(F, y, false, front - A * std::abs(2.0 * phase - 1.0));
        }
        return;
    }
    // A zigzag edge running across the picture moves from top to bottom.
    const double A = F.H / 5.0, P = std::max(2.0, F.W / 8.0), front = F.f * (F.H + A);
    const int periods = int(std::ceil(F.W / P)) + 1;
    for (int y = 0; y < F.H; ++y) {
        const double k = (front - (y + 0.5)) / A;
        if (k <= 0)
            continue;
        if (k >= 1) {
            reveal(F, y, 0, F.W);
            continue;
        }
        for (int j = 0; j < periods; ++j)
            centreSpan(F, y, P * (j + 0.5), P * k / 2.0, false);
    }
}

void bowTie(const Frame &F, int axis)
{
    const double h = F.f * Pi / 2, base = axis == Horizontal ? 0.0 : Pi / 2;
    revealWedge(F, F.W / 2.0, F.H / 2.0, base - h, base + h);
    revealWedge(F, F.W / 2.0, F.H / 2.0, base + Pi - h, base + Pi + h);
}

void sweep(const Frame &F, int clockwise)
{
    const double top = -Pi / 2, a = 2 * Pi * F.f;
    if (clockwise)
        revealWedge(F, F.W / 2.0, F.H / 2.0, top, top + a);
    else
        revealWedge(F, F.W / 2.0, F.H / 2.0, top - a, top);
}

void diagonalSweep(const Frame &F, int clockwise)
{
    // A line through the centre along the top-left to bottom-right diagonal turns half a turn.
    const double d = std::atan2(double(F.H), double(F.W)), a = Pi * F.f;
    for (double s : {d, d + Pi}) {
        if (clockwise)
            revealWedge(F, F.W / 2.0, F.H / 2.0, s, s + a);
        else
            revealWedge(F, F.W / 2.0, F.H / 2.0, s - a, s);
    }
}

void starburst(const Frame &F, int clockwise)
{
    constexpr int Rays = 12;
    const double sector = 2 * Pi / Rays, a = sector * F.f;
    for (int k = 0; k < Rays; ++k) {
        const double s = -Pi / 2 + k * sector;
        if (clockwise)
            revealWedge(F, F.W / 2.0, F.H / 2.0, s, s + a);
        else
            revealWedge(F, F.W / 2.0, F.H / 2.0, s + sector - a, s + sector);
    }
}

void rotatingRectangle(const Frame &F)
{
    // Grows from the centre while turning a quarter turn, square to the frame at the end; a
    // little larger than the frame so that its corners are covered before p = 100.
    const double hx = F.f * F.W / 2.0 * 1.15, hy = F.f * F.H / 2.0 * 1.15, th = (1.0 - F.f) * Pi / 2;
    const double c = std::cos(th), s = std::sin(th), cx = F.W / 2.0, cy = F.H / 2.0;
    Point pts[4];
    const double corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    for (int i = 0; i < 4; ++i)
        pts[i] = {cx + corners[i][0] * c - corners[i][1] * s, cy + corners[i][0] * s + corners[i][1] * c};
    revealConvex(F, pts, 4);
}

void rotatingStar(const Frame &F)
{
    // A five-pointed star turning half a turn; its inner corners reach beyond the frame's
    // corners at the end. Drawn as the inner pentagon plus five point triangles.
    constexpr int Points = 5;
    const double diag = std::sqrt(double(F.W) * F.W + double(F.H) * F.H);
    const double R = F.f * 1.1 * diag, r = R / 2.0, base = -Pi / 2 + F.f * Pi;
    const double cx = F.W / 2.0, cy = F.H / 2.0, step = 2 * Pi / Points;
    Point inner[Points];
    for (int i = 0; i < Points; ++i) {
        const double a = base + (i - 0.5) * step;
        inner[i] = {cx + r * std::cos(a), cy + r * std::sin(a)};
    }
    revealConvex(F, inner, Points);
    for (int i = 0; i < Points; ++i) {
        const double a = base + i * step;
        const Point tri[3] = {
            inner[i], {cx + R * std::cos(a), cy + R * std::sin(a)}, inner[(i + 1) % Points]};
        revealConvex(F, tri, 3);
    }
}

void pivot(const Frame &F, int corner)
{
    // The new picture swings in around a corner of the frame, from a quarter turn outside it;
    // the turn slows down towards the end, so it lands gently.
    const double cx = (corner & 3) == Right ? F.W : 0.0, cy = (corner & 12) == Bottom ? F.H : 0.0;
    const bool clockwise = corner == (Bottom | Left) || corner == (Top | Right);
    const double th = (Pi / 2) * (1.0 - F.f) * (1.0 - F.f) * (clockwise ? 1.0 : -1.0);
    const double c = std::cos(th), s = std::sin(th);
    // Target centre (xc, yc) shows the new picture at u = u0 + ux * xc, v = v0 + vx * xc, stepped
    // in 16.16 fixed point.
    const double ux = c, vx = -s;
    const int64_t dU = std::llround(ux * 65536), dV = std::llround(vx * 65536);
    struct RowSpan {
        int x0, x1;
        int64_t U, V; // at x0
    };
    std::vector<RowSpan> rows(static_cast<size_t>(F.H));
    for (int y = 0; y < F.H; ++y) {
        RowSpan &r = rows[size_t(y)];
        r = {0, 0, 0, 0};
        const double ry = y + 0.5 - cy;
        const double u0 = cx - cx * c + ry * s, v0 = cy + cx * s + ry * c;
        double lo = 0.0, hi = F.W;
        auto limit = [&](double a0, double ax, double len) {
            if (std::abs(ax) < 1e-12) {
                if (a0 < 0 || a0 >= len)
                    hi = lo - 1;
                return;
            }
            double l = -a0 / ax, h = (len - a0) / ax;
            if (l > h)
                std::swap(l, h);
            lo = std::max(lo, l);
            hi = std::min(hi, h);
        };
        limit(u0, ux, F.W);
        limit(v0, vx, F.H);
        if (hi <= lo)
            continue;
        r.x0 = ceilPixel(lo - 0.5, 0, F.W);
        r.x1 = floorPixel(hi - 0.5, -1, F.W - 1) + 1;
        r.U = std::llround((u0 + ux * (r.x0 + 0.5)) * 65536);
        r.V = std::llround((v0 + vx * (r.x0 + 0.5)) * 65536);
        // The span's ends may round just outside the picture; trim them in fixed point, so that
        // every step inside reads within it (the steps are linear, so the ends decide).
        auto inside = [&](int x) {
            const int64_t U = r.U + dU * (x - r.x0), V = r.V + dV * (x - r.x0);
            return U >= 0 && (U >> 16) < F.W && V >= 0 && (V >> 16) < F.H;
        };
        while (r.x0 < r.x1 && !inside(r.x0)) {
            r.U += dU;
            r.V += dV;
            ++r.x0;
        }
        while (r.x1 > r.x0 && !inside(r.x1 - 1))
            --r.x1;
    }
    // Column blocks top to bottom: a turned picture is read across its rows, and a narrow block
    // keeps the rows it reads in the cache from one target row to the next.
    constexpr int Block = 64;
    for (int b0 = 0; b0 < F.W; b0 += Block) {
        const int b1 = std::min(F.W, b0 + Block);
        for (int y = 0; y < F.H; ++y) {
            const RowSpan &r = rows[size_t(y)];
            const int x0 = std::max(r.x0, b0), x1 = std::min(r.x1, b1);
            if (x1 <= x0)
                continue;
            int64_t U = r.U + dU * (x0 - r.x0), V = r.V + dV * (x0 - r.x0);
            uint32_t *t = F.t(y);
            const uchar *bits = F.dbits;
            const qsizetype stride = F.dstride;
            for (int x = x0; x < x1; ++x, U += dU, V += dV)
                t[x] = reinterpret_cast<const uint32_t *>(bits + (V >> 16) * stride)[U >> 16];
        }
    }
}

} // namespace PSEffect::detail
