/*
 * Runs a Lua importer over the bytes of a sample bank and collects the groups and regions it
 * returns. RunSampleBankImporter makes three protected steps in a fixed order: SetBankGlobals
 * publishes the bytes, the prelude and script are run, and CallAndConvert calls the script's
 * function and walks its result. The steps share one Import, which carries the bank in and the
 * converted records out. The caller's groups are touched only after all three steps have
 * succeeded.
 */
#include "modules/instruments/banks/BankImporterSandbox.h"

#include "modules/notes/LuaScriptState.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace ambrin {

// The local ffi hides any global of that name from the script, which is compiled in the same
// chunk. The other two lines copy globals that SetBankGlobals must already have set.
const std::string_view kImporterPrelude = "local ffi = nil\n"
                                          "_inputData = exsUserData\n"
                                          "_inputDataSize = exsUserDataSize\n";

namespace {

constexpr const char* kBankViewType = "ambrin.bankview";

// One import: the bank it reads and what it made of the script's result.
struct Import
{
    const unsigned char* bank = nullptr;
    std::size_t bankSize = 0;
    std::size_t recordLimit = 0;
    std::size_t recordBytes = 0;
    bool recordsTooLarge = false;
    SampleGroupList read;
};

// The payload of the Lua userdata: it borrows the bank's bytes and owns nothing, so it needs no
// finaliser.
struct BankView
{
    const unsigned char* data;
    std::size_t size;
};

int BankViewIndex(lua_State* L)
{
    const auto* view = static_cast<const BankView*>(lua_touserdata(L, 1));
    // The type is tested, not convertibility, so a numeric string is refused as an index.
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        const lua_Number i = lua_tonumber(L, 2);
        // The range is checked before the cast to an index. With a size of 4, index 3 is read,
        // while -1, 4, 1.5 and NaN fail a comparison and reach the error.
        if (i >= 0 && i < static_cast<lua_Number>(view->size) && i == std::floor(i))
        {
            lua_pushinteger(L, view->data[static_cast<std::size_t>(i)]);
            return 1;
        }
    }
    return luaL_error(L, "bank read out of range");
}

int BankViewWrite(lua_State* L) { return luaL_error(L, "bank data is read-only"); }

int BankViewLength(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<const BankView*>(lua_touserdata(L, 1))->size));
    return 1;
}

// The bank as the read-only byte view exsUserData, and its size as exsUserDataSize.
int SetBankGlobals(lua_State* L)
{
    const Import& import = *static_cast<const Import*>(lua_touserdata(L, 1));
    auto* view = static_cast<BankView*>(lua_newuserdata(L, sizeof(BankView)));
    *view = BankView{import.bank, import.bankSize};
    luaL_newmetatable(L, kBankViewType);
    lua_pushcfunction(L, BankViewIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, BankViewWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, BankViewLength);
    lua_setfield(L, -2, "__len");
    // With this field set, getmetatable gives the script false and setmetatable on the view raises
    // an error.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "exsUserData");
    lua_pushinteger(L, static_cast<lua_Integer>(import.bankSize));
    lua_setglobal(L, "exsUserDataSize");
    return 0;
}

// A number, or numeric text, as int32: truncated toward zero as lua_tointeger does, and kept
// within range where that would be undefined.
std::int32_t ToInt32(lua_State* L, int index)
{
    const lua_Number v = lua_tonumber(L, index);
    // Only NaN differs from itself; it becomes 0 because casting it would be undefined. Of the
    // other values, -2.7 gives -2 and 3000000000 gives 2147483647.
    if (!(v == v))
        return 0;
    if (v <= static_cast<lua_Number>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<lua_Number>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// A string, or a number as its text, into out; false for any other value.
bool ReadText(lua_State* L, int index, std::string& out, bool latin1)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return false;
    std::size_t length = 0;
    // This turns a number into a string in its stack slot, which would confuse lua_next if the
    // slot were a traversal key. The callers pass values fetched with lua_getfield.
    const char* text = lua_tolstring(L, index, &length);
    out = latin1 ? Latin1ToUtf8(std::string_view(text, length)) : std::string(text, length);
    return true;
}

// Converted records count against the memory limit too: one Lua table listed a million times
// would otherwise become a million regions.
void ChargeRecords(lua_State* L, Import& import, std::size_t bytes)
{
    import.recordBytes += bytes;
    // A total equal to the limit still passes. The flag is set before luaL_error, which does not
    // return, so that RunSampleBankImporter can tell this stop from other errors.
    if (import.recordBytes > import.recordLimit)
    {
        import.recordsTooLarge = true;
        luaL_error(L, "result too large");
    }
}

void ReadRegion(lua_State* L, Import& import, int table, SampleRegion& r)
{
    struct Field
    {
        const char* name;
        std::int32_t SampleRegion::*member;
    };
    static constexpr Field kFields[] = {
        {"pitch_keycenter", &SampleRegion::keyCenter},
        {"lokey", &SampleRegion::loKey},
        {"hikey", &SampleRegion::hiKey},
        {"lovel", &SampleRegion::loVel},
        {"hivel", &SampleRegion::hiVel},
        {"sampleStart", &SampleRegion::sampleStart},
        {"sampleEnd", &SampleRegion::sampleEnd},
    };
    for (const Field& f : kFields)
    {
        lua_getfield(L, table, f.name);
        // Numeric text is accepted as well; a missing or unusable field leaves the member at the
        // value it had on entry.
        if (lua_isnumber(L, -1))
            r.*f.member = ToInt32(L, -1);
        lua_pop(L, 1);
    }
    lua_getfield(L, table, "sample");
    ReadText(L, -1, r.path, true);
    lua_pop(L, 1);
    ChargeRecords(L, import, r.path.size());
}

void ReadGroup(lua_State* L, Import& import, int table)
{
    // The charge comes before the record is added, so a result over the limit stops before that
    // record takes memory.
    ChargeRecords(L, import, sizeof(SampleGroup));
    import.read.emplace_back();
    lua_getfield(L, table, "name");
    ReadText(L, -1, import.read.back().name, false);
    lua_pop(L, 1);
    ChargeRecords(L, import, import.read.back().name.size());
    lua_pushnil(L);
    // lua_next replaces the key on top with the next key and its value. Popping only the value
    // keeps the key for the next step; the order of the entries is unspecified, and so is that of
    // the regions.
    while (lua_next(L, table) != 0)
    {
        if (lua_istable(L, -1))
        {
            const int list = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, list) != 0)
            {
                if (lua_istable(L, -1))
                {
                    ChargeRecords(L, import, sizeof(SampleRegion));
                    std::vector<SampleRegion>& regions = import.read.back().regions;
                    regions.emplace_back();
                    // The reference to the new region stays valid because nothing is added to the
                    // vector until ReadRegion returns.
                    ReadRegion(L, import, lua_gettop(L), regions.back());
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

// LoadSamplebank(_inputData, _inputDataSize) and the conversion of its result. Nothing here
// holds an object with a destructor across a Lua call: an error leaves by a long jump.
int CallAndConvert(lua_State* L)
{
    Import& import = *static_cast<Import*>(lua_touserdata(L, 1));
    // The Import pointer has been read, so the stack is cleared and the result of the call lands
    // at index 1.
    lua_settop(L, 0);
    lua_getglobal(L, "LoadSamplebank");
    lua_getglobal(L, "_inputData");
    lua_getglobal(L, "_inputDataSize");
    lua_call(L, 2, 1);
    const int result = lua_gettop(L);
    if (!lua_istable(L, result))
        return 0;
    lua_pushnil(L);
    while (lua_next(L, result) != 0)
    {
        if (lua_istable(L, -1))
            ReadGroup(L, import, lua_gettop(L));
        lua_pop(L, 1);
    }
    return 0;
}

} // namespace

bool RunSampleBankImporter(std::string_view script, const void* bank, std::size_t size, SampleGroupList& groups,
                           std::string& error, const ImporterLimits& limits)
{
    // Kept outside the protected calls, so records converted before an error are still destroyed
    // normally when this function returns.
    Import import;
    import.bank = static_cast<const unsigned char*>(bank);
    import.bankSize = size;
    import.recordLimit = limits.memory;

    LuaScriptState lua(nullptr, nullptr, limits.memory, LuaScriptState::Memory::Counted);
    if (lua.state() == nullptr)
    {
        error = "not enough memory";
        return false;
    }
    // The cap keeps a limit above the signed 64-bit maximum from turning negative in the cast.
    lua.StartBudget(static_cast<std::int64_t>(
        std::min<std::uint64_t>(limits.instructions, std::numeric_limits<std::int64_t>::max())));
    const bool ok = lua.ProtectedCall(SetBankGlobals, &import) &&
                    lua.Run(std::string(kImporterPrelude), std::string(script)) &&
                    lua.ProtectedCall(CallAndConvert, &import);
    if (!ok)
    {
        // The record limit is tested first because it is raised as an ordinary Lua error, whose
        // text would not name the limit. The shift turns bytes into MiB: 512 << 20 is shown as
        // 512.
        if (import.recordsTooLarge)
            error = "importer stopped: its result needs more than " + std::to_string(limits.memory >> 20) + " MiB";
        else if (lua.LastStop() != LuaScriptState::Stop::None)
            error = std::string("importer ") + lua.LastError();
        else
            error = lua.LastError();
        return false;
    }
    groups.insert(groups.end(), std::make_move_iterator(import.read.begin()),
                  std::make_move_iterator(import.read.end()));
    return true;
}

} // namespace ambrin
