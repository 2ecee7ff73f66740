// The hosted plug-in state text of ExternalVSTModule (and so of the MIDI output module): the
// module's MIDI settings, source slots, knob bindings with labels and values, and the
// plug-in's own state as a file of the patch or, in a patch shared as text, inline.

#include "midi/ExternalVSTModule.h"

#include "engine/core/LoadData.h"
#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "formats/NotationValues.h"
#include "platform/Base64Block.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ambrin {

namespace {

constexpr std::size_t kInlineStateBytes = 100;
constexpr std::size_t kStateFileNameLimit = 100;
constexpr const char* kTooLargeToShare = "Cannot share patch which contains external plugins";

// SaveState writes and LoadState matches these names by index, name i standing for slot
// kVelocitySlot + i, so their order must follow the slots.
constexpr const char* kSourceNames[] = {"strike", "pressure", "cc74", "glide"}; // slots 2 to 5

// The integer an entry's value begins with; 0 when it has none (or is no single value).
int IntValue(const NotationNode* entry) { return NotationTextToInt(GetEntryValue(entry)).value_or(0); }

// The integer of the first child named key, when its value begins with one.
std::optional<int> IntChild(const NotationNode* node, std::string_view key)
{
    // An absent child and a value without a leading integer both give no result. A fallback of 0,
    // as in IntValue, would not do for bindings, since 0 is a valid parameter index.
    const NotationNode* child = FindChildNode(node, key);
    if (child == nullptr)
        return std::nullopt;
    return NotationTextToInt(GetEntryValue(child));
}

bool EndsWith(std::string_view text, std::string_view suffix) noexcept
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void Line(ByteBuffer& b, const char* text)
{
    b.AppendString(text);
    b.AppendString("\n");
}

} // namespace

bool ExternalVSTModule::SaveState(StateTextOutput& output, FileTree* tree)
{
    if (output.buffer == nullptr)
        return true;
    ByteBuffer& b = *output.buffer;
    const bool midi = showFormatRow;
    if (midi)
    {
        const bool legacy = processor->IsLegacy();
        b.AppendTextLine("mode : ", processor->mpe.load() ? "MPE" : legacy ? "legacy" : "multichannel");
        b.AppendIntLine("bendrange : ", processor->bendRange.load());
        b.AppendIntLine("channelpressure : ", processor->pressureMode.load());
        if (legacy && editRow != nullptr)
        {
            // A cable is saved as a connection, because a number would freeze whatever it delivers
            // at this moment. Any other slot type is reduced to its current channel number.
            if (editRow[kChannelSlot].type == SlotType::Cable)
                SaveSlotState(output, "midi channel", kChannelSlot);
            else
            {
                const double v =
                    ParameterSlot::Evaluate(&editRow[kChannelSlot], static_cast<float>(api.GetTransport().beatClock));
                // Maps 0..1 to channels 1..16: 0.2 gives floor(3.5) + 1 = 4. The wide clamp keeps
                // the cast within int range, but NaN passes through it and is therefore tested on
                // the next line.
                const double channel = std::clamp(std::floor(v * 15.0 + 0.5), -1000.0, 1000.0) + 1.0;
                b.AppendIntLine("midi channel : ", std::isnan(channel) ? 1 : static_cast<int>(channel));
            }
        }
        SaveSlotState(output, "enable", kOnSlot);
        for (int i = 0; i < 4; ++i)
            SaveSlotState(output, kSourceNames[i], kVelocitySlot + i);
    }

    Line(b, "widgets :");
    Line(b, "{");
    for (int k = 0; k < kModuleKnobs; ++k)
    {
        const std::string name = "knob" + std::to_string(k);
        b.AppendString(name.c_str());
        b.DropLastByte();
        Line(b, " : Knob");
        Line(b, "{");
        const KnobWidget* knob = knobs[k].get();
        // A knob without a widget or label still gets its block, only an empty one. LoadWidgets
        // finds knobs by position, so leaving a block out would shift the later knobs down.
        if (knob != nullptr && !knob->label.empty())
        {
            // One integer holds both kinds of binding: 0 and up is a parameter index, while a
            // controller is stored negated, so -74 is written as "cc : 74". Other negative values
            // write neither line.
            const int binding = processor->knobBindings[static_cast<std::size_t>(k)].load();
            if (IsControllerBinding(binding))
                b.AppendIntLine("cc : ", -binding);
            else if (binding >= 0)
                b.AppendIntLine("parameter : ", binding);
            b.AppendQuotedLine("label : ", knob->label.c_str());
            SaveSlotState(output, "value", kFirstKnobSlot + k);
        }
        Line(b, "}");
    }
    Line(b, "}");

    if (plugin == nullptr)
        return true;
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    if (state.getSize() == 0)
        return true;
    // The host index keeps the files of several modules in one patch apart, and the ".bin" ending
    // is what LoadState uses to tell a file name from inline data.
    const std::string fileName = "plugin " + std::to_string(api.GetHostIndex()) + ".bin";
    // With a tree the state becomes a file, and its name is written only if the file was, so the
    // text does not point at a failed write. Without a tree, up to 100 bytes go inline. A larger
    // state is left out with a message, and the save still reports success.
    if (tree != nullptr)
    {
        if (tree->WriteFile(fileName, state.getData(), static_cast<std::int32_t>(state.getSize())))
            b.AppendQuotedLine("state : ", fileName.c_str());
    }
    else if (state.getSize() <= kInlineStateBytes)
        b.AppendQuotedLine("state : ", state.toBase64Encoding().toRawUTF8());
    else
        api.SetMessage(kTooLargeToShare);
    return true;
}

bool ExternalVSTModule::LoadState(const LoadData& data)
{
    const NotationNode* root = data.stateTree;
    if (root == nullptr)
        return false;

    // The plug-in's state is applied ahead of the loop below, wherever it stands in the text, so
    // slot values and knob bindings are loaded after it.
    if (const NotationNode* state = FindChildNode(root, "state"); state != nullptr && state->count() == 1)
    {
        // The quotes are kept here so that the test below can require a properly quoted value;
        // anything else is ignored.
        const std::string quoted = GetEntryValue(state, false);
        if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"')
        {
            const std::string text = quoted.substr(1, quoted.size() - 2);
            // Short text ending in ".bin" is a file name and all other text is decoded as inline
            // data. A file name without a file tree is passed over, and the rest of the patch
            // still loads.
            if (text.size() < kStateFileNameLimit && EndsWith(text, ".bin"))
            {
                if (data.fileTree != nullptr)
                {
                    ByteBuffer bytes;
                    // The name comes from the patch text, so it is checked before any read. A name
                    // outside the tree becomes the error message, and the plug-in keeps its
                    // current state.
                    const std::string error = IsNameInsideTree(text) ? data.fileTree->ReadFile(text, bytes)
                                                                     : "Name outside the file tree: " + text;
                    if (!error.empty())
                        api.SetMessage(error);
                    else if (plugin != nullptr)
                        plugin->setStateInformation(bytes.data(), bytes.length());
                }
            }
            else
            {
                juce::MemoryBlock decoded;
                if (DecodeBase64Block(text, decoded) && plugin != nullptr)
                    plugin->setStateInformation(decoded.getData(), static_cast<int>(decoded.getSize()));
            }
        }
    }

    // Entries are taken in text order, so a repeated setting overwrites the earlier one. Names
    // that match nothing are skipped, and settings missing from the text keep their present
    // values.
    for (const auto& owned : root->children)
    {
        const NotationNode* entry = owned.get();
        const std::string& name = entry->text;
        if (name == "mode")
        {
            const std::string mode = GetEntryValue(entry);
            // MPE sets both flags because it also needs a channel per note. "legacy", or any word
            // not known here, clears both.
            processor->mpe.store(mode == "MPE");
            processor->multiChannel.store(mode == "MPE" || mode == "multichannel");
        }
        else if (name == "bendrange")
            processor->bendRange.store(std::clamp(IntValue(entry), 0, 48));
        else if (name == "channelpressure")
            processor->pressureMode.store(std::clamp(IntValue(entry), 0, 2));
        else if (name == "midi channel")
        {
            if (entry->typeWord == "Cable")
            {
                const int host = ReadIntChild(entry, "host", -1);
                const int parameter = ReadIntChild(entry, "parameter", -1);
                if (host >= 0 && parameter >= 0)
                    api.ConnectSlot(host, parameter, api.GetHostIndex(), kChannelSlot);
            }
            else if (editRow != nullptr)
            {
                // The inverse of the mapping in SaveState: channel 10 gives 9 / 15 = 0.6, which
                // saves as 10 again. A value without an integer reads as 0, and the clamp turns
                // that into channel 1.
                const float v = static_cast<float>(IntValue(entry) - 1) / 15.0f;
                SetSlotValue(kChannelSlot, editRow[kChannelSlot].type, std::clamp(v, 0.0f, 1.0f));
            }
        }
        else if (name == "enable" && editRow != nullptr)
            LoadSlotState(entry, kOnSlot, editRow[kOnSlot]);
        else if (name == "widgets")
            LoadWidgets(entry);
        else if (editRow != nullptr)
            for (int i = 0; i < 4; ++i)
                if (name == kSourceNames[i])
                    LoadSlotState(entry, kVelocitySlot + i, editRow[kVelocitySlot + i]);
    }
    return true;
}

void ExternalVSTModule::LoadWidgets(const NotationNode* block)
{
    if (const NotationNode* width = FindChildNode(block, "Width"))
        panelWidth = std::clamp(IntValue(width), 2, 8);

    // The position in the block decides the knob: child i fills knobs[i] and the slot
    // kFirstKnobSlot + i, whatever name the child carries.
    for (int i = 0; i < block->count() && i < kModuleKnobs; ++i)
    {
        const NotationNode* child = block->child(i);
        // An empty knob block is a knob place that was never bound: it stays a place-holder.
        if (child->typeWord != "Knob" || child->count() == 0)
            continue;
        auto widget = std::make_unique<KnobWidget>(std::string(StripQuotes(GetNotationValue(child, "label", false))));
        if (const NotationNode* layout = FindChildNode(child, "Layout"))
        {
            // A missing coordinate becomes 0, and the clamp keeps each one within 0..1.
            const auto coordinate = [layout](const char* key) {
                return static_cast<float>(std::clamp(ReadDecimalChild(layout, key, 0.0), 0.0, 1.0));
            };
            widget->x = coordinate("x");
            widget->y = coordinate("y");
            widget->w = coordinate("w");
            widget->h = coordinate("h");
        }
        const int slot = kFirstKnobSlot + i;
        if (const NotationNode* value = FindChildNode(child, "value"); value != nullptr && editRow != nullptr)
            LoadSlotState(value, slot, editRow[slot]);
        std::atomic<int>& binding = processor->knobBindings[static_cast<std::size_t>(i)];
        // A parameter entry takes precedence by being present: even if its number is unusable, a
        // cc entry beside it is not consulted and the earlier binding stays.
        if (FindChildNode(child, "parameter") != nullptr)
        {
            if (const auto p = IntChild(child, "parameter"); p && *p >= 0 && *p <= 999)
                binding.exchange(*p);
        }
        else if (const auto cc = IntChild(child, "cc"); cc && *cc >= 1 && *cc <= 127)
            binding.exchange(-*cc);
        // The widget is installed even when no usable binding was found, so the label and layout
        // survive. It replaces any earlier widget at this place.
        knobs[i] = std::move(widget);
    }
}

} // namespace ambrin
