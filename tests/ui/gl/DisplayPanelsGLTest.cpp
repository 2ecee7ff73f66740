// The panels of the Mixer, Spectrum, Poly Tuner and Vivivadovo modules as the GPU sprite
// server draws them, after some audio and notes have run through them (the picture is kept
// with AMBRIN_SCREENSHOTS).

#include "engine/core/LoadData.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/ProcessorTable.h"
#include "modules/effects/MixerModule.h"
#include "modules/effects/MuteModule.h"
#include "modules/effects/PolyTunerModule.h"
#include "modules/effects/SpectrumModule.h"
#include "modules/effects/VivivadovoModule.h"
#include "tests/ui/gl/GLTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace ambrin {

namespace {

// A main API whose module places 5, 12 and 19 hold coloured chains, as the player's do.
class ChainPlacesAPI : public ambrin::test::FakeMainAPI
{
public:
    // The names matter as much as the colours: a place without a name is reported as having no
    // record.
    ChainPlacesAPI()
    {
        const std::pair<int, std::uint32_t> chains[] = {{5, 0xff40c0ff}, {12, 0xffffa040}, {19, 0xff80ff80}};
        for (const auto& [place, colour] : chains)
        {
            places[static_cast<std::size_t>(place)].name = "Chain";
            places[static_cast<std::size_t>(place)].panelStyle.colour = colour;
        }
    }
    // The range is tested before the cast, so -1 cannot turn into a huge index. Place 5 gives its
    // record, while 6, 36 and -1 give null.
    ModuleSlotRecord* GetModuleSlotRecord(int index) override
    {
        return index >= 0 && index < 36 && places[static_cast<std::size_t>(index)].name.isNotEmpty()
                   ? &places[static_cast<std::size_t>(index)]
                   : nullptr;
    }
    // The size must match the limit of 36 in GetModuleSlotRecord.
    std::array<ModuleSlotRecord, 36> places;
};

using gltest::GLFrame;
using gltest::Near;
using gltest::Rgb;
using gltest::ScriptView;

TEST_F(GLFrame, TheMixerAndTheDisplayPanelsDrawSideBySide)
{
    LoadData state;
    TidewellEngine engine;
    auto player = std::make_shared<TidewellPlayer>(&engine);
    engine.actors.push_back(player);
    player->processorTable[0].Exchange(std::make_shared<MuteProcessor>(api, 0, state));
    player->processorTable[9].Exchange(std::make_shared<MuteProcessor>(api, 9, state));

    // The mixer gets an API of its own, because it needs the coloured chain places; the other
    // panels share the fixture's. It is declared before the mixer so that it outlives it.
    ChainPlacesAPI mixerApi;
    auto mixer = std::make_unique<MixerProcessor>(mixerApi, 26, state);
    auto spectrum = std::make_unique<SpectrumProcessor>(api, 27, state);
    auto tuner = std::make_unique<PolyTunerProcessor>(api, 28, state);
    auto stage = std::make_unique<VivivadovoProcessor>(api, engine, 29);
    // The value goes into row 26, the mixer's own place, and is then published and copied over, in
    // that order, before any audio runs.
    mixerApi.grid.GetEditRow(26)[0].StoreValue(0.6f);
    mixerApi.grid.PublishGrid();
    mixerApi.grid.CopyPendingGrid();
    // The rate and block size must agree with the loop below, which fills 256 samples and divides
    // by 48000.
    mixer->SetSampleRate(48000, 256);
    spectrum->SetSampleRate(48000, 256);

    TidewellFrame frame;
    frame.noteCount = 3;
    const float pitches[] = {52.0f, 59.3f, 64.5f};
    for (int k = 0; k < 3; ++k)
    {
        frame.notes[k] = NoteRecord::Prefilled(k + 1, pitches[k], 0.5f);
        frame.notes[k].pitchRing.Append(pitches[k]);
    }
    // Runs 24 blocks of 256 samples, 6144 in all or 0.128 seconds, so that the panels have some
    // signal to show.
    for (int block = 0; block < 24; ++block)
    {
        SignalValue chains(256);
        MultiChannelBlock* m = chains.MakeMultiChannel();
        SignalValue mono(256);
        MonoBlock* x = mono.ToMono();
        for (int i = 0; i < 256; ++i)
        {
            // Time counts on across blocks: block 0 ends at sample 255 and block 1 starts at 256,
            // so the sines continue without a jump.
            const float t = static_cast<float>(block * 256 + i) / 48000.0f;
            m->pairs[0].left[i] = m->pairs[0].right[i] = 0.4f * std::sin(2.0f * 3.14159265f * 164.8f * t);
            m->pairs[1].left[i] = m->pairs[1].right[i] = 0.3f * std::sin(2.0f * 3.14159265f * 329.6f * t);
            x[0].samples[i] =
                0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * t) + 0.1f * std::sin(2.0f * 3.14159265f * 2500.0f * t);
        }
        // The mixer takes the multichannel value, with a different tone in each of the first two
        // pairs; the spectrum and the tuner share the mono one. All three receive the same three
        // notes.
        mixer->ProcessAudio(&chains, &frame);
        spectrum->ProcessAudio(&mono, &frame);
        tuner->ProcessAudio(&mono, &frame);
    }
    auto* viv = static_cast<Vivivadovo::VivivadovoModule*>(stage->module);
    // The trail is written straight into the module, since no audio is run through this one. The
    // first coordinate climbs from 0.2 to 0.78, the second swings within 0.2 to 0.8.
    for (int i = 0; i < 30; ++i)
        viv->sources[0].trail[static_cast<std::size_t>(i)] = {0.2f + 0.02f * static_cast<float>(i),
                                                              0.5f + 0.3f * std::sin(0.3f * static_cast<float>(i))};
    // Has to match the number of points just written, so that the trail covers them and no unset
    // entries.
    viv->sources[0].trailCount = 30;
    engine.SetBlockIndex(17);

    // Panels and widths are paired by index, so both lists must keep the same order and length.
    // The pointers are borrowed; the unique pointers above keep ownership.
    std::vector<ModuleHostProcessor*> panels = {mixer.get(), spectrum.get(), tuner.get(), stage.get()};
    const float widths[] = {170.0f, 250.0f, 110.0f, 220.0f};
    bool refreshed = false;
    // Panels start at x 5, 185, 445 and 565, each one its predecessor's width plus 10 further on,
    // and the last ends at 785. Refresh runs on the first draw only, while clearing, painting and
    // copying sprites happen on each.
    pages.roots = {{"rack", 0, [&](ScriptView& view, const SpriteEntry&) {
                        float x = 5.0f;
                        for (std::size_t k = 0; k < panels.size(); ++k)
                        {
                            ModuleHostProcessor* p = panels[k];
                            if (!refreshed)
                                p->Refresh();
                            const SpriteEntry area{0, x, 20.0f, widths[k], 450.0f};
                            p->api.ClearSprites();
                            // A default snapshot, so no click or wheel turn reaches the panels.
                            InputSnapshot mouse;
                            p->Paint(area, mouse, {}, nullptr);
                            for (const SpriteEntry& s : p->api.GetSprites())
                                view.Api().AddSprite(s);
                            x += widths[k] + 10.0f;
                        }
                        refreshed = true;
                    }}};
    Start();
    Run();
    const GLServer::FrameCapture captured = CaptureWhen([](const auto& f) { return f.drawRecords > 4; });
    Keep(captured.image, "panels");
    EXPECT_EQ(captured.glError, 0u);
    ASSERT_FALSE(captured.image.isNull());
    // The mixer spans x 5 to 175 and y 20 to 470, so this point is well inside it.
    EXPECT_FALSE(Near(Rgb(captured.image, 90, 300), {255, 0, 255})) << "the mixer's panel covers the background";
    // Done before the test returns, since the page's lambda refers to panels, widths and
    // refreshed, all locals here.
    gltest::MessageThread::Get().Run([this] { server->Shutdown(); });
    // Empties the player's table while the API, the state and the engine its processors were set
    // up with still exist.
    for (auto& entry : player->processorTable)
        entry.Exchange(nullptr);
}

} // namespace

} // namespace ambrin
