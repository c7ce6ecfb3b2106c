#pragma once
// The families the 176 transition effects are made of; each effect is one family with fixed
// parameters (see the table in PSEffect.cpp).

#include "slideshow/EffectCanvas.h"

namespace PSEffect::detail {

// Where a strip or corner rectangle sits: horizontally full width, at the left or at the right;
// vertically full height, at the top or at the bottom.
enum Side { Full = 0, Left = 1, Right = 2, Top = 1 << 2, Bottom = 2 << 2 };
enum Axis { Horizontal = 0, Vertical = 1 };

// Strips and corners growing from the edges (size PW x PH).
void expandFrom(const Frame &F, int sides);  // whole new picture scaled into the strip
void slideIn(const Frame &F, int sides);     // new picture moved in, its far edge leading
void revealFrom(const Frame &F, int sides);  // new picture uncovered in place
void expandIn(const Frame &F, int sides);    // old picture squeezed away, new one scaled in
void contractTo(const Frame &F, int sides);  // old picture shrinks into a corner or the middle
void push(const Frame &F, int sides);        // new picture pushes the old one out
void pushSqueeze(const Frame &F, int sides); // new picture slides in, the old one is squeezed
void slideOut(const Frame &F, int sides);    // old picture moves out, uncovering the new one
void unroll(const Frame &F, int sides);      // new picture unrolled, with the roll at its edge
void buildUp(const Frame &F, int axis, int stackAtEnd, int enterAtEnd);

// Strips around the middle line.
void middleStrips(const Frame &F, int axis, int kind);
enum MiddleKind {
    ExpandInToMiddle,
    ExpandOutFromMiddle,
    RevealOutFromMiddle,
    RevealInFromSides,
    ExpandInFromSides,
    SlideInFromSides
};
void centreBox(const Frame &F, int kind);
enum CentreKind {
    ExpandOutFromCentre,
    RevealOutFromCentre,
    RevealInToCentre,
    QuartersReveal,
    QuartersExpand,
    QuartersSlide
};

// Shapes that grow with p.
void curvedReveal(const Frame &F, int sides);
void revealV(const Frame &F, int sides);
void cornerCurve(const Frame &F, int sides);
void ellipse(const Frame &F, int inward);
void diamond(const Frame &F, int inward);
void diagonalReveal(const Frame &F, int sides);
void diagonalCross(const Frame &F, int outward);
void zigzag(const Frame &F, int axis);
void bowTie(const Frame &F, int axis);
void sweep(const Frame &F, int clockwise);
void diagonalSweep(const Frame &F, int clockwise);
void starburst(const Frame &F, int clockwise);
void rotatingRectangle(const Frame &F);
void rotatingStar(const Frame &F);
void pivot(const Frame &F, int corner);

// Bars, shreds and blinds.
void bars(const Frame &F, int axis, int kind);
enum BarKind { BarsFromStart, BarsFromEnd, BarsStartThenEnd, BarsEndThenStart, BarsBothSides };
void criss(const Frame &F, int rowSide, int colSide, int bounce, int together);
enum CrissSide { FromStart = 1, FromEnd = 2, FromBoth = 3 };
void shred(const Frame &F, int rowMode, int colMode);
enum ShredMode { NoShred, ShredFromStart, ShredFromEnd, ShredOutFromMiddle, ShredInToMiddle };
void blinds(const Frame &F, int axis);
void unevenBlinds(const Frame &F, int axis, int fromEnd);
void randomBars(const Frame &F, int axis);

// Cells of a grid.
void cells(const Frame &F, int shape, int timing);
enum CellShape {
    CellCentreBox,
    CellCircle,
    CellDiamond,
    CellFromLeft,
    CellFromRight,
    CellFromTop,
    CellFromBottom,
    CellWhole
};
enum CellTiming {
    CellRandom,
    CellWaveFromLeft,
    CellWaveFromRight,
    CellWaveFromTop,
    CellWaveFromBottom,
    CellWaveDiagonal
};
void triangles(const Frame &F);
void spiral(const Frame &F);

// Whole-frame effects.
void speckle(const Frame &F, int sides);
void dissolve(const Frame &F);
void fade(const Frame &F);
void channelMix(const Frame &F);
void pixelate(const Frame &F);

} // namespace PSEffect::detail
