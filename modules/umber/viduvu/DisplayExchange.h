#pragma once

#include <array>
#include <atomic>

namespace ambrin {

namespace Viduvu {

// Two copies of what a panel shows, handed from one writer (the audio thread) to one reader
// (the user interface) without a lock: the writer fills the copy that is not published and
// publishes it, unless the reader holds that copy, in which case the writer skips this
// update. Neither side ever waits, and the reader never sees a copy being written.
template <class T>
class DisplayExchange
{
public:
    // Writer: fill(T&) writes the next copy, which is then published. False, without calling
    // fill, while the reader holds that copy.
    template <class Fill>
    bool Publish(Fill&& fill) noexcept
    {
        const int target = 1 - published.load();
        if (readerHolds.load() == target)
            return false;
        fill(copies[static_cast<std::size_t>(target)]);
        published.store(target);
        return true;
    }

    // Reader: the newest copy into out. False, leaving out as it is, when the writer kept
    // publishing during a few attempts.
    bool Read(T& out) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const int i = published.load();
            readerHolds.store(i);
            // The writer only fills the copy that is not published: once this one is seen
            // published after the hold is set, it stays untouched until the hold ends.
            if (published.load() == i)
            {
                out = copies[static_cast<std::size_t>(i)];
                readerHolds.store(-1);
                return true;
            }
        }
        readerHolds.store(-1);
        return false;
    }

private:
    std::array<T, 2> copies{};
    std::atomic<int> published{0};
    mutable std::atomic<int> readerHolds{-1};
};

} // namespace Viduvu

} // namespace ambrin
