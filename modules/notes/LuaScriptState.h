#pragma once

#include <map>
#include <string>

struct lua_State;

// A LuaJIT state with the standard libraries (the FFI among them) that runs a module's script:
// the module's prelude followed directly by the script text, as one chunk named "line". What
// the scripts do is native code in effect, so modules run only scripts of the user data
// folder's "Lua" folder.
class LuaScriptState
{
public:
    LuaScriptState();
    ~LuaScriptState();
    LuaScriptState(const LuaScriptState&) = delete;
    LuaScriptState& operator=(const LuaScriptState&) = delete;

    // Sets the global "userData" to a light user-data pointer.
    void SetUserData(void* pointer);
    // Loads and runs prelude + text. On failure the error goes to the standard error stream and
    // false is returned.
    bool Run(const std::string& prelude, const std::string& text);
    // Calls a global function without arguments or results in protected mode; false when it
    // fails or is not a function (the error is dropped).
    bool CallGlobal(const char* name);
    // The entries first..last of the global table name whose values are strings, or also
    // numbers when numbersToo, as texts by index.
    std::map<int, std::string> ReadTexts(const char* table, int first, int last, bool numbersToo);

    lua_State* state() const noexcept { return lua; }

private:
    lua_State* lua;
};
