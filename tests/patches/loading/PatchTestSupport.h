#pragma once

// Processors with scripted names and state, and a recording module factory, for the tests of
// the plug-in manager, the module slots, the patch writer and patch loading.

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"
#include "patches/loading/InterfacePatches.h"
#include "patches/loading/PluginManager.h"
#include "tests/engine/PlayerTestSupport.h"
#include "tests/formats/NotationDump.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ambrin::test {

// Destructions of StateProcessors on a thread that must never destroy them (the audio
// thread of a concurrency test).
inline std::atomic<std::thread::id> forbiddenDestructionThread{};
inline std::atomic<int> destructionsOnForbiddenThread{0};

// A processor named by the test. Its state is the notation entries of its saved text
// ("gain : 0.50" and so on, one fragment per line); LoadState keeps the loaded entries as
// text again, so a processor loaded from a patch saves what it was given. Optionally writes a
// file into the patch's module-file tree.
class StateProcessor : public ScriptedTestProcessor
{
public:
    explicit StateProcessor(const juce::String& name_) : ScriptedTestProcessor(name_) {}
    ~StateProcessor() override
    {
        if (destroyedOn != nullptr)
            *destroyedOn = std::this_thread::get_id();
        if (std::this_thread::get_id() == forbiddenDestructionThread.load())
            ++destructionsOnForbiddenThread;
    }

    bool SaveState(StateTextOutput& output, FileTree* files) override
    {
        if (lines.empty() && fileName.empty())
            return false;
        for (const auto& [key, value] : lines)
            output.buffer->AppendTextLine((key + " : ").c_str(), value.c_str());
        if (!fileName.empty() && files != nullptr)
        {
            files->WriteFile(fileName, fileBytes.data(), static_cast<std::int32_t>(fileBytes.size()));
            output.buffer->AppendQuotedLine("file : ", fileName.c_str());
        }
        return true;
    }

    bool LoadState(const LoadData& data) override
    {
        ++loads;
        lastFileTree = data.fileTree;
        if (data.stateTree == nullptr)
            return acceptsState;
        for (const auto& child : data.stateTree->children)
        {
            const std::string value = GetEntryValue(child.get(), false);
            if (child->text == "file" && data.fileTree != nullptr)
            {
                fileName = StripQuotes(value);
                ByteBuffer bytes;
                data.fileTree->ReadFile(fileName, bytes);
                fileBytes.assign(bytes.data(), bytes.data() + bytes.length());
            }
            else
                lines.emplace_back(child->text, value);
        }
        return acceptsState;
    }

    std::vector<std::pair<std::string, std::string>> lines;
    std::string fileName;
    std::string fileBytes;
    bool acceptsState = true;
    int loads = 0;
    FileTree* lastFileTree = nullptr;
    std::thread::id* destroyedOn = nullptr;
};

// What the interface timer does on the message thread each tick: the player lets go of the
// retired references the audio thread can no longer hold, then the keep-alive list's last
// processor is destroyed here when nothing else refers to it. True when one was destroyed.
inline bool ReleaseOneUnusedProcessor(TidewellPlayer& player)
{
    player.ReleaseRetiredProcessors();
    std::shared_ptr<Processor2> unused = player.engine->TakeUnusedProcessor();
    const bool released = unused != nullptr;
    unused.reset();
    return released;
}

// One call the recording factory received.
struct FactoryCall
{
    std::string name;
    std::string format;
    std::string file;
    int hostIndex;
    std::string stateText; // the state tree's entries as "name=value;" pairs
    std::string stateDump; // DumpNotation of the state tree
    bool hadTree;
    FileTree* fileTree;
    bool placeBusy; // the host's module place was busy during the call
};

// A module factory that builds a StateProcessor named after the description (its name, else
// its file or identifier) and loads the state into it, as the module constructors do; names
// listed in missing fail as a module not built yet does.
struct RecordingFactory
{
    std::vector<FactoryCall> calls;
    std::vector<std::string> missing;
    TidewellPlayer* player = nullptr; // when set, the calls record whether the place was busy

    PluginManager::ModuleFactory Function()
    {
        return [this](ModuleAPI&, TidewellEngine&, const juce::PluginDescription& d, const LoadData& state,
                      int hostIndex, juce::String& error) -> std::unique_ptr<Processor2> {
            std::string text;
            if (state.stateTree != nullptr)
                for (const auto& child : state.stateTree->children)
                    text += child->text + "=" + GetEntryValue(child.get(), true) + ";";
            const bool busy = player != nullptr && hostIndex < TidewellPlayer::kModulePlaces &&
                              player->modulePlaces[hostIndex].busy.load();
            calls.push_back({d.name.toStdString(), d.pluginFormatName.toStdString(), d.fileOrIdentifier.toStdString(),
                             hostIndex, text, DumpNotation(state.stateTree), state.stateTree != nullptr, state.fileTree,
                             busy});
            const juce::String name = d.name.isNotEmpty() ? d.name : d.fileOrIdentifier;
            for (const std::string& m : missing)
                if (name == juce::String(m))
                {
                    error = "The " + name + " module isn't available yet.";
                    return nullptr;
                }
            auto p = std::make_unique<StateProcessor>(name);
            p->LoadState(state);
            p->loads = 0;
            return p;
        };
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const FactoryCall& c : calls)
            out.push_back(c.name.empty() ? c.file : c.name);
        return out;
    }
};

// The patch operations on a player rig: a recording factory, a counter of module ids of
// their own (from 3333), the log lines and the waits recorded instead of slept.
struct InterfaceRig
{
    explicit InterfaceRig(bool withStage = false) : rig(withStage)
    {
        factory.player = rig.player.get();
        patches.factory = factory.Function();
        patches.moduleIds = &ids;
        patches.sleep = [this](int ms) { sleeps.push_back(ms); };
    }

    std::int32_t IdAt(int slot) const { return rig.player->modulePlaces[slot].moduleId.load(); }
    // The tree as module ids replaced by the slots that hold them ("-" for 0), chains in [].
    std::string TreeBySlots(const ModuleTreeNode& node) const
    {
        std::string out;
        for (const ModuleTreeNode& child : node.children)
        {
            if (!out.empty())
                out += " ";
            if (child.moduleId == 0 && !child.children.empty())
            {
                out += "[" + TreeBySlots(child) + "]";
                continue;
            }
            const ModuleSlotRecord* place = rig.player->FindModuleSlot(child.moduleId);
            out += place != nullptr ? std::to_string(place - rig.player->modulePlaces) : "-";
        }
        return out;
    }
    std::string Tree() const { return TreeBySlots(rig.player->moduleTree); }

    std::string NameAt(int slot) const
    {
        const auto p = rig.player->processorTable[slot].Get();
        return p != nullptr ? p->GetName().toStdString() : std::string();
    }

    PlayerRig rig;
    RecordingFactory factory;
    ModuleIdCounter ids;
    std::vector<std::string> log;
    std::vector<int> sleeps;
    InterfacePatches patches{rig.engine, *rig.player, rig.services, [this](const std::string& t) { log.push_back(t); }};
    TidewellPlayer& player = *rig.player;
};

} // namespace ambrin::test
