#include "ui/remote/RemoteModule.h"

#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"

const char* const RemoteModule::kPrelude = R"(local ffi = require("ffi")
ffi.cdef[[
typedef struct { uint32_t texture; float xx; float yy; float ww; float hh; float meter; uint32_t frame; } LuaSprite;
]]
parameters = {}
time = 0
local sprites = ffi.cast("LuaSprite*", userData)
local numSprites = 0
function Parameter(parameter, name) parameters[parameter] = name end
function DrawSprite(tex, x, y, w, h)
  if numSprites >= 100 then return end
  local s = sprites[numSprites]
  s.xx = x; s.yy = y; s.ww = w; s.hh = h; s.texture = tex
  numSprites = numSprites + 1
end
function _Render()
  if time % 4 == 1 then
    numSprites = 0
    Render()
  end
  time = time + 1
  return numSprites
end
)";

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
        lua = std::make_unique<LuaScriptState>();
        lua->SetUserData(luaSprites);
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
