#pragma once

// A list with its storage inline: the recognisers' per-frame lists have small known bounds,
// and keeping them in place means a frame never touches the heap. Appending to a full list
// is refused (false), never out of bounds.

#include <cstdint>

namespace ambrin {

template <typename T, int Capacity>
class FixedList
{
public:
    static constexpr int capacity = Capacity;

    bool push_back(const T& value) noexcept
    {
        if (count >= Capacity)
            return false;
        items[count++] = value;
        return true;
    }

    void clear() noexcept { count = 0; }
    // Keeps the first n entries (n at least 0; a larger n changes nothing).
    void truncate(int n) noexcept
    {
        if (n >= 0 && n < count)
            count = n;
    }

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    bool full() const noexcept { return count == Capacity; }

    T& operator[](int i) noexcept { return items[i]; }
    const T& operator[](int i) const noexcept { return items[i]; }
    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count; }

private:
    T items[Capacity] = {};
    int count = 0;
};

} // namespace ambrin
