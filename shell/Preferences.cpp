/*
 * Loads the user's preference files into one Preferences record, copies part of it into the skin
 * record, and writes the input settings and directories back. ReadPreferenceFiles runs the readers
 * in a fixed order; a reader changes a value only when it finds a matching entry, so start values
 * survive a missing one. ApplyToSkin carries over the style and the input settings, while the
 * directories and the remote display flag stay in the record.
 */
#include "shell/Preferences.h"

#include "engine/api/ModuleAPI.h"
#include "formats/ByteBuffer.h"
#include "formats/MotherFileTree.h"
#include "formats/NotationValues.h"
#include "shell/InterfaceLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ambrin {

namespace {

// The entries of a file's top-level block, when its type word is exactly typeWord and the
// block holds at least one entry; null otherwise.
const NotationNode* TypedBlock(const NotationNode* file, std::string_view typeWord)
{
    if (file == nullptr || file->typeWord != typeWord || file->count() == 0)
        return nullptr;
    return file;
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The nearest integer to value × 20, halves up, inside 32 bits (0 for a value that is no number).
std::int32_t Twentieths(float value)
{
    // For example 0.33 gives 6.6 + 0.5 = 7.1 and so 7, which loads again as 0.35; -0.125 gives
    // -2.5 + 0.5 and so -2.
    const double scaled = std::floor(static_cast<double>(value) * 20.0 + 0.5);
    // Must come before the clamp, which lets NaN through, and converting NaN to an integer is
    // undefined. Infinities do reach the clamp and end at a limit.
    if (std::isnan(scaled))
        return 0;
    constexpr auto lowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto highest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(scaled, lowest, highest));
}

} // namespace

void ReadInputPreferences(const NotationNode* file, InputPreferences& input)
{
    if (file == nullptr)
        return;
    for (const auto& entry : file->children)
    {
        if (entry->text == "input gain")
        {
            // An entry that is present but unreadable sets the gain to 0, while a missing one
            // leaves it alone. A text of 13 gives 0.65; 50 gives 2.5 and is clamped to 1.
            const std::int32_t twentieths = NotationTextToInt(GetEntryValue(entry.get())).value_or(0);
            input.inputGain = std::clamp(static_cast<float>(twentieths) / 20.0f, 0.0f, 1.0f);
        }
        else if (entry->text == "gate")
            input.gate = static_cast<float>(NotationTextToDouble(GetEntryValue(entry.get())));
    }
}

// Folders already in the map that the file does not name are kept.
void ReadDirectoryPreferences(const NotationNode* file, std::map<std::string, std::string>& directories)
{
    if (const NotationNode* block = TypedBlock(file, "Directories"))
        for (const auto& entry : block->children)
            directories[entry->text] = GetEntryValue(entry.get());
}

void ReadStylePreferences(const NotationNode* file, DisplayStyle& style)
{
    const NotationNode* block = TypedBlock(file, "Style");
    if (block == nullptr)
        return;
    for (const auto& entry : block->children)
    {
        if (entry->text != "depth")
            continue;
        const std::string depth = GetEntryValue(entry.get());
        if (depth == "default")
            style = kDefaultDisplayStyle;
        else if (depth == "flat")
            style = kFlatDisplayStyle;
    }
}

void ApplyEditionStyle(std::string_view productName, DisplayStyle& style)
{
    if (productName != "Virelo Desk")
        return;
    style.flags[1] = 1;
    style.flags[2] = 1;
    style.styleEnabled = 0;
}

void ApplyToSkin(const Preferences& values, HostSettings& skin)
{
    skin.first = values.style.flags[0];
    skin.flatStyle = values.style.flags[1];
    skin.lockedStyle = values.style.flags[2];
    // Writes five floats, so styleLevels must have room for that many.
    std::copy(values.style.levels.begin(), values.style.levels.end(), skin.styleLevels);
    skin.styleEnabled = values.style.styleEnabled;
    skin.inputGain = values.input.inputGain;
    skin.gate = values.input.gate;
}

// Can switch the flag on but never off; a value already true stays.
void ReadNetworkPreferences(const NotationNode* file, std::string_view productName, bool& remoteDisplay)
{
    const NotationNode* block = TypedBlock(file, "Server");
    if (block == nullptr || EndsWith(productName, " Remote"))
        return;
    for (const auto& entry : block->children)
        if (entry->text == "name")
            remoteDisplay = true;
}

void ReadPreferenceFiles(std::string_view productName, Preferences& values)
{
    const std::shared_ptr<FileTree> folder = MakeUserFileTree("Preferences");
    // The parsed file lives until the end of each statement below, long enough for its reader,
    // which keeps copies and no pointer into the tree.
    const auto read = [&folder](const char* name) { return folder != nullptr ? folder->ReadNotation(name) : nullptr; };
    ReadInputPreferences(read("virelo 3.txt").get(), values.input);
    ReadDirectoryPreferences(read("directories.txt").get(), values.directories);
    ReadStylePreferences(read("style.txt").get(), values.style);
    // Has to follow the style file, whose depth entry replaces the whole style and would undo the
    // edition's flags and switch.
    ApplyEditionStyle(productName, values.style);
    ReadNetworkPreferences(read("network.txt").get(), productName, values.remoteDisplay);
}

std::string InputPreferencesText(const InputPreferences& input)
{
    ByteBuffer text;
    text.AppendString("virelo 3 : Virelo 3");
    text.AppendString("\n");
    text.AppendString("{");
    text.AppendString("\n");
    text.AppendIntLine("input gain : ", Twentieths(input.inputGain));
    text.AppendFloatLine("gate : ", input.gate);
    text.AppendString("}");
    text.AppendString("\n");
    return RenderStateText(text);
}

// The path must stay the one ReadPreferenceFiles reads, or saved settings would not come back.
std::string SaveInputPreferences(const InputPreferences& input)
{
    return WriteUserTextFile("Preferences/virelo 3.txt", InputPreferencesText(input));
}

std::string SaveDirectoryPreferences(std::map<std::string, std::string>& directories)
{
    return WriteUserTextFile("Preferences/directories.txt", DirectoriesFileText(directories));
}

} // namespace ambrin
