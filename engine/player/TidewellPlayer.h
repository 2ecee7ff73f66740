#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/core/SampleFifo.h"
#include "engine/core/SignalValue.h"
#include "engine/grid/ModuleTree.h"
#include "engine/grid/PatchGrid.h"
#include "engine/player/LoadMeter.h"
#include "engine/player/TidewellActor.h"
#include "engine/player/TidewellEngineObserver.h"
#include "engine/processors/ProcessorTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ambrin {

class TidewellEngine;

// The engine's only actor and the per-block core: once per host block it takes the newest
// published grid, joins 128-sample blocks into the tracker's 256-sample analysis frames,
// runs the tracker (processor-table entry 1), keeps its own table of at most 32 voices,
// gathers engine parameters from the tone modules when entry 3 is present, and hands the
// note frame and the audio to the output stage. It owns what a patch is at run time: the
// processor table, the module places, the module tree and the grid copies, and the player
// lock under which patches are loaded and modules moved.
//
// Threads: Process runs on the audio thread and never blocks (the grid lock is only tried,
// the player lock is never waited for). Patch code replaces processors with SetProcessor on
// its own thread; the references it replaces are released on the message thread by
// ReleaseRetiredProcessors, never on the audio thread.
//
// Processors are prepared off the audio thread: SetProcessor prepares a processor for the
// rate and block the host announced before it is installed, and Prepare prepares every
// installed one again while no block runs. The tracker is prepared for the analysis frame.
//
// The observer operations keep their empty defaults; the observer base's engine pointer
// stays null, the player keeps its own and unregisters itself when destroyed.
class TidewellPlayer : public TidewellActor, public TidewellEngineObserver
{
public:
    static constexpr int kTableSize = 100;
    static constexpr int kModulePlaces = 36;
    static constexpr int kMaxVoices = TidewellFrame::kNewNoteLimit;
    static constexpr int kTrackerEntry = 1;
    static constexpr int kResynthesisEntry = 3;
    static constexpr int kFirstToneEntry = 13;
    static constexpr int kLastToneEntry = 18;
    static constexpr int kLowestSampleRate = 44100;
    static constexpr int kHighestSampleRate = 48000;
    static constexpr int kAnalysisFrame = 256;
    static constexpr int kHalfFrame = 128;
    static constexpr std::int32_t kDefaultControlKind = 7;

    // The stage that runs the patch after the player's own work (UmberAmpWiring).
    class OutputProcessing
    {
    public:
        virtual ~OutputProcessing() = default;
        // When the stage is installed and whenever the player is prepared.
        virtual void Prepare(int blockSize, double sampleRate) = 0;
        // Runs processor-table entries first..last in order; returns the resulting frame.
        virtual TidewellFrame* RunRange(int first, int last, TidewellPlayer* player, TidewellFrame* frame, int count,
                                        int sampleRate) = 0;
        // One block: output is an empty value of the block's length; engineParameters may
        // be null.
        virtual void Process(TidewellPlayer* player, SignalValue* input, SignalValue* output, TidewellFrame* frame,
                             EngineParameters* engineParameters, int sampleRate, bool split) = 0;
    };

    explicit TidewellPlayer(TidewellEngine* owner);
    ~TidewellPlayer() override;

    virtual int ActorQueryB() { return 0; }
    virtual void ActorReservedC() {}

    // Where the host prepares the plug-in, while no block runs.
    // Prepares every processor of the table for the rate and the announced block (at most
    // the engine's block), empties the rings of a waiting half frame, then prepares the
    // installed output stage (blockSize, sampleRate).
    void Prepare(int sampleRate, int blockSize) override;
    // Where the host prepares the plug-in, while no block runs.
    // Suspends every processor of the table, in table order.
    void Suspend() override;
    // Audio thread; never blocks, allocates nothing.
    // One host block: 1 when processed, 0 when refused (a rate outside 44,100..48,000 Hz or
    // more than 256 samples), in which case nothing is touched.
    int Process(SignalValue* input, StereoBlock* output, int programChange,
                const ControllerChangeList& controllerChanges, juce::AudioPlayHead* playHead, int sampleRate) override;

    // Any thread but the audio thread (may wait for the grid lock).
    // Makes the edit copy visible to the audio thread.
    void PublishGrid() { grid.PublishGrid(); }
    // Writes an edit-copy cell, keeping it only while the grid stays free of loops.
    bool TrySetCell(int row, int slot, const ParameterSlot& cell) { return grid.TrySetCell(row, slot, cell); }

    // The first module place holding moduleId; null for 0 or when none does.
    ModuleSlotRecord* FindModuleSlot(std::int32_t moduleId) noexcept;

    // Hands an output stage to the player (any thread but the audio thread); the next
    // block installs it. The stage it replaces is released here or by a later hand-over,
    // never on the audio thread.
    void SetOutputStage(std::shared_ptr<OutputProcessing> stage);

    // Patch code, any thread but the audio thread: puts a processor (or null) into entry
    // index, prepared first when the host has prepared the player. The processor it replaces
    // is retired until the audio thread can no longer hold it.
    void SetProcessor(int index, std::shared_ptr<Processor2> processor);
    // The block processors are prepared for: the announced maximum within 128..256 samples
    // (the engine's blocks), the analysis frame for the tracker; 0 before the host prepared.
    int PreparedBlock(int index) const noexcept;
    // Message thread: releases the retired processors the audio thread can no longer reach.
    void ReleaseRetiredProcessors();
    // Retired processors not yet released.
    std::size_t RetiredCount() const;

    RecursivePriorityMutex playerLock;
    std::atomic<bool> loading{false};          // raised by patch loading for the whole load
    std::atomic<bool> fadeDone{false};         // written by the output stage around loads
    std::atomic<bool> hostPrepared{false};     // set by the plug-in processor after preparing
    std::atomic<float> loads[kTableSize] = {}; // processing load per table entry, share of a block
    TidewellEngine* engine;
    TidewellFrame voiceTable;      // the current voices; the frame handed to the output stage
    TidewellFrame recogniserFrame; // the tracker's input frame
    PatchGridCopies grid;
    std::shared_ptr<OutputProcessing> outputStage;
    std::shared_ptr<OutputProcessing> pendingOutputStage;
    SampleFifo leftFifo; // the waiting first half of an analysis frame
    SampleFifo rightFifo;
    ProcessorTableEntry processorTable[kTableSize];
    ModuleTreeNode moduleTree;
    ModuleSlotRecord modulePlaces[kModulePlaces];
    std::int32_t controlKinds[kTableSize][kTableSize];
    LoadClock loadClock = &HighResolutionMs; // tests replace it

private:
    enum HandOver : int
    {
        kIdle = 0,
        kPending = 1,
        kTaking = 2
    };

    struct Retired
    {
        std::shared_ptr<Processor2> processor;
        std::int32_t block; // the block counter when it was retired
    };

    void InstallPendingOutputStage(int count, int sampleRate) noexcept;
    // Fills analysis from the block and the rings; false when this block only waits.
    bool FrameForAnalysis(SignalValue& input, SignalValue& analysis) noexcept;
    void Analyse(SignalValue& analysis, int sampleRate) noexcept;
    void UpdateVoices(const TidewellFrame& recognised) noexcept;
    void AgeVoices() noexcept;
    void ConditionInput(SignalValue& input) noexcept;

    // Prepares processor for entry index with the host's settings, when there are any.
    void PrepareProcessor(int index, Processor2& processor);

    std::atomic<int> outputHandOver{kIdle};
    std::atomic<bool> inBlock{false};
    std::mutex prepareMutex; // SetProcessor and Prepare; never the audio thread
    std::atomic<int> preparedRate{0};
    std::atomic<int> preparedBlock{0};
    // The block as the plug-in received it, for the modules that bring in its input; audio
    // thread only. A member, not a thread_local: a thread's first use of one registers its
    // destructor with the C library, which allocates on the audio thread.
    SignalValue receivedInput;
    mutable std::mutex retiredMutex;
    std::vector<Retired> retired;
};

// The audio side's reference to one processor-table entry for a series of calls. Empty
// when the entry is; Prepared runs SetSampleRate before the processor's first call.
class ProcessorCall
{
public:
    ProcessorCall(const TidewellPlayer& player, int index) noexcept
        : processor(index >= 0 && index < TidewellPlayer::kTableSize ? player.processorTable[index].TryAcquire()
                                                                     : nullptr)
    {
    }

    explicit operator bool() const noexcept { return processor != nullptr; }
    Processor2* operator->() const noexcept { return processor.get(); }

    // The processor, prepared with (sampleRate, blockLength) unless it was already.
    Processor2& Prepared(int sampleRate, int blockLength) noexcept
    {
        if (!processor->prepared.load())
        {
            processor->SetSampleRate(sampleRate, blockLength);
            processor->prepared.store(true);
        }
        return *processor;
    }

private:
    std::shared_ptr<Processor2> processor;
};

} // namespace ambrin
