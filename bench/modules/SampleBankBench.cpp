// The sample-bank readers as a patch load meets them: the built-in Cello text and a generated
// bank of 10,000 regions through the SFZ reader, an EXS instrument of 1,000 zones, and one
// import of a 1 MB bank through an importer script that reads every byte.

#include "modules/instruments/banks/BankImporterSandbox.h"
#include "modules/instruments/banks/ExsReader.h"
#include "modules/instruments/banks/SfzReader.h"
#include "tests/modules/instruments/banks/ExsTestSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

// Each pass starts with an empty group list, so the regions of one parse never pile up on those of
// the last, and building and freeing that list is part of the time.
void BM_ParseSfzCello(benchmark::State& state)
{
    for (auto _ : state)
    {
        SampleGroupList groups;
        ParseSFZ("/Quenby/Cello.sfz", groups);
        benchmark::DoNotOptimize(groups.data());
    }
}
BENCHMARK(BM_ParseSfzCello)->Unit(benchmark::kMicrosecond);

// The text is put together once, ahead of the timed loop, so that only ParseSFZText and its group
// list are measured.
void BM_ParseSfz10000Regions(benchmark::State& state)
{
    std::string text = "<control>\r\ndefault_path=Samples/\r\n";
    for (int g = 0; g < 10; ++g)
    {
        text += "<group> group_label=Layer " + std::to_string(g) + " lovel=" + std::to_string(g * 12) + "\r\n";
        // Each region covers a single key that wraps at 128, so region 300 sits on key 44. The
        // lines also carry a backslash path, spaces around one equals sign, a trailing comment and
        // CRLF ends.
        for (int r = 0; r < 1000; ++r)
            text += "<region> sample=layer" + std::to_string(g) + "\\note_" + std::to_string(r) +
                    ".wav lokey=" + std::to_string(r % 128) + " hikey=" + std::to_string(r % 128) +
                    " pitch_keycenter = " + std::to_string(r % 128) + " loop_start=100 loop_end=40000 // take 2\r\n";
    }
    for (auto _ : state)
    {
        SampleGroupList groups;
        ParseSFZText(text, groups);
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSfz10000Regions)->Unit(benchmark::kMillisecond);

void BM_ParseExs1000Zones(benchmark::State& state)
{
    ambrin::test::ExsWriter w("SOBT");
    for (int g = 0; g < 4; ++g)
        w.Group("Group " + std::to_string(g));
    for (int s = 0; s < 100; ++s)
    {
        const std::string number = std::to_string(s);
        std::string file = "s";
        file += number;
        file += ".aif";
        w.Sample("sample " + number, "/Library/Samples/Strings", 592, file);
    }
    ambrin::test::ExsZone z;
    // One zone object is reused and only these four fields change. The remainders stay inside the
    // 4 groups and 100 samples written above: zone 999 gets key 63, group 3, sample 99 and no
    // loop.
    for (int i = 0; i < 1000; ++i)
    {
        z.keyCenter = 24 + i % 96;
        z.group = i % 4;
        z.sample = i % 100;
        z.loopOn = i % 2 == 0;
        w.Zone(z);
    }
    // Answers true for whatever file it is asked about without looking at the disk, as the sample
    // paths above are made up.
    const SampleFileCheck present = [](const std::string&, const std::string&) { return true; };
    for (auto _ : state)
    {
        SampleGroupList groups;
        benchmark::DoNotOptimize(ParseEXSData(w.bytes.data(), w.bytes.size(), groups, present));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.bytes.size()));
}
BENCHMARK(BM_ParseExs1000Zones)->Unit(benchmark::kMicrosecond);

// Sums every byte of the bank and makes one region per kilobyte.
constexpr const char* kReadEveryByte = R"(
function LoadSamplebank(data, size)
  local regions, sum = {}, 0
  for i = 0, size - 1 do
    sum = sum + data[i]
    if i % 1024 == 1023 then
      regions[#regions + 1] = {pitch_keycenter = sum % 128, lokey = 0, hikey = 127, sample = "/s/" .. i .. ".wav"}
    end
  end
  return { {name = "All", regions} }
end
)";

void BM_ImportMegabyteBank(benchmark::State& state)
{
    // 1,048,576 bytes, from which the script makes 1024 regions. As 31 is odd, the bytes run
    // through all 256 values before repeating; byte 9 is 279 - 256 = 23.
    std::vector<unsigned char> bank(1u << 20);
    for (std::size_t i = 0; i < bank.size(); ++i)
        bank[i] = static_cast<unsigned char>(i * 31);
    for (auto _ : state)
    {
        SampleGroupList groups;
        std::string error;
        // A failed import marks the benchmark as an error with the importer's own message, so a
        // broken script can't pass for a fast one.
        if (!RunSampleBankImporter(kReadEveryByte, bank.data(), bank.size(), groups, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(groups.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bank.size()));
}
BENCHMARK(BM_ImportMegabyteBank)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace ambrin

BENCHMARK_MAIN();
