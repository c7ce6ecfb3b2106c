#pragma once
// The slideshow's transition effects: 176 (name, draw routine) pairs, numbered from 1.
//
// A routine gets the target picture, which on entry holds the picture the transition starts
// from, and paints into it the state of the transition at p (1 .. 99), taking the new picture
// from destination. Both are 32-bit BGRA pictures (QImage::Format_RGB32 or _ARGB32) of W x H.
// PW and PH are the progress-scaled width and height (see progressSize). Routines keep no state
// between calls: the same arguments always draw the same picture.

#include <QImage>
#include <QSize>
#include <QString>

namespace PSEffect {

using DrawRoutine = void (*)(QImage &target, const QImage &destination, int W, int H, int PW, int PH,
                             int p);

struct Effect {
    const char *name;
    DrawRoutine draw;
};

constexpr int EffectCount = 176;

// Effect n (1 .. EffectCount); n outside that range gives effect 1.
const Effect &effect(int n);
QString effectName(int n);

// PW and PH for a frame of W x H at p: they keep the frame's aspect ratio (32-bit
// multiply-then-divide, truncating).
QSize progressSize(int W, int H, int p);

// Draws effect n at p into target (holding the source picture) from destination.
void drawTransition(int n, QImage &target, const QImage &destination, int p);

} // namespace PSEffect
