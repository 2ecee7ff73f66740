/*
 * Runs Lua scripts through the note module and checks the notes, messages, sprites, saved text and
 * allocations that come out. A test builds a script as a string, the fixture writes it to a
 * temporary user data folder and creates the module through the constructor table, and the test
 * then alternates audio frames with painting. Frames go in from one shared input object, and the
 * address of the returned frame tells whether the module passed the input through or answered with
 * its own output. Drawing records travel from the script's call through a queue to a later paint,
 * so drawing tests need two processed frames before they paint. Failing scripts are followed one
 * frame further, to see the module fall back to passing notes through.
 */
#include "modules/notes/LuaModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/player/TidewellEngine.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "platform/UserDataFolder.h"
#include "render/CurveSprite.h"
#include "render/SecretTexture.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/engine/NoteInputs.h"
#include "tests/render/CommandTestSupport.h"
#include "tests/render/RasterTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"
#include "ui/core/InputSnapshot.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

// The plain Lua headers declare C functions without a linkage block of their own, so C++ code has
// to supply it or the calls do not link.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using ambrin::test::FakeMainAPI;
using ambrin::test::NoteInputs;

// Smallest script that runs: Initialize does nothing and Render hands back the table it was given.
constexpr const char* kPassThrough = "function Initialize() end\n"
                                     "function Render(notes) return notes end\n";

// Owns the one module under test and all it refers to. Creating a second module in the same test
// replaces the processor and destroys the first, so pointers to the earlier module must not be
// used afterwards.
class LuaModuleTest : public ::testing::Test
{
protected:
    // The module of a script written into the "Lua" folder, at host 7.
    LuaModule* Make(const std::string& script, const std::string& stateText = {})
    {
        // The counter gives each script of a test its own file, Script0.lua, then Script1.lua, so
        // a later module does not overwrite or reuse an earlier script.
        const fs::path file = fs::path(GetUserDataFolder("Lua")) / ("Script" + std::to_string(scripts++) + ".lua");
        ambrin::test::writeFile(file, script);
        return MakeFrom(file.string(), stateText);
    }
    // Takes an identifier as it stands, so a test can also pass one that names no script file. The
    // result is null when creation yields no host or the host holds another kind of module;
    // callers assert on it and print the error text.
    LuaModule* MakeFrom(const juce::String& identifier, const std::string& stateText = {})
    {
        if (!stateText.empty())
        {
            // The slot lines are wrapped in a state block to form a complete notation tree. The
            // state keeps only a raw pointer, so the tree is held in a field and outlives this
            // call.
            tree = ParseNotationText("state : {\n" + stateText + "\n}");
            state.stateTree = tree.get();
        }
        juce::PluginDescription d;
        d.fileOrIdentifier = identifier;
        processor = CreateModule(*table, api, engine, d, state, kHost, error);
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        // The cast also gives null when there is no processor at all, so this one test covers both
        // a failed creation and an unexpected type.
        if (host == nullptr)
            return nullptr;
        host->Prepare(48000, 256);
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
        return dynamic_cast<LuaModule*>(host->module);
    }
    // Returns a pointer, not a copy: &in.frame means pass-through, &outputFrame means the script's
    // notes or the last ones kept.
    TidewellFrame* Process() { return host->ProcessFrame(&in.frame); }
    void Paint(InputSnapshot mouse = {})
    {
        host->Refresh();
        host->Paint(area, mouse, {}, nullptr);
    }
    const std::vector<SpriteEntry>& Sprites() { return host->api.GetSprites(); }
    // Keeps the order of the frame, so comparing the result checks the order of the notes as well
    // as which are there.
    std::vector<std::int32_t> Ids(const TidewellFrame& f)
    {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < f.noteCount; ++i)
            ids.push_back(f.notes[i].id);
        return ids;
    }
    // A script whose Render returns the notes made by body (Lua statements filling "out").
    static std::string Returning(const std::string& body)
    {
        // The body lands between the creation of the table and its return, and can use notes,
        // time, x and y. For example "out[1] = {nid = 5, pitch = 60, pressure = 20}" gives a
        // Render that returns one note.
        return "function Initialize() end\nfunction Render(notes, time, x, y)\n  local out = {}\n" + body +
               "\n  return out\nend\n";
    }

    static constexpr int kHost = 7;
    ambrin::test::TemporaryFolder dataHome;
    // Has to follow the folder it takes its path from, since members are initialised in order of
    // declaration.
    ambrin::test::ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
    FakeMainAPI api;
    TidewellEngine engine;
    std::unique_ptr<NotationNode> tree;
    LoadData state;
    std::shared_ptr<ModuleConstructors> table = MakeModuleFactoryTable();
    // Declared after the api, engine, state and constructor table, and so destroyed before them.
    // The raw host pointer below points into this object and owns nothing.
    std::unique_ptr<Processor2> processor;
    ModuleHostProcessor* host = nullptr;
    juce::String error;
    NoteInputs in;
    // Width and height differ, so a fraction taken of the wrong side shows up: 0.5 across is 100
    // pixels, 0.5 down is 200.
    SpriteEntry area{0, 100.0f, 50.0f, 200.0f, 400.0f};
    int scripts = 0;
};

TEST_F(LuaModuleTest, WithoutAScriptOrAnInitializeNotesPassThroughAndNothingIsDrawn)
{
    // The identifier is the bare name "Lua", not the path of a script.
    LuaModule* none = MakeFrom("Lua");
    ASSERT_NE(none, nullptr) << error;
    EXPECT_EQ(api.message, "No Lua file");
    in.Start(1, 60.0f);
    EXPECT_EQ(Process(), &in.frame);
    Paint();
    for (const SpriteEntry& s : Sprites())
        EXPECT_TRUE(s.texture != none->plateTexture && s.texture != none->drawingTexture);
    EXPECT_TRUE(Sprites().empty());

    // This Render would return no notes if it were used, so getting the input frame back below
    // shows that its result plays no part without an Initialize.
    LuaModule* lua = Make("function Render(notes) return {} end\n");
    ASSERT_NE(lua, nullptr) << error;
    EXPECT_EQ(api.message, "error no 'Initialize'");
    for (int slot = 0; slot < 20; ++slot)
        EXPECT_EQ(api.controlKinds[kHost][slot], 6) << slot;
    EXPECT_EQ(Process(), &in.frame);
}

TEST_F(LuaModuleTest, NewNotesNeedAWholePitchIn11To127AndAHeldNoteFollowsAnyPitch)
{
    // 127.4 rounds to 127 and is accepted; 127.5 rounds to 128 and 10.4 to 10, both outside the
    // range, so one of the three notes remains. From the second frame on the script returns that
    // same note with its pitch moved to 130.
    LuaModule* lua = Make("function Initialize() end\n"
                          "local n = nil\n"
                          "local frame = 0\n"
                          "function Render()\n"
                          "  frame = frame + 1\n"
                          "  if frame == 1 then\n"
                          "    n = NewNote(127.4, 50, 0)\n"
                          "    return {n, NewNote(127.5, 50, 0), NewNote(10.4, 50, 0)}\n"
                          "  end\n"
                          "  n.pitch = 130\n"
                          "  return {n}\n"
                          "end\n");
    ASSERT_NE(lua, nullptr) << error;
    TidewellFrame* out = Process();
    ASSERT_EQ(out, &lua->outputFrame);
    ASSERT_EQ(out->noteCount, 1);
    const NoteRecord& note = out->notes[0];
    EXPECT_EQ(note.id, 1007);
    EXPECT_EQ(note.note, 127);
    EXPECT_EQ(note.age, 1);
    EXPECT_EQ(note.pitchRing.index, 17);
    EXPECT_FLOAT_EQ(note.pitchRing.Latest(), 127.4f);
    // One step back the ring still holds the whole pitch 127 that the note began with, and the
    // exact 127.4 was written after it. Brightness shows the same pattern, 0.5 and then 0.
    EXPECT_FLOAT_EQ(note.pitchRing.Back(1), 127.0f);
    EXPECT_EQ(note.levelRing.Latest(), 50.0f);
    EXPECT_EQ(note.startLevel, 50.0f);
    EXPECT_EQ(note.brightnessRing.Latest(), 0.0f);
    EXPECT_EQ(note.brightnessRing.Back(1), 0.5f);

    // out still points at the module's own output frame, so the reads below see this second frame.
    // The pitch ring follows to 130 while the whole note number stays at 127.
    ASSERT_EQ(Process()->noteCount, 1);
    EXPECT_EQ(out->notes[0].age, 2);
    EXPECT_EQ(out->notes[0].note, 127);
    EXPECT_FLOAT_EQ(out->notes[0].pitchRing.Latest(), 130.0f);
}

TEST_F(LuaModuleTest, PassingThroughKeepsThirtyTwoNotesAtTheirRoundedPitchesWithPressureAtLeastOne)
{
    // The script adds one to a global for each note whose pressure is exactly 1, which makes the
    // value it was given readable from C++ afterwards.
    LuaModule* lua = Make("function Initialize() end\n"
                          "function Render(notes)\n"
                          "  for id, n in pairs(notes) do pressures = (pressures or 0) + (n.pressure == 1 and 1 or 0) "
                          "end\n"
                          "  return notes\n"
                          "end\n");
    ASSERT_NE(lua, nullptr) << error;
    // Forty notes at 40.3, 41.3 and so on up to 79.3, more than the 32 that fit. The first has
    // pressure 0.2 and the others 60, so just one can reach the script as 1.
    for (int i = 0; i < 40; ++i)
        in.Start(100 + i, 40.0f + static_cast<float>(i) + 0.3f, i == 0 ? 0.2f : 60.0f);
    TidewellFrame* out = Process();
    ASSERT_EQ(out->noteCount, 32);
    // The order in which pairs walks a table is not defined, so the test does not say which 32 of
    // the 40 notes remain. It checks that each id still goes with its own pitch: id 105 came in at
    // 45.3 and must have note 45.
    for (int k = 0; k < out->noteCount; ++k)
    {
        const NoteRecord& n = out->notes[k];
        SCOPED_TRACE(n.id);
        EXPECT_GE(n.id, 100);
        EXPECT_LT(n.id, 140);
        EXPECT_EQ(n.note, 40 + (n.id - 100));
        EXPECT_EQ(n.age, 1);
    }
    lua_State* L = lua->lua->state();
    lua_getglobal(L, "pressures");
    EXPECT_EQ(lua_tonumber(L, -1), 1.0) << "0.2 reaches the script as 1.0";
    lua_pop(L, 1);
}

TEST_F(LuaModuleTest, ANoteNoLongerReturnedGoesAndTheOthersKeepTheirOrder)
{
    // The notes here are plain tables with an nid, not made by NewNote. The ids come from a global
    // list that the test rewrites between frames; it must be set before the first frame, because
    // ipairs raises an error on nil.
    LuaModule* lua = Make(Returning("  for _, id in ipairs(keep) do out[#out + 1] = {nid = id, pitch = 50 + id, "
                                    "pressure = 30} end"));
    ASSERT_NE(lua, nullptr) << error;
    lua_State* L = lua->lua->state();
    ASSERT_EQ(luaL_dostring(L, "keep = {1, 2, 3, 4}"), 0);
    ASSERT_EQ(Ids(*Process()), (std::vector<std::int32_t>{1, 2, 3, 4}));
    ASSERT_EQ(luaL_dostring(L, "keep = {4, 1, 3}"), 0);
    // The script returns 4, 1, 3 but the frame holds 1, 3, 4: held notes keep their places, and
    // the gap left by 2 closes.
    EXPECT_EQ(Ids(*Process()), (std::vector<std::int32_t>{1, 3, 4}));
    // A _notes that is not a table counts as empty.
    ASSERT_EQ(luaL_dostring(L, "function Render() return 5 end"), 0);
    EXPECT_EQ(Process()->noteCount, 0);
    // A result of the wrong type ends the held notes but is not a failure, so the module keeps
    // running the script.
    EXPECT_FALSE(lua->failed.load());
}

TEST_F(LuaModuleTest, ARenderErrorIsReportedUsesThePreviousNotesOnceThenPassesThrough)
{
    LuaModule* lua = Make(Returning("  frame = (frame or 0) + 1\n"
                                    "  if frame == 2 then error('broken') end\n"
                                    "  out[1] = {nid = 5, pitch = 60, pressure = 20}"));
    ASSERT_NE(lua, nullptr) << error;
    in.Start(1, 70.0f);
    ASSERT_EQ(Ids(*Process()), std::vector<std::int32_t>{5});
    // Cleared so that the message read next must come from the failing frame.
    api.message.clear();
    TidewellFrame* second = Process();
    EXPECT_EQ(api.message, "Lua Render error");
    EXPECT_TRUE(lua->failed.load());
    ASSERT_EQ(second, &lua->outputFrame);
    ASSERT_EQ(Ids(*second), std::vector<std::int32_t>{5});
    // The age moved from 1 to 2, so the earlier note was carried on for another frame and not
    // merely left untouched.
    EXPECT_EQ(second->notes[0].age, 2);
    EXPECT_EQ(Process(), &in.frame);
    // Once the input passes through, the module's own frame is emptied, so note 5 is not held on
    // to.
    EXPECT_EQ(lua->outputFrame.noteCount, 0);
}

TEST_F(LuaModuleTest, RunawayAndGreedyScriptsEndInTheFailedStateWithoutHarm)
{
    struct Case
    {
        const char* name;
        std::string script;
        // True when the chunk or Initialize is at fault, since both have run by the time the
        // module is returned. False when Render is, which first runs on the first processed frame.
        bool failsAtOnce;
    } cases[] = {
        {"endless chunk", "while true do end\nfunction Initialize() end\nfunction Render(n) return n end\n", true},
        {"endless Initialize", "function Initialize() while true do end end\n", true},
        {"endless Render", "function Initialize() end\nfunction Render(n) while true do end end\n", false},
        {"growing Render",
         "function Initialize() end\nt = {}\nfunction Render(n) while true do t[#t + 1] = {} end end\n", false},
        {"greedy chunk", "local s = 'x' while true do s = s .. s end\nfunction Initialize() end\n", true},
        {"bytecode", std::string("\x1bLJ\x02", 4) + "function Initialize() end", true},
        {"os in Render", "function Initialize() end\nfunction Render(n) os.execute('true') return n end\n", false},
    };
    // Each case gets a new module, while the input frame and the api are shared. That is why the
    // message is cleared at the start and the note ended at the end.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        api.message.clear();
        LuaModule* lua = Make(c.script);
        ASSERT_NE(lua, nullptr) << error;
        EXPECT_EQ(lua->failed.load(), c.failsAtOnce);
        in.Start(1, 60.0f);
        TidewellFrame* out = Process();
        EXPECT_TRUE(lua->failed.load());
        if (!c.failsAtOnce)
        {
            // On a loaded machine the clock may stop a runaway call before its budget does.
            EXPECT_TRUE(api.message == "Lua Render error" ||
                        api.message == "Lua Render stopped: over 10 ms in one frame")
                << api.message;
            // The frame in which Render fails still gives the module's own output; the input comes
            // through from the next one.
            EXPECT_EQ(out, &lua->outputFrame);
        }
        EXPECT_EQ(Process(), &in.frame) << "passes through from the next frame";
        // A call that is cut short must leave nothing on the Lua stack, or values would pile up
        // there.
        EXPECT_EQ(lua_gettop(lua->lua->state()), 0);
        in.End(1);
    }
}

// Comparing two long strings is one instruction that takes far longer than the budget's share:
// the time bound stops the call, fails the module and says why, in the log and on the panel.
TEST_F(LuaModuleTest, ARenderThatOutrunsItsTimeIsStoppedMarkedFailedAndSaysSo)
{
    // The strings share 500,000 characters and differ in the last, so each comparison reads them
    // to the end and a < b stays true for ever. A count hook is only called between instructions,
    // so it cannot break into a single comparison.
    LuaModule* lua = Make("function Initialize() end\n"
                          "a = string.rep('x', 500000) .. 'a'\n"
                          "b = string.rep('x', 500000) .. 'b'\n"
                          "function Render(notes) local n = 0 while a < b do n = n + 1 end return notes end\n");
    ASSERT_NE(lua, nullptr) << error;
    // Building the long strings happens while the chunk loads and has to fit its limits; otherwise
    // the failure below would not come from Render.
    ASSERT_FALSE(lua->failed.load());
    in.Start(1, 60.0f);
    api.logLines.clear();
    Process();
    EXPECT_TRUE(lua->failed.load());
    const std::string stopped = "Lua Render stopped: over 10 ms in one frame";
    EXPECT_EQ(api.message, stopped);
    EXPECT_NE(std::find(api.logLines.begin(), api.logLines.end(), stopped), api.logLines.end());
    EXPECT_EQ(Process(), &in.frame) << "passes through from the next frame";

    Paint();
    ASSERT_NE(lua->statusTexture, nullptr);
    EXPECT_TRUE(lua->statusTexture->HasText(stopped.c_str()));
    const auto shown = std::find_if(Sprites().begin(), Sprites().end(),
                                    [&](const SpriteEntry& s) { return s.texture == lua->statusTexture; });
    ASSERT_NE(shown, Sprites().end()) << "the panel says so";
    // The message takes more than half the panel's width, over 100 of its 200 pixels.
    EXPECT_GT(shown->w, area.w / 2);
    // Having the text in the texture does not prove that it can be seen, so the colour layer is
    // rasterised and checked for ink.
    const juce::Image picture = rendertest::RasteriseAlone(lua->statusTexture->GetLayer(kColourLayer), 400, 40, false);
    EXPECT_FALSE(rendertest::InkBounds(picture).isEmpty());
    // Writes the picture out for viewing only if the variable is set; the result of the test does
    // not depend on it.
    if (const char* folder = std::getenv("AMBRIN_SCREENSHOTS"))
    {
        juce::FileOutputStream out(juce::File(folder).getChildFile("LuaModuleTest-stopped.png"));
        juce::PNGImageFormat().writeImageToStream(picture, out);
    }
}

// Finalisers run with the count hook off: a Render that leaves one behind must not get to run it.
TEST_F(LuaModuleTest, ARenderCannotLeaveAFinaliserThatRunsOutsideItsBudget)
{
    // newproxy(true) makes a userdata with a metatable of its own, which is how a script in this
    // Lua can try to attach a __gc function. If that finaliser ever ran to its end, it would set
    // the global spun.
    LuaModule* lua =
        Make("function Initialize() end\n"
             "function Render(notes)\n"
             "  local p = newproxy(true)\n"
             "  getmetatable(p).__gc = function() local x = 0 for i = 1, 3e6 do x = x + i end spun = x end\n"
             "  p = nil\n"
             "  collectgarbage()\n"
             "  return notes\n"
             "end\n");
    ASSERT_NE(lua, nullptr) << error;
    in.Start(1, 60.0f);
    Process();
    // A full collection from outside the Render call: a finaliser left behind would run here, and
    // spun would no longer be nil.
    lua_gc(lua->lua->state(), LUA_GCCOLLECT, 0);
    EXPECT_TRUE(lua->failed.load());
    EXPECT_EQ(api.message, "Lua Render error");
    lua->lua->PushRawGlobal("spun");
    EXPECT_TRUE(lua_isnil(lua->lua->state(), -1));
    lua_settop(lua->lua->state(), 0);
}

// A finaliser that never ends would hold the audio thread for ever; the watchdog ends the test
// instead of letting it hang.
TEST_F(LuaModuleTest, ARenderCannotLeaveAFinaliserThatNeverEnds)
{
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement, instead of going on from a fork of a process that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string script = "function Initialize() end\n"
                               "function Render(notes)\n"
                               "  local p = newproxy(true)\n"
                               "  getmetatable(p).__gc = function() while true do end end\n"
                               "  p = nil\n"
                               "  collectgarbage()\n"
                               "  return notes\n"
                               "end\n";
    // The statement runs in the child, so nothing it does to the fixture reaches the parent. The
    // child exits with 0 only if the module was made and marked failed. If it hangs, the alarm
    // signal ends it after 30 seconds, which is not an exit with code 0, and the test fails.
    EXPECT_EXIT(
        {
            ::alarm(30);
            LuaModule* lua = Make(script);
            in.Start(1, 60.0f);
            for (int frame = 0; frame < 3 && lua != nullptr; ++frame)
                Process();
            if (lua != nullptr)
                lua_gc(lua->lua->state(), LUA_GCCOLLECT, 0);
            ambrin::test::ExitDeathTestChild(lua != nullptr && lua->failed.load() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Each record carries the loop index as its texture number, so the numbers show which calls were
// kept: index 99 holds texture 100, and calls 101 to 150 left no record.
TEST_F(LuaModuleTest, DrawingFunctionsWriteAtMostAHundredRecordsAndAllOfThemAreQueued)
{
    LuaModule* lua = Make("function Initialize() end\n"
                          "function Render(notes)\n"
                          "  for i = 1, 150 do DrawSprite(i, i / 1000, 0.5, -4, -4) end\n"
                          "  return notes\n"
                          "end\n");
    ASSERT_NE(lua, nullptr) << error;
    Process();
    EXPECT_EQ(lua->spriteCount, 100);
    EXPECT_EQ(lua->sprites[99].texture, 100);
    EXPECT_EQ(lua->spriteQueue.Ready(), 100);
    LuaModule::LuaSprite first;
    ASSERT_TRUE(lua->spriteQueue.Pop(first));
    EXPECT_EQ(first.texture, 1);
    EXPECT_EQ(first.frame, 1);
    // A full queue refuses what does not fit and keeps what waits.
    Process();
    // Taking one record out left 99 waiting, so of the 100 new ones a single one fitted. The front
    // is therefore still the first call's second record, texture 2 of frame 1.
    EXPECT_EQ(lua->spriteQueue.Ready(), 100);
    ASSERT_TRUE(lua->spriteQueue.Pop(first));
    EXPECT_EQ(first.texture, 2);
    EXPECT_EQ(first.frame, 1);
}

TEST_F(LuaModuleTest, ColoursShapesAndTheDrawingTextureFollowTheRecords)
{
    // The calls cover the different kinds of record: a colour, shapes for the drawing texture, a
    // circle (0), a line (1) and the drawing texture itself as a sprite (30).
    LuaModule* lua = Make("function Initialize() end\n"
                          "function Render(notes)\n"
                          "  SetColor(1, 0, 0, 1)\n"
                          "  DrawRectangle(30, 0.1, 0.2, 0.3, 0.4)\n"
                          "  DrawImage(40, 'ab', 0.5, 0.5, 0.25, 0.25)\n"
                          "  DrawRectangle(10, 0, 0, 1, 1)\n"
                          "  DrawSprite(0, 0.5, 0.25, -40, -40)\n"
                          "  DrawSprite(1, 0, 0, 1, 1)\n"
                          "  DrawSprite(30, 0.5, 0.5, 0.5, 0)\n"
                          "  return notes\n"
                          "end\n");
    ASSERT_NE(lua, nullptr) << error;
    // The word holds alpha in the top byte, then blue, green and red in the lowest. In the next
    // check red 0.5 becomes 127.5, rounded to 128 or 0x80, and green 2.0 is held at 0xff.
    EXPECT_EQ(LuaModule::ColourWord({0, 100, 1.0f, 0.0f, 0.0f, 1.0f}), 0xff0000ffu);
    // At most 255, then the low eight bits: -255 leaves 1.
    EXPECT_EQ(LuaModule::ColourWord({0, 100, 0.5f, 2.0f, -1.0f, 0.0f}), 0x0001ff80u);
    Process();
    // Record 2 is the image, after the colour and the first rectangle. Its text is reduced to the
    // sum of its character codes, 97 + 98 = 195.
    EXPECT_EQ(lua->sprites[2].meter, static_cast<float>('a' + 'b'));
    Process(); // the records of the latest call wait, so draw the first call's
    Paint();
    EXPECT_EQ(lua->colourWord, 0xff0000ffu);

    std::vector<rendertest::Command> fills;
    for (const rendertest::Command& c : rendertest::Decode(lua->drawingTexture->GetLayer(0)))
        if (c.Is(DrawOp::FillRect))
            fills.push_back(c);
    ASSERT_EQ(fills.size(), 2u) << "texture 10 draws nothing";
    // The argument is a byte offset into the command: x is at 1, and the height, three four-byte
    // floats later, at 13. The second fill has the image's x of 0.5, so an image also ends up as a
    // filled rectangle.
    EXPECT_FLOAT_EQ(fills[0].F(1), 0.1f);
    EXPECT_FLOAT_EQ(fills[0].F(13), 0.4f);
    EXPECT_FLOAT_EQ(fills[1].F(1), 0.5f);

    const std::vector<SpriteEntry>& sprites = Sprites();
    // The circle: the plate at 40 x 40 pixels as a sprite of its own (a line's frame is not
    // drawn), then the same rectangle as the frame of 30 points around it.
    auto circle = std::find_if(sprites.begin(), sprites.end(),
                               [&](const SpriteEntry& s) { return s.texture == lua->plateTexture; });
    ASSERT_NE(circle, sprites.end());
    EXPECT_EQ(circle->kind, static_cast<int>(SpriteKind::Quad));
    EXPECT_FLOAT_EQ(circle->x, area.x + 0.5f * area.w);
    EXPECT_FLOAT_EQ(circle->y, area.y + 0.25f * area.h);
    // A negative size is a number of pixels, so -40 gives 40. A positive one is a fraction of the
    // panel, as with the sprite at the end of this test, where 0.5 gives 100.
    EXPECT_FLOAT_EQ(circle->w, 40.0f);
    EXPECT_FLOAT_EQ(circle->h, 40.0f);
    // Four more entries must follow the plate before they are read by index below.
    ASSERT_GE(sprites.end() - circle, 5);
    EXPECT_EQ(circle[1].kind, static_cast<int>(SpriteKind::Quad));
    EXPECT_FLOAT_EQ(circle[1].x, circle->x);
    EXPECT_FLOAT_EQ(circle[1].y, circle->y);
    EXPECT_FLOAT_EQ(circle[1].w, 40.0f);
    EXPECT_FLOAT_EQ(circle[1].h, 40.0f);
    EXPECT_EQ(circle[2].kind, static_cast<int>(SpriteKind::PointLine));
    std::int32_t count = 0;
    // A line's entry keeps its number of points as integer bits in the float field w, and copying
    // the bytes reads it back without converting the value.
    std::memcpy(&count, &circle[2].w, sizeof count);
    EXPECT_EQ(count, 30);
    const float* points = lua->pointStore.get();
    EXPECT_FLOAT_EQ(points[0], 1.0f);
    EXPECT_FLOAT_EQ(points[1], 0.5f);
    // Thirty points take 60 floats, so 58 is the x of the last one. It is back at the first
    // point's 1.0, which closes the circle.
    EXPECT_NEAR(points[58], 1.0f, 1e-6);
    // The line: the panel itself, then its diagonal in panel fractions; no plate.
    EXPECT_FLOAT_EQ(circle[3].x, area.x);
    EXPECT_FLOAT_EQ(circle[3].w, area.w);
    EXPECT_EQ(circle[4].kind, static_cast<int>(SpriteKind::PointLine));
    // The second line's points start at float 256, well clear of the 60 floats that the circle
    // uses.
    EXPECT_EQ(std::vector<float>(points + 256, points + 260), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
    // Both lines in the script's colour, which would otherwise be the rack's black, drawn additively:
    // invisible. The plate and what follows keep the rack's colour.
    EXPECT_EQ(circle[2].colour, 0xff0000ffu);
    EXPECT_EQ(circle[4].colour, 0xff0000ffu);
    EXPECT_EQ(circle->colour, 0xff000000u);
    // The drawing texture as a sprite: half the panel wide, no height.
    auto picture = std::find_if(sprites.begin(), sprites.end(),
                                [&](const SpriteEntry& s) { return s.texture == lua->drawingTexture; });
    ASSERT_NE(picture, sprites.end());
    EXPECT_FLOAT_EQ(picture->x, area.x + 0.5f * area.w);
    EXPECT_FLOAT_EQ(picture->w, 0.5f * area.w);
    EXPECT_EQ(picture->colour, 0xff000000u);
}

TEST_F(LuaModuleTest, TheLatestCallsRecordsWaitForTheNextDrawingAndNoneIsLost)
{
    LuaModule* lua =
        Make("function Initialize() end\n"
             "function Render(notes) SetColor(0, 0, 1, 1) DrawRectangle(30, 0, 0, 1, 1) return notes end\n");
    ASSERT_NE(lua, nullptr) << error;
    // Counts the filled rectangles now in the drawing texture's first layer, so each check sees
    // the outcome of the latest paint.
    const auto fills = [&] {
        int n = 0;
        for (const rendertest::Command& c : rendertest::Decode(lua->drawingTexture->GetLayer(0)))
            n += c.Is(DrawOp::FillRect) ? 1 : 0;
        return n;
    };
    Process();
    Paint();
    EXPECT_EQ(lua->colourWord, 0xff000000u) << "nothing drawn of the call just made";
    EXPECT_EQ(fills(), 0);
    Process();
    Paint();
    // Opaque blue, since blue sits in the byte below alpha. The colour was set in the first call
    // and only takes effect now that a second call has been made.
    EXPECT_EQ(lua->colourWord, 0xffff0000u) << "the first record of the first call was kept";
    EXPECT_EQ(fills(), 1);
    for (int frame = 0; frame < 50; ++frame)
    {
        Process();
        Paint();
    }
    // If shapes piled up, there would be 51 by now.
    EXPECT_EQ(fills(), 1) << "each drawing replaces the shapes of the one before";
}

TEST_F(LuaModuleTest, AKnobSpriteDrawsAndRegistersTheSlotWithTheScriptsName)
{
    LuaModule* lua = Make("function Initialize() Parameter(5, 'Depth') end\n"
                          "function Render(notes) DrawSprite(5, 0.1, 0.1, 0.5, 0.1) return notes end\n");
    ASSERT_NE(lua, nullptr) << error;
    Process();
    // The second frame releases the first one's records for drawing.
    Process();
    // Emptied so that a region found afterwards was registered by this paint.
    host->api.GetControlRegions().clear();
    Paint();
    SecretTexture* knob = lua->slotTextures[5];
    auto sprite =
        std::find_if(Sprites().begin(), Sprites().end(), [&](const SpriteEntry& s) { return s.texture == knob; });
    ASSERT_NE(sprite, Sprites().end());
    // The knob is a square on the shorter side of its box: 0.1 of 400 is 40, against 0.5 of 200,
    // which is 100. It is centred across the box, so x is 100 + 20 + (100 - 40) / 2 = 150.
    const float side = 0.1f * area.h;
    EXPECT_FLOAT_EQ(sprite->w, side);
    EXPECT_FLOAT_EQ(sprite->h, side);
    EXPECT_FLOAT_EQ(sprite->x, area.x + 0.1f * area.w + (0.5f * area.w - side) / 2.0f);
    bool registered = false;
    for (const ControlRegion& r : host->api.GetControlRegions())
        registered = registered || (r.slot == 5 && r.rectangle.w == side);
    EXPECT_TRUE(registered);
    bool labelled = false;
    for (const rendertest::Command& c : rendertest::Decode(knob->GetLayer(0)))
        labelled = labelled || (c.Is(DrawOp::DrawText) && c.Text() == "Depth");
    EXPECT_TRUE(labelled);
}

TEST_F(LuaModuleTest, ImageFilesComeFromTheLuaFolderAndMayNameOneFrameOfAStrip)
{
    const fs::path folder = GetUserDataFolder("Lua");
    // Eight 10 x 10 frames, frame k of red level 10 k.
    juce::Image strip(juce::Image::ARGB, 80, 10, true);
    for (int x = 0; x < 80; ++x)
        for (int y = 0; y < 10; ++y)
            strip.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(10 * (x / 10)), 0, 0));
    {
        juce::File file(juce::String((folder / "img").string()));
        // The inner block closes the stream, so the file is complete before it is copied below.
        juce::FileOutputStream out(file);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(strip, out));
    }
    fs::create_directories(dataHome.path() / "outside");
    // An exact copy of an image that does load, so a refusal of the outside paths can only be due
    // to where the file lies.
    fs::copy_file(folder / "img", dataHome.path() / "outside" / "img");

    struct Case
    {
        std::string name;
        int width;    // of the drawing texture; 0 when nothing loaded
        int redLevel; // of its first pixel
    } cases[] = {
        {"img/3:8", 10, 30},
        {"img", 80, 0},
        {"img/9:8", 0, 0},
        {"missing/3:8", 0, 0},
        {(dataHome.path() / "outside" / "img").string(), 0, 0},
        {"../../outside/img", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // File is called from Initialize, so the image is in place, or has been refused, as soon
        // as the module is made.
        LuaModule* lua = Make("function Initialize() File(24, '" + c.name + "') end\n");
        ASSERT_NE(lua, nullptr) << error;
        SecretTexture* texture = lua->drawingTexture;
        if (c.width == 0)
        {
            EXPECT_EQ(texture->GetWidth(), 0) << "the texture made at construction stays";
            continue;
        }
        EXPECT_EQ(texture->GetWidth(), c.width);
        const auto commands = rendertest::Decode(texture->GetLayer(0));
        ASSERT_FALSE(commands.empty());
        ASSERT_TRUE(commands[0].Is(DrawOp::BlitPixels));
        // The pixel word has red in bits 16 to 23, unlike the module's colour word, which has it
        // in the lowest byte.
        EXPECT_EQ((commands[0].U32(9) >> 16) & 0xffu, static_cast<std::uint32_t>(c.redLevel));
    }
}

TEST_F(LuaModuleTest, TheKnobSlotsAreSavedAndLoadedBack)
{
    LuaModule* lua = Make(kPassThrough);
    ASSERT_NE(lua, nullptr) << error;
    // Slots 3 and 23 are written and slot 24 must not appear, which checks the upper end of the
    // saved range. Both values are exact in binary, so the saved text is short and easy to
    // predict.
    lua->editRow[3].StoreValue(0.25f);
    lua->editRow[23].StoreValue(0.75f);
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    ASSERT_TRUE(lua->SaveState(output, nullptr));
    const std::string text = RenderStateText(buffer);
    EXPECT_NE(text.find("slot 3 : 0.25"), std::string::npos) << text;
    EXPECT_NE(text.find("slot 23 : 0.75"), std::string::npos) << text;
    EXPECT_EQ(text.find("slot 24"), std::string::npos) << text;

    // Feeds the same two lines back through the state tree. This replaces the module that was
    // saved, so only the new one is read from here on.
    LuaModule* loaded = Make(kPassThrough, "slot 3 : 0.25\nslot 23 : 0.75\n");
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_FLOAT_EQ(loaded->editRow[3].GetValueField(), 0.25f);
    EXPECT_FLOAT_EQ(loaded->editRow[23].GetValueField(), 0.75f);
}

TEST_F(LuaModuleTest, APassThroughFrameAllocatesNothingFromTheHeap)
{
    // Render fills all hundred drawing records each frame and returns its notes, so the count
    // covers both the drawing and the note path.
    LuaModule* lua = Make("function Initialize() Parameter(0, 'x') end\n"
                          "function Render(notes, time, x, y)\n"
                          "  for i = 1, 100 do DrawSprite(2, 0.01 * i, y, 0.1, 0.1) end\n"
                          "  return notes\n"
                          "end\n");
    ASSERT_NE(lua, nullptr) << error;
    for (int i = 0; i < 64; ++i)
        in.Start(200 + i, 30.0f + static_cast<float>(i % 60), 40.0f);
    // Twenty frames of warm-up, so that memory taken on first use is in place before counting
    // begins.
    for (int frame = 0; frame < 20; ++frame)
    {
        Process();
        in.Next();
        Paint();
    }
    ambrin::test::AllocationCounter counter;
    for (int frame = 0; frame < 200; ++frame)
    {
        ASSERT_EQ(Process()->noteCount, 32);
        in.Next();
        // The queue is emptied by hand, as no paint runs in this loop; painting would add its own
        // allocations to the count.
        LuaModule::LuaSprite drained;
        while (lua->spriteQueue.Pop(drained))
        {
        }
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_FALSE(lua->failed.load());
}

} // namespace

} // namespace ambrin
