#pragma once
// Pictures of a source with a display matrix (phone videos) turned upright, as the conversion
// turns them: the same filters (task::uprightPieces) in a small graph of their own. The edit
// window's decoder and the player show what the output will show.
// One instance per stream and thread; it adds no locking.

#include "engine/media/Owners.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vidmaro::engine::media {

// The display matrix of a stream, when the file gives it one.
std::optional<std::array<int32_t, 9>> displayMatrixOf(const AVStream *st);

class UprightTurn {
public:
    UprightTurn() = default;
    // The turn for this display matrix (none for none, or for one that leaves the picture as it is).
    explicit UprightTurn(const std::optional<std::array<int32_t, 9>> &matrix);
    UprightTurn(UprightTurn &&) = default;
    UprightTurn &operator=(UprightTurn &&) = default;

    // Whether the pictures are turned at all.
    bool active() const { return !FFilters.empty(); }
    // Turned by a quarter: width and height, and the sides of a pixel, trade places.
    bool swapsSides() const { return FSwaps; }
    // The filters, as a graph's text ("transpose=clock"); empty when none.
    const std::string &filters() const { return FFilters; }

    // A picture's size and sample aspect upright; {0, 0} stays unknown.
    void uprightSize(int &width, int &height) const;
    AVRational uprightAspect(AVRational sampleAspect) const;

    // Turns f upright in place: f then holds the turned picture (its own references), with its
    // time stamps and sample aspect. Without a turn f is left as it is. false when the
    // filters failed (f is then left empty).
    bool turn(AVFrame *f);

private:
    bool build(const AVFrame *f);

    std::string FFilters;
    bool FSwaps = false;
    FilterGraphPtr FGraph;
    AVFilterContext *FSource = nullptr, *FSink = nullptr;
    int FWidth = 0, FHeight = 0, FFormat = -1;
    AVRational FAspect{0, 1};
};

} // namespace vidmaro::engine::media
