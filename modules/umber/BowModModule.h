#pragma once

#include "modules/instruments/Wavetables.h"
#include "modules/umber/UmberControls.h"

#include <memory>

namespace ambrin {

// "Bow MOD": the per-note amplitude tables with which the splitter voices sustain a note, and
// the A, S and R sliders of the partials' attack, sustain level and the voices' release. The
// tables are decoded from the compressed set built into the program when the module is made,
// on the thread that builds it, and live as long as the module; the voices read them through
// the engine parameters and never write them. No audio of its own.
class UmberRoamModule : public UmberControlModule
{
public:
    static constexpr int kAttackSlot = 2;
    static constexpr int kSustainSlot = 3;
    static constexpr int kReleaseSlot = 4;

    UmberRoamModule(ModuleAPI& api, const LoadData& state);

    void DrawNamePlate(const std::string& title) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    bool FillEngineParameters(EngineParameters& parameters) override;

    std::unique_ptr<WavetableBanks> banks = std::make_unique<WavetableBanks>();
    int decodedRecords = 0;
    SecretTexture* labelTexture = nullptr;
    SecretTexture* trackTexture = nullptr;
    SecretTexture* stripTexture = nullptr;
};

// The envelope values of the A, S and R sliders (x 0 .. 1; a value that is not finite counts as
// the default 0.5): attack 100 + 5000 (1 - x)^2 ms, sustain 2 x, release 10 + 10000 x^2 ms.
float BowAttackMs(float x) noexcept;
float BowSustainLevel(float x) noexcept;
float BowReleaseMs(float x) noexcept;

// Decodes the built-in set into banks; the records decoded, 0 when it cannot be read.
int DecodeBuiltInBowTables(WavetableBanks& banks);

class UmberRoamProcessor : public ModuleHostProcessor
{
public:
    UmberRoamProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
