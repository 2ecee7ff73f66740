#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace ambrin {

class ModuleAPI;
class Processor2;
class TidewellEngine;
class TidewellModule;
struct LoadData;

// The module factory: every module of a patch is made here from its description and saved
// state. The factory decides what a description names (a built-in type, a module library, a
// sample bank, a loop, a cabinet, a skin, a script, a user source compiled on the spot, a
// hosted plug-in) and calls the constructor registered for it. The constructors live with
// their modules above the engine; the layer that knows them fills a ModuleConstructors table
// and installs it, so the engine never includes module headers. A row or source without a
// registered constructor is not available yet: the factory answers with a null processor and
// "The <identifier> module isn't available yet.".
//
// Failures are a null processor and a message in the caller's error text; nothing is thrown,
// and an exception from a constructor comes back as a null processor and a message as well.
// The factory runs on its caller's thread (the plug-in manager, on the patch-loading or a
// command thread), never on the audio thread; it keeps no state between calls.

// The processor classes of the built-in table, one per row.
enum class BuiltInModule
{
    Chain,
    Lua,
    Remote,
    Dynamics,
    Chromatic,
    Vibrato,
    Sequencer,
    Arpeggiator,
    Shredder,
    Looper,
    LiveTrack,
    AllNotes,
    Viduvu,
    UmberAmp,
    PatchSettings,
    Keyboard,
    MIDIControl,
    Modulators,
    VALadder,
    SynthFilter,
    Spectrum,
    PianoSynth,
    EPianoSynth,
    JX10,
    DX10Synth,
    BassFilter,
    PitchFilter,
    ScaleFilter,
    StrikeFilter,
    Sustain,
    Freeze,
    Transpose,
    XYPad,
    Temperament,
    Retuning,
    Code,
    Strings,
    PolyTuner,
    ChordWheel,
    Virelo2,
    Dunmere2,
    Sorrel1,
    HexGuitar,
    Halvard,
    Mute,
    Microphone,
    RecordWav,
    Overdrive,
    TubeAmp,
    Delay,
    Flanger,
    Chorus,
    UmberHarmonics,
    UmberRoam,
    UmberWhammy,
    UmberExpressor,
    RadovUdur,
    Count
};

// The processors that CreateModule builds for its special names.
enum class NamedModule
{
    Vivivadovo,
    LatencyMeasure,
    Mixer,
    BackingTrack,
    BackingLoop,
    MIDIOutput,
    MIDITroubleshooter,
    Network,
    Count
};

// One row of the built-in table: the type names it answers, how they are compared, and the
// name its processor carries.
struct BuiltInRow
{
    BuiltInModule module;
    std::array<const char*, 2> typeNames; // the second may be null
    bool ignoringCase;
    const char* processorName;
};

// The built-in table in the order it is searched.
std::span<const BuiltInRow> BuiltInModuleRows() noexcept;

// The row whose type names match typeName, or null.
const BuiltInRow* FindBuiltInRow(const juce::String& typeName) noexcept;

// The first special name CreateModule answers with the named processor.
const char* NamedModuleName(NamedModule module) noexcept;

// What every constructor receives: the factory's module API (the parent of the new
// processor's own API), the engine, the saved state and the host index.
struct ModuleRequest
{
    ModuleAPI& api;
    TidewellEngine& engine;
    const LoadData& state;
    int hostIndex;
};

// The names a hosted plug-in's processor is given: empty for a plain plug-in; for a skinned
// one the skin's catalogue name and the skin's own first word.
struct HostedPluginNames
{
    juce::String pluginName;
    juce::String skinName;
    juce::String manufacturer;
};

// The constructors the factory calls. Processor constructors build a whole processor with its
// module; module constructors build a module on the API of a plain module host processor that
// the factory has named. Each may be left empty (not available yet).
struct ModuleConstructors
{
    using ProcessorConstructor = std::function<std::unique_ptr<Processor2>(const ModuleRequest&)>;
    using Module = std::unique_ptr<TidewellModule>;

    std::array<ProcessorConstructor, static_cast<std::size_t>(BuiltInModule::Count)> builtIn;
    std::array<ProcessorConstructor, static_cast<std::size_t>(NamedModule::Count)> named;

    void Register(BuiltInModule m, ProcessorConstructor c) { builtIn[static_cast<std::size_t>(m)] = std::move(c); }
    void Register(NamedModule m, ProcessorConstructor c) { named[static_cast<std::size_t>(m)] = std::move(c); }

    // SFZSamplerModule: a bank file (none for the "Quenpler"), the state and the engine's
    // audio formats.
    std::function<Module(ModuleAPI&, const juce::File&, const LoadData&, juce::AudioFormatManager*)> sampleBank;
    // LoopMediaModule for a loop file.
    std::function<Module(ModuleAPI&, TidewellEngine&, const juce::File&)> loopPlayer;
    // QuenSamplerModule for an instrument description file.
    std::function<Module(ModuleAPI&, const juce::File&, juce::AudioFormatManager*)> samplerInstrument;
    // ReverbModule restored from its state or generated.
    std::function<Module(ModuleAPI&, const LoadData&)> reverb;
    // ConvolverModule restored from its state, read from an impulse-response file, or generated
    // from a seed under a name.
    std::function<Module(ModuleAPI&, const LoadData&)> cabinet;
    std::function<Module(ModuleAPI&, const juce::File&)> impulseResponse;
    std::function<Module(ModuleAPI&, const juce::String&, std::int64_t)> generatedCabinet;
    // LuaModule for a script file of the "Lua" folder.
    std::function<Module(ModuleAPI&, const juce::File&, const LoadData&)> script;
    // ExternalVSTProcessor around an instantiated plug-in (ownership passes).
    std::function<std::unique_ptr<Processor2>(const ModuleRequest&, std::unique_ptr<juce::AudioPluginInstance>,
                                              const HostedPluginNames&)>
        hostedPlugin;
};

// The table CreateModule and CreateBuiltInModule use when none is given; empty until one is
// installed (every module then is not available yet). Installed at start, read by any thread.
void InstallModuleConstructors(std::shared_ptr<const ModuleConstructors> table);
std::shared_ptr<const ModuleConstructors> InstalledModuleConstructors();

// The new processor for a description, or null with a message in error (some failures leave
// error as it was). Ownership passes to the caller.
std::unique_ptr<Processor2> CreateModule(ModuleAPI& api, TidewellEngine& engine,
                                         const juce::PluginDescription& description, const LoadData& state,
                                         int hostIndex, juce::String& error);
std::unique_ptr<Processor2> CreateModule(const ModuleConstructors& table, ModuleAPI& api, TidewellEngine& engine,
                                         const juce::PluginDescription& description, const LoadData& state,
                                         int hostIndex, juce::String& error);

// The processor of the built-in row that typeName names, or null (no such row, not available
// yet, or a failing constructor); never writes an error text.
std::unique_ptr<Processor2> CreateBuiltInModule(ModuleAPI& api, const juce::String& typeName, const LoadData& state,
                                                TidewellEngine& engine, int hostIndex);

// "The " + identifier + " module isn't available yet."
juce::String NotAvailableMessage(const juce::String& identifier);

// Removes one pair of enclosing double quotes from a text of at least two bytes.
void StripQuotes(juce::String& text);

// The end of every constructor that receives saved state: LoadState with a parsed tree; when
// there is none, or it fails, LoadBinaryState with raw bytes when there are any.
void LoadModuleState(TidewellModule& module, const LoadData& state);

// Compiled user modules. Sources are compiled only from the "Developer" folder of the user
// data folder, by "gcc" on the executable search path, against the module interface header
// that the program ships (Orvalis.h) in this folder; the build sets the default.
void SetModuleInterfaceFolder(std::string folder);
std::string GetModuleInterfaceFolder();

// The maker's web address named by the sandbox notice (a build setting).
extern const char* const kMakerWebAddress;

} // namespace ambrin
