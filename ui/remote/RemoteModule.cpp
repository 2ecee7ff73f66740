#include "ui/remote/RemoteModule.h"

#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"

#include <cmath>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

// DrawSprite is a C function of the module (below): the script never holds a pointer into
// the module's memory.
const char* const RemoteModule::kPrelude = R"(parameters = {}
time = 0
function Parameter(parameter, name) parameters[parameter] = name end
local _restart = _RestartSprites
local _count = _SpriteCount
function _Render()
  if time % 4 == 1 then
    _restart()
    Render()
  end
  time = time + 1
  return _count()
end
)";

namespace {

RemoteModule& RemoteOf(lua_State* L) { return *static_cast<RemoteModule*>(lua_touserdata(L, lua_upvalueindex(1))); }

// As a cast of a Lua number to uint32_t: the integer part, wrapped.
std::uint32_t TextureNumber(lua_Number v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(std::trunc(v), 4294967296.0)));
}

int DrawSpriteFunction(lua_State* L)
{
    RemoteModule& m = RemoteOf(L);
    const lua_Number texture = luaL_checknumber(L, 1);
    const auto x = static_cast<float>(luaL_checknumber(L, 2)), y = static_cast<float>(luaL_checknumber(L, 3)),
               w = static_cast<float>(luaL_checknumber(L, 4)), h = static_cast<float>(luaL_checknumber(L, 5));
    if (m.luaSpritesWritten >= RemoteModule::kSprites)
        return 0;
    RemoteModule::LuaSprite& s = m.luaSprites[m.luaSpritesWritten++];
    s.xx = x;
    s.yy = y;
    s.ww = w;
    s.hh = h;
    s.texture = TextureNumber(texture);
    return 0;
}

int RestartSpritesFunction(lua_State* L)
{
    RemoteOf(L).luaSpritesWritten = 0;
    return 0;
}

int SpriteCountFunction(lua_State* L)
{
    lua_pushinteger(L, RemoteOf(L).luaSpritesWritten);
    return 1;
}

} // namespace

RemoteModule::RemoteTexture::RemoteTexture()
{
    for (DrawCommandBuffer& layer : layers)
        layer.mode = 3;
}

RemoteModule::RemoteModule(ModuleAPI& api_, const LoadData& state)
    : TidewellModule(api_, 2), juce::Thread("remoteclient"), receivedSprites(kRemoteEntries),
      receivedTextures(kRemoteEntries)
{
    for (SecretTexture*& texture : textures)
        texture = api.NewTexture(1);

    ByteBuffer script;
    std::shared_ptr<FileTree> folder = MakeUserFileTree("Lua");
    if (folder != nullptr && folder->ReadFile("Example.lua", script).empty() && script.length() > 0)
    {
        lua = std::make_unique<LuaScriptState>(&api);
        lua->SetUserData(luaSprites);
        lua->SetFunction("DrawSprite", DrawSpriteFunction, this);
        lua->SetFunction("_RestartSprites", RestartSpritesFunction, this);
        lua->SetFunction("_SpriteCount", SpriteCountFunction, this);
        lua->StartBudget(LuaScriptState::kSetupInstructions);
        lua->Run(kPrelude, std::string(script.data(), static_cast<std::size_t>(script.length())));
        if (!lua->CallGlobal("Initialize"))
            api.SetMessage("error no 'Initialize'");
        else
            parameterNames = lua->ReadTexts("parameters", 0, 19, false);
    }
    for (int slot = 0; slot < 20; ++slot)
        api.SetSlotControlKind(0, slot, 6);
    LoadModuleState(*this, state);
    startThread(juce::Thread::Priority::high);
}

RemoteModule::~RemoteModule() { stopThread(kStopMs); }

void RemoteModule::run()
{
    while (!threadShouldExit())
        wait(10);
}

RemoteProcessor::RemoteProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Remote", "Remote", hostIndex)
{
    module = std::make_unique<RemoteModule>(api, state).release();
}
