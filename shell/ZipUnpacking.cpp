/*
 * Walks the archive by index: checks the name, makes the parent folders, copies the data in chunks
 * to a SiblingTemporaryFile beside the target and commits it once the byte count matches. A
 * refusal at any step returns the result so far with that entry's name. The byte total runs across
 * entries, so the limit covers the whole archive.
 */
#include "shell/ZipUnpacking.h"

#include "shell/Downloads.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

namespace ambrin {

namespace fs = std::filesystem;

namespace {

constexpr int kCopyBytes = 32768;

// The steps of an entry name, split at "/" (a "\" counts as "/" too, as archivers on other
// systems write it).
std::vector<std::string> Steps(const std::string& name)
{
    std::vector<std::string> steps;
    std::string step;
    for (const char c : name)
    {
        if (c == '/' || c == '\\')
        {
            // Empty steps are kept: "a//b" gives "a", "" and "b", and the name check refuses the
            // middle one.
            steps.push_back(step);
            step.clear();
        }
        else
            step += c;
    }
    // Pushed even when empty, so "a/b/" ends in an empty step that callers drop for a directory
    // entry.
    steps.push_back(step);
    return steps;
}

bool IsDirectoryEntry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// Makes the folders of the steps below folder, refusing any that exists as a link or as
// something other than a folder. The folder reached, empty when refused.
fs::path MakeFolders(const fs::path& folder, const std::vector<std::string>& steps, std::size_t count)
{
    fs::path current = folder;
    std::error_code error;
    for (std::size_t i = 0; i < count; ++i)
    {
        current /= steps[i];
        // symlink_status looks at the link itself; status would follow it and report a linked
        // folder as a plain one.
        const fs::file_status status = fs::symlink_status(current, error);
        if (fs::is_symlink(status))
            return {};
        if (!fs::exists(status))
        {
            // create_directory also returns false when the folder appeared since the check above;
            // that is accepted if it is a real folder.
            if (!fs::create_directory(current, error) && !fs::is_directory(fs::symlink_status(current, error)))
                return {};
        }
        else if (!fs::is_directory(status))
            return {};
    }
    return current;
}

} // namespace

bool IsSafeArchiveEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    // Without the cast, UTF-8 bytes from 0x80 up are negative where char is signed and would count
    // as control characters.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    std::vector<std::string> steps = Steps(name);
    if (IsDirectoryEntry(name))
        steps.pop_back();
    return std::none_of(steps.begin(), steps.end(),
                        [](const std::string& step) { return step.empty() || step == "." || step == ".."; });
}

UnpackResult UnpackZip(const fs::path& archive, const fs::path& folder, const UnpackLimits& limits,
                       const std::function<bool()>& shouldStop)
{
    UnpackResult result;
    juce::ZipFile zip(juce::File(juce::String::fromUTF8(archive.c_str())));
    std::int64_t total = 0;
    std::vector<char> buffer(kCopyBytes);
    const int entries = zip.getNumEntries();
    for (int index = 0; index < entries; ++index)
    {
        const juce::ZipFile::ZipEntry* entry = zip.getEntry(index);
        const std::string name = entry != nullptr ? entry->filename.toStdString() : std::string();
        const auto stop = [&] {
            result.stoppedAt = name;
            return result;
        };
        // The null test comes first because later conditions read the entry. With maxEntries at
        // 10000, index 10000 (the 10001st entry, folders included) stops the run.
        if (entry == nullptr || index >= limits.maxEntries || (shouldStop && shouldStop()) || entry->isSymbolicLink ||
            !IsSafeArchiveEntryName(name))
            return stop();

        std::vector<std::string> steps = Steps(name);
        if (IsDirectoryEntry(name))
        {
            steps.pop_back();
            if (MakeFolders(folder, steps, steps.size()).empty())
                return stop();
            continue;
        }
        const fs::path parent = MakeFolders(folder, steps, steps.size() - 1);
        if (parent.empty())
            return stop();
        const fs::path target = parent / steps.back();
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(target, error)))
            return stop();

        const std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
        SiblingTemporaryFile out(target);
        if (in == nullptr || !out.IsOpen())
            return stop();
        std::int64_t written = 0;
        for (;;)
        {
            const int got = in->read(buffer.data(), kCopyBytes);
            // 0 is the end and a negative value an error; the size comparison after the loop
            // catches data that ended early.
            if (got <= 0)
                break;
            total += got;
            written += got;
            // Tested before the write, so a chunk that crosses a limit is not written. An entry
            // recorded as 40000 bytes may arrive as 32768 and 7232; one byte more stops it.
            if (total > limits.maxTotalBytes || written > entry->uncompressedSize || !out.Write(buffer.data(), got))
                return stop();
        }
        // The size is compared first, so a short entry never reaches Commit().
        if (written != entry->uncompressedSize || !out.Commit())
            return stop();
        ++result.filesWritten;
    }
    result.complete = true;
    return result;
}

} // namespace ambrin
