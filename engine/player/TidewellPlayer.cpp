#include "engine/player/TidewellPlayer.h"

#include "engine/core/BlockInput.h"
#include "engine/core/EngineParameters.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace ambrin {

namespace {

// The block as it arrived, for modules that bring in the plug-in's input.
void CopyReceivedInput(const SignalValue& input, SignalValue& copy) noexcept
{
    const int n = ClampSignalCount(input.count);
    copy.count = n;
    if (const MonoBlock* mono = input.AsMono())
        std::copy_n(mono->samples, n, copy.ToMono()->samples);
    else if (const StereoBlock* stereo = input.AsStereo())
    {
        StereoBlock* to = copy.ToStereo();
        std::copy_n(stereo->left, n, to->left);
        std::copy_n(stereo->right, n, to->right);
    }
    else
    {
        // Several channels are mixed to one, as the conditioning does for the chains.
        input.MixToBuffer(copy.ToMono()->samples);
    }
}

} // namespace

namespace {

constexpr float kFloorLevel = 1.0f;
constexpr float kMultiChannelGain = 1.0f / 3.0f;
constexpr double kFadeInStart = 1e-4;
constexpr float kLoadDecay = 0.99f;

int ValidNoteCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

bool HoldsId(const TidewellFrame& f, std::int32_t id) noexcept
{
    const int n = ValidNoteCount(f);
    for (int i = 0; i < n; ++i)
        if (f.notes[i].id == id)
            return true;
    return false;
}

const NoteRecord* FindId(const TidewellFrame& f, std::int32_t id) noexcept
{
    const int n = ValidNoteCount(f);
    for (int i = 0; i < n; ++i)
        if (f.notes[i].id == id)
            return &f.notes[i];
    return nullptr;
}

// One recognised frame's step of a voice the player keeps: the recogniser's latest values
// (the level at least 1) and its harmonics.
void ContinueVoice(NoteRecord& voice, const NoteRecord& recognised) noexcept
{
    voice.pitchRing.Append(recognised.pitchRing.Latest());
    voice.levelRing.Append(std::max(recognised.levelRing.Latest(), kFloorLevel));
    voice.brightnessRing.Append(recognised.brightnessRing.Latest());
    ++voice.age;
    std::memcpy(voice.harmonics, recognised.harmonics, sizeof voice.harmonics);
}

void CopySamples(float* to, const float* from, int n) noexcept
{
    std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(float));
}

// The output value as the engine's stereo block: its count and both whole channels.
void CopyOut(SignalValue& out, StereoBlock& output) noexcept
{
    const StereoBlock* s = out.ToStereo();
    output.count = s->count;
    CopySamples(output.left, s->left, kSignalBlockSize);
    CopySamples(output.right, s->right, kSignalBlockSize);
}

} // namespace

TidewellPlayer::TidewellPlayer(TidewellEngine* owner) : engine(owner)
{
    for (ProcessorTableEntry& entry : processorTable)
        entry.engine = owner;
    for (auto& row : controlKinds)
        std::fill(std::begin(row), std::end(row), kDefaultControlKind);
}

TidewellPlayer::~TidewellPlayer()
{
    if (engine != nullptr)
    {
        for (int i = 0; i < engine->observers.size(); ++i)
            engine->observers.getUnchecked(i)->Notify(0, "Destroying Plugin Managers");
        engine->RemoveObserver(this);
    }
    for (ModuleSlotRecord& place : modulePlaces)
        place.name = {};
    moduleTree.children.clear();
    for (int i = kTableSize - 1; i >= 0; --i)
        processorTable[i].Exchange(nullptr);
    pendingOutputStage.reset();
    outputStage.reset();
    retired.clear();
}

int TidewellPlayer::PreparedBlock(int index) const noexcept
{
    if (preparedRate.load() <= 0)
        return 0;
    return index == kTrackerEntry ? kAnalysisFrame : preparedBlock.load();
}

void TidewellPlayer::PrepareProcessor(int index, Processor2& processor)
{
    const int rate = preparedRate.load();
    if (rate <= 0)
        return;
    processor.SetSampleRate(rate, PreparedBlock(index));
    processor.prepared.store(true);
}

void TidewellPlayer::Prepare(int sampleRate, int blockSize)
{
    {
        const std::lock_guard<std::mutex> hold(prepareMutex);
        const int rate = sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate ? sampleRate : 0;
        const int block = std::clamp(blockSize, kHalfFrame, kAnalysisFrame);
        // The same settings again leave prepared processors as they are.
        const int previousRate = preparedRate.exchange(rate);
        const int previousBlock = preparedBlock.exchange(block);
        const bool changed = rate != previousRate || block != previousBlock;
        for (int i = 0; i < kTableSize; ++i)
            if (const auto processor = processorTable[i].Get();
                processor != nullptr && (changed || !processor->prepared.load()))
                PrepareProcessor(i, *processor);
    }
    // A half frame left from before the host stopped would join the first block of the new
    // run: framing starts afresh with it.
    leftFifo.Reset();
    rightFifo.Reset();
    if (outputStage != nullptr)
        outputStage->Prepare(blockSize, sampleRate);
}

void TidewellPlayer::Suspend()
{
    for (const ProcessorTableEntry& entry : processorTable)
        if (const auto processor = entry.Get())
            processor->Suspend();
}

ModuleSlotRecord* TidewellPlayer::FindModuleSlot(std::int32_t moduleId) noexcept
{
    if (moduleId == 0)
        return nullptr;
    for (ModuleSlotRecord& place : modulePlaces)
        if (place.moduleId.load() == moduleId)
            return &place;
    return nullptr;
}

void TidewellPlayer::SetOutputStage(std::shared_ptr<OutputProcessing> stage)
{
    // Claim the hand-over slot from either state; the audio thread claims it the same way
    // (pending to taking) for the instant of its swap.
    for (;;)
    {
        int state = outputHandOver.load(std::memory_order_acquire);
        if (state != kTaking && outputHandOver.compare_exchange_weak(state, kTaking, std::memory_order_acquire))
            break;
        std::this_thread::yield();
    }
    std::shared_ptr<OutputProcessing> previous = std::move(pendingOutputStage);
    pendingOutputStage = std::move(stage);
    outputHandOver.store(kPending, std::memory_order_release);
}

void TidewellPlayer::InstallPendingOutputStage(int count, int sampleRate) noexcept
{
    int expected = kPending;
    if (outputHandOver.load(std::memory_order_relaxed) != kPending ||
        !outputHandOver.compare_exchange_strong(expected, kTaking, std::memory_order_acquire))
        return;
    // The stage installed so far stays in the pending slot: it is released by the next
    // hand-over or the destructor, not here.
    outputStage.swap(pendingOutputStage);
    if (outputStage != nullptr)
        outputStage->Prepare(count, sampleRate);
    outputHandOver.store(kIdle, std::memory_order_release);
}

void TidewellPlayer::SetProcessor(int index, std::shared_ptr<Processor2> processor)
{
    if (index < 0 || index >= kTableSize)
        return;
    std::shared_ptr<Processor2> old;
    {
        const std::lock_guard<std::mutex> hold(prepareMutex);
        if (processor != nullptr && !processor->prepared.load())
            PrepareProcessor(index, *processor);
        old = processorTable[index].Exchange(std::move(processor));
    }
    if (old == nullptr)
        return;
    // Ordered after the exchange: a block that starts later sees the new processor.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const std::int32_t block = grid.blockCounter.load();
    const std::lock_guard<std::mutex> guard(retiredMutex);
    retired.push_back({std::move(old), block});
}

void TidewellPlayer::ReleaseRetiredProcessors()
{
    std::vector<Retired> released;
    {
        const std::lock_guard<std::mutex> guard(retiredMutex);
        // A block that could have taken a reference before the exchange has ended once the
        // counter moved on (the next block increments it first) or no block is running.
        const bool idle = !inBlock.load();
        const std::int32_t now = grid.blockCounter.load();
        auto keep = std::stable_partition(retired.begin(), retired.end(), [&](const Retired& r) {
            return !(idle || r.block != now || r.processor.use_count() == 1);
        });
        std::move(keep, retired.end(), std::back_inserter(released));
        retired.erase(keep, retired.end());
    }
    // Destroyed outside the lock: a processor's destructor may retire processors itself.
    released.clear();
}

std::size_t TidewellPlayer::RetiredCount() const
{
    const std::lock_guard<std::mutex> guard(retiredMutex);
    return retired.size();
}

int TidewellPlayer::Process(SignalValue* input, StereoBlock* output, int programChange,
                            const ControllerChangeList& controllerChanges, juce::AudioPlayHead* playHead,
                            int sampleRate)
{
    inBlock.store(true);
    struct BlockEnd
    {
        std::atomic<bool>& flag;
        ~BlockEnd() { flag.store(false); }
    } blockEnd{inBlock};

    grid.blockCounter.fetch_add(1);
    if (sampleRate < kLowestSampleRate || sampleRate > kHighestSampleRate || input == nullptr || output == nullptr ||
        input->count < 0 || input->count > kSignalBlockSize || output->count < 0 || output->count > kSignalBlockSize)
        return 0;

    InstallPendingOutputStage(input->count, sampleRate);
    grid.CopyPendingGrid();

    // Modules that bring in the plug-in's input read this copy, whatever the chains or the
    // conditioning below do to the block.
    CopyReceivedInput(*input, receivedInput);
    const ScopedBlockInput publishedInput(&receivedInput);

    const double blockMs = static_cast<double>(input->count) / sampleRate * 1000.0;
    {
        LoadMeter trackerLoad(loads[kTrackerEntry], blockMs, loadClock);
        SignalValue analysis;
        if (FrameForAnalysis(*input, analysis))
            Analyse(analysis, sampleRate);
        else
            AgeVoices();
        analysis.Clear();
        trackerLoad.Finish();
    }

    voiceTable.frameMs = static_cast<float>(blockMs);
    voiceTable.playHead = playHead;
    voiceTable.programChange = programChange;
    voiceTable.controllerChanges = controllerChanges;

    ConditionInput(*input);

    if (outputStage != nullptr && hostPrepared.load())
    {
        if (ProcessorCall resynthesis(*this, kResynthesisEntry); resynthesis)
        {
            LoadMeter resynthesisLoad(loads[kResynthesisEntry], blockMs, loadClock);
            const int n = std::min(input->count, kSignalBlockSize);
            SignalValue mixed(n);
            input->MixToBuffer(mixed.ToStereo()->left);

            // A block that no tone module fills starts from the defaults again, so the table
            // pointer of a module that has left never stays in the frame.
            EngineParameters parameters;
            bool filled = false;
            for (int e = kFirstToneEntry; e <= kLastToneEntry; ++e)
                if (ProcessorCall tone(*this, e); tone && tone->FillEngineParameters(parameters))
                    filled = true;
            voiceTable.engineParameters = filled ? parameters : EngineParameters{};

            resynthesis.Prepared(sampleRate, mixed.count).ProcessAudio(&mixed, &voiceTable);
            SignalValue out(n);
            outputStage->Process(this, &mixed, &out, &voiceTable, &parameters, sampleRate, true);
            CopyOut(out, *output);
            resynthesisLoad.Finish();
        }
        else
        {
            // Nothing gathers the tone modules' record: their tables may be gone.
            voiceTable.engineParameters.wavetables = nullptr;
            SignalValue out(std::min(input->count, kSignalBlockSize));
            outputStage->Process(this, input, &out, &voiceTable, nullptr, sampleRate, false);
            CopyOut(out, *output);
        }
    }

    for (std::atomic<float>& load : loads)
        load.store(load.load(std::memory_order_relaxed) * kLoadDecay, std::memory_order_relaxed);
    return 1;
}

bool TidewellPlayer::FrameForAnalysis(SignalValue& input, SignalValue& analysis) noexcept
{
    const MonoBlock* mono = input.AsMono();
    const StereoBlock* stereo = input.AsStereo();
    if (mono == nullptr && stereo == nullptr)
        return false;
    const float* left = mono != nullptr ? mono->samples : stereo->left;

    if (input.count == kAnalysisFrame)
    {
        analysis.count = kAnalysisFrame;
        if (mono != nullptr)
            CopySamples(analysis.ToMono()->samples, left, kAnalysisFrame);
        else
        {
            StereoBlock* s = analysis.ToStereo();
            CopySamples(s->left, stereo->left, kAnalysisFrame);
            CopySamples(s->right, stereo->right, kAnalysisFrame);
        }
        return true;
    }
    if (input.count != kHalfFrame)
        return false;

    const std::int32_t waiting = leftFifo.Ready();
    if (waiting == 0)
    {
        leftFifo.Push(left, kHalfFrame);
        if (stereo != nullptr)
            rightFifo.Push(stereo->right, kHalfFrame);
        return false;
    }
    if (waiting != kHalfFrame)
    {
        leftFifo.Reset();
        rightFifo.Reset();
        return false;
    }

    analysis.count = kAnalysisFrame;
    if (mono != nullptr)
    {
        float* out = analysis.ToMono()->samples;
        leftFifo.Pop(out, kHalfFrame);
        CopySamples(out + kHalfFrame, left, kHalfFrame);
        // A stereo first half leaves its right channel waiting; drop it so that a later
        // stereo pair does not pick up these samples.
        rightFifo.Reset();
    }
    else
    {
        StereoBlock* s = analysis.ToStereo();
        leftFifo.Pop(s->left, kHalfFrame);
        rightFifo.Pop(s->right, kHalfFrame);
        CopySamples(s->left + kHalfFrame, stereo->left, kHalfFrame);
        CopySamples(s->right + kHalfFrame, stereo->right, kHalfFrame);
    }
    return true;
}

void TidewellPlayer::Analyse(SignalValue& analysis, int sampleRate) noexcept
{
    const TidewellFrame* recognised = nullptr;
    if (ProcessorCall tracker(*this, kTrackerEntry); tracker)
        recognised = tracker.Prepared(sampleRate, kAnalysisFrame).ProcessAudio(&analysis, &recogniserFrame);
    if (recognised == nullptr)
        voiceTable.noteCount = 0;
    else
        UpdateVoices(*recognised);
}

void TidewellPlayer::UpdateVoices(const TidewellFrame& recognised) noexcept
{
    voiceTable.lowestNote = recognised.lowestNote;
    voiceTable.highestNote = recognised.highestNote;

    // Voices the recogniser still reports continue; the others end (later voices move
    // down, order kept).
    const int held = ValidNoteCount(voiceTable);
    int kept = 0;
    for (int i = 0; i < held; ++i)
    {
        NoteRecord& voice = voiceTable.notes[i];
        const NoteRecord* match = FindId(recognised, voice.id);
        if (match == nullptr)
            continue;
        ContinueVoice(voice, *match);
        if (kept != i)
            voiceTable.notes[kept] = voice;
        ++kept;
    }
    for (int i = kept; i < held; ++i)
        std::memset(&voiceTable.notes[i], 0, sizeof(NoteRecord));
    voiceTable.noteCount = kept;

    // New notes take a voice while fewer than 32 are held, at their first rounded pitch.
    const int count = ValidNoteCount(recognised);
    for (int j = 0; j < count; ++j)
    {
        const NoteRecord& r = recognised.notes[j];
        if (HoldsId(voiceTable, r.id))
            continue;
        const float pitch = r.pitchRing.Latest();
        const float note = std::floor(pitch + 0.5f);
        const float level = std::max(r.levelRing.Latest(), kFloorLevel);
        if (!(note >= TidewellFrame::kLowestNewNote && note <= TidewellFrame::kHighestNewNote) ||
            voiceTable.noteCount >= kMaxVoices)
            continue;
        NoteRecord& voice = voiceTable.notes[voiceTable.noteCount++];
        voice = NoteRecord::Prefilled(r.id, pitch, level);
        voice.age = 0;
        ContinueVoice(voice, r);
    }
}

void TidewellPlayer::AgeVoices() noexcept
{
    const int n = ValidNoteCount(voiceTable);
    for (int i = 0; i < n; ++i)
    {
        NoteRecord& voice = voiceTable.notes[i];
        voice.pitchRing.Append(voice.pitchRing.Latest());
        voice.levelRing.Append(std::max(voice.levelRing.Latest(), kFloorLevel));
        voice.brightnessRing.Append(voice.brightnessRing.Latest());
        ++voice.age;
    }
}

void TidewellPlayer::ConditionInput(SignalValue& input) noexcept
{
    if (input.kind == SignalKind::MultiChannel)
    {
        input.ToMono();
        input.ApplyGain(kMultiChannelGain);
    }
    if (loading.load() || !fadeDone.load())
        return;

    // The first block after a load: rise from -80 dB over the block.
    const int n = ClampSignalCount(input.count);
    if (n == 0)
        return;
    const double step = std::log(10000.0) / n;
    auto fade = [&](float* samples) {
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float>(samples[i] * (kFadeInStart * std::exp(step * i)));
    };
    if (MonoBlock* m = input.AsMono())
        fade(m->samples);
    else if (StereoBlock* s = input.AsStereo())
    {
        fade(s->left);
        fade(s->right);
    }
}

} // namespace ambrin
