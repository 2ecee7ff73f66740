#pragma once

#include "engine/core/LockFreeRing.h"
#include "engine/core/OffAudioService.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ambrin {

// The one way an object built off the audio thread (an engine, a unit, a recogniser set, a
// player) reaches the audio thread, and the way it leaves it again.
//
// A builder (any thread but the audio thread) publishes a complete object into a slot. The
// audio thread adopts the newest published object with one exchange of a raw pointer: no
// mutex, no spin lock, no reference count. The object it replaces goes into a retire ring
// that is emptied off the audio thread: by the process's off-audio service every few
// milliseconds, and by any builder side call of Collect. An object that was published but
// never adopted is deleted by the builder that replaces it; the audio thread never deletes.
// When the retire ring is full the audio thread keeps its current object until the ring has
// room again.
//
// Several slots give a module spares to choose from (one per mode); Slots = 1 is the common
// case of one newest object. The builder side is serialised by one mutex that the audio
// thread never touches; Inspect runs a function on the objects under it, so they stay alive
// for its call even when the audio thread retires one meanwhile.
template <class T, int Slots = 1>
class ObjectHandOver final : private OffAudioService::Task
{
    static_assert(Slots >= 1);

public:
    static constexpr int kRetirePlaces = 16;

    // Who empties the retire ring: the off-audio service, or the owner alone (objects that
    // must end on one thread, such as those holding windows, which the owner collects there).
    enum class Collector
    {
        Service,
        Owner,
    };

    explicit ObjectHandOver(Collector collector = Collector::Service) : serviced(collector == Collector::Service)
    {
        if (serviced)
            OffAudioService::Add(this);
    }
    // Only when no audio thread can reach the hand-over any more.
    ~ObjectHandOver() override
    {
        if (serviced)
            OffAudioService::Remove(this);
        Clear();
    }
    ObjectHandOver(const ObjectHandOver&) = delete;
    ObjectHandOver& operator=(const ObjectHandOver&) = delete;

    // Builder side: any thread but the audio thread.

    // Makes object the newest one of slot; an object waiting there unadopted is deleted.
    void Publish(std::unique_ptr<T> object, int slot = 0)
    {
        const std::lock_guard<std::mutex> hold(builderSide);
        delete slots[Index(slot)].exchange(object.release(), std::memory_order_acq_rel);
    }

    // Makes object the current one at once: only while no audio thread uses the hand-over
    // (construction, or a host preparing the module). The object it replaces is deleted.
    void Install(std::unique_ptr<T> object)
    {
        const std::lock_guard<std::mutex> hold(builderSide);
        delete current.exchange(object.release(), std::memory_order_acq_rel);
    }

    // Deletes every object, waiting, current and retired: only when no audio thread can
    // reach the hand-over.
    void Clear()
    {
        Collect();
        const std::lock_guard<std::mutex> hold(builderSide);
        for (std::atomic<T*>& slot : slots)
            delete slot.exchange(nullptr);
        delete current.exchange(nullptr);
    }

    // Deletes what the audio thread has retired; the count deleted.
    int Collect()
    {
        const std::lock_guard<std::mutex> hold(builderSide);
        int deleted = 0;
        T* retiredObject = nullptr;
        while (retired.Pop(retiredObject))
        {
            delete retiredObject;
            ++deleted;
        }
        return deleted;
    }

    // f(current, waiting) with current the audio thread's object (or null) and waiting the
    // object published in slot and not yet adopted (or null); both stay alive for the call.
    template <class F>
    decltype(auto) Inspect(F&& f, int slot = 0) const
    {
        const std::lock_guard<std::mutex> hold(builderSide);
        return f(current.load(std::memory_order_acquire), slots[Index(slot)].load(std::memory_order_acquire));
    }

    // The newest object, waiting or current, under the builder lock: f(newest) or f(null).
    template <class F>
    decltype(auto) WithNewest(F&& f, int slot = 0) const
    {
        return Inspect([&](T* running, T* waiting) { return f(waiting != nullptr ? waiting : running); }, slot);
    }

    // Objects retired and not yet collected (for tests; a snapshot).
    int RetiredCount() const noexcept { return retired.Ready(); }
    bool HasWaiting(int slot = 0) const noexcept { return slots[Index(slot)].load(std::memory_order_acquire); }

    // Audio thread: wait-free; allocates and frees nothing.

    // Adopts the newest object of slot when there is one and the retire ring has room;
    // returns the current object (null before the first).
    T* Adopt(int slot = 0) noexcept
    {
        std::atomic<T*>& from = slots[Index(slot)];
        if (from.load(std::memory_order_relaxed) == nullptr || retired.FreeSpace() < 1)
            return current.load(std::memory_order_relaxed);
        T* next = from.exchange(nullptr, std::memory_order_acq_rel);
        if (next != nullptr)
            Replace(next);
        return current.load(std::memory_order_relaxed);
    }

    // As Adopt, but only an object that accept(object) takes; one it refuses goes back to
    // its slot (or, when a newer one arrived meanwhile, to the retire ring).
    template <class Accept>
    T* AdoptIf(int slot, Accept&& accept) noexcept
    {
        std::atomic<T*>& from = slots[Index(slot)];
        if (from.load(std::memory_order_relaxed) == nullptr || retired.FreeSpace() < 2)
            return current.load(std::memory_order_relaxed);
        T* next = from.exchange(nullptr, std::memory_order_acq_rel);
        if (next == nullptr)
            return current.load(std::memory_order_relaxed);
        if (accept(*next))
            Replace(next);
        else
        {
            T* empty = nullptr;
            if (!from.compare_exchange_strong(empty, next, std::memory_order_acq_rel))
                retired.Push(next);
        }
        return current.load(std::memory_order_relaxed);
    }

    // The audio thread's object, as the last Adopt left it.
    T* Current() const noexcept { return current.load(std::memory_order_acquire); }

private:
    static constexpr std::size_t Index(int slot) noexcept
    {
        return static_cast<std::size_t>(slot >= 0 && slot < Slots ? slot : 0);
    }

    void Replace(T* next) noexcept
    {
        if (T* old = current.exchange(next, std::memory_order_acq_rel))
            retired.Push(old); // room was checked: the collector only makes more
    }

    void Service() override { Collect(); }

    std::array<std::atomic<T*>, Slots> slots{};
    std::atomic<T*> current{nullptr};
    LockFreeRing<T*, kRetirePlaces + 1> retired; // producer: the audio thread
    mutable std::mutex builderSide;
    const bool serviced;
};

} // namespace ambrin
