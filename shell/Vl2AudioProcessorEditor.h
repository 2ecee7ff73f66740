#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace ambrin {

class Vl2AudioProcessor;

// The editor the host shows: a resizable frame around the one user-interface component. Its
// size lives in the interface object, so it survives closing the editor and is saved with the
// host's project.
class Vl2AudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int kPluginWidth = 800;
    static constexpr int kPluginHeight = 500;
    static constexpr int kStandaloneWidth = 1320;
    static constexpr int kStandaloneHeight = 900;

    explicit Vl2AudioProcessorEditor(Vl2AudioProcessor& owner);
    ~Vl2AudioProcessorEditor() override;

    // A stored size is used when 200 <= width <= 2999 and 200 <= height <= 1999.
    static bool SizeIsUsable(std::int32_t width, std::int32_t height) noexcept;

    void paint(juce::Graphics&) override {}
    void resized() override;

    juce::Component& Content() noexcept { return *content; }

private:
    Vl2AudioProcessor& processor;
    std::unique_ptr<juce::Component> content;
};

} // namespace ambrin
