#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "kits/atk/DelayLines.h"
#include "modules/effects/ATKEffect.h"

#include <memory>

namespace ambrin {

struct LoadData;

// One channel of the Delay: the universal fixed delay line between the unit's pointer
// filters, its line one second and 100 samples long at the unit's rate.
class ATKMonoDelay : public ATKMonoUnit
{
public:
    // A new rate makes a new line; the same rate clears the line in place.
    void Build(int rate) override;

    std::unique_ptr<atk::UniversalFixedDelayLineFilter<float>> line;
    int lineRate = 0;
};

// The "Delay": a feedback echo with a slap-back tap. Slots: 0 DELAY TIME (max(0.05, x)
// seconds), 1 FEEDBACK (at most 0.9 on the line), 2 DRY / WET (read every block),
// 3 SLAPBACK (feed-forward of the delayed signal). The lines carry blend 1, so the wet signal
// holds the input: y[n] = x[n] + (feedback + slapback) xh[n - D].
//
// Slots 0, 1 and 3 reach the lines at Prepare, while a knob is dragged and when state is
// loaded. Prepare runs off the audio thread and allocates only for a new rate; ProcessAudio
// and ProcessMix run on the audio thread and allocate nothing.
class ATKDelayModule : public ATKEffect
{
public:
    static constexpr int kDelayTimeSlot = 0;
    static constexpr int kFeedbackSlot = 1;
    static constexpr int kSlapbackSlot = 3;
    static constexpr float kDefaults[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    static constexpr double kShortestDelay = 0.05; // seconds
    static constexpr double kLargestFeedback = 0.999;
    static constexpr float kLineFeedbackLimit = 0.9f;

    // Writes the slot defaults, declares DRY / WET's control kind and restores the state.
    ATKDelayModule(ModuleAPI& api, const LoadData& state);

    int GetStateVersion() override { return 1; }
    std::unique_ptr<ATKUnits> MakeUnits(int rate) override;
    void ApplySettings(ATKUnits& units) override;
    int GetParameterCount() override { return 4; }
    // Rewrites the slot with the value it maps from, then sets the lines.
    void SetParameter(int index, double value) override;

    TidewellFrame* ProcessAudio(SignalValue* value, TidewellFrame* frame) override;
    // "drywet" as a slot entry (a cable stays a cable), then "delaytime", "feedback" and
    // "slapback" as numbers.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // False without a tree; the entries it holds set their slots (numbers clamped to 0..1).
    bool LoadState(const LoadData& data) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;

    // The newest units' lines (panels and tests).
    ATKMonoDelay* LeftDelay() const { return static_cast<ATKMonoDelay*>(Unit(ATKUnits::kLeft)); }
    ATKMonoDelay* RightDelay() const { return static_cast<ATKMonoDelay*>(Unit(ATKUnits::kRight)); }

private:
    // The lines' settings from one slot value; no slot is written.
    void ApplyToLines(ATKUnits& units, int index, double value) noexcept;
    void RewriteSlot(int index, float value);
};

class DelayProcessor : public ModuleHostProcessor
{
public:
    DelayProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
