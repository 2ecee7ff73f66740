/*
 * Builds the table that turns a module's key into a call of its processor's constructor, and
 * installs it for the module library. Small templates each fix one order of constructor arguments,
 * so a registration names just the class and the template that fits it; where no template fits, a
 * lambda is written in place. Beside the keyed entries, the table gets separate hooks for modules
 * made from other inputs, such as a hosted plug-in or a script file. Filling the table builds no
 * module: that happens when a stored function is called with its request or arguments.
 */
#include "shell/ModuleFactoryTable.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleLibrary.h"
#include "midi/ChainModule.h"
#include "midi/ExternalVSTProcessor.h"
#include "midi/MIDIOutputModule.h"
#include "midi/MIDITroubleshootModule.h"
#include "midi/NetworkModule.h"
#include "modules/control/AllNotesModule.h"
#include "modules/control/ArpeggiatorModule.h"
#include "modules/control/BackingMediaModule.h"
#include "modules/control/KeyboardModule.h"
#include "modules/control/LiveTrackModule.h"
#include "modules/control/LooperModule.h"
#include "modules/control/MIDIControlModule.h"
#include "modules/control/ModulatorsModule.h"
#include "modules/control/PatchSettingsModule.h"
#include "modules/control/SequencerModule.h"
#include "modules/control/ShredderModule.h"
#include "modules/effects/CabinetModule.h"
#include "modules/effects/ChorusModule.h"
#include "modules/effects/DelayModule.h"
#include "modules/effects/FlangerModule.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "modules/effects/MicrophoneModule.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/MuteModule.h"
#include "modules/effects/OverdriveModule.h"
#include "modules/effects/PolyTunerModule.h"
#include "modules/effects/RecordWavModule.h"
#include "modules/effects/ReverbModule.h"
#include "modules/effects/SpectrumModule.h"
#include "modules/effects/TubeAmpModule.h"
#include "modules/effects/VALadderModule.h"
#include "modules/effects/VivivadovoModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "modules/instruments/BuiltInSynths.h"
#include "modules/instruments/JX10Module.h"
#include "modules/instruments/StringsModule.h"
#include "modules/instruments/sampler/QuenSamplerModule.h"
#include "modules/instruments/sampler/SFZSamplerModule.h"
#include "modules/notes/BassFilterModule.h"
#include "modules/notes/ChordWheel.h"
#include "modules/notes/ChromaticModule.h"
#include "modules/notes/CodeModule.h"
#include "modules/notes/DynamicsModule.h"
#include "modules/notes/LuaModule.h"
#include "modules/notes/PitchFilterModule.h"
#include "modules/notes/RetuningModule.h"
#include "modules/notes/ScaleFilterModule.h"
#include "modules/notes/StrikeFilterModule.h"
#include "modules/notes/SustainModule.h"
#include "modules/notes/TransposeModule.h"
#include "modules/notes/VibratoModule.h"
#include "modules/notes/XYPadModule.h"
#include "modules/umber/BowModModule.h"
#include "modules/umber/UmberAmpModule.h"
#include "modules/umber/UmberControls.h"
#include "modules/umber/expressor/UmberExpressorModule.h"
#include "modules/umber/radovudur/RadovUdurModule.h"
#include "modules/umber/viduvu/ViduvuModule.h"
#include "platform/MidiInputSystem.h"
#include "shell/InterfaceLog.h"
#include "trackers/GuitarInputModule.h"
#include "trackers/HexGuitarModule.h"
#include "trackers/InputModules.h"
#include "ui/remote/RemoteModule.h"

namespace ambrin {

namespace {

// A processor class constructed from (module API, host index, saved state).
template <class P>
ModuleConstructors::ProcessorConstructor WithState()
{
    // Capturing nothing, the lambda reads what it needs from the request and builds a new P at
    // each call. A class that cannot be constructed from these arguments stops the build at its
    // registration, so a wrong choice of template shows before the program runs.
    return [](const ModuleRequest& r) { return std::make_unique<P>(r.api, r.hostIndex, r.state); };
}

// A processor class constructed from (module API, host index).
template <class P>
ModuleConstructors::ProcessorConstructor WithHost()
{
    // r.state is left out, so a saved state in the request does not reach a class registered this
    // way; a class that gains a state parameter must move to WithState.
    return [](const ModuleRequest& r) { return std::make_unique<P>(r.api, r.hostIndex); };
}

// A processor class constructed from (module API, engine, host index, saved state).
template <class P>
ModuleConstructors::ProcessorConstructor WithEngineAndState()
{
    // The engine stands before the host index here, the reverse of WithHostEngineAndState; the
    // choice between the two must follow the parameter order of P's constructor.
    return [](const ModuleRequest& r) { return std::make_unique<P>(r.api, r.engine, r.hostIndex, r.state); };
}

// A processor class constructed from (module API, engine, host index).
template <class P>
ModuleConstructors::ProcessorConstructor WithEngine()
{
    // Drops r.state as WithHost does, but hands over the engine.
    return [](const ModuleRequest& r) { return std::make_unique<P>(r.api, r.engine, r.hostIndex); };
}

// A processor class constructed from (module API, host index, engine, saved state).
template <class P>
ModuleConstructors::ProcessorConstructor WithHostEngineAndState()
{
    // Passes the same four values as WithEngineAndState with the middle two exchanged, because the
    // processor classes differ in their parameter order.
    return [](const ModuleRequest& r) { return std::make_unique<P>(r.api, r.hostIndex, r.engine, r.state); };
}

// A processor class constructed from the saved state alone.
template <class P>
ModuleConstructors::ProcessorConstructor WithLoadData()
{
    // The processor receives no module API, engine or host index here, so its constructor must
    // manage without them.
    return [](const ModuleRequest& r) { return std::make_unique<P>(r.state); };
}

} // namespace

std::shared_ptr<ModuleConstructors> MakeModuleFactoryTable()
{
    // Each call makes a separate table and fills it before returning it, so the caller never
    // receives a half-filled one.
    auto table = std::make_shared<ModuleConstructors>();
    // WithState is called at once but yields just the constructor function; the processor is built
    // later, when that function is given a request.
    table->Register(BuiltInModule::Chain, WithState<ChainProcessor>());
    // This keyed entry takes no file. A script file goes through the script hook further down,
    // which builds a LuaModule instead.
    table->Register(BuiltInModule::Lua, WithState<LuaProcessor>());
    table->Register(BuiltInModule::Code, WithState<CodeProcessor>());
    table->Register(BuiltInModule::Remote, WithState<RemoteProcessor>());
    table->Register(BuiltInModule::Dynamics, WithState<DynamicsProcessor>());
    table->Register(BuiltInModule::Chromatic, WithState<ChromaticProcessor>());
    table->Register(BuiltInModule::StrikeFilter, WithState<StrikeFilterProcessor>());
    table->Register(BuiltInModule::PitchFilter, WithState<PitchFilterProcessor>());
    table->Register(BuiltInModule::ScaleFilter, WithState<ScaleFilterProcessor>());
    table->Register(BuiltInModule::BassFilter, WithState<BassFilterProcessor>());
    table->Register(BuiltInModule::Temperament, WithState<TemperamentProcessor>());
    table->Register(BuiltInModule::Retuning, WithState<RetuningProcessor>());
    table->Register(BuiltInModule::Transpose, WithState<TransposeProcessor>());
    table->Register(BuiltInModule::Vibrato, WithState<VibratoProcessor>());
    table->Register(BuiltInModule::Sustain, WithState<SustainProcessor>());
    table->Register(BuiltInModule::Freeze, WithState<FreezeProcessor>());
    table->Register(BuiltInModule::XYPad, WithState<XYPadProcessor>());
    // The constructor takes nothing, so the request is ignored, saved state included; none of the
    // templates covers that case.
    table->Register(BuiltInModule::ChordWheel,
                    [](const ModuleRequest&) { return std::make_unique<ChordWheelProcessor>(); });
    // Needs the engine as well as the saved state, unlike its neighbours.
    table->Register(BuiltInModule::PatchSettings, WithEngineAndState<PatchSettingsProcessor>());
    table->Register(BuiltInModule::Keyboard, WithHost<KeyboardProcessor>());
    table->Register(BuiltInModule::Looper, WithState<LooperProcessor>());
    table->Register(BuiltInModule::LiveTrack, WithState<LiveTrackProcessor>());
    table->Register(BuiltInModule::AllNotes, WithState<AllNotesProcessor>());
    // The services are put together anew for each module: a pointer to the system's MIDI inputs,
    // the function that writes text files below the user data folder, and an empty third member.
    // The inputs are passed by address and not copied, so they must outlive the module.
    table->Register(BuiltInModule::MIDIControl, [](const ModuleRequest& r) {
        MIDIControlServices services{&SystemMidiInputs(), &WriteUserTextFile, {}};
        return std::make_unique<MIDIControlProcessor>(r.api, r.engine, r.hostIndex, r.state, std::move(services));
    });
    table->Register(BuiltInModule::Dunmere2, WithHost<ambrin::Dunmere2Processor>());
    table->Register(BuiltInModule::HexGuitar, WithState<ambrin::HexGuitarProcessor>());
    table->Register(BuiltInModule::Virelo2, WithState<ambrin::Virelo2Processor>());
    table->Register(BuiltInModule::Sorrel1, WithHost<ambrin::Sorrel1Processor>());
    table->Register(BuiltInModule::Halvard, WithHost<ambrin::HalvardProcessor>());
    // The built-in synthesisers.
    table->Register(BuiltInModule::DX10Synth, WithLoadData<DX10Synth>());
    table->Register(BuiltInModule::EPianoSynth, WithLoadData<EPianoSynth>());
    table->Register(BuiltInModule::PianoSynth, WithLoadData<PianoSynth>());
    // From here on the instruments take the module API and host index too, unlike the three
    // synthesisers above.
    table->Register(BuiltInModule::JX10, WithState<JX10Processor>());
    table->Register(BuiltInModule::Strings, WithState<StringsProcessor>());
    table->Register(BuiltInModule::Modulators, WithState<ModulatorsProcessor>());
    table->Register(BuiltInModule::Sequencer, WithState<SequencerProcessor>());
    table->Register(BuiltInModule::Arpeggiator, WithState<ArpeggiatorProcessor>());
    table->Register(BuiltInModule::Shredder, WithState<ShredderProcessor>());
    // Ladder filters
    table->Register(BuiltInModule::SynthFilter, WithState<SynthFilterProcessor>());
    table->Register(BuiltInModule::VALadder, WithState<VALadderProcessor>());
    table->Register(BuiltInModule::Mute, WithState<MuteProcessor>());
    // The one Umber entry without saved state; its constructor takes just the module API and host
    // index.
    table->Register(BuiltInModule::UmberAmp, WithHost<UmberAmpProcessor>());
    table->Register(BuiltInModule::UmberHarmonics, WithState<UmberHarmonicsProcessor>());
    table->Register(BuiltInModule::UmberWhammy, WithState<UmberWhammyProcessor>());
    table->Register(BuiltInModule::UmberRoam, WithState<UmberRoamProcessor>());
    table->Register(BuiltInModule::Microphone, WithState<MicrophoneProcessor>());
    table->Register(BuiltInModule::RecordWav, WithState<RecordWavProcessor>());
    // The effect kit
    table->Register(BuiltInModule::Delay, WithState<DelayProcessor>());
    table->Register(BuiltInModule::Flanger, WithState<FlangerProcessor>());
    table->Register(BuiltInModule::Chorus, WithState<ChorusProcessor>());
    table->Register(BuiltInModule::Overdrive, WithState<OverdriveProcessor>());
    table->Register(BuiltInModule::TubeAmp, WithState<TubeAmpProcessor>());
    table->Register(BuiltInModule::RadovUdur, WithState<RadovUdurProcessor>());
    table->Register(BuiltInModule::UmberExpressor, WithState<UmberExpressorProcessor>());
    table->Register(BuiltInModule::Viduvu, WithState<ViduvuProcessor>());
    // Register accepts NamedModule keys as well as BuiltInModule ones, and the two kinds are mixed
    // from here on.
    table->Register(NamedModule::Vivivadovo, WithEngine<VivivadovoProcessor>());
    table->Register(NamedModule::Mixer, WithState<MixerProcessor>());
    table->Register(BuiltInModule::Spectrum, WithState<SpectrumProcessor>());
    table->Register(BuiltInModule::PolyTuner, WithState<PolyTunerProcessor>());
    table->Register(NamedModule::LatencyMeasure, WithEngine<LatencyMeasureProcessor>());
    // These three constructors expect the host index before the engine.
    table->Register(NamedModule::MIDIOutput, WithHostEngineAndState<MIDIOutputProcessor>());
    table->Register(NamedModule::MIDITroubleshooter, WithHostEngineAndState<MIDITroubleshootProcessor>());
    table->Register(NamedModule::Network, WithHostEngineAndState<NetworkProcessor>());
    // The engine comes first again for the two backing modules, hence the different template.
    table->Register(NamedModule::BackingTrack, WithEngineAndState<BackingTrackProcessor>());
    table->Register(NamedModule::BackingLoop, WithEngineAndState<BackingLoopProcessor>());
    // Stores the function's address without calling it; its signature already fits, so no lambda
    // is needed.
    table->loopPlayer = &MakeLoopPlayer;
    // The plug-in instance already exists when this hook is called; the hook wraps it in a
    // processor. The result type is spelled out as the base class, so the lambda returns a
    // Processor2 pointer and not one to the derived type.
    table->hostedPlugin = [](const ModuleRequest& r, std::unique_ptr<juce::AudioPluginInstance> plugin,
                             const HostedPluginNames& names) -> std::unique_ptr<Processor2> {
        // The instance is held by a unique_ptr, which cannot be copied, so it must be moved into
        // the constructor. Of the names, just pluginName is passed on.
        return std::make_unique<ExternalVSTProcessor>(r.api, r.engine, r.hostIndex, std::move(plugin), names.pluginName,
                                                      r.state);
    };
    // ConvolverModule serves three hooks, and the arguments pick its constructor: a saved state
    // here, a file for impulseResponse, a name and seed for generatedCabinet.
    table->cabinet = [](ModuleAPI& api, const LoadData& state) {
        return std::make_unique<ConvolverModule>(api, state);
    };
    table->impulseResponse = [](ModuleAPI& api, const juce::File& file) {
        return std::make_unique<ConvolverModule>(api, file);
    };
    table->generatedCabinet = [](ModuleAPI& api, const juce::String& name, std::int64_t seed) {
        return std::make_unique<ConvolverModule>(api, name, seed);
    };
    table->reverb = [](ModuleAPI& api, const LoadData& state) { return std::make_unique<ReverbModule>(api, state); };
    // The format manager travels as a plain pointer, so the hook takes no ownership of it.
    table->sampleBank = [](ModuleAPI& api, const juce::File& bank, const LoadData& state,
                           juce::AudioFormatManager* formats) {
        return std::make_unique<SFZSamplerModule>(api, bank, state, formats);
    };
    // Unlike sampleBank, this hook has no saved state to pass on.
    table->samplerInstrument = [](ModuleAPI& api, const juce::File& description, juce::AudioFormatManager* formats) {
        return std::make_unique<QuenSamplerModule>(api, description, formats);
    };
    table->script = [](ModuleAPI& api, const juce::File& file, const LoadData& state) {
        return std::make_unique<LuaModule>(api, file, state);
    };
    return table;
}

// Must run before a module is requested through this table, since building the table alone does
// not make it known to the library. A further call builds and installs a new table.
void InstallModuleFactoryTable()
{
    // Set before the constructors go in, so the folder list is in place by the time this table can
    // be used.
    SetModuleLibraryFolders({"Developer"});
    InstallModuleConstructors(MakeModuleFactoryTable());
}

} // namespace ambrin
