/*
 * Puts the render component into the host's editor frame and keeps the frame's size in the
 * interface object. The constructor takes the stored size, or a default chosen by wrapper type,
 * and its setSize call leads to resized(), which stores the size again and lays out the content.
 * The content must therefore exist before the first setSize.
 */
#include "shell/Vl2AudioProcessorEditor.h"

#include "shell/StandaloneDevices.h"
#include "shell/Vl2AudioProcessor.h"
#include "ui/RenderSwitchComponent.h"

namespace ambrin {

namespace {

std::unique_ptr<juce::Component> MakeContent(VireloInterface& vi, bool standalone)
{
    RenderSwitchComponent::Options options;
    options.remoteDisplay = vi.RemoteDisplay();
    // In a host this option stays empty, so only the stand-alone program gets the callback.
    if (standalone)
        options.audioSettings = [] { OpenStandaloneAudioSettings(); };
    return std::make_unique<RenderSwitchComponent>(vi.MainApi(), &vi, std::move(options));
}

} // namespace

Vl2AudioProcessorEditor::Vl2AudioProcessorEditor(Vl2AudioProcessor& owner)
    : AudioProcessorEditor(owner), processor(owner),
      content(MakeContent(owner.Interface(), owner.wrapperType == juce::AudioProcessor::wrapperType_Standalone))
{
    addAndMakeVisible(*content);

    VireloInterface& vi = processor.Interface();
    // The stand-alone window exists by now, with the device manager the devices page drives.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        InstallStandaloneDeviceProvider(vi);
    // One bad dimension replaces both: a stored 1000 by 150 opens at 800 by 500 in a host.
    if (!SizeIsUsable(vi.editorWidth, vi.editorHeight))
    {
        const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        vi.editorWidth = standalone ? kStandaloneWidth : kPluginWidth;
        vi.editorHeight = standalone ? kStandaloneHeight : kPluginHeight;
    }
    setSize(vi.editorWidth, vi.editorHeight);
    setResizable(true, true);
}

// Destroys the content while the processor reference and the editor base are still intact.
Vl2AudioProcessorEditor::~Vl2AudioProcessorEditor() { content.reset(); }

bool Vl2AudioProcessorEditor::SizeIsUsable(std::int32_t width, std::int32_t height) noexcept
{
    return width >= 200 && width <= 2999 && height >= 200 && height <= 1999;
}

void Vl2AudioProcessorEditor::resized()
{
    VireloInterface& vi = processor.Interface();
    vi.editorWidth = getWidth();
    vi.editorHeight = getHeight();
    content->setBounds(0, 0, getWidth(), getHeight());
}

} // namespace ambrin
