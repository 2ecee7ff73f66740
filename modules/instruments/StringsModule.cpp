/*
 * Builds looping pad tables, one per note, and plays them as a polyphonic synthesiser with a
 * ladder filter on each channel. The constructor acquires the tables for the sample rate before it
 * fills the voice pool, since voices ask the module for its rate. Per note, Start picks a table,
 * Update sets the reading speed and Render produces the block: source, filter, decimation,
 * fade-in. Prepare may publish tables for another rate, and ProcessAudio adopts them before it
 * renders, so a block uses one set throughout. Slots are saved and loaded through one shared list
 * of keys.
 */
#include "modules/instruments/StringsModule.h"
#include "engine/api/ModuleAPI.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace ambrin {

namespace {

// Wraps a table index with a bitwise AND, which works only while kTableSize is a power of two.
constexpr std::size_t kTableMask = StringNoteTables::kTableSize - 1;

// Equal temperament with A4 at 440 Hz: pitch 69 gives 6.875 * 2^(72/12) = 6.875 * 64 = 440.
// Fractional pitches are fine, so bends need no separate formula.
double NoteHz(double pitch) noexcept { return 6.875 * std::exp2((pitch + 3.0) / 12.0); }

struct SavedSlot
{
    const char* key;
    int slot;
    std::int32_t followingType; // written only while the slot is not of this type; 0: always
};

// SaveState and LoadState both walk this list, so a key cannot differ between them. Renaming a key
// makes entries in existing states go unread. The enable slot has no entry and is therefore not
// written by SaveState.
constexpr SavedSlot kSavedSlots[] = {
    {"strike", BaseMOD::kStrikeSlot, SlotType::Strike},
    {"pressure", BaseMOD::kPressureSlot, SlotType::Pressure},
    {"brightness", BaseMOD::kBrightnessSlot, SlotType::Brightness},
    {"glide", BaseMOD::kGlideSlot, 0},
    {"morph", BaseMOD::kMorphSlot, 0},
    {"amp", BaseMOD::kAmpSlot, 0},
    {"release", BaseMOD::kReleaseSlot, 0},
};

} // namespace

StringNoteTables::StringNoteTables(double sampleRate) : rate(sampleRate), samples(kNotes * kTableSize, 0.0)
{
    PadSynthBuilder builder;
    std::vector<PadHarmonic> harmonics;
    harmonics.reserve(512);
    for (int n = kLowestNote; n <= kHighestNote; ++n)
    {
        harmonics.clear();
        // How many multiples of the next note's frequency fit below 20 kHz.
        const int h = static_cast<int>(20000.0 / NoteHz(n + 1));
        // Harmonic h itself is left out, and h below 2 gives an empty list. Note 91 has h = 20000
        // / 1661.2 = 12, so harmonics 1 to 11 at amplitudes falling as 1/k; note 28 has h = 458
        // and 457 harmonics, within the 512 reserved.
        for (int k = 1; h >= 2 && k < h; ++k)
            harmonics.push_back({static_cast<float>(k), static_cast<float>(1e-5 / k), 11.0f});
        double* table = samples.data() + static_cast<std::size_t>(n - kLowestNote) * kTableSize;
        // The table is laid out for four times the sample rate, which is the rate Render reads it
        // at: a step of exactly one table sample per oversampled sample sounds at the note's own
        // frequency.
        BuildPadSynthTable(builder, harmonics.data(), harmonics.data() + harmonics.size(), table, 4.0 * sampleRate,
                           static_cast<float>(NoteHz(n)), static_cast<double>(0.9f));
    }
}

// The lock is held during the build as well, so two threads asking for the same new rate cannot
// both build it; a caller for any other rate waits too.
std::shared_ptr<const StringNoteTables> StringNoteTables::Acquire(double sampleRate)
{
    static std::mutex mutex;
    // Weak references let the memory go with the last holder. An expired entry stays in the map
    // and is simply refilled on the next request for that rate.
    static std::map<double, std::weak_ptr<const StringNoteTables>> built;
    std::lock_guard<std::mutex> hold(mutex);
    if (auto shared = built[sampleRate].lock())
        return shared;
    auto tables = std::make_shared<const StringNoteTables>(sampleRate);
    built[sampleRate] = tables;
    return tables;
}

// Gives null outside the built range; Start clamps the note, so a voice asks only for tables that
// exist.
const double* StringNoteTables::Table(int note) const noexcept
{
    if (note < kLowestNote || note > kHighestNote)
        return nullptr;
    return samples.data() + static_cast<std::size_t>(note - kLowestNote) * kTableSize;
}

StringsModule::PadVoice::PadVoice(StringsModule& module_) : module(module_) {}

void StringsModule::PadVoice::SetUpLadder(VALadderFilter& ladder) const noexcept
{
    // The filter ticks once per oversampled sample, so the ladder and its stages must all be told
    // four times the voice rate; otherwise the cutoff would land at the wrong frequency.
    const double rate4 = kOversampling * module.VoiceRate();
    for (VAOnePoleFilter& stage : ladder.stages)
    {
        stage.sampleRate = rate4;
        stage.isLowpass = true;
    }
    ladder.ClearStates();
    ladder.sampleRate = rate4;
    ladder.samplePeriod = 1.0 / rate4;
    ladder.cutoff = 500.0;
    ladder.resonance = 0.0;
    ladder.resonanceOffset = 0.97;
    ladder.mode = 0;
    ladder.drive = 1.0;
    ladder.driveOffset = 1.0;
    ladder.lastCutoff = -1.0;
    ladder.SetCoefficients();
}

// Resets everything a reused voice would carry over from its last note: reading position, filter
// states and the sample held back by the decimation. The rate of 1 stands until Update computes
// the real one.
void StringsModule::PadVoice::Start(const NoteRecord& note)
{
    tableNote = std::clamp(note.note, StringNoteTables::kLowestNote, StringNoteTables::kHighestNote);
    phase = kStartPhase;
    rate = 1.0;
    for (VALadderFilter& ladder : ladders)
        SetUpLadder(ladder);
    lastFiltered[0] = lastFiltered[1] = 0.0f;
}

void StringsModule::PadVoice::Update(const NoteRecord& note, int, int, float, float, float, float, float glide)
{
    // Transposes from the table's note to the sounding pitch, then bends by glide: 0.5 is neutral,
    // 0 is a semitone down and 1 a semitone up. Pitch 100 plays table 91, so at neutral glide the
    // rate is 2^(9/12), about 1.68.
    rate = NoteHz(note.pitchRing.Latest()) / NoteHz(tableNote) * std::pow(1.0594631, 2.0 * glide - 1.0);
}

// Silent because Render is overridden and produces the whole block itself.
BaseMOD::StereoSample StringsModule::PadVoice::GenerateSample(double, float) { return {}; }

void StringsModule::PadVoice::Render(const NoteRecord* note, const StereoBlock&, StereoBlock& output,
                                     const float* level, const float* cutoff, int count)
{
    const int n = std::clamp(count, 0, kSignalBlockSize);
    const int oversampled = kOversampling * n;
    const double* table = module.audioTables != nullptr ? module.audioTables->Table(tableNote) : nullptr;

    // 1. The oversampled source, the envelope squared.
    for (int i = 0; i < oversampled; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        if (table != nullptr)
        {
            // Linear interpolation between neighbouring table samples: phase 1330.25 mixes 75% of
            // sample 1330 with 25% of 1331. Both indices are masked, so the last sample blends
            // into the first and the loop has no seam.
            const double whole = std::floor(phase);
            const double u = phase - whole;
            const auto j = static_cast<std::size_t>(static_cast<std::int64_t>(whole)) & kTableMask;
            const std::size_t k = j + kRightOffset;
            // One envelope value covers four oversampled samples. Squaring makes a level of 0.5
            // play at a quarter of the amplitude.
            const double e = level[i / kOversampling];
            l = static_cast<float>((table[j] * (1.0 - u) + table[(j + 1) & kTableMask] * u) * e * e);
            r = static_cast<float>((table[k & kTableMask] * (1.0 - u) + table[(k + 1) & kTableMask] * u) * e * e);
        }
        work[0][static_cast<std::size_t>(i)] = l;
        work[1][static_cast<std::size_t>(i)] = r;
        phase += rate;
    }
    // Kept within one loop, so the fraction keeps its precision.
    phase = std::fmod(phase, static_cast<double>(StringNoteTables::kTableSize));

    // 2. The ladders; their cutoff follows the brightness from half the note's frequency up.
    const double g = note != nullptr ? NoteHz(note->pitchRing.Latest()) : 0.0;
    const double voiceRate = module.VoiceRate();
    for (int c = 0; c < 2; ++c)
    {
        VALadderFilter& ladder = ladders[c];
        float* x = work[c].data();
        for (int i = 0; i < oversampled; ++i)
        {
            // The control values come once per output sample, so the coefficients are recomputed
            // on every fourth tick. Without a note g is 0 and the ladder keeps its last cutoff.
            if (i % kOversampling == 0 && g > 0.0)
            {
                // At A4 the floor is 220 Hz: a control value of 0.01 asks for 100 Hz and gets 220,
                // while 0.05 gives 500. The inner max keeps the upper bound from dropping below
                // the lower one, which std::clamp does not allow.
                ladder.cutoff = std::clamp(cutoff[i / kOversampling] * 10000.0, g / 2.0, std::max(g / 2.0, 20000.0));
                ladder.SetCoefficients();
            }
            x[i] = static_cast<float>(ladder.Tick(x[i]));
        }
        ladder.ClearIfNotFinite();

        // 3. Four to one: each output sample is the last of the previous group of four.
        float* out = c == 0 ? output.left : output.right;
        // The held sample joins the blocks, at the cost of one output sample of delay. With n = 2,
        // out[0] is the sample kept from the last block, out[1] is x[3], and x[7] is kept for the
        // next.
        float previous = lastFiltered[c];
        for (int k = 0; k < n; ++k)
        {
            out[k] = previous * kOutputGain;
            previous = x[kOversampling * k + kOversampling - 1];
        }
        lastFiltered[c] = previous;
    }

    // 5. A new note fades in over a quarter of its period, at most 256 samples.
    if (note != nullptr && note->age == 1)
    {
        const double f = NoteHz(note->pitchRing.Latest());
        const long period = std::lround(std::floor(voiceRate / f + 0.5));
        // At 44100 Hz, A4 has a period of 100 samples and fades over 25, with gains 0, 1/25, 2/25
        // and so on. Low notes reach the limit: 41.2 Hz has a period of 1070, whose quarter, 267,
        // is cut to 256. A period under 4 gives m = 1, which silences just the first sample.
        const int m = period < 4 ? 1 : static_cast<int>(std::min<long>(period / 4, 256));
        for (int v = 0; v < std::min(m, n); ++v)
        {
            const float w = static_cast<float>(v) / static_cast<float>(m);
            output.left[v] *= w;
            output.right[v] *= w;
        }
    }
}

StringsModule::StringsModule(ModuleAPI& api_, const LoadData& state) : BaseMOD(api_)
{
    if (editRow != nullptr)
    {
        // Starts from a fresh slot so nothing of its former contents remains. A value is stored
        // only for plain slots; the others take theirs from the note.
        const auto set = [this](int slot, std::int32_t type, float value) {
            editRow[slot] = ParameterSlot{};
            editRow[slot].type = type;
            if (type == SlotType::Plain)
                editRow[slot].StoreValue(value);
        };
        set(kEnableSlot, SlotType::Plain, 0.5f);
        set(kStrikeSlot, SlotType::Strike, 0.0f);
        set(kPressureSlot, SlotType::Pressure, 0.0f);
        set(kBrightnessSlot, SlotType::Brightness, 0.0f);
        set(kGlideSlot, SlotType::Plain, 0.5f);
        set(kMorphSlot, SlotType::Plain, 0.0f);
        set(kAmpSlot, SlotType::Plain, 1.0f);
        set(kReleaseSlot, SlotType::Plain, 0.06f);
    }
    for (int slot = 0; slot <= kReleaseSlot; ++slot)
        api.SetSlotControlKind(0, slot, 6);

    int rate = 44100;
    int block = 256;
    if (!api.GetAudioSettings(&rate, &block, nullptr, nullptr) || rate <= 0)
        rate = 44100;
    // Must precede FillVoicePool and any block: until the module has a sample rate, VoiceRate
    // reads it from audioTables without a null check.
    tables = StringNoteTables::Acquire(rate);
    audioTables = tables.get();
    // Gives the audio side a reference of its own, so replacing the tables member in Prepare
    // cannot free the tables that audioTables points to.
    tableHandOver.Install(std::make_unique<TableHold>(TableHold{tables}));
    FillVoicePool();

    // Comes last so that loaded entries override the defaults set above.
    if (state.stateTree != nullptr)
        LoadState(state);
}

// The voice keeps a reference to this module, so it must not outlive it.
std::unique_ptr<BaseMOD::GeneratorVoice> StringsModule::CreateVoice() { return std::make_unique<PadVoice>(*this); }

void StringsModule::Prepare(int code, int rate, int blockLength)
{
    BaseMOD::Prepare(code, rate, blockLength);
    // Tables built for another rate would play every note off pitch.
    if (rate > 0 && (tables == nullptr || tables->Rate() != rate))
    {
        tables = StringNoteTables::Acquire(rate);
        tableHandOver.Publish(std::make_unique<TableHold>(TableHold{tables}));
    }
}

TidewellFrame* StringsModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    // Adopting before the base class renders keeps audioTables unchanged within a block. A null
    // result means nothing new has arrived and the current pointer stays.
    if (const TableHold* hold = tableHandOver.Adopt())
        audioTables = hold->tables.get();
    return BaseMOD::ProcessAudio(value, frame);
}

bool StringsModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (editRow == nullptr)
        return false;
    // A strike slot still following the note's strike writes nothing, so loading into a new module
    // leaves it following. A wired or plain one is written.
    for (const SavedSlot& s : kSavedSlots)
        if (s.followingType == 0 || editRow[s.slot].type != s.followingType)
            SaveSlotState(output, s.key, s.slot);
    return true;
}

bool StringsModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr || editRow == nullptr)
        return false;
    // A key absent from the state leaves its slot as it is, which is how a following slot survives
    // a save and load.
    for (const SavedSlot& s : kSavedSlots)
        if (const NotationNode* entry = FindChildNode(data.stateTree, s.key))
        {
            ParameterSlot plain;
            plain.StoreValue(0.0f);
            // An entry replaces a slot that follows the note by a plain value (or a cable).
            LoadSlotState(entry, s.slot, editRow[s.slot].type == s.followingType ? plain : editRow[s.slot]);
        }
    return true;
}

// The base class draws first and the additions go on top. Either texture may be null and is then
// skipped. The panels start at 0.33 of the width, leaving the left third to the base class's
// drawing.
void StringsModule::DrawNamePlate(const std::string& title)
{
    BaseMOD::DrawNamePlate(title);
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const float text = skin.styleLevels[1];
    const float panel = skin.styleLevels[2] - 0.05f;
    if (namePlateTexture != nullptr)
    {
        DrawCommandBuffer& l0 = namePlateTexture->GetLayer(kColourLayer);
        l0.SetColour(GreyColour(text));
        l0.DrawText("FOR TESTING YOUR SETUP  ", 1, 1, 0.32f, 0.44f, 0.66f, 0.25f);
        namePlateTexture->FillGrey(0.33f, 0.8f, 0.67f, 0.2f, 0.0f, 0.0f, panel);
    }
    if (bodyTexture != nullptr)
    {
        bodyTexture->FillGrey(0.33f, 0.0f, 0.67f, 1.0f, 0.0f, 0.0f, panel);
        DrawCommandBuffer& l0 = bodyTexture->GetLayer(kColourLayer);
        l0.SetColour(GreyColour(text));
        l0.DrawText("This synth is a baseline test for how other 3rd party instruments should respond.", 3, 1, 0.33f,
                    0.0f, 0.67f, 0.15f);
        l0.DrawText("All instruments will have these 4 dimensions of MIDI Polyphonic Expression (MPE), on the left "
                    "side. They can be wired with MODULATORS.",
                    6, 1, 0.35f, 0.18f, 0.6f, 0.3f);
        l0.DrawText("Every INSTRUMENT will interpret this as it wants, but STRIKE has to do with the note attack, "
                    "whereas PRESSURE transmit during the sustain of the note.",
                    6, 1, 0.33f, 0.5f, 0.67f, 0.3f);
        l0.DrawText("BRIGHTNESS is typically a filter. GLIDE is always a pitch/vibrato modulation.", 3, 1, 0.33f, 0.82f,
                    0.67f, 0.15f);
    }
}

StringsProcessor::StringsProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Test Synth", "Test Synth", hostIndex)
{
    // Built in the body because it needs api, which the base class sets up. After release the
    // smart pointer no longer owns the module, and only the module member refers to it.
    module = std::make_unique<StringsModule>(api, state).release();
}

} // namespace ambrin
