#pragma once
// Drawing helpers shared by the transition effects. An effect draws into the target (which
// holds the old picture on entry) by copying spans from the new picture, moving or scaling the
// old picture in place, or blending; everything works on whole scanlines through row pointers,
// so a 1080p frame costs a few milliseconds.

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace PSEffect::detail {

struct Frame {
    uchar *tbits;
    qsizetype tstride;
    const uchar *dbits;
    qsizetype dstride;
    int W, H, PW, PH, p;
    double f; // p / 100

    uint32_t *t(int y) const { return reinterpret_cast<uint32_t *>(tbits + y * tstride); }
    const uint32_t *d(int y) const { return reinterpret_cast<const uint32_t *>(dbits + y * dstride); }
};

constexpr double Pi = 3.14159265358979323846;

inline int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
inline double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// A double turned into a pixel index without overflowing int (NaN counts as lo).
inline int toPixel(double v, int lo, int hi)
{
    if (!(v > lo))
        return lo;
    if (v >= hi)
        return hi;
    return static_cast<int>(v);
}
inline int floorPixel(double v, int lo, int hi)
{
    return toPixel(std::floor(v), lo, hi);
}
inline int ceilPixel(double v, int lo, int hi)
{
    return toPixel(std::ceil(v), lo, hi);
}

// The part of a length of n that a progress of g (0 .. 1) has covered, rounded.
inline int extent(int n, double g)
{
    return clampInt(static_cast<int>(std::lround(clamp01(g) * n)), 0, n);
}

// Smooth start and end, so blends are the old picture at p = 1 and the new one at p = 99.
inline double ease(double g)
{
    g = clamp01(g);
    return g * g * (3.0 - 2.0 * g);
}

// Position hash: the same cell always gets the same number, with no generator state.
inline uint32_t hash3(uint32_t a, uint32_t b, uint32_t seed)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
// A number in [0, 1) for cell (a, b).
inline double unitRandom(uint32_t a, uint32_t b, uint32_t seed)
{
    return (hash3(a, b, seed) >> 8) * (1.0 / 16777216.0);
}

// target row y, columns [x0, x1) from the new picture at the same place.
inline void reveal(const Frame &F, int y, int x0, int x1)
{
    if (y < 0 || y >= F.H)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, F.W);
    if (x1 > x0)
        std::memcpy(F.t(y) + x0, F.d(y) + x0, size_t(x1 - x0) * 4);
}

void revealRect(const Frame &F, int x0, int y0, int x1, int y1);
// Everything except the rectangle.
void revealOutside(const Frame &F, int x0, int y0, int x1, int y1);
// target (x, y) in the rectangle = new picture (x + dx, y + dy), where that lies inside it.
void placeRect(const Frame &F, int x0, int y0, int x1, int y1, int dx, int dy);
// The new picture's part [sx0, sx1) x [sy0, sy1) scaled into the target rectangle.
void stretchDest(const Frame &F, int x0, int y0, int x1, int y1, int sx0, int sy0, int sx1, int sy1);
inline void stretchDest(const Frame &F, int x0, int y0, int x1, int y1)
{
    stretchDest(F, x0, y0, x1, y1, 0, 0, F.W, F.H);
}
// The whole old picture scaled down into the rectangle, in place; the rest is left untouched.
void squeezeSource(const Frame &F, int x0, int y0, int x1, int y1);
// The old picture moved by (dx, dy), in place; what it uncovers is left untouched.
void shiftSource(const Frame &F, int dx, int dy);

struct Point {
    double x, y;
};
// The new picture inside a convex polygon (pixel centres inside or on the edge).
void revealConvex(const Frame &F, const Point *pts, int n);
// The new picture inside the wedge around c from angle a0 to a1 (radians, a0 <= a1, screen
// coordinates: growing angles turn clockwise).
void revealWedge(const Frame &F, double cx, double cy, double a0, double a1);

// Blends a row of the new picture into the target with weights 0 .. 128 per channel (blue,
// green, red); alpha stays the target's.
void blendRow(uint32_t *t, const uint32_t *d, int n, int wb, int wg, int wr);

} // namespace PSEffect::detail
