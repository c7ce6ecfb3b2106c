/*
 * Looks up a transition effect by its 1-based number and draws it at a progress p from 0 to 100
 * onto a target image, taking the new pixels from a destination image. drawTransition derives the
 * size of the growing part from the target's size and p, effect picks the table entry, and each
 * entry is an instantiation of R that binds one drawing family together with its fixed arguments.
 * R hands that family to run. run clips the sizes to both images and brings both to 32-bit pixels.
 * It settles the end cases p <= 0 and p >= 100 itself and only calls the family for the values in
 * between, passing a Frame that describes both pixel buffers.
 */
#include "slideshow/PSEffect.h"

#include "slideshow/EffectFamilies.h"

namespace PSEffect {

namespace {

using namespace detail;

// Runs one family on the pictures' pixels. The sizes are clipped to both pictures, so a
// routine never leaves them whatever W and H it is given.
void run(QImage &target, const QImage &destination, int W, int H, int PW, int PH, int p,
         void (*draw)(const Frame &))
{
    // Nothing is drawn at or below zero progress, or when either image is null, so the target
    // keeps exactly the pixels it had. A negative p also ends here, because drawTransition passes
    // p on without clamping it.
    if (p <= 0 || target.isNull() || destination.isNull())
        return;
    // Frame carries a single W and H for both buffers, so the width is cut to the narrowest of the
    // requested width and the two images. For example, a requested W of 1920 with a 1280-wide
    // destination gives a Frame 1280 columns wide.
    W = std::min({W, target.width(), destination.width()});
    // Heights are clipped the same way but independently of the widths, so a destination that is
    // narrower but taller than the target clips only W.
    H = std::min({H, target.height(), destination.height()});
    // A zero-size image, or a zero or negative requested size, leaves nothing to draw.
    if (W <= 0 || H <= 0)
        return;
    // The routines work on 32-bit pixels; other formats are drawn through a converted copy.
    if (target.depth() != 32) {
        // Remembered so that the drawn result can be handed back in the format the caller gave.
        const QImage::Format original = target.format();
        // Format_ARGB32 has depth 32, so the recursive call passes this check. It recurses at most
        // once more, for the destination.
        QImage work = target.convertToFormat(QImage::Format_ARGB32);
        // The family draws only into the converted copy, never into the caller's buffer.
        run(work, destination, W, H, PW, PH, p, draw);
        // Converting back and assigning is the only way the drawing reaches the caller's image,
        // which keeps its original format.
        target = work.convertToFormat(original);
        // The recursive call has already done everything below on the copy, so nothing is left to
        // do here.
        return;
    }
    // Target is 32-bit by this point, so only the destination can still need converting.
    if (destination.depth() != 32) {
        // The converted destination is a temporary that lives until the recursive call returns,
        // and that is as long as the Frame built inside that call uses its pointer.
        run(target, destination.convertToFormat(QImage::Format_ARGB32), W, H, PW, PH, p, draw);
        return;
    }
    // bits() gives writable pixels of target and detaches it from any QImage it shares data with,
    // while constBits() reads destination without copying. The two progress sizes are clamped into
    // the clipped frame because they were computed from the target's full size. f starts at 0 and
    // is only set below.
    Frame F{target.bits(),
            target.bytesPerLine(),
            destination.constBits(),
            destination.bytesPerLine(),
            W,
            H,
            clampInt(PW, 0, W),
            clampInt(PH, 0, H),
            p,
            0.0};
    // At full progress the family is not called; the whole clipped rectangle goes to revealRect
    // instead, so every effect ends the same way whatever its shape does near the end. Any p above
    // 100 also lands here.
    if (p >= 100) {
        // revealRect gets the clipped W and H, not the images' full sizes, so only the part that
        // both images cover is affected.
        revealRect(F, 0, 0, W, H);
        return;
    }
    // Families therefore only ever see f strictly between 0 and 1, in steps of 0.01: p = 1 gives
    // 0.01 and p = 99 gives 0.99. In the p >= 100 path no family runs, so the 0.0 set above is
    // never read there.
    F.f = p / 100.0;
    // The family reads its progress from F.f. The same progress also reaches it as pixel sizes,
    // through the PW and PH already fitted to the frame.
    draw(F);
}

// Binds a family function and its compile-time arguments into a function with the signature the
// effects table stores, so each table entry is a distinct instantiation with no runtime state. For
// example, R<bars, Horizontal, BarsFromEnd> ends up calling bars(F, Horizontal, BarsFromEnd).
template <auto Fn, auto... A>
void R(QImage &target, const QImage &destination, int W, int H, int PW, int PH, int p)
{
    // The lambda captures nothing, because Fn and A are template arguments, and that lets it
    // convert to the plain function pointer that run takes.
    run(target, destination, W, H, PW, PH, p, [](const Frame &F) { Fn(F, A...); });
}

// The effects in the order the user sees them. Sides name the strip or corner where the new
// picture comes in (Push and Slide out: where it appears, the old picture leaving the other way).
// buildUp(axis, stack at the end, enter from the end). The table carries "Expand from bottom" and
// "Expand in from top" twice; the second pair (33, 34) stands where the vertical build-ups belong
// and draws them: pieces entering from the bottom (top) and piling up from there.
const Effect effects[EffectCount] = {
    {"Expand from right", R<expandFrom, Right>},                                                       // 1
    {"Expand from left", R<expandFrom, Left>},                                                         // 2
    {"Slide in from right", R<slideIn, Right>},                                                        // 3
    {"Slide in from left", R<slideIn, Left>},                                                          // 4
    {"Reveal from left", R<revealFrom, Left>},                                                         // 5
    {"Reveal from right", R<revealFrom, Right>},                                                       // 6
    {"Expand in from right", R<expandIn, Right>},                                                      // 7
    {"Expand in from left", R<expandIn, Left>},                                                        // 8
    {"Expand in to middle", R<middleStrips, Horizontal, ExpandInToMiddle>},                            // 9
    {"Expand out from middle", R<middleStrips, Horizontal, ExpandOutFromMiddle>},                      // 10
    {"Reveal out from middle", R<middleStrips, Horizontal, RevealOutFromMiddle>},                      // 11
    {"Reveal in from sides", R<middleStrips, Horizontal, RevealInFromSides>},                          // 12
    {"Expand in from sides", R<middleStrips, Horizontal, ExpandInFromSides>},                          // 13
    {"Unroll from left", R<unroll, Left>},                                                             // 14
    {"Unroll from right", R<unroll, Right>},                                                           // 15
    {"Build up from right", R<buildUp, Horizontal, 1, 0>},                                             // 16
    {"Build up from left", R<buildUp, Horizontal, 0, 1>},                                              // 17
    {"Expand from bottom", R<expandFrom, Bottom>},                                                     // 18
    {"Expand from top", R<expandFrom, Top>},                                                           // 19
    {"Slide in from bottom", R<slideIn, Bottom>},                                                      // 20
    {"Slide in from top", R<slideIn, Top>},                                                            // 21
    {"Reveal from top", R<revealFrom, Top>},                                                           // 22
    {"Reveal from bottom", R<revealFrom, Bottom>},                                                     // 23
    {"Expand in from bottom", R<expandIn, Bottom>},                                                    // 24
    {"Expand in from top", R<expandIn, Top>},                                                          // 25
    {"Expand in to middle (horizontal)", R<middleStrips, Vertical, ExpandInToMiddle>},                 // 26
    {"Expand out from middle (horizontal)", R<middleStrips, Vertical, ExpandOutFromMiddle>},           // 27
    {"Reveal from middle (horizontal)", R<middleStrips, Vertical, RevealOutFromMiddle>},               // 28
    {"Slide in from top and bottom", R<middleStrips, Vertical, SlideInFromSides>},                     // 29
    {"Expand in from top and bottom", R<middleStrips, Vertical, ExpandInFromSides>},                   // 30
    {"Unroll from top", R<unroll, Top>},                                                               // 31
    {"Unroll from bottom", R<unroll, Bottom>},                                                         // 32
    {"Expand from bottom", R<buildUp, Vertical, 1, 1>},                                                // 33
    {"Expand in from top", R<buildUp, Vertical, 0, 0>},                                                // 34
    {"Expand from bottom right", R<expandFrom, Bottom | Right>},                                       // 35
    {"Expand from top right", R<expandFrom, Top | Right>},                                             // 36
    {"Expand from top left", R<expandFrom, Top | Left>},                                               // 37
    {"Expand from bottom left", R<expandFrom, Bottom | Left>},                                         // 38
    {"Slide in from bottom right", R<slideIn, Bottom | Right>},                                        // 39
    {"Slide in from top right", R<slideIn, Top | Right>},                                              // 40
    {"Slide in from top left", R<slideIn, Top | Left>},                                                // 41
    {"Slide in from bottom left", R<slideIn, Bottom | Left>},                                          // 42
    {"Reveal from top left", R<revealFrom, Top | Left>},                                               // 43
    {"Reveal from bottom left", R<revealFrom, Bottom | Left>},                                         // 44
    {"Reveal from bottom right", R<revealFrom, Bottom | Right>},                                       // 45
    {"Reveal from top right", R<revealFrom, Top | Right>},                                             // 46
    {"Appear and Contract to top left", R<contractTo, Top | Left>},                                    // 47
    {"Appear and Contract to bottom left", R<contractTo, Bottom | Left>},                              // 48
    {"Appear and Contract to bottom right", R<contractTo, Bottom | Right>},                            // 49
    {"Appear and Contract to top right", R<contractTo, Top | Right>},                                  // 50
    {"Appear and Contract to middle", R<contractTo, Full>},                                            // 51
    {"Expand out from centre", R<centreBox, ExpandOutFromCentre>},                                     // 52
    {"Reveal out from centre", R<centreBox, RevealOutFromCentre>},                                     // 53
    {"Reveal in to centre", R<centreBox, RevealInToCentre>},                                           // 54
    {"Quarters Reveal in to middle", R<centreBox, QuartersReveal>},                                    // 55
    {"Quarters Expand to middle", R<centreBox, QuartersExpand>},                                       // 56
    {"Quarters Slide in to middle", R<centreBox, QuartersSlide>},                                      // 57
    {"Curved Reveal from left", R<curvedReveal, Left>},                                                // 58
    {"Curved Reveal from right", R<curvedReveal, Right>},                                              // 59
    {"Bars in from right", R<bars, Horizontal, BarsFromEnd>},                                          // 60
    {"Bars in from left", R<bars, Horizontal, BarsFromStart>},                                         // 61
    {"Bars left then right", R<bars, Horizontal, BarsStartThenEnd>},                                   // 62
    {"Bars right then left", R<bars, Horizontal, BarsEndThenStart>},                                   // 63
    {"Bars from both sides", R<bars, Horizontal, BarsBothSides>},                                      // 64
    {"Uneven shred from right", R<shred, ShredFromEnd, NoShred>},                                      // 65
    {"Uneven shred from left", R<shred, ShredFromStart, NoShred>},                                     // 66
    {"Uneven shred out from middle (horizontal)", R<shred, ShredOutFromMiddle, NoShred>},              // 67
    {"Uneven shred in to middle (horizontal)", R<shred, ShredInToMiddle, NoShred>},                    // 68
    {"Curved Reveal from top", R<curvedReveal, Top>},                                                  // 69
    {"Curved Reveal from bottom", R<curvedReveal, Bottom>},                                            // 70
    {"Bars from bottom", R<bars, Vertical, BarsFromEnd>},                                              // 71
    {"Bars from top", R<bars, Vertical, BarsFromStart>},                                               // 72
    {"Bars top then bottom", R<bars, Vertical, BarsStartThenEnd>},                                     // 73
    {"Bars bottom then top", R<bars, Vertical, BarsEndThenStart>},                                     // 74
    {"Bars from top and bottom", R<bars, Vertical, BarsBothSides>},                                    // 75
    {"Unven shred from bottom", R<shred, NoShred, ShredFromEnd>},                                      // 76
    {"Uneven shred from top", R<shred, NoShred, ShredFromStart>},                                      // 77
    {"Uneven shred from horizon", R<shred, NoShred, ShredOutFromMiddle>},                              // 78
    {"Uneven shred in to horizon", R<shred, NoShred, ShredInToMiddle>},                                // 79
    {"Curved reveal from top left", R<cornerCurve, Top | Left>},                                       // 80
    {"Curved reveal from top right", R<cornerCurve, Top | Right>},                                     // 81
    {"Curved reveal from bottom left", R<cornerCurve, Bottom | Left>},                                 // 82
    {"Curved reveal from bottom right", R<cornerCurve, Bottom | Right>},                               // 83
    {"Elliptic reveal out from centre", R<ellipse, 0>},                                                // 84
    {"Elliptic reveal in to centre", R<ellipse, 1>},                                                   // 85
    {"Criss Cross reveal from bottom right", R<criss, FromEnd, FromEnd, 0, 0>},                        // 86
    {"Criss Cross reveal from top right", R<criss, FromEnd, FromStart, 0, 0>},                         // 87
    {"Criss Cross reveal from bottom left", R<criss, FromStart, FromEnd, 0, 0>},                       // 88
    {"Criss Cross reveal from top left", R<criss, FromStart, FromStart, 0, 0>},                        // 89
    {"Criss Cross reveal bounce from top left", R<criss, FromStart, FromStart, 1, 0>},                 // 90
    {"Criss Cross reveal bounce from bottom left", R<criss, FromStart, FromEnd, 1, 0>},                // 91
    {"Criss Cross reveal bounce from top right", R<criss, FromEnd, FromStart, 1, 0>},                  // 92
    {"Criss Cross reveal bounce from bottom right", R<criss, FromEnd, FromEnd, 1, 0>},                 // 93
    {"Criss Cross reveal from right top and bottom", R<criss, FromEnd, FromBoth, 0, 0>},               // 94
    {"Criss Cross reveal from left top and bottom", R<criss, FromStart, FromBoth, 0, 0>},              // 95
    {"Criss Cross reveal from left right and bottom", R<criss, FromBoth, FromEnd, 0, 0>},              // 96
    {"Criss Cross reveal from left right and top", R<criss, FromBoth, FromStart, 0, 0>},               // 97
    {"Criss Cross reveal from top left right and bottom", R<criss, FromBoth, FromBoth, 0, 0>},         // 98
    {"Criss Cross reveal from bottom left top right", R<criss, FromStart, FromEnd, 1, 1>},             // 99
    {"Uneven shred from bottom and right", R<shred, ShredFromEnd, ShredFromEnd>},                      // 100
    {"Uneven shred from top and right", R<shred, ShredFromEnd, ShredFromStart>},                       // 101
    {"Uneven shred from bottom and left", R<shred, ShredFromStart, ShredFromEnd>},                     // 102
    {"Uneven shred from top and left", R<shred, ShredFromStart, ShredFromStart>},                      // 103
    {"Uneven shred from horizon and right", R<shred, ShredFromEnd, ShredOutFromMiddle>},               // 104
    {"Uneven shred from horizon and left", R<shred, ShredFromStart, ShredOutFromMiddle>},              // 105
    {"Uneven shred from bottom and vert middle", R<shred, ShredOutFromMiddle, ShredFromEnd>},          // 106
    {"Uneven shred from top and vert middle", R<shred, ShredOutFromMiddle, ShredFromStart>},           // 107
    {"Uneven shred from centre", R<shred, ShredOutFromMiddle, ShredOutFromMiddle>},                    // 108
    {"Uneven shred to centre", R<shred, ShredInToMiddle, ShredInToMiddle>},                            // 109
    {"Reveal diagonal from top left", R<diagonalReveal, Top | Left>},                                  // 110
    {"Reveal diagonal from top right", R<diagonalReveal, Top | Right>},                                // 111
    {"Reveal diagonal from bottom left", R<diagonalReveal, Bottom | Left>},                            // 112
    {"Reveal diagonal from bottom right", R<diagonalReveal, Bottom | Right>},                          // 113
    {"Diagonal sweep from top left bottom right anticlockwise", R<diagonalSweep, 0>},                  // 114
    {"Diagonal sweep from top left bottom right clockwise", R<diagonalSweep, 1>},                      // 115
    {"Starburst clockwise from center", R<starburst, 1>},                                              // 116
    {"Starburst anticlockwise from center", R<starburst, 0>},                                          // 117
    {"Triangular shred", R<triangles>},                                                                // 118
    {"Fade", R<fade>},                                                                                 // 119
    {"Pivot from top left", R<pivot, Top | Left>},                                                     // 120
    {"Pivot from bottom left", R<pivot, Bottom | Left>},                                               // 121
    {"Pivot from top right", R<pivot, Top | Right>},                                                   // 122
    {"Pivot from bottom right", R<pivot, Bottom | Right>},                                             // 123
    {"Speckle appear from right", R<speckle, Right>},                                                  // 124
    {"Speckle appear from left", R<speckle, Left>},                                                    // 125
    {"Speckle appear from bottom", R<speckle, Bottom>},                                                // 126
    {"Speckle appear from top", R<speckle, Top>},                                                      // 127
    {"Random squares appear", R<cells, CellWhole, CellRandom>},                                        // 128
    {"Push right", R<push, Left>},                                                                     // 129
    {"Push left", R<push, Right>},                                                                     // 130
    {"Push and squeeze right", R<pushSqueeze, Left>},                                                  // 131
    {"Push and squeeze left", R<pushSqueeze, Right>},                                                  // 132
    {"Push down", R<push, Top>},                                                                       // 133
    {"Push up", R<push, Bottom>},                                                                      // 134
    {"Push and sqeeze down", R<pushSqueeze, Top>},                                                     // 135
    {"Push and sqeeze up", R<pushSqueeze, Bottom>},                                                    // 136
    {"Blind vertically", R<blinds, Horizontal>},                                                       // 137
    {"Blind horizontally", R<blinds, Vertical>},                                                       // 138
    {"Uneven blind from left", R<unevenBlinds, Horizontal, 0>},                                        // 139
    {"Uneven blind from right", R<unevenBlinds, Horizontal, 1>},                                       // 140
    {"Uneven blind from top", R<unevenBlinds, Vertical, 0>},                                           // 141
    {"Uneven blind from bottom", R<unevenBlinds, Vertical, 1>},                                        // 142
    {"Rectangular shred", R<cells, CellCentreBox, CellRandom>},                                        // 143
    {"Sweep clockwise", R<sweep, 1>},                                                                  // 144
    {"Sweep anticlockwise", R<sweep, 0>},                                                              // 145
    {"Rectangles apear from left and disapear to right", R<cells, CellFromLeft, CellWaveFromLeft>},    // 146
    {"Rectangles apear from right and disapear to left", R<cells, CellFromRight, CellWaveFromRight>},  // 147
    {"Rectangles apear from up and disapear to bottom", R<cells, CellFromTop, CellWaveFromTop>},       // 148
    {"Rectangles apear from bottom and disapear to up", R<cells, CellFromBottom, CellWaveFromBottom>}, // 149
    {"Rotational rectangle in center", R<rotatingRectangle>},                                          // 150
    {"Rotational star in center", R<rotatingStar>},                                                    // 151
    {"Spiral rectangle", R<spiral>},                                                                   // 152
    {"Circular shred", R<cells, CellCircle, CellRandom>},                                              // 153
    {"Reveal V from left", R<revealV, Left>},                                                          // 154
    {"Reveal V from right", R<revealV, Right>},                                                        // 155
    {"Reveal V from top", R<revealV, Top>},                                                            // 156
    {"Reveal V from bottom", R<revealV, Bottom>},                                                      // 157
    {"Bow Tie Horizontal", R<bowTie, Horizontal>},                                                     // 158
    {"Bow Tie Vertical", R<bowTie, Vertical>},                                                         // 159
    {"Diagonal Cross In", R<diagonalCross, 0>},                                                        // 160
    {"Diagonal Cross Out", R<diagonalCross, 1>},                                                       // 161
    {"Zigzag Horizontal", R<zigzag, Horizontal>},                                                      // 162
    {"Zigzag Vertical", R<zigzag, Vertical>},                                                          // 163
    {"Diamond shred", R<cells, CellDiamond, CellRandom>},                                              // 164
    {"Reveal diamond out from centre", R<diamond, 0>},                                                 // 165
    {"Reveal diamond in to centre", R<diamond, 1>},                                                    // 166
    {"Diagonal Box Out", R<cells, CellCentreBox, CellWaveDiagonal>},                                   // 167
    {"Pixelate", R<pixelate>},                                                                         // 168
    {"Dissolve", R<dissolve>},                                                                         // 169
    {"Random Bars Horizontal", R<randomBars, Horizontal>},                                             // 170
    {"Random Bars Vertical", R<randomBars, Vertical>},                                                 // 171
    {"Channel Mix", R<channelMix>},                                                                    // 172
    {"Slide out from right", R<slideOut, Left>},                                                       // 173
    {"Slide out from left", R<slideOut, Right>},                                                       // 174
    {"Slide out from bottom", R<slideOut, Top>},                                                       // 175
    {"Slide out from top", R<slideOut, Bottom>},                                                       // 176
};

} // namespace

// Maps a 1-based effect number to its table entry. Any number outside 1 .. EffectCount, such as 0
// or a negative number, falls back to the first entry instead of indexing outside the table.
const Effect &effect(int n)
{
    // Subtracting 1 turns the user-facing numbering, which the table's trailing comments follow,
    // into an array index.
    return effects[(n >= 1 && n <= EffectCount) ? n - 1 : 0];
}

// Goes through effect, so an out-of-range number yields the first entry's name, consistent with
// the effect that would be drawn.
QString effectName(int n)
{
    // The names are plain char strings, and they are read as Latin-1.
    return QString::fromLatin1(effect(n).name);
}

// Scales the longer side by p percent and derives the other side from it, keeping the frame's
// aspect ratio. For W = 1920, H = 1080, p = 50: PW = 1920 * 50 / 100 = 960, then PH = 960 * 1080 /
// 1920 = 540.
QSize progressSize(int W, int H, int p)
{
    // Guards the divisions by W and H below, and gives an empty size for an empty frame.
    if (W <= 0 || H <= 0)
        return {0, 0};
    // Multiply, then divide, truncating; the products are taken in 64 bits so that no frame
    // size can overflow them (for every real frame size they equal the 32-bit ones).
    if (W >= H) {
        // Truncation happens twice: PW is rounded down first, and PH is derived from the rounded
        // PW. For example, W = 1000, H = 600, p = 33 gives PW = 330 and PH = 330 * 600 / 1000 =
        // 198. With p in 0 .. 100, PW never exceeds W, so PW * H stays within W * H.
        const qint64 PW = qint64(W) * p / 100;
        // For p in 0 .. 100 both results lie between 0 and W or H, so the cast back to int loses
        // nothing.
        return {int(PW), int(PW * H / W)};
    }
    // For taller frames the roles swap, so the longer side H is the one scaled directly; a square
    // frame takes the branch above. For a portrait 600 x 1000 at p = 33: PH = 330, then PW = 330 *
    // 600 / 1000 = 198.
    const qint64 PH = qint64(H) * p / 100;
    // Same order as above: PH is truncated first and PW is derived from it, so both sizes are
    // rounded down, never up.
    return {int(PH * W / H), int(PH)};
}

// Draws effect n at progress p onto target, using destination's pixels for the picture that comes
// in. The target's own size defines the frame, and run later cuts it to the destination.
void drawTransition(int n, QImage &target, const QImage &destination, int p)
{
    // Both sizes come from the target alone. A destination of another size is only taken into
    // account by run's clipping, and the PW and PH computed here are then clamped into that
    // clipped frame.
    const int W = target.width(), H = target.height();
    // Only the size computation sees p clamped to 0 .. 100. run receives the raw p and handles
    // values outside that range itself, so p = 150 gives full-size PW and PH and takes run's p >=
    // 100 path.
    const QSize s = progressSize(W, H, std::clamp(p, 0, 100));
    // The call goes through the stored function of the table entry; each listed entry is an R
    // instantiation that forwards to run with its family and fixed arguments.
    effect(n).draw(target, destination, W, H, s.width(), s.height(), p);
}

} // namespace PSEffect
