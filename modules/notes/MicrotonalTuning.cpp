#include "modules/notes/MicrotonalTuning.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace ambrin {

float MicrotonalTuning::KeyTable::PitchOf(std::int32_t key) const noexcept
{
    key = std::clamp(key, Tunings::kLowestKey, Tunings::kHighestKey);
    return pitch[static_cast<std::size_t>(key - Tunings::kLowestKey)];
}

std::int32_t MicrotonalTuning::KeyTable::NoteOf(std::int32_t key) const noexcept
{
    key = std::clamp(key, Tunings::kLowestKey, Tunings::kHighestKey);
    return note[static_cast<std::size_t>(key - Tunings::kLowestKey)];
}

// Every access to the epoch, the counters and the pointer is sequentially consistent: a reader
// counts itself before it loads the pointer, an import swaps the pointer before it moves the
// epoch and reads the counters, so a reader that loaded a replaced table is counted when the
// import looks, and one counted too late to be seen loads the new table.
MicrotonalTuning::Reader::Reader(const MicrotonalTuning& tuning) noexcept
    : counter(tuning.readers[tuning.epoch.load() & 1u]), table(nullptr)
{
    counter.fetch_add(1);
    table = tuning.table.load();
}

MicrotonalTuning::Reader::~Reader() { counter.fetch_sub(1); }

MicrotonalTuning::MicrotonalTuning()
{
    Tunings::Scale s;
    Tunings::ParseScaleText(Tunings::kBuiltInScaleText, s);
    const std::lock_guard<std::mutex> guard(lock);
    AdoptLocked(s, Tunings::DefaultMapping());
}

// No reader outlives the tuning: every table can go.
MicrotonalTuning::~MicrotonalTuning() = default;

std::string MicrotonalTuning::Adopt(const Tunings::Scale& s, const Tunings::KeyboardMapping& m)
{
    const std::lock_guard<std::mutex> guard(lock);
    return AdoptLocked(s, m);
}

std::string MicrotonalTuning::AdoptScale(const Tunings::Scale& s)
{
    const std::lock_guard<std::mutex> guard(lock);
    return AdoptLocked(s, mapping);
}

std::string MicrotonalTuning::AdoptMapping(const Tunings::KeyboardMapping& m)
{
    const std::lock_guard<std::mutex> guard(lock);
    return AdoptLocked(scale, m);
}

Tunings::Scale MicrotonalTuning::Scale() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return scale;
}

Tunings::KeyboardMapping MicrotonalTuning::Mapping() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return mapping;
}

double MicrotonalTuning::FrequencyOf(int key) const
{
    const std::lock_guard<std::mutex> guard(lock);
    return tuning.FrequencyOf(key);
}

std::size_t MicrotonalTuning::KeptTables() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return (current != nullptr ? 1u : 0u) + replaced.size();
}

void MicrotonalTuning::FreeReplacedTables()
{
    if (replaced.empty())
        return;
    for (int phase = 0; phase < 2; ++phase)
    {
        // Readers that start from here on count in the other counter.
        const unsigned left = epoch.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + kGraceWait;
        while (readers[left & 1u].load() != 0)
        {
            if (std::chrono::steady_clock::now() >= until)
                return;
            std::this_thread::yield();
        }
    }
    replaced.clear();
}

std::string MicrotonalTuning::AdoptLocked(const Tunings::Scale& s, const Tunings::KeyboardMapping& m)
{
    Tunings::Tuning built;
    std::string error = Tunings::Tuning::Build(s, m, built);
    if (!error.empty())
        return error;
    auto next = std::make_unique<KeyTable>();
    for (int k = Tunings::kLowestKey; k <= Tunings::kHighestKey; ++k)
    {
        const double f = built.FrequencyOf(k);
        const double t = f >= 1.0 ? 12.0 * std::log2(f / 6.875) - 3.0 : 0.0;
        const auto i = static_cast<std::size_t>(k - Tunings::kLowestKey);
        if (t < 1.0)
        {
            next->pitch[i] = 1.0f;
            next->note[i] = 1;
        }
        else
        {
            const double c = std::min(t, 127.0);
            next->pitch[i] = static_cast<float>(c);
            next->note[i] = static_cast<std::int32_t>(std::floor(c + 0.5));
        }
    }
    if (&s != &scale)
        scale = s;
    if (&m != &mapping)
        mapping = m;
    tuning = built;
    table.store(next.get());
    if (current != nullptr)
        replaced.push_back(std::move(current));
    current = std::move(next);
    FreeReplacedTables();
    return {};
}

} // namespace ambrin
