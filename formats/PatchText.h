#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ambrin {

class ByteBuffer;
class FileTree;
struct NotationNode;

// The patch container and the reading of the patch text, below the engine: what outside
// input (a patch file) reaches before any module is made.
//
// A patch named N is the archive file, or the folder, N.patch holding the text as N.patch and
// the modules' files under N. The text is one notation entry "N : Patch { ... }" whose block
// holds one entry per module: "host <slot> : <type name> { <module state> }".

// The type name as it is written: in double quotes when it holds one of the characters
// -+=?!@#$%^&*(){}[]<>_,.;'|/~` or anything else the reader would not take back bare as one
// word (":", a quote, bytes beyond ASCII, a blank at either end), else unchanged (so
// "Patch Settings" stays bare). A double quote inside the name is written twice: the quoted
// strings that then stand side by side read back as the one name (ReadPatchText).
std::string QuotedTypeName(const std::string& name);

// The most bytes a patch file may hold, and the most its archive may decompress to. A patch
// holds its text and its modules' files (hosted plug-ins' states, recordings), far below this;
// the bound keeps a hostile file on the thread that loads it (which may be the host's, in
// prepareToPlay) to about half a second and, while it replaces a patch as large, three times
// this in memory at the peak (the running archive, the decompressed body and its copy; see
// bench_patch_loading).
inline constexpr std::int64_t kMaxPatchBytes = std::int64_t{64} << 20;

// The most tokens a patch text may hold. Every parsed node is made from a token, so this bounds
// the module states a load holds at once (about 150 bytes a node), whatever the text; a patch
// of a hundred modules with large states holds a few hundred thousand. What is counted is
// tokens read, and the parser reads a token again after looking ahead at it: an entry "k : 1"
// counts five, so a text of such entries may hold about 600,000 tokens.
inline constexpr std::int64_t kMaxPatchTokens = 1000000;

// The tree of a patch file or folder: the archive when the file at path is a zstd archive (its
// body read up to any damage), else a disk tree on the path (a folder patch; for anything else
// a tree in which no text is found). Null, with the reason in error, when the file or its
// decompressed body is larger than kMaxPatchBytes or the body cannot be decompressed.
std::shared_ptr<FileTree> OpenPatchContainer(const std::string& path, std::string& error);

// The tree holding the patch text: the entry fileName, else the one name ending in ".patch"
// when exactly one does. Null when neither is there (an archive), which is "Wrong patch
// format" to the loader. A disk tree always answers fileName (creating an empty folder).
std::shared_ptr<FileTree> FindPatchText(FileTree& patch, const std::string& fileName);

// What the reader of a patch text hands on.
class PatchTextVisitor
{
public:
    virtual ~PatchTextVisitor() = default;
    // The patch name written at the top of the text, before any entry.
    virtual void BeginPatch(const std::string& patchName) = 0;
    // One module entry: its host slot (the fixed slot of the type name where it has one) and
    // type name (quotes removed, a "(x)" suffix joined as " (x)"), and its parsed block (a node
    // of kind 'b'), or null when the block does not parse; the visitor may keep it. Entries
    // named "None" or with an empty name are handed on too.
    virtual void ModuleEntry(int slot, const std::string& typeName, std::unique_ptr<NotationNode> state) = 0;
    // An entry passed over, and why: "Error parsing patch" (a slot below 1 for a type name
    // without a fixed slot), or a value longer than a reader holds (named with its length).
    // Reading goes on with the next entry.
    virtual void RefusedEntry(int slot, const std::string& typeName, const std::string& reason) = 0;
};

// Reads a patch text, handing the header and every entry to the visitor (entries it cannot take
// as they are go to RefusedEntry). fileName (the patch file's name, extension included) goes
// into the messages. True when the text was read to its closing brace; the message is written
// only when the reading fails:
//  - "Error Parsing patch: " + fileName: no "<name> : Patch {" header;
//  - "Error loading plugin " + type name + " in patch " + fileName: an entry's block has no
//    closing brace, or its type name is followed by "(" without its ")";
//  - "Error reading Patch: " + fileName: the closing brace of the patch is missing;
//  - "Patch too large: " + fileName + " holds more than the 1000000 tokens a patch text may
//    hold": reading stops at the bound (kMaxPatchTokens), with entries handed on before it.
// Keys not followed by ":" are passed over.
bool ReadPatchText(const ByteBuffer& text, const std::string& fileName, PatchTextVisitor& visitor,
                   std::string& message);

// The reason RefusedEntry gives for an entry holding a token of length bytes, longer than the
// longest value a reader holds (NotationReader::kScratchSize - 1 bytes).
std::string OverlongValueReason(std::int64_t length);

// The fixed host slot of a type name ("Virelo 3" and "Virelo 2" 1, "Recorder" 4, "Mixer" 26,
// "MIDI Control" 32, "Keyboard" 33, "Patch Settings" 34), or -1.
int FixedSlotOf(std::string_view typeName) noexcept;

// The decimal number at the end of a key such as "host 12" (0 when it ends in no digit;
// numbers past the int32 range give its largest value).
int TrailingNumber(std::string_view key) noexcept;

} // namespace ambrin
