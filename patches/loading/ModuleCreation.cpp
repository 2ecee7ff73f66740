// The module factory of patches: module names in their forms to a plug-in description and a
// state, handed to the plug-in manager, and the registration of the new module in its place.

#include "patches/loading/InterfacePatches.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/player/TidewellEngine.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "formats/Notation.h"
#include "formats/TextCase.h"
#include "patches/loading/ModuleSlots.h"

#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ambrin {

namespace {

constexpr int kPanelParametersPerColumn = 4;

// Where needle first occurs in text, ASCII letter case ignored; npos when it does not.
std::size_t FindIgnoringCase(std::string_view text, std::string_view needle)
{
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    {
        std::size_t j = 0;
        while (j < needle.size() && LowerAscii(text[i + j]) == LowerAscii(needle[j]))
            ++j;
        if (j == needle.size())
            return i;
    }
    return std::string::npos;
}

bool StartsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// An entry "key : <quoted value>" as the notation reader makes it: the value a word node
// that keeps its quotes. Built directly rather than parsed from joined text, so that a value
// holding a double quote stays one value instead of adding entries.
std::unique_ptr<NotationNode> QuotedEntry(const std::string& key, const std::string& value)
{
    auto entry = std::make_unique<NotationNode>(NotationNode::kEntry, key);
    entry->Append(std::make_unique<NotationNode>(NotationNode::kWord, "\"" + value + "\""));
    return entry;
}

// The digits of a text as an unsigned number; empty when it does not fit max (an empty text
// counts as 0).
std::optional<std::uint64_t> DigitsValue(const juce::String& digits, std::uint64_t max)
{
    std::uint64_t value = 0;
    for (const juce::juce_wchar c : digits)
    {
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (max - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// What a name turns into before the hand-over.
struct ModuleRequestOfName
{
    juce::PluginDescription description;
    std::unique_ptr<NotationNode> overrideTree; // replaces the caller's state tree when set
    juce::String recordName;                    // the place's name on success; empty: the processor's
    bool busy = false;                          // the place shows busy during the hand-over
};

} // namespace

ModuleIdCounter& ModuleIdCounter::Process() noexcept
{
    static ModuleIdCounter counter;
    return counter;
}

std::string InterfacePatches::CreateModule(int slot, const std::string& name, const LoadData& state, bool resetSlot)
{
    if (slot < 0 || slot >= TidewellPlayer::kTableSize)
        return "No host";
    if (name == "MPE Guitar")
        return {};
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);

    ModuleSlotRecord* place = slot < TidewellPlayer::kModulePlaces ? &player.modulePlaces[slot] : nullptr;
    auto resetPlace = [place] {
        if (place == nullptr)
            return;
        place->moduleId.exchange(0);
        place->processorIndex.exchange(0);
        place->name = {};
        place->busy.exchange(false);
        place->panelStyle = PanelStyle();
    };
    resetPlace();

    // Sampler group forms: the bank file and the group it is to play.
    std::string file = name;
    std::unique_ptr<NotationNode> groupTree;
    for (const char* bank : {".exs", ".sfz"})
    {
        const std::size_t at = FindIgnoringCase(name, std::string(bank) + "/");
        if (at == std::string::npos)
            continue;
        file = name.substr(0, at) + bank;
        // { layer0 : { group : "<group>" } }
        groupTree = std::make_unique<NotationNode>(NotationNode::kBlockHolder, "");
        auto layer = std::make_unique<NotationNode>(NotationNode::kEntry, "layer0");
        layer->Append(QuotedEntry("group", name.substr(at + 5)));
        groupTree->Append(std::move(layer));
        break;
    }

    if (resetSlot || file.empty())
        ClearModuleSlot(player, slot, resetSlot);
    if (file.empty())
        return {};

    const juce::String fileText = juce::String::fromUTF8(file.c_str());
    const juce::String nameText = juce::String::fromUTF8(name.c_str());
    ModuleRequestOfName request;
    juce::PluginDescription& d = request.description;
    auto builtIn = [&d](const char* identifier) {
        d.pluginFormatName = "Built-in";
        d.fileOrIdentifier = identifier;
    };
    juce::PluginDescription skin;

    if (EndsWithIgnoringCase(file, ".dylib") || EndsWithIgnoringCase(file, ".so"))
    {
        d.pluginFormatName = "Orvalis";
        d.fileOrIdentifier = fileText;
        request.busy = true;
    }
    else if (EndsWithIgnoringCase(file, ".sfz") || EndsWithIgnoringCase(file, ".exs"))
    {
        d.pluginFormatName = "SFZ";
        d.fileOrIdentifier = fileText;
        request.overrideTree = std::move(groupTree);
        request.busy = true;
    }
    else if (EndsWithIgnoringCase(file, ".stereo"))
    {
        d.pluginFormatName = "ROAM";
        d.fileOrIdentifier = fileText;
        request.busy = true;
    }
    else if (engine.FindPluginDescription(1, nameText, skin) && skin.pluginFormatName == "Skin")
        d = skin;
    else if (StartsWith(name, "Backing:"))
    {
        const juce::String path = nameText.substring(8);
        if (!path.startsWithChar('~') && !path.startsWithChar('/'))
            return "Backing track loading with no file!";
        builtIn("Backing Track");
        const std::string folder = juce::File(path).getParentDirectory().getFullPathName().toStdString();
        request.overrideTree = std::make_unique<NotationNode>(NotationNode::kBlockHolder, "");
        request.overrideTree->Append(QuotedEntry("file", path.toStdString()));
        request.overrideTree->Append(QuotedEntry("folder", folder));
        request.recordName = nameText;
    }
    else if (StartsWith(name, "Reverb:") || StartsWith(name, "Cabinet:"))
    {
        const bool reverb = StartsWith(name, "Reverb:");
        builtIn(reverb ? "Reverb" : "Cabinet");
        request.overrideTree = std::make_unique<NotationNode>(NotationNode::kBlockHolder, "");
        request.overrideTree->Append(QuotedEntry("file", name.substr(reverb ? 7 : 8)));
        request.recordName = nameText;
    }
    else
    {
        // A generated built-in shown as "<label> (<kind>_<seed>)".
        bool seeded = false;
        if (nameText.endsWithChar(')'))
        {
            const juce::String label = nameText.upToFirstOccurrenceOf(" (", false, false);
            const juce::String code = nameText.fromFirstOccurrenceOf("(", false, false).dropLastCharacters(1);
            if (code.containsOnly("0123456789_"))
            {
                const auto kind = DigitsValue(code.upToFirstOccurrenceOf("_", false, false), INT_MAX);
                const auto seed = DigitsValue(code.fromFirstOccurrenceOf("_", false, false), INT64_MAX);
                if (kind && seed && *kind != 0 && *seed != 0)
                {
                    d.name = label;
                    d.pluginFormatName = "Built-in";
                    d.fileOrIdentifier = juce::String(static_cast<juce::int64>(*kind)) + "_" +
                                         juce::String(static_cast<juce::int64>(*seed));
                    request.recordName = label;
                    seeded = true;
                }
            }
        }
        if (!seeded && !engine.FindPluginDescription(0, nameText, d) && !engine.FindPluginDescription(1, nameText, d))
            d.fileOrIdentifier = nameText;
        request.busy = true;
    }

    LoadData handed = state;
    if (request.overrideTree != nullptr)
        handed.stateTree = request.overrideTree.get();
    if (place != nullptr && request.busy)
        place->busy.exchange(true);

    const juce::String error = PluginManager::CreatePluginModule(player, slot, api, d, handed, factory);
    if (error.isNotEmpty())
    {
        if (place != nullptr)
            place->busy.exchange(false);
        return error.toStdString();
    }

    const std::shared_ptr<Processor2> processor = player.processorTable[slot].Get();
    if (processor == nullptr)
    {
        resetPlace();
        return {};
    }
    if (place != nullptr)
    {
        // The index before the id: a lookup that finds the id finds the module's entry.
        place->processorIndex.exchange(slot);
        place->panelStyle = processor->GetPanelStyle(slot, kPanelParametersPerColumn);
        place->name = request.recordName.isNotEmpty() ? request.recordName : processor->GetName();
        place->moduleId.exchange(moduleIds->Take());
        place->busy.exchange(false);
    }
    return {};
}

} // namespace ambrin
