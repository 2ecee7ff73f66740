#include "modules/notes/LuaScriptState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

namespace ambrin {

namespace {

constexpr const char* kSelfKey = "ambrin.state";

// The globals of the opened libraries that reach outside the sandbox, load code from files or
// make finalisers.
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile", "require", "module", "newproxy"};

std::int64_t Nanoseconds(clockid_t clock) noexcept
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

LuaScriptState& SelfOf(lua_State* L) { return *static_cast<LuaScriptState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// print: its arguments as text, separated by tabs, as one log line.
int PrintToLog(lua_State* L)
{
    LuaScriptState& self = SelfOf(L);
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
    self.Log(line);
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

bool HasPatternSpecials(const char* p, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length; ++i)
        if (std::strchr("^$*+?.([%-", p[i]) != nullptr)
            return true;
    return false;
}

// How a guarded library function is charged.
enum class Cost : int
{
    Results,      // the bytes of the strings it returns, and one per value returned
    ReadsStrings, // also the bytes of its string arguments, which it reads whole
    Pattern,      // find, match, gmatch, gsub: the matcher's worst case first
    Sort,         // n log n comparisons of its table's elements
    Moves,        // table.insert and table.remove: the elements moved
    Concat,       // the table's elements and the bytes made
    Protected,    // pcall, xpcall, coroutine.resume: a stop is raised again
    Collect,      // collectgarbage
};

double StringBytes(lua_State* L, int first, int last) noexcept
{
    double bytes = 0.0;
    for (int i = first; i <= last; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            bytes += static_cast<double>(lua_objlen(L, i));
    return bytes;
}

double TableLength(lua_State* L, int index) noexcept
{
    return lua_type(L, index) == LUA_TTABLE ? static_cast<double>(lua_objlen(L, index)) : 0.0;
}

// A plain search (find with plain set, or a pattern without special characters): the bytes from
// where it starts, and the length of what it looks for.
struct PlainSearch
{
    bool plain = false;
    double from = 0.0;    // bytes from the start position to the end
    double start = 1.0;   // the start position, counted from 1
    double pattern = 1.0; // at least 1
};

PlainSearch PlainSearchOf(lua_State* L)
{
    PlainSearch search;
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
        return search;
    std::size_t subject = 0;
    std::size_t pattern = 0;
    lua_tolstring(L, 1, &subject);
    const char* p = lua_tolstring(L, 2, &pattern);
    search.plain = lua_toboolean(L, 4) != 0 || !HasPatternSpecials(p, pattern);
    const double n = static_cast<double>(subject);
    double init = lua_type(L, 3) == LUA_TNUMBER ? static_cast<double>(lua_tonumber(L, 3)) : 1.0;
    if (init < 0.0)
        init = n + init + 1.0;
    search.start = std::clamp(init, 1.0, n + 1.0);
    search.from = n - search.start + 1.0;
    search.pattern = static_cast<double>(std::max<std::size_t>(pattern, 1));
    return search;
}

// The backtracking matcher's worst case in instructions, for all start positions.
double PatternCost(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
        return 0.0;
    std::size_t subject = 0;
    std::size_t pattern = 0;
    lua_tolstring(L, 1, &subject);
    const char* p = lua_tolstring(L, 2, &pattern);
    const double n = static_cast<double>(subject) + 1.0;
    const double steps = std::pow(n, CountQuantifiers(p, pattern) + 1) + n * (static_cast<double>(pattern) + 1.0);
    return steps / LuaScriptState::kPatternStepsPerInstruction;
}

// What a guarded library function is charged before it runs.
double CostBefore(lua_State* L, Cost cost, bool flag, int arguments)
{
    switch (cost)
    {
    case Cost::ReadsStrings: return StringBytes(L, 1, arguments) / LuaScriptState::kBytesPerInstruction;
    case Cost::Pattern: return PatternCost(L);
    case Cost::Sort:
    {
        const double n = TableLength(L, 1);
        return n * std::log2(n + 2.0);
    }
    case Cost::Moves:
    {
        // insert(t, pos, v) and remove(t, pos) move the elements from pos on; the flag marks
        // remove.
        const bool positioned = flag ? arguments >= 2 : arguments >= 3;
        if (!positioned || lua_type(L, 2) != LUA_TNUMBER)
            return 1.0;
        return 1.0 + std::max(0.0, TableLength(L, 1) - static_cast<double>(lua_tonumber(L, 2)) + 1.0);
    }
    case Cost::Concat: return TableLength(L, 1);
    case Cost::Results:
    case Cost::Protected:
    case Cost::Collect: break;
    }
    return 0.0;
}

// collectgarbage: "count" as it is; a collection, or a step that may finish one, charged the
// heap it walks; stopping the collector or changing its pace (which would make every
// allocation cost a collection) does nothing.
int ChargedCollect(lua_State* L, LuaScriptState& self)
{
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "count") == 0)
    {
        lua_pushnumber(L, lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0);
        return 1;
    }
    const bool collect = std::strcmp(option, "collect") == 0;
    if (collect || std::strcmp(option, "step") == 0)
    {
        self.Charge(L, static_cast<double>(self.MemoryUsed()) / LuaScriptState::kBytesPerInstruction);
        const int finished =
            lua_gc(L, collect ? LUA_GCCOLLECT : LUA_GCSTEP, static_cast<int>(luaL_optinteger(L, 2, 0)));
        if (collect)
            lua_pushinteger(L, 0);
        else
            lua_pushboolean(L, finished);
        return 1;
    }
    for (const char* ignored : {"stop", "restart", "setpause", "setstepmul"})
        if (std::strcmp(option, ignored) == 0)
        {
            lua_pushinteger(L, 0);
            return 1;
        }
    return luaL_argerror(L, 1, "invalid option");
}

// A library function (upvalue 2) behind its charge: upvalue 3 is its Cost, upvalue 4 a flag of
// the Cost (find among the pattern functions, remove among the moves).
int Guarded(lua_State* L)
{
    LuaScriptState& self = SelfOf(L);
    self.RaiseWhenStopped(L);
    const auto cost = static_cast<Cost>(lua_tointeger(L, lua_upvalueindex(3)));
    const bool flag = lua_toboolean(L, lua_upvalueindex(4)) != 0;
    if (cost == Cost::Collect)
        return ChargedCollect(L, self);
    const int arguments = lua_gettop(L);
    // A plain search pays what it scanned, once its worst case is known to fit the budget.
    const PlainSearch search = cost == Cost::Pattern && flag ? PlainSearchOf(L) : PlainSearch{};
    if (search.plain)
    {
        const double worst = search.from * search.pattern / LuaScriptState::kBytesPerInstruction;
        if (!self.Fits(worst))
            self.Charge(L, worst);
    }
    else
        self.Charge(L, CostBefore(L, cost, flag, arguments));

    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    const int results = lua_gettop(L);
    self.RaiseWhenStopped(L);
    if (cost == Cost::Protected)
        return results;
    double after = StringBytes(L, 1, results) / LuaScriptState::kBytesPerInstruction + results;
    if (search.plain)
    {
        const double scanned = lua_type(L, 1) == LUA_TNUMBER
                                   ? static_cast<double>(lua_tonumber(L, 1)) - search.start + search.pattern
                                   : search.from;
        after += std::max(scanned, 0.0) / LuaScriptState::kBytesPerInstruction;
    }
    self.Charge(L, after);
    return results;
}

// A reader function of load: each piece it returns is charged before the parser takes it.
int ChargedReader(lua_State* L)
{
    LuaScriptState& self = SelfOf(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_call(L, 0, 1);
    self.RaiseWhenStopped(L);
    if (lua_type(L, -1) == LUA_TSTRING)
        self.Charge(L, static_cast<double>(lua_objlen(L, -1)) / LuaScriptState::kBytesPerInstruction);
    return 1;
}

// load and loadstring (upvalue 2; in LuaJIT both take a text or a reader, a name and a mode),
// text only, since LuaJIT does not check bytecode; the text is charged by its bytes.
int TextLoad(lua_State* L)
{
    LuaScriptState& self = SelfOf(L);
    self.RaiseWhenStopped(L);
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TSTRING)
        self.Charge(L, static_cast<double>(lua_objlen(L, 1)) / LuaScriptState::kBytesPerInstruction);
    else if (lua_isfunction(L, 1))
    {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        lua_pushcclosure(L, ChargedReader, 2);
        lua_replace(L, 1);
    }
    lua_pushliteral(L, "t");
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, 3, LUA_MULTRET);
    self.RaiseWhenStopped(L);
    return lua_gettop(L);
}

// table.maxn walks the whole table in C: here it pays per entry as it goes.
int ChargedMaxn(lua_State* L)
{
    LuaScriptState& self = SelfOf(L);
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number most = 0;
    int walked = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0)
    {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER)
            most = std::max(most, lua_tonumber(L, -1));
        if (++walked == 64)
        {
            self.Charge(L, walked);
            walked = 0;
        }
    }
    self.Charge(L, walked);
    lua_pushnumber(L, most);
    return 1;
}

// Replaces field name of the table at index with its guarded form.
void Guard(lua_State* L, int table, const char* name, Cost cost, bool flag = false)
{
    lua_getfield(L, table, name);
    if (!lua_iscfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, -2);
    lua_pushinteger(L, static_cast<lua_Integer>(cost));
    lua_pushboolean(L, flag ? 1 : 0);
    lua_pushcclosure(L, Guarded, 4);
    lua_setfield(L, table, name);
}

} // namespace

void* LuaScriptState::Allocate(void* ud, void* pointer, std::size_t osize, std::size_t nsize) noexcept
{
    auto& self = *static_cast<LuaScriptState*>(ud);
    const std::size_t before = pointer != nullptr ? osize : 0;
    if (self.memory != nullptr)
    {
        void* block = self.memory->Reallocate(pointer, osize, nsize);
        if (block == nullptr && nsize > before)
            self.stop = self.stop == Stop::None ? Stop::Memory : self.stop;
        return block;
    }
    if (nsize == 0)
    {
        std::free(pointer);
        self.counted -= before;
        return nullptr;
    }
    if (nsize > before && self.counted - before + nsize > self.memoryLimit)
    {
        self.stop = self.stop == Stop::None ? Stop::Memory : self.stop;
        return nullptr;
    }
    void* block = std::realloc(pointer, nsize);
    if (block == nullptr)
    {
        if (nsize <= before)
            return pointer; // a shrink that could not move keeps the larger block
        self.stop = self.stop == Stop::None ? Stop::Memory : self.stop;
        return nullptr;
    }
    self.counted = self.counted - before + nsize;
    return block;
}

LuaScriptState::LuaScriptState(LogSink log, void* context, std::size_t memoryBytes, Memory kind)
    : memory(kind == Memory::Reserved ? std::make_unique<ScriptMemoryArena>(memoryBytes) : nullptr),
      memoryLimit(kind == Memory::Reserved ? memory->Capacity() : memoryBytes), logSink(log), logContext(context)
{
    lua = lua_newstate(Allocate, this);
    if (lua == nullptr)
        return;
    StartBudget(kSetupInstructions);
    if (lua_cpcall(lua, OpenSandbox, this) != 0)
    {
        KeepError();
        lua_close(lua);
        lua = nullptr;
        return;
    }
    // Compiled traces never reach the count hook.
    luaJIT_setmode(lua, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    StartBudget(kSetupInstructions);
}

LuaScriptState::~LuaScriptState()
{
    if (lua != nullptr)
        lua_close(lua);
}

int LuaScriptState::OpenSandbox(lua_State* L)
{
    auto* self = static_cast<LuaScriptState*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, self);
    lua_setfield(L, LUA_REGISTRYINDEX, kSelfKey);
    const luaL_Reg libraries[] = {{"", luaopen_base},
                                  {LUA_STRLIBNAME, luaopen_string},
                                  {LUA_TABLIBNAME, luaopen_table},
                                  {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_BITLIBNAME, luaopen_bit}};
    for (const luaL_Reg& library : libraries)
    {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    for (const char* name : kRemovedGlobals)
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }

    // The guards below are closures over self: run them as closures of one.
    lua_pushlightuserdata(L, self);
    lua_pushcclosure(
        L,
        [](lua_State* S) {
            lua_pushvalue(S, LUA_GLOBALSINDEX);
            const int globals = lua_gettop(S);
            for (const char* name : {"pcall", "xpcall"})
                Guard(S, globals, name, Cost::Protected);
            Guard(S, globals, "unpack", Cost::Results);
            Guard(S, globals, "collectgarbage", Cost::Collect);
            for (const char* name : {"load", "loadstring"})
            {
                lua_pushvalue(S, lua_upvalueindex(1));
                lua_getfield(S, globals, name);
                lua_pushcclosure(S, TextLoad, 2);
                lua_setfield(S, globals, name);
            }
            lua_pushvalue(S, lua_upvalueindex(1));
            lua_pushcclosure(S, PrintToLog, 1);
            lua_setfield(S, globals, "print");

            lua_getfield(S, globals, "coroutine");
            Guard(S, lua_gettop(S), "resume", Cost::Protected);
            lua_pop(S, 1);

            lua_getfield(S, globals, LUA_STRLIBNAME);
            const int string = lua_gettop(S);
            lua_pushnil(S);
            lua_setfield(S, string, "dump");
            for (const char* name : {"upper", "lower", "reverse"})
                Guard(S, string, name, Cost::ReadsStrings);
            for (const char* name : {"rep", "sub", "byte", "char", "format"})
                Guard(S, string, name, Cost::Results);
            Guard(S, string, "find", Cost::Pattern, true);
            for (const char* name : {"match", "gmatch", "gsub"})
                Guard(S, string, name, Cost::Pattern);
            lua_pop(S, 1);

            lua_getfield(S, globals, LUA_TABLIBNAME);
            const int table = lua_gettop(S);
            Guard(S, table, "sort", Cost::Sort);
            Guard(S, table, "insert", Cost::Moves, false);
            Guard(S, table, "remove", Cost::Moves, true);
            Guard(S, table, "concat", Cost::Concat);
            lua_pushvalue(S, lua_upvalueindex(1));
            lua_pushcclosure(S, ChargedMaxn, 1);
            lua_setfield(S, table, "maxn");
            lua_pop(S, 2);
            return 0;
        },
        1);
    lua_call(L, 0, 0);
    return 0;
}

std::string LuaScriptState::FrameStopMessage(const char* function)
{
    char text[128];
    std::snprintf(text, sizeof text, "Lua %s stopped: over %g ms in one frame", function,
                  static_cast<double>(kFrameInstructions) * kSecondsPerInstruction * 1000.0);
    return text;
}

std::size_t LuaScriptState::MemoryUsed() const noexcept { return memory != nullptr ? memory->Used() : counted; }

void LuaScriptState::StartBudget(std::int64_t instructions, double seconds) noexcept
{
    if (lua == nullptr)
        return;
    budgetInstructions = std::max<std::int64_t>(instructions, 1);
    remaining = static_cast<double>(budgetInstructions);
    budgetSeconds = seconds > 0.0 ? seconds : static_cast<double>(budgetInstructions) * kSecondsPerInstruction;
    cpuStart = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    wallDeadline = Nanoseconds(CLOCK_MONOTONIC) + static_cast<std::int64_t>(budgetSeconds * 1e9);
    stop = Stop::None;
    stopText[0] = '\0';
    lua_sethook(lua, CountHook, LUA_MASKCOUNT,
                static_cast<int>(std::min<std::int64_t>(budgetInstructions, kHookInterval)));
}

bool LuaScriptState::OutOfTime() noexcept
{
    const std::int64_t now = Nanoseconds(CLOCK_MONOTONIC);
    if (now < wallDeadline)
        return false;
    // The clock says the time is up; what the thread itself ran decides, so that a call the
    // system preempted is not stopped for it.
    const double ran = static_cast<double>(Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1e-9;
    if (ran >= budgetSeconds)
        return true;
    wallDeadline = now + static_cast<std::int64_t>((budgetSeconds - ran) * 1e9);
    return false;
}

void LuaScriptState::StopWith(Stop reason) noexcept
{
    if (stop == Stop::None)
        stop = reason;
    lua_sethook(lua, CountHook, LUA_MASKCOUNT, 1);
}

const char* LuaScriptState::StopText() noexcept
{
    if (stopText[0] != '\0' || stop == Stop::None)
        return stopText;
    switch (stop)
    {
    case Stop::Instructions:
        std::snprintf(stopText, sizeof stopText, "stopped after %lld Lua instructions",
                      static_cast<long long>(budgetInstructions));
        break;
    case Stop::Memory:
        std::snprintf(stopText, sizeof stopText, "stopped: more than %zu MiB of Lua memory", memoryLimit >> 20);
        break;
    case Stop::Time:
        if (budgetSeconds < 1.0)
            std::snprintf(stopText, sizeof stopText, "stopped: over %g ms", budgetSeconds * 1000.0);
        else
            std::snprintf(stopText, sizeof stopText, "stopped: over %g s", budgetSeconds);
        break;
    case Stop::None: break;
    }
    return stopText;
}

void LuaScriptState::RaiseStop(lua_State* L)
{
    lua_pushstring(L, StopText());
    lua_error(L);
    std::abort(); // lua_error does not return
}

void LuaScriptState::RaiseWhenStopped(lua_State* L)
{
    if (stop != Stop::None)
    {
        StopWith(stop);
        RaiseStop(L);
    }
}

void LuaScriptState::Charge(lua_State* L, double cost)
{
    RaiseWhenStopped(L);
    if (!(cost > 0.0))
        return;
    remaining -= cost;
    if (remaining < 0.0)
        StopWith(Stop::Instructions);
    else if (cost >= kHookInterval && OutOfTime())
        StopWith(Stop::Time);
    RaiseWhenStopped(L);
}

void LuaScriptState::CountHook(lua_State* L, lua_Debug*)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    auto& self = *static_cast<LuaScriptState*>(ud);
    self.RaiseWhenStopped(L);
    self.remaining -= static_cast<double>(std::min<std::int64_t>(self.budgetInstructions, kHookInterval));
    if (self.remaining < 0.0)
        self.StopWith(Stop::Instructions);
    else if (self.OutOfTime())
        self.StopWith(Stop::Time);
    self.RaiseWhenStopped(L);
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

void LuaScriptState::KeepError() noexcept
{
    if (stop != Stop::None)
    {
        std::snprintf(lastError, sizeof lastError, "%s", StopText());
        return;
    }
    const int type = lua != nullptr ? lua_type(lua, -1) : LUA_TNONE;
    if (type == LUA_TSTRING)
    {
        std::size_t length = 0;
        const char* text = lua_tolstring(lua, -1, &length);
        length = std::min<std::size_t>(length, kErrorBytes);
        std::memcpy(lastError, text, length);
        lastError[length] = '\0';
    }
    else if (type == LUA_TNUMBER)
        std::snprintf(lastError, sizeof lastError, "%.14g", static_cast<double>(lua_tonumber(lua, -1)));
    else
        std::snprintf(lastError, sizeof lastError, "(error object is a %s value)",
                      lua != nullptr ? lua_typename(lua, type) : "no");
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
        std::snprintf(lastError, sizeof lastError, "%s", "binary chunks are not loaded");
        Log("Lua: binary chunks are not loaded");
        return false;
    }
    const std::string source = prelude + text;
    if (luaL_loadbufferx(lua, source.data(), source.size(), "line", "t") == 0 && lua_pcall(lua, 0, 0, 0) == 0)
    {
        lua_settop(lua, top);
        return true;
    }
    KeepError();
    Log(lastError);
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
    const bool function = lua_isfunction(lua, -1);
    const bool called = function && lua_pcall(lua, 0, 0, 0) == 0;
    if (!called)
    {
        if (function)
            KeepError();
        else
            std::snprintf(lastError, sizeof lastError, "no function '%s'", name);
    }
    lua_settop(lua, top);
    if (!called)
        Recover();
    return called;
}

bool LuaScriptState::ProtectedCall(lua_CFunction function, void* context) noexcept
{
    if (lua == nullptr)
        return false;
    const int top = lua_gettop(lua);
    const bool done = lua_cpcall(lua, function, context) == 0;
    if (!done)
        KeepError();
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
    const std::size_t length = ::strnlen(text, kLogLineBytes);
    std::memcpy(line, text, length);
    line[length] = '\0';
    if (logSink != nullptr)
        logSink(logContext, line);
}

} // namespace ambrin
