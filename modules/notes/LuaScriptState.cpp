#include "modules/notes/LuaScriptState.h"

#include "engine/api/ModuleAPI.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

namespace {

void* AllocateInArena(void* arena, void* pointer, std::size_t osize, std::size_t nsize)
{
    return ScriptMemoryArena::LuaAllocate(arena, pointer, osize, nsize);
}

// The globals of the opened libraries that reach outside the sandbox or load code.
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile", "load", "loadstring", "require", "module"};

// print: its arguments as text, separated by tabs, as one log line.
int PrintToLog(lua_State* L)
{
    auto* self = static_cast<LuaScriptState*>(lua_touserdata(L, lua_upvalueindex(1)));
    char line[LuaScriptState::kLogLineBytes + 1];
    std::size_t used = 0;
    const int n = lua_gettop(L);
    for (int i = 1; i <= n && used < LuaScriptState::kLogLineBytes; ++i)
    {
        char scratch[64];
        const char* text = scratch;
        std::size_t length = 0;
        switch (lua_type(L, i))
        {
        case LUA_TSTRING: text = lua_tolstring(L, i, &length); break;
        case LUA_TNUMBER:
            length = static_cast<std::size_t>(
                std::snprintf(scratch, sizeof scratch, "%.14g", static_cast<double>(lua_tonumber(L, i))));
            break;
        case LUA_TBOOLEAN: text = lua_toboolean(L, i) != 0 ? "true" : "false"; break;
        default: text = lua_typename(L, lua_type(L, i)); break;
        }
        if (text != scratch)
            length = length != 0 ? length : std::strlen(text);
        if (i > 1)
            line[used++] = '\t';
        const std::size_t room = LuaScriptState::kLogLineBytes - used;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(line + used, text, taken);
        used += taken;
    }
    line[used] = '\0';
    self->Log(line);
    return 0;
}

// The quantified single-character classes of a Lua pattern, each of which can make the matcher
// try every length again for each way the rest can match.
int CountQuantifiers(const char* p, std::size_t length) noexcept
{
    int count = 0;
    std::size_t i = 0;
    while (i < length)
    {
        const char c = p[i];
        std::size_t next = i + 1;
        bool single = true;
        if (c == '%')
        {
            // %b and %f take arguments and are never quantified.
            if (i + 1 < length && (p[i + 1] == 'b' || p[i + 1] == 'f'))
            {
                i += p[i + 1] == 'b' ? 4 : 2;
                continue;
            }
            next = i + 2;
        }
        else if (c == '[')
        {
            next = i + 1;
            if (next < length && p[next] == '^')
                ++next;
            if (next < length)
                ++next; // a leading ']' belongs to the set
            while (next < length && p[next] != ']')
                next += p[next] == '%' ? 2 : 1;
            ++next;
        }
        else if (c == '(' || c == ')' || c == '^' || c == '$')
            single = false;
        if (single && next < length && (p[next] == '*' || p[next] == '+' || p[next] == '-' || p[next] == '?'))
        {
            ++count;
            ++next;
        }
        i = next;
    }
    return count;
}

} // namespace

int LuaScriptState::GuardedPattern(lua_State* L)
{
    auto* self = static_cast<LuaScriptState*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::size_t subject = 0;
    std::size_t pattern = 0;
    const bool strings = lua_type(L, 1) == LUA_TSTRING && lua_type(L, 2) == LUA_TSTRING;
    const bool plain = lua_toboolean(L, 4) != 0 && lua_tocfunction(L, lua_upvalueindex(2)) == self->plainFind;
    if (strings && !plain)
    {
        lua_tolstring(L, 1, &subject);
        const char* p = lua_tolstring(L, 2, &pattern);
        // What the backtracking matcher may try, at worst, for all start positions.
        const double n = static_cast<double>(subject) + 1.0;
        const double cost = std::pow(n, CountQuantifiers(p, pattern) + 1) + n * (static_cast<double>(pattern) + 1.0);
        if (cost > self->patternSteps)
        {
            self->patternSteps = 0.0;
            return luaL_error(L, "pattern too costly for the instruction budget");
        }
        self->patternSteps -= cost;
    }
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

LuaScriptState::LuaScriptState(ModuleAPI* log, std::size_t memoryBytes) : memory(memoryBytes), logTarget(log)
{
    lua = lua_newstate(AllocateInArena, &memory);
    if (lua == nullptr)
        return;
    lua_pushlightuserdata(lua, this);
    lua_setfield(lua, LUA_REGISTRYINDEX, "ambrin.state");
    OpenSandbox();
    StartBudget(kSetupInstructions);
}

LuaScriptState::~LuaScriptState()
{
    if (lua == nullptr)
        return;
    // Finalisers run while closing: give them a budget of their own.
    StartBudget(kSetupInstructions);
    lua_close(lua);
}

void LuaScriptState::OpenSandbox()
{
    const struct
    {
        const char* name;
        lua_CFunction open;
    } libraries[] = {{"", luaopen_base},
                     {LUA_STRLIBNAME, luaopen_string},
                     {LUA_TABLIBNAME, luaopen_table},
                     {LUA_MATHLIBNAME, luaopen_math},
                     {LUA_BITLIBNAME, luaopen_bit}};
    for (const auto& library : libraries)
    {
        lua_pushcfunction(lua, library.open);
        lua_pushstring(lua, library.name);
        lua_call(lua, 1, 0);
    }
    for (const char* name : kRemovedGlobals)
    {
        lua_pushnil(lua);
        lua_setglobal(lua, name);
    }
    lua_getglobal(lua, LUA_STRLIBNAME);
    lua_pushnil(lua);
    lua_setfield(lua, -2, "dump");
    // The pattern matcher runs in C, out of the count hook's reach, and backtracks: each call
    // is charged its worst case against the budget.
    lua_getfield(lua, -1, "find");
    plainFind = lua_tocfunction(lua, -1);
    lua_pop(lua, 1);
    for (const char* name : {"find", "match", "gmatch", "gsub"})
    {
        lua_pushlightuserdata(lua, this);
        lua_getfield(lua, -2, name);
        lua_pushcclosure(lua, GuardedPattern, 2);
        lua_setfield(lua, -2, name);
    }
    lua_pop(lua, 1);
    SetFunction("print", PrintToLog, this);
    // Compiled traces never reach the count hook.
    luaJIT_setmode(lua, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
}

void LuaScriptState::CountHook(lua_State* L, lua_Debug*)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "ambrin.state");
    auto* self = static_cast<LuaScriptState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (self != nullptr && !self->exhausted)
    {
        self->exhausted = true;
        // From now on every instruction fails, so a script's own pcall cannot catch the
        // budget's end and carry on.
        lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    }
    lua_pushliteral(L, "instruction budget used up");
    lua_error(L);
}

void LuaScriptState::StartBudget(int instructions)
{
    if (lua == nullptr)
        return;
    exhausted = false;
    patternSteps = kPatternStepsPerInstruction * static_cast<double>(instructions > 0 ? instructions : 1);
    lua_sethook(lua, CountHook, LUA_MASKCOUNT, instructions > 0 ? instructions : 1);
}

void LuaScriptState::SetUserData(void* pointer)
{
    if (lua == nullptr)
        return;
    lua_pushlightuserdata(lua, pointer);
    lua_setglobal(lua, "userData");
}

void LuaScriptState::SetFunction(const char* name, lua_CFunction function, void* context)
{
    if (lua == nullptr)
        return;
    lua_pushlightuserdata(lua, context);
    lua_pushcclosure(lua, function, 1);
    lua_setglobal(lua, name);
}

bool LuaScriptState::Run(const std::string& prelude, const std::string& text)
{
    if (lua == nullptr)
        return false;
    const int top = lua_gettop(lua);
    // LuaJIT does not check bytecode: a precompiled script is refused, not loaded.
    const bool binary = (!text.empty() && text.front() == LUA_SIGNATURE[0]) ||
                        (!prelude.empty() && prelude.front() == LUA_SIGNATURE[0]);
    if (binary)
    {
        Log("Lua: binary chunks are not loaded");
        return false;
    }
    const std::string source = prelude + text;
    if (luaL_loadbufferx(lua, source.data(), source.size(), "line", "t") == 0 && lua_pcall(lua, 0, 0, 0) == 0)
    {
        lua_settop(lua, top);
        return true;
    }
    const char* message = lua_tostring(lua, -1);
    Log(message != nullptr ? message : "Lua error");
    lua_settop(lua, top);
    Recover();
    return false;
}

bool LuaScriptState::CallGlobal(const char* name)
{
    if (lua == nullptr)
        return false;
    const int top = lua_gettop(lua);
    PushRawGlobal(name);
    const bool called = lua_isfunction(lua, -1) && lua_pcall(lua, 0, 0, 0) == 0;
    lua_settop(lua, top);
    if (!called)
        Recover();
    return called;
}

bool LuaScriptState::ProtectedCall(lua_CFunction function, void* context)
{
    if (lua == nullptr)
        return false;
    const int top = lua_gettop(lua);
    const bool done = lua_cpcall(lua, function, context) == 0;
    lua_settop(lua, top);
    return done;
}

void LuaScriptState::Recover()
{
    // Lua does not collect when an allocation fails: a script that ran out of memory leaves
    // its garbage until the next cycle, which may never start in a full arena.
    lua_gc(lua, LUA_GCCOLLECT, 0);
}

void LuaScriptState::PushRawGlobal(const char* name)
{
    lua_pushstring(lua, name);
    lua_rawget(lua, LUA_GLOBALSINDEX);
}

std::map<int, std::string> LuaScriptState::ReadTexts(const char* table, int first, int last, bool numbersToo)
{
    std::map<int, std::string> texts;
    if (lua == nullptr)
        return texts;
    const int top = lua_gettop(lua);
    PushRawGlobal(table);
    if (lua_istable(lua, -1))
        for (int i = first; i <= last; ++i)
        {
            lua_rawgeti(lua, -1, i);
            const int type = lua_type(lua, -1);
            if (type == LUA_TSTRING)
            {
                std::size_t length = 0;
                const char* s = lua_tolstring(lua, -1, &length);
                texts[i] = std::string(s, length);
            }
            else if (numbersToo && type == LUA_TNUMBER)
            {
                char number[64];
                std::snprintf(number, sizeof number, "%.14g", static_cast<double>(lua_tonumber(lua, -1)));
                texts[i] = number;
            }
            lua_pop(lua, 1);
        }
    lua_settop(lua, top);
    return texts;
}

void LuaScriptState::Log(const char* text) noexcept
{
    if (!logLineFree || text == nullptr)
        return;
    logLineFree = false;
    char line[kLogLineBytes + 1];
    std::snprintf(line, sizeof line, "%s", text);
    if (logTarget != nullptr)
        logTarget->Log(line, true);
}
