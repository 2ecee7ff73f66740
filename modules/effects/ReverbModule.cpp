/*
 * Mixes a stereo signal with its convolution by an impulse response that is either generated from
 * a seed or read from a file. Both sources end in BuildEngine, which prepares a convolver for the
 * current rate and block and publishes it for ProcessAudio to adopt. A non-empty fileName means
 * file mode and decides what is saved and which knobs show; otherwise the seed stands for the
 * whole response. stateLock guards the response and the file name and is taken again by nested
 * calls, while ProcessAudio does not take it. The constructor restores the state first, then makes
 * the response, then sets the knobs.
 */
#include "modules/effects/ReverbModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalBlocks.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/effects/ReverbState.h"
#include "modules/effects/dsp/ImpulseResponseFiles.h"
#include "modules/effects/dsp/ReverbImpulseResponse.h"
#include "render/DrawCommandFormat.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ambrin {

namespace {

struct KnobKey
{
    const char* key;
    int slot;
};
// Saving and loading share this table, so a key is written and looked up with the same spelling
// and slot.
constexpr KnobKey kKnobKeys[] = {{"roomsize", ReverbModule::kRoomSizeSlot},
                                 {"damping", ReverbModule::kDampingSlot},
                                 {"reflection", ReverbModule::kReflectionSlot}};

// Indexed by slot. Slot 1 has no label, so DrawSlot draws nothing for it.
constexpr const char* kSlotLabels[] = {"DRY / WET", nullptr, "ROOM SIZE", "DAMPING", "REFLECTION"};

} // namespace

ReverbModule::ReverbModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 5)
{
    generateTexture = api.NewButtonTexture("GENERATE");
    pictureTexture = api.NewTexture(1);
    StoreSlot(kDryWetSlot, 0.5f);
    api.SetSlotControlKind(0, kDryWetSlot, 3);
    work.clear();

    int rate = 0, block = 0, hostBlock = 0, buffered = 0;
    api.GetAudioSettings(&rate, &block, &hostBlock, &buffered);
    sampleRate = rate;
    blockSize = block;

    // The state and the response come whatever the audio settings; the engine needs a rate
    // (Prepare builds it otherwise).
    if (state.stateTree != nullptr && LoadState(state))
    {
    }
    else if (state.rawState != nullptr && state.rawStateSize > 0)
        LoadBinaryState(state.rawState, state.rawStateSize);
    else
        seed = kDefaultSeed;

    // A file name wins over a seed read from the same state. If the file can't be read, the
    // response stays empty and BuildEngine has nothing to build from.
    if (!fileName.empty())
        LoadImpulseResponseFile(ImpulseResponseFileAt(fileName));
    else
        GenerateImpulseResponse(seed.load());
    // A loaded file has set the seed to 0, which turns the three knobs to 0 here, and a seed
    // brings its own percentages. The saved knob entries are therefore applied once more
    // afterwards.
    SetSlotsFromSeed(seed.load());
    if (state.stateTree != nullptr)
        ApplyKnobEntries(state.stateTree);
}

ReverbModule::~ReverbModule() = default;

std::string ReverbModule::FileName() const
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    return fileName;
}

void ReverbModule::StoreSlot(int slot, float value)
{
    if (editRow != nullptr)
        editRow[slot].StoreValue(std::clamp(value, 0.0f, 1.0f));
}

// The three top bytes of the seed are percentages. kDefaultSeed begins with 0x26, 0x30 and 0x3F,
// that is 38, 48 and 63, and gives 0.38, 0.48 and 0.63. A byte above 100 stops at 1.
void ReverbModule::SetSlotsFromSeed(std::uint64_t s)
{
    StoreSlot(kRoomSizeSlot, std::min(1.0f, static_cast<float>((s >> 56) & 0xFF) / 100.0f));
    StoreSlot(kDampingSlot, std::min(1.0f, static_cast<float>((s >> 48) & 0xFF) / 100.0f));
    StoreSlot(kReflectionSlot, std::min(1.0f, static_cast<float>((s >> 40) & 0xFF) / 100.0f));
}

// Works from the stored response, rate and block, so callers set those first. Without a rate or a
// response it leaves the engines as they are; a response that came too early is kept, and a later
// Prepare builds from it.
void ReverbModule::BuildEngine()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    const int rate = sampleRate.load();
    const int block = std::clamp(blockSize.load(), 1, kSignalBlockSize);
    if (rate <= 0 || impulseResponse.getNumSamples() == 0)
        return;
    // The engine copies the response while it is prepared and never reads it again.
    auto built = std::make_unique<ConvolverProcessor>(&impulseResponse, impulseResponseRate);
    built->setPlayConfigDetails(2, 2, rate, block);
    built->prepareToPlay(rate, block);
    // Published last, because the audio thread may adopt the engine from this point on and must
    // not meet one that is still being prepared.
    engines.Publish(std::move(built));
}

// Patches keep the seed and not the samples, so the same seed has to give the same response here,
// or saved sounds change.
void ReverbModule::GenerateImpulseResponse(std::uint64_t s)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    GenerateReverbImpulseResponse(s, impulseResponse);
    impulseResponseRate = kReverbImpulseResponseRate;
    BuildEngine();
    seed = s;
}

// Reads into a local buffer first, so a file that can't be read returns false with the old
// response, engine and seed untouched. On success the seed becomes 0, as the response no longer
// comes from one. The file name is left to the callers.
bool ReverbModule::LoadImpulseResponseFile(const juce::File& file)
{
    juce::AudioBuffer<float> loaded;
    int rate = 0;
    if (!ReadImpulseResponseFile(file, kLongestFileSeconds, false, loaded, rate))
        return false;
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    impulseResponse = std::move(loaded);
    impulseResponseRate = rate;
    BuildEngine();
    seed = 0;
    return true;
}

std::string ReverbModule::LoadResource(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    // The name changes only after the file has loaded, so a failure keeps the old name together
    // with its response. Holding the lock over both steps keeps FileName from returning the old
    // name in between. An empty result means success.
    if (!LoadImpulseResponseFile(ImpulseResponseFileAt(path)))
        return "Can't load " + path + " as impulse response";
    fileName = path;
    DrawImpulseResponse();
    return {};
}

void ReverbModule::Prepare(int, int rate, int block)
{
    sampleRate = rate;
    blockSize = block;
    // A new rate or block: a new engine built here, off the audio thread, while the running
    // one plays on until the next block adopts it.
    const bool fits = engines.WithNewest([&](ConvolverProcessor* newest) {
        // The rate is rounded because the engine holds it as a double. The block is clamped as in
        // BuildEngine; comparing the raw value would rebuild at each Prepare when the block is
        // above kSignalBlockSize. Having no engine yet counts as not fitting.
        return newest != nullptr && static_cast<int>(std::lround(newest->getSampleRate())) == rate &&
               newest->getBlockSize() == std::clamp(block, 1, kSignalBlockSize);
    });
    if (!fits)
        BuildEngine();
}

// The output is (1 - w) times the dry signal plus w times the wet one: w = 0.25 gives 0.75 dry and
// 0.25 wet. Adopt comes before the checks, so a waiting engine is taken even when there is no
// signal.
TidewellFrame* ReverbModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    ConvolverProcessor* current = engines.Adopt();
    if (current == nullptr || value == nullptr || audioRow == nullptr)
        return frame;
    const float w = ParameterSlot::Evaluate(&audioRow[kDryWetSlot], static_cast<float>(publishedTransport.BeatClock()));
    const int n = value->count;
    // A block longer than work passes unchanged, since growing the buffer would allocate on the
    // audio thread.
    if (n <= 0 || n > work.getNumSamples())
        return frame;
    StereoBlock* block = value->ToStereo();
    if (block == nullptr)
        return frame;
    // wet borrows the channel memory of work and owns none. The input is copied before ApplyGain
    // lowers the block, so the engine gets the signal at full level.
    juce::AudioBuffer<float> wet(work.getArrayOfWritePointers(), 2, n);
    wet.copyFrom(0, 0, block->left, n);
    wet.copyFrom(1, 0, block->right, n);
    current->processBlock(wet, midi);
    value->ApplyGain(1.0f - w);
    const float* l = wet.getReadPointer(0);
    const float* r = wet.getReadPointer(1);
    for (int i = 0; i < n; ++i)
    {
        block->left[i] += w * l[i];
        block->right[i] += w * r[i];
    }
    return frame;
}

// Writes the file or the seed, never both. The seed goes out as a signed number, so one with its
// top bit set is negative in the text, and LoadState casts it back to the same 64 bits.
bool ReverbModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer == nullptr)
        return true;
    const std::string file = FileName();
    std::string line;
    if (!file.empty())
        line = "file : \"" + file + "\"\n";
    else
        line = "seed : " + std::to_string(static_cast<std::int64_t>(seed.load())) + "\n";
    output.buffer->AppendString(line.c_str());
    // The knobs of the next GENERATE; without them a file-mode patch or moved knobs come
    // back as the seed's bytes.
    for (const auto& [key, slot] : kKnobKeys)
        SaveSlotState(output, key, slot);
    SaveSlotState(output, "drywet", kDryWetSlot);
    return true;
}

// Restores fields and slots only; the constructor then makes the response from them. True means a
// file or seed entry was found. A tree with knob entries alone sets the knobs but returns false,
// and the constructor goes on to the binary state or the default seed.
bool ReverbModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    bool met = false;
    for (const auto& child : data.stateTree->children)
    {
        if (child->text == "file")
        {
            std::lock_guard<std::recursive_mutex> guard(stateLock);
            fileName = std::string(StripQuotes(GetEntryValue(child.get(), false)));
            met = true;
        }
        else if (child->text == "seed")
        {
            seed = static_cast<std::uint64_t>(SeedFromText(GetEntryValue(child.get(), false)));
            SetSlotsFromSeed(seed.load());
            met = true;
        }
        else if (std::any_of(std::begin(kKnobKeys), std::end(kKnobKeys),
                             [&](const KnobKey& k) { return child->text == k.key; }))
        {
            continue; // applied after the seed, whatever the order
        }
        else if (child->text == "drywet")
        {
            // When the entry is not a slot state, it is tried as a plain number. Text that doesn't
            // start like one leaves the slot alone, and StoreSlot clamps the result, so 1.5
            // becomes 1.
            if (!LoadSlotState(child.get(), kDryWetSlot, ParameterSlot{}))
            {
                const std::string text = GetEntryValue(child.get(), false);
                if (!text.empty() &&
                    (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '.'))
                    StoreSlot(kDryWetSlot, static_cast<float>(NotationTextToDouble(text)));
            }
        }
    }
    ApplyKnobEntries(data.stateTree);
    return met;
}

// A key that is not in the tree leaves its slot at the value it already has.
void ReverbModule::ApplyKnobEntries(const NotationNode* tree)
{
    for (const auto& [key, slot] : kKnobKeys)
        if (const NotationNode* entry = FindChildNode(tree, key))
            LoadSlotState(entry, slot, ParameterSlot{});
}

// Like LoadState, it sets fields and slots without building a response. Only empty data returns
// false; a missing dry/wet value leaves that slot unchanged.
bool ReverbModule::LoadBinaryState(const void* data, int size)
{
    const ReverbBinaryState state = ReadReverbBinaryState(data, size);
    switch (state.kind)
    {
    case ReverbBinaryState::Kind::None: return false;
    case ReverbBinaryState::Kind::Seed:
        seed = state.seed;
        SetSlotsFromSeed(state.seed);
        break;
    case ReverbBinaryState::Kind::File:
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        fileName = juce::String::fromUTF8(state.path.data(), static_cast<int>(state.path.size())).toStdString();
        break;
    }
    case ReverbBinaryState::Kind::DefaultSeed:
        seed = kDefaultSeed;
        SetSlotsFromSeed(kDefaultSeed);
        break;
    }
    if (state.dryWet)
        StoreSlot(kDryWetSlot, *state.dryWet);
    return true;
}

void ReverbModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    DrawImpulseResponse();
}

void ReverbModule::DrawImpulseResponse()
{
    std::lock_guard<std::recursive_mutex> guard(stateLock);
    if (pictureTexture == nullptr || impulseResponse.getNumSamples() == 0 || impulseResponse.getNumChannels() == 0)
        return;
    pictureTexture->ClearLayers();
    DrawCommandBuffer& layer = pictureTexture->GetLayer(0);
    const HostSettings* skin = GetSkin();
    const float g = skin != nullptr ? skin->styleLevels[0] : 0.65f;
    // The factor 0x010101 puts one level into all three colour bytes: 0.65 rounds to 166, or 0xA6,
    // and gives 0xFFA6A6A6.
    layer.SetColour(0xFF000000u +
                    0x010101u * static_cast<std::uint32_t>(std::lround(255.0f * std::clamp(g, 0.0f, 1.0f))));
    const std::int32_t count = std::min(impulseResponse.getNumSamples(), 9999);
    if (count >= 2)
    {
        // The command is packed by hand as one opcode byte, five floats, a 32-bit count and then
        // that many floats, 25 + 4 * count bytes in all. Order and widths must match what PlotDots
        // expects.
        const std::uint8_t op = static_cast<std::uint8_t>(DrawOp::PlotDots);
        const float box[5] = {0.05f, 0.0f, 0.9f, 1.0f, 0.02f};
        layer.AppendBytes(&op, 1);
        layer.AppendBytes(box, sizeof(box));
        layer.AppendBytes(&count, sizeof(count));
        layer.AppendBytes(impulseResponse.getReadPointer(0), sizeof(float) * static_cast<std::size_t>(count));
    }
    layer.dirty = true;
    layer.mode = DrawCommandBuffer::kSizeBound;
}

void ReverbModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index >= 0 && index < 5 && kSlotLabels[index] != nullptr)
        DrawSlotText(index, texture, highlighted, kSlotLabels[index]);
}

PanelStyle ReverbModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 3.0f;
    style.extra = 0;
    style.colour = 0xff000000;
    return style;
}

void ReverbModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    api.AddTextureSprite(0.02f, 0.12f, 0.96f, 0.26f, 0.0f, area, pictureTexture);

    const SpriteEntry button = api.MakeSprite(0.6f, 0.61f, 0.38f, 0.09f, 0.0f, area);
    api.AddTextureSpriteIn(0.0f, 0.0f, button, generateTexture);
    if (PointerInside(mouse, button.x, button.y, button.w, button.h) && mouse.handled == 0 && mouse.clicked > 0 &&
        editRow != nullptr)
    {
        // Held to the end of the click, so name, response and picture change together. The calls
        // below lock it again, which needs a recursive mutex.
        std::lock_guard<std::recursive_mutex> guard(stateLock);
        // Without a name the module is back in seed mode: the three knobs show again and SaveState
        // writes the seed.
        fileName.clear();
        const float beat = static_cast<float>(publishedTransport.BeatClock());
        auto percent = [&](int slot) {
            // Rounds to a whole percent, so 0.384 gives 38, which SetSlotsFromSeed reads back as
            // 0.38. The mask keeps the value from spilling into the neighbouring byte.
            return static_cast<std::uint64_t>(std::floor(100.0 * ParameterSlot::Evaluate(&editRow[slot], beat) + 0.5)) &
                   0xFF;
        };
        juce::Random random;
        std::int64_t r = 0;
        while (r <= 0)
            r = random.nextInt64();
        // The knobs fill the top 24 bits and the random number the lower 40, so the same knob
        // positions can lead to many different responses.
        const std::uint64_t s = percent(kRoomSizeSlot) << 56 | percent(kDampingSlot) << 48 |
                                percent(kReflectionSlot) << 40 | (static_cast<std::uint64_t>(r) & ((1ULL << 40) - 1));
        GenerateImpulseResponse(s);
        DrawImpulseResponse();
    }

    constexpr float kKnobX[] = {0.0f, 0.33f, 0.67f};
    // These knobs act only on the next GENERATE and are hidden in file mode. The loop counts up
    // from kRoomSizeSlot, so the damping and reflection slots must follow it directly.
    if (FileName().empty() && editRow != nullptr)
        for (int i = 0; i < 3; ++i)
        {
            const int slot = kRoomSizeSlot + i;
            const SpriteEntry rect = api.MakeSprite(kKnobX[i], 0.38f, 0.33f, 0.22f, 0.0f, area);
            HandleKnobDrag(api, rect, slot, editRow[slot], mouse);
            if (SecretTexture* texture = slotTextures[slot])
                api.AddTextureSpriteIn(1.0f, editRow[slot].a, rect, texture);
        }
    // Dry/wet acts on both kinds of response, so it is drawn in either mode.
    if (editRow != nullptr)
    {
        const SpriteEntry rect = api.MakeSprite(0.2f, 0.71f, 0.6f, 0.28f, 0.0f, area);
        HandleKnobDrag(api, rect, kDryWetSlot, editRow[kDryWetSlot], mouse);
        if (SecretTexture* texture = slotTextures[kDryWetSlot])
            api.AddTextureSpriteIn(1.0f, editRow[kDryWetSlot].a, rect, texture);
        api.RegisterSlotControl(0, kDryWetSlot, rect);
    }
}

} // namespace ambrin
