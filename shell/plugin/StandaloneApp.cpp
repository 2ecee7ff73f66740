// Compiled into the stand-alone program only: the application around the framework's
// stand-alone window. It asks the audio device for a block size the engine takes, hears the
// audio input from the start and opens the window at a size that fits the screen.
#include "shell/StandaloneSetup.h"
#include "shell/Vl2AudioProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The window's header expects the modules above to be in scope, as in the wrapper itself.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace ambrin {

namespace {

class AmbrinStandaloneApp final : public juce::JUCEApplication
{
public:
    AmbrinStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        const juce::AudioDeviceManager::AudioDeviceSetup preferred = PreferredStandaloneSetup();
        UnmuteStandaloneInputByDefault(*properties.getUserSettings());
        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String(), &preferred);

        const juce::String device = SettleStandaloneBlockSize(window->getDeviceManager());
        juce::AudioProcessor* processor = window->getAudioProcessor();
        if (auto* own = dynamic_cast<Vl2AudioProcessor*>(processor))
            own->Interface().Log(device);
        if (juce::AudioProcessorEditor* editor = processor != nullptr ? processor->getActiveEditor() : nullptr)
            FitStandaloneWindow(*window, *editor);
        window->setVisible(true);
    }

    void shutdown() override
    {
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        // A modal dialog closes first; the request comes again once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace

} // namespace ambrin

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new ambrin::AmbrinStandaloneApp(); }
