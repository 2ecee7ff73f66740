#pragma once

// Module-side hosting for the tracker module tests: a fake main API with its grid and the
// module API of the patch's tracker place (host 1), and an input module run on it as the
// player runs it, one 256-sample mono value per analysis frame.

#include "engine/api/ProductInfo.h"
#include "engine/api/SecretModuleAPI.h"
#include "engine/core/NoteFrame.h"
#include "engine/core/SignalValue.h"
#include "render/SecretTexture.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/render/CommandTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace ambrin::test {

inline constexpr int kTrackerHost = 1;
inline constexpr int kBowedStringsEdition = 30;

struct ModuleHost
{
    explicit ModuleHost(int editionCode = kBowedStringsEdition) { main.product.editionCode = editionCode; }

    // Hands the edit grid to the audio side, as the patch loader does after building modules.
    void PublishToAudio()
    {
        main.grid.PublishGrid();
        main.grid.CopyPendingGrid();
    }

    FakeMainAPI main;
    SecretModuleAPI api{&main, kTrackerHost};
};

// The value becomes mono with count samples copied in.
inline void FillMono(SignalValue& value, const float* samples, int count = 256)
{
    value.Clear();
    value.count = count;
    MonoBlock* block = value.ToMono();
    std::memcpy(block->samples, samples, sizeof(float) * std::size_t(count));
}

// An input module built on a host's tracker place, its defaults handed to the audio side,
// and prepared as the module's processor prepares it.
template <typename Module>
struct HostedInput
{
    explicit HostedInput(int rate = 44100, int editionCode = kBowedStringsEdition) : host(editionCode)
    {
        host.PublishToAudio();
        module.Prepare(0, rate, 256);
    }

    TidewellFrame* Process(const float* samples, int count = 256)
    {
        FillMono(value, samples, count);
        return module.ProcessAudio(&value, &playerFrame);
    }

    // A slot's new value, on the audio side from the next frame.
    void SetSlot(int slot, float v)
    {
        host.main.grid.GetEditRow(kTrackerHost)[slot].StoreValue(v);
        host.PublishToAudio();
    }

    ModuleHost host;
    Module module{host.api};
    SignalValue value;
    TidewellFrame playerFrame;
};

// The texts of a texture's text commands, all layers.
inline std::vector<std::string> TextsOf(const SecretTexture& texture)
{
    std::vector<std::string> texts;
    for (int layer = 0; layer < 3; ++layer)
        for (const rendertest::Command& c : rendertest::Decode(texture.GetLayer(layer)))
            if (c.Is(DrawOp::DrawText))
                texts.push_back(c.Text());
    return texts;
}

} // namespace ambrin::test
