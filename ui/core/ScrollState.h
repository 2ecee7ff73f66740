#pragma once

#include <cstdint>

namespace ambrin {

struct InputSnapshot;
struct SpriteEntry;

// The momentum-scrolling record of list columns and selector wheels, and its per-frame update.
struct ScrollState
{
    bool active = false;         // scrolling is under way
    bool moved = false;          // the offset changed in the last update
    bool settledChanged = false; // came to rest on a new whole row; cleared by its consumer
    double position = 0.0;       // the whole row at which the offset last came to rest
    double offset = 0.0;         // item i is shown at row i + offset
    double velocity = 0.0;       // pixels per frame
    double minimum = -10.0;
    double maximum = 10.0;
    std::int32_t rows = 1;    // rows the area shows
    bool snap = true;         // ease towards whole rows while coasting
    bool stepOnClick = false; // a click without dragging moves one item on
};

// Where the two users of the update differ. A list is activated by the wheel as well as by a
// press, scrolls with the wheel and leaves the press to its rows; a selector wheel takes the
// press (clears the snapshot's pressed flag) and ignores the wheel. They also round a click's
// step and test their resting point slightly differently.
enum class ScrollRules
{
    List,
    SelectorWheel,
};

// One frame of scrolling over area (pixels): a vertical drag inside moves the offset by rows
// per area height and builds up velocity, which then coasts and decays (easing onto whole rows
// with snap); a press inside stops a coasting area; with stepOnClick a click inside steps one
// item on, wrapping from the first to the last; an area at rest on a new whole row sets
// settledChanged. The offset never goes more than 0.02 rows beyond its bounds.
void UpdateScrollState(ScrollState& state, InputSnapshot& input, const SpriteEntry& area, ScrollRules rules);

} // namespace ambrin
