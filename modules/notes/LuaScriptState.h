#pragma once

#include "engine/api/ModuleAPI.h"
#include "modules/notes/ScriptMemoryArena.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct lua_State;

struct lua_Debug;

namespace ambrin {

using lua_CFunction = int (*)(lua_State*);

// The one sandboxed LuaJIT state for the scripts that come with downloaded and shared patches
// and banks: the script module's, the Remote module's and the bank importers'.
//
// A script gets the base, string, table, math, bit and coroutine libraries. Removed: what
// reaches files, processes, native code or the state's internals (no io, os, package, ffi,
// debug or jit; no dofile, loadfile, require or module), bytecode (string.dump; load and
// loadstring take text only) and finalisers (newproxy: LuaJIT runs __gc with the count hook
// off, so a finaliser could never be stopped). "print" goes to the log.
//
// Each call runs within a budget that the calls start (StartBudget): a count of VM
// instructions, a time and, for the whole state, its memory. The JIT is off, so every
// instruction passes the count hook. The library's C functions, which the hook cannot see, are
// charged what they touch: bytes read and written, results pushed, elements moved or sorted, the
// heap a collection walks, the worst case of a backtracking pattern. A call whose worst case
// does not fit the budget left is refused before it runs. Running out of any of them stops the
// call: from then on every instruction, every caught error (pcall, xpcall, coroutine.resume)
// and every library call raises again until the call has returned, so no script can catch its
// way past the stop. The time is checked by the count hook; it counts the thread's own running
// time, so a call that the system merely preempted is not stopped.
//
// Memory is either a block reserved at construction (for the audio thread: calls then allocate
// nothing from the heap) or heap memory counted against a limit.
//
// Every failure is reported by a false result and leaves the Lua stack as it was.
class LuaScriptState
{
public:
    enum class Memory
    {
        Reserved, // a ScriptMemoryArena of the size, reserved and touched at construction
        Counted,  // the heap, up to the size
    };
    enum class Stop
    {
        None,
        Instructions,
        Memory,
        Time,
    };

    static constexpr std::size_t kMemoryBytes = std::size_t{4} << 20;
    // The budget of the chunk and Initialize together, and of one call made every frame.
    static constexpr std::int64_t kSetupInstructions = 20'000'000;
    static constexpr std::int64_t kFrameInstructions = 200'000;
    // A budget's time unless given: this much per instruction, far more than an instruction
    // takes (10 ms for a frame's call, 1 s for the setup).
    static constexpr double kSecondsPerInstruction = 50e-9;
    // What one instruction of the budget pays for in the library's C functions.
    static constexpr double kPatternStepsPerInstruction = 10.0;
    static constexpr double kBytesPerInstruction = 8.0;
    // Instructions between two looks of the count hook at the budget and the clock.
    static constexpr int kHookInterval = 1000;
    // A log line's length; longer texts are cut.
    static constexpr int kLogLineBytes = 240;
    // An error text's length as kept by LastError.
    static constexpr int kErrorBytes = 400;

    // What a module reports when its per-frame call of function outran the frame budget's time:
    // "Lua <function> stopped: over 10 ms in one frame".
    static std::string FrameStopMessage(const char* function);

    // Where the script's print lines and errors go: one line to context.
    using LogSink = void (*)(void* context, const char* line);

    // log takes the script's print lines and errors (may be null: none are kept).
    LuaScriptState(LogSink log, void* context, std::size_t memoryBytes = kMemoryBytes, Memory kind = Memory::Reserved);
    // The lines go to the module API's log.
    explicit LuaScriptState(ModuleAPI* log = nullptr, std::size_t memoryBytes = kMemoryBytes,
                            Memory kind = Memory::Reserved)
        : LuaScriptState(log != nullptr ? &LogToModuleAPI : nullptr, log, memoryBytes, kind)
    {
    }
    ~LuaScriptState();
    LuaScriptState(const LuaScriptState&) = delete;
    LuaScriptState& operator=(const LuaScriptState&) = delete;

    // Sets the global "userData" to a light user-data pointer.
    void SetUserData(void* pointer);
    // Makes the global name a C function that finds context as its first upvalue (a light
    // user datum, lua_upvalueindex(1)).
    void SetFunction(const char* name, lua_CFunction function, void* context);
    // Starts a budget for the calls that follow, until the next start: instructions and the
    // time the calling thread may run (seconds <= 0: kSecondsPerInstruction per instruction).
    // A new state starts with kSetupInstructions. Allocates nothing.
    void StartBudget(std::int64_t instructions, double seconds = 0.0) noexcept;
    // Loads and runs prelude + text as one text chunk named "line" (binary chunks are refused)
    // within the current budget. On failure the error goes to the log and false is returned.
    bool Run(const std::string& prelude, const std::string& text);
    // Calls a global function without arguments or results in protected mode within the
    // current budget; false when it fails or is not a function (the error is dropped).
    bool CallGlobal(const char* name);
    // Runs function in protected mode with context as its light user-datum argument, within
    // the current budget; false when it raised an error (kept by LastError). Unlike Run and
    // CallGlobal it does not collect after a failure, so that it stays cheap on the audio thread.
    bool ProtectedCall(lua_CFunction function, void* context) noexcept;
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
    const ScriptMemoryArena& arena() const noexcept { return *memory; }
    // Bytes of Lua memory in use.
    std::size_t MemoryUsed() const noexcept;
    // What stopped the current budget's calls, if anything.
    Stop LastStop() const noexcept { return stop; }
    bool BudgetExhausted() const noexcept { return stop == Stop::Instructions; }
    // Why the last failed Run, CallGlobal or ProtectedCall failed: the stop ("stopped after 200000
    // Lua instructions", "stopped: more than 4 MiB of Lua memory", "stopped: over 10 ms"), or
    // the error value as text.
    const char* LastError() const noexcept { return lastError; }

    // For the library guards: charges cost instructions, or raises the stop when the budget
    // cannot pay them; fits says whether it could, without charging.
    void Charge(lua_State* L, double cost);
    bool Fits(double cost) const noexcept { return cost <= remaining; }
    // Raises the stop again when the current budget's calls were stopped.
    void RaiseWhenStopped(lua_State* L);

private:
    static void LogToModuleAPI(void* api, const char* line) { static_cast<ModuleAPI*>(api)->Log(line, true); }
    static void* Allocate(void* self, void* pointer, std::size_t osize, std::size_t nsize) noexcept;
    static void CountHook(lua_State* L, struct lua_Debug* ar);
    static int OpenSandbox(lua_State* L);
    // Stops the current budget's calls (the first reason stays) and makes every instruction
    // raise from now on.
    void StopWith(Stop reason) noexcept;
    [[noreturn]] void RaiseStop(lua_State* L);
    const char* StopText() noexcept;
    bool OutOfTime() noexcept;
    void KeepError() noexcept;
    // A full collection after a failed call.
    void Recover();

    std::unique_ptr<ScriptMemoryArena> memory; // Memory::Reserved only
    std::size_t memoryLimit;
    std::size_t counted = 0; // Memory::Counted: bytes handed out
    LogSink logSink;
    void* logContext;
    lua_State* lua = nullptr;

    std::int64_t budgetInstructions = 0;
    double remaining = 0.0; // instructions the budget has left
    double budgetSeconds = 0.0;
    std::int64_t wallDeadline = 0; // steady clock, nanoseconds
    std::int64_t cpuStart = 0;     // the thread's running time at the start, nanoseconds
    Stop stop = Stop::None;
    char stopText[96] = {};
    char lastError[kErrorBytes + 1] = {};
    bool logLineFree = true;
};

} // namespace ambrin
