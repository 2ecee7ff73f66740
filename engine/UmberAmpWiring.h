#pragma once

#include "engine/PartialsResynthesis.h"
#include "engine/TidewellPlayer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// What the output stage asks of the module API it was built with.
class OutputStageServices
{
public:
    static constexpr int kStandaloneHostFormat = 1;
    static constexpr int kLoadPatchCommand = 3;

    virtual ~OutputStageServices() = default;
    virtual int HostFormatCode() = 0;
    virtual int EditionCode() = 0;
    // The name of the patch that is loaded now; empty when none is.
    virtual juce::String CurrentPatchName() = 0;
    // Queues a command to the application interface; returns at once.
    virtual void RunCommand(int value, int type, const juce::String& text) = 0;
    // Reports a failure (logged and kept as the message).
    virtual void SetMessage(const juce::String& text) = 0;
};

// The patch an edition starts with.
juce::String EditionDefaultPatch(int editionCode);

// The output stage: runs the fixed hosts 32..35, then at most three chains of the module
// tree, each module's frame operation first and then its audio operation with the chain's
// last frame, mixes the chains into the block's output or hands them to a fourth, output
// chain as one multi-channel value, resynthesises partial tracks, splits a stereo input
// over the first two chains, and fades the output out around patch loads.
//
// Runs on the audio thread and allocates nothing: the accumulator, the chain values (from
// the signal block pools) and the chain plan are preallocated. The chain plan is a copy of
// the module tree's chains taken under a try-lock of the player lock, so a tree being edited
// under that lock is never read; while it is held the previous block's plan is used.
class UmberAmpWiring : public TidewellPlayer::OutputProcessing
{
public:
    static constexpr int kChains = 3;
    static constexpr int kFirstFixedHost = 32;
    static constexpr int kLastFixedHost = 35;
    static constexpr int kMaxChainModules = 64;

    explicit UmberAmpWiring(OutputStageServices* services);

    // A change of block size re-prepares every processor in place before its next call; a
    // change of sample rate does that too and reloads the current patch (the edition's
    // default when none is loaded). The first call after construction only stores.
    void Prepare(int newBlockSize, double newSampleRate) override;
    TidewellFrame* RunRange(int first, int last, TidewellPlayer* player, TidewellFrame* frame, int count,
                            int rate) override;
    void Process(TidewellPlayer* player, SignalValue* input, SignalValue* output, TidewellFrame* frame,
                 EngineParameters* engineParameters, int rate, bool split) override;

    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    OutputStageServices* api; // not owned
    ResynthState resynthStates[kChains];

private:
    struct ChainModules
    {
        int count = 0;
        std::int32_t ids[kMaxChainModules] = {};
    };
    struct ChainPlan
    {
        int chains = 0;
        bool hasOutputChain = false;
        ChainModules chain[kChains];
        ChainModules outputChain;
    };

    struct Block; // one call's arguments

    void TakeChainPlan(TidewellPlayer& player) noexcept;
    void RunChain(const Block& b, int c) noexcept;
    void RunOutputChain(const Block& b) noexcept;
    void FadeOut(SignalValue& output) const noexcept;
    juce::String ReloadPatchName() const;

    std::atomic<bool> reprepare{false};
    ChainPlan plan;
    MultiChannelBlock accumulator;
    TidewellFrame loadingFrame; // the empty frame chains run on while a patch loads
    float fadeOut[kSignalBlockSize];
};
