// The chain head's audio path, the browser's biggest category fill, and the resource scan and
// loop list reading over many files.
#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "midi/ChainModule.h"
#include "midi/PluginSelectorView.h"
#include "midi/ResourceScan.h"
#include "tests/midi/ChainFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace ambrin {

namespace {

using ambrin::test::ChainTestAPI;

void BM_ChainHeadStereoBlock(benchmark::State& state)
{
    ChainTestAPI main;
    ChainProcessor processor(main, 5, LoadData{});
    // The cast is unchecked and relies on ChainProcessor having put a ChainModule into its module
    // field.
    auto* head = static_cast<ChainModule*>(processor.module);
    // Slot 0 switches the head on (1) or off (0). It is set before PublishGrid so that the
    // published grid already holds the value.
    head->SetSlotValue(0, head->editRow[0].type, state.range(0) != 0 ? 1.0f : 0.0f);
    main.PublishGrid();
    TidewellFrame frame;
    frame.noteCount = 4;
    SignalValue value(256);
    value.ToStereo();
    for (auto _ : state)
    {
        // The audio call gets the frame that ProcessFrame returned, not the local one, so the two
        // calls must stay in this order.
        TidewellFrame* out = processor.ProcessFrame(&frame);
        benchmark::DoNotOptimize(processor.ProcessAudio(&value, out));
    }
    state.SetLabel(state.range(0) != 0 ? "enabled" : "disabled");
}
BENCHMARK(BM_ChainHeadStereoBlock)->Arg(1)->Arg(0);

void BM_BrowserInstruments2000(benchmark::State& state)
{
    ambrin::test::ResourceTree home;
    // Declared after home and therefore destroyed before it, so the variable is dealt with while
    // the folder object still exists.
    const ambrin::test::ScopedEnvironment data("XDG_DATA_HOME", home.path.string());
    ChainTestAPI main;
    for (int i = 0; i < 2000; ++i)
    {
        const std::string name = "Instrument " + std::to_string(i);
        // Every third plug-in, 667 in all, shares the category "Loose"; the other 1333 spread over
        // 40 groups, so that 41 lands in "Group 1/x" beside 1.
        main.plugins[0].push_back({name, name, "Q", i % 3 == 0 ? "Loose" : "Group " + std::to_string(i % 40) + "/x"});
    }
    ResourceScan scan;
    scan.Start({}, ambrin::test::EmptyReader());
    // Waiting here keeps the scan's work out of the timed clicks.
    scan.WaitForEnd(10000);
    HeaderPluginSelectorView view(&main, nullptr, ChainPosition{1, 1}, scan);
    view.FillOpeningList();
    // Looked up by label, so the opening list may change its order, but the entry must exist: a
    // miss gives the column's size, one past the last row.
    const int row = static_cast<int>(std::find_if(view.columns[0].begin(), view.columns[0].end(),
                                                  [](const SelectorEntry& e) { return e.label == "INSTRUMENTS"; }) -
                                     view.columns[0].begin());
    for (auto _ : state)
        benchmark::DoNotOptimize(view.ItemClicked(row, 0));
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_BrowserInstruments2000)->Unit(benchmark::kMicrosecond);

void BM_ResourceScan10000Files(benchmark::State& state)
{
    ambrin::test::ResourceTree root;
    // Fifty folders of 200 files. As 50 is even, a folder holds one kind only: file 52 is
    // cab/2/ir52.wav and file 51 is cab/1/ir51.txt.
    for (int i = 0; i < 10000; ++i)
        root.Write("cab/" + std::to_string(i % 50) + "/ir" + std::to_string(i) + (i % 2 == 0 ? ".wav" : ".txt"), "");
    ResourceFolders folders;
    folders.cabinets = (root.path / "cab").string();
    for (auto _ : state)
    {
        // A new scan per iteration, so no pass can reuse the results of the one before.
        ResourceScan scan;
        scan.Start(folders, ambrin::test::EmptyReader());
        scan.WaitForEnd(60000);
        benchmark::DoNotOptimize(scan.Size(ResourceList::Cabinets));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ResourceScan10000Files)->Unit(benchmark::kMillisecond);

void BM_LoopFolders10000Lines(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "/loops/set" + std::to_string(i % 300) + "/take" + std::to_string(i % 7) + "/loop" + std::to_string(i) +
                ".wav\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(LoopFoldersFromText(text));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LoopFolders10000Lines)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
