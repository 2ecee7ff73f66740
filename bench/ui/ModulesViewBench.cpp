// One headless frame of the modules view over 30 modules in 10 chains with 50 cables (framing,
// region look-ups, rope simulation, publishing), and the grid copy that publishing holds the
// grid lock for.
#include "engine/grid/ParameterSlot.h"
#include "tests/support/AllocationCounter.h"
#include "tests/ui/rack/RackTestSupport.h"
#include "ui/MainComponent.h"
#include "ui/rack/ModulesView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace ambrin {

namespace {

using racktest::Chain;
using racktest::RackAPI;

constexpr int kChains = 10;
constexpr int kPerChain = 3;
constexpr int kSlotsPerPanel = 10;
constexpr int kCables = 50;

// A module panel that registers ten slots: outputs (kind 2) on its upper half, inputs (kind 3)
// on its lower half, and draws nothing else; it allocates nothing per frame.
class SlotsPanel : public View
{
public:
    SlotsPanel(ModuleAPI* owner, int host_) : View(owner), host(host_) {}
    bool Draw(const SpriteEntry& parent, InputSnapshot&, const KeyPressList&) override
    {
        GetAPI()->AddColouredSprite(parent);
        for (int s = 0; s < kSlotsPerPanel; ++s)
        {
            ControlRegion r;
            r.host = host, r.slot = s, r.kind = s < kSlotsPerPanel / 2 ? 2 : 3;
            r.rectangle = PlaceSprite(0.1f + 0.15f * (s % 5), s < 5 ? 0.2f : 0.6f, 0.1f, 0.1f, 0, parent);
            GetAPI()->AddControlRegion(r);
        }
        return true;
    }
    int host;
};

class SlotsPages : public racktest::ProbePages
{
public:
    using ProbePages::ProbePages;
    View* MakePluginView(std::int32_t index, bool flag) override
    {
        return flag ? nullptr : new SlotsPanel(&maker.owner, index);
    }
};

struct Rack
{
    Rack()
    {
        api.patch.path = "Bench";
        api.patch.rows = 1;
        int id = 1;
        for (int c = 0; c < kChains; ++c)
        {
            ModuleTreeNode chain;
            for (int m = 0; m < kPerChain; ++m, ++id)
            {
                api.AddPlace({id, 5 + id, "Module", 2});
                chain.children.emplace_back(id);
            }
            api.tree.children.push_back(chain);
        }
        // Cables from an output of each module into an input of the next one, no two into one slot.
        for (int i = 0; i < kCables; ++i)
        {
            const int from = 6 + i % 29;
            api.ConnectSlot(from, i % 5, from + 1, 5 + i / 29);
        }
        for (int host : {32, 33, 34})
            api.AddPlace({100 + host, host, "Fixed", 2});
        parent.w = 1600, parent.h = 1000;
        view = std::make_unique<ModulesView>(&api, main, false);
    }

    RackAPI api;
    SlotsPages pages{api};
    MainComponent main{api, nullptr, &pages};
    std::unique_ptr<ModulesView> view;
    SpriteEntry parent;
};

void ModulesViewFrame(benchmark::State& state)
{
    Rack rack;
    InputSnapshot input;
    input.x = 800, input.y = 500;
    for (int i = 0; i < 10; ++i)
        rack.view->Frame(rack.parent, input, {});
    int ropes = 0;
    for (int h = 0; h < ModulesView::kCableHosts; ++h)
        for (int s = 0; s < ModulesView::kCableSlots; ++s)
            ropes += rack.view->Rope(h, s) != nullptr ? 1 : 0;

    std::int64_t frames = 0;
    ambrin::test::AllocationCounter allocations;
    for (auto _ : state)
    {
        InputSnapshot frameInput = input;
        rack.view->Frame(rack.parent, frameInput, {});
        benchmark::DoNotOptimize(rack.view->GetSprites().data());
        ++frames;
    }
    state.counters["ropes"] = ropes;
    state.counters["sprites"] = static_cast<double>(rack.view->GetSprites().size());
    state.counters["allocs/frame"] = frames > 0 ? static_cast<double>(allocations.count()) / frames : 0.0;
}
BENCHMARK(ModulesViewFrame);

// The copy of the edit grid into the pending grid that publishing does under the grid lock.
void PublishGridHold(benchmark::State& state)
{
    Rack rack;
    std::int64_t frames = 0;
    ambrin::test::AllocationCounter allocations;
    for (auto _ : state)
    {
        rack.api.grid.PublishGrid();
        ++frames;
    }
    state.counters["allocs/publish"] = frames > 0 ? static_cast<double>(allocations.count()) / frames : 0.0;
}
BENCHMARK(PublishGridHold);

} // namespace

} // namespace ambrin
