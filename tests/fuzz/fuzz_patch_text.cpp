// Feeds arbitrary bytes to patch loading as a decompressed patch archive: the archive reader,
// the search for the patch text and the reader of the text with its entries and module
// blocks. The bytes are also read as a patch text themselves. Module creation lies above this
// and is not reached.
#include "formats/ArchiveFileTree.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/PatchText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

std::size_t CountNodes(const NotationNode* node)
{
    std::size_t n = 1;
    for (const auto& child : node->children)
        n += CountNodes(child.get());
    return n;
}

struct Visitor : PatchTextVisitor
{
    void BeginPatch(const std::string& patchName) override { name = patchName; }
    void ModuleEntry(int slot, const std::string& typeName, std::unique_ptr<NotationNode> state) override
    {
        if (slot < 0)
            std::abort(); // slots are fixed ones or trailing numbers, never negative
        written += QuotedTypeName(typeName).size();
        if (state != nullptr)
            nodes += CountNodes(state.get());
    }
    void RefusedEntry(int slot, const std::string& typeName, const std::string& reason) override
    {
        if (slot < 0 || reason.empty())
            std::abort();
        written += typeName.size();
    }
    std::string name;
    std::size_t written = 0;
    std::size_t nodes = 0;
};

void ReadText(const ByteBuffer& text)
{
    Visitor visitor;
    std::string message;
    ReadPatchText(text, "Fuzz.patch", visitor, message);
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    if (size > (1u << 20))
        return 0;
    std::vector<std::uint8_t> body = {0xC0, 0x02, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00};
    body.insert(body.end(), data, data + size);
    ArchiveFileTree archive;
    ReadArchiveBody(archive, body.data(), body.size());
    if (auto text = FindPatchText(archive, "Fuzz.patch"))
        if (const ByteBuffer* bytes = text->Data())
            ReadText(*bytes);

    ByteBuffer raw;
    raw.AppendBytes(data, size);
    ReadText(raw);
    return 0;
}
