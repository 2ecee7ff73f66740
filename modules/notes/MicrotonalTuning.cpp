#include "modules/notes/MicrotonalTuning.h"

#include <algorithm>
#include <cmath>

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

MicrotonalTuning::Reader::Reader(const MicrotonalTuning& tuning) noexcept
    : table(tuning.table.load(std::memory_order_acquire))
{
}

MicrotonalTuning::MicrotonalTuning()
{
    Tunings::Scale s;
    Tunings::ParseScaleText(Tunings::kBuiltInScaleText, s);
    Adopt(s, Tunings::DefaultMapping());
}

std::string MicrotonalTuning::AdoptScale(const Tunings::Scale& s) { return Adopt(s, mapping); }

std::string MicrotonalTuning::AdoptMapping(const Tunings::KeyboardMapping& m) { return Adopt(scale, m); }

std::string MicrotonalTuning::Adopt(const Tunings::Scale& s, const Tunings::KeyboardMapping& m)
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
    table.store(next.get(), std::memory_order_release);
    tables.push_back(std::move(next));
    return {};
}
