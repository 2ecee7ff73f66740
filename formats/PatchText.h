#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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
// "Patch Settings" stays bare). The notation has no escape: a name holding a double quote
// cannot be written to read back whole.
std::string QuotedTypeName(const std::string& name);

// The tree of a patch file or folder: the archive when the resource at path is a zstd
// archive (its body read up to any damage), else a disk tree on the path (a folder patch;
// for anything else a tree in which no text is found).
std::shared_ptr<FileTree> OpenPatchContainer(const std::string& path);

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
    // of kind 'b'), or null when the block does not parse. The node lives until the call
    // returns. Entries named "None" or with an empty name are handed on too.
    virtual void ModuleEntry(int slot, const std::string& typeName, NotationNode* state) = 0;
};

// Reads a patch text, handing the header and every entry to the visitor. fileName (the patch
// file's name, extension included) goes into the messages. True when the text was read to
// its closing brace; the message is written only when there is something to report:
//  - "Error Parsing patch: " + fileName: no "<name> : Patch {" header; false;
//  - "Error parsing patch": an entry whose slot is below 1 and whose type name has no fixed
//    slot; it is skipped and reading goes on;
//  - "Error loading plugin " + type name + " in patch " + fileName: an entry's block has no
//    closing brace; false;
//  - "Error reading Patch: " + fileName: the closing brace of the patch is missing; false.
// A type name followed by "(" without its ")" ends the reading with false and no message.
// Keys not followed by ":" are passed over.
bool ReadPatchText(const ByteBuffer& text, const std::string& fileName, PatchTextVisitor& visitor,
                   std::string& message);

// The fixed host slot of a type name ("Virelo 3" and "Virelo 2" 1, "Recorder" 4, "Mixer" 26,
// "MIDI Control" 32, "Keyboard" 33, "Patch Settings" 34), or -1.
int FixedSlotOf(std::string_view typeName) noexcept;

// The decimal number at the end of a key such as "host 12" (0 when it ends in no digit;
// numbers past the int32 range give its largest value).
int TrailingNumber(std::string_view key) noexcept;
