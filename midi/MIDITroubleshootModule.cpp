/*
 * Turns the MIDI of each block into a small picture of what is sounding per channel. DeliverMidi
 * decodes the channel messages into relaxed atomics, and DrawPanel later reads them, computes two
 * closed outlines per sounding channel and adds them as curves. The outline points live in member
 * arrays because the draw list refers to them after DrawPanel has returned. The boxes drawn by
 * DrawNamePlate use the same horizontal scale as the outlines, so the two must change together.
 */
#include "midi/MIDITroubleshootModule.h"

#include "engine/core/LoadData.h"

#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr float kLowestShownNote = 40.0f;
constexpr float kShownSemitones = 24.0f;
constexpr std::uint32_t kVelocityColour = 0xffffffff;
constexpr std::uint32_t kPressureColour = 0xff000080;

} // namespace

MIDITroubleshootModule::MIDITroubleshootModule(ModuleAPI& api_, TidewellEngine& engine_)
    : AbstractMIDIOutputModule(api_, engine_, true)
{
}

void MIDITroubleshootModule::DrawNamePlate(const std::string& title)
{
    AbstractMIDIOutputModule::DrawNamePlate(title);
    if (namePlateTexture == nullptr)
        return;
    DrawCommandBuffer& depth = namePlateTexture->GetLayer(kDepthLayer);
    // Each box is 1/32 wide, so the 24 of them fill 0.75 of the width, from 0.25 to the right edge
    // at 1.0.
    for (int k = 0; k < static_cast<int>(kShownSemitones); ++k)
        depth.FillShadedBoxVariant(0.25f + static_cast<float>(k) / 32.0f, 0.3f, 1.0f / 32.0f, 0.3f, 0.2f, 0.6f, 0.2f,
                                   0.0f, 0.5f);
}

void MIDITroubleshootModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    SpriteEntry selectors = area;
    selectors.w = 0.4f * area.w;
    AbstractMIDIOutputModule::DrawPanel(selectors, mouse, input);

    // Whether a channel sounds is decided once per draw. Both curve loops use this answer, so a
    // note that starts or ends meanwhile cannot show one outline without the other.
    bool sounding[kChannels] = {};
    for (int c = 0; c < kChannels; ++c)
    {
        const float n = note[c].load(std::memory_order_relaxed);
        sounding[c] = n > 0.0f;
        if (n == 0.0f)
            continue;
        // The 1/48 is half a semitone of the 24 shown and puts the centre in the middle of its
        // box. Note 52 without bend gives (12/24 + 1/48) * 0.75 + 0.25 = 0.640625, the middle of
        // the box that starts at 0.625.
        const float cx =
            ((n + bend[c].load(std::memory_order_relaxed) - kLowestShownNote) / kShownSemitones + 1.0f / 48.0f) *
                0.75f +
            0.25f;
        // A smaller y is higher up: controller value 0 gives 0.57 and 64 gives 0.45.
        const float cy = 0.57f - 0.24f * brightness[c].load(std::memory_order_relaxed) / 128.0f;
        const float rv = velocity[c].load(std::memory_order_relaxed) / 1280.0f;
        const float rp = pressure[c].load(std::memory_order_relaxed) / 1280.0f;
        for (int i = 0; i < kOutlinePoints; ++i)
        {
            // The step is a fifteenth of a turn, so the last of the 16 points falls on the first
            // and closes the outline.
            const double theta = static_cast<double>(i) * 2.0 * std::numbers::pi / 15.0;
            const float cosine = static_cast<float>(std::cos(theta));
            const float sine = static_cast<float>(std::sin(theta));
            velocityOutline[c][2 * i] = cx + cosine * rv / 3.0f;
            velocityOutline[c][2 * i + 1] = cy + sine * rv;
            pressureOutline[c][2 * i] = cx + cosine * rp / 3.0f;
            pressureOutline[c][2 * i + 1] = cy + sine * rp;
        }
    }

    api.SetDrawColour(kVelocityColour);
    for (int c = 0; c < kChannels; ++c)
        if (sounding[c])
            api.AddCurveOfKind(0.005f, 0.0f, 1.0f, area, velocityOutline[c], kOutlinePoints, 0);
    api.SetDrawColour(kPressureColour);
    for (int c = 0; c < kChannels; ++c)
        if (sounding[c])
            api.AddCurveOfKind(0.015f, 0.0f, 1.0f, area, pressureOutline[c], kOutlinePoints, 0);
}

PanelStyle MIDITroubleshootModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 9.0f;
    style.colour = 0xff202020;
    return style;
}

void MIDITroubleshootModule::DeliverMidi(SignalValue*, TidewellFrame*, juce::MidiBuffer& midi, juce::MidiBuffer&)
{
    for (const juce::MidiMessageMetadata m : midi)
    {
        // Guarantees that data[1] below can be read.
        if (m.numBytes < 2)
            continue;
        const int status = m.data[0];
        if (status < 0x80 || status >= 0xF0)
            continue; // system messages carry no channel
        const int c = status & 0x0F;
        // Keeps c within the channel arrays; channels 9 to 16 end here.
        if (c >= kChannels)
            continue;
        const int data1 = m.data[1];
        const int data2 = m.numBytes >= 3 ? m.data[2] : 0;
        switch (status & 0xF0)
        {
        case 0x90:
            // A note on with velocity 0 counts as a note off and falls through to that case.
            if (data2 > 0)
            {
                note[c].store(static_cast<float>(data1), std::memory_order_relaxed);
                velocity[c].store(static_cast<float>(data2), std::memory_order_relaxed);
                break;
            }
            [[fallthrough]];
        case 0x80:
            note[c].store(0.0f, std::memory_order_relaxed);
            velocity[c].store(static_cast<float>(data2), std::memory_order_relaxed);
            break;
        case 0xE0:
        {
            const float range = static_cast<float>(processor->bendRange.load());
            // The 14-bit value is scaled to -1..1 around 8192. With a range of 12, 8192 stores 0
            // semitones, 12288 stores 6 and 0 stores -12. The range is applied on arrival, so
            // changing it later leaves the stored bend alone until the next bend message.
            bend[c].store(range * (static_cast<float>(data1 + 128 * data2) / 16384.0f * 2.0f - 1.0f),
                          std::memory_order_relaxed);
            break;
        }
        case 0xD0: pressure[c].store(static_cast<float>(data1), std::memory_order_relaxed); break;
        case 0xB0:
            if (data1 == 74)
                brightness[c].store(static_cast<float>(data2), std::memory_order_relaxed);
            break;
        default: break;
        }
    }
}

MIDITroubleshootProcessor::MIDITroubleshootProcessor(ModuleAPI& parent, int hostIndex, TidewellEngine& engine,
                                                     const LoadData&)
    : ModuleHostProcessor(&parent, "MIDI Troubleshooter", "MIDI Troubleshooter", hostIndex)
{
    module = std::make_unique<MIDITroubleshootModule>(api, engine).release();
}

} // namespace ambrin
