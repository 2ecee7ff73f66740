#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ambrin {

// A fixed set of per-note voices made before the audio thread runs, and the ordered list of
// the voices in use. Taking and giving back voices moves pointers only, so a module that keeps
// one voice per note never allocates in a block. The splitter and the Expressor each own one.
//
// Voice needs Reset(): the state of a newly made voice, called when the voice is taken.
template <class Voice>
class VoicePool
{
public:
    static constexpr std::size_t kDefaultCapacity = 128;

    // make() builds one voice; it is called capacity times here and never again.
    template <class Make>
    explicit VoicePool(Make make, std::size_t capacity = kDefaultCapacity)
    {
        storage.reserve(capacity);
        free.reserve(capacity);
        active.reserve(capacity);
        for (std::size_t i = 0; i < capacity; ++i)
            storage.push_back(make());
        for (std::size_t i = capacity; i-- > 0;)
            free.push_back(storage[i].get());
    }

    std::size_t Capacity() const noexcept { return storage.size(); }
    std::size_t Available() const noexcept { return free.size(); }

    // A reset voice appended to the active list, or null when every voice is in use.
    Voice* Acquire() noexcept
    {
        if (free.empty())
            return nullptr;
        Voice* v = free.back();
        free.pop_back();
        v->Reset();
        active.push_back(v);
        return v;
    }

    // Gives back every active voice for which finished(voice) is true; the others keep their order.
    template <class Predicate>
    void ReturnIf(Predicate finished) noexcept
    {
        std::size_t kept = 0;
        for (Voice* v : active)
        {
            if (finished(*v))
                free.push_back(v);
            else
                active[kept++] = v;
        }
        active.resize(kept);
    }

    // Gives back every active voice.
    void ReturnAll() noexcept
    {
        ReturnIf([](const Voice&) { return true; });
    }

    // The voices in use, in the order they were taken.
    const std::vector<Voice*>& Active() const noexcept { return active; }

private:
    std::vector<std::unique_ptr<Voice>> storage;
    std::vector<Voice*> free;   // capacity reserved: pushes never allocate
    std::vector<Voice*> active; // capacity reserved: pushes never allocate
};

} // namespace ambrin
