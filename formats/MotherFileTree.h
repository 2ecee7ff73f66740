#pragma once

#include "formats/ByteBuffer.h"
#include "formats/FileTree.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

// A file tree over a folder on disk (or, when opened on a file, over that file). Writes go
// through at once; reads go through the resource loader, so ".zst", ".xz" and audio files
// arrive decoded.
//
// Names are resolved inside the tree only: a name that is absolute (starts with "/" or "~")
// or holds a ".." step is refused (Exists false, reads fail, writes false, no sub-tree), since
// names such as a state file's name come from patch content. "." steps and repeated "/" are
// resolved. A root that cannot be resolved (no user data folder) refuses every name rather
// than falling back to the working directory.
class MotherFileTree final : public FileTree
{
public:
    // Rooted at the user data folder, created when missing.
    MotherFileTree();
    // Rooted at parentRoot joined with name (an absolute name, "/..." or "~...", stands for
    // itself). A missing folder is made there with its missing parents; an existing file is
    // left as it is and becomes the root. A relative result with no parent root stays
    // unresolved.
    MotherFileTree(const std::filesystem::path& parentRoot, const std::string& name);
    MotherFileTree(const MotherFileTree&) = delete;
    MotherFileTree& operator=(const MotherFileTree&) = delete;

    // Nothing to do: a disk tree writes through at once.
    std::string Save(const std::string&) override { return {}; }
    // The root relative to the user data folder ("/"-separated, ".." steps when outside).
    std::string RelativePath() const override;
    std::string RootPath() const override { return root.string(); }
    bool Exists(const std::string& name) const override;
    bool IsDirectory(const std::string& name) const override;
    // Files and folders matching the wildcard ("*" and "?", several patterns separated by
    // ";", letter case ignored), in the whole sub-tree when recursive, sorted by full path
    // with letter case ignored; names starting with "." are left out. Appends each path
    // relative to the root and returns the vector's size.
    std::int32_t List(std::vector<std::string>& names, bool recursive, const std::string& wildcard) const override;
    // A new tree below this one; the folder is created when missing.
    std::shared_ptr<FileTree> OpenTree(const std::string& name) override;
    std::shared_ptr<FileTree> CreateTree(const std::string& name) override { return OpenTree(name); }
    bool HasContent() const override;
    using FileTree::WriteFile;
    // Replaces the file. Zero bytes remove it and give true; a folder at the name gives false
    // and stays.
    bool WriteFile(const std::string& name, const void* bytes, std::int32_t length) override;
    std::string ReadFile(const std::string& name, ByteBuffer& out) override;
    // The root read whole as a file, raw, cached once read; null (and retried next time) when
    // that gives no bytes.
    ByteBuffer* Data() override;

    const std::filesystem::path& Root() const noexcept { return root; }

private:
    // root joined with a name that passed IsNameInsideTree; empty when the root is unresolved.
    std::filesystem::path Child(const std::string& name) const;

    std::filesystem::path root;
    std::unique_ptr<ByteBuffer> cachedData;
};

// Whether a name stays inside its tree: not absolute ("/" or "~" first), no ".." step.
bool IsNameInsideTree(const std::string& name) noexcept;

// The user data folder joined with name (created when missing); a null name gives the user
// data folder itself, and an absolute name ("/..." or "~...") names that path.
std::shared_ptr<FileTree> MakeUserFileTree(const char* name);

// When path starts with "~" or "/" and lies inside GetUserDataFolder(subPath), sets out to
// the path relative to that folder ("/"-separated) and returns true; otherwise leaves out as
// it was and returns false.
bool MakeUserRelativePath(const std::string& subPath, const std::string& path, std::string& out);

} // namespace ambrin
