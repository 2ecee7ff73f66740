/*
 * Answers a module's calls either from state held here or by passing them to the parent, with
 * range and null checks in front of many forwarded calls. On the drawing side, a helper works out
 * a rectangle, resizes the texture to it if there is one, and appends through AddColouredSprite,
 * which stamps the current draw colour; the colour must therefore be set before the sprite is
 * added. ClearSprites empties the lists for the next frame. On the audio side each block runs
 * ResetRawVoices, then FeedRawVoice per voice, then RenderRawVoices, all on the one voice bank.
 */
#include "engine/api/SecretModuleAPI.h"

#include "engine/grid/PatchGrid.h"
#include "render/CurveSprite.h"

#include <algorithm>
#include <utility>

namespace ambrin {

namespace {

// Both indices are zero-based and their upper limits excluded. Callers that need only the host
// checked pass slot 0.
bool InGrid(int host, int slot) noexcept
{
    return host >= 0 && host < PatchGrid::kRows && slot >= 0 && slot < PatchGrid::kSlots;
}

} // namespace

// The parent is stored as a plain pointer and used without a null check, so it must be non-null
// and outlive this object.
SecretModuleAPI::SecretModuleAPI(ModuleAPI* parent_, int hostIndex_) : parent(parent_), hostIndex(hostIndex_)
{
    // Makes room ahead for a small frame; a longer list still grows as usual.
    sprites.reserve(16);
}

SecretModuleAPI::~SecretModuleAPI() = default;

void SecretModuleAPI::HandleRequest(int code, int value, void* data) { parent->HandleRequest(code, value, data); }
void SecretModuleAPI::SetMessage(const std::string& text) { parent->SetMessage(text); }
std::string SecretModuleAPI::TakeMessage() { return parent->TakeMessage(); }
ModuleAPI* SecretModuleAPI::CreateChildAPI() { return parent->CreateChildAPI(); }
std::string SecretModuleAPI::GetProductName() { return parent->GetProductName(); }
bool SecretModuleAPI::IsAppSandboxed() { return parent->IsAppSandboxed(); }
std::string SecretModuleAPI::LookupText(const std::string& key) { return parent->LookupText(key); }

// Both lists go together because the regions hold rectangles of the same frame as the sprites.
// Textures and the draw colour keep their state.
void SecretModuleAPI::ClearSprites()
{
    sprites.clear();
    controlRegions.clear();
}

// Gives the live list, not a copy: adding a sprite can move the entries, so don't keep pointers or
// iterators to them across an Add call.
std::vector<SpriteEntry>& SecretModuleAPI::GetSprites() { return sprites; }

void SecretModuleAPI::SetLoggingEnabled(bool enabled) { parent->SetLoggingEnabled(enabled); }
bool SecretModuleAPI::IsLoggingEnabled() { return parent->IsLoggingEnabled(); }
void SecretModuleAPI::Log(const char* text, bool force) { parent->Log(text, force); }
void SecretModuleAPI::LogString(const std::string& text, bool force) { parent->LogString(text, force); }
bool SecretModuleAPI::ReadLog(char* out) { return parent->ReadLog(out); }
void SecretModuleAPI::SetDrawOption(int option) { drawOption = option; }

// Divides one count by 1 plus the counts 1 to 99; count 0 is left out of the sum. With counts 1
// and 2 at 3 and 6 and the rest zero, the sum is 10 and GetShare(1) gives 0.3.
float SecretModuleAPI::GetShare(int index)
{
    if (index < 0 || index >= 100)
        return 0.0f;
    // Starting at 1 keeps the divisor above zero while the counts are all zero, and 64 bits keep
    // the sum of 32-bit counts from overflowing.
    std::int64_t sum = 1;
    for (int i = 1; i < 100; ++i)
        sum += shareCounts[i];
    return static_cast<float>(shareCounts[index]) / static_cast<float>(sum);
}

void SecretModuleAPI::OpenURL(const std::string& url) { parent->OpenURL(url); }
void SecretModuleAPI::Download(const std::string& url, const std::string& folder, bool overwrite)
{
    parent->Download(url, folder, overwrite);
}
int SecretModuleAPI::TranslateIndex(int index) { return parent->TranslateIndex(index); }
FileTree* SecretModuleAPI::OpenPatchesTree() { return parent->OpenPatchesTree(); }
bool SecretModuleAPI::IsKnownFileType(const std::string& fileName) { return parent->IsKnownFileType(fileName); }
bool SecretModuleAPI::IsGridLoopFree() { return parent->IsGridLoopFree(); }

int SecretModuleAPI::GetHostIndex() { return hostIndex; }
ProductInfo* SecretModuleAPI::GetProductInfo() { return parent->GetProductInfo(); }
bool SecretModuleAPI::GetAudioSettings(int* sampleRate, int* blockSize, int* hostBlockSize, int* bufferedSamples)
{
    // Only the first two pointers are required here; the other two go to the parent as they came,
    // null included.
    if (sampleRate == nullptr || blockSize == nullptr)
        return false;
    return parent->GetAudioSettings(sampleRate, blockSize, hostBlockSize, bufferedSamples);
}
float* SecretModuleAPI::GetPlayerStatus() { return parent->GetPlayerStatus(); }
int SecretModuleAPI::GetEngineCounter() { return parent->GetEngineCounter(); }
CurrentPatchInfo* SecretModuleAPI::GetCurrentPatch() { return parent->GetCurrentPatch(); }

ModuleSlotRecord* SecretModuleAPI::FindModuleSlotRecord(int moduleId) { return parent->FindModuleSlotRecord(moduleId); }

ModuleSlotRecord* SecretModuleAPI::GetModuleSlotRecord(int index)
{
    // Places run from 0 to 35, a limit separate from the grid rows that SaveModuleState and
    // IsModuleBypassed check.
    if (index < 0 || index >= kModulePlaces)
        return nullptr;
    return parent->GetModuleSlotRecord(index);
}

void SecretModuleAPI::ListModuleSlots(std::map<std::uint32_t, ModuleSlotRecord*>& places)
{
    parent->ListModuleSlots(places);
}

bool SecretModuleAPI::SaveModuleState(int tableIndex, StateTextOutput& output, FileTree* tree)
{
    if (tableIndex < 0 || tableIndex >= PatchGrid::kRows)
        return false;
    return parent->SaveModuleState(tableIndex, output, tree);
}

bool SecretModuleAPI::StartPluginScan() { return parent->StartPluginScan(); }
bool SecretModuleAPI::NextScanMessage(std::string& message, int* count)
{
    // The caller may pass null for the count; the parent still gets a valid pointer to write to.
    int ignored = 0;
    return parent->NextScanMessage(message, count != nullptr ? count : &ignored);
}
bool SecretModuleAPI::AbortPluginScan() { return parent->AbortPluginScan(); }
std::vector<PluginListEntry> SecretModuleAPI::ListPlugins(int category) { return parent->ListPlugins(category); }
std::vector<ControlRegion>& SecretModuleAPI::GetControlRegions() { return controlRegions; }

RecursivePriorityMutex* SecretModuleAPI::GetPlayerLock() { return parent->GetPlayerLock(); }
void SecretModuleAPI::SetStatusText(const char* text) { parent->SetStatusText(text); }
bool SecretModuleAPI::TakeStatusText(juce::String& out) { return parent->TakeStatusText(out); }
void SecretModuleAPI::RunCommand(int value, int type, const std::string& text)
{
    parent->RunCommand(value, type, text);
}
void SecretModuleAPI::ReloadCurrentPatch() { parent->ReloadCurrentPatch(); }
void SecretModuleAPI::LoadPluginAt(ChainPosition position, int type, const std::string& name)
{
    parent->LoadPluginAt(position, type, name);
}
void SecretModuleAPI::MovePluginTo(int moduleId, ChainPosition position, int type)
{
    parent->MovePluginTo(moduleId, position, type);
}

void SecretModuleAPI::SetHighlightedSlot(int, int slot) { parent->SetHighlightedSlot(hostIndex, slot); }
void SecretModuleAPI::HighlightOwnSlot(int slot) { SetHighlightedSlot(hostIndex, slot); }
// Either output may be null. The outputs are written even when the result is false, so callers
// must look at the result before using them.
bool SecretModuleAPI::GetHighlightedSlot(int* host, int* slot)
{
    int h = 0, s = 0;
    const bool ok = parent->GetHighlightedSlot(&h, &s);
    if (host != nullptr)
        *host = h;
    if (slot != nullptr)
        *slot = s;
    return ok;
}

int SecretModuleAPI::GetBlockIndex() { return parent->GetBlockIndex(); }
void SecretModuleAPI::SetBlockIndex(int index) { parent->SetBlockIndex(index); }
TransportState SecretModuleAPI::GetTransport() { return parent->GetTransport(); }
void SecretModuleAPI::RequestTransport(int code) { parent->RequestTransport(code); }
void SecretModuleAPI::Seek(bool enabled, double seconds) { parent->Seek(enabled, seconds); }

// The as_const picks the const overload below; a plain GetSkin() here would call itself without
// end. The cast only changes the type, so a write through the result would change the parent's own
// record.
HostSettings* SecretModuleAPI::GetSkin()
{
    // The module-side API has no skin of its own; the parent's read-only record is the one
    // every panel reads.
    return const_cast<HostSettings*>(std::as_const(*this).GetSkin());
}

// The const view of the parent makes this the parent's read-only overload, not its writable one.
const HostSettings* SecretModuleAPI::GetSkin() const { return std::as_const(*parent).GetSkin(); }

const HostSettings& SecretModuleAPI::Skin() const { return SkinOrDefaults(GetSkin()); }

void SecretModuleAPI::SetDisplayGeometry(int width, int height, float scale)
{
    parent->SetDisplayGeometry(width, height, scale);
}

DisplaySize SecretModuleAPI::GetDisplayGeometry(float* scale)
{
    float ignored = 0.0f;
    return parent->GetDisplayGeometry(scale != nullptr ? scale : &ignored);
}

DisplaySize SecretModuleAPI::GetDisplaySize() { return parent->GetDisplaySize(); }

// Covers the whole display in the size the parent reports. The scale is fetched because the call
// returns it, but is not applied to the width or height.
SpriteEntry SecretModuleAPI::MakeDisplaySprite()
{
    float scale = 0.0f;
    const DisplaySize size = GetDisplayGeometry(&scale);
    SpriteEntry s;
    s.w = static_cast<float>(size.width);
    s.h = static_cast<float>(size.height);
    return s;
}

SpriteEntry SecretModuleAPI::MakeSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parentRect)
{
    // Turns an upward span into a downward one over the same area: y 0.8 with h -0.3 becomes y 0.5
    // with h 0.3.
    if (h < 0.0f)
    {
        y += h;
        h = -h;
    }
    // PlaceSprite gets height 0 and aspect 0 because the height is set on the next line, as a
    // share of the parent's: 0.25 of a parent 400 high gives 100. The aspect fit has to come last,
    // since it needs that final height.
    SpriteEntry s = PlaceSprite(x, y, w, 0.0f, 0.0f, parentRect);
    s.h = h * parentRect.h;
    FitSpriteToAspect(s, aspect);
    return s;
}

// Keeps the colour the sprite came with, whereas AddColouredSprite overwrites it in the stored
// copy with the current draw colour.
void SecretModuleAPI::AddSprite(const SpriteEntry& sprite) { sprites.push_back(sprite); }

void SecretModuleAPI::AddColouredSprite(const SpriteEntry& sprite)
{
    sprites.push_back(sprite);
    sprites.back().colour = drawColour;
}

void SecretModuleAPI::AddTextureSprite(float x, float y, float w, float h, float aspect, const SpriteEntry& parentRect,
                                       SecretTexture* texture)
{
    SpriteEntry s = PlaceSprite(x, y, w, h, aspect, parentRect);
    s.texture = texture;
    // The texture takes the placed size, so this must follow PlaceSprite. With a null texture the
    // sprite is still added, just without one.
    if (texture != nullptr)
        texture->Resize(s.w, s.h);
    AddColouredSprite(s);
}

void SecretModuleAPI::AddHighlightedTextureSprite(float x, float y, float w, float h, float aspect, float highlight,
                                                  const SpriteEntry& parentRect, SecretTexture* texture)
{
    SpriteEntry s = PlaceSprite(x, y, w, h, aspect, parentRect);
    s.texture = texture;
    // The highlight travels in the sprite's param field; otherwise the steps are those of
    // AddTextureSprite.
    s.param = highlight;
    if (texture != nullptr)
        texture->Resize(s.w, s.h);
    AddColouredSprite(s);
}

void SecretModuleAPI::AddTextureSpriteIn(float aspect, float highlight, const SpriteEntry& rectangle,
                                         SecretTexture* texture)
{
    SpriteEntry s = rectangle;
    // Works on a copy, so the caller's rectangle stays as it was. The fit comes before the resize
    // so that the texture matches the fitted size.
    FitSpriteToAspect(s, aspect);
    s.texture = texture;
    s.param = highlight;
    if (texture != nullptr)
        texture->Resize(s.w, s.h);
    AddColouredSprite(s);
}

void SecretModuleAPI::AddCurve(float thickness, float b, float c, const SpriteEntry& sprite, const float* values,
                               int count)
{
    AddScaledCurve(thickness, 1.0f, b, c, sprite, values, count);
}

void SecretModuleAPI::AddScaledCurve(float thickness, float s, float b, float c, const SpriteEntry& sprite,
                                     const float* values, int count)
{
    // Scales the thickness by the sprite's share of the display height. For a sprite 270 high on a
    // display of 1080, r is 0.25: thickness 0.1 becomes 0.025, while 4 would become 1 and is
    // capped at 0.5.
    const float r = sprite.h / static_cast<float>(GetDisplaySize().height);
    // The sprite goes into the list ahead of its curve, and both get the draw colour. The curve's
    // record takes c before b, the reverse of the parameter order.
    AddColouredSprite(sprite);
    AddColouredSprite(MakeCurveSprite(1, {values, count, std::min(thickness * r, 0.5f), c, b, s}, 0));
}

void SecretModuleAPI::AddCurveOfKind(float thickness, float b, float c, const SpriteEntry& sprite, const float* values,
                                     int count, int flag)
{
    const float r = sprite.h / static_cast<float>(GetDisplaySize().height);
    AddColouredSprite(sprite);
    // Only the lowest bit of flag counts: even values give kind 2, odd ones kind 3. The scale is
    // fixed at 1.
    AddColouredSprite(MakeCurveSprite(2 + (flag & 1), {values, count, std::min(thickness * r, 0.5f), c, b, 1.0f}, 0));
}

void SecretModuleAPI::SetDrawColourSwapped(std::uint32_t abgr)
{
    // Alpha and green stay in place while the lowest byte and the third byte trade places:
    // 0xff112233 becomes 0xff332211.
    drawColour = (abgr & 0xff00ff00u) | ((abgr & 0xffu) << 16) | ((abgr >> 16) & 0xffu);
}

// Takes the coordinates as final: there is no parent rectangle and no aspect fit.
void SecretModuleAPI::AddRectangle(float x, float y, float w, float h)
{
    SpriteEntry s;
    s.kind = 4;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    AddColouredSprite(s);
}

void SecretModuleAPI::InvalidateTextures()
{
    // Stops at the cursor, since textures from there on have not been handed out. Empty ones are
    // skipped before a layer is asked for, and only the colour layer is marked.
    for (int i = 0; i < textureCursor; ++i)
        if (!textures[i].IsEmpty())
            textures[i].GetLayer(kColourLayer).dirty = true;
}

void SecretModuleAPI::AddControlRegion(const ControlRegion& region) { controlRegions.push_back(region); }

void SecretModuleAPI::RegisterSlotControl(int host, int slot, const SpriteEntry& rectangle)
{
    // The host is resolved before the check, so the check covers the row really used: for a module
    // at host 5, host 0 becomes 5. The control kind is read now and stored, so a later change of
    // kind does not reach this region.
    host = OwnHost(host);
    if (!InGrid(host, slot))
        return;
    controlRegions.push_back({host, slot, GetSlotControlKind(host, slot), rectangle});
}

void SecretModuleAPI::SetInputRecord(int tag, const SpriteEntry& record) { parent->SetInputRecord(tag, record); }
bool SecretModuleAPI::GetInputRecord(int* tag, SpriteEntry* record)
{
    int t = 0;
    SpriteEntry r;
    // On failure the caller's variables stay untouched; on success either pointer may be null.
    if (!parent->GetInputRecord(&t, &r))
        return false;
    if (tag != nullptr)
        *tag = t;
    if (record != nullptr)
        *record = r;
    return true;
}

bool SecretModuleAPI::IsModuleBypassed(int tableIndex)
{
    // A row outside the grid counts as bypassed, so a caller that skips bypassed modules skips it
    // too.
    if (tableIndex < 0 || tableIndex >= PatchGrid::kRows)
        return true;
    return parent->IsModuleBypassed(tableIndex);
}

void SecretModuleAPI::SetModuleColour(int host, std::uint32_t argb)
{
    // Checked against the 36 module places, not the grid rows, and host 0 is not replaced by the
    // module's own host.
    if (host >= 0 && host < kModulePlaces)
        parent->SetModuleColour(host, argb);
}

ParameterSlot* SecretModuleAPI::GetEditRow(int host) { return InGrid(host, 0) ? parent->GetEditRow(host) : nullptr; }

ParameterSlot* SecretModuleAPI::GetAudioRow(int host) { return InGrid(host, 0) ? parent->GetAudioRow(host) : nullptr; }

ModuleTreeNode* SecretModuleAPI::GetModuleTree() { return parent->GetModuleTree(); }

// Takes the host as given, so 0 means row 0 here, while SetSlotControlKind turns 0 into the
// module's own host. RegisterSlotControl resolves the host before it calls this.
int SecretModuleAPI::GetSlotControlKind(int host, int slot)
{
    return InGrid(host, slot) ? parent->GetSlotControlKind(host, slot) : 0;
}

void SecretModuleAPI::SetSlotControlKind(int host, int slot, int kind)
{
    host = OwnHost(host);
    if (InGrid(host, slot))
        parent->SetSlotControlKind(host, slot, kind);
}

// A null cell gives a default CableSource without asking the parent.
CableSource SecretModuleAPI::FindCableSource(const ParameterSlot* cell)
{
    return cell != nullptr ? parent->FindCableSource(cell) : CableSource{};
}

bool SecretModuleAPI::IsCableSource(const ParameterSlot* cell)
{
    return cell != nullptr && parent->IsCableSource(cell);
}

void SecretModuleAPI::DisconnectSlot(int host, int index, int kind)
{
    host = OwnHost(host);
    if (InGrid(host, index))
        parent->DisconnectSlot(host, index, kind);
}

bool SecretModuleAPI::ConnectSlot(int a, int b, int c, int d) { return parent->ConnectSlot(a, b, c, d); }
bool SecretModuleAPI::PublishGrid() { return parent->PublishGrid(); }

void SecretModuleAPI::SetInputGain(float gain) { parent->SetInputGain(gain); }
float SecretModuleAPI::GetInputGain() { return parent->GetInputGain(); }
void SecretModuleAPI::SetGate(float gate) { parent->SetGate(gate); }
float SecretModuleAPI::GetGate() { return parent->GetGate(); }
void SecretModuleAPI::SetNoteRange(int low, int high) { parent->SetNoteRange(low, high); }
NoteRange SecretModuleAPI::GetNoteRange() { return parent->GetNoteRange(); }

// The rate is only stored. Voices are fed in cycles per sample, so changing it does not alter the
// pitch of what is rendered.
bool SecretModuleAPI::SetRawVoiceRate(int, double sampleRate)
{
    rawVoices.SetSampleRate(sampleRate);
    return true;
}

// Must come before the block's feeds: it makes the current values the start of the next glide and
// marks every voice unfed. A voice at amplitude 0.5 that is not fed again then fades from 0.5 to 0
// in the next render.
void SecretModuleAPI::ResetRawVoices(int) { rawVoices.Reset(); }

void SecretModuleAPI::FeedRawVoice(int voice, bool, bool start, float frequency, float amplitude, float)
{
    // Only the upper limit is tested here, to log it; the bank's Feed turns down negative numbers
    // itself, and its result is not passed on.
    if (voice >= RawVoiceBank::kVoices)
    {
        Log("RAW voice higher than 127", true);
        return;
    }
    rawVoices.Feed(voice, start, frequency, amplitude);
}

// Replaces the block's contents instead of mixing into them. Render once per reset: rendering
// leaves the glide's starting values alone, so a second call would run the same glide again from a
// later phase.
void SecretModuleAPI::RenderRawVoices(RawVoiceBlock* block, void*, void*)
{
    if (block != nullptr)
        rawVoices.Render(*block);
}

} // namespace ambrin
