#include "engine/modules/ModuleFactory.h"
#include "engine/core/LoadData.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/ModuleLibrary.h"
#include "engine/modules/TidewellModule.h"
#include "engine/player/TidewellEngine.h"
#include "formats/Notation.h"
#include "platform/UserDataFolder.h"
#include "tests/engine/modules/FactoryTestSupport.h"
#include "tests/engine/modules/fixtures/FixtureModuleLibrary.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace juce {
// The message loop's one step (juce_events defines it for every platform's loop).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace ambrin {

namespace {

using ambrin::test::Describe;
using ambrin::test::FakeMainAPI;
using ambrin::test::FakePluginFormat;
using ambrin::test::SandboxedMainAPI;
namespace fs = std::filesystem;

// A processor that remembers the row it was built for.
class ProbeProcessor : public ModuleHostProcessor
{
public:
    // Keeps the address of the request's state, not a copy, so that a test can check it is the
    // very object passed to CreateModule.
    ProbeProcessor(const ModuleRequest& r, int tag_, const juce::String& name_)
        : ModuleHostProcessor(&r.api, name_, name_, r.hostIndex), tag(tag_), state(&r.state), hostIndex(r.hostIndex)
    {
    }
    // Tells which constructor ran: the enum value for a built-in row, 1000 and up for a
    // NamedModule, -1 for a hosted plug-in.
    int tag;
    const LoadData* state;
    int hostIndex;
};

// A module that remembers which module constructor made it and with what.
class ProbeModule : public TidewellModule
{
public:
    ProbeModule(ModuleAPI& api_, std::string maker_) : TidewellModule(api_, 2), maker(std::move(maker_)) {}
    std::string maker;
    juce::String file;
    juce::String name;
    std::int64_t seed = 0;
    // Stays null when the constructor isn't handed a LoadData, which tells such kinds apart from
    // those that restore a state.
    const LoadData* state = nullptr;
    // The API the module was built on, which isn't the test's own but the one inside the processor
    // that hosts the module.
    ModuleAPI* onApi = nullptr;
};

// The result is a ProbeModule behind a base pointer, which is what allows the static_cast in the
// generatedCabinet probe.
std::unique_ptr<TidewellModule> Probe(ModuleAPI& api, const char* maker, juce::String file = {},
                                      const LoadData* state = nullptr)
{
    auto m = std::make_unique<ProbeModule>(api, maker);
    m->file = std::move(file);
    m->state = state;
    m->onApi = &api;
    return m;
}

// Every constructor registered, each leaving a trace of what it was given.
std::shared_ptr<ModuleConstructors> ProbeTable()
{
    // The table is shared rather than owned by one holder because InstallModuleConstructors keeps
    // a hold on it as well.
    auto t = std::make_shared<ModuleConstructors>();
    // The row is captured by value, so each constructor keeps its own module and name after the
    // loop has moved on.
    for (const BuiltInRow& row : BuiltInModuleRows())
        t->Register(row.module, [row](const ModuleRequest& r) {
            return std::make_unique<ProbeProcessor>(r, static_cast<int>(row.module), row.processorName);
        });
    // Walks the enum by number, which needs its values to run from 0 to Count without gaps. The
    // offset of 1000 keeps these tags apart from those of the built-in rows.
    for (int i = 0; i < static_cast<int>(NamedModule::Count); ++i)
        t->Register(static_cast<NamedModule>(i),
                    [i](const ModuleRequest& r) { return std::make_unique<ProbeProcessor>(r, 1000 + i, "named"); });
    t->sampleBank = [](ModuleAPI& api, const juce::File& f, const LoadData& s, juce::AudioFormatManager*) {
        return Probe(api, "sampleBank", f.getFullPathName(), &s);
    };
    t->loopPlayer = [](ModuleAPI& api, TidewellEngine&, const juce::File& f) {
        return Probe(api, "loopPlayer", f.getFullPathName());
    };
    t->samplerInstrument = [](ModuleAPI& api, const juce::File& f, juce::AudioFormatManager*) {
        return Probe(api, "samplerInstrument", f.getFullPathName());
    };
    t->reverb = [](ModuleAPI& api, const LoadData& s) { return Probe(api, "reverb", {}, &s); };
    t->cabinet = [](ModuleAPI& api, const LoadData& s) { return Probe(api, "cabinet", {}, &s); };
    t->impulseResponse = [](ModuleAPI& api, const juce::File& f) {
        return Probe(api, "impulseResponse", f.getFullPathName());
    };
    t->generatedCabinet = [](ModuleAPI& api, const juce::String& name, std::int64_t seed) {
        auto m = Probe(api, "generatedCabinet");
        static_cast<ProbeModule&>(*m).name = name;
        static_cast<ProbeModule&>(*m).seed = seed;
        return m;
    };
    t->script = [](ModuleAPI& api, const juce::File& f, const LoadData& s) {
        return Probe(api, "script", f.getFullPathName(), &s);
    };
    return t;
}

// Null means either that the processor hosts no module or that the module isn't a probe. The
// pointer is borrowed and is good only while the processor lives.
ProbeModule* ModuleOf(const std::unique_ptr<Processor2>& p)
{
    auto* host = dynamic_cast<ModuleHostProcessor*>(p.get());
    return host != nullptr ? dynamic_cast<ProbeModule*>(host->module) : nullptr;
}

class ModuleFactoryTest : public ::testing::Test
{
protected:
    std::unique_ptr<Processor2> Create(const juce::PluginDescription& d, const ModuleConstructors* t = nullptr)
    {
        // Needed before each call: text left from an earlier failure would make CreateModule
        // return at once for anything the table doesn't match.
        error.clear();
        // The 7 is the host index, and ProbeProcessor shows that it arrives unchanged.
        return CreateModule(t != nullptr ? *t : *table, api, engine, d, state, 7, error);
    }
    fs::path UserFolder(const std::string& name) { return GetUserDataFolder(name); }

    // The order of the members counts: the folder exists before the variable names it, and the
    // variable is set before the API and the engine are made.
    ambrin::test::TemporaryFolder dataHome;
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    FakeMainAPI api;
    TidewellEngine engine;
    LoadData state;
    std::shared_ptr<ModuleConstructors> table = ProbeTable();
    juce::String error;
};

// The built-in vocabulary: every type name, its case rule and its processor's name.
TEST_F(ModuleFactoryTest, EveryBuiltInTypeNameBuildsItsRowWithItsCaseRule)
{
    struct Row
    {
        const char* name;
        BuiltInModule module;
        bool ignoringCase;
        const char* processorName;
    };
    using M = BuiltInModule;
    // Several names may lead to one module and then share its processor name: both "MIDI Control"
    // and "MIDI Controller" give a processor called "MIDI Control". The third column says whether
    // the lookup ignores case for that name.
    const Row rows[] = {
        {"Chain", M::Chain, false, "Chain"},
        {"Lua", M::Lua, false, "Lua"},
        {"Remote", M::Remote, false, "Remote"},
        {"Dynamics", M::Dynamics, false, "Dynamics"},
        {"Chromatic", M::Chromatic, false, "Chromatic"},
        {"Vibrato", M::Vibrato, false, "Vibrato"},
        {"Sequencer", M::Sequencer, false, "Sequencer"},
        {"Arpeggiator", M::Arpeggiator, false, "Arpeggiator"},
        {"Shredder", M::Shredder, false, "Shredder"},
        {"Looper", M::Looper, false, "Looper"},
        {"LiveTrack", M::LiveTrack, false, "LiveTrack"},
        {"All Notes", M::AllNotes, false, "All Notes"},
        {"Viduvu", M::Viduvu, false, "Viduvu"},
        {"Umber AMP", M::UmberAmp, false, "Umber AMP"},
        {"AudioUnit:Effects/aumf,UM10,Qnby", M::UmberAmp, false, "Umber AMP"},
        {"Patch Settings", M::PatchSettings, false, "Patch Settings"},
        {"Keyboard", M::Keyboard, false, "Keyboard"},
        {"MIDI Control", M::MIDIControl, false, "MIDI Control"},
        {"MIDI Controller", M::MIDIControl, false, "MIDI Control"},
        {"Modulators", M::Modulators, false, "Modulators"},
        {"Modulation", M::Modulators, false, "Modulators"},
        {"VA Ladder", M::VALadder, false, "VA Ladder"},
        {"WOOG Filter", M::SynthFilter, false, "WOOG Filter"},
        {"Spectrum", M::Spectrum, false, "Spectrum"},
        {"mda Piano", M::PianoSynth, false, "MDA Piano"},
        {"MDA Piano", M::PianoSynth, false, "MDA Piano"},
        {"mda ePiano", M::EPianoSynth, false, "MDA E-Piano"},
        {"MDA E-Piano", M::EPianoSynth, false, "MDA E-Piano"},
        {"mda JX10", M::JX10, false, "JX10 AM Synth"},
        {"JX10 AM Synth", M::JX10, false, "JX10 AM Synth"},
        {"mda DX10", M::DX10Synth, false, "DX10 FM Synth"},
        {"DX10 FM Synth", M::DX10Synth, false, "DX10 FM Synth"},
        {"Bass Filter", M::BassFilter, true, "Bass Filter"},
        {"Pitch Filter", M::PitchFilter, true, "Pitch Filter"},
        {"Note Filter", M::PitchFilter, true, "Pitch Filter"},
        {"Scale Filter", M::ScaleFilter, true, "Scale Filter"},
        {"Strike Filter", M::StrikeFilter, true, "Strike Filter"},
        {"Sustain", M::Sustain, true, "Sustainer"},
        {"Sustainer", M::Sustain, true, "Sustainer"},
        {"Freeze", M::Freeze, true, "Freeze"},
        {"Transpose", M::Transpose, true, "Transposer"},
        {"Transposer", M::Transpose, true, "Transposer"},
        {"XY Pad", M::XYPad, true, "XY Pad"},
        {"Temperament", M::Temperament, true, "Temperament"},
        {"Retuning", M::Retuning, true, "Retuning"},
        {"Microtonal", M::Retuning, true, "Retuning"},
        {"Code", M::Code, true, "Code"},
        {"Test Synth", M::Strings, true, "Test Synth"},
        {"Poly Tuner", M::PolyTuner, true, "Poly Tuner"},
        {"Chord Wheel", M::ChordWheel, true, "Chord Wheel"},
        {"Virelo 2", M::Virelo2, true, "Virelo 3"},
        {"Virelo 3", M::Virelo2, true, "Virelo 3"},
        {"Dunmere 2", M::Dunmere2, true, "Dunmere 2"},
        {"Ambrin", M::Sorrel1, true, "Ambrin"},
        {"Virelo HEX", M::HexGuitar, true, "Virelo HEX"},
        {"Halvard", M::Halvard, true, "Halvard"},
        {"Mute", M::Mute, false, "Mute"},
        {"Microphone", M::Microphone, false, "Microphone"},
        {"Record Wav", M::RecordWav, false, "Record Wav"},
        {"Clean Drive", M::Overdrive, false, "Clean Drive"},
        {"Tube Amp", M::TubeAmp, false, "Tube Amp"},
        {"Tube Amp (HQ)", M::TubeAmp, false, "Tube Amp"},
        {"Delay", M::Delay, false, "Delay"},
        {"Flanger", M::Flanger, false, "Flanger"},
        {"Chorus", M::Chorus, false, "Chorus"},
        {"Harmonics", M::UmberHarmonics, false, "Harmonics"},
        {"Bow MOD", M::UmberRoam, false, "Bow MOD"},
        {"Whammy", M::UmberWhammy, false, "Whammy"},
        {"Umber Expressor", M::UmberExpressor, false, "Umber Expressor"},
        {"RadovUdur", M::RadovUdur, false, "RadovUdur"},
    };
    // Collects the modules reached by the rows. Its size must equal the enum's Count, so a new
    // built-in module fails this test until it gets a row here.
    std::set<BuiltInModule> covered;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        covered.insert(row.module);
        const BuiltInRow* found = FindBuiltInRow(row.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->module, row.module);
        EXPECT_EQ(juce::String(found->processorName), row.processorName);

        auto p = Create(Describe(row.name, "Built-in"));
        auto* probe = dynamic_cast<ProbeProcessor*>(p.get());
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->tag, static_cast<int>(row.module));
        EXPECT_EQ(probe->hostIndex, 7);
        EXPECT_EQ(probe->state, &state);

        // For "Chain" the variants are "chain" and "CHAIN". They go in without a format, while the
        // exact name above goes in as "Built-in".
        for (const juce::String& variant : {juce::String(row.name).toLowerCase(), juce::String(row.name).toUpperCase()})
        {
            if (variant == row.name)
                continue;
            auto other = Create(Describe(variant));
            if (row.ignoringCase)
            {
                auto* same = dynamic_cast<ProbeProcessor*>(other.get());
                ASSERT_NE(same, nullptr) << variant;
                EXPECT_EQ(same->tag, static_cast<int>(row.module)) << variant;
            }
            else
            {
                // A name in the wrong case isn't reported as an unavailable module. It goes on to
                // the attempt to load a hosted plug-in, and the error is the one from there.
                EXPECT_EQ(other, nullptr) << variant;
                EXPECT_EQ(error, "Could not load \"" + variant + "\"") << variant;
            }
        }
    }
    EXPECT_EQ(covered.size(), static_cast<std::size_t>(BuiltInModule::Count));
    EXPECT_EQ(BuiltInModuleRows().size(), static_cast<std::size_t>(BuiltInModule::Count));
    // "Mixer" is a name the factory knows, as the next test shows, but it has no row in this
    // table.
    EXPECT_EQ(FindBuiltInRow("Mixer"), nullptr);
    EXPECT_EQ(FindBuiltInRow("dynamics"), nullptr);
}

TEST_F(ModuleFactoryTest, BuiltInNamesWithoutAConstructorAreNotAvailableYet)
{
    // With no constructor registered, the names are still recognised. They end in a message of
    // their own instead of being tried as plug-ins.
    const ModuleConstructors empty;
    for (const char* name : {"Vibrato", "sustain", "Mixer", "Reverb", "Quenpler", "Media Player", "Network"})
    {
        EXPECT_EQ(Create(Describe(name), &empty), nullptr) << name;
        // The message repeats the name as it was asked for, so "sustain" stays in lower case and
        // isn't turned into the row's "Sustainer".
        EXPECT_EQ(error, NotAvailableMessage(name)) << name;
    }
    EXPECT_EQ(NotAvailableMessage("2_5"), "The 2_5 module isn't available yet.");
}

TEST_F(ModuleFactoryTest, BuiltInFormatGivesCabinetsReverbsAndNumberedKinds)
{
    // A numbered identifier is a kind, an underscore and a second number. Kind 100 gives a reverb,
    // which also receives the saved state.
    auto reverb = Create(Describe("100_7", "Built-in"));
    ASSERT_NE(ModuleOf(reverb), nullptr);
    EXPECT_EQ(ModuleOf(reverb)->maker, "reverb");
    EXPECT_EQ(ModuleOf(reverb)->state, &state);
    EXPECT_EQ(reverb->GetName(), "Reverb");

    // Kind 1 gives a generated cabinet, and the number after the underscore becomes its seed:
    // "1_12345" arrives as 12345.
    auto cabinet = Create(Describe("1_12345", "Built-in"));
    ASSERT_NE(ModuleOf(cabinet), nullptr);
    EXPECT_EQ(ModuleOf(cabinet)->maker, "generatedCabinet");
    EXPECT_EQ(ModuleOf(cabinet)->name, "My Cab");
    EXPECT_EQ(ModuleOf(cabinet)->seed, 12345);
    EXPECT_EQ(cabinet->GetName(), "Cabinet");
    // The module is built on the new processor's own API.
    EXPECT_EQ(ModuleOf(cabinet)->onApi, &static_cast<ModuleHostProcessor&>(*cabinet).api);

    auto restored = Create(Describe("Cabinet", "Built-in"));
    ASSERT_NE(ModuleOf(restored), nullptr);
    EXPECT_EQ(ModuleOf(restored)->maker, "cabinet");

    // In the "Built-in" format, an identifier that is the path of an existing file is taken for an
    // impulse response. The processor is then named after the file, while its description reads
    // "Cabinet".
    const fs::path ir = dataHome / "Room.wav";
    ambrin::test::writeFile(ir, "RIFF");
    auto fromFile = Create(Describe(ir.string(), "Built-in"));
    ASSERT_NE(ModuleOf(fromFile), nullptr);
    EXPECT_EQ(ModuleOf(fromFile)->maker, "impulseResponse");
    EXPECT_EQ(fromFile->GetName(), "Room.wav");
    EXPECT_EQ(static_cast<Effect&>(*fromFile).description, "Cabinet");

    // Near misses of the accepted forms: another kind, a seed of 0, a missing half, a number too
    // large for 64 bits, a path without a file, a plain word. With this format they all end as
    // unavailable and aren't tried as hosted plug-ins.
    for (const char* id : {"2_5", "1_0", "1", "_5", "", "1_99999999999999999999", "/no/such.wav", "Amp"})
    {
        EXPECT_EQ(Create(Describe(id, "Built-in")), nullptr) << id;
        EXPECT_EQ(error, NotAvailableMessage(id)) << id;
    }
}

TEST_F(ModuleFactoryTest, DecisionOrderOfSpecialNamesFilesAndFormats)
{
    struct Case
    {
        const char* identifier;
        const char* format;
        const char* maker; // module constructor, or "named" for a processor constructor
        const char* name;  // processor name
        const char* descriptiveName;
    } cases[] = {
        {"Reverb", "", "reverb", "Reverb", "Reverb"},
        {"anything", "Reverb", "reverb", "Reverb", "Reverb"},
        {"Quenpler", "", "sampleBank", "Quenpler", "Quenpler"},
        {"/banks/Strings.sfz", "", "sampleBank", "/banks/Strings.sfz", "Strings.sfz"},
        {"/banks/Strings.SFZ", "", "sampleBank", "/banks/Strings.SFZ", "Strings.SFZ"},
        {"/banks/Strings.sfz/part", "", "sampleBank", "/banks/Strings.sfz/part", "part"},
        {"/banks/Bank.caf", "LOOP", "sampleBank", "/banks/Bank.caf", "Bank.caf"},
        {"Strings.sfz", "SFZ", "sampleBank", "Strings.sfz", "Strings.sfz"},
        {"/loops/Beat.wav", "LOOP", "loopPlayer", "/loops/Beat.wav", "Beat.wav"},
        {"/inst/Harp.txt", "instrument", "samplerInstrument", "Harp.txt", "Harp.txt"},
        {"Backing Track", "", "named", "named", "named"},
        {"Media Player", "Built-in", "named", "named", "named"},
        {"Latency Measure", "", "named", "named", "named"},
        {"Vivivadovo", "", "named", "named", "named"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.identifier);
        auto p = Create(Describe(c.identifier, c.format));
        ASSERT_NE(p, nullptr) << error;
        EXPECT_EQ(p->GetName(), c.name);
        EXPECT_EQ(static_cast<Effect&>(*p).description, c.descriptiveName);
        if (juce::String(c.maker) == "named")
            EXPECT_NE(dynamic_cast<ProbeProcessor*>(p.get()), nullptr);
        else
            EXPECT_EQ(ModuleOf(p)->maker, c.maker);
    }
    // Quenpler goes to the sample bank constructor without a file. The temporary processor lives
    // to the end of the statement, so reading through the borrowed pointer is allowed here.
    EXPECT_EQ(ModuleOf(Create(Describe("Quenpler")))->file, "");
    // Equal tags mean that the two names lead to one and the same constructor.
    EXPECT_EQ(dynamic_cast<ProbeProcessor&>(*Create(Describe("Backing Track"))).tag,
              dynamic_cast<ProbeProcessor&>(*Create(Describe("Media Player"))).tag);
}

TEST_F(ModuleFactoryTest, NamesThatAreNotSampleBanksGoOnToTheHostedPluginAttempt)
{
    // Each pair misses a rule narrowly: a bare bank name without the format, a bank path whose
    // format rules the sample bank out, and built-in names in the wrong case.
    for (auto [id, format] :
         {std::pair{"Strings.sfz", ""}, std::pair{"/banks/Strings.sfz", "NHX"}, std::pair{"/banks/Strings.sfz", "EQX"},
          std::pair{"dynamics", ""}, std::pair{"mute", "VST3"}})
    {
        EXPECT_EQ(Create(Describe(id, format)), nullptr) << id;
        EXPECT_EQ(error, "Could not load \"" + juce::String(id) + "\"") << id;
    }
    // When the description has a name, the message shows it in place of the identifier.
    EXPECT_EQ(Create(Describe("Strings.sfz", "", "Strings")), nullptr);
    EXPECT_EQ(error, "Could not load \"Strings\"");

    SandboxedMainAPI sandboxed;
    // A separate string, since this call bypasses Create in order to pass the sandboxed API. Only
    // the beginning is compared, so the closing part of the message is free to change.
    juce::String text;
    EXPECT_EQ(CreateModule(*table, sandboxed, engine, Describe("x", "", "Amp"), state, 7, text), nullptr);
    EXPECT_TRUE(text.startsWith("Could not load \"Amp\". For much better compatibility, please use the "
                                "non-sandboxed version from " +
                                juce::String(kMakerWebAddress) + ". The reason for this issue"))
        << text;
}

TEST_F(ModuleFactoryTest, AnErrorTextOnEntryEndsTheCallUnlessTheTableMatches)
{
    // "Unknown" comes back with the old text untouched, while "Chain" is still built: the table is
    // consulted before the text is looked at.
    error = "earlier";
    EXPECT_EQ(CreateModule(*table, api, engine, Describe("Unknown"), state, 7, error), nullptr);
    EXPECT_EQ(error, "earlier");
    EXPECT_NE(CreateModule(*table, api, engine, Describe("Chain"), state, 7, error), nullptr);

    // An empty identifier in this format fails without a message, so a caller has to test the
    // pointer and not the text.
    EXPECT_EQ(Create(Describe("", "Orvalis")), nullptr);
    EXPECT_EQ(error, "");
}

TEST_F(ModuleFactoryTest, ConstructorExceptionsComeBackAsNullAndAMessage)
{
    // Three ways to fail: an exception with a message, a thrown value that has none, and a null
    // result. Only the first adds its text after a colon; the other two give the same plain
    // sentence.
    auto throwing = ProbeTable();
    throwing->Register(BuiltInModule::Chain,
                       [](const ModuleRequest&) -> std::unique_ptr<Processor2> { throw std::runtime_error("boom"); });
    throwing->reverb = [](ModuleAPI&, const LoadData&) -> std::unique_ptr<TidewellModule> { throw 42; };
    throwing->cabinet = [](ModuleAPI&, const LoadData&) { return std::unique_ptr<TidewellModule>(); };

    EXPECT_EQ(Create(Describe("Chain"), throwing.get()), nullptr);
    EXPECT_EQ(error, "Could not create the Chain module: boom");
    EXPECT_EQ(Create(Describe("100_7", "Built-in"), throwing.get()), nullptr);
    EXPECT_EQ(error, "Could not create the 100_7 module");
    EXPECT_EQ(Create(Describe("Cabinet", "Built-in"), throwing.get()), nullptr);
    EXPECT_EQ(error, "Could not create the Cabinet module");

    // CreateBuiltInModule takes no table and works from the installed one. An exception inside a
    // constructor comes out of it as null, and the names keep their case rule.
    InstallModuleConstructors(throwing);
    EXPECT_EQ(CreateBuiltInModule(api, "Chain", state, engine, 3), nullptr);
    EXPECT_NE(CreateBuiltInModule(api, "Lua", state, engine, 3), nullptr);
    EXPECT_EQ(CreateBuiltInModule(api, "lua", state, engine, 3), nullptr);
    // Null takes the installed table away again, after which a name that worked a moment ago gives
    // null. It also keeps the throwing table from reaching later tests.
    InstallModuleConstructors(nullptr);
    EXPECT_EQ(CreateBuiltInModule(api, "Lua", state, engine, 3), nullptr);
}

TEST_F(ModuleFactoryTest, StripQuotesRemovesOneEnclosingPair)
{
    // Quotes go only as a pair and only once: a lone quote stays, a doubled pair loses its outer
    // one, and two quotes with nothing between them leave empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"\"Amp\"", "Amp"}, {"\"\"", ""}, {"\"", "\""}, {"\"\"Amp\"\"", "\"Amp\""}, {"Amp\"", "Amp\""}, {"", ""},
    };
    for (auto [in, out] : cases)
    {
        juce::String text = in;
        StripQuotes(text);
        EXPECT_EQ(text, out) << in;
    }
}

TEST_F(ModuleFactoryTest, LuaScriptsLoadOnlyFromTheLuaFolder)
{
    const fs::path inside = UserFolder("Lua") / "Notes.lua";
    ambrin::test::writeFile(inside, "-- script");
    auto p = Create(Describe(inside.string()));
    ASSERT_NE(ModuleOf(p), nullptr) << error;
    EXPECT_EQ(ModuleOf(p)->maker, "script");
    EXPECT_EQ(ModuleOf(p)->file, juce::String(inside.string()));
    EXPECT_EQ(ModuleOf(p)->state, &state);
    EXPECT_EQ(p->GetName(), juce::String(inside.string()));
    EXPECT_EQ(static_cast<Effect&>(*p).description, "Notes.lua");

    ambrin::test::TemporaryFolder elsewhere;
    const fs::path outside = elsewhere / "Evil.lua";
    ambrin::test::writeFile(outside, "os.execute('x')");
    const fs::path link = UserFolder("Lua") / "Link.lua";
    // The link lies in the Lua folder but its target doesn't. It is refused like the target
    // itself, so the place is judged after links are resolved.
    fs::create_symlink(outside, link);
    for (const fs::path& refused :
         {outside, link, UserFolder("Lua") / ".." / ".." / "Evil.lua", UserFolder("Lua") / "Missing.lua"})
    {
        EXPECT_EQ(Create(Describe(refused.string())), nullptr) << refused;
        EXPECT_EQ(error, "Lua script refused, it is not a file in the Lua folder: " + juce::String(refused.string()));
    }
}

TEST_F(ModuleFactoryTest, ModuleLibrariesLoadFromTheModuleFoldersWithDylibNamesMeaningSo)
{
    SetModuleLibraryFolders({"Developer"});
    // The file on disk is a .so, while the description below asks for a .dylib of the same name.
    // The load has to find the one through the other.
    const fs::path library = UserFolder("Developer") / "Fixture.so";
    fs::copy_file(FIXTURE_MODULE_LIBRARY, library);
    FixtureLibraryLog log;
    // The raw state carries the address of the log, and the fixture library counts the modules it
    // creates there. The log must therefore outlive each module made from that library.
    state.rawState = reinterpret_cast<const std::uint8_t*>(&log);
    state.rawStateSize = sizeof log;

    const std::string asWritten = (UserFolder("Developer") / "Fixture.dylib").string();
    auto p = Create(Describe(asWritten, "Orvalis"));
    auto* host = dynamic_cast<ModuleHostProcessor*>(p.get());
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host->module, nullptr) << api.message;
    EXPECT_EQ(log.created, 1);
    // The processor keeps the name as it was written, with .dylib, although another file was
    // loaded.
    EXPECT_EQ(p->GetName(), juce::String(asWritten));

    ambrin::test::TemporaryFolder elsewhere;
    const fs::path outside = elsewhere / "Fixture.so";
    fs::copy_file(FIXTURE_MODULE_LIBRARY, outside);
    auto refused = Create(Describe(outside.string(), "Orvalis"));
    // A refused library differs from a refused script: a processor does come back, but it holds no
    // module, and the reason goes to the API's message instead of the error string. The unchanged
    // count shows that the library's constructor didn't run.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(static_cast<ModuleHostProcessor&>(*refused).module, nullptr);
    EXPECT_NE(api.message.find("refused"), std::string::npos) << api.message;
    EXPECT_EQ(log.created, 1);
    // Lets the module go while its folder setting is still in force, and only then clears the
    // setting.
    p.reset();
    SetModuleLibraryFolders({});
}

// Runs the messages waiting for the message thread (the calling one).
void ServeMessages()
{
    // Passing true makes the call return false once nothing is pending, so the loop ends instead
    // of waiting for a new message.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// Hosted plug-ins through the engine's plug-in formats, and skins that dress them.
class HostedPluginTest : public ModuleFactoryTest
{
protected:
    HostedPluginTest()
    {
        // Made with a plain new because addFormat takes ownership.
        auto* format = new FakePluginFormat();
        // The vector belongs to this derived fixture and is gone before the engine is, so no
        // instance may be requested during teardown.
        format->requests = &requests;
        engine.pluginFormats->addFormat(format);
        engine.sampleRate = 44100;
        engine.blockSize = 128;
        // Notes the names and the instance's own name, then drops the instance on return. A test
        // that reads names or wrapped therefore sees the last hosted load.
        table->hostedPlugin = [this](const ModuleRequest& r, std::unique_ptr<juce::AudioPluginInstance> instance,
                                     const HostedPluginNames& n) -> std::unique_ptr<Processor2> {
            names = n;
            wrapped = instance->getName();
            return std::make_unique<ProbeProcessor>(r, -1, "hosted");
        };
        juce::PluginDescription amp = Describe("good-amp", "FAKE", "Great Amp");
        amp.manufacturerName = "Acme";
        engine.pluginLists[1].addType(amp);
        juce::PluginDescription piano = Describe("good-piano", "FAKE", "Piano");
        piano.isInstrument = true;
        engine.pluginLists[0].addType(piano);
        // Listed in the catalogue, but its identifier doesn't begin with "good". It can be found
        // and then fails to instantiate, which is a different failure from not being found.
        engine.pluginLists[1].addType(Describe("broken", "FAKE", "Broken Box"));
    }

    void WriteSkin(const std::string& file, const std::string& text)
    {
        ambrin::test::writeFile(UserFolder("Skins") / file, text);
    }

    // Makes the test's thread the JUCE message thread. As a member it is set up before the
    // constructor's body registers the format.
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<FakePluginFormat::Request> requests;
    HostedPluginNames names;
    juce::String wrapped;
};

TEST_F(HostedPluginTest, PlainPluginsInstantiateAtTheEnginesRateAndBlock)
{
    juce::PluginDescription d = Describe("good-synth", "FAKE", "Synth");
    d.manufacturerName = "Maker";
    auto p = Create(d);
    ASSERT_NE(dynamic_cast<ProbeProcessor*>(p.get()), nullptr) << error;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rate, 44100.0);
    EXPECT_EQ(requests[0].block, 128);
    // Plug-in name and skin name are filled only when a skin led to the plug-in. The manufacturer
    // comes from the description in both cases.
    EXPECT_EQ(names.pluginName, "");
    EXPECT_EQ(names.skinName, "");
    EXPECT_EQ(names.manufacturer, "Maker");

    EXPECT_EQ(Create(Describe("bad", "FAKE", "Bad Box")), nullptr);
    EXPECT_EQ(error, "Could not load \"Bad Box\"");

    // A table without a hosting constructor gives the unavailable message, and that one shows the
    // identifier "good-synth", not the name "Synth".
    ModuleConstructors withoutHosting;
    EXPECT_EQ(Create(d, &withoutHosting), nullptr);
    EXPECT_EQ(error, NotAvailableMessage("good-synth"));
}

TEST_F(HostedPluginTest, ALoadWaitingForTheMessageThreadGivesUpWhenAskedToExit)
{
    // Off the message thread the instance is made there; here the message thread is busy (as
    // at shut-down, when it waits for the load) and never serves the request.
    struct Loader : juce::Thread
    {
        explicit Loader(std::function<std::unique_ptr<Processor2>()> c) : juce::Thread("loadpatchthread"), create(c) {}
        void run() override
        {
            made = create();
            ended = true;
        }
        std::function<std::unique_ptr<Processor2>()> create;
        std::unique_ptr<Processor2> made;
        std::atomic<bool> ended{false};
    } loader([this] { return Create(Describe("good-synth", "FAKE", "Synth")); });
    loader.startThread();
    // Gives the load time to post its request and start waiting. This thread is the message thread
    // and dispatches nothing meanwhile, so the load can't have finished.
    juce::Thread::sleep(100);
    EXPECT_FALSE(loader.ended.load()) << "the load waits for the message thread";
    // The request to exit is the only thing that can end the wait now, since no message is served
    // before the three seconds are up.
    loader.signalThreadShouldExit();
    const bool stopped = loader.waitForThreadToExit(3000);
    if (!stopped) // the fault: the load waits on; serve it so that the test can end
        while (!loader.waitForThreadToExit(10))
            ServeMessages();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(loader.made, nullptr);
    // The load gave up before the format was asked for anything.
    EXPECT_TRUE(requests.empty());

    // Served later, the instance is made and let go on the message thread.
    ServeMessages();
    // The posted request outlives the load that gave up on it. It still runs once messages are
    // dispatched and reaches the format, though nobody takes the instance any more.
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(HostedPluginTest, SkinsDressTheirPluginFromTheCatalogue)
{
    // A skin's text has its own name before the colon and the plug-in's name after it, quoted when
    // it contains a space.
    WriteSkin("Amps/Blue.skin", "Blue : \"Great Amp\"");
    WriteSkin("Keys.skin", "Ivory : Piano");
    auto amp = Create(Describe("Skins/Amps/Blue.skin", "Skin", "Amps/Blue"));
    ASSERT_NE(amp, nullptr) << error;
    // The plug-in is looked up by name in the engine's lists: "Great Amp" leads to the entry
    // "good-amp". The name passed on is the skin description's "Amps/Blue", while the manufacturer
    // is taken from the entry found.
    EXPECT_EQ(requests.back().identifier, "good-amp");
    EXPECT_EQ(names.pluginName, "Amps/Blue");
    EXPECT_EQ(names.skinName, "Blue");
    EXPECT_EQ(names.manufacturer, "Acme");
    EXPECT_EQ(wrapped, "Great Amp");

    // Piano stands in list 0 and Great Amp in list 1, so the lookup isn't limited to one category.
    ASSERT_NE(Create(Describe("Skins/Keys.skin", "Skin", "Keys")), nullptr) << error;
    EXPECT_EQ(wrapped, "Piano");
}

TEST_F(HostedPluginTest, SkinFailuresCarryTheirMessages)
{
    WriteSkin("Gone.skin", "Gone : \"Missing Amp\"");
    WriteSkin("Broken.skin", "Cracked : \"Broken Box\"");
    WriteSkin("Plain.skin", "Just a word");
    // The text is valid and names a plug-in that exists, so only the file's place can be the cause
    // of the failures below.
    ambrin::test::writeFile(dataHome / "Outside.skin", "Blue : \"Great Amp\"");
    struct Case
    {
        std::string identifier;
        const char* message;
    } cases[] = {
        {"Skins/Absent.skin", "Error loading skin file"},
        {"../Outside.skin", "Error loading skin file"},
        {"Skins/../../Outside.skin", "Error loading skin file"},
        {(dataHome / "Outside.skin").string(), "Error loading skin file"},
        {"Skins/Gone.skin", "This patch could not be loaded, since MISSING AMP has not been installed."},
        {"Skins/Broken.skin", "Could not find skinned plugin: broken"},
        {"Skins/Plain.skin", "Could not load \"Plain\""},
    };
    for (const Case& c : cases)
    {
        const std::string& id = c.identifier;
        // The same display name goes in for every case, but only the last message makes use of it.
        EXPECT_EQ(Create(Describe(id, "Skin", "Plain")), nullptr) << id;
        EXPECT_EQ(error, c.message) << id;
    }
}

// User module sources compiled by a stand-in "gcc" first on the search path.
class CompiledModuleTest : public ModuleFactoryTest
{
protected:
    CompiledModuleTest()
    {
        SetModuleLibraryFolders({"Developer"});
        SetModuleInterfaceFolder("/interface");
        fs::create_directories(bin.path());
        ambrin::test::writeFile(UserFolder("Developer") / "Echo.cpp", "// module");
        state.rawState = reinterpret_cast<const std::uint8_t*>(&log);
        state.rawStateSize = sizeof log;
    }
    ~CompiledModuleTest() override
    {
        SetModuleLibraryFolders({});
        SetModuleInterfaceFolder(previousInterface);
    }

    // A compiler that records its arguments, prints output, writes the fixture library to its
    // output when it succeeds, and exits with code.
    void FakeCompiler(const std::string& output, int code)
    {
        // The script takes the place of the compiler by its name alone, so it must be called
        // exactly "gcc".
        const fs::path script = bin / "gcc";
        // Writes each argument on a line of its own and replaces the record of the run before.
        std::string text = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile.string() + "'\n";
        // The text is placed in single quotes and serves as printf's format, so it may hold
        // neither a quote nor a percent sign.
        if (!output.empty())
            text += "printf '" + output + "'\n";
        // Steps through the arguments up to -o and copies the fixture library to the path that
        // follows, as a compiler would leave its result there.
        if (code == 0)
            text += "while [ \"$1\" != -o ]; do shift; done\ncp '" + std::string(FIXTURE_MODULE_LIBRARY) + "' \"$2\"\n";
        text += "exit " + std::to_string(code) + "\n";
        ambrin::test::writeFile(script, text);
        // A newly written file isn't executable, and without this the script couldn't be started.
        fs::permissions(script, fs::perms::owner_all);
    }
    std::vector<std::string> Arguments()
    {
        std::vector<std::string> lines;
        std::istringstream in(ambrin::test::readFile(argsFile));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Counts hidden entries as well, so a library left behind under its dotted name would show up
    // as a second file.
    std::size_t FilesInDeveloperFolder()
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(UserFolder("Developer")), {}));
    }

    // Initialised before the constructor's body runs, so it holds the folder that was set before
    // this fixture changed it.
    std::string previousInterface = GetModuleInterfaceFolder();
    ambrin::test::TemporaryFolder bin;
    fs::path argsFile = bin / "arguments";
    // The folder with the script comes first and wins over an installed gcc. The system folders
    // stay on the path because the script itself needs cp.
    ambrin::test::ScopedEnvironment path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
    FixtureLibraryLog log;
};

TEST_F(CompiledModuleTest, CompilerArgumentsAndFailures)
{
    // On failure, whatever the compiler printed becomes the error text as it is.
    FakeCompiler("E", 1);
    EXPECT_EQ(Create(Describe("Echo.cpp")), nullptr);
    EXPECT_EQ(error, "E");
    const std::vector<std::string> args = Arguments();
    // The count has to be right before index 7 is used.
    ASSERT_EQ(args.size(), 9u);
    // The compiler is given the resolved absolute path even though the description held just a
    // file name. The library's name isn't known beforehand, so args[7] is compared with itself
    // here and checked by its parts below.
    const fs::path source = fs::canonical(UserFolder("Developer") / "Echo.cpp");
    const std::vector<std::string> expected = {"-shared",       "-fPIC", "-std=c++17", "-O0",     "-I/interface",
                                               source.string(), "-o",    args[7],      "-lstdc++"};
    EXPECT_EQ(args, expected);
    const fs::path library = args[7];
    EXPECT_EQ(library.parent_path(), source.parent_path());
    EXPECT_EQ(library.extension(), ".so");
    // A result of 0 from rfind with start 0 means that the name begins with this text.
    EXPECT_EQ(library.filename().string().rfind(".module-", 0), 0u) << library;
    EXPECT_FALSE(fs::exists(library));

    FakeCompiler("", 1);
    error = "";
    // The full path is accepted as well as the bare file name. A compiler that fails without
    // printing anything leaves the error empty.
    EXPECT_EQ(Create(Describe(source.string())), nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(FilesInDeveloperFolder(), 1u);
    EXPECT_EQ(log.created, 0);
}

TEST_F(CompiledModuleTest, ASuccessfulCompileLoadsTheModuleAndDeletesTheLibrary)
{
    FakeCompiler("", 0);
    auto first = Create(Describe("Echo.cpp"));
    auto* host = dynamic_cast<ModuleHostProcessor*>(first.get());
    ASSERT_NE(host, nullptr) << error;
    EXPECT_NE(host->module, nullptr) << api.message;
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(first->GetName(), juce::String(fs::canonical(UserFolder("Developer") / "Echo.cpp").string()));
    const std::string firstLibrary = Arguments()[7];
    // The module above is in use although its file is gone already. On Linux a loaded library
    // stays mapped after its file has been deleted.
    EXPECT_FALSE(fs::exists(firstLibrary));

    auto second = Create(Describe("Echo.cpp"));
    ASSERT_NE(second, nullptr);
    // The first module is still alive here. A fresh file name for each compile keeps the loader
    // from taking the second library for the one it has already loaded.
    EXPECT_NE(Arguments()[7], firstLibrary);
    EXPECT_EQ(FilesInDeveloperFolder(), 1u);
}

TEST_F(CompiledModuleTest, SourcesOutsideTheDeveloperFolderAreNeverCompiled)
{
    // This compiler would succeed, so the missing record of arguments at the end shows that it was
    // never started.
    FakeCompiler("", 0);
    ambrin::test::TemporaryFolder elsewhere;
    ambrin::test::writeFile(elsewhere / "Evil.cpp", "// downloaded");
    ambrin::test::writeFile(dataHome / "Evil.cpp", "// beside the user data folder");
    // The first link lies in the Developer folder but leads out of it. The second one stays inside
    // but leads to a file that isn't .cpp. Both the place and the extension are thus judged on the
    // target.
    fs::create_symlink(elsewhere / "Evil.cpp", UserFolder("Developer") / "Link.cpp");
    ambrin::test::writeFile(UserFolder("Developer") / "NotSource.txt", "");
    fs::create_symlink(UserFolder("Developer") / "NotSource.txt", UserFolder("Developer") / "Text.cpp");
    // From the Developer folder, "../../Evil.cpp" climbs to the copy written into dataHome, so the
    // refused path does name an existing file.
    for (const std::string& id : {(elsewhere / "Evil.cpp").string(), std::string("../../Evil.cpp"),
                                  std::string("Link.cpp"), std::string("Text.cpp")})
    {
        EXPECT_EQ(Create(Describe(id)), nullptr) << id;
        EXPECT_EQ(error, "Module source refused, it is not a .cpp file in the Developer folder: " + juce::String(id));
    }
    EXPECT_FALSE(fs::exists(argsFile));

    // A source that does not exist is tried as a hosted plug-in.
    EXPECT_EQ(Create(Describe("Missing.cpp", "", "Missing")), nullptr);
    EXPECT_EQ(error, "Could not load \"Missing\"");
    EXPECT_FALSE(fs::exists(argsFile));
}

TEST_F(CompiledModuleTest, ACompilerThatCannotStartLeavesTheErrorText)
{
    // Leaves only the bin folder on the path, and this test puts no script there, so there is no
    // gcc to start. The fixture's own path returns at the end of the test.
    ambrin::test::ScopedEnvironment noCompiler{"PATH", bin.path().string()};
    EXPECT_EQ(Create(Describe("Echo.cpp")), nullptr);
    // No compiler ran, so there was no output to report. Only the null result tells that the load
    // failed.
    EXPECT_EQ(error, "");
    EXPECT_EQ(FilesInDeveloperFolder(), 1u);
}

} // namespace

namespace {

// The real compiler against the shipped interface header: a module source of the Developer
// folder becomes a module of the running program.
TEST_F(ModuleFactoryTest, TheSystemCompilerBuildsAUserModuleAgainstTheShippedHeader)
{
    if (!fs::exists("/usr/bin/gcc"))
        GTEST_SKIP() << "no gcc";
    SetModuleLibraryFolders({"Developer"});
    // The interface folder isn't set in this test, so the include has to be found through the
    // default one. The source exports a creating and a destroying function, which lets the library
    // delete the objects it has made itself.
    ambrin::test::writeFile(UserFolder("Developer") / "Wide.cpp", R"(#include "Orvalis.h"
class Wide : public TidewellModule
{
public:
    explicit Wide(ModuleAPI& api) : TidewellModule(api, 61) {}
};
ORVALIS_EXPORT TidewellModule* CreateOrvalisModule(ModuleAPI* api, const LoadData*) { return new Wide(*api); }
ORVALIS_EXPORT void DestroyOrvalisModule(TidewellModule* module) { delete module; }
)");
    auto p = Create(Describe("Wide.cpp"));
    auto* host = dynamic_cast<ModuleHostProcessor*>(p.get());
    ASSERT_NE(host, nullptr) << error;
    ASSERT_NE(host->module, nullptr) << api.message;
    // The library sets the number and the program reads it straight from the object, so both must
    // agree on the layout of the class given by the header.
    EXPECT_EQ(host->module->kind, 61);
    // Only Wide.cpp remains, as the compiled library is deleted once it has been loaded.
    EXPECT_EQ(std::distance(fs::directory_iterator(UserFolder("Developer")), {}), 1);
    p.reset();
    SetModuleLibraryFolders({});
}

} // namespace

} // namespace ambrin
