#pragma once

#include "modules/notes/ScriptMemoryArena.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class ModuleAPI;
struct lua_State;
using lua_CFunction = int (*)(lua_State*);

// A sandboxed LuaJIT state for the scripts of modules, which come with downloaded and shared
// patches. A script gets the base, string, table, math and bit libraries only: nothing that
// reaches files, processes, native code or the state's internals, nothing that loads code
// (source or bytecode) and not the JIT's controls; "print" goes to the log. The JIT engine is
// off so that every loop runs through the interpreter, where a count hook fails any call that
// runs past its instruction budget. All memory comes from an arena reserved at construction:
// running out fails the call like any error, and calls allocate nothing from the heap.
//
// Every failure is reported by a false result and leaves the Lua stack as it was.
class LuaScriptState
{
public:
    static constexpr std::size_t kMemoryBytes = std::size_t{4} << 20;
    // The budget of the chunk and Initialize together, and of one call made every frame.
    static constexpr int kSetupInstructions = 20'000'000;
    static constexpr int kFrameInstructions = 200'000;
    // Steps of the pattern matcher that a budget allows per instruction.
    static constexpr double kPatternStepsPerInstruction = 10.0;
    // A log line's length; longer texts are cut.
    static constexpr int kLogLineBytes = 240;

    // log takes the script's print lines and errors (may be null).
    explicit LuaScriptState(ModuleAPI* log = nullptr, std::size_t memoryBytes = kMemoryBytes);
    ~LuaScriptState();
    LuaScriptState(const LuaScriptState&) = delete;
    LuaScriptState& operator=(const LuaScriptState&) = delete;

    // Sets the global "userData" to a light user-data pointer.
    void SetUserData(void* pointer);
    // Makes the global name a C function that finds context as its first upvalue (a light
    // user datum, lua_upvalueindex(1)).
    void SetFunction(const char* name, lua_CFunction function, void* context);
    // Starts a budget of instructions for the calls that follow, until the next start (a new
    // state starts with kSetupInstructions).
    void StartBudget(int instructions);
    // Loads and runs prelude + text as one text chunk named "line" (binary chunks are refused)
    // within the current budget. On failure the error goes to the log and false is returned.
    bool Run(const std::string& prelude, const std::string& text);
    // Calls a global function without arguments or results in protected mode within the
    // current budget; false when it fails or is not a function (the error is dropped).
    bool CallGlobal(const char* name);
    // Runs function in protected mode with context as its light user-datum argument, within
    // the current budget; false when it raised an error (dropped). Unlike Run and CallGlobal
    // it does not collect after a failure, so that it stays cheap on the audio thread.
    bool ProtectedCall(lua_CFunction function, void* context);
    // The entries first..last of the global table name whose values are strings, or also
    // numbers when numbersToo, as texts by index.
    std::map<int, std::string> ReadTexts(const char* table, int first, int last, bool numbersToo);

    // Writes one line to the log, cut to kLogLineBytes; allocates nothing. At most one line
    // is written between two calls of AllowLogLine, so a script cannot flood the log frame
    // after frame.
    void Log(const char* text) noexcept;
    void AllowLogLine() noexcept { logLineFree = true; }

    // Pushes the raw value of a global onto the stack (no metamethod of the globals runs).
    void PushRawGlobal(const char* name);

    lua_State* state() const noexcept { return lua; }
    const ScriptMemoryArena& arena() const noexcept { return memory; }
    // Whether the last budget ran out.
    bool BudgetExhausted() const noexcept { return exhausted; }

private:
    static void CountHook(lua_State* L, struct lua_Debug* ar);
    // string.find, match, gmatch and gsub: the library's function (upvalue 2) after charging
    // the call's worst case to the budget.
    static int GuardedPattern(lua_State* L);
    void OpenSandbox();
    // A full collection after a failed call.
    void Recover();

    ScriptMemoryArena memory;
    ModuleAPI* logTarget;
    lua_State* lua = nullptr;
    bool exhausted = false;
    double patternSteps = 0.0;
    lua_CFunction plainFind = nullptr;
    bool logLineFree = true;
};
