/*
 * Turns a plug-in description and its saved state into a processor, or into null and usually a
 * message in error. CreateModule works through a fixed sequence of sources, the built-in and
 * special names first, then formats and file types, with a hosted plug-in as the last resort; a
 * source that claims the description ends the search. What gets built comes from a
 * ModuleConstructors table, shared behind a mutex, so a table has to be installed before patches
 * load. Registered constructors and library loads run inside Guarded, which turns exceptions into
 * messages. Module constructors go through HostedModule, and plug-ins through Instantiate and then
 * WrapInstance.
 */
#include "engine/modules/ModuleFactory.h"

#include "engine/core/LoadData.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "formats/Notation.h"
#include "platform/ChildProcess.h"
#include "platform/UserDataFolder.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>

#ifndef AMBRIN_MAKER_WEB_ADDRESS
// Stands in only when the build defines no address, so that the sandbox notice still reads as a
// sentence.
#define AMBRIN_MAKER_WEB_ADDRESS "the maker's web site"
#endif
#ifndef AMBRIN_MODULE_INTERFACE_DIR
// Start value of interfaceFolder; SetModuleInterfaceFolder can replace it at run time.
#define AMBRIN_MODULE_INTERFACE_DIR ""
#endif

namespace ambrin {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const without it would be private to this source.
const char* const kMakerWebAddress = AMBRIN_MAKER_WEB_ADDRESS;

namespace {

using BM = BuiltInModule;

// These two name the values of the ignoringCase column, so that the rows below read without a bare
// true or false.
constexpr bool kExact = false;
constexpr bool kIgnoringCase = true;

// FindBuiltInRow returns the first match from the top, so order matters if two rows ever answer
// the same text. Names in the second column are further spellings for the same module:
// "Microtonal" leads to Retuning just as "Retuning" does. The Umber AMP row also answers an Audio
// Unit identifier, and since CreateModule searches this table first, such a description gets the
// built-in module and not the hosted plug-in.
constexpr BuiltInRow kBuiltInRows[] = {
    {BM::Chain, {"Chain", nullptr}, kExact, "Chain"},
    {BM::Lua, {"Lua", nullptr}, kExact, "Lua"},
    {BM::Remote, {"Remote", nullptr}, kExact, "Remote"},
    {BM::Dynamics, {"Dynamics", nullptr}, kExact, "Dynamics"},
    {BM::Chromatic, {"Chromatic", nullptr}, kExact, "Chromatic"},
    {BM::Vibrato, {"Vibrato", nullptr}, kExact, "Vibrato"},
    {BM::Sequencer, {"Sequencer", nullptr}, kExact, "Sequencer"},
    {BM::Arpeggiator, {"Arpeggiator", nullptr}, kExact, "Arpeggiator"},
    {BM::Shredder, {"Shredder", nullptr}, kExact, "Shredder"},
    {BM::Looper, {"Looper", nullptr}, kExact, "Looper"},
    {BM::LiveTrack, {"LiveTrack", nullptr}, kExact, "LiveTrack"},
    {BM::AllNotes, {"All Notes", nullptr}, kExact, "All Notes"},
    {BM::Viduvu, {"Viduvu", nullptr}, kExact, "Viduvu"},
    {BM::UmberAmp, {"Umber AMP", "AudioUnit:Effects/aumf,UM10,Qnby"}, kExact, "Umber AMP"},
    {BM::PatchSettings, {"Patch Settings", nullptr}, kExact, "Patch Settings"},
    {BM::Keyboard, {"Keyboard", nullptr}, kExact, "Keyboard"},
    {BM::MIDIControl, {"MIDI Control", "MIDI Controller"}, kExact, "MIDI Control"},
    {BM::Modulators, {"Modulators", "Modulation"}, kExact, "Modulators"},
    {BM::VALadder, {"VA Ladder", nullptr}, kExact, "VA Ladder"},
    {BM::SynthFilter, {"WOOG Filter", nullptr}, kExact, "WOOG Filter"},
    {BM::Spectrum, {"Spectrum", nullptr}, kExact, "Spectrum"},
    {BM::PianoSynth, {"mda Piano", "MDA Piano"}, kExact, "MDA Piano"},
    {BM::EPianoSynth, {"mda ePiano", "MDA E-Piano"}, kExact, "MDA E-Piano"},
    {BM::JX10, {"mda JX10", "JX10 AM Synth"}, kExact, "JX10 AM Synth"},
    {BM::DX10Synth, {"mda DX10", "DX10 FM Synth"}, kExact, "DX10 FM Synth"},
    {BM::BassFilter, {"Bass Filter", nullptr}, kIgnoringCase, "Bass Filter"},
    {BM::PitchFilter, {"Pitch Filter", "Note Filter"}, kIgnoringCase, "Pitch Filter"},
    {BM::ScaleFilter, {"Scale Filter", nullptr}, kIgnoringCase, "Scale Filter"},
    {BM::StrikeFilter, {"Strike Filter", nullptr}, kIgnoringCase, "Strike Filter"},
    {BM::Sustain, {"Sustain", "Sustainer"}, kIgnoringCase, "Sustainer"},
    {BM::Freeze, {"Freeze", nullptr}, kIgnoringCase, "Freeze"},
    {BM::Transpose, {"Transpose", "Transposer"}, kIgnoringCase, "Transposer"},
    {BM::XYPad, {"XY Pad", nullptr}, kIgnoringCase, "XY Pad"},
    {BM::Temperament, {"Temperament", nullptr}, kIgnoringCase, "Temperament"},
    {BM::Retuning, {"Retuning", "Microtonal"}, kIgnoringCase, "Retuning"},
    {BM::Code, {"Code", nullptr}, kIgnoringCase, "Code"},
    {BM::Strings, {"Test Synth", nullptr}, kIgnoringCase, "Test Synth"},
    {BM::PolyTuner, {"Poly Tuner", nullptr}, kIgnoringCase, "Poly Tuner"},
    {BM::ChordWheel, {"Chord Wheel", nullptr}, kIgnoringCase, "Chord Wheel"},
    {BM::Virelo2, {"Virelo 2", "Virelo 3"}, kIgnoringCase, "Virelo 3"},
    {BM::Dunmere2, {"Dunmere 2", nullptr}, kIgnoringCase, "Dunmere 2"},
    {BM::Sorrel1, {"Ambrin", nullptr}, kIgnoringCase, "Ambrin"},
    {BM::HexGuitar, {"Virelo HEX", nullptr}, kIgnoringCase, "Virelo HEX"},
    {BM::Halvard, {"Halvard", nullptr}, kIgnoringCase, "Halvard"},
    {BM::Mute, {"Mute", nullptr}, kExact, "Mute"},
    {BM::Microphone, {"Microphone", nullptr}, kExact, "Microphone"},
    {BM::RecordWav, {"Record Wav", nullptr}, kExact, "Record Wav"},
    {BM::Overdrive, {"Clean Drive", nullptr}, kExact, "Clean Drive"},
    {BM::TubeAmp, {"Tube Amp", "Tube Amp (HQ)"}, kExact, "Tube Amp"},
    {BM::Delay, {"Delay", nullptr}, kExact, "Delay"},
    {BM::Flanger, {"Flanger", nullptr}, kExact, "Flanger"},
    {BM::Chorus, {"Chorus", nullptr}, kExact, "Chorus"},
    {BM::UmberHarmonics, {"Harmonics", nullptr}, kExact, "Harmonics"},
    {BM::UmberRoam, {"Bow MOD", nullptr}, kExact, "Bow MOD"},
    {BM::UmberWhammy, {"Whammy", nullptr}, kExact, "Whammy"},
    {BM::UmberExpressor, {"Umber Expressor", nullptr}, kExact, "Umber Expressor"},
    {BM::RadovUdur, {"RadovUdur", nullptr}, kExact, "RadovUdur"},
};
// An enumerator added without a row, or a row without an enumerator, stops the build here. The
// check compares counts only; the order of the rows is free, because constructors are looked up by
// the row's module value and not by its position.
static_assert(std::size(kBuiltInRows) == static_cast<std::size_t>(BuiltInModule::Count));

// Ties a special name to its slot in ModuleConstructors::named. Several rows may share one module,
// as "Backing Track" and "Media Player" do.
struct NamedRow
{
    // Used as the index into the named array, so it must stay below NamedModule::Count.
    NamedModule module;
    // Compared with the identifier exactly, case included.
    const char* name;
};

// The special names of CreateModule that a registered processor constructor answers; "Reverb"
// and "Quenpler" are module constructors and handled on their own.
constexpr NamedRow kNamedRows[] = {
    {NamedModule::Vivivadovo, "Vivivadovo"},
    {NamedModule::LatencyMeasure, "Latency Measure"},
    {NamedModule::Mixer, "Mixer"},
    {NamedModule::BackingTrack, "Backing Track"},
    {NamedModule::BackingTrack, "Media Player"},
    {NamedModule::BackingLoop, "Backing Loop"},
    {NamedModule::MIDIOutput, "MIDI Output"},
    {NamedModule::MIDITroubleshooter, "MIDI Troubleshooter"},
    {NamedModule::Network, "Network"},
};

// Held only while the pointer is copied or replaced, never while a constructor runs, so a slow
// module does not block other threads that need the table.
std::mutex installedMutex;
// The table is const once installed and is replaced as a whole. A caller that copied the pointer
// keeps its table alive even if another one is installed in the middle of its work.
std::shared_ptr<const ModuleConstructors> installed; // under installedMutex

// Separate from installedMutex, since the folder and the table are changed independently and no
// function here needs both locks.
std::mutex interfaceFolderMutex;
std::string interfaceFolder = AMBRIN_MODULE_INTERFACE_DIR; // under interfaceFolderMutex

// Looks at the first character only and does not touch the disk; an empty text is not rooted.
bool IsRooted(const juce::String& text) { return text.startsWithChar('/') || text.startsWithChar('~'); }

// The framework file for a rooted identifier ("~" resolved); none for any other text, which
// would otherwise resolve against the host's working directory.
juce::File FileFor(const juce::String& identifier)
{
    // The default File has an empty path, so existsAsFile is false for it and callers need no
    // separate test for relative text.
    return IsRooted(identifier) ? juce::File(identifier) : juce::File();
}

// The last path component for display. "/loops/a/Beat.wav" gives "Beat.wav", and text without any
// slash comes back whole.
juce::String FileNameOf(const juce::String& identifier)
{
    return IsRooted(identifier) ? FileFor(identifier).getFileName()
                                : identifier.fromLastOccurrenceOf("/", false, false);
}

// A rooted path that contains extension + "/" or has the extension.
bool IsRootedWithExtension(const juce::String& identifier, const char* extension)
{
    // The first test catches paths that lead into a folder with the extension, such as
    // "/banks/Set.caf/x.wav"; the second catches the file itself and ignores case, so
    // "/banks/Piano.SFZ" counts as ".sfz".
    return IsRooted(identifier) &&
           (identifier.contains(juce::String(extension) + "/") || FileFor(identifier).hasFileExtension(extension));
}

// Runs make, turning an exception into a null processor and a message.
template <class Make>
std::unique_ptr<Processor2> Guarded(const juce::String& identifier, juce::String& error, Make&& make)
{
    // On success error is not touched, and a null that make returns by itself passes through
    // without a message. Callers that need a text for that case must set it inside make, as
    // HostedModule does.
    try
    {
        return make();
    }
    catch (const std::exception& e)
    {
        // The exception's text is read as UTF-8, so that accented file names in it survive the
        // conversion.
        error = "Could not create the " + identifier + " module: " + juce::String::fromUTF8(e.what());
    }
    catch (...)
    {
        // Something other than a std::exception was thrown; it carries no text that could be
        // shown.
        error = "Could not create the " + identifier + " module";
    }
    return nullptr;
}

// A plain module host processor holding the module that makeModule builds on its API.
template <class MakeModule>
std::unique_ptr<Processor2> HostedModule(const ModuleRequest& request, const juce::String& name,
                                         const juce::String& descriptiveName, const juce::String& identifier,
                                         juce::String& error, MakeModule&& makeModule)
{
    // The processor is built first because the module is constructed on the processor's own api,
    // whose parent is request.api. If makeModule throws or returns null, the processor is
    // destroyed on the way out, before any module was attached to it.
    return Guarded(identifier, error, [&]() -> std::unique_ptr<Processor2> {
        auto processor = std::make_unique<ModuleHostProcessor>(&request.api, name, descriptiveName, request.hostIndex);
        std::unique_ptr<TidewellModule> module = makeModule(static_cast<ModuleAPI&>(processor->api));
        if (module == nullptr)
        {
            error = "Could not create the " + identifier + " module";
            return nullptr;
        }
        // From here the processor holds the module through a plain pointer. The release comes
        // last, after the null check, so that until then the unique_ptr still cleans up.
        processor->module = module.release();
        return processor;
    });
}

// The registered module constructor through HostedModule, or the not-available message.
template <class Constructor, class... Args>
std::unique_ptr<Processor2> HostedModuleOrNotAvailable(const Constructor& constructor, const ModuleRequest& request,
                                                       const juce::String& name, const juce::String& descriptiveName,
                                                       const juce::String& identifier, juce::String& error,
                                                       Args&&... args)
{
    // Tested before the call because an empty std::function throws std::bad_function_call, which
    // Guarded would report as a failed creation and not as a module that is not available yet.
    if (!constructor)
    {
        error = NotAvailableMessage(identifier);
        return nullptr;
    }
    // Capturing by reference is enough here: HostedModule calls the lambda before it returns,
    // while args are still alive.
    return HostedModule(request, name, descriptiveName, identifier, error,
                        [&](ModuleAPI& api) { return constructor(api, args...); });
}

// The counterpart of HostedModuleOrNotAvailable for constructors that deliver a whole processor,
// so no ModuleHostProcessor is made around the result.
std::unique_ptr<Processor2> ConstructOrNotAvailable(const ModuleConstructors::ProcessorConstructor& constructor,
                                                    const ModuleRequest& request, const juce::String& identifier,
                                                    juce::String& error)
{
    if (!constructor)
    {
        error = NotAvailableMessage(identifier);
        return nullptr;
    }
    return Guarded(identifier, error, [&] { return constructor(request); });
}

// The decimal number of digits, or 0 when there are none or it does not fit 64 bits.
std::int64_t DecimalOrZero(const std::string& digits)
{
    // from_chars stops at the first character that is no digit, so "2_3" yields 2. Empty text and
    // a number that overflows both set ec and give 0, which the caller treats as missing.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() ? value : 0;
}

// Format "Built-in": cabinets, impulse responses and numbered kinds.
std::unique_ptr<Processor2> CreateBuiltInFormat(const ModuleConstructors& table, const ModuleRequest& request,
                                                const juce::String& identifier, juce::String& error)
{
    // Tested before the path and number forms, because this name matches neither of them; the
    // cabinet is restored from the saved state alone.
    if (identifier == "Cabinet")
        return HostedModuleOrNotAvailable(table.cabinet, request, "Cabinet", "Cabinet", identifier, error,
                                          request.state);
    // A rooted path to a file that does not exist falls through. It also fails the digit test
    // below, because of its "/" or "~", and ends as not available.
    const juce::File file = FileFor(identifier);
    if (IsRooted(identifier) && file.existsAsFile())
        return HostedModuleOrNotAvailable(table.impulseResponse, request, file.getFileName(), "Cabinet", identifier,
                                          error, file);
    // The form is kind, underscore, seed. "1_42" splits into kind 1 and seed 42; "1" has no
    // underscore, gets seed 0 and is refused, as is "1_0". An empty identifier passes containsOnly
    // but yields 0 for both numbers.
    if (identifier.containsOnly("0123456789_"))
    {
        const std::string text = identifier.toStdString();
        const std::size_t underscore = text.find('_');
        const std::int64_t kind = DecimalOrZero(text.substr(0, underscore));
        const std::int64_t seed = underscore == std::string::npos ? 0 : DecimalOrZero(text.substr(underscore + 1));
        // Both numbers must be present and nonzero, since DecimalOrZero cannot tell a written 0
        // from missing or overflowing digits.
        if (kind != 0 && seed != 0)
        {
            // Here the seed is used: "1_42" generates a cabinet named "My Cab" from seed 42.
            if (kind == 1)
                return HostedModuleOrNotAvailable(table.generatedCabinet, request, "Cabinet", "Cabinet", identifier,
                                                  error, juce::String("My Cab"), seed);
            // The seed only has to be nonzero here; it is not passed on, and the reverb gets the
            // saved state. "100_7" and "100_8" therefore make the same call.
            if (kind == 100)
                return HostedModuleOrNotAvailable(table.reverb, request, "Reverb", "Reverb", identifier, error,
                                                  request.state);
        }
    }
    // Reached by unknown kinds as well as malformed identifiers; the caller sees the same message
    // for both.
    error = NotAvailableMessage(identifier);
    return nullptr;
}

// The hosted plug-in instantiated at the engine's rate and block size, or null. Off the
// message thread the instance is made there (as the formats need) while this thread waits;
// a thread asked to exit (a load at shut-down, when the message thread waits for it) gives
// up instead, and an instance made later is destroyed with the hand-over on the message thread.
std::unique_ptr<juce::AudioPluginInstance> Instantiate(TidewellEngine& engine,
                                                       const juce::PluginDescription& description)
{
    // Without a format manager nothing can be instantiated; callers treat this null like a plug-in
    // that failed to load.
    if (engine.pluginFormats == nullptr)
        return nullptr;
    // Rate and block size are read once up front, so both ways of creating the instance below use
    // the same pair of values.
    const auto rate = static_cast<double>(engine.sampleRate.load());
    const int block = engine.blockSize.load();
    juce::String message;
    const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread the instance must be made directly: waiting here for a callback that
    // this same thread has to run would never end. Without a message manager there is no thread to
    // hand the work to, so it is made directly as well.
    if (messages == nullptr || messages->isThisTheMessageThread())
        return engine.pluginFormats->createPluginInstance(description, rate, block, message);

    // Shared by the waiting thread and the callback. Each holds a reference, so the callback still
    // has valid memory to write to if the waiter has already given up.
    struct HandOver
    {
        juce::WaitableEvent made;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
    auto handOver = std::make_shared<HandOver>();
    engine.pluginFormats->createPluginInstanceAsync(
        description, rate, block, [handOver](std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&) {
            // The instance is stored before the signal; in the other order the waiter could wake
            // and move out a pointer that is not set yet.
            handOver->instance = std::move(instance);
            handOver->made.signal();
        });
    constexpr int kPollMilliseconds = 20;
    // Waiting in slices of 20 ms lets a request to exit be noticed soon after it is made. A thread
    // not started as a juce::Thread always gets false from currentThreadShouldExit, so it waits
    // until the callback has run.
    while (!handOver->made.wait(kPollMilliseconds))
        if (juce::Thread::currentThreadShouldExit())
            return nullptr;
    // The instance is null when the format could not create it. The format's own error text is
    // dropped in both ways of creation, so callers write their own message.
    return std::move(handOver->instance);
}

// Descriptions from patches may lack a name, in which case the identifier is shown so that the
// user can still tell which plug-in is meant.
juce::String CouldNotLoadMessage(ModuleAPI& api, const juce::PluginDescription& description)
{
    const juce::String shown = description.name.isNotEmpty() ? description.name : description.fileOrIdentifier;
    juce::String text = "Could not load \"" + shown + "\"";
    if (api.IsAppSandboxed())
        text << ". For much better compatibility, please use the non-sandboxed version from " << kMakerWebAddress
             << ". The reason for this issue is that App Store apps MUST be sandboxed/safe which prevent unsafe "
                "plugins from accessing the file system. We expect over time, most plugins will be updated to be "
                "sandbox safe.";
    return text;
}

// The hosted-plug-in processor around an instance, or the not-available message.
std::unique_ptr<Processor2> WrapInstance(const ModuleConstructors& table, const ModuleRequest& request,
                                         std::unique_ptr<juce::AudioPluginInstance> instance,
                                         const HostedPluginNames& names, const juce::String& identifier,
                                         juce::String& error)
{
    // The instance belongs to this function, so on this path it is destroyed with the call.
    if (!table.hostedPlugin)
    {
        error = NotAvailableMessage(identifier);
        return nullptr;
    }
    return Guarded(identifier, error, [&] { return table.hostedPlugin(request, std::move(instance), names); });
}

// Tells CreateModule whether to stop. After NoSkin it goes on to the script, source and hosted
// plug-in steps with the same description.
enum class SkinOutcome
{
    Done,   // a processor or a failure
    NoSkin, // the file has no ":" after its first word
};

// Reads the skin file, takes its first word as the skin's name and the word after ":" as the
// plug-in to wrap, then finds, instantiates and wraps that plug-in. On Done, result may still be
// null, and error then says why.
SkinOutcome CreateSkinnedPlugin(const ModuleConstructors& table, const ModuleRequest& request,
                                const juce::PluginDescription& description, juce::String& error,
                                std::unique_ptr<Processor2>& result)
{
    const juce::String& identifier = description.fileOrIdentifier;
    // A skin identifier is a path relative to the user data folder: names that are absolute or
    // climb out of it come from patch content and are refused like an unreadable file.
    ByteBuffer text;
    const std::string name = identifier.toStdString();
    std::shared_ptr<FileTree> userData = MakeUserFileTree(nullptr);
    // The order of the tests matters: the name is checked before anything is read, and the tree is
    // checked for null before it is used. ReadFile reports a failure as non-empty text.
    if (!IsNameInsideTree(name) || userData == nullptr || !userData->ReadFile(name, text).empty())
    {
        error = "Error loading skin file";
        return SkinOutcome::Done;
    }

    NotationReader reader(text);
    // A null token, as from an empty file, becomes an empty name; the missing ":" then makes the
    // outcome NoSkin.
    const char* first = reader.NextToken();
    const juce::String skinName = juce::String::fromUTF8(first != nullptr ? first : "").trim();
    if (!reader.Expect(":"))
        return SkinOutcome::NoSkin;
    const char* target = reader.NextToken();
    juce::String pluginName = juce::String::fromUTF8(target != nullptr ? target : "");
    // Plug-in names with spaces are written in quotes, which have to go before the name is
    // compared with the catalogue.
    StripQuotes(pluginName);

    juce::PluginDescription found;
    if (!request.engine.FindPluginDescription(1, pluginName, found) &&
        !request.engine.FindPluginDescription(0, pluginName, found))
    {
        // Neither lookup knew the name. The one with 1 is asked first, so a plug-in that both
        // would answer is taken from there.
        error = "This patch could not be loaded, since " + pluginName.toUpperCase() + " has not been installed.";
        return SkinOutcome::Done;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance = Instantiate(request.engine, found);
    if (instance == nullptr)
    {
        error = "Could not find skinned plugin: " + found.fileOrIdentifier;
        return SkinOutcome::Done;
    }
    // The identity comes from three places: the name from the skin's catalogue entry, the skin
    // name from the file's first word, and the manufacturer from the plug-in that was found.
    result = WrapInstance(table, request, std::move(instance), {description.name, skinName, found.manufacturerName},
                          identifier, error);
    return SkinOutcome::Done;
}

// A new, empty file of an unpredictable name in folder, created exclusively; empty on failure.
std::string CreateLibraryFile(const std::filesystem::path& folder)
{
    std::string path = (folder / ".module-XXXXXX.so").string();
    // mkstemps replaces the six X characters in place, which is why it gets the string's own
    // buffer. The 3 is the length of the ".so" ending that has to stay unchanged.
    const int fd = mkstemps(path.data(), 3);
    if (fd < 0)
        return {};
    // Only the name is needed: gcc opens the file by its path and writes the library into it.
    close(fd);
    return path;
}

// Tells CreateModule whether to stop, as SkinOutcome does for skins.
enum class CompileOutcome
{
    // Covers success, a refused source and a failed compilation alike; none of them goes on to the
    // hosted plug-in step.
    Done,
    NoSource, // the source file does not exist: the description goes on as a hosted plug-in
};

// A user module source of the "Developer" folder compiled into a module library, loaded and
// the library file deleted at once. Sources elsewhere are refused: a patch can be downloaded,
// and compiling and loading what it names would run downloaded code unchecked.
CompileOutcome CompileUserModule(const ModuleRequest& request, const juce::String& identifier, juce::String& error,
                                 std::unique_ptr<Processor2>& result)
{
    // A relative identifier is taken from this folder, so "Echo.cpp" means the file of that name
    // in it. If the folder has no path, source stays empty and the outcome is NoSource.
    const std::string developerFolder = GetUserDataFolder("Developer");
    std::filesystem::path source;
    if (IsRooted(identifier))
        source = FileFor(identifier).getFullPathName().toStdString();
    else if (!developerFolder.empty())
        source = std::filesystem::path(developerFolder) / identifier.toStdString();
    std::error_code ec;
    if (source.empty() || !std::filesystem::is_regular_file(source, ec))
        return CompileOutcome::NoSource;

    // Resolves links and ".." to the real file. The extension is judged on that result, so a link
    // "a.cpp" that leads to "b.txt" is refused, and the resolved path is the one given to gcc.
    const std::filesystem::path canonical = std::filesystem::canonical(source, ec);
    if (ec || !IsFileInUserDataFolder("Developer", source) || canonical.extension() != ".cpp")
    {
        error = "Module source refused, it is not a .cpp file in the Developer folder: " + identifier;
        return CompileOutcome::Done;
    }

    // The library is placed beside the source. From here on the file exists, and both the failing
    // and the successful path below must remove it.
    const std::string library = CreateLibraryFile(canonical.parent_path());
    if (library.empty())
    {
        error = "Could not create a library file in the Developer folder for " + identifier;
        return CompileOutcome::Done;
    }
    // -shared and -fPIC make a library that can be loaded into the running program. The -I
    // argument for the interface header is added only when a folder is set.
    std::vector<std::string> arguments = {"gcc", "-shared", "-fPIC", "-std=c++17", "-O0"};
    const std::string include = GetModuleInterfaceFolder();
    if (!include.empty())
        arguments.push_back("-I" + include);
    // The gcc driver does not link the C++ library by itself, as g++ would. It is named after the
    // source because the linker resolves symbols from left to right.
    for (const std::string& a : {canonical.string(), std::string("-o"), library, std::string("-lstdc++")})
        arguments.push_back(a);

    const ChildProcessResult compiled = RunChildProcess(arguments);
    if (!compiled.started || compiled.exitCode != 0)
    {
        // Only a process that ran has text to show. If gcc could not be started, error stays as it
        // was.
        if (compiled.started)
            error = juce::String::fromUTF8(compiled.output.data(), static_cast<int>(compiled.output.size()));
        // CreateLibraryFile has already made the file, so a failed compilation would leave it
        // behind. The ec overload is used so that a failing removal does not throw.
        std::filesystem::remove(library, ec);
        return CompileOutcome::Done;
    }
    // LoadLibraryModule gets the source path beside the path of the library to load, where the
    // "Orvalis" step of CreateModule passes one path for both. Guarded keeps an exception from
    // skipping the removal of the library file below.
    result = Guarded(identifier, error, [&]() -> std::unique_ptr<Processor2> {
        return ModuleHostProcessor::LoadLibraryModule(&request.api, canonical.c_str(), library, request.hostIndex,
                                                      &request.state);
    });
    // The loaded library stays mapped; its file never outlives the call.
    std::filesystem::remove(library, ec);
    return CompileOutcome::Done;
}

} // namespace

// The span refers to a constant table that lives as long as the program, so callers may keep it
// and pointers to its rows.
std::span<const BuiltInRow> BuiltInModuleRows() noexcept { return kBuiltInRows; }

const char* NamedModuleName(NamedModule module) noexcept
{
    // The first row of a module wins: BackingTrack gives "Backing Track", not "Media Player".
    for (const NamedRow& row : kNamedRows)
        if (row.module == module)
            return row.name;
    // Reached for a value without a row, such as NamedModule::Count; the result is never null.
    return "";
}

const BuiltInRow* FindBuiltInRow(const juce::String& typeName) noexcept
{
    // Each row decides how its own names are compared: "sustainer" finds the Sustain row, which
    // ignores case, while "chain" does not find "Chain". The null test skips the unused second
    // name.
    for (const BuiltInRow& row : kBuiltInRows)
        for (const char* name : row.typeNames)
            if (name != nullptr && (row.ignoringCase ? typeName.equalsIgnoreCase(name) : typeName == name))
                return &row;
    return nullptr;
}

void InstallModuleConstructors(std::shared_ptr<const ModuleConstructors> table)
{
    // Calls already running keep the table they started with; only later lookups see the new one.
    std::lock_guard<std::mutex> hold(installedMutex);
    installed = std::move(table);
}

std::shared_ptr<const ModuleConstructors> InstalledModuleConstructors()
{
    std::lock_guard<std::mutex> hold(installedMutex);
    // An empty table is made and kept on the first request, or after a null was installed, so
    // callers can use the result without a null check.
    if (installed == nullptr)
        installed = std::make_shared<const ModuleConstructors>();
    return installed;
}

void SetModuleInterfaceFolder(std::string folder)
{
    // Takes effect with the next compilation; one that has already built its argument list is not
    // affected.
    std::lock_guard<std::mutex> hold(interfaceFolderMutex);
    interfaceFolder = std::move(folder);
}

std::string GetModuleInterfaceFolder()
{
    // Returns a copy made under the lock, so the caller's string does not change when another
    // thread sets a new folder.
    std::lock_guard<std::mutex> hold(interfaceFolderMutex);
    return interfaceFolder;
}

juce::String NotAvailableMessage(const juce::String& identifier)
{
    return "The " + identifier + " module isn't available yet.";
}

void StripQuotes(juce::String& text)
{
    // Works on the UTF-8 bytes. A quoted Foo has 5 bytes, of which 3 are kept from offset 1; two
    // quotes alone become an empty text, and a single quote is left as it is.
    const std::string bytes = text.toStdString();
    if (bytes.size() >= 2 && bytes.front() == '"' && bytes.back() == '"')
        text = juce::String::fromUTF8(bytes.data() + 1, static_cast<int>(bytes.size() - 2));
}

void LoadModuleState(TidewellModule& module, const LoadData& state)
{
    // The tree goes first, and raw bytes are used only when it is missing or rejected. With
    // neither present nothing is called, and the module keeps the state it was constructed with.
    const bool loaded = state.stateTree != nullptr && module.LoadState(state);
    if (!loaded && state.rawState != nullptr)
        module.LoadBinaryState(state.rawState, state.rawStateSize);
}

std::unique_ptr<Processor2> CreateBuiltInModule(ModuleAPI& api, const juce::String& typeName, const LoadData& state,
                                                TidewellEngine& engine, int hostIndex)
{
    // Unlike CreateModule this looks at the built-in table alone; special names, files and
    // plug-ins all give null here.
    const BuiltInRow* row = FindBuiltInRow(typeName);
    if (row == nullptr)
        return nullptr;
    // The local pointer keeps the table alive while constructor, a reference into it, is in use,
    // even if another table is installed meanwhile.
    const auto table = InstalledModuleConstructors();
    const auto& constructor = table->builtIn[static_cast<std::size_t>(row->module)];
    if (!constructor)
        return nullptr;
    // Guarded needs somewhere to write its message; here the text is discarded and null is the
    // only sign of failure.
    juce::String ignored;
    // The request is a temporary that ends with the call, so a constructor may copy its members
    // but must not keep a reference to the request itself.
    return Guarded(typeName, ignored, [&] { return constructor(ModuleRequest{api, engine, state, hostIndex}); });
}

std::unique_ptr<Processor2> CreateModule(ModuleAPI& api, TidewellEngine& engine,
                                         const juce::PluginDescription& description, const LoadData& state,
                                         int hostIndex, juce::String& error)
{
    // Holding the pointer here keeps the table valid for the whole call below, which takes it by
    // plain reference.
    const auto table = InstalledModuleConstructors();
    return CreateModule(*table, api, engine, description, state, hostIndex, error);
}

// The order of the steps decides what an ambiguous description becomes. A built-in or special name
// wins whatever the format says, and a description that no step claims is tried as a hosted
// plug-in.
std::unique_ptr<Processor2> CreateModule(const ModuleConstructors& table, ModuleAPI& api, TidewellEngine& engine,
                                         const juce::PluginDescription& description, const LoadData& state,
                                         int hostIndex, juce::String& error)
{
    const ModuleRequest request{api, engine, state, hostIndex};
    const juce::String& identifier = description.fileOrIdentifier;
    const juce::String& format = description.pluginFormatName;

    // 1. The built-in table.
    if (const BuiltInRow* row = FindBuiltInRow(identifier))
    {
        auto processor =
            ConstructOrNotAvailable(table.builtIn[static_cast<std::size_t>(row->module)], request, identifier, error);
        // A null alone does not end the search: a constructor that returns null without a message
        // lets the later steps try the same identifier.
        if (processor != nullptr)
            return processor;
    }
    // Text in error ends the call, whether the step above wrote it or the caller left it there.
    // The caller must therefore pass an empty error, or only built-in modules can be created.
    if (error.isNotEmpty())
        return nullptr;

    // 2. Special names.
    for (const NamedRow& named : kNamedRows)
        if (identifier == named.name)
            return ConstructOrNotAvailable(table.named[static_cast<std::size_t>(named.module)], request, identifier,
                                           error);
    // Matches the identifier; the test further down matches the format "Reverb" with any
    // identifier. Both make the same call.
    if (identifier == "Reverb")
        return HostedModuleOrNotAvailable(table.reverb, request, "Reverb", "Reverb", identifier, error, state);
    // Uses the same constructor as the sample banks of step 4, but with an empty File, so the
    // content has to come from the saved state.
    if (identifier == "Quenpler")
        return HostedModuleOrNotAvailable(table.sampleBank, request, "Quenpler", "Quenpler", identifier, error,
                                          juce::File(), state, engine.audioFormats.get());

    // 3. Module libraries.
    if (format == "Orvalis")
    {
        // The one case in this step that returns null without a message.
        if (identifier.isEmpty())
            return nullptr;
        // Text that is not rooted is passed on unchanged, since FileFor would turn it into an
        // empty path.
        const std::string path =
            (IsRooted(identifier) ? FileFor(identifier).getFullPathName() : identifier).toStdString();
        return Guarded(identifier, error, [&]() -> std::unique_ptr<Processor2> {
            return ModuleHostProcessor::LoadLibraryModule(&api, path.c_str(), path, hostIndex, &state);
        });
    }

    // 4. Sample banks, except for module wrappers' own descriptions.
    if (format != "NHX" && format != "EQX")
    {
        // A rooted .caf or .sfz path is taken here whatever its format, so a "LOOP" description
        // for "/loops/Beat.caf" becomes a sample bank and never reaches the loop step. Format
        // "SFZ" is accepted with any identifier, and one that is not rooted gives the constructor
        // an empty File.
        if (IsRootedWithExtension(identifier, ".caf") || IsRootedWithExtension(identifier, ".sfz") || format == "SFZ")
            return HostedModuleOrNotAvailable(table.sampleBank, request, identifier, FileNameOf(identifier), identifier,
                                              error, FileFor(identifier), state, engine.audioFormats.get());
    }

    // 5. Formats.
    if (format == "LOOP")
        return HostedModuleOrNotAvailable(table.loopPlayer, request, identifier, FileNameOf(identifier), identifier,
                                          error, engine, FileFor(identifier));
    // The file name serves as both name and descriptive name here, while banks and loops carry the
    // whole identifier as their name.
    if (format == "instrument")
        return HostedModuleOrNotAvailable(table.samplerInstrument, request, FileNameOf(identifier),
                                          FileNameOf(identifier), identifier, error, FileFor(identifier),
                                          engine.audioFormats.get());
    if (format == "Reverb")
        return HostedModuleOrNotAvailable(table.reverb, request, "Reverb", "Reverb", identifier, error, state);
    // Ends the search in every case: an unknown identifier of this format comes back as not
    // available and is not tried as a plug-in.
    if (format == "Built-in")
        return CreateBuiltInFormat(table, request, identifier, error);
    if (error.isNotEmpty())
        return nullptr;

    // 6. Skins.
    if (format == "Skin")
    {
        // Receives the result of a finished skin step, which is null when the skin or its plug-in
        // failed.
        std::unique_ptr<Processor2> skinned;
        if (CreateSkinnedPlugin(table, request, description, error, skinned) == SkinOutcome::Done)
            return skinned;
    }

    // 7. Scripts.
    if (IsRootedWithExtension(identifier, ".lua"))
    {
        const juce::File file = FileFor(identifier);
        // Lua scripts run with the FFI, that is as native code: only scripts of the "Lua"
        // folder are loaded, never one that a patch names elsewhere.
        if (!IsFileInUserDataFolder("Lua", file.getFullPathName().toStdString()))
        {
            // The refusal returns at once, so the path is not offered to the hosted plug-in step
            // either.
            error = "Lua script refused, it is not a file in the Lua folder: " + identifier;
            return nullptr;
        }
        return HostedModuleOrNotAvailable(table.script, request, identifier, file.getFileName(), identifier, error,
                                          file, state);
    }

    // 8. User C++ sources.
    if (identifier.endsWith(".cpp"))
    {
        // Only a source that does not exist lets the search go on. The ending is compared with its
        // case, so "Echo.CPP" is not treated as a source.
        std::unique_ptr<Processor2> compiled;
        if (CompileUserModule(request, identifier, error, compiled) == CompileOutcome::Done)
            return compiled;
    }

    // 9. Hosted plug-ins.
    std::unique_ptr<juce::AudioPluginInstance> instance = Instantiate(engine, description);
    // No earlier step claimed the description, so it is taken as a plug-in; an identifier that
    // means nothing ends here too, with the could-not-load message.
    if (instance == nullptr)
    {
        error = CouldNotLoadMessage(api, description);
        return nullptr;
    }
    // The two empty names mark a plain plug-in, in contrast to the skinned one that
    // CreateSkinnedPlugin wraps.
    return WrapInstance(table, request, std::move(instance), {{}, {}, description.manufacturerName}, identifier, error);
}

} // namespace ambrin
