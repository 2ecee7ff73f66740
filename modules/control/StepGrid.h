/*
 * Supplies what grid modules share: cell storage, panel, saved state and the stepping from which a
 * subclass builds its frame operation. The panel edits editGrid and the selectors store mode and
 * pitch, which BeginFrame copies for the length of a frame. The order for a subclass is
 * BeginFrame, NextStep, on step 0 SwitchPage and then ChooseRows, and at the end EndFrame, which
 * remembers the position for the next comparison. The page knob only requests a page; currentPage
 * follows in SwitchPage. Scale patterns and a small random generator serve the same modules.
 */
#pragma once

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/StateTextOutput.h"
#include "engine/core/TransportState.h"
#include "engine/modules/TidewellModule.h"
#include "engine/modules/Widgets.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "modules/control/GridStateReader.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ambrin {

// The intervals of the seven degrees above a root.
using ScalePattern = std::array<int, 7>;
// Each pattern starts at 0 and rises while staying below 12; with the octave rule of
// ScaleDegreeOffset a higher degree then gives a higher offset.
inline constexpr ScalePattern kMajorPattern = {0, 2, 4, 5, 7, 9, 11};
inline constexpr ScalePattern kMinorPattern = {0, 2, 3, 5, 7, 8, 10};
inline constexpr ScalePattern kThirdPattern = {0, 2, 3, 5, 6, 9, 11};

// The semitones of scale degree d (any integer) above the root: pattern[d mod 7] plus 12 per
// octave, both rounded toward negative infinity (-7 gives -12, -1 gives pattern[6] - 12).
int ScaleDegreeOffset(int degree, const ScalePattern& pattern) noexcept;

// A small generator for the grid modules' row choice: rand() takes a C library lock on the
// audio thread. Uniform in [0, 1).
class GridRandom
{
public:
    // Zero is replaced because the shifts and XORs below would keep a zero state at zero forever.
    explicit GridRandom(std::uint32_t seed = 0x9e3779b9u) noexcept : state(seed != 0 ? seed : 1u) {}
    float Next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The upper 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and
        // rounding can't reach 1.
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }

private:
    std::uint32_t state;
};

// The base of the step-grid modules: pages × rows × 16 steps of small cells, edited on the
// panel, stepped in sixteenth notes of the transport, the page switched on the bar line, one
// row picked per column at the bar start, saved as the "grid" entry. What a cell means is the
// subclass's business in its frame operation.
//
// Threads: the panel edits the edit grid under the processor's lock; the audio thread reads
// the play grid, a copy made in ObserveFrame (under the processor's try-lock). Mode and pitch
// are atomics. Nothing allocates after construction.
template <int Pages, int Rows, int Steps>
class AbstractGridModule : public TidewellModule
{
public:
    // NextStep, DisplayStep and the play-head wrap with a literal 16 and would disagree with the
    // grid at another step count.
    static_assert(Steps == 16);
    using Grid = std::array<std::array<std::array<std::uint8_t, Steps>, Rows>, Pages>;
    static constexpr int kEnableSlot = 0;
    static constexpr int kPageSlot = 1;

    // The choice goes straight into the atomic `mode`; the audio side notices it in BeginFrame,
    // which then empties the output frame's notes.
    class ModeSelector : public SlotMachineSelector
    {
    public:
        explicit ModeSelector(AbstractGridModule* m) : SlotMachineSelector(m), module(m) {}
        int GetItemCount() override { return 4; }
        std::string GetItemName(int index) override
        {
            static const char* const kNames[] = {"MAJOR", "MINOR", "CHROMATIC", "DRUM MAP"};
            return index >= 0 && index < 4 ? kNames[index] : "MAJOR";
        }
        void Select(int index) override { module->mode.store(std::clamp(index, 0, 3)); }
        int GetCurrent() override { return module->mode.load(); }
        AbstractGridModule* module;
    };

    class PitchSelector : public SlotMachineSelector
    {
    public:
        explicit PitchSelector(AbstractGridModule* m) : SlotMachineSelector(m), module(m) {}
        int GetItemCount() override { return 12; }
        std::string GetItemName(int index) override
        {
            static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
            // Adding 12 after the first remainder brings a negative index into range: -1 gives 11,
            // which is B. Select wraps the same way.
            return kNames[((index % 12) + 12) % 12];
        }
        void Select(int index) override { module->pitch.store(((index % 12) + 12) % 12); }
        int GetCurrent() override { return module->pitch.load(); }
        AbstractGridModule* module;
    };

    AbstractGridModule(ModuleAPI& api_, int maximumCell_) : TidewellModule(api_, 2), maximumCell(maximumCell_)
    {
        for (Grid* g : {&editGrid, &playGrid})
            for (auto& page : *g)
                for (auto& row : page)
                    row.fill(0);
        if (editRow != nullptr)
            SetSlotValue(kPageSlot, editRow[kPageSlot].type, 0.0f);
        api.SetSlotControlKind(0, kEnableSlot, 3);
        api.SetSlotControlKind(0, kPageSlot, 3);
        cellTexture = api.NewTexture(1);
        strongCellTexture = api.NewTexture(1);
        playHeadTexture = api.NewTexture(1);
        hoverTexture = api.NewTexture(1);
        highlightTexture = api.NewTexture(1);
        strongHighlightTexture = api.NewTexture(1);
        for (SecretTexture*& t : pageTextures)
            t = api.NewTexture(1);
        for (SecretTexture*& t : litPageTextures)
            t = api.NewTexture(1);
        modeTexture = api.NewTexture(1);
        pitchTexture = api.NewTexture(1);
    }

    // Applies the saved state; the subclass calls it at the end of its constructor.
    void LoadSavedState(const LoadData& state)
    {
        // The text tree is preferred. Raw state is tried only when there is no tree or LoadState
        // returns false, so an empty tree, which LoadState accepts, also keeps the raw state out.
        const bool loaded = state.stateTree != nullptr && LoadState(state);
        if (!loaded && state.rawState != nullptr)
            TidewellModule::LoadBinaryState(state.rawState, state.rawStateSize);
    }

    void DrawNamePlate(const std::string& title) override
    {
        TidewellModule::DrawNamePlate(title);
        const HostSettings& skin = Skin();
        const float panel = skin.styleLevels[2];
        const auto paint = [](SecretTexture* t, float level, float inset) {
            if (t == nullptr)
                return;
            t->ClearLayers();
            t->FillGrey(inset, inset, 1.0f - 2.0f * inset, 1.0f - 2.0f * inset, 0.1f, 0.0f, level);
        };
        paint(cellTexture, 0.55f, 0.08f);
        paint(strongCellTexture, 0.85f, 0.08f);
        paint(playHeadTexture, 0.9f, 0.0f);
        paint(hoverTexture, panel + 0.2f, 0.15f);
        paint(highlightTexture, 0.75f, 0.02f);
        paint(strongHighlightTexture, 1.0f, 0.02f);
        for (int p = 0; p < Pages; ++p)
            for (const bool lit : {false, true})
                if (SecretTexture* t = (lit ? litPageTextures : pageTextures)[static_cast<std::size_t>(p)])
                {
                    t->ClearLayers();
                    t->FillGrey(0.05f, 0.05f, 0.9f, 0.9f, 0.1f, 0.0f, lit ? 0.8f : panel + 0.1f);
                    // The label is a single character, which works for up to ten pages.
                    const char label[2] = {static_cast<char>('0' + p), 0};
                    t->PaintText(label, 1, 1, {0.0f, 0.1f, 1.0f, 0.8f}, lit ? panel : skin.styleLevels[1]);
                }
        // The miniature: set cells of the current page.
        if (namePlateTexture != nullptr)
            for (int r = 0; r < Rows; ++r)
                for (int c = 0; c < Steps; ++c)
                {
                    // Guide lines for the unset cells of a 15-row grid: the bottom, middle and top
                    // rows and the first column of each beat.
                    const bool strong = Rows == 15 && (r == 0 || r == 7 || r == 14 || c % 4 == 0);
                    const float level = editGrid[static_cast<std::size_t>(currentPage)][static_cast<std::size_t>(r)]
                                                [static_cast<std::size_t>(c)] != 0
                                            ? 0.9f
                                            : (strong ? panel + 0.15f : panel + 0.07f);
                    // Row 0 gets the largest y. Each cell is 0.26 / 16 wide at a spacing of 0.28 /
                    // 16, which leaves a narrow gap.
                    namePlateTexture->FillGrey(0.7f + 0.28f * c / Steps, 0.15f + 0.7f * (Rows - 1 - r) / Rows,
                                               0.26f / Steps, 0.6f / Rows, 0.0f, 0.0f, level);
                }
    }

    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override
    {
        TidewellModule::DrawPanel(area, mouse, input);
        if (editRow == nullptr)
            return;
        const float beat = static_cast<float>(publishedTransport.BeatClock());
        auto& page = editGrid[static_cast<std::size_t>(std::clamp(currentPage, 0, Pages - 1))];
        const SpriteEntry grid = GridArea(area);
        const float cellW = grid.w / Steps;
        const float cellH = grid.h / Rows;
        for (int r = 0; r < Rows; ++r)
            for (int c = 0; c < Steps; ++c)
            {
                const std::uint8_t v = page[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                if (v != 0)
                    api.AddTextureSpriteIn(0.0f, 0.0f, CellRect(grid, r, c), v == 1 ? cellTexture : strongCellTexture);
            }

        // Hover and click.
        const float px = static_cast<float>(mouse.x + (mouse.dragging != 0 ? mouse.dragX : 0));
        const float py = static_cast<float>(mouse.y + (mouse.dragging != 0 ? mouse.dragY : 0));
        // The right and bottom edges lie outside, as a pointer there would compute the index Steps
        // or Rows.
        if (px >= grid.x && px < grid.x + grid.w && py >= grid.y && py < grid.y + grid.h && cellW > 0 && cellH > 0)
        {
            const int column = std::clamp(static_cast<int>(std::floor(Steps * (px - grid.x) / grid.w)), 0, Steps - 1);
            const int fromTop = std::clamp(static_cast<int>(std::floor(Rows * (py - grid.y) / grid.h)), 0, Rows - 1);
            // Pointer y grows downward while row 0 is the bottom row; CellRect applies the same
            // mirroring.
            const int row = Rows - 1 - fromTop;
            api.AddTextureSpriteIn(0.0f, 0.0f, CellRect(grid, row, column), hoverTexture);
            if (mouse.clicked != 0 && mouse.handled == 0)
            {
                // Marks the click as used, so the page buttons below and later widgets that test
                // `handled` pass it over.
                mouse.handled = 1;
                std::uint8_t& cell = page[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                // A click counts up and wraps: with maximumCell 2 the values run 0, 1, 2, 0; with
                // 1 the cell toggles.
                cell = cell < maximumCell ? static_cast<std::uint8_t>(cell + 1) : 0;
            }
        }

        // Page buttons.
        const int requested = RequestedPage(beat);
        // Flips every tenth of a beat of transport time, so the blinking stands still when the
        // transport does.
        const bool blinkOn = static_cast<long>(std::floor(displayPosition * 10.0 + 0.5)) % 2 == 0;
        for (int p = 0; p < Pages; ++p)
        {
            const SpriteEntry button =
                api.MakeSprite(p < 2 ? 0.02f : 0.12f, p % 2 == 0 ? 0.8f : 0.89f, 0.1f, 0.09f, 0.0f, area);
            // Steady when the requested page is already the current one, blinking while it waits
            // for SwitchPage.
            const bool lit = p == requested && (requested == currentPage || blinkOn);
            api.AddTextureSpriteIn(0.0f, 0.0f, button,
                                   (lit ? litPageTextures : pageTextures)[static_cast<std::size_t>(p)]);
            const bool inside = PointerInside(mouse, button.x, button.y, button.w, button.h);
            // Holding the button for two frames also selects, even when the click was already
            // marked as handled.
            const bool held = inside && mouse.down != 0 && mouse.heldFrames >= 2;
            if (inside && ((mouse.clicked != 0 && mouse.handled == 0) || held))
            {
                mouse.handled = 1;
                api.DisconnectSlot(api.GetHostIndex(), kPageSlot, SlotType::Plain);
                // p / 3 is the inverse of RequestedPage: page 2 writes 0.667, which reads back as
                // floor(2.0 + 0.5) = 2. currentPage is left alone until SwitchPage.
                SetSlotValue(kPageSlot, editRow[kPageSlot].type, static_cast<float>(p) / 3.0f);
            }
            if (p == requested)
                api.RegisterSlotControl(0, kPageSlot, button);
        }

        // Play-head.
        const double quarter = 4.0 * displayPosition;
        // At 5.125 beats there are 20.5 sixteenths: step 4 plus half a step, so x = 4.5 / 16 =
        // 0.28125. A negative remainder is lifted by 16.
        const double step = std::fmod(std::floor(quarter), 16.0);
        const double x = ((step < 0 ? step + 16.0 : step) + (quarter - std::floor(quarter))) / 16.0;
        SpriteEntry head = grid;
        head.x = grid.x + static_cast<float>(x) * grid.w;
        head.w = grid.w / 128.0f;
        api.AddTextureSpriteIn(0.0f, 0.0f, head, playHeadTexture);

        // Enable toggle.
        const SpriteEntry toggle = api.MakeSprite(0.25f, 0.77f, 0.5f, 0.22f, 0.0f, area);
        const bool on = ParameterSlot::Evaluate(&editRow[kEnableSlot], beat) > 0.0f;
        DrawParameterToggle(*this, toggle, slotTextures[kEnableSlot], kEnableSlot, ' ', mouse, on ? 1.0f : 0.0f);
        api.RegisterSlotControl(0, kEnableSlot, toggle);
    }

    void ObserveFrame(TidewellFrame*) override
    {
        // The panel's own copy, in beats; `position` counts sixteenths and belongs to the frame
        // functions.
        displayPosition = api.GetTransport().beatPosition;
        playGrid = editGrid;
    }

    // The "grid" lines, then the settings the grid does not hold.
    bool SaveState(StateTextOutput& output, FileTree*) override
    {
        if (output.buffer == nullptr)
            return false;
        ByteBuffer& out = *output.buffer;
        const auto line = [&out](const std::string& text) {
            out.AppendString(text.c_str());
            out.DropLastByte();
            out.AppendString("");
            out.AppendString("\n");
        };
        // Written as a list of pages, each a list of rows from row 0 up, each of 16 numbers;
        // commas stand between items, with none after the last.
        line("grid : [ ");
        for (int p = 0; p < Pages; ++p)
        {
            line("[ ");
            for (int r = 0; r < Rows; ++r)
            {
                std::string text = "[";
                for (int c = 0; c < Steps; ++c)
                {
                    if (c > 0)
                        text += ",";
                    text += std::to_string(editGrid[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)]
                                                   [static_cast<std::size_t>(c)]);
                }
                text += r + 1 < Rows ? "]," : "]";
                line(text);
            }
            line(p + 1 < Pages ? "]," : "]");
        }
        line("]");
        SaveSlotState(output, "enable", kEnableSlot);
        SaveSlotState(output, "page", kPageSlot);
        out.AppendIntLine("mode : ", mode.load());
        out.AppendIntLine("pitch : ", pitch.load());
        return true;
    }

    bool LoadState(const LoadData& data) override
    {
        const NotationNode* tree = data.stateTree;
        // An empty tree counts as loaded and leaves the state as it is.
        if (tree == nullptr || tree->count() == 0)
            return true;
        // The settings beside the grid, read apart from the grid's rules.
        GridSettings settings;
        // Prefilled with the current values because both fields are stored back below, whatever
        // ReadGridSettings finds.
        settings.mode = mode.load();
        settings.pitch = pitch.load();
        ReadGridSettings(*tree, settings);
        if (editRow != nullptr)
        {
            // The settings are applied before the cells are read, and stay applied when
            // ReadGridCells fails.
            if (settings.enable != nullptr)
                LoadSlotState(settings.enable, kEnableSlot, editRow[kEnableSlot]);
            if (settings.page != nullptr)
                LoadSlotState(settings.page, kPageSlot, editRow[kPageSlot]);
        }
        mode.store(settings.mode);
        pitch.store(settings.pitch);
        // The nested arrays must be free of padding for the copies to and from the flat array,
        // which runs in page, row, step order.
        static_assert(sizeof(Grid) == static_cast<std::size_t>(Pages) * Rows * Steps);
        std::array<std::uint8_t, sizeof(Grid)> cells;
        // Starts from the present grid, since the whole array is copied back even after a failed
        // read; cells that ReadGridCells doesn't write keep their values.
        std::memcpy(cells.data(), &editGrid, sizeof(Grid));
        const bool read = ReadGridCells(*tree, Pages, Rows, Steps, cells.data());
        std::memcpy(&editGrid, cells.data(), sizeof(Grid));
        // False here makes LoadSavedState turn to the raw state, if there is one.
        return read;
    }

    bool IsBypassed() override
    {
        return editRow != nullptr &&
               ParameterSlot::Evaluate(&editRow[kEnableSlot], static_cast<float>(publishedTransport.BeatClock())) ==
                   0.0f;
    }

    void Prepare(int, int rate, int) override
    {
        if (rate > 0)
            sampleRate = rate;
    }

    PanelStyle GetPanelStyle() override
    {
        PanelStyle style;
        style.width = 4.0f;
        style.colour = 0xff000000;
        return style;
    }

    // The frame prologue: the output frame's duration and carried fields, every note ended on a
    // mode or pitch change, the requested page and the transport.
    void BeginFrame(const TidewellFrame& input) noexcept
    {
        outputFrame.CarryOver(input);
        // The length of 256 samples: at 48000 Hz about 5.33 ms. Before a rate is known it is 0.
        outputFrame.frameMs = sampleRate > 0 ? static_cast<float>(256.0 / sampleRate * 1000.0) : 0.0f;
        // Each atomic is loaded once and the copies serve the rest of the frame, so a selector
        // moved meanwhile takes effect in the next BeginFrame.
        const int m = mode.load(std::memory_order_relaxed);
        const int p = pitch.load(std::memory_order_relaxed);
        if (m != modeCopy || p != pitchCopy)
        {
            outputFrame.noteCount = 0;
            modeCopy = m;
            pitchCopy = p;
        }
        requestedPage = RequestedPage(static_cast<float>(publishedTransport.BeatClock()));
        const TransportState t = api.GetTransport();
        // Four steps per beat: 2.5 beats give position 10.
        position = static_cast<float>(t.beatPosition * 4.0);
        playing = t.playing;
    }

    // Whether a new step begins, and which. A negative position makes no step: it would index
    // outside the grid.
    bool NextStep(int& step) const noexcept
    {
        // From 15.9 to 16.1 the whole part rises from 15 to 16, which reports step 0. A start or
        // stop of the transport reports the present step too; a jump backwards alone reports none.
        const double whole = std::floor(position);
        if (!(whole > std::floor(positionCopy)) && playing == playingCopy)
            return false;
        if (whole < 0.0)
            return false;
        step = static_cast<int>(std::fmod(whole, 16.0));
        return true;
    }

    // Whether this frame's step is the transport starting.
    bool TransportStarted() const noexcept { return playing && !playingCopy; }

    void EndFrame() noexcept
    {
        // Has to come after NextStep: called before it, the comparison would find no difference,
        // and left out, the same step would be reported frame after frame.
        positionCopy = position;
        playingCopy = playing;
    }

    // The bar start's page switch: the requested page is played, the knob settles on it.
    void SwitchPage() noexcept
    {
        currentPage = std::clamp(requestedPage, 0, Pages - 1);
        // The knob snaps to the page's own value: 0.4 requests page 1 and becomes 0.333.
        if (editRow != nullptr)
            SetSlotValue(kPageSlot, editRow[kPageSlot].type, std::clamp(currentPage / 3.0f, 0.0f, 1.0f));
    }

    // The bar start's row choice: per column, the set rows of the current page from row 0 up,
    // each chosen and ending the scan with probability 0.4; valueOffset + row is written.
    void ChooseRows(float resetValue, float valueOffset) noexcept
    {
        const auto& page = editGrid[static_cast<std::size_t>(std::clamp(currentPage, 0, Pages - 1))];
        for (int c = 0; c < Steps; ++c)
        {
            float& choice = rowChoice[static_cast<std::size_t>(c)];
            choice = resetValue;
            for (int r = 0; r < Rows; ++r)
                if (page[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != 0)
                {
                    // Written before the draw, so when no draw ends the scan the highest set row
                    // remains. Three set rows are chosen with probabilities 0.4, 0.24 and 0.36; a
                    // single one is certain.
                    choice = valueOffset + static_cast<float>(r);
                    if (random.Next() < 0.4f)
                        break;
                }
        }
    }

    // The step under the play-head on the panel.
    int DisplayStep() const noexcept
    {
        // The remainder keeps the sign: beat -0.25 gives -1, which becomes step 15.
        const long t = static_cast<long>(std::floor(4.0 * displayPosition)) % 16;
        return static_cast<int>(t < 0 ? t + 16 : t);
    }

    // Whether slot 0 of the audio row is on: the module hands on its own frame.
    bool Enabled() const noexcept
    {
        return audioRow == nullptr ||
               ParameterSlot::Evaluate(&audioRow[kEnableSlot], static_cast<float>(publishedTransport.BeatClock())) !=
                   0.0f;
    }

    // The pitch and mode wheels under the grid, as the Sequencer and the Shredder show them.
    void DrawKeySelectors(const SpriteEntry& area, InputSnapshot& mouse)
    {
        const HostSettings* skin = GetSkin();
        DrawSelectorWheel(pitchSelector, api, api.MakeSprite(0.7f, 0.8f, 0.25f, 0.07f, 0.0f, area), pitchTexture, mouse,
                          skin, pitch.load());
        DrawSelectorWheel(modeSelector, api, api.MakeSprite(0.7f, 0.88f, 0.25f, 0.07f, 0.0f, area), modeTexture, mouse,
                          skin, mode.load());
    }

    int RequestedPage(float beat) const noexcept
    {
        if (editRow == nullptr)
            return 0;
        const float v = ParameterSlot::Evaluate(&editRow[kPageSlot], beat);
        // The knob's range splits at 1/6, 1/2 and 5/6: 0.5 gives floor(2.0), page 2. The clamp
        // covers slot values outside 0 to 1 and grids with fewer than four pages.
        return std::clamp(static_cast<int>(std::floor(v * 3.0f + 0.5f)), 0, Pages - 1);
    }

    SpriteEntry GridArea(const SpriteEntry& area) const noexcept
    {
        SpriteEntry g = area;
        g.y = area.y + 0.11f * area.h;
        // With 15 rows the grid spans 0.11 to 0.77 of the height and ends where the enable toggle
        // starts.
        g.h = (Rows == 15 ? 0.66f : 0.33f) * area.h;
        return g;
    }
    static SpriteEntry CellRect(const SpriteEntry& grid, int row, int column) noexcept
    {
        SpriteEntry r = grid;
        r.w = grid.w / Steps;
        r.h = grid.h / Rows;
        r.x = grid.x + column * r.w;
        r.y = grid.y + (Rows - 1 - row) * r.h;
        return r;
    }

    Grid editGrid{};
    Grid playGrid{};
    // The highest value a click can give a cell; 1 makes an on/off grid.
    int maximumCell;
    // The page in use. It indexes the grid directly, so SwitchPage clamps it.
    int currentPage = 0;
    int requestedPage = 0;
    // One value per column, kept from one ChooseRows to the next.
    std::array<float, Steps> rowChoice{};
    float position = 0.0f;
    // The position of the previous frame, which NextStep compares with; playingCopy does the same
    // for the transport state.
    float positionCopy = 0.0f;
    bool playing = false;
    bool playingCopy = false;
    double displayPosition = 0.0;
    std::atomic<int> mode{0};
    std::atomic<int> pitch{0};
    // The key the current frame works in. A loaded key that differs from these zeros counts as a
    // change in the first BeginFrame.
    int modeCopy = 0;
    int pitchCopy = 0;
    int sampleRate = 0;
    // Kept between frames, since the Shredder's followed notes live in it.
    TidewellFrame outputFrame;
    GridRandom random;
    // Both selectors hold a pointer to this module, so it has to stay at its address.
    ModeSelector modeSelector{this};
    PitchSelector pitchSelector{this};

    // The cell and highlight textures are created in the constructor and painted in DrawNamePlate,
    // which skips null pointers.
    SecretTexture* cellTexture = nullptr;
    SecretTexture* strongCellTexture = nullptr;
    SecretTexture* playHeadTexture = nullptr;
    SecretTexture* hoverTexture = nullptr;
    SecretTexture* highlightTexture = nullptr;
    SecretTexture* strongHighlightTexture = nullptr;
    std::array<SecretTexture*, Pages> pageTextures{};
    std::array<SecretTexture*, Pages> litPageTextures{};
    SecretTexture* modeTexture = nullptr;
    SecretTexture* pitchTexture = nullptr;

protected:
    const HostSettings& Skin() { return SkinOrDefaults(GetSkin()); }
};

} // namespace ambrin
