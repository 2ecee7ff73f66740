/*
 * Turns the modules loaded in a player into the patch text and packs that text, with the files the
 * modules write, into an archive. SavePatchArchive calls WritePatchArchive, which takes the player
 * lock and calls WritePatchText; that one writes the fixed hosts itself and leaves the rest to
 * WriteModuleTree. Both produce each block through WriteModuleEntry. The same FileTree pointer
 * travels all the way down to SaveState, so text and files are gathered in a single pass under one
 * lock.
 */
#include "patches/loading/PatchWriter.h"

#include "engine/core/StateTextOutput.h"
#include "engine/grid/ModuleTree.h"
#include "engine/player/TidewellPlayer.h"
#include "engine/processors/Processor2.h"
#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/PatchText.h"

#include <mutex>

namespace ambrin {

namespace {

// These slots are written directly by WritePatchText rather than found through the module tree.
constexpr int kSettingsHost = 34;
constexpr int kMidiControlHost = 32;
constexpr int kKeyboardHost = 33;

void Indent(std::string& text, int levels)
{
    for (int i = 0; i < levels; ++i)
        text += "   ";
}

} // namespace

std::string WriteModuleEntry(int slot, const std::shared_ptr<Processor2>& processor, FileTree* files, int depth)
{
    std::string text;
    Indent(text, depth);
    const std::string name = processor != nullptr ? processor->GetName().toStdString() : "None";
    text += "host " + std::to_string(slot) + " : " + QuotedTypeName(name) + "\n";
    Indent(text, depth);
    text += "{\n";
    int level = depth;
    if (processor != nullptr)
    {
        ByteBuffer state;
        StateTextOutput output{&state};
        // The state text sits one level inside the braces, and the level drops back before the
        // closing one: at depth 1 the braces get three blanks and the state is rendered at level
        // 2.
        level = depth + 1;
        if (processor->SaveState(output, files))
            text += RenderStateText(state, level);
        --level;
    }
    Indent(text, level);
    text += "}\n";
    return text;
}

void WriteModuleTree(const ModuleTreeNode& node, TidewellPlayer& player, FileTree* files, std::string& text, int depth)
{
    for (const ModuleTreeNode& child : node.children)
    {
        if (const ModuleSlotRecord* place = player.FindModuleSlot(child.moduleId))
        {
            // Read once, so that the range check and the table access below use the same index
            // even if the atomic changes.
            const int slot = place->processorIndex.load();
            if (slot >= 0 && slot < TidewellPlayer::kTableSize)
                if (std::shared_ptr<Processor2> processor = player.processorTable[slot].Get())
                    text += WriteModuleEntry(slot, processor, files, depth);
        }
        // Outside the test above, so the children of a node that writes nothing are still visited.
        WriteModuleTree(child, player, files, text, depth);
    }
}

std::string WritePatchText(TidewellPlayer& player, const std::string& patchName, FileTree* files)
{
    std::string text = patchName + " : Patch\n{\n";
    text += WriteModuleEntry(kSettingsHost, player.processorTable[kSettingsHost].Get(), files, 1);
    WriteModuleTree(player.moduleTree, player, files, text, 1);
    for (int host : {kMidiControlHost, kKeyboardHost})
        if (std::shared_ptr<Processor2> processor = player.processorTable[host].Get())
            text += WriteModuleEntry(host, processor, files, 1);
    text += "}";
    return text;
}

void WritePatchArchive(TidewellPlayer& player, const std::string& patchName, ArchiveFileTree& archive)
{
    std::shared_ptr<FileTree> files = archive.CreateTree(patchName);
    // Declared outside the block so that the lock covers only the reading of the modules; the
    // archive entry is written after its release.
    std::string text;
    {
        const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
        text = WritePatchText(player, patchName, files.get());
    }
    archive.WriteFile(patchName + ".patch", text.data(), static_cast<std::int32_t>(text.size()));
}

std::string SavePatchArchive(TidewellPlayer& player, const std::string& patchName, const std::string& path)
{
    ArchiveFileTree archive;
    WritePatchArchive(player, patchName, archive);
    return archive.Save(path);
}

} // namespace ambrin
