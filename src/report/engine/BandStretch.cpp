// Object shifting and band height for stretched bands.
#include "BandStretch.h"
#include <QtGlobal>
#include <algorithm>
#include <numeric>

namespace rpt {

// The match is exact and case-sensitive; any other text, empty included, gives Always.
ShiftMode shiftModeOf(const QString& attribute) {
    if (attribute == QLatin1String("smDontShift")) return ShiftMode::Never;
    if (attribute == QLatin1String("smWhenOverlapped")) return ShiftMode::WhenOverlapped;
    return ShiftMode::Always;
}

double stretchBand(std::vector<StretchBox>& boxes) {
    constexpr double eps = 0.01;
    std::vector<size_t> order(boxes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indexes leaves the caller's vector in its order; going top down, the boxes above are
    // already placed, so shifts add up.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return boxes[a].top < boxes[b].top; });
    double bottom = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        StretchBox& box = boxes[order[k]];
        box.placedHeight = box.stretches ? box.needed : box.height;
        box.placedTop = box.top;
        if (box.shift != ShiftMode::Never) {
            bool any = false;
            double growth = 0, reach = 0;
            for (size_t j = 0; j < k; ++j) {
                const StretchBox& above = boxes[order[j]];
                if (above.top + above.height > box.top + eps) continue;
                // Strict comparisons: boxes that only touch at their sides do not push each other.
                // Two zero-width boxes count when their left edges are equal.
                if (!(above.left < box.left + box.width && box.left < above.left + above.width)
                    && !(above.width == 0 && box.width == 0 && above.left == box.left))
                    continue;
                const double placedBottom = above.placedTop + above.placedHeight;
                // The first growth is taken as it is, since a maximum with 0 would lose shrinkage:
                // a box above going from 20 high to 12 gives -8.
                growth = any ? qMax(growth, placedBottom - (above.top + above.height)) : placedBottom - (above.top + above.height);
                reach = any ? qMax(reach, placedBottom) : placedBottom;
                any = true;
            }
            if (any && box.shift == ShiftMode::Always) box.placedTop = box.top + growth;
            // Never moves up. With 0..20 above grown to 35, a box at 30 goes to 35; Always would
            // give 45.
            if (any && box.shift == ShiftMode::WhenOverlapped) box.placedTop = qMax(box.top, reach);
        }
        bottom = qMax(bottom, box.placedTop + box.placedHeight);
    }
    // Needs the final bottom, so it waits for all boxes; neither branch changes the returned
    // height.
    for (StretchBox& box : boxes)
        if (box.toBandBottom) box.placedHeight = qMax(0.0, bottom - box.placedTop);
        else if (box.onBandBottom) box.placedTop = qMax(box.placedTop, bottom - box.placedHeight);
    return bottom;
}

}  // namespace rpt
