#pragma once

#include "formats/Notation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

class ByteBuffer;

// A named-file store: everything that lives beside a patch or in the user data folder is read
// and written through a tree by name, never by path. Names are relative paths below the tree's
// root with "/" between folders. MotherFileTree keeps a folder on disk and writes through at
// once; ArchiveFileTree keeps everything in memory and writes only when saved.
//
// Sub-trees are shared: OpenTree and CreateTree hand out shared pointers whichever the kind,
// so a caller holds a disk tree's new sub-tree and an archive's own entry the same way, and an
// entry stays valid while held even if its archive goes away first.
//
// A tree is used by one thread at a time.
class FileTree
{
public:
    virtual ~FileTree() = default;

    // Writes the tree to targetPath as one file where that applies. Returns an error text,
    // empty on success; a failed save leaves an earlier file at the target as it was.
    virtual std::string Save(const std::string& targetPath) = 0;

    // The root relative to the user data folder, and the root's full path (both empty for an
    // in-memory tree).
    virtual std::string RelativePath() const = 0;
    virtual std::string RootPath() const = 0;

    virtual bool Exists(const std::string& name) const = 0;
    // False for an empty name.
    virtual bool IsDirectory(const std::string& name) const = 0;

    // Appends the names matching the pattern to names and returns the vector's size (what it
    // held before included). The pattern's form is the implementation's.
    virtual std::int32_t List(std::vector<std::string>& names, bool recursive, const std::string& pattern) const = 0;

    // The tree under name, or null when there is none (an archive) or the name is refused.
    virtual std::shared_ptr<FileTree> OpenTree(const std::string& name) = 0;
    // As OpenTree, making the tree when it is missing.
    virtual std::shared_ptr<FileTree> CreateTree(const std::string& name) = 0;

    virtual bool HasContent() const = 0;

    virtual bool WriteFile(const std::string& name, const void* bytes, std::int32_t length) = 0;
    bool WriteFile(const std::string& name, const ByteBuffer& buffer);

    // Adds the file's bytes to out. Returns an error text, empty on success; on an error out
    // holds nothing new.
    virtual std::string ReadFile(const std::string& name, ByteBuffer& out) = 0;

    // The file read with ReadFile and parsed as one notation entry; null when it cannot be
    // read or nothing parses.
    virtual std::unique_ptr<NotationNode> ReadNotation(const std::string& name);

    // The tree's own bytes, owned by the tree, or null when it has none.
    virtual ByteBuffer* Data() = 0;

protected:
    FileTree() = default;
    FileTree(const FileTree&) = default;
    FileTree& operator=(const FileTree&) = default;
};

} // namespace ambrin
