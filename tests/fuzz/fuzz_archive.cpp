// Feeds arbitrary bytes to the archive reader as a decompressed archive body, then writes the
// tree it read and reads that back: what the reader builds must survive its own format.
#include "formats/ArchiveFileTree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ambrin {

namespace {

std::string Dump(const ArchiveFileTree& tree)
{
    std::string s;
    for (const auto& [name, entry] : tree.Entries())
    {
        s += name;
        s += '=';
        s.append(entry->Bytes().data(), static_cast<std::size_t>(entry->Bytes().length()));
        s += '{' + Dump(*entry) + '}';
    }
    return s;
}

// Names hold no NUL once read, so writing them back loses nothing.
bool HasNul(const ArchiveFileTree& tree)
{
    for (const auto& [name, entry] : tree.Entries())
        if (name.find('\0') != std::string::npos || HasNul(*entry))
            return true;
    return false;
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    if (size > (1u << 20))
        return 0;
    // The magic is given, so that every input reaches the tree reader.
    std::vector<std::uint8_t> body = {0xC0, 0x02, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00};
    body.insert(body.end(), data, data + size);

    ArchiveFileTree tree;
    ReadArchiveBody(tree, body.data(), body.size());
    // Also the raw input as it stands, magic or not.
    ArchiveFileTree raw;
    const std::vector<std::uint8_t> exact(data, data + size);
    ReadArchiveBody(raw, exact.data(), exact.size());

    std::vector<std::string> names;
    tree.List(names, true, ".patch");
    for (const std::string& name : names)
        if (auto sub = tree.OpenTree(name))
            sub->ReadNotation(name);

    ByteBuffer written;
    written.AppendBytes(body.data(), 8);
    if (!WriteArchiveTree(tree, written) || HasNul(tree))
        return 0;
    ArchiveFileTree back;
    if (!ReadArchiveBody(back, written.data(), static_cast<std::size_t>(written.length())) || Dump(back) != Dump(tree))
        std::abort();
    return 0;
}
