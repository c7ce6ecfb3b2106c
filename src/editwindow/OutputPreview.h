#pragma once
// The edit window's preview made the way the output is made: the decoded picture goes through
// the graph of the output's own option text (crop, pad, scale, flips, deinterlace, negate,
// rotate, hue and the watermark's movie/overlay) in libavfilter, is brought to the frame size and
// the 4:2:0 picture the encoder gets, and comes back as the 32-bit picture the text hook draws
// on. So the preview shows the watermark blended, placed and sized as the output has it, and the
// text drawn over it at the output's size is the output's text.
//
// Plain functions, no state: the edit window calls them in the main thread.

#include "engine/EngineTypes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

namespace vidmaro::preview {

// What the output does to the picture, as the engine reads the output option text.
struct Plan {
    bool copy = false; // "-c:v copy": the picture goes out as it is
    QString graph;     // the "-vf" graph; empty: none
    QSize frameSize;   // the size "-s" or "-target" gives the encoder; empty: the graph's own
    QString pixFmt;    // "-pix_fmt", or the target's; empty: 4:2:0, which every preset encodes
    QString swsFlags;  // "-sws_flags"; empty: bicubic, as the engine scales
    QString error;     // the engine would refuse this option text
    bool operator==(const Plan &) const = default;
};

// sourceRate: the source's frame rate, from which "-target" without a norm takes it.
Plan planOf(const QByteArray &outputOptions, TRational sourceRate = {});

struct Result {
    QImage picture; // Format_ARGB32 at the output's frame size; null on failure
    QString error;
};

// frame: the decoded picture (32 bits per pixel), upright as the decoder gives it (a phone
// video's display matrix is applied there, as the engine applies it before the graph);
// sampleAspect {0, 0}: square pixels.
Result render(const QImage &frame, const Plan &plan, TRational sampleAspect = {});

} // namespace vidmaro::preview
