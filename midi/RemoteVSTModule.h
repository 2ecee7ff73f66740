#pragma once

#include "midi/ExternalVSTModule.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ambrin {

// The module of the maker's amp plug-in ("Umber AMP"): a hosted plug-in module whose empty
// knob places open no parameter list, and which shares a panel link with the plug-in over
// system-exclusive MIDI. Every block the plug-in gets, as its only MIDI, the link message
// F0 47 00 x y 00 04 41 08 04 01 F7 with the pointer's place over the panel (0..127 each);
// every 12-byte F0 message it sends back is a point (its bytes 5 and 6, same scale) that the
// panel draws as a dot. The block's note MIDI is not passed on, and nothing is returned.
//
// Threads: the panel writes the pointer bytes as one atomic 16-bit value; the audio thread
// rebuilds the point list each block into one of two fixed lists and publishes it, never
// writing the list the panel is reading.
class RemoteVSTModule : public ExternalVSTModule
{
public:
    static constexpr int kMaxPoints = 32;
    static constexpr int kLinkMessageBytes = 12;
    static constexpr std::uint8_t kStartX = 50;
    static constexpr std::uint8_t kStartY = 20;

    struct Point
    {
        std::uint8_t a = 0;
        std::uint8_t b = 0;
    };
    struct PointList
    {
        std::array<Point, kMaxPoints> points{};
        int count = 0;
    };

    RemoteVSTModule(ModuleAPI& api, int hostIndex, TidewellEngine& engine, juce::AudioPluginInstance* plugin,
                    int inputs, int outputs, bool midi, const LoadData& state);

    void Prepare(int code, int sampleRate, int blockLength) override;
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    void DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midi,
                     juce::MidiBuffer& returned) override;

    // The pointer bytes the next link message carries.
    std::uint8_t PointerX() const noexcept { return static_cast<std::uint8_t>(pointer.load() >> 8); }
    std::uint8_t PointerY() const noexcept { return static_cast<std::uint8_t>(pointer.load() & 0xFF); }
    // The points of the last block that was published (panel side).
    PointList TakePoints();

private:
    std::atomic<std::uint16_t> pointer{static_cast<std::uint16_t>(kStartX << 8 | kStartY)};
    std::array<PointList, 2> lists{};
    std::atomic<int> published{0};
    std::atomic<int> reading{-1};
    juce::MidiBuffer linkMessage;
    juce::MidiBuffer pluginMidi;
};

} // namespace ambrin
