#pragma once

#include "kits/tunings/ScalaTuning.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tuning of the microtonal transform: the Scala scale and keyboard mapping it was built
// from, the tuning itself and the key table that the audio thread reads. No framework code, so
// it runs under the sanitizers by itself.
//
// The key table (tuned pitch and tuned MIDI note per key) is published by an atomic pointer
// swap. Tables are kept until the tuning is destroyed, so the audio thread never frees one and
// never reads a freed one.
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
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        const KeyTable& Table() const noexcept { return *table; }

    private:
        const KeyTable* table;
    };

    // The built-in 12-tone scale on the default mapping.
    MicrotonalTuning();

    // Builds and publishes the tuning of the pair, or of a new scale or mapping with the other
    // kept; on refusal nothing changes and the error text says why.
    std::string Adopt(const Tunings::Scale& s, const Tunings::KeyboardMapping& m);
    std::string AdoptScale(const Tunings::Scale& s);
    std::string AdoptMapping(const Tunings::KeyboardMapping& m);

    Tunings::Scale Scale() const { return scale; }
    Tunings::KeyboardMapping Mapping() const { return mapping; }
    double FrequencyOf(int key) const { return tuning.FrequencyOf(key); }
    // Key tables held now, the current one included.
    std::size_t KeptTables() const { return tables.size(); }

private:
    Tunings::Scale scale;
    Tunings::KeyboardMapping mapping;
    Tunings::Tuning tuning;
    std::vector<std::unique_ptr<KeyTable>> tables; // every table published, freed at destruction
    std::atomic<const KeyTable*> table{nullptr};
};
