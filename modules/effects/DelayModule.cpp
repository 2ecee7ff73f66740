/*
 * Runs an echo as one delay line for the left and one for the right channel, driven by four slots.
 * SetParameter and LoadState write the slots, and ApplyToLines turns a slot value into a line
 * setting. ApplySettings replays that for the four parameters on a set of units, which has an
 * effect only once Build has made their lines. Dry/wet skips this path: ProcessAudio reads it for
 * each block and hands the mix to ProcessMix.
 */
#include "modules/effects/DelayModule.h"

#include "engine/core/FiniteValues.h"
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

namespace {

constexpr ATKEffect::Knob kDelayKnobs[] = {{ATKDelayModule::kDelayTimeSlot, 0.2f, 0.38f, 0.6f, 0.28f},
                                           {ATKDelayModule::kFeedbackSlot, 0.025f, 0.11f, 0.45f, 0.22f},
                                           {ATKEffect::kDryWetSlot, 0.2f, 0.71f, 0.6f, 0.28f},
                                           {ATKDelayModule::kSlapbackSlot, 0.525f, 0.11f, 0.45f, 0.22f}};

} // namespace

void ATKMonoDelay::Build(int rate)
{
    if (line == nullptr || rate != lineRate)
    {
        // One second of the rate plus headroom; at least 2 samples so a delay of 1 fits.
        line = std::make_unique<atk::UniversalFixedDelayLineFilter<float>>(std::max(rate, 0) + 100);
        // A new line has no connections, so it is put between the input and output filters again;
        // output would otherwise still refer to the line just destroyed.
        line->SetInputPort(0, input, 0);
        output.SetInputPort(0, *line, 0);
        lineRate = rate;
    }
    input.SetInputSamplingRate(rate);
    input.SetOutputSamplingRate(rate);
    line->SetInputSamplingRate(rate);
    line->SetOutputSamplingRate(rate);
    output.SetInputSamplingRate(rate);
    output.SetOutputSamplingRate(rate);
    // Clearing drops the old echoes, so a rebuild at the same rate also starts from silence.
    line->Clear();
}

ATKDelayModule::ATKDelayModule(ModuleAPI& api_, const LoadData& state) : ATKEffect(api_)
{
    // Each slot keeps its type and gets only a new value. This runs before LoadModuleState so that
    // stored entries win and absent ones keep the default.
    if (editRow != nullptr)
        for (int slot = 0; slot < 4; ++slot)
            SetSlotValue(slot, editRow[slot].type, kDefaults[slot]);
    api.SetSlotControlKind(0, kDryWetSlot, 4);
    LoadModuleState(*this, state);
}

// The rate is ignored because the lines are made later, in Build. Until then each unit's line is
// null, which ApplySettings and ApplyToLines check for.
std::unique_ptr<ATKUnits> ATKDelayModule::MakeUnits(int)
{
    auto made = std::make_unique<ATKUnits>();
    made->channels[ATKUnits::kLeft] = std::make_unique<ATKMonoDelay>();
    made->channels[ATKUnits::kRight] = std::make_unique<ATKMonoDelay>();
    return made;
}

void ATKDelayModule::ApplySettings(ATKUnits& made)
{
    // Blend has no slot, so it is set here and not in ApplyToLines.
    for (int channel : {ATKUnits::kLeft, ATKUnits::kRight})
        if (auto* unit = static_cast<ATKMonoDelay*>(made.Channel(channel)); unit != nullptr && unit->line != nullptr)
            unit->line->SetBlend(1.0f);
    for (int i = 0; i < GetParameterCount(); ++i)
        ApplyToLines(made, i, EditSlotValue(i));
}

void ATKDelayModule::ApplyToLines(ATKUnits& made, int index, double value) noexcept
{
    // Non-finite values become 0 before the clamp, so the casts below get a number within 0..1.
    const double x = Clamp01(FiniteOrZero(value));
    for (int channel : {ATKUnits::kLeft, ATKUnits::kRight})
    {
        auto* unit = static_cast<ATKMonoDelay*>(made.Channel(channel));
        if (unit == nullptr || unit->line == nullptr)
            continue;
        atk::UniversalFixedDelayLineFilter<float>& line = *unit->line;
        switch (index)
        {
        case kDelayTimeSlot:
        {
            // At least one sample at any rate, and always inside the line.
            const double samples = std::trunc(static_cast<double>(made.rate) * std::max(kShortestDelay, x));
            // At 48000 Hz, x = 0.5 gives 24000 samples and x = 0 is raised to 0.05 s, or 2400. A
            // rate of 0 gives 0 samples, which the clamp lifts to 1.
            line.SetDelay(static_cast<int>(std::clamp(samples, 1.0, static_cast<double>(line.LineSize() - 1))));
            break;
        }
        case kFeedbackSlot:
            // The lower cap decides: a slot value of 0.95 passes the 0.999 limit and reaches the
            // line as 0.9.
            line.SetFeedback(std::min(static_cast<float>(std::min(x, kLargestFeedback)), kLineFeedbackLimit));
            break;
        case kSlapbackSlot: line.SetFeedforward(static_cast<float>(x)); break;
        default: break;
        }
    }
}

// A slot of type Source is left alone, so a plain number does not replace its connection.
void ATKDelayModule::RewriteSlot(int index, float value)
{
    if (editRow != nullptr && editRow[index].type != SlotType::Source)
        SetSlotValue(index, editRow[index].type, value);
}

void ATKDelayModule::SetParameter(int index, double value)
{
    const double x = Clamp01(FiniteOrZero(value));
    switch (index)
    {
    // The slot stores the delay after the floor, so its text shows the time in use: 0 is stored as
    // 0.05.
    case kDelayTimeSlot: RewriteSlot(index, static_cast<float>(std::min(1.0, std::max(kShortestDelay, x)))); break;
    case kFeedbackSlot: RewriteSlot(index, static_cast<float>(std::min(x, kLargestFeedback))); break;
    case kDryWetSlot:
    case kSlapbackSlot: RewriteSlot(index, static_cast<float>(x)); break;
    default: return;
    }
    // The uncapped x is passed because ApplyToLines applies the same limits itself. Dry/wet falls
    // to its default case and changes no line.
    ForEachUnits([&](ATKUnits& running) { ApplyToLines(running, index, x); });
}

TidewellFrame* ATKDelayModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value == nullptr)
        return frame;
    // Read once, so the whole block uses one mix; the shares add up to 1, for example 0.75 and
    // 0.25.
    const float w = AudioSlotValue(kDryWetSlot);
    ProcessMix(*value, 1.0f - w, w);
    return frame;
}

bool ATKDelayModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, "drywet", kDryWetSlot);
    if (output.buffer != nullptr)
    {
        output.buffer->AppendFloatLine("delaytime : ", EditSlotValue(kDelayTimeSlot));
        output.buffer->AppendFloatLine("feedback : ", EditSlotValue(kFeedbackSlot));
        output.buffer->AppendFloatLine("slapback : ", EditSlotValue(kSlapbackSlot));
    }
    return true;
}

bool ATKDelayModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    const std::pair<const char*, int> numbers[] = {
        {"delaytime", kDelayTimeSlot}, {"feedback", kFeedbackSlot}, {"slapback", kSlapbackSlot}};
    for (auto [key, slot] : numbers)
    {
        // NaN stands for a missing key, so that slot is skipped, while a stored 0 still counts as
        // a value.
        const double v = GetNumberByKey(data.stateTree, key, std::numeric_limits<double>::quiet_NaN());
        // Only 0..1 is enforced here. A stored delay of 0.01 stays 0.01 in the slot, and
        // ApplyToLines raises it to 0.05 for the line.
        if (std::isfinite(v))
            RewriteSlot(slot, static_cast<float>(Clamp01(FiniteOrZero(v))));
    }
    if (const NotationNode* entry = FindChildNode(data.stateTree, "drywet"))
        LoadSlotState(entry, kDryWetSlot, ParameterSlot{});
    return true;
}

void ATKDelayModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    DrawKnobs(area, mouse, input, kDelayKnobs);
}

void ATKDelayModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // Indices 4 to 7 match no case below and paint nothing.
    if (index >= 8)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    switch (index)
    {
    case kDelayTimeSlot:
        PaintEffectKnob(index, texture, highlighted, "DELAY TIME", DelayTimeText(EditSlotValue(index)).c_str());
        break;
    case kFeedbackSlot: PaintEffectKnob(index, texture, highlighted, "FEEDBACK", nullptr); break;
    case kDryWetSlot: PaintEffectKnob(index, texture, highlighted, "DRY / WET", nullptr); break;
    case kSlapbackSlot: PaintEffectKnob(index, texture, highlighted, "SLAPBACK", nullptr); break;
    default: break;
    }
}

DelayProcessor::DelayProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Delay", "Delay", hostIndex)
{
    module = std::make_unique<ATKDelayModule>(api, state).release();
}

} // namespace ambrin
