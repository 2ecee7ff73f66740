#pragma once

// A module processor of the effect kit on a fake main API, with helpers to set knobs as the
// panel does, save the state text and restore a processor from one.

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "tests/engine/ModuleTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

template <class Processor, class Module>
struct EffectModuleRig
{
    static constexpr int kHost = 6;

    // A knob value as the panel writes it, published to the audio copy.
    void Set(int slot, float v)
    {
        api.grid.GetEditRow(kHost)[slot].StoreValue(v);
        Publish();
    }
    void Publish()
    {
        api.grid.PublishGrid();
        api.grid.CopyPendingGrid();
    }
    float Slot(int slot) { return api.grid.GetEditRow(kHost)[slot].a; }
    static std::string Saved(ModuleHostProcessor& p)
    {
        ByteBuffer buffer;
        StateTextOutput output{&buffer};
        p.SaveState(output, nullptr);
        return RenderStateText(buffer);
    }
    std::unique_ptr<Processor> Restored(const std::string& text)
    {
        tree = ParseNotationText(text);
        LoadData data;
        data.stateTree = tree.get();
        return std::make_unique<Processor>(api, kHost, data);
    }
    static Module& ModuleOf(Processor& p) { return *static_cast<Module*>(p.module); }

    FakeMainAPI api;
    LoadData state;
    Processor processor{api, kHost, state};
    Module& module = ModuleOf(processor);
    std::unique_ptr<NotationNode> tree;
};

inline std::vector<float> Impulse(std::size_t length, float height = 1.0f)
{
    std::vector<float> x(length, 0.0f);
    x[0] = height;
    return x;
}

} // namespace ambrin::test
