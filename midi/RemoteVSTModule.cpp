#include "midi/RemoteVSTModule.h"

#include "engine/core/SignalValue.h"
#include "midi/PanelGeometry.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

// Room for the link message and for what a plug-in answers in one block, reserved off the
// audio thread: 64 KiB hold some 3,600 twelve-byte answers (the panel keeps 32), where an amp
// plug-in answers with a few; the buffer never has to grow while a block runs.
constexpr int kMidiBytes = 64 * 1024;

std::uint8_t PointerByte(float offset, float extent)
{
    const float t = extent > 0.0f ? offset / extent : 0.0f;
    if (!(t > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::floor(std::min(1.0f, t) * 127.0f + 0.5f));
}

} // namespace

RemoteVSTModule::RemoteVSTModule(ModuleAPI& api_, int hostIndex_, TidewellEngine& engine_,
                                 juce::AudioPluginInstance* plugin_, int inputs, int outputs, bool midi,
                                 const LoadData& state)
    : ExternalVSTModule(api_, hostIndex_, engine_, plugin_, inputs, outputs, midi, false, state)
{
    linkMessage.ensureSize(kMidiBytes);
    pluginMidi.ensureSize(kMidiBytes);
}

void RemoteVSTModule::Prepare(int code, int rate, int blockLength)
{
    // Off the audio thread: the buffers get their room back should a block have used more.
    ExternalVSTModule::Prepare(code, rate, blockLength);
    linkMessage.ensureSize(kMidiBytes);
    pluginMidi.ensureSize(kMidiBytes);
}

void RemoteVSTModule::DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer&,
                                  juce::MidiBuffer& returned)
{
    returned.clear();
    // Without audio the plug-in does not run, and its MIDI would still hold the link message.
    if (plugin == nullptr || audio == nullptr || audio->count <= 0)
        return;
    const std::uint16_t at = pointer.load(std::memory_order_relaxed);
    const std::uint8_t message[kLinkMessageBytes] = {0xF0,
                                                     0x47,
                                                     0x00,
                                                     static_cast<std::uint8_t>(at >> 8),
                                                     static_cast<std::uint8_t>(at & 0xFF),
                                                     0x00,
                                                     0x04,
                                                     0x41,
                                                     0x08,
                                                     0x04,
                                                     0x01,
                                                     0xF7};
    linkMessage.clear();
    linkMessage.addEvent(message, kLinkMessageBytes, 0);
    pluginMidi.clear();
    ExternalVSTModule::DeliverMidi(audio, frame, linkMessage, pluginMidi);

    // The list the panel is not reading: a panel that holds it keeps the older points one
    // frame longer.
    const int target = 1 - published.load();
    if (reading.load() != target)
    {
        PointList& list = lists[static_cast<std::size_t>(target)];
        list.count = 0;
        for (const juce::MidiMessageMetadata event : pluginMidi)
            if (event.numBytes == kLinkMessageBytes && event.data[0] == 0xF0 && list.count < kMaxPoints)
                list.points[static_cast<std::size_t>(list.count++)] = {event.data[5], event.data[6]};
        published.store(target);
    }
    pluginMidi.clear();
    returned.clear();
}

RemoteVSTModule::PointList RemoteVSTModule::TakePoints()
{
    int index = published.load();
    for (;;)
    {
        reading.store(index);
        const int now = published.load();
        if (now == index)
            break;
        index = now;
    }
    const PointList copy = lists[static_cast<std::size_t>(index)];
    reading.store(-1);
    return copy;
}

void RemoteVSTModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    const std::uint8_t px = PointerByte(static_cast<float>(mouse.x) - x, w);
    const std::uint8_t py = PointerByte(static_cast<float>(mouse.y) - y, h);
    pointer.store(static_cast<std::uint16_t>(px << 8 | py));

    ExternalVSTModule::DrawPanel(area, mouse, input);

    if (dividerTexture == nullptr)
        return;
    const PointList points = TakePoints();
    if (points.count > 0)
        dividerTexture->Resize(0.1f * w, 0.1f * h);
    for (int i = 0; i < points.count; ++i)
    {
        const Point p = points.points[static_cast<std::size_t>(i)];
        api.AddTextureSpriteIn(0.0f, 0.0f,
                               panel_geometry::Box(x + (static_cast<float>(p.a) / 127.0f - 0.05f) * w,
                                                   y + (static_cast<float>(p.b) / 127.0f - 0.05f) * h, 0.1f * w,
                                                   0.1f * h),
                               dividerTexture);
    }
}

} // namespace ambrin
