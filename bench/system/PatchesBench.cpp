// Whole patches as the patch loader builds them and the engine runs them: every built-in patch
// (INTRODUCTION, UMBER AMP, AMBRIN MINI, VIRELO MINI, VIRELO HEX MINI, each in its edition)
// and a heavy patch (the bowed tracker; Viduvu, Tube Amp and a generated cabinet in the first
// chain; in the second Sustain holding notes, a Lua script stacking each note with its fifth,
// octave and twelfth up to 16 notes, the Umber Expressor, Chorus and Delay; the Mixer and the
// master chain's Reverb), at 44.1 and 48 kHz in 128- and 256-sample blocks, on a
// sampled violin line and a sampled guitar strum (General MIDI programs 41 and 26, rendered by
// fluidsynth at the start; without it the program says so and stops).
//
// Each row plays its signal through once to warm up and once measured. Per block it takes the
// thread's CPU time (what other processes on a shared machine take stays out of it) and the
// wall time: the CPU per second of audio, the blocks' median, 99th percentile and largest CPU
// time, those two also as shares of the block's duration, the wall time's 99th percentile and
// largest, and the heap calls per block on the audio thread; in 128-sample blocks also the
// 99th percentiles of the blocks that complete an analysis frame and of the others, which
// shows where the worst blocks come from. One table at the end.
//
// The player frames mono values only, so VIRELO HEX MINI's hexaphonic input sees the mono
// signal, as in the plug-in today. The heavy patch's row also gives the most Expressor voices
// that sounded at once.
//
// Arguments: any words filter the rows (a row runs when its label contains every word), e.g.
// `bench_patches HEAVY 48000/128`.

#include "engine/modules/ModuleHostProcessor.h"
#include "modules/umber/expressor/UmberExpressorModule.h"
#include "platform/UserDataFolder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RenderedViolin.h"
#include "tests/system/SystemRig.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

constexpr int kGuitarProgram = 25; // General MIDI 26, steel-string acoustic guitar
constexpr int kExpressorHost = 15; // in the heavy patch

// Every note with its fifth, octave and twelfth, at most 16 notes: the heavy patch's
// Expressor sounds 16 voices from four notes on.
constexpr const char* kStackScript = "function Initialize() end\n"
                                     "local steps = {0, 7, 12, 19}\n"
                                     "function Render(notes)\n"
                                     "  local out = {}\n"
                                     "  for id, n in pairs(notes) do\n"
                                     "    for k, step in ipairs(steps) do\n"
                                     "      if #out < 16 then\n"
                                     "        out[#out + 1] = {nid = id * 4 + k, pitch = n.pitch + step, "
                                     "pressure = n.pressure}\n"
                                     "      end\n"
                                     "    end\n"
                                     "  end\n"
                                     "  return out\n"
                                     "end\n";

// The heavy patch with the stacking script at `script`.
std::string HeavyPatch(const std::string& script)
{
    return "P : Patch\n{\n"
           "   host 1 : Ambrin\n   {\n   }\n"
           "   host 5 : Chain\n   {\n   }\n"
           "   host 6 : Viduvu\n   {\n   }\n"
           "   host 7 : Tube Amp\n   {\n   }\n"
           "   host 8 : \"My Cab (1_12345)\"\n   {\n   }\n"
           "   host 12 : Chain\n   {\n   }\n"
           "   host 13 : Sustain\n   {\n      kind : piano\n      enabled : 1.00\n      release : 1.00\n   }\n"
           "   host 14 : \"" +
           script +
           "\"\n   {\n   }\n"
           "   host 15 : Umber Expressor\n   {\n   }\n"
           "   host 16 : Chorus\n   {\n   }\n"
           "   host 17 : Delay\n   {\n   }\n"
           "   host 26 : Mixer\n   {\n   }\n"
           "   host 27 : Chain\n   {\n   }\n"
           "   host 31 : Reverb\n   {\n   }\n"
           "}";
}

struct Patch
{
    std::string label;
    int edition;
    std::string builtIn; // the built-in patch's name, or empty for `text`
    std::string text;
};

// Chords strummed down six strings every second, each string 15 ms after the one above,
// each note held 0.9 s.
std::vector<PlayedNote> GuitarStrum()
{
    const int chords[][6] = {
        {40, 47, 52, 56, 59, 64}, {45, 52, 57, 61, 64, 69}, {43, 47, 50, 55, 59, 67}, {40, 45, 52, 57, 60, 64}};
    std::vector<PlayedNote> notes;
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < 6; ++s)
            notes.push_back({chords[c][s], 0.2 + 1.0 * c + 0.015 * s, 0.9});
    return notes;
}

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::size_t(double(v.size() - 1) * p)];
}

struct Row
{
    std::string label;
    std::string message; // why the row has no figures
    double cpuMsPerSecond = 0.0;
    double p50 = 0.0, p99 = 0.0, max = 0.0; // CPU per block, microseconds
    double blockUs = 0.0;
    double wallP99 = 0.0, wallMax = 0.0;
    double framedP99 = -1.0, unframedP99 = -1.0; // 128-sample blocks: those that end an analysis frame, the others
    double heapPerBlock = 0.0;
    int voices = -1; // the heavy patch's most Expressor voices at once
};

int ExpressorVoices(const SystemRig& rig)
{
    const auto held = rig.player->processorTable[kExpressorHost].Get();
    const auto* processor = dynamic_cast<const ModuleHostProcessor*>(held.get());
    const auto* module = processor != nullptr ? dynamic_cast<const UmberExpressorModule*>(processor->module) : nullptr;
    return module != nullptr ? int(module->Voices().size()) : -1;
}

Row RunRow(const Patch& patch, int rate, int block, const char* inputName, const std::vector<float>& signal)
{
    Row row;
    row.label = patch.label + " " + std::to_string(rate) + "/" + std::to_string(block) + " " + inputName;
    SystemRig rig(patch.edition);
    rig.keepMidi = false; // emptied as the plug-in processor empties it, only counted
    if (!patch.builtIn.empty())
    {
        rig.patches.LoadDefaultModules();
        std::string message;
        if (!rig.patches.LoadPatch(patch.builtIn, message))
        {
            row.message = "does not load: " + message;
            return row;
        }
    }
    else if (const std::string message = rig.LoadPatchText(patch.text); !message.empty())
    {
        row.message = "does not load: " + message;
        return row;
    }
    rig.Prepare(rate, block);

    const std::size_t blocks = (signal.size() + std::size_t(block) - 1) / std::size_t(block);
    for (std::size_t b = 0; b < blocks; ++b) // warm-up: the signal once through
        rig.RunBlock(signal, b * std::size_t(block));

    std::vector<double> cpu(blocks), wall(blocks), framed, unframed;
    framed.reserve(blocks);
    unframed.reserve(blocks);
    int voices = 0;
    const bool heavy = patch.builtIn.empty();
    AllocationCounter counter;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double start = ThreadSeconds();
        rig.RunBlock(signal, b * std::size_t(block));
        const double end = ThreadSeconds();
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - wallStart;
        cpu[b] = 1e6 * (end - start);
        wall[b] = took.count();
        // A block that leaves no half frame waiting completed one and ran its analysis.
        if (block == 128)
            (rig.player->leftFifo.Ready() == 0 ? framed : unframed).push_back(cpu[b]);
        if (heavy)
            voices = std::max(voices, ExpressorVoices(rig));
    }
    const double heapCalls = double(counter.count());

    double total = 0.0;
    for (const double c : cpu)
        total += c;
    const double audioSeconds = double(blocks * std::size_t(block)) / rate;
    row.cpuMsPerSecond = 1e-3 * total / audioSeconds;
    row.p50 = Percentile(cpu, 0.5);
    row.p99 = Percentile(cpu, 0.99);
    row.max = *std::max_element(cpu.begin(), cpu.end());
    row.blockUs = 1e6 * block / rate;
    row.wallP99 = Percentile(wall, 0.99);
    row.wallMax = *std::max_element(wall.begin(), wall.end());
    row.heapPerBlock = heapCalls / double(blocks);
    if (!framed.empty() && !unframed.empty())
    {
        row.framedP99 = Percentile(framed, 0.99);
        row.unframedP99 = Percentile(unframed, 0.99);
    }
    row.voices = heavy ? voices : -1;
    return row;
}

bool Wanted(const std::string& label, const std::vector<std::string>& words)
{
    for (const std::string& w : words)
        if (label.find(w) == std::string::npos)
            return false;
    return true;
}

void PrintTable(const std::vector<Row>& rows)
{
    std::printf("\n%-36s %8s %8s %8s %8s %6s %6s %9s %9s %7s %8s %8s\n", "patch rate/block input", "CPU ms/s", "p50 us",
                "p99 us", "max us", "p99 %", "max %", "wall p99", "wall max", "heap/bl", "frame %", "other %");
    for (const Row& r : rows)
    {
        if (!r.message.empty())
        {
            std::printf("%-36s %s\n", r.label.c_str(), r.message.c_str());
            continue;
        }
        std::printf("%-36s %8.2f %8.1f %8.1f %8.1f %6.1f %6.1f %9.1f %9.1f %7.3f", r.label.c_str(), r.cpuMsPerSecond,
                    r.p50, r.p99, r.max, 100.0 * r.p99 / r.blockUs, 100.0 * r.max / r.blockUs, r.wallP99, r.wallMax,
                    r.heapPerBlock);
        if (r.framedP99 >= 0.0)
            std::printf(" %8.1f %8.1f", 100.0 * r.framedP99 / r.blockUs, 100.0 * r.unframedP99 / r.blockUs);
        if (r.voices >= 0)
            std::printf("  (up to %d voices)", r.voices);
        std::printf("\n");
    }
    std::printf("\nCPU: the audio thread's CPU time; p50/p99/max per block after a warm-up pass; %% of the "
                "block's duration; wall: elapsed time per block;\nframe/other: p99 of the 128-sample blocks that "
                "complete an analysis frame and of the others, %% of the block.\n");
}

} // namespace

} // namespace ambrin

int main(int argc, char** argv)
{
    using namespace ambrin;
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (!ViolinRendererAvailable())
    {
        std::printf("fluidsynth or the sound font %s is not installed: nothing to play\n", kGeneralMidiSoundFont);
        return 0;
    }
    char folderName[] = "/tmp/ambrin-bench-XXXXXX";
    if (mkdtemp(folderName) == nullptr)
    {
        std::printf("no temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = folderName;
    setenv("XDG_DATA_HOME", folderName, 1); // preferences the fixed modules write
    setenv("OMP_NUM_THREADS", "1", 1);      // fluidsynth renders on one thread, none left spinning
    const std::filesystem::path script = std::filesystem::path(GetUserDataFolder("Lua")) / "Stack16.lua";
    std::filesystem::create_directories(script.parent_path());
    if (FILE* out = std::fopen(script.string().c_str(), "w"))
    {
        std::fputs(kStackScript, out);
        std::fclose(out);
    }
    const Patch patches[] = {
        {"INTRODUCTION", 30, "INTRODUCTION", {}},       {"UMBER AMP", 30, "UMBER AMP", {}},
        {"AMBRIN MINI", 30, "AMBRIN MINI", {}},         {"VIRELO MINI", 10, "VIRELO MINI", {}},
        {"VIRELO HEX MINI", 17, "VIRELO HEX MINI", {}}, {"HEAVY", 30, {}, HeavyPatch(script.string())},
    };

    std::vector<Row> rows;
    for (const int rate : {44100, 48000})
    {
        const std::vector<std::pair<const char*, std::vector<float>>> inputs = {
            {"violin", RenderViolin(ViolinLine(), rate, folder)},
            {"guitar", RenderInstrument(kGuitarProgram, GuitarStrum(), {}, rate, folder, "guitar")},
        };
        for (const Patch& patch : patches)
            for (const int block : {128, 256})
                for (const auto& [name, signal] : inputs)
                {
                    const std::string label =
                        patch.label + " " + std::to_string(rate) + "/" + std::to_string(block) + " " + name;
                    if (!Wanted(label, words))
                        continue;
                    if (signal.empty())
                    {
                        rows.push_back({label, "the input does not render"});
                        continue;
                    }
                    rows.push_back(RunRow(patch, rate, block, name, signal));
                    std::fprintf(stderr, "%s done\n", label.c_str());
                }
    }
    PrintTable(rows);
    std::filesystem::remove_all(folder);
    return 0;
}
