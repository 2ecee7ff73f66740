#include "modules/notes/LuaScriptState.h"

#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

extern "C"
{
#include <lua.h>
}

namespace ambrin {

namespace {

namespace fs = std::filesystem;
using ambrin::test::FakeMainAPI;

std::string Replace(std::string text, const std::string& marker, const std::string& by)
{
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + by.size()))
        text.replace(at, marker.size(), by);
    return text;
}

class LuaScriptStateTest : public ::testing::Test
{
protected:
    FakeMainAPI api;
    LuaScriptState lua{&api};
    ambrin::test::TemporaryFolder folder;

    // Runs `call` in an endless loop within one frame's budget and says how many times it
    // finished before the loop was stopped.
    double CallsWithinOneFrame(const std::string& call)
    {
        lua.StartBudget(LuaScriptState::kFrameInstructions);
        EXPECT_FALSE(lua.Run("", "calls = 0 while true do " + call + " calls = calls + 1 end"));
        // On a loaded machine the frame's clock may stop it first, which only lowers the count.
        EXPECT_TRUE(lua.BudgetExhausted() || lua.LastStop() == LuaScriptState::Stop::Time) << lua.LastError();
        lua.PushRawGlobal("calls");
        const double calls = lua_tonumber(lua.state(), -1);
        lua_settop(lua.state(), 0);
        return calls;
    }
};

TEST_F(LuaScriptStateTest, WhatReachesOutsideTheSandboxIsAbsent)
{
    // Each would write the marker file if it reached its target.
    const char* const scripts[] = {
        "os.execute('touch MARKER')",
        "io.open('MARKER', 'w'):write('x')",
        "local ffi = require('ffi')",
        "ffi.cast('int*', 0)[0] = 1",
        "package.loadlib('libc.so.6', 'system')('touch MARKER')",
        "debug.getregistry()",
        "dofile('MARKER')",
        "loadfile('MARKER')",
        "assert(load(string.char(27) .. 'LJ\\2\\0'))()",
        "loadstring(string.dump(function() end))()",
        "module('x')",
        "jit.on()",
        "jit.opt.start(3)",
        "print(string.dump)(1)",
        "getfenv(0).os.execute('touch MARKER')",
        "local m = getmetatable('').__index.dump; m(print)",
    };
    const fs::path marker = folder.path() / "marker";
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        EXPECT_FALSE(lua.Run("", Replace(script, "MARKER", marker.string())));
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(lua_gettop(lua.state()), 0);
    }
    EXPECT_TRUE(lua.Run("", "assert(os == nil and io == nil and package == nil and debug == nil and jit == nil)\n"
                            "assert(string.format('%d', bit.band(7, 3)) == '3' and math.floor(2.5) == 2)\n"
                            "assert(table.concat({'a', 'b'}) == 'ab' and coroutine ~= nil)"));
}

TEST_F(LuaScriptStateTest, BinaryChunksAreNeverLoaded)
{
    static constexpr char kChunk[] = "\x1bLJ\x02\x00print('loaded')";
    const std::string bytecode(kChunk, sizeof kChunk - 1);
    EXPECT_FALSE(lua.Run("", bytecode));
    EXPECT_FALSE(lua.Run(bytecode, ""));
    // Behind a text prelude the bytes are not a chunk's start, and do not parse as text.
    EXPECT_FALSE(lua.Run("x = 1\n", bytecode));
    EXPECT_EQ(lua_gettop(lua.state()), 0);
}

TEST_F(LuaScriptStateTest, EndlessScriptsFailOnTheirBudgetWhateverTheyCatch)
{
    const char* const scripts[] = {
        "while true do end",
        "for i = 1, 1e12 do end",
        "local function f() return f() end f()",
        "while true do pcall(function() while true do end end) end",
        "while true do pcall(error, 'x') end",
        "local co = coroutine.wrap(function() while true do end end) co()",
        "xpcall(function() error('x') end, function() while true do end end) while true do end",
        "local t = {} setmetatable(t, {__index = function(t, k) return t[k + 1] end}) return t[1]",
        "for i = 1, 1e9 do local s = tostring(i) end",
        // The matcher backtracks in C, where no count hook reaches.
        "string.find(string.rep('a', 22), string.rep('a*', 22) .. 'b')",
        "while true do string.gsub(string.rep('a', 200), 'a*a*b', '') end",
        "for w in string.gmatch(string.rep('ab', 500), '(a*)(b*)(a*)(b*)c') do end",
        // Coroutines and loaded chunks catch errors too.
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "while true do pcall(coroutine.wrap(function() while true do end end)) end",
        "while true do pcall(loadstring('while true do end')) end",
        "while true do load(function() while true do end end) end",
    };
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        lua.StartBudget(1'000'000);
        EXPECT_FALSE(lua.Run("", script));
        EXPECT_EQ(lua_gettop(lua.state()), 0);
    }
    // A fresh budget lets the state run again.
    lua.StartBudget(1'000'000);
    EXPECT_TRUE(lua.Run("", "x = 0 for i = 1, 1000 do x = x + i end"));
    EXPECT_FALSE(lua.BudgetExhausted());
    lua.StartBudget(LuaScriptState::kFrameInstructions);
    EXPECT_TRUE(lua.Run("",
                        "assert(('key=value'):match('(%w+)=(%w+)') == 'key')\n"
                        "assert(select(2, string.gsub('a b  c', '%s+', ' ')) == 2)\n"
                        "local n = 0 for w in string.gmatch('one two three', '%a+') do n = n + 1 end assert(n == 3)\n"
                        "assert(string.find(string.rep('a*', 5000) .. 'b', 'a*b', 1, true) == 9999)\n"
                        "assert(string.find('[x]', '[]]') == 3 and string.find('a%', '%%') == 2)"));
}

// LuaJIT runs finalisers with the count hook off, so none may exist: one that loops would hold
// the thread for ever.
TEST_F(LuaScriptStateTest, NoScriptCanMakeAFinaliser)
{
    const char* const scripts[] = {
        "local p = newproxy(true) getmetatable(p).__gc = function() finalised = true end",
        "setmetatable({}, {__gc = function() finalised = true end})",
        "getmetatable('').__gc = function() finalised = true end local s = ('gone'):rep(3)",
        "local p = newproxy(false) debug.setmetatable(p, {__gc = function() finalised = true end})",
    };
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        lua.StartBudget(LuaScriptState::kSetupInstructions);
        ASSERT_TRUE(lua.Run("", "finalised = nil"));
        lua.Run("", script);
        lua_gc(lua.state(), LUA_GCCOLLECT, 0);
        lua_gc(lua.state(), LUA_GCCOLLECT, 0);
        lua.PushRawGlobal("finalised");
        EXPECT_TRUE(lua_isnil(lua.state(), -1));
        lua_settop(lua.state(), 0);
    }
}

// The library's C functions work outside the count hook's reach: each is charged the bytes it
// touches, so a loop of them ends within the frame's budget after a handful of calls rather
// than after as many calls as the budget has instructions.
TEST_F(LuaScriptStateTest, ByteHeavyLibraryCallsAreChargedByTheBytesTheyTouch)
{
    lua.StartBudget(LuaScriptState::kSetupInstructions);
    ASSERT_TRUE(lua.Run("", "s = string.rep('x', 200000)"));
    const char* const calls[] = {
        "s:upper()",
        "s:lower()",
        "s:reverse()",
        "s:sub(2)",
        "string.rep('y', 200000)",
        "string.format('%s!', s)",
        "table.concat({s, 'y'})",
        "s:find('y', 1, true)",
        "s:gsub('y', 'z')",
        "loadstring(s)",
    };
    // At least one byte in eight of the string is charged, against a budget of this many
    // instructions.
    const int most = LuaScriptState::kFrameInstructions / (200000 / 8) + 1;
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        EXPECT_LE(CallsWithinOneFrame(std::string("local r = ") + call), most);
    }
}

// The table functions move, sort or walk elements in C: each is charged those elements.
TEST_F(LuaScriptStateTest, TableCallsAreChargedByTheElementsTheyTouch)
{
    lua.StartBudget(LuaScriptState::kSetupInstructions);
    ASSERT_TRUE(lua.Run("", "t = {} for i = 1, 60000 do t[i] = 60000 - i end")) << lua.LastError();
    const char* const calls[] = {
        "table.insert(t, 1, 0) table.remove(t, 1)",
        "table.sort(t)",
        "table.maxn(t)",
        "table.concat(t, ',')",
    };
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        EXPECT_LE(CallsWithinOneFrame(call), 3);
    }
    // What the functions are for still fits: appending, popping, and splitting a text by a plain
    // search from where the last field ended.
    lua.StartBudget(LuaScriptState::kFrameInstructions);
    EXPECT_TRUE(lua.Run("", "local u = {} for i = 1, 2000 do table.insert(u, i) end\n"
                            "for i = 1, 2000 do table.remove(u) end\n"
                            "local text = string.rep('field,', 1500)\n"
                            "local n, at = 0, 1\n"
                            "while true do\n"
                            "  local comma = text:find(',', at, true)\n"
                            "  if not comma then break end\n"
                            "  n, at = n + 1, comma + 1\n"
                            "end\n"
                            "assert(n == 1500 and #u == 0)"))
        << lua.LastError();
}

// Instructions that take long (a comparison of two long strings is one) can run for seconds
// within an instruction budget: the time bound stops the call, whatever catches the stop.
TEST_F(LuaScriptStateTest, ACallIsStoppedAtItsTime)
{
    lua.StartBudget(LuaScriptState::kSetupInstructions);
    ASSERT_TRUE(lua.Run("", "a = string.rep('x', 500000) .. 'a' b = string.rep('x', 500000) .. 'b'"));
    const char* const scripts[] = {
        "while true do end",
        "while a < b do end",
        "while true do pcall(function() while a < b do end end) end",
    };
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        lua.StartBudget(2'000'000'000, 0.005);
        EXPECT_FALSE(lua.Run("", script));
        EXPECT_EQ(lua.LastStop(), LuaScriptState::Stop::Time);
        EXPECT_STREQ(lua.LastError(), "stopped: over 5 ms");
        EXPECT_EQ(lua_gettop(lua.state()), 0);
    }
    lua.StartBudget(LuaScriptState::kFrameInstructions);
    EXPECT_TRUE(lua.Run("", "x = 1"));
    EXPECT_EQ(lua.LastStop(), LuaScriptState::Stop::None);
}

// A full collection walks the whole heap in C: in a loop it is charged the heap it walks.
TEST_F(LuaScriptStateTest, CollectingInALoopIsChargedByTheHeapItWalks)
{
    lua.StartBudget(LuaScriptState::kSetupInstructions);
    ASSERT_TRUE(lua.Run("", "keep = {} for i = 1, 12000 do keep[i] = {i, tostring(i)} end\n"
                            "heap = collectgarbage('count') * 1024"));
    lua.PushRawGlobal("heap");
    const double heap = lua_tonumber(lua.state(), -1);
    lua_settop(lua.state(), 0);
    ASSERT_GT(heap, 1e6);
    EXPECT_LE(CallsWithinOneFrame("collectgarbage()"), LuaScriptState::kFrameInstructions / (heap / 8) + 1);
    lua.PushRawGlobal("keep");
    EXPECT_TRUE(lua_istable(lua.state(), -1)) << "the state lives on";
    lua_settop(lua.state(), 0);
}

TEST_F(LuaScriptStateTest, MemoryIsBoundedByTheReservedBlockAndComesBackAfterAFailure)
{
    const char* const scripts[] = {
        "local t = {} local i = 0 while true do i = i + 1 t[i] = i end",
        "local t = {} while true do t[#t + 1] = {} end",
        "local s = 'x' while true do s = s .. s end",
        "local s = string.rep('x', 1e9)",
        "local s = string.rep('x', 1e8, ',')",
        "local t = {} for i = 1, 1e7 do t[tostring(i)] = i end",
    };
    const std::size_t idle = lua.arena().Used();
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        lua.StartBudget(LuaScriptState::kSetupInstructions);
        EXPECT_FALSE(lua.Run("", script));
        EXPECT_FALSE(lua.BudgetExhausted()) << "memory runs out first";
        EXPECT_LE(lua.arena().Used(), lua.arena().Capacity());
        EXPECT_EQ(lua_gettop(lua.state()), 0);
    }
    lua.StartBudget(LuaScriptState::kSetupInstructions);
    EXPECT_TRUE(lua.Run("", "collectgarbage() collectgarbage() t = {} for i = 1, 1000 do t[i] = {i} end"));
    lua_gc(lua.state(), LUA_GCCOLLECT, 0);
    EXPECT_LT(lua.arena().Used(), idle + 200'000);
}

TEST_F(LuaScriptStateTest, CallsAllocateNothingFromTheHeap)
{
    lua.StartBudget(LuaScriptState::kSetupInstructions);
    ASSERT_TRUE(lua.Run("", "n = 0\n"
                            "function Step()\n"
                            "  local t = {}\n"
                            "  for i = 1, 64 do t[i] = {nid = i, pitch = 60 + i, name = 'n' .. i} end\n"
                            "  n = n + #t\n"
                            "end\n"));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(lua.CallGlobal("Step"));
    ambrin::test::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        lua.StartBudget(LuaScriptState::kFrameInstructions);
        ASSERT_TRUE(lua.CallGlobal("Step"));
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(LuaScriptStateTest, PrintWritesOneLogLineBetweenAllowances)
{
    api.logLines.clear();
    EXPECT_TRUE(lua.Run("", "print('a', 1, 2.5, true, nil, {}) print('second')"));
    ASSERT_EQ(api.logLines.size(), 1u);
    EXPECT_EQ(api.logLines[0], "a\t1\t2.5\ttrue\tnil\ttable");
    lua.AllowLogLine();
    EXPECT_TRUE(lua.Run("", "print(string.rep('y', 1000))"));
    ASSERT_EQ(api.logLines.size(), 2u);
    EXPECT_EQ(api.logLines[1].size(), static_cast<std::size_t>(LuaScriptState::kLogLineBytes));
    lua.AllowLogLine();
    EXPECT_FALSE(lua.Run("", "error('broken')"));
    ASSERT_EQ(api.logLines.size(), 3u);
    EXPECT_NE(api.logLines[2].find("broken"), std::string::npos);
}

TEST_F(LuaScriptStateTest, GlobalsAreReadRawAndCFunctionsFindTheirContext)
{
    int calls = 0;
    lua.SetFunction(
        "Count",
        [](lua_State* L) {
            ++*static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
            return 0;
        },
        &calls);
    EXPECT_TRUE(lua.Run("", "Count() Count()\n"
                            "setmetatable(_G, {__index = function() while true do end end})\n"
                            "names = {[0] = 'zero', [2] = 5, [3] = true}"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(lua.ReadTexts("names", 0, 3, true), (std::map<int, std::string>{{0, "zero"}, {2, "5"}}));
    EXPECT_TRUE(lua.ReadTexts("missing", 0, 3, true).empty());
    EXPECT_FALSE(lua.CallGlobal("missing"));
    EXPECT_EQ(lua_gettop(lua.state()), 0);
}

} // namespace

} // namespace ambrin
