#include "modules/notes/LuaModule.h"

#include "engine/modules/ModuleFactory.h"
#include "platform/UserDataFolder.h"

const char* const LuaModule::kPrelude = R"(local ffi = require("ffi")
ffi.cdef[[
typedef struct { int32_t texture; uint8_t kind; float xx; float yy; float ww; float hh; float meter; int32_t frame; } LuaSprite;
]]
_inputData = ffi.cast("uint8_t*", exsUserData)
_inputDataSize = exsUserDataSize
parameters = {}
files = {}
local _userSprites = ffi.cast("LuaSprite*", userData)
local _sprites = _userSprites
local _numSprites = 0
_notes = {}
function hash(str)
  h = 0
  for i = 1, #str do h = h + string.byte(str, i) end
  return h
end
local nids = 1007
function NewNote(pitch, pressure, brightness)
  note = { nid = nids, pitch = pitch, pressure = pressure, brightness = brightness, age = 0 }
  nids = nids + 1
  return note
end
local function _nextSprite()
  if _numSprites >= 100 then return nil end
  local s = _sprites
  _sprites = _sprites + 1
  _numSprites = _numSprites + 1
  return s
end
local function _shape(kind, tex, x, y, w, h)
  local s = _nextSprite()
  if s == nil then return nil end
  s.kind = kind; s.xx = x; s.yy = y; s.ww = w; s.hh = h; s.texture = tex
  return s
end
function SetColor(r, g, b, a) _shape(100, 0, r, g, b, a) end
function DrawImage(tex, file, x, y, w, h)
  local s = _shape(101, -tex, x, y, w, h)
  if s ~= nil then s.meter = hash(file) end
end
function DrawRectangle(tex, x, y, w, h) _shape(102, -tex, x, y, w, h) end
function DrawEllipse(tex, x, y, w, h) _shape(105, -tex, x, y, w, h) end
function Parameter(parameter, name) parameters[parameter] = name end
function File(tex, name) files[tex] = name end
function DrawSprite(tex, x, y, w, h) _shape(1, tex, x, y, w, h) end
function _Render(inputNotes, time, mouse, keys)
  _numSprites = 0
  _sprites = _userSprites
  _notes = Render(inputNotes, time, mouse, keys)
  return _numSprites
end
)";

LuaModule::LuaModule(ModuleAPI& api_, const juce::File& scriptFile, const LoadData& state)
    : TidewellModule(api_, 2), pointStore(new float[kPointSlots * kPointsPerSlot * 2]())
{
    drawingTexture = api.NewTexture(2);
    for (int i = 0; i < 3; ++i)
        plateTexture = api.NewTexture(1);

    const std::string path = scriptFile.getFullPathName().toStdString();
    const std::string text =
        IsFileInUserDataFolder("Lua", path) ? scriptFile.loadFileAsString().toStdString() : std::string();
    if (text.empty())
    {
        api.SetMessage("No Lua file");
        failed = true;
        return;
    }

    lua = std::make_unique<LuaScriptState>();
    lua->SetUserData(sprites);
    if (!lua->Run(kPrelude, text))
        failed = true;
    if (!lua->CallGlobal("Initialize"))
    {
        failed = true;
        api.SetMessage("error no 'Initialize'");
    }
    else
    {
        parameterNames = lua->ReadTexts("parameters", 0, 19, true);
        LoadImageFiles();
    }
    for (int slot = 0; slot < 20; ++slot)
        api.SetSlotControlKind(0, slot, 6);
    LoadModuleState(*this, state);
}

void LuaModule::LoadImageFiles()
{
    for (const auto& [index, name] : lua->ReadTexts("files", 0, 99, true))
    {
        const juce::String s = juce::String(juce::CharPointer_UTF8(name.c_str()));
        const juce::String rest = s.fromFirstOccurrenceOf("/", false, false);
        const int frame = rest.getIntValue();
        const int frames = rest.containsChar(':') ? rest.fromFirstOccurrenceOf(":", false, false).getIntValue() : 0;
        SecretTexture* texture = nullptr;
        if (frames <= 0)
        {
            fileNames[index] = name;
            texture = api.LoadImageTexture(name, 0, 1);
        }
        else
        {
            const std::string base = s.upToFirstOccurrenceOf("/", false, false).toStdString();
            fileNames[index] = base;
            texture = api.LoadImageTexture(base, frame, frames);
        }
        if (texture != nullptr)
            drawingTexture = texture;
    }
}

LuaProcessor::LuaProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Lua", "Lua", hostIndex)
{
    module = std::make_unique<LuaModule>(api, juce::File(), state).release();
}
