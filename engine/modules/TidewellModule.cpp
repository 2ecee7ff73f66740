/*
 * Supplies the default behaviour of a patch module and the helpers that draw, compare, save and
 * load its slots. The constructor fetches the row pointers and textures once; later code tests
 * them, because either kind may be null. Slot drawing evaluates the edit row at the published beat
 * clock, while the state helpers check the row and the range before they hand over to the
 * state-text functions. Many virtual operations here do nothing or pass their frame through, so a
 * derived class overrides what it needs. ProcessBuffer adapts a plain sample array to
 * ProcessAudio.
 */
#include "engine/modules/TidewellModule.h"

#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/grid/SlotStateText.h"
#include "engine/modules/Widgets.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace ambrin {

namespace {

constexpr int kBlock = 256;
constexpr int kToggleSlot = 7;
constexpr std::uint8_t kToggleIcon = 32;

bool InRow(int index) noexcept { return index >= 0 && index < TidewellModule::kRowSlots; }

// Whether two floats differ, a NaN on either side counting as a difference.
bool Differs(float a, float b) noexcept { return !(a == b); }

// round(100 * v) as the knob's text, at most five characters.
void PercentText(float v, char (&text)[6]) noexcept
{
    // A NaN or an infinity becomes 0 before the cast, since converting it to long is undefined.
    // The clamp keeps the text within five characters and the terminator: -9999 and 99999 both
    // fill the array exactly. A value of 0.256 gives 25.6 and is shown as 26.
    const double r = std::round(100.0 * static_cast<double>(v));
    const long n = std::isfinite(r) ? static_cast<long>(std::clamp(r, -9999.0, 99999.0)) : 0;
    std::snprintf(text, sizeof text, "%ld", n);
}

} // namespace

TidewellModule::TidewellModule(ModuleAPI& api_, int kind_)
    : api(api_), kind(kind_), editRow(api_.GetEditRow(api_.GetHostIndex())),
      audioRow(api_.GetAudioRow(api_.GetHostIndex()))
{
    std::fill(std::begin(slotTextures), std::end(slotTextures), nullptr);
    namePlateTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    bodyTexture = api.NewTexture(SecretTexture::kDrawnTexture);
    for (SecretTexture*& t : slotTextures)
        t = api.NewTexture(SecretTexture::kDrawnTexture);
}

// Defined here because deleting bufferFrame needs the complete TidewellFrame type, which the
// header only forward-declares.
TidewellModule::~TidewellModule() = default;

const HostSettings& TidewellModule::Skin() { return SkinOrDefaults(GetSkin()); }

// Tests neither the row nor the index, so a caller must have made sure that editRow is not null
// and that index lies in the row.
float TidewellModule::SlotValue(int index) const noexcept
{
    return ParameterSlot::Evaluate(&editRow[index], static_cast<float>(publishedTransport.BeatClock()));
}

void TidewellModule::DrawNamePlate(const std::string& title)
{
    api.InvalidateTextures();
    const HostSettings& skin = Skin();
    const float L = skin.styleLevels[2];

    // Both textures are drawn whole, so each refresh replaces their commands instead of
    // adding to them.
    if (bodyTexture != nullptr)
    {
        bodyTexture->ClearLayers();
        bodyTexture->PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, L);
    }
    if (namePlateTexture == nullptr)
        return;
    namePlateTexture->ClearLayers();
    DrawCommandBuffer& l0 = namePlateTexture->GetLayer(kColourLayer);
    if (skin.flatStyle != 0)
        l0.SetColour(GreyColour(L));
    else
    {
        // Shades the upper half from twice the base level down to the level itself: with L at 0.2
        // the three greys are 0.4, 0.266 and 0.2.
        GradientSpec g;
        g.count = 3;
        g.x1 = 0.5f, g.y1 = 0.0f, g.x2 = 0.5f, g.y2 = 0.5f;
        g.colours[0] = GreyColour(2.0f * L), g.colours[1] = GreyColour(1.33f * L), g.colours[2] = GreyColour(L);
        g.positions[0] = 0, g.positions[1] = 12, g.positions[2] = 50;
        l0.SetGradient(g);
    }
    l0.DrawRoundedRect(0, 0, 1, 1, 0.01f, 0);
    namePlateTexture->GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 0.5f, 0.6f);
    if (!title.empty())
    {
        l0.SetColour(GreyColour(skin.styleLevels[0]));
        l0.DrawText(title.c_str(), 1, 0, 0, 0, 1, 0.55f);
    }
}

bool TidewellModule::SkipsPainting(const SpriteEntry&, InputSnapshot&, const KeyPressList&) { return false; }

void TidewellModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    const PanelStyle style = GetPanelStyle();
    const float mx = static_cast<float>(mouse.x);
    const float my = static_cast<float>(mouse.y);
    // The hover strip is the top tenth of the panel. For an area with y 100 and h 200 it runs from
    // 100 up to, but not including, 120.
    const float hover =
        (mx >= area.x && mx < area.x + area.w && my >= area.y && my < area.y + 0.1f * area.h) ? 1.0f : 0.0f;

    SpriteEntry plate = area;
    plate.h = 0.22f * area.h;
    api.AddTextureSpriteIn(0.0f, hover, plate, namePlateTexture);
    // The body waits for the name plate: without a plate texture, or while that is empty, no body
    // sprite is added. The body starts at 0.21 of the height and the plate ends at 0.22, so they
    // overlap a little and leave no gap.
    if (namePlateTexture != nullptr && !namePlateTexture->IsEmpty())
    {
        SpriteEntry body = area;
        body.y = area.y + 0.21f * area.h;
        body.h = 0.79f * area.h;
        api.AddTextureSpriteIn(0.0f, hover, body, bodyTexture);
    }

    if (style.panelKind == 3 || style.panelKind == 2)
    {
        const SpriteEntry toggle = api.MakeSprite(0.2f, 0.71f, 0.6f, 0.28f, 0.0f, area);
        float level = 0.0f;
        // Exactly 0.5 counts as off, and so does a missing row. Panel kind 2 skips this and draws
        // its toggle at level 0.
        if (style.panelKind == 3)
            level = editRow != nullptr && SlotValue(kToggleSlot) > 0.5f ? 1.0f : 0.0f;
        DrawParameterToggle(*this, toggle, slotTextures[kToggleSlot], kToggleSlot, kToggleIcon, mouse, level);
        if (style.panelKind == 3)
        {
            api.RegisterSlotControl(0, kToggleSlot, toggle);
            bypassLevel = level;
        }
    }
}

void TidewellModule::RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList&, RenderLoop* input)
{
    DrawPanel(area, mouse, input);
}

void TidewellModule::ObserveFrame(TidewellFrame*) {}
bool TidewellModule::SaveState(StateTextOutput&, FileTree*) { return false; }
bool TidewellModule::LoadState(const LoadData&) { return false; }
bool TidewellModule::LoadBinaryState(const void*, int) { return false; }

// Refuses every path: the text returned is not empty, which the caller reads as an error.
std::string TidewellModule::LoadResource(const std::string&)
{
    api.HandleRequest(0, 0, nullptr);
    return "Module dont take resources";
}

bool TidewellModule::IsBypassed() { return false; }
void TidewellModule::Prepare(int, int, int) {}

int TidewellModule::HandleRequest(int, int, void* data)
{
    api.HandleRequest(0, 0, data);
    return 0;
}

bool TidewellModule::UsesEngineParameters() { return false; }
bool TidewellModule::FillEngineParameters(EngineParameters&) { return false; }
TidewellFrame* TidewellModule::ProcessFrame(TidewellFrame* frame) { return frame; }
TidewellFrame* TidewellModule::ProcessAudio(SignalValue*, TidewellFrame* frame) { return frame; }

TidewellFrame* TidewellModule::ProcessBuffer(float* samples, int length)
{
    if (samples == nullptr || length < kBlock)
        return nullptr;
    // Kept by the module: the result may point to it, and callers read it after the call.
    if (bufferFrame == nullptr)
        bufferFrame = std::make_unique<TidewellFrame>();
    *bufferFrame = TidewellFrame();
    SignalValue value(kBlock);
    TidewellFrame* result = nullptr;
    // A block runs only if it fits whole. With length 600 the blocks start at 0 and 256; one at
    // 512 would end at 768, so the last 88 samples stay untouched.
    for (int start = 0; start + kBlock <= length; start += kBlock)
    {
        // ProcessAudio may leave the value in another form or with another count, so both are set
        // up afresh for each block.
        value.Clear();
        value.count = kBlock;
        MonoBlock* block = value.ToMono();
        if (block == nullptr)
            break;
        std::memcpy(block->samples, samples + start, kBlock * sizeof(float));
        // Each block gets the same working frame, so what one block writes into it is still there
        // for the next. The returned frame is not fed back in.
        result = ProcessAudio(&value, bufferFrame.get());
        value.count = kBlock;
        value.MixToBuffer(samples + start);
    }
    return result;
}

void TidewellModule::Invalidate() {}
int TidewellModule::ReservedModuleQuery() { return 0; }
bool TidewellModule::HandleInput(const SpriteEntry&, InputSnapshot&, RenderLoop*) { return false; }

// A missing row or an index outside it counts as unchanged. A slot holding a NaN reports a change
// on every call, because Differs never finds a NaN equal to anything.
bool TidewellModule::SlotChanged(int index)
{
    if (editRow == nullptr || !InRow(index))
        return false;
    const ParameterSlot& now = editRow[index];
    const ParameterSlot& drawn = slotCopy[index];
    if (now.type != drawn.type)
        return true;
    // A source slot is compared by its source fields alone, and of spareWord just the low byte
    // counts: 0x0100 and 0x0000 are the same here.
    if (now.type == SlotType::Source)
        return now.sourceNumber != drawn.sourceNumber || now.sourceMode != drawn.sourceMode ||
               (now.spareWord & 0xff) != (drawn.spareWord & 0xff);
    return Differs(now.a, drawn.a) || Differs(now.t1, drawn.t1) || Differs(now.b, drawn.b) ||
           Differs(now.t2, drawn.t2) || Differs(now.c, drawn.c) || Differs(now.t3, drawn.t3) || Differs(now.d, drawn.d);
}

void TidewellModule::DrawSlotText(int index, SecretTexture* texture, bool highlighted, const std::string& label)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= kDrawnSlots)
        return;
    const SkinRecord skin = ToSkinRecord(Skin());
    if (editRow[index].type == SlotType::Cable)
    {
        texture->PaintRoundToggle(highlighted, 0, skin, label.c_str());
        return;
    }
    const float v = SlotValue(index);
    char text[6];
    PercentText(v, text);
    texture->PaintKnob(highlighted, skin, label.c_str(), text, 0, v);
}

// Slots 0 and 1 are sockets, and slots 2 to 7 are knobs unless they hold a cable or the row is
// missing. All other cases get an unlabelled round toggle. A knob carries its percentage both as
// label and as value text.
void TidewellModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord skin = ToSkinRecord(Skin());
    const std::uint8_t lit = highlighted ? 1 : 0;
    if (index == 0)
        texture->PaintSocket(' ', false, lit, skin);
    else if (index == 1)
        texture->PaintSocket('S', false, lit, skin);
    else if (index >= 2 && index <= 7 && editRow != nullptr && editRow[index].type != SlotType::Cable)
    {
        const float v = SlotValue(index);
        char text[6];
        PercentText(v, text);
        texture->PaintKnob(highlighted, skin, text, text, 0, v);
    }
    else
        texture->PaintRoundToggle(highlighted, 0, skin, nullptr);
}

// The call goes through a const reference, so it can only reach a const GetSkin of the API.
const HostSettings* TidewellModule::GetSkin() { return std::as_const(api).GetSkin(); }

PanelStyle TidewellModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    return style;
}

bool TidewellModule::ReservedModuleToggle(bool b) { return !b; }

void TidewellModule::SetSlotValue(int index, int type, float value)
{
    if (editRow == nullptr || !InRow(index))
        return;
    // The type must be set first, because StoreValue picks the value field by the slot's type.
    editRow[index].type = type;
    editRow[index].StoreValue(value);
}

bool TidewellModule::SaveSlotState(StateTextOutput& output, std::string_view name, int slot)
{
    if (output.buffer == nullptr || editRow == nullptr || !InRow(slot))
        return false;
    return SaveSlotEntry(*output.buffer, name, editRow[slot], api.FindCableSource(&editRow[slot]));
}

void TidewellModule::LogOutOfRangeIntegers(const NotationNode* holder)
{
    for (const char* key : {"host", "parameter"})
        for (const auto& child : holder->children)
        {
            if (child->text != key || child->count() != 1)
                continue;
            const NotationNode* number = child->child(0);
            // This only reports and changes nothing. A host of 3000000000, for example, is above
            // 2147483647 and gets logged.
            if (number->kind == NotationNode::kNumber && !NotationTextToInt(number->text))
                api.LogString("Module state: " + std::string(key) + " " + number->text + " is out of range", true);
        }
}

bool TidewellModule::LoadSlotState(const NotationNode* entry, int slot, ParameterSlot defaultCell)
{
    if (entry == nullptr || editRow == nullptr || !InRow(slot))
        return false;
    // A cable's numbers stand either under a source child or directly in an entry of type Cable.
    // They are checked before loading, as an unreadable number is afterwards just absent.
    if (const NotationNode* source = FindChildNode(entry, "source"))
        LogOutOfRangeIntegers(source);
    else if (entry->typeWord == "Cable")
        LogOutOfRangeIntegers(entry);
    const int host = api.GetHostIndex();
    // The callback supplies the far end of the cable; this module's host and slot are the
    // receiving end.
    return LoadSlotEntry(entry, editRow[slot], defaultCell, [this, host, slot](int sourceHost, int parameter) {
        api.ConnectSlot(sourceHost, parameter, host, slot);
    });
}

} // namespace ambrin
