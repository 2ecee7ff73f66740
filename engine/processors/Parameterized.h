#pragma once

// The root of the processor class tree; no operations of its own.
class Parameterized
{
public:
    virtual ~Parameterized() = default;
};
