#pragma once

#include <cstdint>
#include <vector>

namespace ambrin {

// One controller-change message of the host block, as received.
struct ControllerChange
{
    std::int32_t controller;
    std::int32_t value; // 0..127
};

// The controller changes of one block, in arrival order.
using ControllerChangeList = std::vector<ControllerChange>;

} // namespace ambrin
