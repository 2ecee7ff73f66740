/*
 * Joins three threads over one module. run() moves loopback datagrams into the inbox and sends the
 * pointer back; ProcessFrame calls the script's Process and then _Render, and queues a stamped
 * copy of each sprite the script drew; DrawPanel stores the pointer, reports script failures,
 * empties the rings and draws. What the threads hand each other goes through rings and atomics, so
 * the audio side raises flags and leaves the messages to the panel. The constructor has to finish
 * the script's setup before it starts the network thread.
 */
#include "ui/remote/RemoteModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "modules/notes/NoteFollowing.h"
#include "modules/notes/ScriptModuleSupport.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/PanelStyle.h"
#include "ui/core/RemotePointer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace ambrin {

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

// Read once as a module is constructed, so a later change leaves existing modules on their old
// ports.
std::atomic<int> RemoteModule::peerPortForNewModules{remotedisplay::kPeerPort};
std::atomic<int> RemoteModule::serverPortForNewModules{remotedisplay::kServerPort};

namespace {

// Made before any audio thread runs; the panel draw posts them.
const std::string kProcessError = "error running Lua function 'Process'";
const std::string kRenderError = "Lua Render error";
const std::string kProcessStopped = LuaScriptState::FrameStopMessage("Process");
const std::string kRenderStopped = LuaScriptState::FrameStopMessage("Render");
constexpr double kProcessArgumentA = 2.0;
constexpr double kProcessArgumentB = 81.0;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kPlateVeil = 0x80FFFFFFu;

// Works only in C functions that carry the module pointer as their first upvalue.
RemoteModule& RemoteOf(lua_State* L) { return *static_cast<RemoteModule*>(lua_touserdata(L, lua_upvalueindex(1))); }

// As a cast of a Lua number to uint32_t: the integer part, wrapped.
std::uint32_t TextureNumber(lua_Number v)
{
    // Infinity and NaN have no integer part, and casting them would be undefined.
    if (!std::isfinite(v))
        return 0;
    // The step through int64_t keeps negative input defined: -1 becomes 4294967295, 2.9 becomes 2
    // and 4294967301 becomes 5.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(std::trunc(v), 4294967296.0)));
}

int DrawSpriteFunction(lua_State* L)
{
    RemoteModule& m = RemoteOf(L);
    // luaL_checknumber leaves the function with a Lua error on a bad argument, so all five are
    // read before a record is claimed. A bad call therefore fails even when the buffer is full.
    const lua_Number texture = luaL_checknumber(L, 1);
    const auto x = static_cast<float>(luaL_checknumber(L, 2)), y = static_cast<float>(luaL_checknumber(L, 3)),
               w = static_cast<float>(luaL_checknumber(L, 4)), h = static_cast<float>(luaL_checknumber(L, 5));
    // Sprites past the hundredth are ignored without an error, so the script runs on.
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

// Resets the count and leaves the records to be overwritten. The prelude calls this when time % 4
// is 1: the first call of _Render, at time 0, draws nothing, the second runs Render, and the next
// three return the same count again, so the same records are queued on four calls in a row.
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

// The number under a string key of the table at index, 0 when missing or not a number.
double NumberField(lua_State* L, int table, const char* key)
{
    // The strict type test makes a numeric string such as "60" count as 0, although lua_tonumber
    // would convert it. The pop leaves the stack as it was, which the lua_next loop in CallProcess
    // depends on.
    lua_getfield(L, table, key);
    const double v = lua_type(L, -1) == LUA_TNUMBER ? static_cast<double>(lua_tonumber(L, -1)) : 0.0;
    lua_pop(L, 1);
    return v;
}

std::int32_t RoundedId(double nid) noexcept
{
    // Halves round upwards: 2.5 gives 3 and -2.5 gives -2. The clamp comes before the cast because
    // a double outside the int32_t range can't be cast with a defined result.
    const double r = std::floor(nid + 0.5);
    return static_cast<std::int32_t>(std::isfinite(r) ? std::clamp(r, -2147483648.0, 2147483647.0) : 0.0);
}

// With a size of 400, 0.25 gives 100 and -30 gives 30 whatever the size. Zero and NaN fail both
// comparisons and give 0.
float Extent(float v, float size) noexcept { return v > 0.0f ? v * size : (v < 0.0f ? -v : 0.0f); }

} // namespace

RemoteModule::RemoteModule(ModuleAPI& api_, const LoadData& state)
    : TidewellModule(api_, 2), juce::Thread("remoteclient"), peerPort(peerPortForNewModules.load()),
      serverPort(serverPortForNewModules.load())
{
    for (SecretTexture*& texture : textures)
        texture = api.NewTexture(1);
    statusTexture = api.NewTexture(1);
    // push_back in DrawRemoteSprites doesn't reallocate until more sprites than this are waiting.
    spriteBuffer.reserve(remotedisplay::kRingEntries);

    ByteBuffer script;
    std::shared_ptr<FileTree> folder = MakeUserFileTree("Lua");
    // An empty return from ReadFile counts as success. With no folder, a failed read or an empty
    // script, lua stays null and ProcessFrame hands its input straight back.
    if (folder != nullptr && folder->ReadFile("Example.lua", script).empty() && script.length() > 0)
    {
        lua = std::make_unique<LuaScriptState>(&api);
        lua->SetUserData(luaSprites);
        // The three functions must be set before Run, since the prelude copies _RestartSprites and
        // _SpriteCount into locals as it executes. A script that later reassigns those globals
        // doesn't change what _Render calls.
        lua->SetFunction("DrawSprite", DrawSpriteFunction, this);
        lua->SetFunction("_RestartSprites", RestartSpritesFunction, this);
        lua->SetFunction("_SpriteCount", SpriteCountFunction, this);
        // Loading the script and its Initialize call share this one budget; no new one is started
        // between them.
        lua->StartBudget(LuaScriptState::kSetupInstructions);
        lua->Run(kPrelude, std::string(script.data(), static_cast<std::size_t>(script.length())));
        // Parameter names are read once, after Initialize has succeeded, for slots 0 to 19. A
        // failed Initialize leaves the slots unnamed but keeps the script, so Process and _Render
        // are still called.
        if (!lua->CallGlobal("Initialize"))
            api.SetMessage("error no 'Initialize'");
        else
            for (const auto& [index, name] : lua->ReadTexts("parameters", 0, kParameters - 1, false))
                parameterNames[index] = name;
    }
    for (int slot = 0; slot < kParameters; ++slot)
        api.SetSlotControlKind(0, slot, 6);
    LoadModuleState(*this, state);
    // Started last, so that run() finds the ports, the inbox and the pointer fields already built.
    startThread(juce::Thread::Priority::high);
}

// One pass of run() sleeps for about two kIdleMs at most, 20 ms, before it checks threadShouldExit
// again, so the time-out leaves ample room.
RemoteModule::~RemoteModule() { stopThread(kStopMs); }

// Network thread -------------------------------------------------------------------------------

void RemoteModule::run()
{
    juce::DatagramSocket socket(false);
    // JUCE makes its sockets reusable: without this a second peer would share the port.
    socket.setEnablePortReuse(false);
    if (!socket.bindToPort(peerPort, remotedisplay::kLoopback))
    {
        linkFailed = true;
        return;
    }
    linked = true;

    std::uint8_t buffer[remotedisplay::kMaxDatagram];
    // A default record, so the first pointer goes out as soon as it differs from that one.
    remotedisplay::PointerRecord sent;
    juce::String sender;
    int senderPort = 0;
    while (!threadShouldExit())
    {
        const remotedisplay::PointerRecord pointer = LoadPointer();
        if (!(pointer == sent))
        {
            std::uint8_t out[remotedisplay::kInputBytes];
            if (socket.waitUntilReady(false, kIdleMs) == 1)
                socket.write(remotedisplay::kLoopback, serverPort, out,
                             remotedisplay::WriteInputDatagram(pointer, out));
            sent = pointer;
        }

        // The read doesn't block. The thread sleeps only when nothing has arrived, so a burst of
        // datagrams is taken without pauses, with a look at the pointer between each two.
        const int n = socket.read(buffer, remotedisplay::kMaxDatagram, false, sender, senderPort);
        if (n <= 0)
        {
            wait(kIdleMs);
            continue;
        }
        if (sender != remotedisplay::kLoopback || senderPort != serverPort)
            continue; // not the display server: dropped
        // Counted after the sender check, so dropped datagrams don't show up in the total.
        receivedBytes += n;
        remotedisplay::ReadPeerDatagram(buffer, n, inbox);
    }
    linked = false;
}

// Each field is atomic by itself, not the record as a whole: a load during StorePointer can mix
// two draws. run() compares again on its next pass and sends the settled values then.
remotedisplay::PointerRecord RemoteModule::LoadPointer() const noexcept
{
    remotedisplay::PointerRecord p;
    p.x = pointerFields[0].load(std::memory_order_relaxed);
    p.y = pointerFields[1].load(std::memory_order_relaxed);
    p.dragX = pointerFields[2].load(std::memory_order_relaxed);
    p.dragY = pointerFields[3].load(std::memory_order_relaxed);
    for (int k = 0; k < 4; ++k)
        p.buttons[k] = static_cast<std::uint8_t>(pointerFields[4 + k].load(std::memory_order_relaxed));
    p.after = static_cast<std::uint8_t>(pointerFields[8].load(std::memory_order_relaxed));
    return p;
}

void RemoteModule::StorePointer(const InputSnapshot& mouse) noexcept
{
    const remotedisplay::PointerRecord p = remotedisplay::PointerOf(mouse);
    // The order here is the index order that LoadPointer reads; change both together.
    const std::int32_t fields[9] = {p.x,          p.y,          p.dragX,      p.dragY, p.buttons[0],
                                    p.buttons[1], p.buttons[2], p.buttons[3], p.after};
    for (int k = 0; k < 9; ++k)
        pointerFields[k].store(fields[k], std::memory_order_relaxed);
}

// Panel ----------------------------------------------------------------------------------------

void RemoteModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (SecretTexture* screen = ScreenTexture())
    {
        // The veil is white at about half opacity (alpha 0x80) and covers the whole unit square of
        // the texture.
        DrawCommandBuffer& layer = screen->GetLayer(kColourLayer);
        layer.SetColour(kPlateVeil);
        layer.FillRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
}

void RemoteModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    // The network thread reads this copy, never the view system, which may go with its editor.
    StorePointer(mouse);
    // exchange clears the flag as it reads it, so several failures between two draws give one
    // message, and a failure raised later waits for the next draw.
    if (processFailed.exchange(false))
        api.SetMessage(kProcessError);
    if (renderFailed.exchange(false))
        api.SetMessage(kRenderError);
    // Textures come before sprites, so that a sprite whose texture arrived since the last draw
    // already finds its key.
    TakeTextures();
    DrawRemoteSprites();
    DrawScriptSprites(area, mouse);
    // The acquire load pairs with the release store in ProcessFrame. Nothing sets the value back
    // to 0, so once the script has stopped the notice is drawn each time.
    if (const int call = stoppedCall.load(std::memory_order_acquire); call != 0 && statusTexture != nullptr)
    {
        const std::string& text = call == 1 ? kProcessStopped : kRenderStopped;
        // The message and the painting happen once; later draws only add the sprite that shows the
        // finished texture.
        if (!stopPosted)
        {
            api.SetMessage(text);
            statusTexture->ClearLayers();
            statusTexture->PaintText(text.c_str(), 2, 1, FloatRect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
            stopPosted = true;
        }
        api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.05f, 0.4f, 0.9f, 0.2f, 0.0f, area), statusTexture);
    }
}

void RemoteModule::TakeTextures()
{
    while (remotedisplay::ReceivedTexture* record = inbox.textures.Front())
    {
        // A new key gets a null entry and then a texture; a known key keeps its texture and has
        // the contents replaced. If no texture could be made the record is still released, and the
        // next record with that key tries again.
        SecretTexture*& texture = remoteTextures[record->key];
        if (texture == nullptr)
            texture = api.NewTexture(1);
        if (texture != nullptr)
        {
            for (int k = kColourLayer; k <= kLevelLayer; ++k)
            {
                const DrawCommandBuffer& from = record->layers[k];
                DrawCommandBuffer& to = texture->GetLayer(k);
                to.Clear();
                // The bytes are copied because the record belongs to the ring and may be refilled
                // by the network thread after Release.
                to.AppendBytes(from.data(), static_cast<std::size_t>(from.length()));
                to.dirty = from.dirty;
                to.mode = from.mode;
            }
            // Marked whatever flag came with the record, since the contents have just been
            // replaced.
            texture->GetLayer(kColourLayer).dirty = true;
        }
        inbox.textures.Release();
    }
}

// Collects what has arrived, picks the frame to show, draws it and discards older ones. With frame
// 5 shown, sprites of frame 6 alone change nothing, as 6 may be incomplete. Once one of frame 7
// arrives, 6 is shown and 7 stays buffered. The shown frame's sprites also stay, because they are
// drawn again on every call.
void RemoteModule::DrawRemoteSprites()
{
    bool took = false;
    std::int32_t newest = 0;
    while (remotedisplay::ReceivedSprite* s = inbox.sprites.Front())
    {
        // The first sprite sets the value outright, so the initial 0 never competes with real
        // frame numbers.
        newest = took ? std::max(newest, s->frame) : s->frame;
        took = true;
        spriteBuffer.push_back(*s);
        inbox.sprites.Release();
    }
    // The newest frame may still be arriving: the one before it is the newest complete one.
    if (took && static_cast<std::int64_t>(shownFrame) + 1 < newest)
        shownFrame = newest - 1;

    for (const remotedisplay::ReceivedSprite& s : spriteBuffer)
    {
        if (s.frame != shownFrame)
            continue;
        // A sprite without a texture yet is passed over but not removed, so it appears if the
        // texture comes while its frame is still shown.
        const auto texture = remoteTextures.find(s.key);
        if (texture == remoteTextures.end() || texture->second == nullptr)
            continue;
        // Position and size are used as received, without the panel's area that DrawScriptSprite
        // applies.
        SpriteEntry e;
        e.x = s.x;
        e.y = s.y;
        e.w = s.w;
        e.h = s.h;
        api.AddTextureSpriteIn(0.0f, 0.0f, e, texture->second);
    }
    const std::int32_t shown = shownFrame;
    std::erase_if(spriteBuffer, [shown](const remotedisplay::ReceivedSprite& s) { return s.frame < shown; });
}

void RemoteModule::DrawScriptSprites(const SpriteEntry& area, InputSnapshot& mouse)
{
    LuaSprite sprite;
    // The held sprite counts as pending: 49 in the ring and one held reach the limit of 50, and
    // all of them go undrawn.
    if (luaSpriteRing.Ready() + (holdingSprite ? 1 : 0) >= kPendingSpriteLimit)
    {
        while (luaSpriteRing.Pop(sprite))
        {
        }
        holdingSprite = false;
        return;
    }
    // Sprites of the call the audio thread is still making wait for the next draw; the one
    // taken to find that out is kept for it. The counter is read after each sprite, which
    // the audio thread queued after moving it.
    const auto stillProducing = [this](const LuaSprite& s) {
        // A sprite stamped 8 waits while the counter reads 8; when the next call moves it to 9,
        // call 8 has finished queueing.
        return s.frame == frameCounter.load(std::memory_order_acquire);
    };
    if (holdingSprite)
    {
        // Whatever is behind the held sprite in the ring is from the same call or a later one, so
        // there is nothing to draw yet.
        if (stillProducing(heldSprite))
            return;
        holdingSprite = false;
        DrawScriptSprite(heldSprite, area, mouse);
    }
    while (luaSpriteRing.Pop(sprite))
    {
        if (stillProducing(sprite))
        {
            heldSprite = sprite;
            holdingSprite = true;
            return;
        }
        DrawScriptSprite(sprite, area, mouse);
    }
}

// On an area at x 100 and 400 wide, xx 0.25 lands at 200. Texture 0 shows the screen and 1 to 19 a
// knob; any higher number, including a wrapped negative one, draws nothing.
void RemoteModule::DrawScriptSprite(const LuaSprite& s, const SpriteEntry& area, InputSnapshot& mouse)
{
    SpriteEntry e;
    e.x = area.x + s.xx * area.w;
    e.y = area.y + s.yy * area.h;
    e.w = Extent(s.ww, area.w);
    e.h = Extent(s.hh, area.h);
    if (s.texture == 0)
    {
        if (SecretTexture* screen = ScreenTexture())
        {
            screen->Resize(e.w, e.h);
            api.AddTextureSpriteIn(0.0f, 0.0f, e, screen);
        }
        return;
    }
    if (s.texture < static_cast<std::uint32_t>(kParameters))
        DrawSlotKnob(*this, static_cast<int>(s.texture), e, loudestNote, sampleRate, transportPosition, mouse);
}

void RemoteModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // Indexing the map adds an empty name for a slot that the script didn't name.
    DrawSlotText(index, texture, highlighted, parameterNames[index]);
}

PanelStyle RemoteModule::GetPanelStyle() { return PanelStyle{4.0f, 0, kBlack, 0}; }

// Notes ----------------------------------------------------------------------------------------

void RemoteModule::ObserveFrame(TidewellFrame* frame)
{
    loudestNote = LoudestNoteOf(frame);
    transportPosition = api.GetTransport().beatPosition;
}

bool RemoteModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveNumberedSlots(*this, output, kParameters);
    return true;
}

// Uses the same slot count as SaveState, so what one writes the other covers.
bool RemoteModule::LoadState(const LoadData& data) { return LoadNumberedSlots(*this, data, kParameters); }

void RemoteModule::Prepare(int, int rate, int) { sampleRate = rate; }

// Runs inside ProtectedCall with the module at stack index 1. An error in the script's Process
// leaves at lua_call, before this function has changed any output note, and ProcessFrame then ends
// the notes.
int RemoteModule::CallProcess(lua_State* L)
{
    auto& m = *static_cast<RemoteModule*>(lua_touserdata(L, 1));
    const TidewellFrame& input = *m.processInput;
    TidewellFrame& out = m.outputFrame;
    m.lua->PushRawGlobal("Process");
    PushNoteTable(L, input);
    lua_pushnumber(L, kProcessArgumentA);
    lua_pushnumber(L, kProcessArgumentB);
    // Lua pads a missing result with nil, so a Process that returns nothing is handled like one
    // that returns no table.
    lua_call(L, 3, 1);

    const int result = lua_gettop(L);
    NoteIdList seen;
    // Anything but a table is no list of notes: every output note ends.
    if (lua_istable(L, result))
    {
        // lua_next needs the previous key on top of the stack at each step. Each path through the
        // loop therefore pops the value and leaves the key alone.
        lua_pushnil(L);
        while (lua_next(L, result) != 0)
        {
            if (lua_type(L, -1) != LUA_TTABLE)
            {
                lua_pop(L, 1);
                continue;
            }
            const int entry = lua_gettop(L);
            // An entry without a numeric nid gets id 0.
            const std::int32_t id = RoundedId(NumberField(L, entry, "nid"));
            const auto pitch = static_cast<float>(NumberField(L, entry, "pitch"));
            // A missing or lower pressure is raised to 1.
            const float pressure = std::max(static_cast<float>(NumberField(L, entry, "pressure")), 1.0f);
            lua_pop(L, 1);
            // The first entry met with an id wins and repeats are ignored. lua_next promises no
            // order, so a script shouldn't rely on which of two equal ids is used.
            if (seen.Contains(id))
                continue;
            NoteRecord* target = FindOrStartNote(out, id, pitch, pressure, kMaxOutputNotes);
            if (target == nullptr)
                continue;
            // The three rings advance together, one value per call, so that their entries stay
            // aligned.
            target->pitchRing.Append(pitch);
            target->levelRing.Append(pressure);
            target->auxRing.Append(0.0f);
            ++target->age;
            seen.Add(id);
        }
    }
    // Removes the result before the notes are closed. If the last call listed ids 3 and 5 and this
    // one lists only 5, note 3 ends here.
    lua_settop(L, result - 1);
    EndNotesNotListed(out, seen);
    return 0;
}

int RemoteModule::CallRender(lua_State* L)
{
    auto& m = *static_cast<RemoteModule*>(lua_touserdata(L, 1));
    m.lua->PushRawGlobal("_Render");
    lua_call(L, 0, 1);
    // The finite test comes first because clamp would let NaN through to the cast. A count of 250
    // becomes 100 and -3 becomes 0.
    const lua_Number n = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    // A script that replaced the prelude's functions may return any count.
    m.renderCount = std::isfinite(n) ? static_cast<int>(std::clamp<lua_Number>(n, 0, kSprites)) : 0;
    return 0;
}

void RemoteModule::QueueScriptSprites(int count) noexcept
{
    // The counter moves first, so that the panel holds back this call's sprites until the
    // next call has begun.
    const std::uint32_t stamp = frameCounter.fetch_add(1, std::memory_order_acq_rel) + 1;
    // Even a count of 0 has moved the counter by now, which lets the panel draw the previous
    // call's sprites.
    for (int i = 0; i < count; ++i)
    {
        // Stamps a copy, as the script's own records are queued again on calls that don't run
        // Render.
        LuaSprite copy = luaSprites[i];
        copy.frame = stamp;
        // A full ring refuses the newest: the panel may be reading the oldest.
        if (!luaSpriteRing.Push(copy))
            break;
    }
}

TidewellFrame* RemoteModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    outputFrame.CarryOver(*input);
    // 256 samples at 48000 Hz give 5.33 ms. Until Prepare has set a rate the length is 0, which
    // avoids dividing by zero.
    outputFrame.frameMs =
        sampleRate > 0 ? static_cast<float>(kFrameSamples) / static_cast<float>(sampleRate) * 1000.0f : 0.0f;
    if (lua == nullptr || stoppedCall.load(std::memory_order_relaxed) != 0)
        return input;

    // A call that outran its time stops the script: it is not called again.
    const auto outran = [this](int call) {
        // Only a stop for time ends the script. After other errors the caller raises a flag and
        // the script is called again on the next frame.
        if (lua->LastStop() != LuaScriptState::Stop::Time)
            return false;
        lua->AllowLogLine();
        lua->Log(lua->LastError());
        stoppedCall.store(call, std::memory_order_release);
        return true;
    };
    // Lent to CallProcess for this one call and cleared on both ways out, since the frame belongs
    // to the caller.
    processInput = input;
    lua->StartBudget(LuaScriptState::kFrameInstructions);
    if (!lua->ProtectedCall(CallProcess, this))
    {
        // Nothing hangs: the notes of a failed call end.
        outputFrame.noteCount = 0;
        if (outran(1))
        {
            processInput = nullptr;
            return input;
        }
        processFailed = true;
    }
    processInput = nullptr;

    // A fresh budget, so that a costly Process doesn't use up what _Render may spend. _Render also
    // runs after a Process that failed without running out of time.
    lua->StartBudget(LuaScriptState::kFrameInstructions);
    if (lua->ProtectedCall(CallRender, this))
        QueueScriptSprites(renderCount);
    else if (!outran(2))
        renderFailed = true;
    // Points at a member that the next call overwrites.
    return &outputFrame;
}

TidewellFrame* RemoteModule::ProcessAudio(SignalValue* value, TidewellFrame* frame)
{
    if (value != nullptr)
        value->Silence();
    return frame;
}

RemoteProcessor::RemoteProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Remote", "Remote", hostIndex)
{
    // release() gives up ownership to module, so nothing is deleted at the end of this
    // constructor.
    module = std::make_unique<RemoteModule>(api, state).release();
}

} // namespace ambrin
