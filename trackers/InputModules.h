#pragma once

// The built-in input modules of the bass and bowed-string editions and the processors that
// host them in a patch ("Dunmere 2", "Ambrin", "Halvard"). Each module is a BaseTrackerModule
// with a fixed note range that prepares its tracker with a fixed code.
//
// Sorrel1Module also runs offline, without a processor: build it on the caller's own module
// API with 36..100, Prepare(0, rate, 256), then call ProcessAudio once per 256-sample mono
// block and take the returned frame (null when no frame is produced). Its slot values come
// from the audio copy of the caller's row, so the caller publishes the grid after building it.

#include "engine/modules/ModuleHostProcessor.h"
#include "trackers/BaseTrackerModule.h"

namespace ambrin {

class Dunmere2Module final : public BaseTrackerModule
{
public:
    static constexpr int kLowestNote = 28;
    static constexpr int kHighestNote = 76;
    static constexpr int kTrackerCode = 20;

    explicit Dunmere2Module(ModuleAPI& api_) : BaseTrackerModule(api_, kLowestNote, kHighestNote) {}
    // As the base, with the tracker prepared with code 20 whatever the code given.
    void Prepare(int code, int sampleRate, int blockSize) override;
};

class Sorrel1Module final : public BaseTrackerModule
{
public:
    static constexpr int kLowestNote = 36;
    static constexpr int kHighestNote = 100;
    static constexpr int kTrackerCode = 30;

    explicit Sorrel1Module(ModuleAPI& api_) : BaseTrackerModule(api_, kLowestNote, kHighestNote) {}
    // As the base, with the tracker prepared with code 30 whatever the code given.
    void Prepare(int code, int sampleRate, int blockSize) override;
};

// "Dunmere 2": hosts a Dunmere2Module.
class Dunmere2Processor final : public ModuleHostProcessor
{
public:
    Dunmere2Processor(ModuleAPI& parent, int hostIndex);
};

// "Ambrin": hosts a Sorrel1Module.
class Sorrel1Processor final : public ModuleHostProcessor
{
public:
    Sorrel1Processor(ModuleAPI& parent, int hostIndex);
};

// "Halvard": hosts a Sorrel1Module.
class HalvardProcessor final : public ModuleHostProcessor
{
public:
    HalvardProcessor(ModuleAPI& parent, int hostIndex);
};

} // namespace ambrin
