/*
 * Creates, restarts and updates the per-frame state of one note. A new or restarted record gets
 * its rings filled with its starting values, so readers looking back find plausible history; after
 * that, each update appends one value to the pitch, level and brightness rings and advances the
 * age. The age also decides whether harmonics are copied or smoothed.
 */
#include "engine/core/NoteRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

std::atomic<std::int32_t> g_nextNoteId{1001};
std::atomic<std::int32_t>& NoteIdCounter = g_nextNoteId;

namespace {

constexpr int kPrefillAppends = 16;
constexpr int kFramesOfCopiedHarmonics = 10; // ages 0..9 copy the measurement whole
constexpr std::int32_t kRestartIdStep = 10000;
constexpr float kHeldLevelRise = 1.03f;

} // namespace

float PitchToFrequency(float pitch) noexcept
{
    // Pitch 69 gives 6.875 * 2^(72 / 12) = 6.875 * 64 = 440 Hz.
    return static_cast<float>(6.875 * std::exp2((static_cast<double>(pitch) + 3.0) / 12.0));
}

float HarmonicBrightness(const HarmonicEntry* harmonics) noexcept
{
    double sum = 0.0;
    double weighted = 0.0;
    for (int k = 0; k < kHarmonicCount; ++k)
    {
        const float s = std::sqrt(std::sqrt(harmonics[k].measuredLevel));
        sum += s;
        weighted += static_cast<double>(k + 1) * s;
    }
    // Silence would otherwise divide by zero. Eleven equal levels have a weighted mean of 6 and
    // give (6 - 4) * 0.5 = 1; the first harmonic alone gives a mean of 1, which is clamped to 0.
    if (sum <= 1e-8)
        return 0.0f;
    return static_cast<float>(std::max(0.0, (weighted / sum - 4.0) * 0.5));
}

NoteRecord NoteRecord::Prefilled(std::int32_t id, float pitch, float level) noexcept
{
    NoteRecord r;
    // The record has no initialisers, so this also sets the ring indices: the 16 appends below
    // fill entries 1 to 16, and the rest stay 0.
    std::memset(&r, 0, sizeof r);
    r.age = 1;
    r.id = id;
    r.note = static_cast<std::int32_t>(std::floor(pitch + 0.5f));
    r.startLevel = level;
    for (int i = 0; i < kPrefillAppends; ++i)
    {
        r.pitchRing.Append(static_cast<float>(r.note));
        r.levelRing.Append(level);
        r.brightnessRing.Append(0.5f);
        r.auxRing.Append(0.0f);
    }
    return r;
}

void NoteRecord::Start(float pitch, float level, const HarmonicMeasurement* measurement) noexcept
{
    // The new id makes a comparison by id see the old note as ended and another as begun: 1005
    // becomes 11005.
    id += kRestartIdStep;
    age = 0;
    note = static_cast<std::int32_t>(std::lround(pitch));
    startLevel = level;
    flag = 0;
    // The brightness ring is left out here and gets just the one append below, so its older values
    // survive the restart.
    for (int i = 0; i < kPrefillAppends; ++i)
    {
        pitchRing.Append(pitch);
        levelRing.Append(level);
        auxRing.Append(0.0f);
    }
    if (measurement != nullptr)
        std::memcpy(harmonics, measurement->entries, sizeof harmonics);
    pitchRing.Append(pitch);
    levelRing.Append(level);
    brightnessRing.Append(HarmonicBrightness(harmonics));
    age = 1;
}

void NoteRecord::UpdateHarmonics(const HarmonicMeasurement& measurement, float pitch, float level) noexcept
{
    float brightness;
    if (age < kFramesOfCopiedHarmonics)
    {
        std::memcpy(harmonics, measurement.entries, sizeof harmonics);
        brightness = HarmonicBrightness(harmonics);
    }
    else
    {
        const float f0 = PitchToFrequency(pitch);
        for (int k = 0; k < kHarmonicCount; ++k)
        {
            HarmonicEntry& h = harmonics[k];
            h.frequency = static_cast<double>(static_cast<float>(k + 1) * f0);
            // A fall is taken at once, a rise is limited: from a held 0.50, a measured 0.80 gives
            // 0.515, while a measured 0.30 gives 0.30.
            h.heldLevel = std::min(measurement[k].measuredLevel, kHeldLevelRise * h.heldLevel);
            h.measuredLevel = measurement[k].measuredLevel;
        }
        // Needs the measured levels stored by the loop above, and must run before the append
        // below, while Latest is still the previous frame's brightness.
        brightness = std::min(HarmonicBrightness(harmonics), brightnessRing.Latest());
    }
    pitchRing.Append(pitch);
    levelRing.Append(level);
    brightnessRing.Append(brightness);
    ++age;
}

} // namespace ambrin
