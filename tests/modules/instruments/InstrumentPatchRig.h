#pragma once

// One instrument module in the engine: a scripted tracker at host 1 and a chain holding the
// module that the program's factory builds (from its type name, or from a file the caller
// made), run block by block through engine, player and output stage.

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

    // The module the factory builds for typeName, on an API reporting the configuration's rate.
    InstrumentPatch(const char* typeName, PlayConfig c) : config(c), type(typeName), input(c.block)
    {
        factory.api.rate = c.rate;
        Start(factory.Create(typeName), [this] { factory.Publish(); });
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

    // Ends every note, puts a new module of the type in place and forgets the output.
    void Renew()
    {
        Notes({});
        Run(0.02);
        instrument = factory.Create(type);
        rig.player->SetProcessor(kHost, instrument);
        Forget();
    }

    // What the tracker reports from its next analysis on; notes it reported before keep their
    // age, as a tracker's continuing notes do. Allocates nothing.
    void Notes(const std::vector<Recognised>& notes)
    {
        std::array<std::pair<std::int32_t, std::int32_t>, TidewellFrame::kMaxNotes> ages{};
        const int before = tracker->frame.noteCount;
        for (int i = 0; i < before; ++i)
            ages[static_cast<std::size_t>(i)] = {tracker->frame.notes[i].id, tracker->frame.notes[i].age};
        WriteRecognisedFrame(tracker->frame, notes);
        for (int i = 0; i < tracker->frame.noteCount; ++i)
            for (int j = 0; j < before; ++j)
                if (tracker->frame.notes[i].id == ages[static_cast<std::size_t>(j)].first)
                    tracker->frame.notes[i].age = ages[static_cast<std::size_t>(j)].second;
    }

    // Blocks for the seconds given; everyBlock, when given, runs before each with the part of
    // the run done so far.
    void Run(double seconds, const std::function<void(double)>& everyBlock = {})
    {
        const int blocks = static_cast<int>(std::lround(seconds * config.rate / config.block));
        for (int b = 0; b < blocks; ++b)
        {
            if (everyBlock)
                everyBlock(static_cast<double>(b) / blocks);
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
    juce::String type;
    PlayerRig rig;
    RatedFactory factory;
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>(0);
    std::shared_ptr<Processor2> instrument;
    SignalValue input;
    std::vector<float> left;
    std::vector<float> right;

protected:
    // A module the caller built (from a file of its own); publish publishes the grid its API
    // belongs to, as the patch loader does once the modules stand.
    InstrumentPatch(PlayConfig c, std::unique_ptr<Processor2> made, const std::function<void()>& publish)
        : config(c), input(c.block)
    {
        Start(std::move(made), publish);
    }

private:
    void Start(std::unique_ptr<Processor2> made, const std::function<void()>& publish)
    {
        tracker->keepSamples = false;
        rig.player->moduleTree.children.emplace_back(rig.Place(1, tracker));
        instrument = std::move(made);
        if (instrument != nullptr)
            rig.AddChain({rig.Place(kHost, instrument)});
        publish();
        input.ToMono();
        rig.engine.Prepare(config.rate, config.block);
    }
};

} // namespace ambrin::test
