#pragma once

#include "engine/modules/TidewellModule.h"
#include "kits/atk/BaseFilter.h"

#include <atomic>
#include <span>
#include <string>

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

// The base of the kit-built effects (Delay, Flanger, Chorus): per-channel units run over each
// block and mixed with the dry signal, settings applied through SetParameter, state bytes of
// a version and one float per parameter.
//
// Units are built on the audio thread in Prepare: again at the same rate they are cleared in
// place; a new rate builds new ones, and the replaced units wait in a retire list until the
// drawing side (or the destructor) frees them. The unit pointers are atomic because panel
// knobs reach the running units from the drawing side.
class ATKEffect : public TidewellModule
{
public:
    static constexpr int kRetireSlots = 8;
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
    // Builds (or clears) the units for the rate and applies the settings to them.
    virtual void BuildUnits(int rate);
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

    // Audio thread: takes ownership of a replaced unit until ReleaseRetired.
    void Retire(ATKMonoUnit* unit) noexcept;
    // Drawing side and destructor: frees the retired units.
    void ReleaseRetired() noexcept;

    // The slot's value in the edit row (drawing side) or audio row (audio thread); 0 when
    // there is no row or it is not finite.
    float EditSlotValue(int slot) const noexcept;
    float AudioSlotValue(int slot) const noexcept;

    std::atomic<int> sampleRate{0};
    std::atomic<ATKMonoUnit*> unitLeft{nullptr};  // owned
    std::atomic<ATKMonoUnit*> unitRight{nullptr}; // owned

protected:
    // Replaces the unit in holder by a new one from make() when the rate differs from the one
    // the current unit was built at; then builds it at the rate.
    template <class Unit, class Make>
    Unit* RenewUnit(std::atomic<ATKMonoUnit*>& holder, int rate, Make make)
    {
        ATKMonoUnit* current = holder.load();
        if (current == nullptr || rate != builtRate)
        {
            ATKMonoUnit* fresh = make();
            holder.store(fresh);
            if (current != nullptr)
                Retire(current);
            current = fresh;
        }
        current->Build(rate);
        return static_cast<Unit*>(current);
    }

    // The base panel and the knobs: each handles its drag (applying SetParameter while it is
    // handled) and draws its slot texture; DRY / WET with its value as shade and registered as
    // the slot's control region.
    void DrawKnobs(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input, std::span<const Knob> knobs);
    // One knob face with a label and an optional value text; DRY / WET as a socket when cabled.
    void PaintEffectKnob(int index, SecretTexture* texture, bool highlighted, const char* label, const char* valueText);

    int builtRate = 0; // the rate of the current units; audio thread

private:
    std::atomic<ATKMonoUnit*> retired[kRetireSlots] = {};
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
