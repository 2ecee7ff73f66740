/*
 * Lets a user's Lua script rewrite the notes and draw on the panel. In ProcessFrame the script's
 * Render runs under a protected call; its drawing functions fill a fixed array of records, which
 * is then stamped with the call's number and pushed into a ring, and the notes it returned are
 * merged into the output frame. DrawPanel, on the drawing thread, pops those records in order and
 * replays them, and it sends the pointer position back through two atomics. The constructor must
 * have registered the C functions, run the script and called Initialize before this works. The
 * failed flag is never cleared here, so a script that fails once stays silent.
 */
#include "modules/notes/LuaModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteFollowing.h"
#include "modules/notes/ScriptModuleSupport.h"
#include "platform/UserDataFolder.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

// The Lua headers declare plain C functions without a C++ guard, so the linkage has to be given
// around them or the linker looks for mangled names.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace ambrin {

// The drawing functions are C functions of the module (below), so the script never holds a
// pointer into the module's memory.
const char* const LuaModule::kPrelude = R"(_inputData = nil
_inputDataSize = nil
parameters = {}
files = {}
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
function Parameter(parameter, name) parameters[parameter] = name end
function File(tex, name) files[tex] = name end
local _render = _RenderStart
function _Render(inputNotes, time, mouse, keys)
  _render()
  _notes = Render(inputNotes, time, mouse, keys)
  return _RenderCount()
end
)";

namespace {

constexpr std::uint32_t kBlack = 0xff000000u;
// Made before any audio thread runs, so that reporting a failure there allocates nothing.
const std::string kRenderError = "Lua Render error";
const std::string kRenderStopped = LuaScriptState::FrameStopMessage("Render");
// SaveState and LoadState share this count, so that the slots written are the same ones read back.
constexpr int kSavedSlots = TidewellModule::kDrawnSlots;

// Relies on the module being bound as the closure's first upvalue, which is why the constructor
// passes this with each function it registers.
LuaModule& ModuleOf(lua_State* L) { return *static_cast<LuaModule*>(lua_touserdata(L, lua_upvalueindex(1))); }

// The record under the write cursor, or null once the call has written kSprites.
LuaModule::LuaSprite* NextSprite(LuaModule& m) noexcept
{
    // A script that draws more than 100 records in one call gets no error: its arguments are still
    // checked, but the surplus records are dropped and the count stays at 100.
    if (m.spriteCount >= LuaModule::kSprites)
        return nullptr;
    return &m.sprites[m.spriteCount++];
}

// Raises a Lua error when the argument is no number, which leaves the calling C function at once.
// The callers therefore read their arguments before they take a record, so a bad argument never
// leaves a half-written one.
float Argument(lua_State* L, int index) { return static_cast<float>(luaL_checknumber(L, index)); }

// The sign of the stored texture number tells DrawRecord which way to go: DrawRectangle(30, ...)
// stores -30 and paints into the drawing texture, while DrawSprite(30, ...) stores 30 and shows
// that texture on the panel. The parameter first is the stack index of x; y, width and height
// follow it.
int WriteShape(lua_State* L, std::uint8_t kind, int first, bool negate)
{
    LuaModule& m = ModuleOf(L);
    const auto texture = static_cast<std::int32_t>(luaL_checkinteger(L, 1));
    const float x = Argument(L, first), y = Argument(L, first + 1), w = Argument(L, first + 2),
                h = Argument(L, first + 3);
    if (LuaModule::LuaSprite* s = NextSprite(m))
    {
        s->kind = kind;
        s->xx = x;
        s->yy = y;
        s->ww = w;
        s->hh = h;
        s->texture = negate ? -texture : texture;
    }
    return 0;
}

// A colour is a record in the same stream as the shapes, so it affects the records after it and
// uses up one of the 100 places.
int SetColorFunction(lua_State* L)
{
    LuaModule& m = ModuleOf(L);
    const float r = Argument(L, 1), g = Argument(L, 2), b = Argument(L, 3), a = Argument(L, 4);
    if (LuaModule::LuaSprite* s = NextSprite(m))
    {
        s->kind = LuaModule::kColourKind;
        s->xx = r;
        s->yy = g;
        s->ww = b;
        s->hh = a;
        s->texture = 0;
    }
    return 0;
}

int DrawImageFunction(lua_State* L)
{
    LuaModule& m = ModuleOf(L);
    const auto texture = static_cast<std::int32_t>(luaL_checkinteger(L, 1));
    std::size_t length = 0;
    const char* file = luaL_checklstring(L, 2, &length);
    const float x = Argument(L, 3), y = Argument(L, 4), w = Argument(L, 5), h = Argument(L, 6);
    if (LuaModule::LuaSprite* s = NextSprite(m))
    {
        // Adds up the bytes just as the prelude's hash function does, so "ab" gives 97 + 98 = 195
        // on both sides. The record thus keeps a fixed size and holds no pointer to a Lua string.
        double sum = 0.0;
        for (std::size_t i = 0; i < length; ++i)
            sum += static_cast<unsigned char>(file[i]);
        s->kind = LuaModule::kImageKind;
        s->xx = x;
        s->yy = y;
        s->ww = w;
        s->hh = h;
        s->meter = static_cast<float>(sum);
        s->texture = -texture;
    }
    return 0;
}

int DrawRectangleFunction(lua_State* L) { return WriteShape(L, LuaModule::kRectangleKind, 2, true); }
int DrawEllipseFunction(lua_State* L) { return WriteShape(L, LuaModule::kEllipseKind, 2, true); }
int DrawSpriteFunction(lua_State* L) { return WriteShape(L, LuaModule::kSpriteKind, 2, false); }

// The prelude's _Render calls this before the script's Render. Only the count is reset; older
// records stay in the array beyond it and are not queued.
int RenderStartFunction(lua_State* L)
{
    ModuleOf(L).spriteCount = 0;
    return 0;
}

int RenderCountFunction(lua_State* L)
{
    lua_pushinteger(L, ModuleOf(L).spriteCount);
    return 1;
}

// A number, or a string that reads as one.
bool NumberValue(lua_State* L, int index, double& out)
{
    const int type = lua_type(L, index);
    // Any string passes this test. lua_tonumber yields 0 for text that is no number, so a pitch of
    // "abc" is read as 0.
    if (type != LUA_TNUMBER && type != LUA_TSTRING)
        return false;
    out = static_cast<double>(lua_tonumber(L, index));
    return true;
}

bool KeyIs(lua_State* L, int index, const char* name)
{
    // The type is tested first because lua_tolstring would turn a numeric key into a string in
    // place, and lua_next could then no longer continue from that key.
    if (lua_type(L, index) != LUA_TSTRING)
        return false;
    std::size_t length = 0;
    const char* key = lua_tolstring(L, index, &length);
    return length == std::strlen(name) && std::memcmp(key, name, length) == 0;
}

// The text of a string or number at index for the log, without converting the value in place.
const char* LogText(lua_State* L, int index, char* scratch, std::size_t size)
{
    if (lua_type(L, index) == LUA_TSTRING)
        return lua_tostring(L, index);
    // A number is formatted into the caller's buffer, so the returned pointer lives only as long
    // as that buffer. lua_tostring would change a numeric key on the stack and break the lua_next
    // loop in ApplyNotes.
    if (lua_type(L, index) == LUA_TNUMBER)
    {
        std::snprintf(scratch, size, "%.14g", static_cast<double>(lua_tonumber(L, index)));
        return scratch;
    }
    return "";
}

// Positions are fractions of the area. A positive size is a fraction too, while a negative one is
// a size in pixels with its sign flipped: in an area 200 wide, 0.25 gives 50 and -30 gives 30.
// Zero and NaN give 0.
SpriteEntry PixelRectangle(const LuaModule::LuaSprite& r, const SpriteEntry& area)
{
    const auto extent = [](float v, float size) { return v > 0.0f ? v * size : (v < 0.0f ? -v : 0.0f); };
    SpriteEntry e;
    e.kind = 0;
    e.x = r.xx * area.w + area.x;
    e.y = r.yy * area.h + area.y;
    e.w = extent(r.ww, area.w);
    e.h = extent(r.hh, area.h);
    e.param = 0.5f;
    e.extra = 0.0f;
    return e;
}

// Maps 0..1 to a byte with halves rounded up: 0.5 becomes 127.5 and then 128, and 1 or more gives
// 255.
std::uint32_t Channel(float v) noexcept
{
    const double rounded = std::round(static_cast<double>(v) * 255.0);
    if (!(rounded < 255.0))
        return rounded >= 255.0 ? 255u : 0u; // NaN reads as 0
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded)) & 0xffu;
}

} // namespace

LuaModule::LuaModule(ModuleAPI& api_, const juce::File& scriptFile, const LoadData& state)
    : TidewellModule(api_, 2), pointStore(new float[kPointSlots * kPointsPerSlot * 2]())
{
    drawingTexture = api.NewTexture(2);
    for (int i = 0; i < 3; ++i)
        plateTexture = api.NewTexture(1);
    statusTexture = api.NewTexture(1);

    const std::string path = scriptFile.getFullPathName().toStdString();
    const std::string text =
        IsFileInUserDataFolder("Lua", path) ? scriptFile.loadFileAsString().toStdString() : std::string();
    // No file, a file outside the folder and an empty file all end here. With failed set,
    // ProcessFrame never touches the null lua pointer.
    if (text.empty())
    {
        api.SetMessage("No Lua file");
        failed = true;
        return;
    }

    lua = std::make_unique<LuaScriptState>(&api);
    lua->SetUserData(sprites);
    const struct
    {
        const char* name;
        lua_CFunction function;
    } functions[] = {{"SetColor", SetColorFunction},           {"DrawImage", DrawImageFunction},
                     {"DrawRectangle", DrawRectangleFunction}, {"DrawEllipse", DrawEllipseFunction},
                     {"DrawSprite", DrawSpriteFunction},       {"_RenderStart", RenderStartFunction},
                     {"_RenderCount", RenderCountFunction}};
    // Registration must come before Run: the prelude copies _RenderStart into a local as it runs,
    // and that copy would be nil otherwise. The closures keep the address of this module, so it
    // must stay at that address as long as the Lua state is used.
    for (const auto& f : functions)
        lua->SetFunction(f.name, f.function, this);

    lua->StartBudget(LuaScriptState::kSetupInstructions);
    // A failure here keeps failed set even if Initialize can still be called below.
    if (!lua->Run(kPrelude, text))
        failed = true;
    if (!lua->CallGlobal("Initialize"))
    {
        failed = true;
        api.SetMessage("error no 'Initialize'");
    }
    else
    {
        // Read only after Initialize, since the script may call Parameter and File there as well
        // as at its top level.
        parameterNames = lua->ReadTexts("parameters", 0, kParameters - 1, true);
        LoadImageFiles();
        // Measured after the image files are loaded, so that the commands of a loaded picture
        // count as the base DrawRecord truncates back to.
        if (drawingTexture != nullptr)
            drawingTextureBase = drawingTexture->GetLayer(0).length();
    }
    for (int slot = 0; slot < kParameters; ++slot)
        api.SetSlotControlKind(0, slot, 6);
    LoadModuleState(*this, state);
}

void LuaModule::LoadImageFiles()
{
    const std::filesystem::path folder = GetUserDataFolder("Lua");
    for (const auto& [index, name] : lua->ReadTexts("files", 0, kFiles - 1, true))
    {
        const juce::String s = juce::String::createStringFromData(name.data(), static_cast<int>(name.size()));
        // A name may carry a frame choice after its first slash: "walk.png/3:8" gives file
        // "walk.png", frame 3 of 8. Without a colon the count is 0 and the whole name is the file,
        // so "icons/bell.png" keeps its subfolder.
        const juce::String rest = s.fromFirstOccurrenceOf("/", false, false);
        const int frame = rest.getIntValue();
        const int frames = rest.containsChar(':') ? rest.fromFirstOccurrenceOf(":", false, false).getIntValue() : 0;
        const std::string file = frames <= 0 ? name : s.upToFirstOccurrenceOf("/", false, false).toStdString();
        fileNames[index] = file;
        // Names come with shared patches: only files of the "Lua" folder are read.
        const std::filesystem::path relative(file);
        // Looks for ".." as a whole path component, so a name such as "a..b.png" is still
        // accepted. Absolute paths need their own test below, because joining one to the folder
        // would replace the folder.
        const bool climbs = std::find(relative.begin(), relative.end(), "..") != relative.end();
        if (folder.empty() || file.empty() || relative.is_absolute() || climbs ||
            !IsFileInUserDataFolder("Lua", folder / relative))
            continue;
        const std::string full = (folder / relative).string();
        SecretTexture* texture =
            frames <= 0 ? api.LoadImageTexture(full, 0, 1) : api.LoadImageTexture(full, frame, frames);
        if (texture != nullptr)
            drawingTexture = texture;
    }
}

void LuaModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (namePlateTexture != nullptr)
    {
        const HostSettings* skin = GetSkin();
        const float level = skin != nullptr ? skin->styleLevels[2] : 0.5f;
        DrawCommandBuffer& layer = namePlateTexture->GetLayer(0);
        layer.SetColour(GreyColour(level));
        layer.DrawText("TRIGGER INSTEAD OF BENDING", 2, 1, 0.0f, 0.5f, 1.0f, 0.45f);
    }
    if (plateTexture != nullptr)
        plateTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.8f);
}

void LuaModule::ObserveFrame(TidewellFrame* frame)
{
    loudestNote = LoudestNoteOf(frame);
    beatPosition = api.GetTransport().beatClock;
}

bool LuaModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveNumberedSlots(*this, output, kSavedSlots);
    return true;
}

bool LuaModule::LoadState(const LoadData& data) { return LoadNumberedSlots(*this, data, kSavedSlots); }

void LuaModule::Prepare(int, int rate, int) { sampleRate = rate; }

// Runs inside ProtectedCall with the module as its only argument. The plain lua_call lets an error
// in the script unwind to that outer call, and building the note table happens here too, so
// running out of memory there is caught as well.
int LuaModule::CallRender(lua_State* L)
{
    auto& m = *static_cast<LuaModule*>(lua_touserdata(L, 1));
    const TidewellFrame& input = *m.renderInput;
    // The function has to lie beneath its four arguments: the notes, the time and the pointer's x
    // and y, which arrive as the prelude's mouse and keys.
    m.lua->PushRawGlobal("_Render");
    PushNoteTable(L, input);
    lua_pushnumber(L, m.renderTime);
    lua_pushnumber(L, static_cast<double>(m.pointerX.load(std::memory_order_relaxed)));
    lua_pushnumber(L, static_cast<double>(m.pointerY.load(std::memory_order_relaxed)));
    lua_call(L, 4, 1);
    lua_pop(L, 1); // the count is the module's own
    return 0;
}

// Merges the script's _notes table into outputFrame, which persists between calls: an entry
// continues the note with its id or starts one, and notes the table no longer lists are ended. If
// _notes is not a table the list stays empty, so no note counts as listed.
int LuaModule::ApplyNotes(lua_State* L)
{
    auto& m = *static_cast<LuaModule*>(lua_touserdata(L, 1));
    TidewellFrame& out = m.outputFrame;
    NoteIdList seen;
    m.lua->PushRawGlobal("_notes");
    const int notes = lua_gettop(L);
    if (lua_istable(L, notes))
    {
        // A nil key starts the walk. Each step leaves the key under its value, and every path must
        // pop the value but keep the key, from which lua_next finds the next entry.
        lua_pushnil(L);
        while (lua_next(L, notes) != 0)
        {
            char a[64];
            char b[64];
            char line[160];
            // Plain strings and numbers in the table are not notes; they go to the log as "key =
            // value", cut to the line buffer if too long.
            if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
            {
                std::snprintf(line, sizeof line, "%s = %s", LogText(L, -2, a, sizeof a), LogText(L, -1, b, sizeof b));
                m.lua->Log(line);
            }
            if (lua_type(L, -1) != LUA_TTABLE)
            {
                lua_pop(L, 1);
                continue;
            }
            if (lua_type(L, -2) == LUA_TSTRING)
                m.lua->Log(lua_tostring(L, -2));
            // A field the entry lacks stays 0, so an entry without nid is treated as id 0.
            double nid = 0.0, pitch = 0.0, pressure = 0.0;
            const int note = lua_gettop(L);
            // Walks the fields rather than fetching them by name, since lua_next ignores
            // metatables and so cannot run a script's __index function outside the Render call.
            lua_pushnil(L);
            while (lua_next(L, note) != 0)
            {
                double v = 0.0;
                if (NumberValue(L, -1, v))
                {
                    if (KeyIs(L, -2, "nid"))
                        nid = v;
                    else if (KeyIs(L, -2, "pitch"))
                        pitch = v;
                    else if (KeyIs(L, -2, "pressure"))
                        pressure = v;
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);

            // Rounds to the nearest whole id, 1007.5 becoming 1008, and clamps before the cast,
            // because converting a double outside the 32-bit range is undefined. NaN and
            // infinities become 0.
            const double roundedId = std::floor(nid + 0.5);
            const auto id = static_cast<std::int32_t>(
                std::isfinite(roundedId) ? std::clamp(roundedId, -2147483648.0, 2147483647.0) : 0.0);
            const auto p = static_cast<float>(pitch);
            const auto level = static_cast<float>(pressure);
            bool started = false;
            NoteRecord* target = FindOrStartNote(out, id, p, std::max(level, 1.0f), kMaxOutputNotes, &started);
            if (target == nullptr)
                continue;
            // The script's own level is used only in the frame that starts the note; later it is
            // raised to at least 1. A steady 0.6 is pushed as 0.6 once and then as 1.0, while 2.5
            // stays 2.5.
            const float pushed = started ? level : std::max(level, 1.0f);
            target->pitchRing.Append(p);
            target->levelRing.Append(pushed);
            target->brightnessRing.Append(0.0f);
            ++target->age;
            seen.Add(id);
        }
    }
    // Drops the table and anything above it, leaving the stack as it was before _notes was pushed.
    lua_settop(L, notes - 1);
    EndNotesNotListed(out, seen);
    return 0;
}

void LuaModule::QueueSprites() noexcept
{
    // Cut to 32 bits exactly as DrawPanel cuts the count it compares with, so the two still match
    // after the counter outgrows that range.
    const auto stamp = static_cast<std::int32_t>(renderCount.load(std::memory_order_relaxed));
    const int n = std::clamp(spriteCount, 0, kSprites);
    for (int i = 0; i < n; ++i)
    {
        LuaSprite copy = sprites[i];
        copy.frame = stamp;
        // A full queue refuses the newest: the drawing thread may be reading the oldest.
        if (!spriteQueue.Push(copy))
            break;
    }
}

TidewellFrame* LuaModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    renderTime = api.GetTransport().beatPosition;
    outputFrame.CarryOver(*input);
    // At 48000 Hz this is 256 / 48000 * 1000, about 5.33 ms. The test avoids dividing by zero
    // while no sample rate is known.
    outputFrame.frameMs =
        sampleRate > 0 ? static_cast<float>(kFrameSamples) / static_cast<float>(sampleRate) * 1000.0f : 0.0f;
    if (failed.load(std::memory_order_relaxed) || lua == nullptr)
    {
        outputFrame.noteCount = 0;
        return input;
    }

    // CallRender dereferences this pointer, so it is set before the protected call and cleared at
    // the end, when the input frame is no longer ours to read.
    renderInput = input;
    lua->AllowLogLine();
    lua->StartBudget(LuaScriptState::kFrameInstructions);
    if (lua->ProtectedCall(CallRender, this))
    {
        // Counted before queueing, so the records carry the number of the call that made them.
        renderCount.fetch_add(1, std::memory_order_relaxed);
        QueueSprites();
    }
    else
    {
        // Set before stopped, so a drawing that falls between the two stores shows an empty panel
        // and a later one shows the message. When Render itself fails, the prelude has not yet
        // assigned _notes, so ApplyNotes below still works on the table from the call before.
        failed.exchange(true);
        const bool outran = lua->LastStop() == LuaScriptState::Stop::Time;
        stopped.store(outran, std::memory_order_release);
        lua->AllowLogLine();
        lua->Log(lua->LastError());
        api.SetMessage(outran ? kRenderStopped : kRenderError);
    }
    // Reading the notes runs no script code, but it can meet a state whose memory is used up.
    if (!lua->ProtectedCall(ApplyNotes, this))
        outputFrame.noteCount = 0;
    renderInput = nullptr;
    return &outputFrame;
}

std::uint32_t LuaModule::ColourWord(const LuaSprite& c) noexcept
{
    // Opaque red, (1, 0, 0, 1), gives 0xff0000ff.
    return (Channel(c.hh) << 24) | (Channel(c.ww) << 16) | (Channel(c.yy) << 8) | Channel(c.xx);
}

float* LuaModule::NextPointSlot() noexcept
{
    if (pointSlotsUsed >= kPointSlots)
        return nullptr;
    // A slot is 128 points of two floats, so slot 3 starts at float 768. DrawPanel hands out the
    // slots afresh in each drawing, overwriting earlier points.
    return pointStore.get() + static_cast<std::ptrdiff_t>(pointSlotsUsed++) * kPointsPerSlot * 2;
}

// Sorts a record by its texture number: -99 to -24 paints into the drawing texture, 0 is a circle,
// 1 a line, 2 to 23 a knob and 24 to 99 the drawing texture as a sprite. Other numbers draw
// nothing; DrawRectangle(5, ...), stored as -5, is ignored.
void LuaModule::DrawRecord(const LuaSprite& r, const SpriteEntry& area, InputSnapshot& mouse)
{
    const std::int32_t t = r.texture;
    if (t >= -99 && t <= -24)
    {
        if (drawingTexture == nullptr)
            return;
        DrawCommandBuffer& layer = drawingTexture->GetLayer(0);
        // Each drawing starts from the texture's own picture, so that the shapes a script
        // draws every frame replace the earlier ones instead of piling up.
        if (!drawingTextureReset)
        {
            layer.Truncate(drawingTextureBase);
            layer.dirty = true;
            drawingTextureReset = true;
        }
        if (r.kind == kImageKind || r.kind == kRectangleKind)
        {
            layer.SetColour(colourWord);
            layer.FillRect(r.xx, r.yy, r.ww, r.hh, 0.0f);
        }
        else if (r.kind == kEllipseKind)
        {
            layer.SetColour(colourWord);
            layer.DrawLineSegment(r.xx, r.yy, r.ww, r.hh, 0.0f);
        }
        return;
    }
    if (r.kind == kColourKind)
    {
        if (t == 0 || t == 1)
            colourWord = ColourWord(r);
        return;
    }
    if (r.kind != kSpriteKind || t < 0 || t > 99)
        return;
    SpriteEntry e = PixelRectangle(r, area);
    if (t == 0 || t == 1)
    {
        if (plateTexture == nullptr)
            return;
        plateTexture->Resize(e.w, e.h);
        e.texture = plateTexture;
        // Taken before anything is added, so that when the slots run out neither the plate nor its
        // curve appears.
        float* points = NextPointSlot();
        if (points == nullptr)
            return;
        // The renderers take an entry followed by a line as the line's frame only, so the
        // circle's grey plate goes in as a sprite of its own beneath it.
        if (t == 0)
            api.AddColouredSprite(e);
        // Lines are drawn additively in the draw colour, so the rack's black would hide them:
        // they take the script's colour, and the rack's returns for what follows.
        const std::uint32_t rackColour = api.GetDrawColour();
        api.SetDrawColour(colourWord);
        if (t == 0)
        {
            constexpr double kTwoPi = 6.283185307179586;
            for (int k = 0; k < kCirclePoints; ++k)
            {
                // Dividing by one less than the point count makes the last point, k = 29, fall on
                // the full turn and close the circle. The results are shifted from -1..1 to 0..1,
                // the range of the sprite's own rectangle.
                const double angle = k * kTwoPi / (kCirclePoints - 1);
                points[2 * k] = static_cast<float>((std::cos(angle) + 1.0) / 2.0);
                points[2 * k + 1] = static_cast<float>((std::sin(angle) + 1.0) / 2.0);
            }
            api.AddCurveOfKind(0.1f, 0.0f, 1.0f, e, points, kCirclePoints, 0);
        }
        else
        {
            // For a line, width and height are the second end point. Both ends are fractions of
            // the whole panel, which is why the curve is given area and not e.
            points[0] = r.xx;
            points[1] = r.yy;
            points[2] = r.ww;
            points[3] = r.hh;
            api.AddCurveOfKind(0.02f, 0.0f, 1.0f, area, points, 2, 0);
        }
        api.SetDrawColour(rackColour);
        return;
    }
    if (t >= 24)
    {
        api.AddTextureSpriteIn(0.0f, 0.0f, e, drawingTexture);
        return;
    }
    // The knob of slot t on a centred square.
    if (plateTexture != nullptr)
        plateTexture->Resize(e.w, e.h);
    DrawSlotKnob(*this, t, e, loudestNote, sampleRate, beatPosition, mouse);
}

void LuaModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    if (failed.load(std::memory_order_relaxed))
    {
        if (!stopped.load(std::memory_order_acquire) || statusTexture == nullptr)
            return;
        if (!statusPainted)
        {
            statusTexture->ClearLayers();
            statusTexture->PaintText(kRenderStopped.c_str(), 2, 1, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
            statusPainted = true;
        }
        api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.05f, 0.4f, 0.9f, 0.2f, 0.0f, area), statusTexture);
        return;
    }
    float px = static_cast<float>(mouse.x);
    float py = static_cast<float>(mouse.y);
    if (mouse.dragging != 0)
    {
        px += static_cast<float>(mouse.dragX);
        py += static_cast<float>(mouse.dragY);
    }
    // Stored as fractions of the panel: with area.x 100 and a width of 200, a pointer at 150 gives
    // 0.25. Outside the panel the values leave 0..1, and a panel without size keeps the last ones.
    if (area.w > 0.0f && area.h > 0.0f)
    {
        pointerX.store((px - area.x) / area.w, std::memory_order_relaxed);
        pointerY.store((py - area.y) / area.h, std::memory_order_relaxed);
    }
    pointSlotsUsed = 0;
    drawingTextureReset = false;
    // Records stamped with this number may still be arriving. With a count of 7, those of call 6
    // are drawn, and the first one stamped 7 is held until the count has moved on.
    const auto current = static_cast<std::int32_t>(renderCount.load(std::memory_order_acquire));
    // The latest call's records wait for the next drawing; the one taken to find that out is
    // kept for it rather than lost.
    if (holdingRecord)
    {
        // No call has been counted since this record was held, so whatever waits behind it is just
        // as recent and stays in the queue.
        if (heldRecord.frame == current)
            return;
        holdingRecord = false;
        DrawRecord(heldRecord, area, mouse);
    }
    LuaSprite record;
    while (spriteQueue.Pop(record))
    {
        if (record.frame == current)
        {
            heldRecord = record;
            holdingRecord = true;
            break;
        }
        DrawRecord(record, area, mouse);
    }
}

void LuaModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // Uses find because operator[] would insert an empty name for a slot the script did not name;
    // such a slot gets an empty label.
    const auto name = parameterNames.find(index);
    DrawSlotText(index, texture, highlighted, name != parameterNames.end() ? name->second : std::string());
}

PanelStyle LuaModule::GetPanelStyle() { return PanelStyle{4.0f, 0, kBlack, 0}; }

LuaProcessor::LuaProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Lua", "Lua", hostIndex)
{
    // Here api is the host's own member, not the parent argument, so the module can be made only
    // once the base is constructed. release hands the finished module over to the host's pointer.
    module = std::make_unique<LuaModule>(api, juce::File(), state).release();
}

} // namespace ambrin
