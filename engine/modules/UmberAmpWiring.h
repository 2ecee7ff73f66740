#pragma once

#include "engine/player/PartialsResynthesis.h"
#include "engine/player/TidewellPlayer.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrin {

class ModuleAPI;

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

    // api reports the stage's errors and queues its patch reloads; it is not owned.
    explicit UmberAmpWiring(ModuleAPI* moduleApi);

    // A change of sample rate reloads the current patch (the edition's default when none is
    // loaded); the player has prepared the processors for it already, off the audio thread.
    // The first call after construction only stores.
    void Prepare(int newBlockSize, double newSampleRate) override;
    TidewellFrame* RunRange(int first, int last, TidewellPlayer* player, TidewellFrame* frame, int count,
                            int rate) override;
    void Process(TidewellPlayer* player, SignalValue* input, SignalValue* output, TidewellFrame* frame,
                 EngineParameters* engineParameters, int rate, bool split) override;

    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    ModuleAPI* api; // not owned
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

    ChainPlan plan;
    MultiChannelBlock accumulator;
    TidewellFrame loadingFrame; // the empty frame chains run on while a patch loads
    float fadeOut[kSignalBlockSize];
};

} // namespace ambrin
