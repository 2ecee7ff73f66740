#pragma once

// Sets of fractional MIDI pitches and small ordered maps keyed by them. A map orders sets by
// the sum of their pitches, so sets with equal sums are one key: {40, 60} and {45, 55} share
// an entry, and storing under the second only replaces the value. Both live in fixed
// storage: the note-set search runs on the audio thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>

namespace ambrin {

class NoteSet
{
public:
    static constexpr int kCapacity = 6;

    NoteSet() noexcept = default;
    NoteSet(std::initializer_list<float> pitches) noexcept
    {
        for (const float p : pitches)
            push_back(p);
    }

    // Pitches past the capacity are not kept.
    void push_back(float pitch) noexcept
    {
        if (count < kCapacity)
            items[std::size_t(count++)] = pitch;
    }

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    float operator[](int i) const noexcept { return items[std::size_t(i)]; }
    const float* begin() const noexcept { return items.data(); }
    const float* end() const noexcept { return items.data() + count; }
    std::span<const float> pitches() const noexcept { return {items.data(), std::size_t(count)}; }

    float Sum() const noexcept
    {
        float sum = 0.0f;
        for (const float p : *this)
            sum += p;
        return sum;
    }

private:
    std::array<float, kCapacity> items{};
    int count = 0;
};

template <typename Value, std::size_t Capacity = 16>
class NoteSetMap
{
public:
    struct Entry
    {
        NoteSet key;
        Value value;
    };

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    void clear() noexcept { count = 0; }
    static constexpr std::size_t capacity() noexcept { return Capacity; }

    // Ascending key order.
    Entry* begin() noexcept { return entries.data(); }
    Entry* end() noexcept { return entries.data() + count; }
    const Entry* begin() const noexcept { return entries.data(); }
    const Entry* end() const noexcept { return entries.data() + count; }

    Value* Find(const NoteSet& key) noexcept { return const_cast<Value*>(std::as_const(*this).Find(key)); }
    const Value* Find(const NoteSet& key) const noexcept
    {
        const float sum = key.Sum();
        const Entry* e = lowerBound(sum);
        return (e != end() && !(sum < e->key.Sum())) ? &e->value : nullptr;
    }
    bool Contains(const NoteSet& key) const noexcept { return Find(key) != nullptr; }

    // Stores the value under the key's entry; a new key is inserted in order. False (and
    // nothing stored) only when a new key meets a full map.
    bool Assign(const NoteSet& key, const Value& value) noexcept
    {
        const float sum = key.Sum();
        Entry* e = lowerBound(sum);
        if (e != end() && !(sum < e->key.Sum()))
        {
            e->value = value;
            return true;
        }
        if (count == Capacity)
            return false;
        std::move_backward(e, end(), end() + 1);
        *e = Entry{key, value};
        ++count;
        return true;
    }

    // Removes every entry for which pred(entry) holds; the others keep their order.
    template <typename Pred>
    void RemoveIf(Pred pred) noexcept
    {
        count = std::size_t(std::remove_if(begin(), end(), pred) - begin());
    }

    // The keys and values of another map with values of a convertible kind.
    template <typename OtherValue, std::size_t OtherCapacity, typename Convert>
    void AssignFrom(const NoteSetMap<OtherValue, OtherCapacity>& other, Convert convert) noexcept
    {
        count = 0;
        for (const auto& e : other)
            if (count < Capacity)
                entries[count++] = Entry{e.key, convert(e.value)};
    }

private:
    Entry* lowerBound(float sum) noexcept
    {
        return std::lower_bound(begin(), end(), sum, [](const Entry& e, float s) { return e.key.Sum() < s; });
    }
    const Entry* lowerBound(float sum) const noexcept
    {
        return std::lower_bound(begin(), end(), sum, [](const Entry& e, float s) { return e.key.Sum() < s; });
    }

    std::array<Entry, Capacity> entries{};
    std::size_t count = 0;
};

} // namespace ambrin
