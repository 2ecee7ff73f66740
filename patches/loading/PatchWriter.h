#pragma once

#include <memory>
#include <string>

namespace ambrin {

class ArchiveFileTree;
class FileTree;
class Processor2;
class TidewellPlayer;
struct ModuleTreeNode;

// The writers of the patch text (PatchText.h). The text: the patch name, " : Patch", and a block with one entry per module:
//
//     <name> : Patch
//     {
//        host 34 : Patch Settings
//        {
//           <state text>
//        }
//        host 1 : ...
//     }
//
// Host 34 comes first (as "None" with an empty block when the slot is empty), then every
// module of the module tree in depth-first order, all at the same depth (the type names
// "Chain" and "Mixer" carry the nesting), then hosts 32 and 33 when they hold modules. A
// patch named N is stored as the entry "N.patch" holding the text, beside the entry "N"
// holding the files the modules wrote.

// One module's entry at depth d (d times three blanks before its lines): "host ", the slot,
// " : ", the type name ("None" without a processor), then its block holding the state text
// of the processor's SaveState rendered one level deeper; a processor without state leaves
// the block empty.
std::string WriteModuleEntry(int slot, const std::shared_ptr<Processor2>& processor, FileTree* files, int depth);

// Appends the entry of every module below node, depth first, at the given depth. A node whose
// id no module place holds, or whose place's processor-table entry is empty, writes nothing.
void WriteModuleTree(const ModuleTreeNode& node, TidewellPlayer& player, FileTree* files, std::string& text, int depth);

// The whole text of the player's patch under patchName; the modules' files go into files.
// The caller holds the player lock.
std::string WritePatchText(TidewellPlayer& player, const std::string& patchName, FileTree* files);

// Fills archive with the patch: the entry patchName + ".patch" with the text and the entry
// patchName with the modules' files. Takes the player lock while the modules are read, so a
// load cannot replace them meanwhile (the audio thread never waits for that lock).
void WritePatchArchive(TidewellPlayer& player, const std::string& patchName, ArchiveFileTree& archive);

// WritePatchArchive, then the archive saved at path (which should end in ".patch"). Returns
// the error text of the save, empty on success.
std::string SavePatchArchive(TidewellPlayer& player, const std::string& patchName, const std::string& path);

} // namespace ambrin
