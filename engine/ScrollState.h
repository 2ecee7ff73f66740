#pragma once

#include <cstdint>

// The momentum-scrolling record of list columns and selector wheels. Its per-frame update
// belongs to the user interface (list view and selector wheel); the engine only keeps the
// record where selectors carry it.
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
    std::int32_t rows = 1;       // rows the area shows
    bool snap = true;            // ease towards whole rows while coasting
    bool stepOnClick = false;    // a click without dragging moves one item on
};
