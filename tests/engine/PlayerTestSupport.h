#pragma once

// Processors, a fake tracker and a rig of engine, player and output stage for the tests of
// the player and its output stage.

#include "engine/api/InterfaceServices.h"
#include "engine/api/ProductInfo.h"
#include "engine/core/EngineParameters.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/modules/UmberAmpWiring.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Effect.h"
#include "tests/engine/FakeInterface.h"
#include "tests/engine/ModuleTestSupport.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ambrin::test {

// An effect without programs, parameters or state of its own.
class StubEffect : public Effect
{
public:
    using Effect::Effect;
    int GetNumPrograms() override { return 0; }
    juce::String GetProgramName(int) override { return {}; }
    void SetProgram(int) override {}
    int GetNumParameters() override { return 0; }
    juce::String GetParameterName(int) override { return {}; }
    double GetParameter(int) override { return 0.0; }
    void SetParameter(int, double) override {}
    void SetStateChunk(const void*, int) override {}
    void GetStateChunk(juce::MemoryBlock&) override {}
};

// A processor whose frame and audio operations are scripted by the test. Every call is
// appended to a shared log as "<op> <name>"; the log's capacity is reserved so that
// recording allocates nothing.
class ScriptedTestProcessor : public StubEffect
{
public:
    using FrameStep = std::function<TidewellFrame*(TidewellFrame*)>;
    using AudioStep = std::function<TidewellFrame*(SignalValue*, TidewellFrame*)>;

    ScriptedTestProcessor(const juce::String& processorName, std::vector<std::string>* sharedLog = nullptr)
        : StubEffect(processorName, processorName), log(sharedLog)
    {
        tag = processorName.toStdString();
        prepares.reserve(16);
    }

    void SetSampleRate(int rate, int blockLength) override { prepares.emplace_back(rate, blockLength); }
    void Suspend() override { ++suspends; }
    bool UsesEngineParameters() override { return usesEngineParameters; }
    bool FillEngineParameters(EngineParameters& parameters) override { return fill ? fill(parameters) : false; }
    TidewellFrame* ProcessFrame(TidewellFrame* frame) override
    {
        Record("F");
        ++frameCalls;
        lastFrameIn = frame;
        return onFrame ? onFrame(frame) : frame;
    }
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override
    {
        Record("A");
        ++audioCalls;
        lastAudioFrame = frame;
        return onAudio ? onAudio(value, frame) : nullptr;
    }

    std::vector<std::string>* log;
    std::string tag;
    FrameStep onFrame;
    AudioStep onAudio;
    std::function<bool(EngineParameters&)> fill;
    bool usesEngineParameters = false;
    std::vector<std::pair<int, int>> prepares;
    int suspends = 0;
    int frameCalls = 0;
    int audioCalls = 0;
    TidewellFrame* lastFrameIn = nullptr;
    TidewellFrame* lastAudioFrame = nullptr;

private:
    void Record(const char* op)
    {
        if (log != nullptr && log->size() < log->capacity())
            log->push_back(std::string(op) + " " + tag);
    }
};

// One recognised note as the fake tracker reports it.
struct Recognised
{
    std::int32_t id;
    float pitch;
    float level = 0.5f;
    float brightness = 0.25f;
};

// Writes a recognised frame as a tracker would: lowest 28, highest 76, source flags 2, and
// one record per note whose latest ring values are the given ones.
inline void WriteRecognisedFrame(TidewellFrame& frame, const std::vector<Recognised>& notes)
{
    frame.lowestNote = 28;
    frame.highestNote = 76;
    frame.sourceFlags = 2;
    frame.noteCount = 0;
    for (const Recognised& n : notes)
    {
        NoteRecord& r = frame.notes[frame.noteCount++];
        r = NoteRecord::Prefilled(n.id, n.pitch, n.level);
        r.pitchRing.Append(n.pitch);
        r.levelRing.Append(n.level);
        r.brightnessRing.Append(n.brightness);
        for (int k = 0; k < kHarmonicCount; ++k)
            r.harmonics[k] = {n.pitch * (k + 1.0), 0.1f * k, 0.2f * k};
    }
}

// A tracker for processor-table entry 1: keeps the samples of every analysis frame it is
// given (capacity reserved) and answers with a frame the test writes, or with none.
class FakeTracker : public ScriptedTestProcessor
{
public:
    struct Call
    {
        SignalKind kind;
        int count;
        std::vector<float> left;
        std::vector<float> right;
    };

    explicit FakeTracker(std::size_t expectedCalls = 64) : ScriptedTestProcessor("Fake Tracker")
    {
        calls.reserve(expectedCalls);
        onAudio = [this](SignalValue* value, TidewellFrame*) -> TidewellFrame* {
            if (calls.size() < calls.capacity())
            {
                Call call{value->kind, value->count, {}, {}};
                if (keepSamples)
                {
                    if (const MonoBlock* m = value->AsMono())
                        call.left.assign(m->samples, m->samples + kSignalBlockSize);
                    if (const StereoBlock* s = value->AsStereo())
                    {
                        call.left.assign(s->left, s->left + kSignalBlockSize);
                        call.right.assign(s->right, s->right + kSignalBlockSize);
                    }
                }
                calls.push_back(std::move(call));
            }
            ++analyses;
            return answers ? &frame : nullptr;
        };
    }

    std::vector<Call> calls;
    int analyses = 0;
    bool keepSamples = true;
    bool answers = true;
    TidewellFrame frame;
};

// A pass-through module: leaves the value alone.
inline std::shared_ptr<ScriptedTestProcessor> PassThrough(const juce::String& name,
                                                          std::vector<std::string>* log = nullptr)
{
    return std::make_shared<ScriptedTestProcessor>(name, log);
}

// The main module API as the output stage sees it: a product record, the current patch, and
// the commands and messages it receives, recorded.
class StageAPI : public FakeMainAPI
{
public:
    ProductInfo* GetProductInfo() override { return &product; }
    CurrentPatchInfo* GetCurrentPatch() override { return &current; }
    void SetMessage(const std::string& text) override
    {
        messages.push_back(text);
        FakeMainAPI::SetMessage(text);
    }
    // The commands as "value type text".
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> out;
        for (const auto& [value, type, text] : commands)
            out.push_back(std::to_string(value) + " " + std::to_string(type) + " " + text);
        return out;
    }

    ProductInfo product{"Ambrin", "3.0.0", 3, 30, {}};
    CurrentPatchInfo current;
    std::vector<std::string> messages;
};

// Milliseconds of a clock that moves on by tickMs at every reading.
inline double testClockNow = 0.0;
inline double testClockTick = 1.0;
inline double TickingClock() noexcept { return testClockNow += testClockTick; }

// An engine with the player as its only actor and observer, an output stage handed over,
// and helpers to place modules and build chains.
struct PlayerRig
{
    // Before the engine: the modules the engine's player still holds when it goes reach
    // their rows through these services.
    StageAPI services;
    TidewellEngine engine;
    std::shared_ptr<TidewellPlayer> player = std::make_shared<TidewellPlayer>(&engine);
    std::shared_ptr<UmberAmpWiring> stage = std::make_shared<UmberAmpWiring>(&services);
    std::int32_t nextModuleId = 3333;

    explicit PlayerRig(bool withStage = true)
    {
        engine.AddObserver(player.get());
        engine.actors.push_back(player);
        if (withStage)
            player->SetOutputStage(stage);
        player->hostPrepared = true;
    }

    // Puts a processor at host index host (a module place when host < 36) and returns its
    // module id.
    std::int32_t Place(int host, std::shared_ptr<Processor2> processor)
    {
        player->SetProcessor(host, std::move(processor));
        if (host >= TidewellPlayer::kModulePlaces)
            return 0;
        ModuleSlotRecord& place = player->modulePlaces[host];
        place.processorIndex = host;
        place.moduleId = nextModuleId++;
        return place.moduleId;
    }

    // Appends a chain of the given module ids to the tree.
    void AddChain(const std::vector<std::int32_t>& moduleIds)
    {
        ModuleTreeNode chain;
        for (std::int32_t id : moduleIds)
            chain.children.emplace_back(id);
        player->moduleTree.children.push_back(std::move(chain));
    }

    int Run(SignalValue& input, StereoBlock& output, int rate = 44100)
    {
        output.count = input.count;
        return player->Process(&input, &output, -1, {}, nullptr, rate);
    }
};

// A mono value of count samples, sample i = f(i).
template <typename F>
SignalValue MonoValue(int count, F f)
{
    SignalValue v(count);
    MonoBlock* m = v.ToMono();
    for (int i = 0; i < count; ++i)
        m->samples[i] = static_cast<float>(f(i));
    return v;
}

template <typename L, typename R>
SignalValue StereoValue(int count, L left, R right)
{
    SignalValue v(count);
    StereoBlock* s = v.ToStereo();
    for (int i = 0; i < count; ++i)
    {
        s->left[i] = static_cast<float>(left(i));
        s->right[i] = static_cast<float>(right(i));
    }
    return v;
}

inline SignalValue ConstantMono(int count, float value)
{
    return MonoValue(count, [value](int) { return value; });
}

} // namespace ambrin::test
