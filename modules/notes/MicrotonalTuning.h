#pragma once

#include "kits/tunings/ScalaTuning.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ambrin {

// The tuning of the microtonal transform: the Scala scale and keyboard mapping it was built
// from, the tuning itself and the key table that the audio thread reads. No framework code, so
// it runs under the sanitizers by itself.
//
// Imports (resource thread), loads and saves (other threads) take one lock for the scale, the
// mapping and the tuning. The key table (tuned pitch and tuned MIDI note per key) is published
// by an atomic pointer swap and read without a lock: a reader counts itself in one of two
// counters, chosen by the epoch it saw, before it loads the pointer. An import that replaced a
// table moves the epoch on twice and waits, each time, for the counter of the epoch left
// behind to drain: after that no reader can hold a replaced table, and the import frees them.
// Readers are short (one frame), so the wait is too; one that takes longer than kGraceWait
// leaves the replaced tables for the next import or for destruction. The audio thread never
// locks, waits, allocates or frees.
class MicrotonalTuning
{
public:
    struct KeyTable
    {
        std::array<float, Tunings::kKeyRange> pitch{};       // C: the tuned pitch of a key
        std::array<std::int32_t, Tunings::kKeyRange> note{}; // N: its nearest MIDI note

        float PitchOf(std::int32_t key) const noexcept;
        std::int32_t NoteOf(std::int32_t key) const noexcept;
    };

    // The key table of the moment, held for as long as the reader lives (any thread, the
    // audio thread included: it neither locks nor allocates).
    class Reader
    {
    public:
        explicit Reader(const MicrotonalTuning& tuning) noexcept;
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        const KeyTable& Table() const noexcept { return *table; }

    private:
        std::atomic<int>& counter;
        const KeyTable* table;
    };

    // How long an import waits, for each of its two epochs, for readers of replaced tables.
    static constexpr std::chrono::milliseconds kGraceWait{20};

    // The built-in 12-tone scale on the default mapping.
    MicrotonalTuning();
    ~MicrotonalTuning();
    MicrotonalTuning(const MicrotonalTuning&) = delete;
    MicrotonalTuning& operator=(const MicrotonalTuning&) = delete;

    // Builds and publishes the tuning of the pair, or of a new scale or mapping with the other
    // kept; on refusal nothing changes and the error text says why. Not on the audio thread.
    std::string Adopt(const Tunings::Scale& s, const Tunings::KeyboardMapping& m);
    std::string AdoptScale(const Tunings::Scale& s);
    std::string AdoptMapping(const Tunings::KeyboardMapping& m);

    // Copies taken under the lock (not on the audio thread).
    Tunings::Scale Scale() const;
    Tunings::KeyboardMapping Mapping() const;
    double FrequencyOf(int key) const;
    // Key tables held now: the current one and those replaced but not yet freed.
    std::size_t KeptTables() const;

private:
    // Adopt with the lock held.
    std::string AdoptLocked(const Tunings::Scale& s, const Tunings::KeyboardMapping& m);
    // Frees the replaced tables once no reader can hold one (lock held).
    void FreeReplacedTables();

    mutable std::mutex lock;
    Tunings::Scale scale;
    Tunings::KeyboardMapping mapping;
    Tunings::Tuning tuning;
    std::unique_ptr<KeyTable> current;               // the published table, owned here
    std::vector<std::unique_ptr<KeyTable>> replaced; // published once, maybe still read
    std::atomic<const KeyTable*> table{nullptr};
    mutable std::atomic<unsigned> epoch{0};
    mutable std::array<std::atomic<int>, 2> readers{};
};

} // namespace ambrin
