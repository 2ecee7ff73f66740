#pragma once

#include "engine/core/ObjectHandOver.h"
#include "engine/modules/TidewellModule.h"
#include "kits/atk/BaseFilter.h"

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <string>

namespace ambrin {

class SecretTexture;
struct SignalValue;

// One channel's chain of kit filters between an input and an output pointer filter.
class ATKMonoUnit
{
public:
    virtual ~ATKMonoUnit();
    // Configures the chain for the rate: a unit built at the same rate again starts from
    // silence without allocating.
    virtual void Build(int rate) = 0;

    // The chain over n samples of in, written to out.
    void Run(const float* in, float* out, int n) noexcept { atk::RunChain(input, output, in, out, n); }

    atk::InPointerFilter<float> input;
    atk::OutPointerFilter<float> output;
};

// The units of one rate: the effect's channels (left, right and, for the Chorus, the centre
// voice), built together off the audio thread.
struct ATKUnits
{
    static constexpr int kLeft = 0;
    static constexpr int kRight = 1;
    static constexpr int kCentre = 2;

    int rate = 0;
    std::array<std::unique_ptr<ATKMonoUnit>, 3> channels;

    ATKMonoUnit* Channel(int index) const noexcept
    {
        return index >= 0 && index < 3 ? channels[static_cast<std::size_t>(index)].get() : nullptr;
    }
};

// The base of the kit-built effects (Delay, Flanger, Chorus): per-channel units run over each
// block and mixed with the dry signal, settings applied through SetParameter, state bytes of
// a version and one float per parameter.
//
// Units are built in Prepare, off the audio thread and never while a block of the module
// runs: again at the same rate they are cleared in place; a new rate builds new ones and
// publishes them through the module's hand-over, which the audio thread adopts from at its
// next block (the replaced units leave through the hand-over's retire ring). Panel knobs
// reach the current and the waiting units under the hand-over's builder lock.
class ATKEffect : public TidewellModule
{
public:
    static constexpr int kDryWetSlot = 2;

    // A knob of the panel: its slot, place and size as fractions of the panel.
    struct Knob
    {
        int slot;
        float x, y, w, h;
    };

    explicit ATKEffect(ModuleAPI& api);
    ~ATKEffect() override;

    virtual int GetStateVersion() = 0;
    // Builds (or clears) the units for the rate and applies the settings to them. Off the
    // audio thread.
    virtual void BuildUnits(int rate);
    // New units for the rate, not yet built (Build runs after); none for an effect without.
    virtual std::unique_ptr<ATKUnits> MakeUnits(int rate);
    // Applies the effect's settings to a set of units (the builder lock is held).
    virtual void ApplySettings(ATKUnits& units);
    virtual int GetParameterCount() = 0;
    // Applies one setting from its slot value, clamped to 0..1 first.
    virtual void SetParameter(int index, double value) = 0;
    // Runs the units over the block and mixes in place: in x dry + unit output x wet.
    virtual void ProcessMix(SignalValue& value, float dry, float wet);

    // Version, then one float per parameter: exactly 4 + 4 x GetParameterCount() bytes, every
    // value finite; anything else is refused and nothing changes.
    bool LoadBinaryState(const void* data, int size) override;
    void Prepare(int code, int rate, int blockLength) override;
    // The units' wet signal in place of the block.
    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;

    // The newest units' channel (waiting or running), null before the first Prepare; for
    // panels and tests, not the audio thread.
    ATKMonoUnit* Unit(int channel) const;
    // Calls f on the running and the waiting units (builder lock held).
    template <class F>
    void ForEachUnits(F&& f)
    {
        units.Inspect([&](ATKUnits* running, ATKUnits* waiting) {
            if (running != nullptr)
                f(*running);
            if (waiting != nullptr)
                f(*waiting);
        });
    }

    // The slot's value in the edit row (drawing side) or audio row (audio thread); 0 when
    // there is no row or it is not finite.
    float EditSlotValue(int slot) const noexcept;
    float AudioSlotValue(int slot) const noexcept;

    std::atomic<int> sampleRate{0};
    ObjectHandOver<ATKUnits> units;

protected:
    // The base panel and the knobs: each handles its drag (applying SetParameter while it is
    // handled) and draws its slot texture; DRY / WET with its value as shade and registered as
    // the slot's control region.
    void DrawKnobs(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input, std::span<const Knob> knobs);
    // One knob face with a label and an optional value text; DRY / WET as a socket when cabled.
    void PaintEffectKnob(int index, SecretTexture* texture, bool highlighted, const char* label, const char* valueText);
};

// The base of the Flanger and the Chorus: slots 0 "DEPTH", 1 "RATE" and 2 "DRY / WET",
// saved as "depth", "rate" and "drywet" (a cable as a cable) and applied through SetParameter
// when loaded; one panel of three knobs.
class ThreeKnobEffect : public ATKEffect
{
public:
    static constexpr const char* kStateKeys[3] = {"depth", "rate", "drywet"};
    static constexpr Knob kPanel[] = {
        {0, 0.2f, 0.38f, 0.6f, 0.28f}, {1, 0.2f, 0.11f, 0.6f, 0.28f}, {kDryWetSlot, 0.2f, 0.71f, 0.6f, 0.28f}};

    using ATKEffect::ATKEffect;

    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // False without a tree; the entries it holds set their slots and then the effect.
    bool LoadState(const LoadData& data) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;

protected:
    // "DEPTH" with depthMs and "ms", "RATE" with rateHz and " Hz", "DRY / WET"; from slot 8 on
    // the base's faces.
    void DrawThreeKnobSlot(int index, SecretTexture* texture, bool highlighted, long depthMs, long rateHz);
    // The three slots from the effect's own settings.
    void WriteSlots(const float (&values)[3]);
};

// The value text of a delay time in seconds: "500MS" below one second, else "1.0SEC".
std::string DelayTimeText(float seconds);

} // namespace ambrin
