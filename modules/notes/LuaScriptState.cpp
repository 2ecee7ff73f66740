#include "modules/notes/LuaScriptState.h"

#include <cstdio>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

LuaScriptState::LuaScriptState() : lua(luaL_newstate())
{
    if (lua != nullptr)
        luaL_openlibs(lua);
}

LuaScriptState::~LuaScriptState()
{
    if (lua != nullptr)
        lua_close(lua);
}

void LuaScriptState::SetUserData(void* pointer)
{
    if (lua == nullptr)
        return;
    lua_pushlightuserdata(lua, pointer);
    lua_setglobal(lua, "userData");
}

bool LuaScriptState::Run(const std::string& prelude, const std::string& text)
{
    if (lua == nullptr)
        return false;
    const std::string source = prelude + text;
    if (luaL_loadbuffer(lua, source.data(), source.size(), "line") == 0 && lua_pcall(lua, 0, 0, 0) == 0)
        return true;
    const char* message = lua_tostring(lua, -1);
    std::fputs(message != nullptr ? message : "Lua error", stderr);
    lua_pop(lua, 1);
    return false;
}

bool LuaScriptState::CallGlobal(const char* name)
{
    if (lua == nullptr)
        return false;
    lua_getglobal(lua, name);
    if (lua_pcall(lua, 0, 0, 0) == 0)
        return true;
    lua_pop(lua, 1);
    return false;
}

std::map<int, std::string> LuaScriptState::ReadTexts(const char* table, int first, int last, bool numbersToo)
{
    std::map<int, std::string> texts;
    if (lua == nullptr)
        return texts;
    lua_getglobal(lua, table);
    if (lua_istable(lua, -1))
        for (int i = first; i <= last; ++i)
        {
            lua_rawgeti(lua, -1, i);
            const int type = lua_type(lua, -1);
            if (type == LUA_TSTRING || (numbersToo && type == LUA_TNUMBER))
            {
                std::size_t length = 0;
                const char* s = lua_tolstring(lua, -1, &length);
                texts[i] = std::string(s, length);
            }
            lua_pop(lua, 1);
        }
    lua_pop(lua, 1);
    return texts;
}
