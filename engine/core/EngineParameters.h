#pragma once

#include <cstddef>
#include <cstdint>

namespace ambrin {

struct WavetableBanks; // the bow-modulation module's wavetable set

// Settings for the output stage, 33 four-byte units at the end of every note frame. The
// player starts a record with these defaults every block and lets the tone modules fill it.
// The reserved units are interpreted by nothing; they keep their defaults and travel with
// the frame.
struct EngineParameters
{
    float reservedA[10] = {};
    float pitchRatio = 1.0f; // pitch ratio of the resynthesis
    float reservedB[3] = {};
    float reservedC = 1.0f;
    float harmonicGains[12] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                               1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}; // entry h for harmonic h
    float reservedD = 0.0f;
    WavetableBanks* wavetables = nullptr;
    float attackMs = 10.0f;
    float sustainLevel = 0.1f;
    float releaseMs = 100.0f;
};

static_assert(offsetof(EngineParameters, pitchRatio) == 10 * 4);
static_assert(offsetof(EngineParameters, harmonicGains) == 15 * 4);
static_assert(offsetof(EngineParameters, wavetables) == 28 * 4);
static_assert(offsetof(EngineParameters, releaseMs) + sizeof(float) == 33 * 4);

} // namespace ambrin
