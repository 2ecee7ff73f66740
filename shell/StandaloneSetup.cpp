/*
 * Picks an audio block size the engine accepts and shrinks the window to the display. The block
 * size is settled on a device that is already open, so the outcome depends on what that device
 * offers, and the result is a line of text for the log. The window part measures what surrounds
 * the editor, computes a fitting size with plain rectangle arithmetic and only then touches the
 * components.
 */
#include "shell/StandaloneSetup.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

bool EngineTakes(int blockSize) noexcept
{
    return blockSize == kStandaloneBlockSize || blockSize == kStandaloneSmallBlockSize;
}

juce::String Described(const juce::AudioIODevice& device, double rate, int blockSize)
{
    return "Audio device \"" + device.getName() + "\" (" + device.getTypeName() + ") runs at " +
           juce::String(blockSize) + " samples, " + juce::String(juce::roundToInt(rate)) + " Hz";
}

} // namespace

juce::AudioDeviceManager::AudioDeviceSetup PreferredStandaloneSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.bufferSize = kStandaloneBlockSize;
    return setup;
}

juce::String SettleStandaloneBlockSize(juce::AudioDeviceManager& devices)
{
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return "No audio device could be opened";
    const int before = device->getCurrentBufferSizeSamples();
    // A device already at 128 samples is left there; it is not raised to 256.
    if (EngineTakes(before))
        return Described(*device, device->getCurrentSampleRate(), before);

    // 256 wins over 128 whatever the order of the device's list, and 0 stands for neither. A
    // device offering 64, 128 and 512 gets 128.
    const juce::Array<int> sizes = device->getAvailableBufferSizes();
    const int wanted = sizes.contains(kStandaloneBlockSize)        ? kStandaloneBlockSize
                       : sizes.contains(kStandaloneSmallBlockSize) ? kStandaloneSmallBlockSize
                                                                   : 0;
    if (wanted == 0)
        return Described(*device, device->getCurrentSampleRate(), before) +
               "; it offers neither 256 nor 128 samples, which the engine needs";

    // Starts from the setup in use, so the chosen devices, sample rate and channels carry over and
    // only the block size changes.
    juce::AudioDeviceManager::AudioDeviceSetup setup = devices.getAudioDeviceSetup();
    setup.bufferSize = wanted;
    const juce::String error = devices.setAudioDeviceSetup(setup, true);
    // Applying a setup can close or replace the device, so the old pointer must not be used after
    // it; the former size was copied into a number earlier for the same reason.
    device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return "No audio device could be opened at " + juce::String(wanted) + " samples: " + error;
    // The size is read back from the device, because a driver may settle on another one than was
    // asked for.
    juce::String line = Described(*device, device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples()) +
                        " (chosen in place of " + juce::String(before) + ", which the engine does not take)";
    if (error.isNotEmpty())
        line << "; " << error;
    return line;
}

void UnmuteStandaloneInputByDefault(juce::PropertySet& settings)
{
    // The holder's own key for the choice.
    if (!settings.containsKey("shouldMuteInput"))
        settings.setValue("shouldMuteInput", false);
}

juce::Rectangle<int> FitEditorToArea(juce::Rectangle<int> editor, juce::BorderSize<int> decoration,
                                     juce::Rectangle<int> userArea)
{
    const int roomW = userArea.getWidth() - decoration.getLeftAndRight();
    const int roomH = userArea.getHeight() - decoration.getTopAndBottom();
    // Guards the divisions below. The unchanged size also tells FitStandaloneWindow that there is
    // nothing to shrink.
    if (editor.getWidth() <= 0 || editor.getHeight() <= 0 || roomW <= 0 || roomH <= 0)
        return editor;
    // The tighter direction decides. An editor of 1000 by 800 with 30 pixels of title bar in an
    // area of 750 by 700 has ratios 0.75 and 670/800 = 0.8375, so it becomes 750 by 600.
    const double scale = std::min(
        {1.0, static_cast<double>(roomW) / editor.getWidth(), static_cast<double>(roomH) / editor.getHeight()});
    // Rounding down keeps the window inside the area; rounding up could push it a pixel over.
    return editor.withSize(static_cast<int>(std::floor(editor.getWidth() * scale)),
                           static_cast<int>(std::floor(editor.getHeight() * scale)));
}

bool FitStandaloneWindow(juce::Component& window, juce::Component& editor)
{
    const juce::Displays::Display* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds());
    if (display == nullptr)
        return false;
    const juce::Rectangle<int> area = display->userArea;
    // The editor's rectangle in window coordinates gives the decoration as the gaps on its four
    // sides, so whatever surrounds the editor at this moment is counted.
    const juce::Rectangle<int> inWindow = window.getLocalArea(&editor, editor.getLocalBounds());
    const juce::BorderSize<int> decoration(inWindow.getY(), inWindow.getX(), window.getHeight() - inWindow.getBottom(),
                                           window.getWidth() - inWindow.getRight());
    const juce::Rectangle<int> fitted = FitEditorToArea(editor.getLocalBounds(), decoration, area);
    if (fitted.getWidth() >= editor.getWidth() && fitted.getHeight() >= editor.getHeight())
        return false;
    editor.setSize(fitted.getWidth(), fitted.getHeight());
    // The window's bounds are read only after the editor has its new size, since the window
    // follows it; the old bounds would centre the wrong rectangle.
    window.setBounds(window.getBounds().withCentre(area.getCentre()).constrainedWithin(area));
    return true;
}

} // namespace ambrin
