// Where the objects of a stretched band go when some of them grow or shrink with their content:
// the shift of the objects below them and the band's height.
#pragma once
#include <QString>
#include <vector>

namespace rpt {

enum class ShiftMode {
    Always,           // moves down by the growth of the objects above it
    WhenOverlapped,   // moves only as far as an object above now reaches into it
    Never
};
// "smAlways" (the default), "smWhenOverlapped", "smDontShift".
ShiftMode shiftModeOf(const QString& attribute);

// One object of a band: its designed place, and the height its content needs.
struct StretchBox {
    double left = 0, width = 0;
    double top = 0, height = 0;   // as designed; placed() gives the result
    double needed = 0;            // the height it takes when it stretches
    bool stretches = false;       // its height is `needed` rather than `height`
    bool toBandBottom = false;    // it then reaches down to the band's bottom
    bool onBandBottom = false;    // it ends at the band's bottom (moves down as the band grows)
    ShiftMode shift = ShiftMode::Always;
    double placedTop = 0, placedHeight = 0;
};

// Places the boxes of a stretched band and returns the band's height: the lowest bottom of its
// objects. An object counts as above another when its designed bottom is at or above the other's
// designed top and their horizontal extents overlap; shifts carry on down the band in order.
double stretchBand(std::vector<StretchBox>& boxes);

}  // namespace rpt
