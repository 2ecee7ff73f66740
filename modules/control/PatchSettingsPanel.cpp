/*
 * Draws the header bar and handles its input in the same pass, so a control is hit exactly where
 * it was just drawn. Pictures are made in two stages: DrawNamePlate paints the faces that depend
 * only on the skin, while RenderPanel compares the title and frame rate texts with the last ones
 * drawn and repaints those textures on a change. Clicks leave as API commands, as plug-in scan
 * calls or as views pushed onto the render loop. Scan state, patch record, tempo and load are read
 * again on each call, so the bar follows changes made elsewhere.
 */
#include "engine/api/ProductInfo.h"
#include "engine/core/TransportState.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "engine/modules/Widgets.h"
#include "engine/processors/ProcessorTable.h"
#include "modules/control/PanelHelpers.h"
#include "modules/control/PatchSettingsModule.h"
#include "render/SecretTexture.h"
#include "ui/MainComponent.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/PatchSelectorView.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

using control_panel::Hovers;
using control_panel::Place;
using control_panel::TakeClick;

// These numbers go to api.RunCommand with a text argument: the arrows send "-1" or "+1" with the
// load command, the buttons send an empty text.
constexpr int kClearPatchCommand = 2;
constexpr int kLoadPatchCommand = 3;
constexpr int kSavePatchCommand = 4;
constexpr int kSharePatchCommand = 5;
constexpr int kPreferencesPage = 1;
constexpr int kSpaceKey = 32;

// The two triangles of the patch arrows, cut from one icon path.
constexpr const char* kUpArrowPath = "m18 9l-6-6l-6 6h12Z";
constexpr const char* kDownArrowPath = "M18 15l-6 6l-6-6h12Z";

// An eight-toothed gear with its hole in the background grey.
void PaintGear(SecretTexture& texture, float level, float background)
{
    constexpr int kTeeth = 8;
    std::array<DrawPoint, kTeeth * 4> points;
    for (int i = 0; i < kTeeth; ++i)
    {
        // One tooth takes 45 degrees. Its foot lies at radius 0.34, 13.5 degrees either side of
        // the centre line, and its tip at 0.47, 8.1 degrees either side. The polygon's edge to the
        // next tooth closes the remaining 18 degrees.
        const double step = 2.0 * std::numbers::pi / kTeeth;
        const double a = i * step;
        const double corners[4][2] = {
            {a - 0.3 * step, 0.34}, {a - 0.18 * step, 0.47}, {a + 0.18 * step, 0.47}, {a + 0.3 * step, 0.34}};
        for (int k = 0; k < 4; ++k)
            points[4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k)] = {
                static_cast<float>(0.5 + corners[k][1] * std::cos(corners[k][0])),
                static_cast<float>(0.5 + corners[k][1] * std::sin(corners[k][0]))};
    }
    DrawCommandBuffer& l0 = texture.GetLayer(kColourLayer);
    l0.FillPolygon(points, GreyColour(level), 0.0f);
    // The hole is painted over the finished polygon, not cut out, so it must come second and in
    // the grey of the bar. The ellipse is centred on 0.5 (0.36 + 0.28 / 2), like the teeth.
    l0.SetColour(GreyColour(background));
    l0.DrawEllipse(0.36f, 0.36f, 0.28f, 0.28f, 0.0f);
    texture.GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.5f);
}

void PaintArrow(SecretTexture* texture, const char* path, float level)
{
    // The null test lets DrawNamePlate pass its textures unchecked. A texture that already holds a
    // drawing is left alone, unlike the other faces, which are cleared and painted again.
    if (texture == nullptr || !texture->IsEmpty())
        return;
    texture->GetLayer(kColourLayer).SetColour(GreyColour(level));
    texture->PaintSvgPath(path, 0.1f, 0.1f, 0.8f, 0.8f);
    texture->GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.5f);
}

} // namespace

void PatchSettingsModule::DrawNamePlate(const std::string&)
{
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const float panel = skin.styleLevels[2];
    if (backgroundTexture != nullptr)
    {
        backgroundTexture->ClearLayers();
        backgroundTexture->PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, panel);
    }
    if (cpuTexture != nullptr)
    {
        cpuTexture->ClearLayers();
        cpuTexture->PaintBox({0.05f, 0.15f, 0.9f, 0.7f}, 0.1f, 0.0f, panel - 0.05f);
        // The level layer rises from left to right, so the sprite's value fills the meter.
        constexpr int kSteps = 20;
        // Twenty strips, each 0.045 wide, carry the levels 0.025, 0.075 and so on up to 0.975. A
        // load of 0.5 falls between strip 9 (0.475) and strip 10 (0.525), the middle of the meter.
        for (int i = 0; i < kSteps; ++i)
            cpuTexture->GetLayer(kLevelLayer)
                .FillLevelRect(0.05f + 0.9f * i / kSteps, 0.15f, 0.9f / kSteps, 0.7f, (i + 0.5f) / kSteps);
        cpuTexture->GetLayer(kColourLayer).SetColour(GreyColour(skin.styleLevels[1]));
        cpuTexture->GetLayer(kColourLayer).DrawText("CPU", 1, 0, 0.05f, 0.15f, 0.9f, 0.7f);
    }
    if (introductionTexture != nullptr)
    {
        introductionTexture->ClearLayers();
        introductionTexture->GetLayer(kColourLayer).SetColour(GreyColour(skin.styleLevels[3]));
        introductionTexture->GetLayer(kColourLayer)
            .DrawText("Click NEW when you are ready to make a patch!", 2, 0, 0, 0, 1, 1);
    }
    if (preferencesTexture != nullptr)
    {
        preferencesTexture->ClearLayers();
        PaintGear(*preferencesTexture, skin.styleLevels[1], panel);
    }
    PaintArrow(upTexture, kUpArrowPath, skin.styleLevels[1]);
    PaintArrow(downTexture, kDownArrowPath, skin.styleLevels[1]);
    // Forgetting both texts makes the comparisons in RenderPanel fail, so the title and the frame
    // rate are repainted with the current skin too.
    drawnTitle.clear();
    drawnFrameRate.clear();
}

void PatchSettingsModule::RedrawTitle(const std::string& title)
{
    // Stored before the null test, so a missing texture does not bring RenderPanel back here on
    // each pass. The full title is kept, as HeaderTitle returns it; PatchDisplayName shortens only
    // what is drawn.
    drawnTitle = title;
    if (titleTexture == nullptr)
        return;
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    titleTexture->ClearLayers();
    DrawCommandBuffer& l0 = titleTexture->GetLayer(kColourLayer);
    l0.SetColour(GreyColour(skin.styleLevels[2] + 0.05f));
    l0.DrawRoundedRect(0, 0, 1, 1, 0.1f, 0.0f);
    titleTexture->GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.5f);
    l0.SetColour(GreyColour(skin.styleLevels[3]));
    // Relies on RenderPanel having refreshed scanRunning before it calls this.
    if (scanRunning)
    {
        l0.DrawText(title.c_str(), 1, 0, 0.02f, 0.05f, 0.96f, 0.5f);
        l0.DrawText("Please wait...", 1, 0, 0.02f, 0.55f, 0.96f, 0.4f);
    }
    else
        l0.DrawText(PatchDisplayName(title, api.GetProductName()).c_str(), 1, 0, 0.02f, 0.1f, 0.96f, 0.8f);
}

void PatchSettingsModule::RedrawFrameRate(const std::string& text)
{
    drawnFrameRate = text;
    if (frameRateTexture == nullptr)
        return;
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    frameRateTexture->ClearLayers();
    frameRateTexture->PaintBox({0, 0.15f, 1, 0.7f}, 0.1f, 0.0f, 0.12f);
    frameRateTexture->GetLayer(kColourLayer).SetColour(GreyColour(skin.styleLevels[1]));
    frameRateTexture->GetLayer(kColourLayer).DrawText(text.c_str(), 1, 0, 0.05f, 0.2f, 0.9f, 0.6f);
}

void PatchSettingsModule::RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys,
                                      RenderLoop* views)
{
    // 1. The space bar flips the play switch.
    for (const Keys::KeyPress& key : keys)
        if (key.keyCode == kSpaceKey && (key.modifiers & 0xF) == 0 && editRow != nullptr)
        {
            // The flip starts from what slot 10 yields at the published beat, with anything above
            // 0.5 counting as on, and not from transportCopy, which only sets how the switch
            // looks.
            const float beat = static_cast<float>(publishedTransport.BeatClock());
            const bool on = ParameterSlot::Evaluate(&editRow[kPlaySlot], beat) > 0.5f;
            SetSlotValue(kPlaySlot, editRow[kPlaySlot].type, on ? 0.0f : 1.0f);
        }

    // 2. The bar in the module's colour.
    if (const ModuleSlotRecord* record = api.GetModuleSlotRecord(5))
        api.SetDrawColour(record->panelStyle.colour);
    api.AddTextureSpriteIn(0.0f, 0.0f, area, backgroundTexture);
    const HostSettings* skin = GetSkin();

    // 3. Scan state.
    std::string message;
    // An empty message keeps the previous one, so the title does not go blank between messages.
    // The count is taken over either way, and both must be current before HeaderTitle is called
    // below.
    int count = 0;
    scanRunning = api.NextScanMessage(message, &count);
    if (!message.empty())
        lastScanMessage = message;
    knownPlugins = count;

    // 4 and 5. The title in the middle third.
    const CurrentPatchInfo* info = PatchInfo();
    const std::string patch = info != nullptr ? info->path : std::string();
    const std::string title = HeaderTitle(scanRunning, knownPlugins, patch, lastScanMessage);
    if (title != drawnTitle)
        RedrawTitle(title);
    const SpriteEntry titleRect = Place(area, 1.0f / 3.0f, 0.1f, 1.0f / 3.0f, 0.8f);
    api.AddTextureSpriteIn(0.0f, Hovers(mouse, titleRect) ? 1.0f : 0.0f, titleRect, titleTexture);
    // One click has three meanings, tested in this order: stop a running scan, start one while no
    // plug-ins are known, otherwise open the patch list. The view is created only if there is a
    // render loop to receive it.
    if (TakeClick(mouse, titleRect))
    {
        if (scanRunning)
            api.AbortPluginScan();
        else if (knownPlugins == 0)
            api.StartPluginScan();
        else if (views != nullptr)
            views->RequestPush(new PatchSelectorView(&api, nullptr));
    }

    // 6. The patch arrows.
    const SpriteEntry upRect = Place(area, 0.672f, 0.08f, 0.03f, 0.42f);
    // The arrows share one column and meet at 0.5 of the height: up covers 0.08 to 0.5, down 0.5
    // to 0.92.
    const SpriteEntry downRect = Place(area, 0.672f, 0.5f, 0.03f, 0.42f);
    api.AddTextureSpriteIn(1.0f, Hovers(mouse, upRect) ? 1.0f : 0.0f, upRect, upTexture);
    api.AddTextureSpriteIn(1.0f, Hovers(mouse, downRect) ? 1.0f : 0.0f, downRect, downTexture);
    if (TakeClick(mouse, upRect))
        api.RunCommand(0, kLoadPatchCommand, "-1");
    if (TakeClick(mouse, downRect))
        api.RunCommand(0, kLoadPatchCommand, "+1");

    // 7. The preferences page.
    const SpriteEntry preferencesRect = Place(area, 0.005f, 0.1f, 0.035f, 0.8f);
    api.AddTextureSpriteIn(1.0f, Hovers(mouse, preferencesRect) ? 1.0f : 0.0f, preferencesRect, preferencesTexture);
    if (TakeClick(mouse, preferencesRect) && views != nullptr)
        views->RequestPush(views->CreateView(kPreferencesPage, 0));

    // 8. The rows and tempo wheels.
    const SpriteEntry rowsRect = Place(area, 0.045f, 0.1f, 0.085f, 0.8f);
    DrawSelectorWheel(rowsSelector, api, rowsRect, rowsTexture, mouse, skin, rowsSelector.GetCurrent());
    // The transport is the source of the tempo and the selector follows it. Clamping keeps the
    // index within the 301 items: a tempo of 320 shows "300 BPM". A change from elsewhere also
    // closes an open wheel.
    const int tempo = std::clamp(api.GetTransport().tempo, 0, kMaxTempo);
    if (tempo != bpmSelector.index)
    {
        bpmSelector.index = tempo;
        bpmSelector.open = false;
    }
    const SpriteEntry tempoRect = Place(area, 0.135f, 0.1f, 0.1f, 0.8f);
    DrawSelectorWheel(bpmSelector, api, tempoRect, tempoTexture, mouse, skin, -1);
    api.RegisterSlotControl(0, kTempoSlot, tempoRect);

    // 9. The play switch.
    SpriteEntry playRect = Place(area, 0.245f, 0.15f, 0.07f, 0.7f);
    // Squared before the hover test, so that the test, the drawing and the registered control area
    // use the same rectangle.
    FitSpriteToAspect(playRect, 1.0f);
    // Playing takes precedence over hovering: 1 while the transport runs, 0.5 under the mouse,
    // otherwise 0.
    const float playDepth = transportCopy.playing ? 1.0f : (Hovers(mouse, playRect) ? 0.5f : 0.0f);
    DrawParameterToggle(*this, playRect, slotTextures[kPlaySlot], kPlaySlot, '>', mouse, playDepth);
    api.RegisterSlotControl(0, kPlaySlot, playRect);

    // 10 and 11. NEW above SAVE, SHARE beside SAVE; the introduction note in their place.
    const auto button = [&](SecretTexture* texture, const SpriteEntry& rect, int command) {
        api.AddTextureSpriteIn(0.0f, Hovers(mouse, rect) ? 1.0f : 0.0f, rect, texture);
        if (TakeClick(mouse, rect))
            api.RunCommand(0, command, "");
    };
    button(newTexture, Place(area, 0.71f, 0.05f, 0.075f, 0.43f), kClearPatchCommand);
    // The note spans 0.71 to 0.87, the ground of SAVE and SHARE. Neither button is processed in
    // this case, so a click there sends no command.
    if (patch == "INTRODUCTION")
        api.AddTextureSpriteIn(0.0f, 0.0f, Place(area, 0.71f, 0.52f, 0.16f, 0.43f), introductionTexture);
    else
    {
        button(saveTexture, Place(area, 0.71f, 0.52f, 0.075f, 0.43f), kSavePatchCommand);
        // SHARE also appears when there is no patch record; only a record with a nonzero flag
        // hides it.
        if (info == nullptr || info->flag == 0)
            button(shareTexture, Place(area, 0.79f, 0.52f, 0.075f, 0.43f), kSharePatchCommand);
    }

    // 12. The CPU meter in the colour of the load.
    const float load = TotalLoad(api.GetPlayerStatus());
    // The draw colour is shared state of the API, so the bar's colour is put back for the sprites
    // that follow the meter.
    const std::uint32_t colour = api.GetDrawColour();
    api.SetDrawColour(LoadColour(load));
    api.AddTextureSpriteIn(0.0f, load, Place(area, 0.88f, 0.1f, 0.06f, 0.8f), cpuTexture);
    api.SetDrawColour(colour);

    // 13. The full tempo list, asked for by a click on the tempo wheel.
    if (openTempoList)
    {
        // Cleared before views is tested: without a render loop the request is dropped, not kept
        // for a later pass. The list works on this module's own bpmSelector through its address.
        openTempoList = false;
        if (views != nullptr)
            views->RequestPush(new SlotMachineSelectorView(&api, &bpmSelector));
    }

    // 14. The frame rate of the sprite server.
    const SpriteEntry rateRect = Place(area, 0.945f, 0.1f, 0.05f, 0.8f);
    int frameRate = 0, possibleRate = 0, batches = 0;
    // The cast gives null for a null pointer and for a loop of another type; the last painted rate
    // is then shown unchanged. GetRenderStatistics takes the possible rate first, FrameRateText
    // the actual rate first.
    auto* main = dynamic_cast<MainComponent*>(views);
    if (main != nullptr && main->GetRenderStatistics(&possibleRate, &frameRate, &batches))
    {
        // Rounding to the nearest 10 also saves repaints: 58 and 61 both read "60 FPS".
        const std::string text = FrameRateText(frameRate, possibleRate, batches, Hovers(mouse, rateRect));
        if (text != drawnFrameRate)
            RedrawFrameRate(text);
    }
    api.AddTextureSpriteIn(0.0f, 0.0f, rateRect, frameRateTexture);
}

} // namespace ambrin
