#include "modules/instruments/banks/BankImporterSandbox.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

const std::string_view kImporterPrelude = "local ffi = nil\n"
                                          "_inputData = exsUserData\n"
                                          "_inputDataSize = exsUserDataSize\n";

namespace {

// VM instructions between two looks at the limits.
constexpr int kHookInterval = 1000;
constexpr const char* kBankViewType = "ambrin.bankview";

// One import: the state, what it may use, and what it made. Lua reaches it as the state's
// allocator data, so the hook and the library functions find it without globals.
struct Sandbox
{
    lua_State* lua = nullptr;
    lua_Alloc baseAllocator = nullptr;
    void* baseData = nullptr;
    ImporterLimits limits;
    std::int64_t used = 0; // bytes of Lua memory
    std::uint64_t instructions = 0;
    bool stopped = false;
    std::string stopReason;

    std::string_view chunk;
    const unsigned char* bank = nullptr;
    std::size_t bankSize = 0;
    SampleGroupList read;
    std::size_t recordBytes = 0;

    void Stop(std::string reason)
    {
        if (!stopped)
            stopReason = std::move(reason);
        stopped = true;
    }
};

Sandbox& SandboxOf(lua_State* L)
{
    void* data = nullptr;
    lua_getallocf(L, &data);
    return *static_cast<Sandbox*>(data);
}

// Counts Lua's memory and refuses what would pass the limit; a refusal is final.
void* CountingAllocator(void* data, void* block, std::size_t oldSize, std::size_t newSize)
{
    Sandbox& s = *static_cast<Sandbox*>(data);
    const std::int64_t before = block != nullptr ? static_cast<std::int64_t>(oldSize) : 0;
    const std::int64_t after = static_cast<std::int64_t>(newSize);
    if (after > before && s.used - before + after > static_cast<std::int64_t>(s.limits.memory))
    {
        s.Stop("importer stopped: more than " + std::to_string(s.limits.memory >> 20) + " MiB of Lua memory");
        return nullptr;
    }
    void* result = s.baseAllocator(s.baseData, block, oldSize, newSize);
    if (result != nullptr || newSize == 0)
        s.used += after - before;
    return result;
}

void CountHook(lua_State* L, lua_Debug*)
{
    Sandbox& s = SandboxOf(L);
    s.instructions += kHookInterval;
    if (s.instructions > s.limits.instructions)
        s.Stop("importer stopped after " + std::to_string(s.limits.instructions) + " Lua instructions");
    if (s.stopped)
        luaL_error(L, "%s", s.stopReason.c_str());
}

// After a stop every catch rethrows, so that no pcall, xpcall or load keeps a stopped script
// running.
void RethrowWhenStopped(lua_State* L)
{
    Sandbox& s = SandboxOf(L);
    if (s.stopped)
        luaL_error(L, "%s", s.stopReason.c_str());
}

// What pcall and xpcall return after their protected call: false and the error, or true and
// the results. Below the results stands the handler (xpcall), which true replaces, or nothing.
int ProtectedResults(lua_State* L, int status, bool handlerBelow)
{
    if (status != 0)
    {
        RethrowWhenStopped(L);
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    if (handlerBelow)
        lua_replace(L, 1);
    else
        lua_insert(L, 1);
    return lua_gettop(L);
}

int SafePcall(lua_State* L)
{
    luaL_checkany(L, 1);
    return ProtectedResults(L, lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0), false);
}

int SafeXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    // f, handler, args... -> handler, f, args...
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_replace(L, 1);
    lua_replace(L, 2);
    return ProtectedResults(L, lua_pcall(L, lua_gettop(L) - 2, LUA_MULTRET, 1), true);
}

// load and loadstring with their mode forced to text: bytecode is not checked by the VM.
// The original load is the closure's upvalue; a reader function it calls may be stopped, which
// load would report as a failed load.
int TextLoad(lua_State* L)
{
    lua_settop(L, 4);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 4, LUA_MULTRET);
    RethrowWhenStopped(L);
    return lua_gettop(L);
}

int TextLoadString(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushliteral(L, "t");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 3, LUA_MULTRET);
    RethrowWhenStopped(L);
    return lua_gettop(L);
}

struct BankView
{
    const unsigned char* data;
    std::size_t size;
};

int BankViewIndex(lua_State* L)
{
    const auto* view = static_cast<const BankView*>(lua_touserdata(L, 1));
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        const lua_Number i = lua_tonumber(L, 2);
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

void OpenLibraries(lua_State* L)
{
    static const luaL_Reg kLibraries[] = {
        {"", luaopen_base},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_BITLIBNAME, luaopen_bit},
    };
    for (const luaL_Reg& library : kLibraries)
    {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    // File access, and the ways around the limits: coroutines catch errors, finalisers run
    // with the hook off, bytecode is not verified.
    for (const char* name : {"dofile", "loadfile", "coroutine", "newproxy"})
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);

    lua_pushcfunction(L, SafePcall);
    lua_setglobal(L, "pcall");
    lua_pushcfunction(L, SafeXpcall);
    lua_setglobal(L, "xpcall");
    lua_getglobal(L, "load");
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, TextLoad, 1);
    lua_setglobal(L, "load");
    lua_pushcclosure(L, TextLoadString, 1);
    lua_setglobal(L, "loadstring");
}

void PushBankView(lua_State* L, const unsigned char* data, std::size_t size)
{
    auto* view = static_cast<BankView*>(lua_newuserdata(L, sizeof(BankView)));
    *view = BankView{data, size};
    luaL_newmetatable(L, kBankViewType);
    lua_pushcfunction(L, BankViewIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, BankViewWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, BankViewLength);
    lua_setfield(L, -2, "__len");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
}

// A number, or numeric text, as int32: truncated toward zero as lua_tointeger does, and kept
// within range where that would be undefined.
std::int32_t ToInt32(lua_State* L, int index)
{
    const lua_Number v = lua_tonumber(L, index);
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
    const char* text = lua_tolstring(L, index, &length);
    out = latin1 ? Latin1ToUtf8(std::string_view(text, length)) : std::string(text, length);
    return true;
}

// Converted records count against the memory limit too: one Lua table listed a million times
// would otherwise become a million regions.
void ChargeRecords(lua_State* L, Sandbox& s, std::size_t bytes)
{
    s.recordBytes += bytes;
    if (s.recordBytes > s.limits.memory)
    {
        s.Stop("importer stopped: its result needs more than " + std::to_string(s.limits.memory >> 20) + " MiB");
        luaL_error(L, "%s", s.stopReason.c_str());
    }
}

void ReadRegion(lua_State* L, Sandbox& s, int table, SampleRegion& r)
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
        if (lua_isnumber(L, -1))
            r.*f.member = ToInt32(L, -1);
        lua_pop(L, 1);
    }
    lua_getfield(L, table, "sample");
    ReadText(L, -1, r.path, true);
    lua_pop(L, 1);
    ChargeRecords(L, s, r.path.size());
}

void ReadGroup(lua_State* L, Sandbox& s, int table)
{
    ChargeRecords(L, s, sizeof(SampleGroup));
    s.read.emplace_back();
    lua_getfield(L, table, "name");
    ReadText(L, -1, s.read.back().name, false);
    lua_pop(L, 1);
    ChargeRecords(L, s, s.read.back().name.size());
    lua_pushnil(L);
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
                    ChargeRecords(L, s, sizeof(SampleRegion));
                    std::vector<SampleRegion>& regions = s.read.back().regions;
                    regions.emplace_back();
                    ReadRegion(L, s, lua_gettop(L), regions.back());
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

// Everything that runs Lua or can fail on memory, inside one protected call. Nothing here
// holds an object with a destructor across a Lua call: an error leaves by a long jump.
int RunImport(lua_State* L)
{
    Sandbox& s = *static_cast<Sandbox*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    OpenLibraries(L);
    PushBankView(L, s.bank, s.bankSize);
    lua_setglobal(L, "exsUserData");
    lua_pushinteger(L, static_cast<lua_Integer>(s.bankSize));
    lua_setglobal(L, "exsUserDataSize");

    if (luaL_loadbufferx(L, s.chunk.data(), s.chunk.size(), "line", "t") != 0)
        return lua_error(L);
    lua_call(L, 0, 0);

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
            ReadGroup(L, s, lua_gettop(L));
        lua_pop(L, 1);
    }
    return 0;
}

// The error value as text, without converting it inside Lua (which could need memory).
std::string ErrorText(lua_State* L)
{
    if (lua_type(L, -1) == LUA_TSTRING)
    {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        return std::string(text, length);
    }
    if (lua_type(L, -1) == LUA_TNUMBER)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.14g", lua_tonumber(L, -1));
        return text;
    }
    return std::string("(error object is a ") + lua_typename(L, lua_type(L, -1)) + " value)";
}

} // namespace

bool RunSampleBankImporter(std::string_view script, const void* bank, std::size_t size, SampleGroupList& groups,
                           std::string& error, const ImporterLimits& limits)
{
    Sandbox s;
    s.limits = limits;
    const std::string chunk = std::string(kImporterPrelude) + std::string(script);
    s.chunk = chunk;
    s.bank = static_cast<const unsigned char*>(bank);
    s.bankSize = size;

    s.lua = luaL_newstate();
    if (s.lua == nullptr)
    {
        error = "not enough memory";
        return false;
    }
    // The state's own allocator stays underneath (it may have to place memory where the VM can
    // address it); the sandbox only counts and refuses.
    s.baseAllocator = lua_getallocf(s.lua, &s.baseData);
    s.used = static_cast<std::int64_t>(lua_gc(s.lua, LUA_GCCOUNT, 0)) * 1024 + lua_gc(s.lua, LUA_GCCOUNTB, 0);
    lua_setallocf(s.lua, CountingAllocator, &s);
    luaJIT_setmode(s.lua, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(s.lua, CountHook, LUA_MASKCOUNT, kHookInterval);

    const bool ok = lua_cpcall(s.lua, RunImport, &s) == 0;
    if (!ok)
        error = s.stopped ? s.stopReason : ErrorText(s.lua);
    // Closed with the allocator it was made with, which then releases its whole arena.
    lua_setallocf(s.lua, s.baseAllocator, s.baseData);
    lua_close(s.lua);
    if (ok)
        groups.insert(groups.end(), std::make_move_iterator(s.read.begin()), std::make_move_iterator(s.read.end()));
    return ok;
}
