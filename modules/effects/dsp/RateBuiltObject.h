#pragma once

#include <atomic>
#include <functional>
#include <memory>

// Objects that are built for one sample rate (a module's signal chain, a processor) and must
// not be built or destroyed on the audio thread.
//
// The object for the rate the module is expected to run at is built at construction. The
// audio thread asks for the object of its rate with Adopt: the current one when its rate
// matches; otherwise it records the wanted rate and adopts a ready object once the process-
// wide builder thread has made one. Objects the audio thread replaces wait in retire slots
// that the builder thread empties, so the last reference never ends on the audio thread.
// Other threads (a panel) share the current object through Current.

// The process-wide builder thread: every ~10 ms it services each registered client.
class RateBuilderThread
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // On the builder thread: build what is wanted, free what was retired.
        virtual void Service() = 0;
    };

    // Registration starts the thread on first use. Remove waits for a running Service of the
    // client, so a destroyed client is never serviced.
    static void Add(Client* client);
    static void Remove(Client* client);
    // Wakes the builder at once (tests, and threads that may block briefly).
    static void Wake();
};

template <class T> // T::Rate() answers the rate it was built for
class RateBuiltObject final : public RateBuilderThread::Client
{
public:
    using Make = std::function<std::shared_ptr<T>(int rate)>;
    static constexpr int kRetireSlots = 4;

    // Builds the object for initialRate now (none when it is not positive).
    RateBuiltObject(Make make_, int initialRate) : make(std::move(make_))
    {
        if (initialRate > 0)
            active.store(make(initialRate));
        RateBuilderThread::Add(this);
    }
    ~RateBuiltObject() override { RateBuilderThread::Remove(this); }
    RateBuiltObject(const RateBuiltObject&) = delete;
    RateBuiltObject& operator=(const RateBuiltObject&) = delete;

    // Audio thread: the object for rate, or null while it is being built. Allocates nothing
    // and frees nothing.
    std::shared_ptr<T> Adopt(int rate) noexcept
    {
        std::shared_ptr<T> current = active.load(std::memory_order_acquire);
        if (current != nullptr && current->Rate() == rate)
        {
            wanted.store(0, std::memory_order_relaxed);
            return current;
        }
        wanted.store(rate, std::memory_order_release);
        std::shared_ptr<T> candidate = ready.load(std::memory_order_acquire);
        if (candidate == nullptr || candidate->Rate() != rate)
            return nullptr;
        // The builder replaces `ready` only while its rate differs from the wanted one.
        candidate = ready.exchange(nullptr, std::memory_order_acq_rel);
        if (candidate == nullptr)
            return nullptr;
        Retire(active.exchange(candidate, std::memory_order_acq_rel));
        wanted.store(0, std::memory_order_relaxed);
        return candidate;
    }

    // Any thread: the current object (possibly of another rate than the audio thread's).
    std::shared_ptr<T> Current() const noexcept { return active.load(std::memory_order_acquire); }
    // The rate the audio thread waits for, 0 when it has its object.
    int WantedRate() const noexcept { return wanted.load(std::memory_order_acquire); }
    bool HasReady() const noexcept { return ready.load(std::memory_order_acquire) != nullptr; }

    void Service() override
    {
        const int rate = wanted.load(std::memory_order_acquire);
        if (rate > 0)
        {
            std::shared_ptr<T> candidate = ready.load(std::memory_order_acquire);
            if (candidate == nullptr || candidate->Rate() != rate)
                ready.store(make(rate), std::memory_order_release);
        }
        for (std::atomic<std::shared_ptr<T>>& slot : retired)
            slot.store(nullptr, std::memory_order_release);
    }

private:
    void Retire(std::shared_ptr<T> old) noexcept
    {
        if (old == nullptr)
            return;
        // The audio thread is the only one that fills slots; the builder only empties them.
        for (std::atomic<std::shared_ptr<T>>& slot : retired)
            if (slot.load(std::memory_order_acquire) == nullptr)
            {
                slot.store(std::move(old), std::memory_order_release);
                return;
            }
        // Only after kRetireSlots rate changes within one service interval: freed here.
    }

    Make make;
    std::atomic<std::shared_ptr<T>> active;
    std::atomic<std::shared_ptr<T>> ready;
    std::atomic<std::shared_ptr<T>> retired[kRetireSlots];
    std::atomic<int> wanted{0};
};
