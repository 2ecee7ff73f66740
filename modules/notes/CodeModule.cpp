/*
 * Joins two parts that meet on one panel: a holder of released notes that works frame by frame,
 * and an editor for the tree read from the skin file. The constructor paints one picture per
 * character and loads the tree; RenderPanel then feeds the keys to the tree, selects, and draws
 * the laid-out nodes with those pictures. ProcessFrame turns the kind and two slots into hold
 * settings, fills outputFrame with note copies and leaves a level for the release knob to show.
 * The atomics kind and level, together with the slot values, link the two parts; the tree takes no
 * part in the notes.
 */
#include "modules/notes/CodeModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "engine/modules/ModuleFactory.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"
#include "modules/notes/SustainModule.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace ambrin {

namespace {

// The position of a text is the Kind value it stands for, so the order here must follow that enum.
constexpr const char* kKindItems[] = {"PIANO-TYPE", "HOLD CHORD"};
constexpr float kReleaseDefault = 0.7f;
constexpr float kFullPressure = 127.0f;
constexpr std::uint32_t kGrey = 0xff808080u;
constexpr std::uint32_t kCursorColour = 0xfff0f030u;
constexpr const char* kSkinFile = "BYOD/Zivoded.skin";

// Bounds the count to the note array, so a loop over the notes stays inside it whatever the frame
// says.
int ValidCount(const TidewellFrame& f) noexcept { return std::clamp(f.noteCount, 0, TidewellFrame::kMaxNotes); }

} // namespace

// kind is declared before selector in the class, so it already holds its value when the selector
// receives it.
CodeModule::CodeModule(ModuleAPI& api_, const LoadData& state)
    : TidewellModule(api_, 2), selector(this, kKindItems, kind)
{
    backgroundTexture = api.NewTexture(1);
    for (SecretTexture*& glyph : glyphTextures)
        glyph = api.NewTexture(1);
    saveTexture = api.NewDarkTextButtonTexture("SAVE");
    thumbTexture = api.NewTexture(1);
    wheelTexture = api.NewTexture(1);

    if (std::shared_ptr<FileTree> skins = MakeUserFileTree("Skins"))
    {
        ByteBuffer text;
        // The tree is loaded only if ReadFile returns an empty result and the file has content.
        // Otherwise root stays null, and the panel shows just the cursor.
        if (skins->ReadFile(kSkinFile, text).empty() && text.length() > 0)
            tree.Load(std::string_view(text.data(), static_cast<std::size_t>(text.length())));
    }

    if (backgroundTexture != nullptr)
    {
        DrawCommandBuffer& layer = backgroundTexture->GetLayer(0);
        layer.SetColour(0xf0000000u);
        layer.FillRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
    for (int i = 0; i < kGlyphs; ++i)
    {
        SecretTexture* glyph = glyphTextures[i];
        if (glyph == nullptr)
            continue;
        glyph->GetLayer(2).FillLevelRect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
        DrawCommandBuffer& layer = glyph->GetLayer(0);
        layer.SetColour(0xff333333u);
        layer.FillRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        layer.SetColour(0xffb3b3b3u);
        // Picture i belongs to character code 32 + i, so index 33 holds code 65, 'A'. DrawGlyph
        // subtracts the same 32 to find it again.
        const char text[2] = {static_cast<char>(32 + i), '\0'};
        layer.DrawText(text, 1, 0, -0.4f, -0.05f, 1.6f, 1.1f);
    }
    if (thumbTexture != nullptr)
    {
        DrawCommandBuffer& layer = thumbTexture->GetLayer(0);
        layer.SetColour(0xffb3b3b3u);
        layer.DrawRoundedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.1f, 0.0f);
    }

    // The defaults go in before LoadModuleState, so that saved values replace them and missing
    // ones leave them standing. A release of 0.7 means 10 * 0.49 = 4.9 seconds; the switch starts
    // off.
    if (editRow != nullptr)
    {
        SetSlotValue(kReleaseSlot, editRow[kReleaseSlot].type, kReleaseDefault);
        SetSlotValue(kSwitchSlot, editRow[kSwitchSlot].type, 0.0f);
    }
    LoadModuleState(*this, state);
    api.SetSlotControlKind(0, kSwitchSlot, 4);
}

std::string CodeModule::Save() { return tree.GenerateCode(); }

void CodeModule::DrawGlyph(char c, float x, float y, float w, float h, float value)
{
    // Rejects what has no picture. Bytes above 127 fail as well, whether char is signed (negative)
    // or not (above 126).
    if (c < 32 || c > 126)
        return;
    SecretTexture* glyph = glyphTextures[c - 32];
    if (glyph == nullptr)
        return;
    // One picture serves all occurrences of a character. That works because RenderPanel passes the
    // same cell size for every glyph of a frame.
    glyph->Resize(w, h);
    SpriteEntry s;
    s.kind = 0;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.param = value;
    s.texture = glyph;
    api.AddColouredSprite(s);
}

void CodeModule::RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    SpriteEntry editor = area;
    editor.y = area.y + 0.11f * area.h;
    editor.h = 0.66f * area.h;

    // Keys act on the selection made in the previous frame; Select runs only after them, below, so
    // the highlight already matches the moved cursor. Putting Select first would highlight the
    // entry the cursor has just left.
    for (const Keys::KeyPress& key : keys)
        tree.HandleKey(key);

    api.AddRectangle(0.5f, 0.01f, 0.5f, 0.5f);
    api.AddTextureSpriteIn(0.0f, 0.0f, editor, backgroundTexture);

    // The clamp limits infinite values but lets a NaN through, and a NaN would stay in scroll for
    // good; the test after it sets the scroll back to the top.
    scroll = std::clamp(scroll + mouse.wheelY * 4.0f, -73.0f, 0.0f);
    if (!std::isfinite(scroll))
        scroll = 0.0f;
    // Rounds to the nearest whole row: a scroll of -7.4 gives floor(-6.9) = -7, so the node on row
    // 7 is drawn on the first screen row.
    scrollRows = static_cast<std::int32_t>(std::floor(scroll + 0.5f));

    const float ix = editor.x + 0.025f * editor.w;
    const float iy = editor.y + 0.025f * editor.h;
    const float ih = 0.95f * editor.h;
    const float rh = ih / kGridRows;
    // A cell is 0.35 times as wide as it is high, since 0.011666667 * 30 rows = 0.35.
    const float cw = 0.011666667f * ih;
    api.SetDrawColour(kGrey);

    tree.Select();
    bool cursorDrawn = false;
    const CodeTree::Place* chosen = nullptr;
    // Points at the tree's own copy of the place and not into the layout map, which is emptied
    // whenever the tree is laid out again.
    if (tree.selected != nullptr)
        chosen = &tree.selectedPlace;
    for (const auto& [node, place] : tree.layout)
    {
        const std::int32_t screenRow = place.row + scrollRows;
        if (screenRow < 0 || screenRow >= kGridRows)
            continue;
        std::string text = node->text;
        // These three characters match the 3 columns that the layout adds between a name and its
        // value. Changing one without the other would make them overlap or drift apart.
        if (node->count() == 1)
            text += " : ";
        // Lights the selected entry with its whole subtree: with row 2 and a span of 3, the nodes
        // on rows 2, 3 and 4 get 1.
        const float value =
            chosen != nullptr && place.row >= chosen->row && place.row < chosen->row + chosen->rowSpan ? 1.0f : 0.0f;
        for (std::size_t j = 0; j < text.size(); ++j)
        {
            const std::int64_t column = static_cast<std::int64_t>(place.column) + static_cast<std::int64_t>(j);
            const bool atCursor = column == tree.cursorColumn && place.row == tree.cursorRow;
            if (atCursor)
            {
                api.SetDrawColour(kCursorColour);
                cursorDrawn = true;
            }
            DrawGlyph(text[j], ix + static_cast<float>(column) * cw, iy + static_cast<float>(screenRow) * rh, cw, rh,
                      value);
            if (atCursor)
                api.SetDrawColour(kGrey);
        }
    }
    // No character lies under the cursor, for instance behind the end of a name, so an underscore
    // marks the empty cell.
    if (!cursorDrawn)
    {
        api.SetDrawColour(kCursorColour);
        DrawGlyph('_', ix + static_cast<float>(tree.cursorColumn) * cw,
                  iy + static_cast<float>(tree.cursorRow + scrollRows) * rh, cw, rh, 0.0f);
        api.SetDrawColour(kGrey);
    }

    SpriteEntry thumb = editor;
    thumb.x = editor.x + 0.7f * editor.w;
    // Dividing by -77 and not by the scroll limit of -73 keeps the thumb inside the editor: at the
    // lowest scroll its top is at 73 / 77 = 0.948 of the height and its end at 0.998.
    thumb.y = editor.y + (scroll / -77.0f) * editor.h;
    thumb.w = 0.05f * editor.w;
    thumb.h = 0.05f * editor.h;
    api.AddTextureSpriteIn(0.0f, 0.0f, thumb, thumbTexture);

    SpriteEntry save = editor;
    save.x = editor.x + 0.3f * editor.w;
    save.y = editor.y + 0.89f * editor.h;
    save.w = 0.2f * editor.w;
    save.h = 0.1f * editor.h;
    api.AddTextureSpriteIn(0.0f, 0.0f, save, saveTexture);
    if (PointerInside(mouse, save.x, save.y, save.w, save.h) && mouse.handled == 0 && mouse.clicked != 0 &&
        tree.root != nullptr)
        Save(); // the text goes nowhere

    // The release time matters only to notes that die away, so the knob is neither drawn nor
    // draggable for a held chord. Its picture takes the level of the last processed frame as its
    // value.
    if (kind.load(std::memory_order_relaxed) == kPianoType && editRow != nullptr)
    {
        const SpriteEntry knob = api.MakeSprite(0.0f, 0.38f, 1.0f, 0.27f, 0.0f, area);
        HandleKnobDrag(api, knob, kReleaseSlot, editRow[kReleaseSlot], mouse);
        if (SecretTexture* texture = slotTextures[kReleaseSlot])
            api.AddTextureSpriteIn(1.0f, level.load(std::memory_order_relaxed), knob, texture);
    }
    const SpriteEntry wheel = api.MakeSprite(0.75f, 0.77f, 0.23f, 0.1f, 0.0f, area);
    DrawSelectorWheel(selector, api, wheel, wheelTexture, mouse, GetSkin(), -1);
}

bool CodeModule::SaveState(StateTextOutput& output, FileTree*)
{
    if (output.buffer != nullptr)
        output.buffer->AppendIntLine("kind : ", kind.load());
    SaveSlotState(output, "release", kReleaseSlot);
    SaveSlotState(output, "switch", kSwitchSlot);
    return true;
}

bool CodeModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    // A missing entry leaves the kind as it is. Text that is not a number reads as 0 and selects
    // the piano type; any positive number selects the held chord.
    if (FindChildNode(data.stateTree, "kind") != nullptr)
        kind.exchange(std::atol(GetNotationValue(data.stateTree, "kind").c_str()) > 0 ? kHoldChord : kPianoType);
    if (editRow != nullptr)
    {
        if (const NotationNode* entry = FindChildNode(data.stateTree, "release"))
            LoadSlotState(entry, kReleaseSlot, editRow[kReleaseSlot]);
        if (const NotationNode* entry = FindChildNode(data.stateTree, "switch"))
            LoadSlotState(entry, kSwitchSlot, editRow[kSwitchSlot]);
    }
    return true;
}

void CodeModule::Prepare(int, int rate, int) { sampleRate = rate; }

// The result is the module's own outputFrame, which the next call changes again; the held notes
// live on in it between calls.
TidewellFrame* CodeModule::ProcessFrame(TidewellFrame* input)
{
    if (input == nullptr)
        return nullptr;
    const std::int32_t k = kind.load(std::memory_order_relaxed);
    const bool hold = AudioSlotValue(*this, kSwitchSlot) > 0.5f;
    NoteHold settings;
    settings.snapReleased = true;
    // The switch decides first. A factor of 1 keeps a chord at its level, while the piano type
    // derives its factor from the frame's length, so that the release time does not depend on how
    // long frames are.
    if (hold)
        settings.decay =
            k == kHoldChord ? 1.0f : SustainModule::DecayFactor(input->frameMs, AudioSlotValue(*this, kReleaseSlot));
    // New notes are refused only while a chord is being held; with the switch off, or in the piano
    // type, they enter as usual.
    settings.takeNew = !(hold && k == kHoldChord);
    outputFrame.CarryOver(*input);
    HoldNoteCopies(outputFrame, *input, settings);

    // The last note in the frame sets the level, as pressure over 127. An empty frame stores 0, so
    // the knob falls back when the notes are gone.
    float last = 0.0f;
    for (int n = 0; n < ValidCount(outputFrame); ++n)
        last = NewestPressure(outputFrame.notes[n]) / kFullPressure;
    level.store(last, std::memory_order_relaxed);
    return &outputFrame;
}

// The work is done on note frames, so the frame passes through unchanged.
TidewellFrame* CodeModule::ProcessAudio(SignalValue*, TidewellFrame* frame) { return frame; }

void CodeModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    const float v = CurrentSlotValue(*this, index);
    switch (index)
    {
    case kReleaseSlot:
        texture->PaintKnob(true, record, "RELEASE TIME", SustainModule::ReleaseText(v).c_str(), 0, v);
        break;
    case kSwitchSlot: DrawSwitchSlot(*this, index, texture, highlighted); break;
    // These slots have no function in ProcessFrame and get a knob with a placeholder label. Slot 6
    // is not painted at all.
    case 0:
    case 1:
    case 2:
    case 4:
    case 5: texture->PaintKnob(true, record, "...", nullptr, 0, v); break;
    default: break;
    }
}

PanelStyle CodeModule::GetPanelStyle() { return BlackPanelStyle(5.0f, 3); }

CodeProcessor::CodeProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Code", "Code", hostIndex)
{
    // release gives up the unique_ptr's ownership, so the object outlives this constructor through
    // the module pointer.
    module = std::make_unique<CodeModule>(api, state).release();
}

} // namespace ambrin
