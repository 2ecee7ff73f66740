#pragma once

// Notes, tables and signals for the Umber family's tests: note records as the tracker writes
// them, a table set of one level, levels of one frequency in a signal, and a choice of the
// Umber modules' loops.

#include "engine/core/NoteFrame.h"
#include "modules/instruments/Wavetables.h"
#include "modules/umber/WideLoops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace ambrin::test {

// A note of the given MIDI pitch and pressure whose harmonics 1 .. 11 measure `measured`.
inline NoteRecord UmberNote(float pitch, float pressure, float measured, int age = 1)
{
    NoteRecord r = NoteRecord::Prefilled(1000 + static_cast<int>(pitch), pitch, pressure);
    r.age = age;
    r.pitchRing.Append(pitch); // the exact pitch as the latest (the prefilled entries are the note)
    for (int k = 0; k < kHarmonicCount; ++k)
    {
        r.harmonics[k].frequency = (k + 1) * PitchToFrequency(pitch);
        r.harmonics[k].heldLevel = measured;
        r.harmonics[k].measuredLevel = measured;
    }
    return r;
}

// Amplitude tables of one byte everywhere for the given notes.
inline std::unique_ptr<WavetableBanks> FlatTables(std::initializer_list<int> notes, std::uint8_t level)
{
    auto banks = std::make_unique<WavetableBanks>();
    for (int n : notes)
    {
        banks->bytes[static_cast<std::size_t>(n)] = std::make_unique<std::uint8_t[]>(kWavetableBytes);
        std::memset(banks->bytes[static_cast<std::size_t>(n)].get(), level, kWavetableBytes);
    }
    return banks;
}

// Amplitude of the frequency f in x[from .. to) by correlation (a whole number of periods is
// not needed when the span is long). A span past the end of x is a failure, and only the
// samples x holds are read: past its end is whatever the heap held, which made a test's
// result depend on the tests that ran before it.
inline double AmplitudeAt(const std::vector<float>& x, double f, double rate, std::size_t from, std::size_t to)
{
    EXPECT_LE(to, x.size()) << "the span ends past the signal";
    to = std::min(to, x.size());
    if (from >= to)
        return 0.0;
    double c = 0.0;
    double s = 0.0;
    for (std::size_t n = from; n < to; ++n)
    {
        const double w = 2.0 * 3.141592653589793 * f * static_cast<double>(n) / rate;
        c += x[n] * std::cos(w);
        s += x[n] * std::sin(w);
    }
    const double count = static_cast<double>(to - from);
    return 2.0 * std::sqrt(c * c + s * s) / count;
}

inline double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Which of the Umber modules' loops run: those the processor picks, the AVX ones without
// fused multiply-adds, or the portable ones.
enum class UmberLoops
{
    Picked,
    Unfused,
    Portable,
};

inline const char* UmberLoopsSuffix(UmberLoops loops)
{
    return loops == UmberLoops::Portable ? "-portable" : loops == UmberLoops::Unfused ? "-unfused" : "";
}

// Whether the processor has loops of that kind apart from the ones it picks.
inline bool HasUmberLoops(UmberLoops loops)
{
#if defined(AMBRIN_AVX_PATHS)
    return loops == UmberLoops::Picked || (kProcessorHasAvx && (loops == UmberLoops::Portable || kProcessorHasFma));
#else
    return loops == UmberLoops::Picked;
#endif
}

// Whether those loops fuse multiply-adds (and so round apart from the portable ones).
inline bool UmberLoopsFuse(UmberLoops loops)
{
#if defined(AMBRIN_AVX_PATHS)
    return loops == UmberLoops::Picked && kProcessorHasAvx && g_fusedUmberLoops;
#else
    (void)loops;
    return false;
#endif
}

// The loops chosen while it lives (set before any audio of the test runs).
class UmberLoopsChoice
{
public:
    explicit UmberLoopsChoice(UmberLoops loops)
    {
#if defined(AMBRIN_AVX_PATHS)
        g_wideUmberLoops = wide && loops != UmberLoops::Portable;
        g_fusedUmberLoops = fused && loops == UmberLoops::Picked;
#else
        (void)loops;
#endif
    }
    ~UmberLoopsChoice()
    {
#if defined(AMBRIN_AVX_PATHS)
        g_wideUmberLoops = wide;
        g_fusedUmberLoops = fused;
#endif
    }
    UmberLoopsChoice(const UmberLoopsChoice&) = delete;
    UmberLoopsChoice& operator=(const UmberLoopsChoice&) = delete;

private:
#if defined(AMBRIN_AVX_PATHS)
    bool wide = g_wideUmberLoops;
    bool fused = g_fusedUmberLoops;
#endif
};

} // namespace ambrin::test
