#pragma once

// One instrument module in the engine: a scripted tracker at host 1 and a chain holding the
// module that the program's factory builds from its type name, run block by block through
// engine, player and output stage.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace ambrin::test {

struct PlayConfig
{
    int rate;
    int block;
};

inline constexpr PlayConfig kPlayConfigs[] = {{44100, 256}, {44100, 128}, {48000, 256}, {48000, 128}};

inline std::string Describe(const PlayConfig& c)
{
    return std::to_string(c.rate) + " Hz, " + std::to_string(c.block) + " samples";
}

// The main API reporting the engine's rate, as modules that build tables at construction
// ask for it.
class RatedAPI : public FakeMainAPI
{
public:
    bool GetAudioSettings(int* sampleRate, int* blockSize, int*, int*) override
    {
        *sampleRate = rate;
        *blockSize = 256;
        return true;
    }
    int rate = 48000;
};

// A processor of the program's own factory table at host kModuleHost, on a RatedAPI.
struct RatedFactory
{
    static constexpr int kModuleHost = 7;

    std::unique_ptr<Processor2> Create(const juce::String& typeName, const LoadData& state = {})
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = typeName;
        error.clear();
        return CreateModule(*table, api, engine, d, state, kModuleHost, error);
    }
    ParameterSlot* EditRow() { return api.grid.GetEditRow(kModuleHost); }
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }

    RatedAPI api;
    TidewellEngine engine;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    juce::String error;
};

class InstrumentPatch
{
public:
    static constexpr int kHost = 6;

    InstrumentPatch(const char* typeName, PlayConfig c) : config(c), input(c.block)
    {
        tracker->keepSamples = false;
        rig.player->moduleTree.children.emplace_back(rig.Place(1, tracker));
        factory.api.rate = c.rate;
        instrument = factory.Create(typeName);
        if (instrument != nullptr)
            rig.AddChain({rig.Place(kHost, instrument)});
        factory.Publish(); // as the patch loader does
        input.ToMono();
        rig.engine.Prepare(c.rate, c.block);
    }

    template <class M>
    M* Module()
    {
        auto* host = dynamic_cast<ModuleHostProcessor*>(instrument.get());
        return host != nullptr ? dynamic_cast<M*>(host->module) : nullptr;
    }

    // Sets slot of the module's row to a plain value and publishes the grid.
    void SetSlot(int slot, float value)
    {
        factory.EditRow()[slot].StoreValue(value);
        factory.Publish();
    }

    // What the tracker reports from its next analysis on; notes it reported before keep their
    // age, as a tracker's continuing notes do.
    void Notes(const std::vector<Recognised>& notes)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> ages;
        for (int i = 0; i < tracker->frame.noteCount; ++i)
            ages.emplace_back(tracker->frame.notes[i].id, tracker->frame.notes[i].age);
        WriteRecognisedFrame(tracker->frame, notes);
        for (int i = 0; i < tracker->frame.noteCount; ++i)
            for (const auto& [id, age] : ages)
                if (tracker->frame.notes[i].id == id)
                    tracker->frame.notes[i].age = age;
    }

    void Run(double seconds)
    {
        const int blocks = static_cast<int>(std::lround(seconds * config.rate / config.block));
        for (int b = 0; b < blocks; ++b)
        {
            StereoBlock output{};
            output.count = config.block;
            input.count = config.block;
            const int analyses = tracker->analyses;
            rig.engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
            // Each analysis makes the reported notes one frame older.
            if (tracker->analyses != analyses)
                for (int i = 0; i < tracker->frame.noteCount; ++i)
                    ++tracker->frame.notes[i].age;
            left.insert(left.end(), output.left, output.left + config.block);
            right.insert(right.end(), output.right, output.right + config.block);
        }
    }
    void Forget()
    {
        left.clear();
        right.clear();
    }

    int Now() const { return static_cast<int>(left.size()); }
    int Samples(double seconds) const { return static_cast<int>(seconds * config.rate); }
    double Frequency(int from, double nominal) const { return MeasureFrequency(left, config.rate, from, nominal); }

    PlayConfig config;
    PlayerRig rig;
    RatedFactory factory;
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>(0);
    std::shared_ptr<Processor2> instrument;
    SignalValue input;
    std::vector<float> left;
    std::vector<float> right;
};

} // namespace ambrin::test
