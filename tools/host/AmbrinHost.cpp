// ambrin-host: a headless host for the built plug-in. It loads the VST3 bundle through JUCE's
// VST3 hosting as a DAW does, waits until the plug-in has loaded its patch, streams an audio
// file through it in fixed blocks at the file's own rate, prints each note the plug-in plays
// and writes the MIDI it produced as a Standard MIDI File (every event at the sample where the
// plug-in emitted it) and the audio it returned as a WAV file.
//
//   ambrin-host --plugin PATH --in in.wav --midi out.mid --wav out.wav [--block 128|256]
//   ambrin-host --plugin PATH --editor-shot out.png [--editor-seconds S]
//
// The second form opens the plug-in's editor on the X display, keeps it open for S seconds
// (5 by default) while silence streams through the plug-in, and writes a screenshot of the
// editor's area of the screen.
//
// Exit status: 0 done, 1 bad command line, 2 missing or unreadable input, 3 unsupported sample
// rate, 4 plug-in missing or failing to load, 5 an output that could not be written.

#include "tools/host/HostRecording.h"
#include "tools/host/HostedState.h"
#include "tools/screen/ScreenPng.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace ambrin {

namespace {

enum Exit
{
    kDone = 0,
    kUsage = 1,
    kBadInput = 2,
    kBadRate = 3,
    kBadPlugin = 4,
    kBadOutput = 5,
};

constexpr const char* kUsageText =
    "usage: ambrin-host --plugin PATH --in in.wav --midi out.mid --wav out.wav [--block 128|256]\n"
    "       ambrin-host --plugin PATH --editor-shot out.png [--editor-seconds S]";
constexpr double kRates[] = {44100.0, 48000.0};
// The plug-in loads its patch on its own threads; it is given this long.
constexpr auto kPatchWait = std::chrono::seconds(20);
constexpr auto kPatchPoll = std::chrono::milliseconds(100);

int Fail(int code, const juce::String& message)
{
    std::fprintf(stderr, "ambrin-host: %s\n", message.toRawUTF8());
    return code;
}

struct Options
{
    juce::String plugin, input, midi, wav;
    int block = 256;
    juce::String editorShot;
    int editorSeconds = 5;
};

std::optional<Options> ParseOptions(int argc, char** argv, juce::String& error)
{
    Options options;
    std::map<juce::String, juce::String*> texts = {
        {"--plugin", &options.plugin}, {"--in", &options.input}, {"--midi", &options.midi}, {"--wav", &options.wav}};
    for (int i = 1; i < argc; ++i)
    {
        const juce::String flag(argv[i]);
        if (i + 1 >= argc)
        {
            error = "missing value after " + flag;
            return std::nullopt;
        }
        const juce::String value = juce::String::fromUTF8(argv[++i]);
        if (flag == "--block")
        {
            if (value != "128" && value != "256")
            {
                error = "block size must be 128 or 256, not " + value;
                return std::nullopt;
            }
            options.block = value.getIntValue();
        }
        else if (flag == "--editor-shot")
            options.editorShot = value;
        else if (flag == "--editor-seconds")
        {
            options.editorSeconds = value.getIntValue();
            if (options.editorSeconds < 1 || options.editorSeconds > 600)
            {
                error = "editor seconds must be 1 to 600, not " + value;
                return std::nullopt;
            }
        }
        else if (const auto found = texts.find(flag); found != texts.end())
            *found->second = value;
        else
        {
            error = "unknown option " + flag;
            return std::nullopt;
        }
    }
    for (const auto& [flag, text] : texts)
        if (text->isEmpty() && (options.editorShot.isEmpty() || flag == "--plugin"))
        {
            error = flag + " is required";
            return std::nullopt;
        }
    return options;
}

// A plug-in that is a VST3 bundle at path, loaded at the rate and block size.
std::unique_ptr<juce::AudioPluginInstance> LoadPlugin(const juce::String& path, double rate, int block,
                                                      juce::String& error)
{
    if (!juce::File(path).exists())
    {
        error = "plug-in not found: " + path;
        return nullptr;
    }
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, path);
    if (found.isEmpty())
    {
        error = "no VST3 plug-in in " + path;
        return nullptr;
    }
    juce::String reason;
    std::unique_ptr<juce::AudioPluginInstance> plugin =
        format.createInstanceFromDescription(*found[0], rate, block, reason);
    if (plugin == nullptr)
        error = "the plug-in in " + path + " failed to load: " + (reason.isEmpty() ? "no reason given" : reason);
    return plugin;
}

// The file's channels on the input bus where the plug-in takes them (mono or stereo), a
// stereo output. Returns the input channel count in use.
int ChooseLayout(juce::AudioPluginInstance& plugin, int fileChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(fileChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (fileChannels == 1 && !plugin.setBusesLayout(layout))
    {
        // A mono file on a stereo input with a silent right channel reaches the engine as is.
        layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
        plugin.setBusesLayout(layout);
    }
    else if (fileChannels != 1)
        plugin.setBusesLayout(layout);
    return plugin.getTotalNumInputChannels();
}

// Streams silence, as a host does before playback starts, for the duration.
void StreamSilence(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer,
                   std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    juce::MidiBuffer midi;
    do
    {
        buffer.clear();
        plugin.processBlock(buffer, midi);
        midi.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Streams silence until the plug-in's state names a patch. A prepared plug-in has its patch in
// place already; the wait is for one that names none yet. False when it names none in time.
bool WaitForPatch(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, juce::String& patch)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatchWait;
    while (std::chrono::steady_clock::now() < deadline)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation(state);
        patch = ambrin::host::PatchNameInState(ambrin::host::ComponentState(state));
        if (patch.isNotEmpty())
            return true;
        StreamSilence(plugin, buffer, kPatchPoll);
    }
    return false;
}

bool WriteWavFile(const juce::AudioBuffer<float>& audio, double rate, const juce::File& target)
{
    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(target);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// Shows the plug-in's editor while silence streams through it, then writes the screenshot.
class EditorShot final : private juce::Timer
{
public:
    EditorShot(juce::AudioPluginInstance& plugin_, const Options& options_)
        : plugin(plugin_), options(options_), buffer(std::max(plugin_.getTotalNumOutputChannels(), 2), options_.block)
    {
    }

    int Run()
    {
        editor.reset(plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return Fail(kBadPlugin, "the plug-in has no editor");
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(options.editorSeconds) * 1000u;
        startTimer(10);
        juce::MessageManager::getInstance()->runDispatchLoop();
        return status;
    }

private:
    void timerCallback() override
    {
        juce::MidiBuffer midi;
        buffer.clear();
        plugin.processBlock(buffer, midi);
        if (juce::Time::getMillisecondCounter() < end)
            return;
        stopTimer();
        status = Shoot();
        editor.reset();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    int Shoot()
    {
        const juce::Rectangle<int> area = editor->getScreenBounds();
        ambrin::screen::ScreenImage image;
        std::string error;
        if (!ambrin::screen::GrabScreen(area.getX(), area.getY(), area.getWidth(), area.getHeight(), image, error))
            return Fail(kBadOutput, "no screenshot: " + juce::String(error));
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(options.editorShot);
        if (!ambrin::screen::WritePng(image, file))
            return Fail(kBadOutput, "cannot write " + options.editorShot);
        std::printf("editor %dx%d written to %s\n", image.width, image.height, file.getFullPathName().toRawUTF8());
        return kDone;
    }

    juce::AudioPluginInstance& plugin;
    const Options& options;
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::uint32 end = 0;
    int status = kDone;
};

int RunEditor(const Options& options)
{
    constexpr double kRate = 48000.0;
    juce::String error;
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.plugin);
    std::unique_ptr<juce::AudioPluginInstance> plugin =
        LoadPlugin(pluginFile.getFullPathName(), kRate, options.block, error);
    if (plugin == nullptr)
        return Fail(kBadPlugin, error);
    ChooseLayout(*plugin, 2);
    plugin->prepareToPlay(kRate, options.block);
    const int status = EditorShot(*plugin, options).Run();
    plugin->releaseResources();
    return status;
}

int Run(const Options& options)
{
    if (options.editorShot.isNotEmpty())
        return RunEditor(options);

    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.input);
    if (!inputFile.existsAsFile())
        return Fail(kBadInput, "input file not found: " + options.input);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inputFile));
    if (reader == nullptr)
        return Fail(kBadInput, "cannot read audio from " + options.input);
    const double rate = reader->sampleRate;
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates))
        return Fail(kBadRate, "unsupported sample rate " + juce::String(rate) + " Hz in " + options.input +
                                  " (44100 or 48000 Hz)");
    const auto length = static_cast<int>(reader->lengthInSamples);
    const int fileChannels = static_cast<int>(std::min<unsigned>(reader->numChannels, 2));
    juce::AudioBuffer<float> input(fileChannels, std::max(length, 1));
    input.clear();
    reader->read(&input, 0, length, 0, true, fileChannels > 1);

    juce::String error;
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.plugin);
    std::unique_ptr<juce::AudioPluginInstance> plugin =
        LoadPlugin(pluginFile.getFullPathName(), rate, options.block, error);
    if (plugin == nullptr)
        return Fail(kBadPlugin, error);
    const int inputs = ChooseLayout(*plugin, fileChannels);
    plugin->setNonRealtime(false);
    plugin->prepareToPlay(rate, options.block);
    std::printf("%s at %.0f Hz, blocks of %d, %d input channel(s)\n", plugin->getName().toRawUTF8(), rate,
                options.block, inputs);

    const int bufferChannels = std::max({inputs, plugin->getTotalNumOutputChannels(), 2});
    juce::AudioBuffer<float> buffer(bufferChannels, options.block);
    juce::String patch;
    if (WaitForPatch(*plugin, buffer, patch))
        std::printf("patch %s\n", patch.toRawUTF8());
    else
        std::printf("warning: the plug-in named no patch within %d s\n", static_cast<int>(kPatchWait.count()));
    std::fflush(stdout);

    juce::AudioBuffer<float> output(2, std::max(length, 1));
    output.clear();
    juce::MidiMessageSequence events;
    ambrin::host::NoteLog notes(rate, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += options.block)
    {
        const int count = std::min(options.block, length - start);
        buffer.clear();
        for (int ch = 0; ch < std::min(inputs, fileChannels); ++ch)
            buffer.copyFrom(ch, 0, input, ch, start, count);
        midi.clear();
        plugin->processBlock(buffer, midi);
        for (int ch = 0; ch < std::min(2, buffer.getNumChannels()); ++ch)
            output.copyFrom(ch, start, buffer, ch, 0, count);
        for (const juce::MidiMessageMetadata event : midi)
        {
            const std::int64_t sample = start + event.samplePosition;
            const juce::MidiMessage message = event.getMessage();
            events.addEvent(message, static_cast<double>(sample));
            notes.Event(message, sample);
        }
    }
    notes.EndAll(length);
    plugin->releaseResources();
    plugin.reset();

    output.setSize(2, length, true);
    const juce::File midiFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.midi);
    const juce::File wavFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.wav);
    if (!ambrin::host::WriteMidiFile(events, rate, midiFile))
        return Fail(kBadOutput, "cannot write " + options.midi);
    if (!WriteWavFile(output, rate, wavFile))
        return Fail(kBadOutput, "cannot write " + options.wav);
    std::printf("%d note(s), %d MIDI event(s), %.3f s of audio\n", notes.Count(), events.getNumEvents(),
                static_cast<double>(length) / rate);
    return kDone;
}

} // namespace

} // namespace ambrin

int main(int argc, char** argv)
{
    using namespace ambrin;
    juce::String error;
    const std::optional<Options> options = ParseOptions(argc, argv, error);
    if (!options)
    {
        std::fprintf(stderr, "ambrin-host: %s\n%s\n", error.toRawUTF8(), kUsageText);
        return kUsage;
    }
    if (options->editorShot.isNotEmpty())
        ambrin::screen::PrepareXlib();
    const juce::ScopedJuceInitialiser_GUI juce;
    return Run(*options);
}
