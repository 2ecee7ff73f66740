/*
 * Turns three slider values into attack, sustain and release settings and hands them to the engine
 * together with a set of wavetables. The constructor decodes the built-in tables into banks and
 * then loads the saved state. FillEngineParameters maps the audio values through the three Bow
 * functions. On the drawing side DrawNamePlate paints the label and track textures, which
 * DrawPanel then places.
 */
#include "modules/umber/BowModModule.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/EngineParameters.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "formats/ResourceLoader.h"
#include "modules/effects/MuteModule.h"
#include "modules/umber/BowTables.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"

#include <cmath>

namespace ambrin {

namespace bowtables {
extern const unsigned char kStream[];
extern const std::size_t kStreamSize;
} // namespace bowtables

namespace {

constexpr SlotStateKey kBowKeys[] = {{"attack", UmberRoamModule::kAttackSlot},
                                     {"sustain", UmberRoamModule::kSustainSlot},
                                     {"release", UmberRoamModule::kReleaseSlot}};

// NaN and infinities count as the slider's middle, so the three curves below start from a finite
// number.
float OrDefault(float x) noexcept { return std::isfinite(x) ? x : 0.5f; }

} // namespace

// A falling square curve, finest near the top of the slider: 0 gives 5100 ms, 0.5 gives 1350 ms
// and 1 gives 100 ms.
float BowAttackMs(float x) noexcept
{
    const double v = OrDefault(x);
    return static_cast<float>(100.0 + 5000.0 * (1.0 - v) * (1.0 - v));
}

// Doubles the value, so the middle of the slider is a level of 1 and the top is 2.
float BowSustainLevel(float x) noexcept { return OrDefault(x) + OrDefault(x); }

// A rising square curve, finest near the bottom: 0 gives 10 ms, 0.5 gives 2510 ms and 1 gives
// 10010 ms.
float BowReleaseMs(float x) noexcept
{
    const double v = OrDefault(x);
    return static_cast<float>(10.0 + 10000.0 * v * v);
}

int DecodeBuiltInBowTables(WavetableBanks& banks)
{
    ByteBuffer bytes;
    // An empty result means success here; with any other text the banks are left untouched and the
    // count is 0.
    if (!DecodeResourceData(bowtables::kStream, bowtables::kStreamSize, kResourceXz, bytes).empty())
        return 0;
    return DecodeBowTableRecords(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::size_t>(bytes.length()), banks);
}

UmberRoamModule::UmberRoamModule(ModuleAPI& api_, const LoadData& state) : UmberControlModule(api_, kBowKeys, 2.0f)
{
    labelTexture = api.NewTexture(1);
    trackTexture = api.NewTexture(1);
    stripTexture = api.NewTexture(1);
    decodedRecords = DecodeBuiltInBowTables(*banks);
    LoadModuleState(*this, state);
}

void UmberRoamModule::DrawNamePlate(const std::string& title)
{
    UmberControlModule::DrawNamePlate(title);
    if (labelTexture != nullptr)
    {
        labelTexture->ClearLayers();
        labelTexture->PaintNoteBox("SNEAK PEEK");
    }
    DrawHeader();
    PaintTrack(trackTexture);
}

void UmberRoamModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    // Names TidewellModule directly, so a panel drawn by UmberControlModule would not appear here.
    TidewellModule::DrawPanel(area, mouse, input);
    SpriteEntry strip = area;
    strip.y = area.y + 0.22f * area.h;
    strip.h = 0.11f * area.h;
    if (stripTexture != nullptr)
        api.AddTextureSpriteIn(0.0f, 0.0f, strip, stripTexture);
    const SpriteEntry sliders = api.MakeSprite(0.0f, 0.22f, 1.0f, 0.44f, 0.0f, area);
    const float g = 0.96f * sliders.w;
    const float x0 = sliders.x + 0.02f * sliders.w;
    // With sliders 100 wide and starting at 0, the columns begin at 16.4, 40.4 and 64.4 and are
    // 19.2 wide, which leaves 16.4 free on both sides.
    const float starts[] = {0.15f, 0.4f, 0.65f};
    // Counting up from kAttackSlot relies on attack, sustain and release having consecutive slot
    // numbers in that order, as do the letters in DrawSlot.
    for (int k = 0; k < 3; ++k)
        DrawSliderColumn(sliders, x0 + starts[k] * g, 0.2f * g, kAttackSlot + k, trackTexture, mouse);
    if (labelTexture != nullptr)
    {
        SpriteEntry bottom = area;
        bottom.x = area.x + 0.05f * area.w;
        bottom.y = area.y + 0.83f * area.h;
        bottom.w = 0.9f * area.w;
        bottom.h = 0.11f * area.h;
        api.AddTextureSpriteIn(0.0f, 0.0f, bottom, labelTexture);
    }
}

void UmberRoamModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    // The range test also keeps the index into the three letters within bounds.
    if (index >= kAttackSlot && index <= kReleaseSlot)
    {
        const HostSettings& skin = SkinOrDefaults(GetSkin());
        const char* letters[] = {"A", "S", "R"};
        texture->ClearLayers();
        texture->PaintFader(highlighted, ToSkinRecord(skin), 0.0f, 0.0f, 1.0f);
        texture->PaintText(letters[index - kAttackSlot], 1, 1, {0.0f, 0.0f, 1.0f, 1.0f}, skin.styleLevels[0]);
    }
    else
        DrawSlotText(index, texture, highlighted, "...");
}

bool UmberRoamModule::FillEngineParameters(EngineParameters& parameters)
{
    // The engine gets a bare pointer while the module keeps the banks, so the parameters must not
    // be used after the module is gone.
    parameters.wavetables = banks.get();
    parameters.attackMs = BowAttackMs(AudioValue(kAttackSlot));
    parameters.sustainLevel = BowSustainLevel(AudioValue(kSustainSlot));
    parameters.releaseMs = BowReleaseMs(AudioValue(kReleaseSlot));
    return true;
}

UmberRoamProcessor::UmberRoamProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Bow MOD", "Bow MOD", hostIndex)
{
    module = std::make_unique<UmberRoamModule>(api, state).release();
}

} // namespace ambrin
