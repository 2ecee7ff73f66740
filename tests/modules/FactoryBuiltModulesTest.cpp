/*
 * Builds modules by name through the program's constructor table and checks what comes back: the
 * processor, the module inside it, its first settings, or the message when nothing can be built.
 * The fixture hands a plug-in description to CreateModule together with a shared API, engine and
 * state, then reaches through the processor to the module. Slot values and control kinds are read
 * back from the fake API, where they are stored by host number. Lua scripts go into a user data
 * folder that the fixture moves to a temporary place. The last test instead installs the table for
 * the whole process and removes it again.
 */
#include "engine/core/LoadData.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/ModuleLibrary.h"
#include "engine/player/TidewellEngine.h"
#include "formats/Notation.h"
#include "midi/ChainModule.h"
#include "midi/MIDIOutputModule.h"
#include "midi/MIDITroubleshootModule.h"
#include "midi/NetworkModule.h"
#include "modules/effects/LatencyMeasureModule.h"
#include "modules/effects/VivivadovoModule.h"
#include "modules/notes/ChromaticModule.h"
#include "modules/notes/DynamicsModule.h"
#include "modules/notes/LuaModule.h"
#include "platform/UserDataFolder.h"
#include "render/PixelRoutines.h"
#include "render/SecretTexture.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui/remote/RemoteModule.h"

#include "modules/effects/CabinetModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;
namespace fs = std::filesystem;

// Member order carries meaning: the temporary folder exists before the environment variable points
// to it, and both precede the API, engine and table. Destruction runs in reverse, so the folder
// goes after everything that might use it. The API and state are shared by the Create calls of a
// test, so what one call leaves there is still present for the next.
class FactoryBuiltModulesTest : public ::testing::Test
{
protected:
    // The processor the program's own table makes for identifier at host, or null.
    std::unique_ptr<Processor2> Create(const juce::String& identifier, int host = 7, const juce::String& format = {})
    {
        juce::PluginDescription d;
        d.fileOrIdentifier = identifier;
        d.pluginFormatName = format;
        // Without this, a text left by an earlier call could be mistaken for the result of this
        // one.
        error.clear();
        return CreateModule(*table, api, engine, d, state, host, error);
    }
    // Null comes back for a failed Create, for a processor that doesn't host a module and for a
    // module of another type, so one ASSERT_NE covers these cases. The pointer is borrowed from
    // the host processor, so keep the processor alive while using it.
    template <class M>
    M* ModuleOf(const std::unique_ptr<Processor2>& p)
    {
        auto* host = dynamic_cast<ModuleHostProcessor*>(p.get());
        return host != nullptr ? dynamic_cast<M*>(host->module) : nullptr;
    }
    fs::path Folder(const std::string& name) { return GetUserDataFolder(name); }
    // The fake holds 7 for a slot whose kind nobody has declared, so 7 in a check means that the
    // slot was left alone.
    int Kind(int host, int slot) { return api.controlKinds[host][slot]; }

    ambrin::test::TemporaryFolder dataHome;
    // Under the XDG rules user data lives below this variable, so scripts written through Folder
    // stay out of the real user's files.
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    FakeMainAPI api;
    TidewellEngine engine;
    LoadData state;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    juce::String error;
};

// Walks the library's own rows, so a new row is covered as soon as it exists. Once a module gets a
// constructor it must also be added to available, because a name missing there is expected to give
// null and the not-available message.
TEST_F(FactoryBuiltModulesTest, TheProgramsTableBuildsWhatExistsAndReportsTheRestNotAvailableYet)
{
    // One module a line, so that branches adding modules merge cleanly.
    // clang-format off
    const std::set<BuiltInModule> available = {
        BuiltInModule::Chain,
        BuiltInModule::Lua,
        BuiltInModule::Code,
        BuiltInModule::Remote,
        BuiltInModule::Dynamics,
        BuiltInModule::Chromatic,
        BuiltInModule::Dunmere2,
        BuiltInModule::Sorrel1,
        BuiltInModule::Halvard,
        BuiltInModule::HexGuitar,
        BuiltInModule::Virelo2,
        BuiltInModule::PatchSettings,
        BuiltInModule::MIDIControl,
        BuiltInModule::Keyboard,
        BuiltInModule::Looper,
        BuiltInModule::LiveTrack,
        BuiltInModule::AllNotes,
        BuiltInModule::StrikeFilter,
        BuiltInModule::PitchFilter,
        BuiltInModule::ScaleFilter,
        BuiltInModule::BassFilter,
        BuiltInModule::Temperament,
        BuiltInModule::Retuning,
        BuiltInModule::DX10Synth,
        BuiltInModule::EPianoSynth,
        BuiltInModule::PianoSynth,
        BuiltInModule::SynthFilter,
        BuiltInModule::VALadder,
        BuiltInModule::Mute,
        BuiltInModule::Microphone,
        BuiltInModule::RecordWav,
        BuiltInModule::Transpose,
        BuiltInModule::Vibrato,
        BuiltInModule::Sustain,
        BuiltInModule::Freeze,
        BuiltInModule::ChordWheel,
        BuiltInModule::XYPad,
        BuiltInModule::Delay,
        BuiltInModule::Flanger,
        BuiltInModule::Chorus,
        BuiltInModule::Overdrive,
        BuiltInModule::TubeAmp,
        BuiltInModule::RadovUdur,
        BuiltInModule::JX10,
        BuiltInModule::Strings,
        BuiltInModule::Modulators,
        BuiltInModule::Sequencer,
        BuiltInModule::Arpeggiator,
        BuiltInModule::Shredder,
        BuiltInModule::UmberAmp,
        BuiltInModule::UmberHarmonics,
        BuiltInModule::UmberWhammy,
        BuiltInModule::UmberRoam,
        BuiltInModule::UmberExpressor,
        BuiltInModule::Viduvu,
        BuiltInModule::Spectrum,
        BuiltInModule::PolyTuner,
    };
    // clang-format on
    const std::set<BuiltInModule> trackers = {BuiltInModule::Dunmere2, BuiltInModule::Sorrel1, BuiltInModule::Halvard,
                                              BuiltInModule::HexGuitar, BuiltInModule::Virelo2};
    // The synthesisers and the chord wheel are plain processors, told by their vendor text.
    const std::map<BuiltInModule, juce::String> synths = {{BuiltInModule::ChordWheel, "Quenby"},
                                                          {BuiltInModule::DX10Synth, "DX10 FM Synth"},
                                                          {BuiltInModule::EPianoSynth, "E-Piano/Rhodes"},
                                                          {BuiltInModule::PianoSynth, "Piano"}};
    for (const BuiltInRow& row : BuiltInModuleRows())
        for (const char* name : row.typeNames)
        {
            // A row may leave some of its name places null.
            if (name == nullptr)
                continue;
            SCOPED_TRACE(name);
            auto p = Create(name);
            if (available.count(row.module) != 0)
            {
                ASSERT_NE(p, nullptr) << error;
                EXPECT_EQ(p->GetName(), row.processorName);
                // The static_cast in the other branch is valid just for an Effect, so a plain
                // processor needs an entry in synths and is checked by its vendor text. Trackers
                // are Effects with an empty description; for the others it repeats the processor
                // name.
                if (const auto synth = synths.find(row.module); synth != synths.end())
                    EXPECT_EQ(p->GetVendor(), synth->second);
                else
                    EXPECT_EQ(static_cast<Effect&>(*p).description,
                              trackers.count(row.module) != 0 ? "" : row.processorName);
            }
            else
            {
                EXPECT_EQ(p, nullptr);
                EXPECT_EQ(error, NotAvailableMessage(name));
            }
        }
    // These are checked by name alone and don't depend on the available set: a processor must come
    // back carrying the name it was asked for.
    for (const char* name : {
             "Reverb",
             "Quenpler",
             "Backing Track",
             "Backing Loop",
             "Mixer",
         })
    {
        auto p = Create(name);
        ASSERT_NE(p, nullptr) << name << ": " << error;
        EXPECT_EQ(p->GetName(), name);
    }
    ASSERT_NE(Create("100_7", 7, "Built-in"), nullptr) << error;
    ASSERT_NE(Create("Cabinet", 7, "Built-in"), nullptr) << error;
    {
        // The number after the underscore becomes the seed, here 12345.
        auto cabinet = Create("1_12345", 7, "Built-in");
        ASSERT_NE(cabinet, nullptr) << error;
        auto* module = dynamic_cast<ConvolverModule*>(static_cast<ModuleHostProcessor&>(*cabinet).module);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->Seed(), 12345);
    }
}

TEST_F(FactoryBuiltModulesTest, ChainHeadsStepTheHueAndShowPositionsByHost)
{
    // The counter is static and keeps its value between chains, so it needs a known start whatever
    // has been built before.
    ChainModule::hueCounter = 0.15f;
    const float expected[] = {-0.025438597f, -0.20087719f, -0.37631580f, 0.44824561f, 0.27280703f};
    for (float hue : expected)
    {
        auto p = Create("Chain");
        auto* chain = ModuleOf<ChainModule>(p);
        ASSERT_NE(chain, nullptr);
        EXPECT_NEAR(chain->hue, hue, 1e-5);
        EXPECT_EQ(chain->colour, HSVToARGB(chain->hue, 0.45f, 0.45f, 1.0f));
    }

    // Host 21 shows four positions, hosts 20 and 3 show six. The six position slots are prepared
    // in either case, so the inner loop doesn't depend on how many are visible.
    for (auto [host, positions] : {std::pair{20, 6}, std::pair{21, 4}, std::pair{3, 6}})
    {
        auto p = Create("Chain", host);
        auto* chain = ModuleOf<ChainModule>(p);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->visiblePositions, positions) << host;
        EXPECT_EQ(chain->kind, 2);
        EXPECT_FLOAT_EQ(api.grid.GetEditRow(host)[0].a, 1.0f);
        EXPECT_EQ(Kind(host, 0), 4);
        // Slot k belongs to entry k - 1 of the position arrays, because slot 0 is a control of
        // another kind.
        for (int k = 1; k <= 6; ++k)
        {
            EXPECT_EQ(Kind(host, k), 8) << k;
            EXPECT_EQ(chain->cachedNames[k - 1], "?");
            EXPECT_TRUE(chain->cachedIdle[k - 1]);
            ASSERT_NE(chain->positionTextures[k - 1], nullptr);
            EXPECT_TRUE(chain->positionTextures[k - 1]->IsEmpty()) << "nothing drawn yet";
        }
        EXPECT_EQ(Kind(host, 7), 7); // untouched
        EXPECT_EQ(Kind(host, 8), 1);
        EXPECT_EQ(chain->wheelTexture->kind, 2);
        EXPECT_EQ(chain->saturationPick, 0.75f);
        EXPECT_EQ(chain->valuePick, 0.75f);
        EXPECT_EQ(chain->firstPosition, 1);
    }
}

TEST_F(FactoryBuiltModulesTest, DynamicsStartsFromItsSlotDefaultsAndTakesTheStatesValues)
{
    for (bool withState : {false, true})
    {
        std::unique_ptr<NotationNode> tree = ParseNotationText("state : { tone : 0.8 }");
        state.stateTree = withState ? tree.get() : nullptr;
        auto p = Create("Dynamics", 12);
        auto* dynamics = ModuleOf<DynamicsModule>(p);
        ASSERT_NE(dynamics, nullptr);
        EXPECT_EQ(dynamics->kind, 2);
        const ParameterSlot* row = api.grid.GetEditRow(12);
        // The state's tone comes over the default; the rest keep theirs.
        const float defaults[] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, withState ? 0.8f : 0.5f};
        for (int slot = 0; slot < 6; ++slot)
        {
            EXPECT_FLOAT_EQ(row[slot].a, defaults[slot]) << slot;
            EXPECT_EQ(Kind(12, slot), 7) << slot; // no control kinds declared
        }
        // The gain of 1 matches twice the slot's 0.5. Loading a state fills the slots but not
        // toneTilt, which is still 0 here even when the tone slot already holds 0.8.
        EXPECT_EQ(dynamics->strikeGain, 1.0f);
        EXPECT_EQ(dynamics->toneTilt, 0.0f);
        EXPECT_EQ(dynamics->outputFrame.noteCount, 0);
    }
    EXPECT_EQ(Create("dynamics"), nullptr); // exact name only: goes on to a hosted plug-in
    EXPECT_EQ(error, "Could not load \"dynamics\"");
}

TEST_F(FactoryBuiltModulesTest, ChromaticAndRemoteSelectorsPointBackToTheirModules)
{
    auto p = Create("Chromatic");
    auto* chromatic = ModuleOf<ChromaticModule>(p);
    ASSERT_NE(chromatic, nullptr);
    EXPECT_EQ(chromatic->kind, 2);
    // A selector finds its module through owner, so this must be the same object that the
    // processor hosts.
    EXPECT_EQ(chromatic->maxBendRange.owner, chromatic);
    EXPECT_EQ(chromatic->strike.owner, chromatic);
    EXPECT_NE(chromatic->selectorTextures[1], nullptr);
    EXPECT_EQ(chromatic->maxBendRange.GetItemCount(), 5);
    EXPECT_EQ(chromatic->maxBendRange.GetItemName(2), "ALLOW BENDS OF 2 SEMITONES");
    EXPECT_EQ(chromatic->strike.GetItemName(1), "PRESERVE STRIKE");
    // An index without an item gives a dash.
    EXPECT_EQ(chromatic->strike.GetItemName(2), "-");
    chromatic->strike.Select(1);
    // Index 5 is out of range and must leave the earlier choice of 1 in place. The choice is kept
    // in the module, not in the selector.
    chromatic->strike.Select(5);
    EXPECT_EQ(chromatic->strikeChoice.load(), 1);

    auto r = Create("Remote");
    auto* remote = ModuleOf<RemoteModule>(r);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->maxBendRange.owner, remote);
    EXPECT_EQ(remote->strike.GetItemCount(), 2);
}

TEST_F(FactoryBuiltModulesTest, VivivadovoAndLatencyMeasureKeepTheEngine)
{
    auto v = Create("Vivivadovo");
    auto* viv = ModuleOf<Vivivadovo::VivivadovoModule>(v);
    ASSERT_NE(viv, nullptr);
    EXPECT_EQ(v->GetName(), "Vivivadovo");
    EXPECT_EQ(static_cast<Effect&>(*v).description, "Vivivadovo");
    EXPECT_EQ(viv->kind, 1);
    // Comparing addresses shows that the module refers to the engine it was given and not to a
    // copy.
    EXPECT_EQ(&viv->engine, &engine);
    // One entry far into the array is taken as a sample, to show that the initial values reach at
    // least this far.
    const ParameterSlot& cell = viv->slots[99];
    EXPECT_EQ(cell.type, 0);
    EXPECT_EQ(cell.a, 1.0f);
    EXPECT_EQ(cell.t1, 0.25f);
    EXPECT_EQ(cell.d, 0.15f);
    // The three sources start at the same height and 0.2 apart. Each trail begins with one point
    // equal to the current position, so it isn't empty before the first move.
    const float xs[] = {0.3f, 0.5f, 0.7f};
    for (int i = 0; i < 3; ++i)
    {
        const XYPadState& source = viv->sources[i];
        EXPECT_EQ(source.owner, viv);
        EXPECT_EQ(source.trailCount, 1);
        EXPECT_EQ(source.trail[0].x, xs[i]);
        EXPECT_EQ(source.trail[0].y, 0.5f);
        EXPECT_EQ(source.x, xs[i]);
        EXPECT_EQ(source.y, 0.5f);
        EXPECT_FALSE(source.engaged);
    }
    EXPECT_EQ(viv->selected, -1);

    auto l = Create("Latency Measure");
    auto* latency = ModuleOf<LatencyMeasureModule>(l);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(l->GetName(), "Latency Measure");
    // The description is empty here although the name is set, unlike Vivivadovo, whose description
    // repeats its name.
    EXPECT_EQ(static_cast<Effect&>(*l).description, "");
    EXPECT_EQ(latency->kind, 1);
    EXPECT_EQ(&latency->engine, &engine);
    ASSERT_NE(latency->displayTexture, nullptr);
    // The display is painted during construction, so its colour layer has content before any
    // drawing is asked for.
    EXPECT_GT(latency->displayTexture->GetLayer(kColourLayer).length(), 0);
}

// The three modules sit on hosts 14, 15 and 11 of one API and must refer to the fixture's engine.
// Their optional rows are switched on from the start, and the output module begins without a
// plug-in.
TEST_F(FactoryBuiltModulesTest, MIDITroubleshooterAndNetworkAreOutputModulesOnTheEngine)
{
    auto t = Create("MIDI Troubleshooter", 14);
    auto* troubleshoot = ModuleOf<MIDITroubleshootModule>(t);
    ASSERT_NE(troubleshoot, nullptr) << error;
    EXPECT_EQ(t->GetName(), "MIDI Troubleshooter");
    EXPECT_EQ(static_cast<Effect&>(*t).description, "MIDI Troubleshooter");
    EXPECT_EQ(&troubleshoot->engine, &engine);
    EXPECT_TRUE(troubleshoot->showChannelRows);
    EXPECT_EQ(t->GetPanelStyle(14, 3).width, 9.0f);
    EXPECT_EQ(Kind(14, 0), 4);

    auto n = Create("Network", 15);
    auto* network = ModuleOf<NetworkModule>(n);
    ASSERT_NE(network, nullptr) << error;
    EXPECT_EQ(n->GetName(), "Network");
    EXPECT_EQ(&network->engine, &engine);
    EXPECT_TRUE(network->showChannelRows);
    EXPECT_NE(network->outputTexture, nullptr);
    EXPECT_NE(network->networkFormatTexture, nullptr);
    EXPECT_EQ(Create("network"), nullptr); // exact name only

    auto o = Create("MIDI Output", 11);
    auto* output = ModuleOf<MIDIOutputModule>(o);
    ASSERT_NE(output, nullptr) << error;
    EXPECT_EQ(o->GetName(), "MIDI Output");
    EXPECT_EQ(&output->engine, &engine);
    EXPECT_EQ(output->plugin, nullptr);
    EXPECT_TRUE(output->showFormatRow);
}

// Having no script doesn't make Create fail: the module exists, with a null interpreter, failed
// set and a message. Slot 0 stays undeclared, whereas a module made from a script file declares
// slots 0 to 19.
TEST_F(FactoryBuiltModulesTest, TheBuiltInLuaTypeHasNoScript)
{
    auto p = Create("Lua", 9);
    auto* lua = ModuleOf<LuaModule>(p);
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(p->GetName(), "Lua");
    EXPECT_EQ(lua->lua, nullptr);
    EXPECT_TRUE(lua->failed);
    EXPECT_EQ(api.message, "No Lua file");
    EXPECT_EQ(Kind(9, 0), 7);
    EXPECT_EQ(lua->sprites[99].meter, 0.5f);
}

// In the first script a number serves as a name, so 7 becomes "7", tostring(4 * 8) gives "32", and
// index 20 is dropped because the last slot is 19. The second fails at its top level, after
// Initialize was defined, and leaves no message. The last two end up without an Initialize, one
// because it doesn't define it, the other because its text doesn't compile, so they share a
// message.
TEST_F(FactoryBuiltModulesTest, LuaScriptsRunSandboxedAndNameTheirParameters)
{
    struct Case
    {
        const char* script;
        bool failed;
        const char* message;
        std::map<int, std::string> names;
    } cases[] = {
        {"function Initialize()\n"
         "  Parameter(0, 'Gain')\n"
         "  Parameter(1, tostring(4 * 8))\n"
         "  Parameter(3, 7)\n"
         "  Parameter(20, 'Beyond')\n"
         "  DrawSprite(2, 0.25, 0, 0, 0)\n"
         "end\n",
         false,
         "",
         {{0, "Gain"}, {1, "32"}, {3, "7"}}},
        // The sandbox has no FFI.
        {"function Initialize() end\nlocal ffi = require('ffi')\n", true, "", {}},
        {"x = 1\n", true, "error no 'Initialize'", {}},
        {"this is not Lua\nfunction Initialize() end\n", true, "error no 'Initialize'", {}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        // A new file name for each case also gives each processor a description of its own to
        // check.
        const fs::path file = Folder("Lua") / ("Script" + std::to_string(n++) + ".lua");
        ambrin::test::writeFile(file, c.script);
        // The API is shared by the cases, so the message of an earlier script must be removed
        // first.
        api.message.clear();
        auto p = Create(file.string(), 10);
        auto* lua = ModuleOf<LuaModule>(p);
        ASSERT_NE(lua, nullptr) << error;
        EXPECT_EQ(static_cast<Effect&>(*p).description, juce::String(file.filename().string()));
        // A script that fails still leaves an interpreter behind, which tells this case from the
        // module that had no file.
        EXPECT_NE(lua->lua, nullptr);
        EXPECT_EQ(lua->failed.load(), c.failed);
        EXPECT_EQ(api.message, c.message);
        EXPECT_EQ(lua->parameterNames, c.names);
        for (int slot = 0; slot < 20; ++slot)
            EXPECT_EQ(Kind(10, slot), 6) << slot;
        EXPECT_EQ(Kind(10, 20), 7);
        if (!c.failed)
        {
            // DrawSprite was called inside Initialize, so its first two arguments, 2 and 0.25, are
            // already in entry 0 once the module is built.
            EXPECT_EQ(lua->sprites[0].texture, 2);
            EXPECT_EQ(lua->sprites[0].xx, 0.25f);
        }
    }
}

// Remote reads Example.lua from the Lua folder while it is being built. The first block runs
// before that file exists, and the module must come up without an interpreter. The block's scope
// destroys that processor before another one takes host 11.
TEST_F(FactoryBuiltModulesTest, RemoteRunsExampleLuaAndItsThreadStops)
{
    {
        auto p = Create("Remote", 11);
        auto* remote = ModuleOf<RemoteModule>(p);
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(remote->lua, nullptr);
        EXPECT_EQ(remote->getThreadName(), "remoteclient");
        EXPECT_TRUE(remote->isThreadRunning());
        EXPECT_EQ(Kind(11, 19), 6);
        EXPECT_EQ(remote->luaSprites[0].meter, 0.5f);
        EXPECT_EQ(remote->luaSpriteRing.FreeSpace(), RemoteModule::kSprites);
        EXPECT_EQ(remote->inbox.sprites.Capacity(), 10000);
        EXPECT_EQ(remote->inbox.textures.Capacity(), 10000);
        EXPECT_EQ(remote->inbox.textures.SlotAt(9999).layers[2].mode, 3);
        // JUCE returns false when it had to kill the thread after the timeout, so true shows that
        // the thread ended by itself within kStopMs milliseconds.
        EXPECT_TRUE(remote->stopThread(RemoteModule::kStopMs));
    }

    // Parameter 3 tests the sandbox from inside: its name is "true" just when both os and ffi are
    // nil. Parameter 20 lies past the last slot and must be dropped.
    ambrin::test::writeFile(Folder("Lua") / "Example.lua", "function Initialize()\n"
                                                           "  Parameter(0, 'Left')\n"
                                                           "  Parameter(1, 'Right')\n"
                                                           "  Parameter(2, 5)\n"
                                                           "  Parameter(3, tostring(os == nil and ffi == nil))\n"
                                                           "  Parameter(20, 'Beyond')\n"
                                                           "  DrawSprite(3, 0.1, 0.2, 0.3, 0.4)\n"
                                                           "end\n"
                                                           "time = 1\n"
                                                           "function Render() DrawSprite(4, 0.5, 0.5, -20, 0) end\n");
    auto p = Create("Remote", 11);
    auto* remote = ModuleOf<RemoteModule>(p);
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(remote->lua, nullptr);
    // Parameter 2 is absent because a plain number isn't taken as a name here, whereas LuaModule
    // turns a numeric 7 into text.
    EXPECT_EQ(remote->parameterNames, (std::map<std::int32_t, std::string>{{0, "Left"}, {1, "Right"}, {3, "true"}}));
    // Entry 0 holds the sprite drawn by Initialize, with its last argument, 0.4, as hh. The one in
    // Render would show texture 4.
    EXPECT_EQ(remote->luaSprites[0].texture, 3u);
    EXPECT_FLOAT_EQ(remote->luaSprites[0].hh, 0.4f);
    EXPECT_EQ(api.message, "");

    // This script doesn't define Initialize, so the module reports that, and the name given at the
    // script's top level must not be kept.
    ambrin::test::writeFile(Folder("Lua") / "Example.lua", "Parameter(0, 'Never read')\n");
    auto q = Create("Remote", 12);
    auto* failing = ModuleOf<RemoteModule>(q);
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(api.message, "error no 'Initialize'");
    EXPECT_TRUE(failing->parameterNames.empty());
}

} // namespace

namespace {

// Installing makes the table global, so the CreateModule overload without a table argument can
// find it. The checks use EXPECT because a failing ASSERT would return before the clean-up and
// leave the table installed for later tests.
TEST_F(FactoryBuiltModulesTest, InstallingTheTableServesCreateModuleAndNamesTheModuleFolders)
{
    InstallModuleFactoryTable();
    EXPECT_EQ(GetModuleLibraryFolders(), std::vector<std::string>{"Developer"});
    EXPECT_NE(CreateBuiltInModule(api, "Chromatic", state, engine, 5), nullptr);
    juce::PluginDescription d;
    d.fileOrIdentifier = "Latency Measure";
    EXPECT_NE(CreateModule(api, engine, d, state, 5, error), nullptr);
    // Takes back both things that installing set, the constructors and the library folders. The
    // last check confirms it: with no constructors installed, a name that worked above gives null.
    InstallModuleConstructors(nullptr);
    SetModuleLibraryFolders({});
    EXPECT_EQ(CreateBuiltInModule(api, "Chromatic", state, engine, 5), nullptr);
}

} // namespace

} // namespace ambrin
