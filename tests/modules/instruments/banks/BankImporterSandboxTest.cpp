// Importer scripts in their sandbox: the result table becomes groups and regions, the bank is a
// read-only byte view, only the safe libraries are there, and scripts that loop, allocate or
// catch their way past the limits are stopped.

#include "modules/instruments/banks/BankImporterSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

// Runs short Lua scripts through RunSampleBankImporter and compares the groups or the error text
// that come back. Import gathers one call's result, groups and error in an ImportRun, and
// Returning wraps a bare table expression in the LoadSamplebank function that the importer calls.
// Each ImportRun starts with an empty group list, so nothing passes from one script to the next.
// Most limit checks use the smaller budget of Small; one endless loop and one growing table run
// into the default limits.
struct ImportRun
{
    bool ok = false;
    SampleGroupList groups;
    std::string error;
};

ImportRun Import(const std::string& script, const std::string& bank = "bank", const ImporterLimits& limits = {})
{
    ImportRun run;
    run.ok = RunSampleBankImporter(script, bank.data(), bank.size(), run.groups, run.error, limits);
    return run;
}

// A script whose LoadSamplebank returns the given Lua expression.
std::string Returning(const std::string& expression)
{
    return "function LoadSamplebank(data, size)\n  return " + expression + "\nend\n";
}

TEST(BankImporterSandboxTest, GroupTablesBecomeGroupsOfTheirRegionLists)
{
    // The outer table lists groups; inside a group, name is a field and the nested table is a list
    // of regions, here two.
    const ImportRun run = Import(Returning(R"({ {name="G", { {pitch_keycenter=60, sample="/s.wav"}, {lokey=10} }} })"));
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.groups.size(), 1u);
    EXPECT_EQ(run.groups[0].name, "G");
    ASSERT_EQ(run.groups[0].regions.size(), 2u);
    const SampleRegion& a = run.groups[0].regions[0];
    const SampleRegion& b = run.groups[0].regions[1];
    EXPECT_EQ(a.keyCenter, 60);
    EXPECT_EQ(a.path, "/s.wav");
    EXPECT_EQ(a.hiKey, 0); // no completion
    EXPECT_EQ(a.hiVel, 0);
    EXPECT_FLOAT_EQ(a.gain, 1.0f);
    // Region b sets only lokey, so hiKey stays 0 although that is below loKey 10.
    EXPECT_EQ(b.loKey, 10);
    EXPECT_EQ(b.hiKey, 0);
    EXPECT_EQ(b.path, "");
}

TEST(BankImporterSandboxTest, FieldsAreReadByTypeAndOthersSkipped)
{
    struct Case
    {
        const char* result;
        std::vector<std::pair<std::string, std::size_t>> groups; // names and region counts
    };
    // In the first row the list at key 1 gives one region and the list under "more" two, so G has
    // 3. A result that is no table succeeds with no groups. In the fourth row 1 and "x" are
    // skipped, the number 7 becomes the name "7", and of {1, "r", {}} only the table counts as a
    // region. A group under a string key comes after the listed ones.
    const Case cases[] = {
        {R"({ {name="G", {{lokey=1}}, more={{lokey=2}, {lokey=3}}} })", {{"G", 3}}},
        {"42", {}},
        {"nil", {}},
        {R"({ 1, "x", {name=7}, {name={}}, {name=true, {1, "r", {}}} })", {{"7", 0}, {"", 0}, {"", 1}}},
        {R"({ {name="B"}, a={name="A"} })", {{"B", 0}, {"A", 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.result);
        const ImportRun run = Import(Returning(c.result));
        ASSERT_TRUE(run.ok) << run.error;
        ASSERT_EQ(run.groups.size(), c.groups.size());
        for (std::size_t g = 0; g < c.groups.size(); ++g)
        {
            EXPECT_EQ(run.groups[g].name, c.groups[g].first);
            EXPECT_EQ(run.groups[g].regions.size(), c.groups[g].second);
        }
    }

    // Numeric text converts, even with blanks around it, while "x" leaves 0. Fractions are cut
    // toward zero (3.9 to 3, -2.5 to -2), and 1e12 is held at the int limits. Lua's \233 is a
    // decimal escape for the byte 0xE9.
    const ImportRun run = Import(Returning(R"({ {{ {pitch_keycenter="61", lokey=" 5 ", hikey="x", lovel=3.9, hivel=-2.5,
        sampleStart=1e12, sampleEnd=-1e12, sample="\233t\233.wav"}, {sample=12, lokey={}} }} })"));
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.groups.at(0).regions.size(), 2u);
    const SampleRegion& r = run.groups[0].regions[0];
    EXPECT_EQ(r.keyCenter, 61);
    EXPECT_EQ(r.loKey, 5);
    EXPECT_EQ(r.hiKey, 0);
    EXPECT_EQ(r.loVel, 3);
    EXPECT_EQ(r.hiVel, -2);
    EXPECT_EQ(r.sampleStart, 2147483647);
    EXPECT_EQ(r.sampleEnd, -2147483647 - 1);
    EXPECT_EQ(r.path, "\xC3\xA9t\xC3\xA9.wav"); // bytes as Latin-1
    EXPECT_EQ(run.groups[0].regions[1].path, "12");
    EXPECT_EQ(run.groups[0].regions[1].loKey, 0);
}

TEST(BankImporterSandboxTest, TheBankIsAReadOnlyByteViewOfItsSize)
{
    // Indices start at 0, so bytes 0 and 3 give "AZ"; three ways to ask for the size give "444",
    // the equal sizes "=", and the hidden metatable "false". The bank needs its explicit length
    // because it holds a zero byte.
    const ImportRun run = Import(Returning(R"({ {name=string.char(data[0], data[3]) .. size .. #data .. _inputDataSize
        .. (exsUserDataSize == size and "=" or "!") .. tostring(getmetatable(data))} })"),
                                 std::string("A\0\xFFZ", 4));
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.groups.size(), 1u);
    EXPECT_EQ(run.groups[0].name, "AZ444=false");

    // Four bytes make 0 to 3 the valid indices. The string '0' is refused too, not converted to a
    // number.
    for (const char* access : {"data[4]", "data[-1]", "data[0.5]", "data.x", "data[nil]", "data['0']"})
    {
        const ImportRun bad =
            Import("function LoadSamplebank(data, size)\n  return data[0] + " + std::string(access) + "\nend\n");
        EXPECT_FALSE(bad.ok) << access;
        EXPECT_EQ(bad.error, "[string \"line\"]:5: bank read out of range") << access;
    }
    const ImportRun write = Import("function LoadSamplebank(data, size)\n  data[0] = 1\nend\n");
    EXPECT_FALSE(write.ok);
    EXPECT_NE(write.error.find("read-only"), std::string::npos) << write.error;
    // With an empty bank even index 0 is out of range. The script's own pcall can catch that
    // error, and tostring shows only its first result.
    const ImportRun empty = Import(Returning("{ {name=tostring(pcall(function() return _inputData[0] end))} }"), "");
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.groups.at(0).name, "false");
}

TEST(BankImporterSandboxTest, ErrorsCarryTheScriptsLineNumberPlusThePrelude)
{
    SampleGroupList groups(1);
    std::string error;
    const std::string script = "function LoadSamplebank(data, size)\n  error(\"boom\")\nend\n";
    EXPECT_FALSE(RunSampleBankImporter(script, "x", 1, groups, error));
    EXPECT_EQ(error, "[string \"line\"]:5: boom");
    EXPECT_EQ(groups.size(), 1u);

    struct Case
    {
        const char* script;
        const char* error;
    };
    // A script's first line counts as 4. "x = 1" loads but defines no LoadSamplebank, so the call
    // itself fails, without a position. An error object that is a table is described by its type,
    // and level 0 in error(12, 0) leaves out the position.
    for (const Case& c :
         {Case{"x = = 1", "[string \"line\"]:4: unexpected symbol near '='"},
          Case{"error('at load')", "[string \"line\"]:4: at load"}, Case{"x = 1", "attempt to call a nil value"},
          Case{"function LoadSamplebank() error({}) end", "(error object is a table value)"},
          Case{"function LoadSamplebank() error(12, 0) end", "12"}})
    {
        groups.clear();
        EXPECT_FALSE(RunSampleBankImporter(c.script, "x", 1, groups, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_TRUE(groups.empty());
    }
}

TEST(BankImporterSandboxTest, OnlyTheSafeLibrariesAreThere)
{
    // string.dump is a field of a library that is present, so it has to be missing on its own.
    const char* const absent[] = {"io",  "os",     "package",  "require",     "ffi",      "debug",
                                  "jit", "dofile", "loadfile", "string.dump", "newproxy", "module"};
    for (const char* name : absent)
    {
        const ImportRun run = Import(Returning(std::string("{ {name=tostring(") + name + ")} }"));
        ASSERT_TRUE(run.ok) << name << ": " << run.error;
        EXPECT_EQ(run.groups.at(0).name, "nil") << name;
    }
    // The pieces in order are 7, 2, 2, 2, 4, 5, f, false, h, nil, true, 0, 0. The nil comes from
    // load being given text that starts like a precompiled chunk: only source text loads. A reader
    // function that returns nothing still yields a function, hence the "f".
    const ImportRun present = Import(Returning(
        R"({ {name=table.concat({string.format("%d", 7), math.floor(2.5), bit.band(6, 3), select("#", 1, 2),
        loadstring("return 4")(), load("return 5")(), load(function() end) and "f" or "", tostring(pcall(error, "e")),
        tostring(select(2, xpcall(function() error("x") end, function(m) return "h" end))),
        tostring(load("\27LJ\2\0")), tostring(collectgarbage("count") > 0), collectgarbage("setpause", 0),
        collectgarbage()})} })"));
    ASSERT_TRUE(present.ok) << present.error;
    EXPECT_EQ(present.groups.at(0).name, "722245ffalsehniltrue00");
}

// The expected error texts below spell out these two limits, 20000000 instructions and 16 MiB, so
// they have to change together.
ImporterLimits Small()
{
    ImporterLimits limits;
    limits.instructions = 20'000'000;
    limits.memory = std::size_t{16} << 20;
    return limits;
}

TEST(BankImporterSandboxTest, EndlessScriptsAreStoppedWhateverCatchesTheError)
{
    const ImportRun loop = Import("function LoadSamplebank() while true do end end");
    EXPECT_FALSE(loop.ok);
    EXPECT_EQ(loop.error, "importer stopped after 500000000 Lua instructions");

    // Each script loops in a different place: at load, under pcall or xpcall, in a message
    // handler, in a reader given to load, or in a coroutine. Tail calls do not grow the stack, and
    // t[i % 10] keeps the table at ten entries, so in those two the instruction count has to end
    // the run.
    for (const char* script : {
             "while true do end",
             "function LoadSamplebank() while true do pcall(function() while true do end end) end end",
             "function LoadSamplebank() while true do xpcall(function() while true do end end, tostring) end end",
             "function LoadSamplebank() while true do xpcall(error, function() while true do end end) end end",
             "function LoadSamplebank() while true do load(function() while true do end end) end end",
             "function LoadSamplebank() while true do coroutine.resume(coroutine.create(function() while true do "
             "end end)) end end",
             "function LoadSamplebank() while true do pcall(coroutine.wrap(function() while true do end end)) end end",
             "function LoadSamplebank() local function f() return f() end return f() end",
             "function LoadSamplebank() local t = {} for i = 1, 1e9 do t[i % 10] = i end end",
         })
    {
        const ImportRun run = Import(script, "bank", Small());
        EXPECT_FALSE(run.ok) << script;
        EXPECT_EQ(run.error, "importer stopped after 20000000 Lua instructions") << script;
    }
}

// Each entry is a new 16 MiB text. Filling 512 MiB costs seconds under AddressSanitizer, where the
// small limits below cover the same path.
TEST(BankImporterSandboxTest, ATableThatGrowsWithoutEndStopsAt512MiB)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the same path runs with a small limit";
#endif
    // Appending #t makes each text different. Equal strings may be shared in Lua, and the table
    // would then hold one text many times without growing. At most about 32 texts of 16 MiB fit
    // into 512 MiB.
    const ImportRun grow = Import("function LoadSamplebank()\n local t = {}\n while true do t[#t + 1] = "
                                  "string.rep('x', 16777216) .. #t end\nend");
    EXPECT_FALSE(grow.ok);
    EXPECT_EQ(grow.error, "importer stopped: more than 512 MiB of Lua memory");
}

TEST(BankImporterSandboxTest, ScriptsThatAllocateWithoutEndAreStopped)
{
    // The first script asks for 1 GiB in a single request; the second catches the failure each
    // time and must still end with the same error.
    for (const char* script : {
             "function LoadSamplebank() return string.rep('x', 1073741824) end",
             "function LoadSamplebank() local t = {} while true do pcall(function() t[#t + 1] = {} end) end end",
             "function LoadSamplebank() local t = {} while true do t[#t + 1] = {} end end",
         })
    {
        const ImportRun run = Import(script, "bank", Small());
        EXPECT_FALSE(run.ok) << script;
        EXPECT_EQ(run.error, "importer stopped: more than 16 MiB of Lua memory") << script;
    }
    // One small table listed 200,000 times would make 200,000 regions on this side.
    const ImportRun aliased = Import(
        Returning("(function() local r, list = {}, {} for i = 1, 200000 do list[i] = r end return {{list}} end)()"),
        "bank", Small());
    EXPECT_FALSE(aliased.ok);
    // Lua itself needs little memory here, so the result has a check and a message of its own. 16
    // MiB over 200,000 regions leaves about 83 bytes for each.
    EXPECT_EQ(aliased.error, "importer stopped: its result needs more than 16 MiB");
}

} // namespace

} // namespace ambrin
