#pragma once

// The system as the plug-in builds it, without the plug-in processor: the program's module
// table behind the patch loader, the main module API over the engine and its player with the
// output stage, in a VST3 host. Blocks run through the engine as the processor runs them, and
// the MIDI the engine queues for the host is collected with the sample position of its block.
// The user data folder is the caller's business (tests point XDG_DATA_HOME at a temporary one).

#include "engine/api/MotherModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/UmberAmpWiring.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "formats/ArchiveFileTree.h"
#include "patches/loading/InterfacePatches.h"
#include "shell/ModuleFactoryTable.h"
#include "tests/engine/PlayerTestSupport.h"
#include "trackers/BaseTrackerModule.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin::test {

// A note read back from the MIDI stream, in samples from the start.
struct HeardNote
{
    int channel;
    int note;
    std::int64_t onset;
    std::int64_t end; // -1 while still sounding
};

// Reads note-ons and note-offs (a note-on of velocity 0 included) into notes, in onset order.
inline std::vector<HeardNote> NotesOf(const std::vector<std::pair<std::int64_t, juce::MidiMessage>>& midi)
{
    std::vector<HeardNote> notes;
    std::map<std::pair<int, int>, std::size_t> sounding;
    for (const auto& [at, m] : midi)
    {
        const std::pair<int, int> key{m.getChannel(), m.getNoteNumber()};
        if (m.isNoteOn())
        {
            sounding[key] = notes.size();
            notes.push_back({m.getChannel(), m.getNoteNumber(), at, -1});
        }
        else if (m.isNoteOff())
        {
            const auto found = sounding.find(key);
            if (found != sounding.end())
            {
                notes[found->second].end = at;
                sounding.erase(found);
            }
        }
    }
    return notes;
}

struct SystemRig
{
    static constexpr int kVST3Host = 2;
    static constexpr int kBowedStringsEdition = 30;

    // The plug-in of an edition (10 guitar, 17 hexaphonic guitar, 30 bowed strings).
    explicit SystemRig(int editionCode = kBowedStringsEdition) : edition(editionCode)
    {
        InstallModuleFactoryTable();
        owner.engine = &engine;
        engine.AddObserver(player.get());
        engine.actors.push_back(player);
        player->SetOutputStage(stage);
        player->hostPrepared = true;
        patches.sleep = [](int) {}; // no audio thread to wait for: the next block takes the grid
    }

    // The fixed modules, then the edition's small default patch by its name, as the plug-in
    // queues it.
    bool LoadMiniPatch()
    {
        patches.LoadDefaultModules();
        std::string message;
        return patches.LoadPatch("AMBRIN MINI", message);
    }

    // The fixed modules, then the patch text saved as the user's patch "P" and loaded; the
    // loader's message, empty when all went well.
    std::string LoadPatchText(const std::string& text)
    {
        ArchiveFileTree archive;
        archive.WriteFile("P.patch", text.data(), static_cast<std::int32_t>(text.size()));
        archive.CreateTree("P");
        const std::string path = (std::filesystem::path(patches.GetPatchesFolder()) / "P.patch").string();
        if (const std::string error = archive.Save(path); !error.empty())
            return error;
        patches.LoadDefaultModules();
        std::string message;
        if (!patches.LoadPatch(path, message) && message.empty())
            message = "the patch did not load";
        return message;
    }

    // The input module of the loaded patch, as the player holds it; null when there is none.
    BaseTrackerModule* InputModule()
    {
        for (auto& entry : player->processorTable)
            if (const auto processor = std::dynamic_pointer_cast<ModuleHostProcessor>(entry.Get()))
                if (auto* tracker = dynamic_cast<BaseTrackerModule*>(processor->module))
                    return tracker;
        return nullptr;
    }

    std::string NameAt(int slot) const
    {
        const auto p = player->processorTable[slot].Get();
        return p != nullptr ? p->GetName().toStdString() : std::string();
    }

    void Prepare(int rate, int blockSize)
    {
        block = blockSize;
        engine.Prepare(rate, blockSize);
    }

    // One block of the samples at start (silence past their end); the MIDI it queued is kept.
    void RunBlock(const std::vector<float>& x, std::size_t start)
    {
        input.Clear();
        input.count = block;
        MonoBlock* mono = input.ToMono();
        for (int i = 0; i < block; ++i)
            mono->samples[i] = start + std::size_t(i) < x.size() ? x[start + std::size_t(i)] : 0.0f;
        output.count = block;
        engine.ProcessBlock(&input, &output, -1, {}, nullptr, -1);
        juce::MidiMessage m;
        while (engine.midiQueue.Pop(m) == 1)
        {
            ++queued;
            if (keepMidi)
                midi.emplace_back(position, m);
        }
        position += block;
    }

    // The whole signal in blocks.
    void Run(const std::vector<float>& x)
    {
        for (std::size_t start = 0; start < x.size(); start += std::size_t(block))
            RunBlock(x, start);
    }

    const int edition;
    FakeInterface owner;
    MotherModuleAPI api{&owner, ProductInfo{"Ambrin", "3.0.0", kVST3Host, edition, {}}};
    TidewellEngine engine;
    std::shared_ptr<TidewellPlayer> player = std::make_shared<TidewellPlayer>(&engine);
    std::shared_ptr<UmberAmpWiring> stage = std::make_shared<UmberAmpWiring>(&api);
    std::vector<std::string> log;
    InterfacePatches patches{engine, *player, api, [this](const std::string& t) { log.push_back(t); }};

    int block = 256;
    std::int64_t position = 0;
    bool keepMidi = true;    // off where collecting would allocate (benchmarks)
    std::int64_t queued = 0; // messages taken from the queue
    SignalValue input{256};
    StereoBlock output{};
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> midi;
};

} // namespace ambrin::test
