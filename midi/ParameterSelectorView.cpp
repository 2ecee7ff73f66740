/*
 * Draws the three columns of the list, turns clicks into knob bindings on the module and picks up
 * parameters touched in the plug-in's editor. The constructor flattens the parameter tree into raw
 * pointers; choosing a group in column 0 refills shownParameters, which column 1 reads. A click in
 * column 1 or 2 binds knobIndex through ItemClicked, while a gesture takes a longer way:
 * parameterGestureChanged stores an index in the atomic learnedIndex, and a later DrawList call
 * binds it. DrawList returns false when the list is done.
 */
#include "midi/ParameterSelectorView.h"

#include "engine/player/TidewellEngine.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>

namespace ambrin {

namespace {

constexpr const char* kLearnRow = "LEARN PARAMETER FROM PLUGIN EDITOR";
constexpr int kControllers = 128;

std::vector<juce::AudioProcessorParameter*> DirectParameters(const juce::AudioProcessorParameterGroup& group)
{
    std::vector<juce::AudioProcessorParameter*> out;
    for (const juce::AudioProcessorParameterGroup::AudioProcessorParameterNode* node : group)
        if (juce::AudioProcessorParameter* p = node->getParameter())
            out.push_back(p);
    return out;
}

} // namespace

// A null module gives the base class a null API, and a null group is replaced by emptyGroup, so
// the rest of the class can follow group without checking it.
ParameterSelectorView::ParameterSelectorView(ExternalVSTModule* module_, int knobIndex_,
                                             const juce::AudioProcessorParameterGroup* group_, RenderLoop* renderLoop_,
                                             std::shared_ptr<Processor2> holder_)
    : ListView(module_ != nullptr ? &module_->api : nullptr, 3), holder(std::move(holder_)), module(module_),
      knobIndex(knobIndex_), group(group_ != nullptr ? group_ : &emptyGroup), renderLoop(renderLoop_)
{
    // The body runs after emptyGroup has been constructed, so walking it here is valid although
    // group took its address earlier.
    for (const juce::AudioProcessorParameterGroup::AudioProcessorParameterNode* node : *group)
        if (const juce::AudioProcessorParameterGroup* sub = node->getGroup())
            subGroups.push_back(sub);
    shownParameters = DirectParameters(*group);
    // The recursive list also holds the parameters inside sub-groups, so gestures are heard from
    // groups that are not on show.
    for (juce::AudioProcessorParameter* p : group->getParameters(true))
        allParameters.push_back(p);
    for (juce::AudioProcessorParameter* p : allParameters)
        p->addListener(this);
}

ParameterSelectorView::~ParameterSelectorView()
{
    // Has to come before the hand-over below: the parameters belong to the plug-in, and once
    // holder is given away nothing here keeps them alive.
    for (juce::AudioProcessorParameter* p : allParameters)
        p->removeListener(this);
    // Once out of the patch, the list may be its last holder: the timer releases it.
    if (holder != nullptr && module != nullptr)
        module->engine.KeepProcessorAlive(std::move(holder));
}

std::string ParameterSelectorView::Label(const juce::AudioProcessorParameter& parameter)
{
    // A plug-in may return a longer name than it was asked for, so the cut is made again here.
    return parameter.getName(kLabelLength).substring(0, kLabelLength).toStdString();
}

int ParameterSelectorView::ItemCount(int column)
{
    switch (column)
    {
    // One row more than there are groups: row 0 is the learn row, and group i stands in row i + 1.
    case 0: return static_cast<int>(subGroups.size()) + 1;
    case 1: return static_cast<int>(shownParameters.size());
    // Rows 0 to 127. Row 0 shows "-" and binds nothing, so a row's index is its controller number.
    case 2: return kControllers;
    default: return 0;
    }
}

bool ParameterSelectorView::DrawItem(SecretTexture* texture, int index, int column)
{
    if (texture == nullptr || index < 0 || index >= ItemCount(column))
        return false;
    DrawCommandBuffer& layer = texture->GetLayer(0);
    if (column == 0)
    {
        const std::string name =
            index == 0 ? kLearnRow : subGroups[static_cast<std::size_t>(index - 1)]->getName().toStdString();
        if (name.empty())
            return true;
        layer.SetColour(0xFFFFFFFF);
        layer.DrawText(name.c_str(), 1, 0, 0.0f, 0.0f, 1.0f, 1.0f);
        return true;
    }
    layer.SetColour(0xFFFFFFFF);
    if (column == 1)
    {
        const juce::AudioProcessorParameter* p = shownParameters[static_cast<std::size_t>(index)];
        layer.DrawText(p->getName(32).toRawUTF8(), 1, 0, 0.0f, 0.1f, 0.6f, 0.8f);
        layer.DrawText(p->getCurrentValueAsText().toRawUTF8(), 1, 0, 0.6f, 0.1f, 0.4f, 0.8f);
        layer.SetColour(0xFF808080);
        layer.FillRect(0.6f, 0.1f, 0.4f, 0.8f, 0.03f);
        return true;
    }
    const std::string text = index == 0 ? "-" : "CC " + std::to_string(index);
    layer.DrawText(text.c_str(), 1, 0, 0.4f, 0.1f, 0.6f, 0.8f);
    return true;
}

bool ParameterSelectorView::ItemClicked(int index, int column)
{
    if (module == nullptr)
        return column == 0;
    // Column 0 leaves the bindings alone. Its learn row just sends a command to the host; the
    // binding itself comes from a gesture, through DrawList.
    if (column == 0)
    {
        if (index == 0)
            GetAPI()->RunCommand(module->hostIndex, 0, std::string());
        else if (index >= 1 && index <= static_cast<int>(subGroups.size()))
        {
            shownParameters = DirectParameters(*subGroups[static_cast<std::size_t>(index - 1)]);
            // The cached rows of column 1 still belong to the former group, and an index such as 3
            // now means another parameter.
            ForgetRows(ColumnState(1));
        }
        return true;
    }
    if (column == 1 && index >= 0 && index < static_cast<int>(shownParameters.size()))
    {
        const juce::AudioProcessorParameter* p = shownParameters[static_cast<std::size_t>(index)];
        module->AssignKnob(knobIndex, p->getParameterIndex(), Label(*p), p->getValue());
    }
    else if (column == 2 && index >= 1 && index < kControllers && knobIndex < module->KnobLimit())
    {
        module->knobs[knobIndex] =
            std::make_unique<AbstractMIDIOutputModule::KnobWidget>("CC " + std::to_string(index));
        // Controllers are stored as negative numbers: CC 7 becomes -7. Controller 0 could not be
        // told apart by its sign, and row 0 is excluded above.
        module->processor->knobBindings[static_cast<std::size_t>(knobIndex)].exchange(-index);
        const int slot = AbstractMIDIOutputModule::kFirstKnobSlot + knobIndex;
        if (module->editRow != nullptr)
            module->SetSlotValue(slot, module->editRow[slot].type, 0.5f);
        if (SecretTexture* texture = module->slotTextures[slot])
        {
            texture->ClearLayers();
            module->DrawSlot(slot, texture, false);
        }
    }
    return false;
}

bool ParameterSelectorView::DrawList(const SpriteEntry& strip, InputSnapshot& input, ListColumnState& state, int column)
{
    // Without a render loop the frame stays 0 and 0 % 100 is never 99, so gestures are then not
    // taken and rows not refreshed.
    const int frame = renderLoop != nullptr ? renderLoop->GetFrameCount() : 0;
    if (frame % kPollPeriod == kPollPeriod - 1)
    {
        // Exchanging rather than reading takes a gesture once. If several arrive between two
        // polls, the last one stored wins.
        const int learned = learnedIndex.exchange(-1);
        if (learned >= 0)
        {
            if (module != nullptr && learned < static_cast<int>(allParameters.size()))
            {
                const juce::AudioProcessorParameter* p = allParameters[static_cast<std::size_t>(learned)];
                // The knob is the module's learningKnob as it stands now, not the knobIndex this
                // list was opened for.
                module->AssignKnob(module->learningKnob.load(), learned, Label(*p), p->getValue());
            }
            return false;
        }
        // parameterValueChanged does nothing, so dropping the rows on each poll frame is how
        // values changed elsewhere come to be drawn again.
        ForgetRows(state);
    }
    // Worked out before the base class gets the input. The test looks at the strip alone, so a
    // click that meets no row closes the list too.
    const bool closing = (column == 1 || column == 2) && input.clicked > 0 && input.handled == 0 &&
                         PointerInside(input, strip.x, strip.y, strip.w, strip.h);
    ListView::DrawList(strip, input, state, column);
    return !closing;
}

void ParameterSelectorView::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    // May run on a thread of the plug-in, so it touches nothing but the atomic. The end of a
    // gesture is ignored.
    if (gestureIsStarting)
        learnedIndex.store(parameterIndex);
}

void ParameterSelectorView::ForgetRows(ListColumnState& state) noexcept
{
    // -1 is no row index, so no cached entry matches a row any more.
    std::fill(std::begin(state.cachedItem), std::end(state.cachedItem), -1);
}

} // namespace ambrin
