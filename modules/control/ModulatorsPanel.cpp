// The Modulators' panel: per modulator a title (its kind, opening the menu), a graph with one
// handle per used input, the plot of the modulator for the loudest note, and its output.

#include "engine/core/TransportState.h"
#include "engine/grid/SlotEvaluation.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "modules/control/ModulatorsModule.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace ambrin {

namespace {

// The order is shared with labelTextures: DrawNamePlate paints text i into texture i, and
// LabelIndex finds it again. A label added to InputLabels needs an entry here or its handle is
// drawn without a caption.
constexpr const char* kLabelTexts[11] = {"FREQ", "MAX", "MIN", "DEPTH", "MID", "0", "A", "D", "S", "INV", "B"};

int LabelIndex(const char* label)
{
    // Compares the text, not the pointers, since the labels come from literals in another source
    // file. "A" serves both ADSR and Mux.
    for (int i = 0; i < 11; ++i)
        if (std::string(label) == kLabelTexts[i])
            return i;
    return -1;
}

bool Inside(const InputSnapshot& m, const SpriteEntry& r) { return PointerInside(m, r.x, r.y, r.w, r.h); }

std::string Capitals(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

void ModulatorsModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    const float text = SkinOrDefaults(GetSkin()).styleLevels[1];
    for (int i = 0; i < 11; ++i)
        if (SecretTexture* t = labelTextures[static_cast<std::size_t>(i)])
        {
            t->ClearLayers();
            t->PaintText(kLabelTexts[i], 1, 1, {0.0f, 0.0f, 1.0f, 1.0f}, text);
        }
    // Forces every title to be repainted at the next DrawPanel, even though its slot has not
    // changed.
    titleDrawn.fill(false);
}

bool ModulatorsModule::SlotChanged(int index)
{
    // A changed slot's texture is cleared, so that it is drawn anew.
    const bool changed = TidewellModule::SlotChanged(index);
    if (changed && index >= 0 && index < kDrawnSlots && slotTextures[index] != nullptr)
        slotTextures[index]->ClearLayers();
    return changed;
}

void ModulatorsModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= kModulators * (1 + kInputs))
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    if (index < kModulators)
        texture->PaintSocket('S', false, highlighted ? 1 : 0, skin); // an output: cables start here
    else
        texture->PaintSocket(' ', false, highlighted ? 1 : 0, skin);
}

void ModulatorsModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* views)
{
    // Relinked on every draw, before anything is evaluated, so the plots below follow the current
    // input slots.
    LinkInputs();
    TidewellModule::DrawPanel(area, mouse, views);
    if (editRow == nullptr)
        return;
    const float beat = static_cast<float>(api.GetTransport().beatPosition);
    // A drag ends only when the button is up and no drag is reported, so it survives the pointer
    // leaving the handle.
    if (mouse.down == 0 && mouse.dragging == 0)
        draggedHandle = -1;
    constexpr float kTop = 0.12f;
    // The rows share the 0.88 below the top strip, 0.22 each; modulator 2 starts at 0.12 + 2 *
    // 0.22 = 0.56.
    const float rowH = (1.0f - kTop) / kModulators;
    for (int b = 0; b < kModulators; ++b)
        DrawModulator(b, api.MakeSprite(0.0f, kTop + rowH * b, 1.0f, rowH, 0.0f, area), mouse, views, beat);
}

void ModulatorsModule::DrawModulator(int b, const SpriteEntry& row, InputSnapshot& mouse, RenderLoop* views, float beat)
{
    ParameterSlot& m = editRow[b];
    const float text = SkinOrDefaults(GetSkin()).styleLevels[1];

    // 3. The title, redrawn when the slot changed; a click opens the menu.
    const ParameterSlot& drawn = drawnSlots[static_cast<std::size_t>(b)];
    // Compares with the copy taken at the last repaint, so the text is not painted on every frame.
    // The flag covers the first draw, when there is no copy yet.
    const bool changed = !titleDrawn[static_cast<std::size_t>(b)] || drawn.type != m.type || drawn.a != m.a ||
                         drawn.t1 != m.t1 || drawn.b != m.b || drawn.t2 != m.t2 || drawn.c != m.c || drawn.t3 != m.t3 ||
                         drawn.d != m.d;
    SecretTexture* title = titleTextures[static_cast<std::size_t>(b)];
    if (changed && title != nullptr)
    {
        title->ClearLayers();
        const std::string name = m.type == SlotType::Cable ? "SOURCED" : Capitals(KindOf(m.type).stateName);
        title->PaintText(name.c_str(), 1, 1, {0.0f, 0.0f, 1.0f, 1.0f}, text);
        drawnSlots[static_cast<std::size_t>(b)] = m;
        titleDrawn[static_cast<std::size_t>(b)] = true;
    }
    const SpriteEntry titleRect = api.MakeSprite(0.02f, 0.02f, 0.3f, 0.25f, 0.0f, row);
    api.AddTextureSpriteIn(0.0f, Inside(mouse, titleRect) ? 1.0f : 0.0f, titleRect, title);
    if (mouse.clicked != 0 && mouse.handled == 0 && Inside(mouse, titleRect) && views != nullptr)
    {
        // Marking the click as handled keeps the handles below from also reacting to it.
        mouse.handled = 1;
        views->RequestPush(new SlotMachineSelectorView(&api, &selectors[static_cast<std::size_t>(b)]));
    }

    // 4, 5. The graph and its handles.
    const SpriteEntry graph = api.MakeSprite(0.02f, 0.3f, 0.7f, 0.65f, 0.0f, row);
    const std::array<const char*, kInputs> labels = InputLabels(m.type);
    const bool overGraph = Inside(mouse, graph);
    for (int c = 0; c < kInputs; ++c)
    {
        if (labels[static_cast<std::size_t>(c)][0] == '\0')
            continue;
        const int slot = kModulators + kInputs * b + c;
        ParameterSlot& input = editRow[slot];
        const bool cabled = input.type == SlotType::Cable;
        // Steps through the struct as an array, so ParameterSlot must keep a, t1, b, t2, c, t3, d
        // as adjacent floats in this order. For c = 2 the offset is 4, which is field c.
        float level = *(&m.a + 2 * c); // a, b, c, d are every other field
        // A cabled input is shown at its live value, so the handle moves with the source, not with
        // the stored level.
        if (cabled)
            level = ParameterSlot::Evaluate(&input, beat);
        // Spreads the handles evenly at 0.125, 0.375, 0.625 and 0.875. A Ramp instead places
        // handle 0 at the left edge and the others at their times t1, t2 and t3.
        float x = (c + 0.5f) / kInputs;
        if (m.type == SlotType::Ramp)
            x = c == 0 ? 0.0f : std::clamp(*(&m.t1 + 2 * (c - 1)), 0.0f, 1.0f);
        const float size = 0.2f;
        // Scaling by 1 - size keeps the whole handle inside the graph: x = 1 puts its left edge at
        // 0.8 and its right edge at 1. Height is inverted because y grows downwards, so level 1 is
        // at the top.
        const SpriteEntry handle = api.MakeSprite(
            x * (1.0f - size), (1.0f - std::clamp(level, 0.0f, 1.0f)) * (1.0f - size), size, size, 1.0f, graph);
        api.AddTextureSpriteIn(1.0f, draggedHandle == b * kInputs + c ? 1.0f : 0.0f, handle, slotTextures[slot]);
        api.RegisterSlotControl(0, slot, handle);
        if (overGraph || cabled)
        {
            const int label = LabelIndex(labels[static_cast<std::size_t>(c)]);
            if (label >= 0)
                api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(1.0f, 0.1f, 2.0f, 0.8f, 0.0f, handle),
                                       labelTextures[static_cast<std::size_t>(label)]);
        }
        // Consuming the press lets only one handle take it; where handles overlap, the lowest
        // input wins. The stored number is unique across modulators, such as 2 * 4 + 1 = 9 for
        // input 1 of modulator 2.
        if (mouse.pressed != 0 && mouse.handled == 0 && Inside(mouse, handle))
        {
            mouse.pressed = 0;
            mouse.handled = 1;
            draggedHandle = b * kInputs + c;
        }
        // Tests the held handle and not the pointer's position, so the drag continues outside the
        // handle. The size checks guard the divisions below.
        if (draggedHandle == b * kInputs + c && mouse.down != 0 && graph.h > 0.0f && graph.w > 0.0f)
        {
            // The input is disconnected first, so that the level set by hand takes over from a
            // cable.
            api.DisconnectSlot(api.GetHostIndex(), slot, SlotType::Absent);
            // With the graph at y = 100 and 50 high, a pointer at y = 120 gives 1 - 20 / 50 = 0.6.
            const float height = 1.0f - (static_cast<float>(mouse.y) - graph.y) / graph.h;
            float* field = &m.a + 2 * c;
            if (m.type == SlotType::Ramp)
            {
                // Ramp has its own limit here, since LowerBound answers 0 for it. Handle 0 may
                // reach zero and has no time to set; the others move in both directions, and their
                // times also stay at 0.01 or more.
                const float lo = c == 0 ? 0.0f : 0.01f;
                *field = std::clamp(height, lo, 1.0f);
                if (c > 0)
                    *(&m.t1 + 2 * (c - 1)) = std::clamp((static_cast<float>(mouse.x) - graph.x) / graph.w, 0.01f, 1.0f);
            }
            else
                *field = std::clamp(height, LowerBound(m.type, c), 1.0f);
        }
    }

    // 6. The plot for the loudest note.
    auto& trace = traces[static_cast<std::size_t>(b)];
    const float rate = static_cast<float>(sampleRate > 0.0 ? sampleRate : 44100.0);
    // A Ramp is evaluated afresh over a whole second on each draw: step 63 falls at exactly one
    // second, so at 44100 Hz the points are 700 samples apart.
    if (m.type == SlotType::Ramp)
    {
        auto& envelope = envelopes[static_cast<std::size_t>(b)];
        for (int i = 0; i < kTraceLength; ++i)
        {
            float v = 0.0f;
            EvaluateSlot(&m, &loudest, &v, 1, static_cast<int>(std::lround(i * rate / 63.0f)), rate, beat);
            envelope[static_cast<std::size_t>(i)] = v;
        }
        // Maps elapsed time to a point of the curve, 250 ms giving 16, and stops at the last point
        // for longer notes.
        const int elapsed = std::min(63, static_cast<int>(std::lround(elapsedMs * 64.0f / 1000.0f)));
        api.AddCurve(0.02f, 0.0f, 1.0f, graph, envelope.data(), kTraceLength);
        // Draws the part already played over the full curve. At point 16 it uses 17 values across
        // 17/64 of the width, so both curves keep nearly the same horizontal scale.
        if (loudest.age > 0)
            api.AddCurve(0.04f, 0.0f, 1.0f, api.MakeSprite(0.0f, 0.0f, (elapsed + 1) / 64.0f, 1.0f, 0.0f, graph),
                         envelope.data(), elapsed + 1);
    }
    else if (m.type != SlotType::Plain)
    {
        // Other kinds scroll: the oldest value drops out and the newest enters at the right, one
        // per draw, so the time span shown depends on how often the panel is drawn.
        std::rotate(trace.begin(), trace.begin() + 1, trace.end());
        trace.back() = ValueForLoudestNote(b);
        api.AddCurve(0.02f, 0.0f, 1.0f, graph, trace.data(), kTraceLength);
    }

    // 7. The output, showing the modulator's value; other modules' knobs are cabled to it.
    const SpriteEntry output = api.MakeSprite(0.78f, 0.2f, 0.2f, 0.7f, 1.0f, row);
    api.AddTextureSpriteIn(1.0f, ValueForLoudestNote(b), output, slotTextures[b]);
    api.RegisterSlotControl(0, b, output);
    if (Inside(mouse, output))
        api.HighlightOwnSlot(b);
}

} // namespace ambrin
