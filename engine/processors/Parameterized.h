#pragma once

namespace ambrin {

// The root of the processor class tree; no operations of its own.
class Parameterized
{
public:
    virtual ~Parameterized() = default;
};

} // namespace ambrin
