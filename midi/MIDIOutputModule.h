#pragma once

#include "engine/modules/ModuleHostProcessor.h"
#include "midi/ExternalVSTModule.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ambrin {

struct LoadData;

// A MIDI output port the module sends to: the application's own virtual port, or a stand-in
// in tests.
class MidiPort
{
public:
    virtual ~MidiPort() = default;
    virtual std::string Name() const = 0;
    // Sends at once; the time stamp is the message's sample position in its block.
    virtual void Send(const juce::MidiMessage& message) = 0;
};

// Opens a virtual output port by name; null when that fails (no ALSA sequencer, for one).
using VirtualPortOpener = std::function<std::unique_ptr<MidiPort>(const std::string& name)>;

// The system's virtual MIDI output through the framework.
std::unique_ptr<MidiPort> OpenVirtualMidiPort(const std::string& name);

// The module through which the patch's notes leave as MIDI: a hosted plug-in module without
// a plug-in. Standalone and Audio Unit hosts get a virtual port "VIRELO OUT (n)" named by the
// chain after the module; every other host (VST3 included), and a host where the port cannot
// be opened, gets the messages through the engine's MIDI queue, which the plug-in processor
// empties into the host's MIDI buffer. The audio that passes through is silenced.
class MIDIOutputModule : public ExternalVSTModule
{
public:
    static constexpr const char* kPortBaseName = "VIRELO OUT";

    MIDIOutputModule(ModuleAPI& api, int hostIndex, TidewellEngine& engine, const LoadData& state,
                     const VirtualPortOpener& openPort = OpenVirtualMidiPort);
    ~MIDIOutputModule() override;

    // The hosted module's name plate, then the status line.
    void DrawNamePlate(const std::string& title) override;
    // The hosted module's panel, then the status texture lit while MIDI flows.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // To the port, or into the engine's queue (a full queue drops its oldest message); then
    // the audio becomes silence.
    void DeliverMidi(SignalValue* audio, TidewellFrame* frame, juce::MidiBuffer& midi,
                     juce::MidiBuffer& returned) override;

    // "SENDING MIDI TO: " and the port's name, "SENDING MIDI OUT TO THE TRACK" in a VST3 host
    // without a port, else empty.
    std::string StatusText();
    // The port name the module asks for first: the base name and the chain number after it.
    std::string FirstPortName();

    std::unique_ptr<MidiPort> port;
    SecretTexture* statusTexture;
    std::atomic<bool> activity{false};

private:
    void OpenPort(const VirtualPortOpener& openPort);
};

class MIDIOutputProcessor : public ModuleHostProcessor
{
public:
    MIDIOutputProcessor(ModuleAPI& api, int hostIndex, TidewellEngine& engine, const LoadData& state,
                        const VirtualPortOpener& openPort = OpenVirtualMidiPort);
};

} // namespace ambrin
