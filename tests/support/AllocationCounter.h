#pragma once

#include <cstdint>

namespace ambrin::test {

// Counts heap allocations (operator new in every form, malloc, calloc, realloc) made on the
// calling thread between construction and count(). Used to show that audio-thread paths
// allocate nothing in steady state. Counting is off in sanitizer builds, where the
// sanitizer owns malloc; there count() is always 0 and countingEnabled() says so.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    std::int64_t count() const noexcept;
    void reset() noexcept;
    static bool countingEnabled() noexcept;

private:
    std::int64_t start;
};

// Allocations made so far on the calling thread.
std::int64_t allocationsOnThisThread() noexcept;

} // namespace ambrin::test
