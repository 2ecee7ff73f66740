/*
 * Turns blocks of guitar audio into note frames. Each full block is gained, metered and passed to
 * the spectral front end, then a scaled copy goes to the main recogniser; when that completes a
 * frame, modes 0 and 1 return its notes, and mode 2 passes them through the highway tracker, which
 * works with the same front end. Recogniser sets are prepared off the audio thread and swapped in
 * at the start of a block. Settings are read from the audio row while processing and from the edit
 * row elsewhere, both at the published beat clock.
 */
#include "trackers/GuitarInputModule.h"

#include "engine/core/FiniteValues.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr int kInputKind = 8;
constexpr int kLowestInputNote = 38;
constexpr int kHighestInputNote = 102;
constexpr double kMainScale = 0.1;      // the recognisers see a tenth of the gained audio
constexpr double kSecondaryScale = 0.5; // and the hint recogniser half of that again
constexpr float kHintPitchAbove = 39.67f;
constexpr int kStripNotes = 6;
constexpr const char* kModeKey = "mode";

} // namespace

int Virelo2Module::ModeOf(float value) noexcept
{
    const double m = std::floor(2.0 * double(value) + 0.5);
    if (!(m >= 0.0 && m <= 1.0))
        return 2; // every other value, NaN included, behaves as EXPRESSIVE
    return int(m);
}

Virelo2Module::Virelo2Module(ModuleAPI& api_, const LoadData* state)
    : TidewellModule(api_, kInputKind), helpTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    recognisedFrame.sourceFlags = 2;
    if (editRow != nullptr)
    {
        // These defaults go in before LoadModuleState runs, so saved values can override them.
        SetSlotValue(kModeSlot, editRow[kModeSlot].type, 1.0f);
        SetSlotValue(kGainSlot, editRow[kGainSlot].type, Clamp01(FiniteOrZero(api.GetInputGain())));
        SetSlotValue(kGateSlot, editRow[kGateSlot].type, Clamp01(FiniteOrZero(api.GetGate())));
        SetSlotValue(kNoiseFloorSlot, editRow[kNoiseFloorSlot].type, 1.0f);
    }
    frontEnd = std::make_unique<DFTModule>(api);
    highwayTracker = std::make_shared<HighwayTrackerModule>(api, frontEnd.get());
    api.SetSlotControlKind(0, 1, 3);
    emptyValue.count = kFrameSamples;
    if (state != nullptr)
        LoadModuleState(*this, *state);
    ServiceRecognisers();
    // Registered last here and removed first in the destructor, so the registration lasts only
    // while the front end and the tracker exist.
    OffAudioService::Add(&spareService);
}

Virelo2Module::~Virelo2Module()
{
    OffAudioService::Remove(&spareService);
    highwayTracker.reset(); // it points at the front end
    frontEnd.reset();
}

float Virelo2Module::AudioSlotValue(int index, float fallback) const noexcept
{
    if (audioRow == nullptr)
        return fallback;
    return ParameterSlot::Evaluate(&audioRow[index], float(publishedTransport.BeatClock()));
}

float Virelo2Module::EditSlotValue(int index) const noexcept
{
    if (editRow == nullptr)
        return 0.0f;
    return ParameterSlot::Evaluate(&editRow[index], float(publishedTransport.BeatClock()));
}

bool Virelo2Module::SaveState(StateTextOutput& output, FileTree*)
{
    // Only the mode is written here; a value that is not finite is saved as 0.
    if (output.buffer != nullptr && editRow != nullptr)
        output.buffer->AppendFloatLine((std::string(kModeKey) + " : ").c_str(),
                                       Clamp01(FiniteOrZero(editRow[kModeSlot].GetValueField())));
    return true;
}

bool Virelo2Module::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    if (editRow == nullptr)
        return true;
    for (const auto& child : data.stateTree->children)
    {
        // One plain value: a block or a list under the key is skipped.
        if (child == nullptr || child->text != kModeKey || !child->typeWord.empty() || child->count() != 1 ||
            child->child(0)->count() != 0)
            continue;
        const double v = NotationTextToDouble(GetEntryValue(child.get()));
        // A missing or non-finite value leaves the mode as it was; if the key occurs more than
        // once, the last usable value wins.
        if (std::isfinite(v))
            SetSlotValue(kModeSlot, editRow[kModeSlot].type, float(std::clamp(v, 0.0, 1.0)));
    }
    return true;
}

void Virelo2Module::ServiceRecognisers()
{
    recognisers.Service(sampleRate.load(std::memory_order_relaxed), EditSlotValue(kGateSlot));
}

// The threshold is half the gate: 0.8 gives 0.4, and a value that is not finite gives 0.
void Virelo2Module::ApplyGate(float gate) { recognisers.ApplyThreshold(FiniteOrZero(gate) * 0.5f); }

void Virelo2Module::RebuildRecognisers() noexcept
{
    const int wanted = KindOfMode(ModeOf(AudioSlotValue(kModeSlot, 1.0f)));
    const int rate = sampleRate.load(std::memory_order_relaxed);
    // Compares the recogniser kind, not the mode, so modes that share a kind need no swap. Kind
    // and rate are stored only after a successful swap; after a failed one they still differ from
    // what is wanted, and the next block tries again.
    if (wanted == recogniserKind.load(std::memory_order_relaxed) &&
        rate == recogniserRate.load(std::memory_order_relaxed))
        return;
    // The threshold may have changed since the set was built.
    const float threshold = FiniteOrZero(AudioSlotValue(kGateSlot, 0.0f)) * 0.5f;
    if (!recognisers.SwapIn(wanted, rate, threshold))
        return; // none ready for this rate: the old set runs on
    recogniserKind.store(wanted, std::memory_order_relaxed);
    recogniserRate.store(rate, std::memory_order_relaxed);
    rebuildCount.fetch_add(1, std::memory_order_relaxed);
}

void Virelo2Module::Prepare(int, int rate, int blockSize)
{
    // Stored first, because ServiceRecognisers and RebuildRecognisers below read the rate from
    // this member.
    sampleRate.store(rate, std::memory_order_relaxed);
    api.SetNoteRange(kLowestInputNote, kHighestInputNote);
    // Off the audio thread: the spares for the rate, the patch's mode first (the edit side
    // holds the patch before the audio side takes it), so the next block finds its set ready.
    recognisers.EnsureSpare(KindOfMode(ModeOf(EditSlotValue(kModeSlot))), rate, EditSlotValue(kGateSlot));
    ServiceRecognisers();
    RebuildRecognisers();
    frontEnd->Prepare(0, rate, blockSize);
    highwayTracker->Prepare(0, rate, blockSize);
}

TidewellFrame* Virelo2Module::ProcessAudio(SignalValue* audio, TidewellFrame* frame)
{
    emptyValue.count = std::min(audio != nullptr ? audio->count : 0, kFrameSamples);
    const int m = ModeOf(AudioSlotValue(kModeSlot, 1.0f));
    RebuildRecognisers();
    // The local buffer holds exactly kFrameSamples, so no other block length may go further. The
    // recogniser swap above has already been tried by then.
    if (audio == nullptr || audio->count != kFrameSamples)
        return nullptr;
    const int rate = sampleRate.load(std::memory_order_relaxed);
    recognisedFrame.frameMs = float(double(kFrameSamples) / double(rate) * 1000.0);

    // The slot spans 20 dB: 0 gives a gain of 1, 0.5 gives 10 dB or about 3.16, and 1 gives 10. At
    // -100 dB or below, and for NaN, the gain is 0.
    const float gainDb = AudioSlotValue(kGainSlot, 0.0f) * 20.0f;
    const float gain = gainDb > -100.0f ? std::pow(10.0f, gainDb * 0.05f) : 0.0f;
    audio->ApplyGain(gain);
    float buffer[kFrameSamples];
    audio->MixToBuffer(buffer);
    double sum = 0.0;
    for (float& x : buffer)
    {
        if (!std::isfinite(x))
            x = 0.0f; // a bad sample must not reach the recognisers' histories
        sum += double(x) * double(x);
    }
    inputLevel.store(float(std::sqrt(sum / kFrameSamples)), std::memory_order_relaxed);

    // Slot values 0 to 1 map to a floor of -90 to -70 dB, set before the front end runs on this
    // block.
    frontEnd->noiseFloorDb = double(float(AudioSlotValue(kNoiseFloorSlot, 1.0f) * 20.0 - 90.0));
    frontEnd->ProcessAudio(audio, frame);

    RecognitionProcessor* const secondary = recognisers.SecondaryOnAudio();
    RecognitionProcessor* const main = recognisers.MainOnAudio();
    TidewellFrame* result = nullptr;
    RecognitionResult recognised;
    bool completed = false;
    if (main != nullptr)
    {
        // The buffer is scaled in place, here by 0.1 and again by 0.5 for the hint recogniser,
        // which so hears 0.05 of the gained audio. The main recogniser must therefore run first.
        for (float& x : buffer)
            x = float(double(x) * kMainScale);
        completed = main->Process(buffer, kFrameSamples, 0, &recognisedFrame, &recognised);
    }
    if (completed)
    {
        // Later steps change this copy, for instance by squaring the held levels in mode 0, while
        // recognisedFrame stays as the recogniser left it.
        outputFrame = recognisedFrame;
        // Cleared on each completed frame, so an old hint does not linger when the second
        // recogniser is absent or finds no single note above the pitch limit.
        frontEnd->monoNoteAge = 0;
        frontEnd->monoPitch = 0.0f;
        if (secondary != nullptr)
        {
            for (float& x : buffer)
                x = float(double(x) * kSecondaryScale);
            RecognitionResult hint;
            secondary->Process(buffer, kFrameSamples, 0, &monoFrame, &hint);
            if (monoFrame.noteCount == 1)
            {
                const float pitch = monoFrame.notes[0].pitchRing.Latest();
                if (pitch > kHintPitchAbove)
                {
                    frontEnd->monoNoteAge = monoFrame.notes[0].age;
                    frontEnd->monoPitch = pitch;
                }
            }
        }
        if (m == 0)
        {
            for (int i = 0; i < std::clamp(outputFrame.noteCount, 0, TidewellFrame::kMaxNotes); ++i)
                for (HarmonicEntry& h : outputFrame.notes[i].harmonics)
                    h.heldLevel *= h.heldLevel;
        }
        if (m == 0 || m == 1)
            result = &outputFrame;
        else
        {
            // The hints must be in the front end before the tracker runs. The tracker is handed
            // emptyValue in place of the audio, which the front end has already processed.
            std::copy(std::begin(recognised.amplitude), std::end(recognised.amplitude), frontEnd->noteHints);
            result = highwayTracker->ProcessAudio(&emptyValue, &outputFrame);
        }
    }
    if (result != nullptr)
    {
        // The strip has room for six notes, so further ones are returned but not shown; levels are
        // stored as at least 1.
        const int shown = std::clamp(result->noteCount, 0, kStripNotes);
        for (int i = 0; i < shown; ++i)
        {
            stripPitches[std::size_t(i)].store(result->notes[i].pitchRing.Latest(), std::memory_order_relaxed);
            stripLevels[std::size_t(i)].store(std::max(result->notes[i].levelRing.Latest(), 1.0f),
                                              std::memory_order_relaxed);
        }
        stripCount.store(shown, std::memory_order_relaxed);
    }
    else
        stripCount.store(0, std::memory_order_relaxed);
    return result;
}

PanelStyle Virelo2Module::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = 0xff4d4d4d; // grey lroundf(0.3 * 255)
    return style;
}

Virelo2Processor::Virelo2Processor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Virelo 3", "", hostIndex)
{
    // `state` is a reference, so the module gets a non-null pointer and its constructor loads the
    // saved settings.
    module = new Virelo2Module(api, &state);
}

} // namespace ambrin
