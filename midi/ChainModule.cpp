/*
 * Draws and runs the module at the head of a chain: it lists the chain's modules as position
 * buttons, opens a plug-in browser for a clicked one, and passes or mutes the notes and audio that
 * enter. FindChain copies the chain's layout out of the module tree, and the drawing code works
 * from that copy, repainting a button only when its name or idle state changes. The enable slot
 * decides on the audio side whether ProcessFrame empties the note frame and ProcessAudio silences
 * the signal. The panel colour starts from a stepped hue, can be changed with the colour wheel,
 * and is saved with the slots.
 */
#include "midi/ChainModule.h"

#include "engine/core/FrameCopy.h"
#include "engine/core/LoadData.h"
#include "engine/core/RecursivePriorityMutex.h"
#include "engine/core/SignalValue.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/grid/ModuleTree.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "engine/processors/ProcessorTable.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "midi/PluginSelectorView.h"
#include "render/PixelRoutines.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>

namespace ambrin {

// Shared by all instances: each constructor steps it once, so modules created one after another
// start with different hues.
std::atomic<float> ChainModule::hueCounter{0.15f};

namespace {

constexpr std::size_t kLongName = 31; // code points from which a name is cut
constexpr std::size_t kKeptTail = 26;
constexpr std::uint8_t kToggleIcon = 0x20;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Only the first character counts: an absolute path or one starting at the home directory.
bool IsPath(std::string_view text) { return !text.empty() && (text[0] == '/' || text[0] == '~'); }

std::string Stem(std::string_view path) { return std::filesystem::path(std::string(path)).stem().string(); }

// UTF-8 continuation bytes have the form 10xxxxxx, so a byte with other top bits starts a code
// point.
bool IsLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t CodePoints(std::string_view text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += IsLeadByte(c) ? 1 : 0;
    return n;
}

// The last count code points of the text (every byte that does not continue a sequence
// starts one, so text of any bytes stays within bounds).
std::string_view LastCodePoints(std::string_view text, std::size_t count)
{
    std::size_t start = text.size();
    std::size_t found = 0;
    while (start > 0 && found < count)
    {
        --start;
        if (IsLeadByte(text[start]))
            ++found;
    }
    return text.substr(start);
}

std::string RecordName(const ModuleSlotRecord* record)
{
    return record != nullptr ? record->name.toStdString() : std::string();
}

bool InsideRect(float px, float py, float x, float y, float w, float h) noexcept
{
    return px >= x && px < x + w && py >= y && py < y + h;
}

} // namespace

// Sets the defaults first and loads the saved state last, so that saved values replace them.
ChainModule::ChainModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    wheelTexture = api.NewTexture(2);

    // Steps the hue back by 10/57 (about 0.175) and wraps it to stay within -0.5 to 0.5. From 0.15
    // the first modules get about -0.025, -0.201 and -0.376; the fourth would reach -0.552 and
    // wraps to 0.448. As 57 steps make ten whole turns, the hues start to repeat after 57 modules.
    float next = static_cast<float>(static_cast<double>(hueCounter.load()) - 10.0 / 57.0);
    if (next < -0.5f)
        next += 1.0f;
    hueCounter.store(next);
    hue = next;
    colour = HSVToARGB(hue, 0.45f, 0.45f, 1.0f);

    if (editRow != nullptr)
        SetSlotValue(kEnableSlot, editRow[kEnableSlot].type, 1.0f);
    visiblePositions = api.GetHostIndex() < 21 ? 6 : 4;
    for (int k = 1; k <= kPositions; ++k)
    {
        positionTextures[k - 1] = api.NewTexture(1);
        // A placeholder that differs from the empty name of an unused position, so the first
        // DrawPanel paints that one too.
        cachedNames[k - 1].assign(1, '?');
        cachedIdle[k - 1] = true;
        api.SetSlotControlKind(0, k, 8);
    }
    api.SetSlotControlKind(0, kEnableSlot, 4);
    api.SetSlotControlKind(0, kInputSlot, 1);
    LoadModuleState(*this, state);
}

// Turns a stored module name into a button text. Paths are tested first and lose folder and
// extension, so "/plugins/Echo.vst3" gives "Echo"; known prefixes shrink to a fixed word.
std::string ChainModule::PositionLabel(const std::string& name)
{
    if (IsPath(name))
        return Stem(name);
    if (StartsWith(name, "Cabinet:"))
        return "Cabinet";
    if (StartsWith(name, "Reverb:"))
        return "Reverb";
    if (StartsWith(name, "Backing:"))
    {
        // Skips the 8 characters of "Backing:". "Backing:/music/Song.wav" shows "Song", while a
        // rest that is no path shows the fixed text.
        const std::string_view rest = std::string_view(name).substr(8);
        return IsPath(rest) ? Stem(rest) : "Backing Track";
    }
    // Counts code points rather than bytes so that the cut never splits a UTF-8 character. A name
    // of 30 stays whole; one of 31 or more becomes "... " and its last 26, again 30 in all.
    if (CodePoints(name) >= kLongName)
        return "... " + std::string(LastCodePoints(name, kKeptTail));
    return name;
}

std::string ChainModule::Title(int host, std::string_view hostThreeType)
{
    if (hostThreeType == "Umber AMP")
    {
        switch (host)
        {
        case 5: return "TRANSIENT";
        case 12: return "UMBER AMP";
        case 27: return "MASTER";
        default: return "SYNTH";
        }
    }
    return host == 27 ? "MASTER" : "CHAIN";
}

// Refreshes the copied layout under the player lock. Returns false only when the lock is taken; a
// true result can still mean no chain, which chainFound tells.
bool ChainModule::FindChain()
{
    RecursivePriorityMutex* lock = api.GetPlayerLock();
    std::unique_lock<RecursivePriorityMutex> hold;
    if (lock != nullptr)
    {
        // Tries the lock without waiting, so drawing does not stall on its holder. On failure
        // nothing has been reset yet, and the previous layout stays in use as a whole.
        hold = std::unique_lock(*lock, std::try_to_lock);
        if (!hold.owns_lock())
            return false;
    }
    chainFound = false;
    firstPosition = 1;
    std::fill(std::begin(positionExists), std::end(positionExists), false);
    std::fill(std::begin(positionIds), std::end(positionIds), 0);
    ModuleTreeNode* tree = api.GetModuleTree();
    const ModuleSlotRecord* own = api.GetModuleSlotRecord(api.GetHostIndex());
    const std::int32_t ownId = own != nullptr ? own->moduleId.load() : 0;
    // Id 0 counts as no module, so the tree is searched only with a real id.
    ModuleTreeNode* chain = tree != nullptr && ownId != 0 ? tree->FindChild(ownId) : nullptr;
    if (chain == nullptr)
        return true;
    chainFound = true;
    const std::vector<ModuleTreeNode>& children = chain->children;
    // Child 0 is never shown. When child 1 is itself named "Chain" it is skipped as well, and the
    // positions start at child 2.
    if (children.size() >= 2 && RecordName(api.FindModuleSlotRecord(children[1].moduleId)) == "Chain")
        firstPosition = 2;
    for (int i = 0; i < kPositions; ++i)
    {
        // With firstPosition 2 and four children, positions 0 and 1 map to children 2 and 3; the
        // others are marked as missing with id 0.
        const std::size_t at = static_cast<std::size_t>(firstPosition + i);
        positionExists[i] = at < children.size();
        positionIds[i] = positionExists[i] ? children[at].moduleId : 0;
    }
    return true;
}

bool ChainModule::AmpForm()
{
    return api.GetHostIndex() == kAmpChainHost && RecordName(api.GetModuleSlotRecord(kAmpHost)) == "Umber AMP";
}

// Resets the cached names and states so that the next DrawPanel finds a difference and repaints
// the visible position buttons.
void ChainModule::ForgetPlates()
{
    for (int i = 0; i < kPositions; ++i)
    {
        cachedNames[i].assign(1, '?');
        cachedIdle[i] = true;
    }
}

// Ignores the name passed in: the title follows from the host index and the name of the module at
// kAmpHost.
void ChainModule::DrawNamePlate(const std::string&)
{
    FindChain();
    const int host = api.GetHostIndex();
    TidewellModule::DrawNamePlate(Title(host, RecordName(api.GetModuleSlotRecord(kAmpHost))));
    if (namePlateTexture != nullptr)
    {
        namePlateTexture->GetLayer(kLevelLayer).FillLevelEllipse(0.86f, 0.18f, 0.06f, 0.14f, 1.0f);
        const HostSettings* skin = GetSkin();
        if (skin != nullptr && skin->flatStyle != 0)
        {
            DrawCommandBuffer& l0 = namePlateTexture->GetLayer(kColourLayer);
            l0.SetColour(0xff333333);
            l0.DrawEllipse(0.86f, 0.18f, 0.06f, 0.14f, 0.01f);
        }
    }
    ForgetPlates();
}

void ChainModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    FindChain();
    const HostSettings* settings = GetSkin();
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(settings));

    for (int i = 0; i < visiblePositions && i < kPositions; ++i)
    {
        std::string name;
        bool idle = true;
        // The layout may be older than this frame, so the record is looked up again by id; if it
        // is gone, the position shows as empty and idle.
        if (positionExists[i] && positionIds[i] != 0)
            if (const ModuleSlotRecord* record = api.FindModuleSlotRecord(positionIds[i]))
            {
                name = RecordName(record);
                idle = api.IsModuleBypassed(record->processorIndex.load());
            }
        if (name == cachedNames[i] && idle == cachedIdle[i])
            continue;
        cachedNames[i] = name;
        cachedIdle[i] = idle;
        if (SecretTexture* texture = positionTextures[i])
        {
            texture->ClearLayers();
            texture->PaintTextButton(PositionLabel(name), idle ? 0 : 1, skin, 1, 0);
        }
    }

    const int host = api.GetHostIndex();
    const SpriteEntry toggle = api.MakeSprite(0.2f, 0.705f, 0.6f, 0.29f, 0.0f, area);
    DrawParameterToggle(*this, toggle, slotTextures[kEnableSlot], kEnableSlot, kToggleIcon, mouse,
                        IsBypassed() ? 0.0f : 1.0f);
    api.RegisterSlotControl(host, kEnableSlot, toggle);

    DrawPositions(area, mouse, input);
    DrawPicker(area, mouse);
}

void ChainModule::DrawPositions(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    const int host = api.GetHostIndex();
    // A panel of almost no height counts as aspect 0, which avoids the division and selects the
    // single column.
    const float aspect = std::fabs(area.h) < 0.001f ? 0.0f : area.w / area.h;
    const float W = 0.92f * area.w;
    const float x0 = area.x + 0.04f * area.w;
    const float y0 = area.y + 0.125f * area.h;
    const float H = 0.61f * area.h;
    for (int i = 0; i < visiblePositions && i < kPositions; ++i)
    {
        SpriteEntry rect;
        // A narrow panel stacks the buttons in one column. A wider one uses two columns of three,
        // filled downwards: position 4 lands in column 1, row 1.
        if (aspect < 0.8f)
        {
            rect.x = x0;
            rect.y = y0 + static_cast<float>(i) * H / 6.5f;
            rect.w = W;
            rect.h = H / 6.5f;
        }
        else
        {
            const int column = i / 3;
            const int row = i % 3;
            rect.x = x0 + static_cast<float>(column) * W / 2.0f;
            rect.y = y0 + static_cast<float>(row) * H / 3.5f;
            rect.w = W / 2.0f;
            rect.h = H / 3.5f;
        }
        // Registered with the full cell and the child index, not the loop index. The shrinking
        // below affects only the drawn button and its hover test, leaving a gap of 3.5% of the
        // cell above and below.
        api.RegisterSlotControl(host, firstPosition + i, rect);
        rect.y += 0.035f * rect.h;
        rect.h *= 0.93f;
        const bool hovered = PointerInside(mouse, rect.x, rect.y, rect.w, rect.h);
        api.AddTextureSpriteIn(0.0f, hovered ? 1.0f : 0.0f, rect, positionTextures[i]);
        // While the picker is open the buttons still light up but take no clicks or drags, as the
        // wheel lies over them.
        if (!hovered || pickerOpen)
            continue;
        if (mouse.clicked > 0 && mouse.handled == 0)
        {
            api.RunCommand(0, 1, "");
            if (!chainFound)
                continue;
            const ModuleSlotRecord* own = api.GetModuleSlotRecord(host);
            const ChainPosition position{own != nullptr ? own->moduleId.load() : 0, firstPosition + i};
            PluginSelectorView* browser = nullptr;
            if (AmpForm())
            {
                auto* tonal = new TonalPluginSelectorView(&api, input, position);
                tonal->FillOpeningList();
                browser = tonal;
            }
            else
            {
                auto* general = new HeaderPluginSelectorView(&api, input, position);
                general->FillOpeningList();
                browser = general;
            }
            // The render loop receives the browser when there is one; otherwise it must be
            // destroyed here, since nothing else holds it.
            if (input != nullptr)
                input->RequestPush(browser);
            else
                View::Destroy(browser);
        }
        else if (mouse.dragging != 0 && positionExists[i] && positionIds[i] != 0 &&
                 !RecordName(api.FindModuleSlotRecord(positionIds[i])).empty())
        {
            // The dragged copy is centred on the pointer: the press point plus the drag distance,
            // less half the button's size.
            SpriteEntry sprite = rect;
            sprite.x = static_cast<float>(mouse.x + mouse.dragX) - rect.w / 2.0f;
            sprite.y = static_cast<float>(mouse.y + mouse.dragY) - rect.h / 2.0f;
            sprite.texture = positionTextures[i];
            sprite.param = 0.0f;
            api.SetInputRecord(positionIds[i], sprite);
        }
    }
}

void ChainModule::PaintWheel()
{
    if (wheelTexture != nullptr)
        wheelTexture->PaintColourPicker(hue, saturationPick, valuePick);
}

// Opens on a click in the top right corner and closes once the pointer leaves the panel. That
// corner ends at 0.1 of the height and the buttons begin at 0.125, so one click cannot hit both.
void ChainModule::DrawPicker(const SpriteEntry& area, InputSnapshot& mouse)
{
    if (!PointerInside(mouse, area.x, area.y, area.w, area.h))
    {
        pickerOpen = false;
        return;
    }
    if (!pickerOpen)
    {
        if (mouse.clicked <= 0 || mouse.handled != 0 ||
            !PointerInside(mouse, area.x + 0.8f * area.w, area.y, 0.2f * area.w, 0.1f * area.h))
            return;
        pickerOpen = true;
        PaintWheel();
    }
    SpriteEntry wheel;
    wheel.x = area.x;
    wheel.y = area.y + 0.11f * area.h;
    wheel.w = area.w;
    wheel.h = 0.89f * area.h;
    // Makes the wheel square with the shorter side. Only a wide area needs centring: a space 400
    // by 267 gives a wheel of 267, moved right by 66.5.
    if (wheel.w > wheel.h)
    {
        wheel.x += 0.5f * (wheel.w - wheel.h);
        wheel.w = wheel.h;
    }
    else
        wheel.h = wheel.w;
    api.AddTextureSpriteIn(0.0f, 0.0f, wheel, wheelTexture);

    float px = static_cast<float>(mouse.x);
    float py = static_cast<float>(mouse.y);
    if (mouse.dragging != 0)
    {
        px += static_cast<float>(mouse.dragX);
        py += static_cast<float>(mouse.dragY);
    }
    if (mouse.down != 0 && wheel.w > 0.0f && InsideRect(px, py, wheel.x, wheel.y, wheel.w, wheel.h))
    {
        // u and v run from -0.5 to 0.5 around the wheel's centre, and r2 is the squared distance
        // from it.
        const float u = (px - wheel.x) / wheel.w - 0.5f;
        const float v = (py - wheel.y) / wheel.h - 0.5f;
        const float r2 = u * u + v * v;
        // Beyond a radius of about 0.354, corners included, the angle sets the hue in -0.5 to 0.5,
        // the same range as the constructor's: v above 0 with u at 0 gives 0, u above 0 with v at
        // 0 gives 0.25.
        if (r2 > 0.125f)
        {
            hue = std::atan2(u, v) / std::numbers::pi_v<float> * 0.5f;
            PaintWheel();
        }
        else if (r2 < 0.09f)
        {
            valuePick = (u / 0.3f + 1.0f) * 0.5f;
            saturationPick = (v / 0.3f + 1.0f) * 0.5f;
            PaintWheel();
        }
    }
    // Runs in each frame with the picker open, whether or not the button is down.
    colour = HSVToARGB(hue, saturationPick - 0.25f, valuePick, 1.0f);
    api.SetModuleColour(api.GetHostIndex(), colour);
}

bool ChainModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, "enable", kEnableSlot);
    // The input slot is written only when cabled; a plain value there is not kept.
    if (editRow != nullptr && editRow[kInputSlot].type == kCableType)
        SaveSlotState(output, "input", kInputSlot);
    if (output.buffer != nullptr)
    {
        ByteBuffer& b = *output.buffer;
        b.AppendString("color :\n");
        b.AppendString("{\n");
        // Red is the lowest byte of the colour and blue the third. LoadState relies on the same
        // order, so both must change together.
        b.AppendFloatLine("red : ", static_cast<double>(colour & 0xffu) / 255.0);
        b.AppendFloatLine("green : ", static_cast<double>((colour >> 8) & 0xffu) / 255.0);
        b.AppendFloatLine("blue : ", static_cast<double>((colour >> 16) & 0xffu) / 255.0);
        b.AppendString("}\n");
    }
    return true;
}

// Entries with other names are skipped, and what the state does not mention keeps its current
// value. Returns false only without a state tree.
bool ChainModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    for (const auto& entry : data.stateTree->children)
    {
        if (entry->text == "enable" && editRow != nullptr)
            LoadSlotState(entry.get(), kEnableSlot, editRow[kEnableSlot]);
        else if (entry->text == "input" && editRow != nullptr)
            LoadSlotState(entry.get(), kInputSlot, editRow[kInputSlot]);
        else if (entry->text == "color")
        {
            const char* channels[] = {"red", "green", "blue"};
            for (int c = 0; c < 3; ++c)
            {
                const NotationNode* channel = FindChildNode(entry.get(), channels[c]);
                if (channel == nullptr)
                    continue;
                // A channel that does not hold exactly one value reads as 0, whereas a missing
                // channel leaves its byte alone.
                const double number = channel->count() == 1 ? NotationTextToDouble(channel->child(0)->text) : 0.0;
                // A number outside 0..1 is held to the byte's range.
                const float scaled = std::fmin(std::fmax(static_cast<float>(number * 255.0), 0.0f), 255.0f);
                // Truncates: 0.5 × 255 = 127.5 becomes 127. Only this channel's byte is replaced,
                // so the top byte keeps its value.
                const std::uint32_t byte = static_cast<std::uint32_t>(scaled);
                const int shift = 8 * c;
                colour = (colour & ~(0xffu << shift)) | (byte << shift);
            }
        }
    }
    return true;
}

// Evaluates the enable slot at the published beat clock, so modulation counts. Without a row the
// module is enabled. Callers treat values below 0.5 as off.
float ChainModule::EnableValue(const ParameterSlot* row) const noexcept
{
    if (row == nullptr)
        return 1.0f;
    return ParameterSlot::Evaluate(&row[kEnableSlot], static_cast<float>(publishedTransport.BeatClock()));
}

bool ChainModule::IsBypassed() { return EnableValue(editRow) < 0.5f; }

// Copies the incoming frame into ownFrame and returns that, so the caller's frame is untouched. A
// null frame keeps the previous contents, and ownFrame itself is not copied onto itself.
TidewellFrame* ChainModule::ProcessFrame(TidewellFrame* frame)
{
    const float enabled = EnableValue(audioRow);
    if (frame != nullptr && frame != &ownFrame)
        AssignFrame(ownFrame, *frame);
    if (enabled < 0.5f)
        ownFrame.noteCount = 0;
    return &ownFrame;
}

// Ignores the frame argument and returns ownFrame as ProcessFrame left it, so ProcessFrame has to
// run first for the block's notes to be in it.
TidewellFrame* ChainModule::ProcessAudio(SignalValue* value, TidewellFrame*)
{
    if (value != nullptr && EnableValue(audioRow) < 0.5f)
        value->Silence();
    return &ownFrame;
}

void ChainModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const HostSettings* settings = GetSkin();
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(settings));
    // An index that is neither the enable slot nor at least kInputSlot paints nothing.
    if (index == kEnableSlot)
        texture->PaintSocket(' ', false, highlighted ? 1 : 0, skin);
    else if (index >= kInputSlot)
        texture->PaintRoundToggle(highlighted, 0, skin, nullptr);
}

PanelStyle ChainModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 2.0f;
    style.colour = colour;
    style.panelKind = 2;
    return style;
}

ChainProcessor::ChainProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Chain", "Chain", hostIndex)
{
    // release() ends the unique_ptr's ownership, so the module outlives this statement and is held
    // through the module pointer.
    module = std::make_unique<ChainModule>(api, state).release();
}

} // namespace ambrin
