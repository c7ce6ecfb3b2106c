// Strips, corners and boxes that grow from the edges or the middle by PW x PH, with the new
// picture scaled, moved or uncovered and the old one left, pushed or squeezed.

#include "slideshow/EffectFamilies.h"

#include <vector>

namespace PSEffect::detail {

namespace {

struct Rect {
    int x0, y0, x1, y1;
};

// The strip (or corner) of PW x PH at the given sides.
Rect strip(const Frame &F, int sides)
{
    Rect r{0, 0, F.W, F.H};
    const int h = sides & 3, v = sides & 12;
    if (h == Left)
        r.x1 = F.PW;
    else if (h == Right)
        r.x0 = F.W - F.PW;
    if (v == Top)
        r.y1 = F.PH;
    else if (v == Bottom)
        r.y0 = F.H - F.PH;
    return r;
}

// What remains beside the strip, for strips at one side.
Rect rest(const Frame &F, int sides)
{
    Rect r{0, 0, F.W, F.H};
    const int h = sides & 3, v = sides & 12;
    if (h == Left)
        r.x0 = F.PW;
    else if (h == Right)
        r.x1 = F.W - F.PW;
    if (v == Top)
        r.y0 = F.PH;
    else if (v == Bottom)
        r.y1 = F.H - F.PH;
    return r;
}

// Offset from a strip pixel to the new picture's pixel when the picture moves in with its far
// edge first (the strip at the right shows the picture's left part).
void slideOffset(const Frame &F, int sides, int &dx, int &dy)
{
    const int h = sides & 3, v = sides & 12;
    dx = h == Left ? F.W - F.PW : (h == Right ? -(F.W - F.PW) : 0);
    dy = v == Top ? F.H - F.PH : (v == Bottom ? -(F.H - F.PH) : 0);
}

// How far the old picture moves when the strip at the given sides is taken from it.
void pushOffset(const Frame &F, int sides, int &dx, int &dy)
{
    const int h = sides & 3, v = sides & 12;
    dx = h == Left ? F.PW : (h == Right ? -F.PW : 0);
    dy = v == Top ? F.PH : (v == Bottom ? -F.PH : 0);
}

inline uint32_t shade(uint32_t c, uint32_t k)
{
    return (c & 0xFF000000u) | ((((c & 0xFF00FFu) * k) >> 8) & 0xFF00FFu) |
           ((((c & 0xFF00u) * k) >> 8) & 0xFF00u);
}

// A rectangle along one axis: [lo, hi) across x (Horizontal) or y (Vertical), full the other way.
Rect along(const Frame &F, int axis, int lo, int hi)
{
    return axis == Horizontal ? Rect{lo, 0, hi, F.H} : Rect{0, lo, F.W, hi};
}

void stretchInto(const Frame &F, const Rect &r, const Rect &s)
{
    stretchDest(F, r.x0, r.y0, r.x1, r.y1, s.x0, s.y0, s.x1, s.y1);
}

} // namespace

void expandFrom(const Frame &F, int sides)
{
    const Rect r = strip(F, sides);
    stretchDest(F, r.x0, r.y0, r.x1, r.y1);
}

void slideIn(const Frame &F, int sides)
{
    const Rect r = strip(F, sides);
    int dx, dy;
    slideOffset(F, sides, dx, dy);
    placeRect(F, r.x0, r.y0, r.x1, r.y1, dx, dy);
}

void revealFrom(const Frame &F, int sides)
{
    const Rect r = strip(F, sides);
    revealRect(F, r.x0, r.y0, r.x1, r.y1);
}

void expandIn(const Frame &F, int sides)
{
    const Rect o = rest(F, sides);
    squeezeSource(F, o.x0, o.y0, o.x1, o.y1);
    expandFrom(F, sides);
}

void contractTo(const Frame &F, int sides)
{
    const int w = F.W - F.PW, h = F.H - F.PH;
    int x0 = (F.W - w) / 2, y0 = (F.H - h) / 2;
    if ((sides & 3) == Left)
        x0 = 0;
    else if ((sides & 3) == Right)
        x0 = F.W - w;
    if ((sides & 12) == Top)
        y0 = 0;
    else if ((sides & 12) == Bottom)
        y0 = F.H - h;
    squeezeSource(F, x0, y0, x0 + w, y0 + h);
    revealOutside(F, x0, y0, x0 + w, y0 + h);
}

void push(const Frame &F, int sides)
{
    int dx, dy;
    pushOffset(F, sides, dx, dy);
    shiftSource(F, dx, dy);
    slideIn(F, sides);
}

void pushSqueeze(const Frame &F, int sides)
{
    const Rect o = rest(F, sides);
    squeezeSource(F, o.x0, o.y0, o.x1, o.y1);
    slideIn(F, sides);
}

void slideOut(const Frame &F, int sides)
{
    int dx, dy;
    pushOffset(F, sides, dx, dy);
    shiftSource(F, dx, dy);
    revealFrom(F, sides);
}

void unroll(const Frame &F, int sides)
{
    revealFrom(F, sides);
    // The part still rolled up sits at the edge as a shaded band showing the picture's back; it
    // is never wider than what has been unrolled, so it starts from nothing.
    const bool horizontal = (sides & 3) != 0;
    const int L = horizontal ? F.W : F.H, P = horizontal ? F.PW : F.PH;
    const int r = std::min({std::max(1, L / 10), P, L - P});
    if (r <= 0)
        return;
    const bool fromStart = (sides & 3) == Left || (sides & 12) == Top;
    // Band position i = 0 .. r-1 counted from the unrolled edge, at line e + i (or e - 1 - i).
    std::vector<int> line(static_cast<size_t>(r)), src(static_cast<size_t>(r));
    std::vector<uint32_t> k(static_cast<size_t>(r));
    for (int i = 0; i < r; ++i) {
        line[size_t(i)] = fromStart ? P + i : L - P - 1 - i;
        src[size_t(i)] = fromStart ? P + r - 1 - i : L - P - r + i;
        k[size_t(i)] = uint32_t(256 * (0.5 + 0.45 * std::sin(Pi * (i + 0.5) / r)));
    }
    if (horizontal) {
        for (int y = 0; y < F.H; ++y) {
            uint32_t *t = F.t(y);
            const uint32_t *d = F.d(y);
            for (int i = 0; i < r; ++i)
                t[line[size_t(i)]] = shade(d[src[size_t(i)]], k[size_t(i)]);
        }
    } else {
        for (int i = 0; i < r; ++i) {
            uint32_t *t = F.t(line[size_t(i)]);
            const uint32_t *d = F.d(src[size_t(i)]);
            for (int x = 0; x < F.W; ++x)
                t[x] = shade(d[x], k[size_t(i)]);
        }
    }
}

void buildUp(const Frame &F, int axis, int stackAtEnd, int enterAtEnd)
{
    // Seven pieces settle one after the other; the moving one travels from its entry edge,
    // speeding up and slowing down as it lands.
    const int L = axis == Horizontal ? F.W : F.H;
    const int N = std::min(7, L);
    const double g = F.f * N;
    const int done = std::min(N, int(g));
    auto slot = [&](int k, int &a, int &b) {
        const int s = stackAtEnd ? N - 1 - k : k;
        a = s * L / N;
        b = (s + 1) * L / N;
    };
    for (int k = 0; k < done; ++k) {
        int a, b;
        slot(k, a, b);
        const Rect r = along(F, axis, a, b);
        revealRect(F, r.x0, r.y0, r.x1, r.y1);
    }
    if (done >= N)
        return;
    int a, b;
    slot(done, a, b);
    const int w = b - a;
    const double start = enterAtEnd ? L : -w;
    const int pos = int(std::lround(start + (a - start) * ease(g - done)));
    const Rect r = along(F, axis, pos, pos + w);
    if (axis == Horizontal)
        placeRect(F, r.x0, r.y0, r.x1, r.y1, a - pos, 0);
    else
        placeRect(F, r.x0, r.y0, r.x1, r.y1, 0, a - pos);
}

void middleStrips(const Frame &F, int axis, int kind)
{
    const int L = axis == Horizontal ? F.W : F.H, P = axis == Horizontal ? F.PW : F.PH;
    const int a = P / 2, b = P - a, m = L / 2, c0 = (L - P) / 2;
    auto place = [&](int lo, int hi, int shift) {
        const Rect r = along(F, axis, lo, hi);
        placeRect(F, r.x0, r.y0, r.x1, r.y1, axis == Horizontal ? shift : 0, axis == Horizontal ? 0 : shift);
    };
    switch (kind) {
    case ExpandInFromSides: {
        const Rect o = along(F, axis, a, L - b);
        squeezeSource(F, o.x0, o.y0, o.x1, o.y1);
        [[fallthrough]];
    }
    case ExpandInToMiddle:
        stretchInto(F, along(F, axis, 0, a), along(F, axis, 0, m));
        stretchInto(F, along(F, axis, L - b, L), along(F, axis, m, L));
        break;
    case ExpandOutFromMiddle:
        stretchInto(F, along(F, axis, c0, c0 + P), along(F, axis, 0, L));
        break;
    case RevealOutFromMiddle: {
        const Rect r = along(F, axis, c0, c0 + P);
        revealRect(F, r.x0, r.y0, r.x1, r.y1);
        break;
    }
    case RevealInFromSides: {
        const Rect r1 = along(F, axis, 0, a), r2 = along(F, axis, L - b, L);
        revealRect(F, r1.x0, r1.y0, r1.x1, r1.y1);
        revealRect(F, r2.x0, r2.y0, r2.x1, r2.y1);
        break;
    }
    case SlideInFromSides:
        place(0, a, m - a);
        place(L - b, L, m - (L - b));
        break;
    }
}

void centreBox(const Frame &F, int kind)
{
    const int W = F.W, H = F.H, PW = F.PW, PH = F.PH;
    const int a = PW / 2, b = PW - a, c = PH / 2, e = PH - c, mx = W / 2, my = H / 2;
    const Rect quarter[4] = {{0, 0, a, c}, {W - b, 0, W, c}, {0, H - e, a, H}, {W - b, H - e, W, H}};
    const Rect source[4] = {{0, 0, mx, my}, {mx, 0, W, my}, {0, my, mx, H}, {mx, my, W, H}};
    switch (kind) {
    case ExpandOutFromCentre: {
        const int x0 = (W - PW) / 2, y0 = (H - PH) / 2;
        stretchDest(F, x0, y0, x0 + PW, y0 + PH);
        break;
    }
    case RevealOutFromCentre: {
        const int x0 = (W - PW) / 2, y0 = (H - PH) / 2;
        revealRect(F, x0, y0, x0 + PW, y0 + PH);
        break;
    }
    case RevealInToCentre:
        revealOutside(F, a, c, a + W - PW, c + H - PH);
        break;
    case QuartersReveal:
        for (const Rect &r : quarter)
            revealRect(F, r.x0, r.y0, r.x1, r.y1);
        break;
    case QuartersExpand:
        for (int i = 0; i < 4; ++i)
            stretchInto(F, quarter[i], source[i]);
        break;
    case QuartersSlide:
        // Each quarter of the new picture moves in from its corner, inner corner first.
        for (int i = 0; i < 4; ++i) {
            const Rect &r = quarter[i];
            const int dx = (i & 1) ? mx - r.x0 : mx - r.x1;
            const int dy = (i & 2) ? my - r.y0 : my - r.y1;
            placeRect(F, r.x0, r.y0, r.x1, r.y1, dx, dy);
        }
        break;
    }
}

} // namespace PSEffect::detail
