/*
 * Feeds a chain's notes and audio through a hosted plug-in and draws the panel that controls it.
 * On the audio side, DeliverMidi applies queued parameter changes, then cable values, then runs
 * the plug-in on a scratch copy of the audio and blends the result back. On the panel side,
 * DrawPanel shows programs, knobs and the lamp, and passes a knob move through the parameter queue
 * instead of setting the parameter itself. The two sides share that queue, the processor's knob
 * bindings and the play-head position.
 */
#include "midi/ExternalVSTModule.h"

#include "engine/core/SignalValue.h"
#include "engine/core/TransportState.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/Widgets.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "midi/PanelGeometry.h"
#include "midi/ParameterSelectorView.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/DisplayMetrics.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

constexpr const char* kSynthNotice = "IMPORTANT! SET TO MATCH WHATEVER IS SET INSIDE THE SYNTH";

using panel_geometry::Box;
using panel_geometry::EngineBeat;

// A press counts only while handled is 0, so a widget that sets it hides the click from widgets
// tested later in the same frame.
bool Clicked(const InputSnapshot& mouse, const SpriteEntry& r) noexcept
{
    return mouse.clicked > 0 && mouse.handled == 0 && PointerInside(mouse, r.x, r.y, r.w, r.h);
}

// Age 1 maps to offset 0, and age 3 with blocks of 256 gives (3 - 1) * 256 = 512. The product is
// formed in 64 bits and clamped, so a very large age saturates instead of overflowing.
int SampleOffset(int age, int blockLength) noexcept
{
    const long long offset = (static_cast<long long>(age) - 1) * blockLength;
    return static_cast<int>(
        std::clamp<long long>(offset, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Linear blend in place: with mix 0.25, a processed sample of 0.8 over a dry 0.4 gives 0.2 + 0.3 =
// 0.5. At 0 the chain's own audio stays as it was.
void Mix(float* out, const float* processed, float mix, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = mix * processed[i] + (1.0f - mix) * out[i];
}

} // namespace

// An index outside the filled names yields an empty string, which also covers a current program
// beyond the kMaxPrograms cap.
std::string ExternalVSTModule::ProgramSelector::GetItemName(int index)
{
    return index >= 0 && index < itemCount ? itemNames[static_cast<std::size_t>(index)] : std::string();
}

void ExternalVSTModule::ProgramSelector::Select(int index)
{
    currentIndex = index;
    if (module->plugin != nullptr)
        module->plugin->setCurrentProgram(index);
}

ExternalVSTModule::ExternalVSTModule(ModuleAPI& api_, int hostIndex_, TidewellEngine& engine_,
                                     juce::AudioPluginInstance* plugin_, int inputs, int outputs, bool midi,
                                     bool emptyKnobs_, const LoadData& state)
    : AbstractMIDIOutputModule(api_, engine_, midi), hostIndex(hostIndex_), plugin(plugin_), emptyKnobs(emptyKnobs_),
      inputChannels(inputs), outputChannels(outputs), wheelTexture(api_.NewTexture(SecretTexture::kDrawnTexture))
{
    showFormatRow = midi;
    showChannelRows = midi;
    showPressureAndBendRows = midi;
    for (SecretTexture*& t : placeHolders)
        t = api_.NewTexture(SecretTexture::kDrawnTexture);
    // A non-empty caption marks its place holder for painting, so the first DrawPanel paints all
    // of them once.
    pendingCaptions.fill("?");

    // The wheel needs at least one row: a plug-in without programs, or no plug-in, gets a single
    // row that tells the user what a click does. With 200 programs only the first 128 are listed.
    const int programs = plugin != nullptr ? plugin->getNumPrograms() : 0;
    if (programs > 0)
    {
        programSelector.itemCount = std::min(programs, kMaxPrograms);
        for (int i = 0; i < programSelector.itemCount; ++i)
            programSelector.itemNames[static_cast<std::size_t>(i)] = plugin->getProgramName(i).toStdString();
    }
    else
    {
        programSelector.itemCount = 1;
        programSelector.itemNames[0] = "SHOW EDITOR";
    }
    programSelector.currentIndex = plugin != nullptr ? std::max(0, plugin->getCurrentProgram()) : 0;

    // JUCE processes in place, so the buffer must hold the larger of the two counts: a synth with
    // 0 inputs and 2 outputs needs 2 channels.
    const int n = std::max(inputChannels, outputChannels);
    for (int c = 0; c < kMaxChannels; ++c)
        channelPointers[static_cast<std::size_t>(c)] = scratch[c];
    if (n >= 1 && n <= kMaxChannels)
        ReferScratch(n, kScratchSamples);

    // Loading comes last, when the programs, textures and scratch pointers are already set up.
    LoadModuleState(*this, state);
}

ExternalVSTModule::~ExternalVSTModule() = default;

// The buffer only refers to the scratch memory and copies nothing, so samples written to scratch
// are what processBlock sees, and its output lands there too.
void ExternalVSTModule::ReferScratch(int channels, int count)
{
    pluginBuffer.setDataToReferTo(channelPointers.data(), channels, count);
}

// Parameters are set before the early return for missing audio, so knob moves still reach the
// plug-in in a call that does not run processBlock.
void ExternalVSTModule::DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midiIn,
                                    juce::MidiBuffer& midiOut)
{
    midiOut.clear();
    if (plugin == nullptr)
        return;
    // A count of -1 copies the events without an end limit. The plug-in then reads its MIDI from
    // midiOut and leaves its own output there.
    if (&midiOut != &midiIn)
        midiOut.addEvents(midiIn, 0, -1, 0);

    if (frame != nullptr && frame->playHead != nullptr)
    {
        plugin->setPlayHead(frame->playHead);
        // A host may report no position or no quarter-note value; position then keeps its last
        // value.
        if (const auto info = frame->playHead->getPosition())
            if (const auto ppq = info->getPpqPosition())
                position = static_cast<float>(*ppq);
    }

    // One note drives all cabled knobs, and its age sets the time at which their cables are
    // evaluated. Without a frame, a default record stands in.
    const NoteRecord reference = frame != nullptr ? LoudestNote(*frame) : NoteRecord{};

    const auto& parameters = plugin->getParameters();
    ParameterQueue::Change change;
    // Changes are applied in the order they were queued, so the last one for a parameter wins. An
    // index outside the plug-in's list is dropped.
    while (parameterQueue.Pop(change))
        if (change.index >= 0 && change.index < parameters.size())
            parameters.getUnchecked(change.index)->setValue(change.value);

    const int blockLength = audio != nullptr ? audio->count : 0;
    // Only cabled knobs are evaluated per block; hand-set ones arrive through the queue. Running
    // after the queue lets a cable override a queued change to the same parameter.
    if (audioRow != nullptr)
        for (int k = 0; k < knobLimit && k < kKnobs; ++k)
        {
            const int binding = processor->knobBindings[static_cast<std::size_t>(k)].load();
            const ParameterSlot& slot = audioRow[kFirstKnobSlot + k];
            if (binding < 0 || binding >= parameters.size() || slot.type != SlotType::Cable)
                continue;
            float v = 0.0f;
            if (!EvaluateSlot(&slot, &reference, &v, 1, SampleOffset(reference.age, blockLength),
                              static_cast<float>(sampleRate), position))
                v = 0.0f;
            parameters.getUnchecked(binding)->setValue(v);
        }

    // Without an audio row the plug-in is heard in full. The clamp keeps Mix between the dry and
    // the processed signal.
    const float mix =
        audioRow != nullptr ? std::clamp(ParameterSlot::Evaluate(&audioRow[kOnSlot], EngineBeat()), 0.0f, 1.0f) : 1.0f;

    const int n = std::max(inputChannels, outputChannels);
    if (audio == nullptr || n <= 0 || n > kMaxChannels || blockLength <= 0)
        return;
    // The block length can differ from the last call, so the buffer is pointed again only when its
    // size no longer fits.
    if (pluginBuffer.getNumSamples() != blockLength || pluginBuffer.getNumChannels() != n)
        ReferScratch(n, blockLength);
    const std::size_t bytes = static_cast<std::size_t>(blockLength) * sizeof(float);

    // One channel runs on the chain's mono block; two or more use its stereo block, with only the
    // first two channels filled from and mixed back into the chain.
    if (n == 1)
    {
        MonoBlock* mono = audio->ToMono();
        std::memcpy(scratch[0], mono->samples, bytes);
        plugin->processBlock(pluginBuffer, midiOut);
        Mix(mono->samples, scratch[0], mix, blockLength);
        return;
    }
    StereoBlock* stereo = audio->ToStereo();
    std::memcpy(scratch[0], stereo->left, bytes);
    std::memcpy(scratch[1], stereo->right, bytes);
    plugin->processBlock(pluginBuffer, midiOut);
    Mix(stereo->left, scratch[0], mix, blockLength);
    Mix(stereo->right, scratch[1], mix, blockLength);
}

void ExternalVSTModule::OpenParameterList(int k, RenderLoop* input)
{
    if (input != nullptr)
        input->RequestPush(new ParameterSelectorView(this, k, plugin != nullptr ? &plugin->getParameterTree() : nullptr,
                                                     input, OwningProcessor()));
}

// The identity check matters because the host slot may hold another processor by now; in that
// case, or with no player or an index outside the table, the result is null.
std::shared_ptr<Processor2> ExternalVSTModule::OwningProcessor() const
{
    TidewellPlayer* player = engine.PlayerAt(0);
    if (player == nullptr || hostIndex < 0 || hostIndex >= TidewellPlayer::kTableSize)
        return nullptr;
    std::shared_ptr<Processor2> owner = player->processorTable[hostIndex].Get();
    const auto* host = dynamic_cast<const ModuleHostProcessor*>(owner.get());
    return host != nullptr && host->module == this ? owner : nullptr;
}

void ExternalVSTModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (!showFormatRow || plugin == nullptr || logoTexture == nullptr)
        return;
    // Clearing precedes the width test, so a panel that is no longer 4 wide does not keep an old
    // notice.
    logoTexture->ClearLayers();
    if (panelWidth != 4)
        return;
    const HostSettings* settings = GetSkin();
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(settings));
    logoTexture->PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, skin.textLevel - (skin.light ? 0.025f : 0.05f));
    logoTexture->PaintString(kSynthNotice, 5, 1, {0, 0, 1, 1}, skin.backgroundLevel);
}

void ExternalVSTModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    AbstractMIDIOutputModule::DrawPanel(area, mouse, input);
    parameterQueue.Flush();
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    const HostSettings* settings = GetSkin();
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(settings));
    const bool midi = showFormatRow;

    const SpriteEntry wheel = midi ? api.MakeSprite(0.27f, 0.11f, 0.46f, 0.21f, 0.0f, area)
                                   : api.MakeSprite(0.04f, 0.11f, 0.92f, 0.21f, 0.0f, area);
    // Read before the wheel is drawn, since the wheel gets the same mouse state and a handled
    // click would no longer count here.
    const bool openEditor = Clicked(mouse, wheel);
    DrawSelectorWheel(programSelector, api, wheel, wheelTexture, mouse, settings, -1);
    if (openEditor)
        api.RunCommand(hostIndex, 0, std::string());

    for (std::size_t i = 0; i < placeHolders.size(); ++i)
        if (!pendingCaptions[i].empty() && placeHolders[i] != nullptr)
        {
            placeHolders[i]->ClearLayers();
            placeHolders[i]->PaintTextButton(std::string(), 0, skin, 4, 1);
            pendingCaptions[i].clear();
        }

    // Knobs sit in two columns inside the strip from x0 of width w0. With w0 = 200, h = 300 and
    // top = 0.33, knob 3 is column 1, row 1: its cell starts at x0 + 10 + 90 and y + 99 + 66.
    float x0 = x, w0 = w;
    if (midi)
    {
        const bool three = static_cast<int>(GetPanelStyle().width) == 3;
        x0 = x + (three ? 0.33f : 0.25f) * w;
        w0 = (three ? 0.67f : 0.5f) * w;
    }
    const float cellW = 0.45f * w0, cellH = 0.22f * h;
    const float top = wheelTexture != nullptr ? 0.33f : 0.22f;
    // About one second of holding, 60 frames at 60 per second; the minimum of 2 keeps a one-frame
    // press from unbinding a knob.
    const int holdFrames = std::max(2, static_cast<int>(GetDisplayFrameRate()));

    for (int k = 0; k < knobLimit && k < kKnobs; ++k)
    {
        const int slot = kFirstKnobSlot + k;
        const float cellX = x0 + 0.05f * w0 + static_cast<float>(k % 2) * cellW;
        const float cellY = y + top * h + static_cast<float>(k / 2) * cellH;
        const float side = std::min(cellW, cellH);
        if (knobs[k] == nullptr)
        {
            if (!emptyKnobs)
                continue;
            const float s = 0.95f * side;
            const SpriteEntry square = Box(cellX + (cellW - s) / 2, cellY + (cellH - s) / 2, s, s);
            const bool inside = PointerInside(mouse, square.x, square.y, square.w, square.h);
            api.AddTextureSpriteIn(0.0f, inside ? 1.0f : 0.0f, square, placeHolders[static_cast<std::size_t>(k)]);
            if (Clicked(mouse, square))
            {
                mouse.handled = 1;
                // Stored before the list opens, because OpenParameterList expects the learning
                // knob to be k already.
                learningKnob.store(k);
                OpenParameterList(k, input);
            }
            continue;
        }

        // Fits the knob into its cell without distortion: a 90 by 66 cell and aspect 2 give kw =
        // min(90, 132) = 90 and kh = 45.
        const float aspect = knobs[k]->aspect > 0.0f ? knobs[k]->aspect : 1.0f;
        const float kw = std::min(cellW, cellH * aspect), kh = kw / aspect;
        const SpriteEntry rect = Box(cellX + (cellW - kw) / 2, cellY + (cellH - kh) / 2, kw, kh);
        // Holding a knob unbinds it: cable, control, binding, value and picture all go, so nothing
        // stale remains when the place is bound again. The continue skips drawing a knob that has
        // just been removed.
        if (mouse.heldFrames >= holdFrames && PointerInside(mouse, rect.x, rect.y, rect.w, rect.h))
        {
            api.DisconnectSlot(0, slot, 0);
            knobs[k].reset();
            processor->knobBindings[static_cast<std::size_t>(k)].store(kUnbound);
            if (editRow != nullptr)
                SetSlotValue(slot, editRow[slot].type, 0.0f);
            if (slotTextures[slot] != nullptr)
                slotTextures[slot]->ClearLayers();
            continue;
        }
        if (editRow != nullptr && HandleKnobDrag(api, rect, slot, editRow[slot], mouse))
        {
            const int binding = processor->knobBindings[static_cast<std::size_t>(k)].load();
            if (binding >= 0)
                PushParameterChange(binding, ParameterSlot::Evaluate(&editRow[slot], EngineBeat()));
        }
        api.AddTextureSpriteIn(0.0f, displayedValues[slot - kFirstDisplayedSlot], rect, slotTextures[slot]);
        api.RegisterSlotControl(0, slot, rect);
    }

    // Lit for the first tenth of each quarter note: 12.05 lights it, 12.5 does not. The initial
    // position of -1 keeps it dark.
    const double beats = static_cast<double>(position);
    const float lamp = position >= 0.0f && beats - std::floor(beats) < 0.1 ? 1.0f : 0.0f;
    const int width = static_cast<int>(GetPanelStyle().width);
    const SpriteEntry lampRect = width == 3   ? api.MakeSprite(0.01f, 0.885f, 0.18f, 0.11f, 0.0f, area)
                                 : width == 4 ? api.MakeSprite(0.26f, 0.885f, 0.14f, 0.11f, 0.0f, area)
                                              : api.MakeSprite(0.01f, 0.885f, 0.22f, 0.11f, 0.0f, area);
    DrawParameterToggle(*this, lampRect, slotTextures[kChannelSlot], kChannelSlot, 0x53, mouse, lamp);
    DrawModuleEnableToggle(*this, area, mouse);
}

} // namespace ambrin
