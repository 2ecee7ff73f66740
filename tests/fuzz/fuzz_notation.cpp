// Feeds arbitrary bytes to the notation reader the ways its callers do: one whole entry, the
// patch reader's token walk with blocks parsed on a copy and skipped, the value lookups, and
// the state-text renderer over the same bytes.
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ambrin {

namespace {

void Visit(const NotationNode& node)
{
    for (const auto& child : node.children)
    {
        GetEntryValue(child.get());
        Visit(*child);
    }
    const std::string key = node.count() > 0 ? node.child(0)->text : std::string();
    FindChildNode(&node, key);
    ReadIntChild(&node, key, -1);
    GetNumberByKey(&node, key, 0.0);
    ReadDecimalChild(&node, key, 0.0);
    GetNotationValue(&node, key);
    NotationTextToInt(node.text);
    NotationTextToDouble(node.text);
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, so that any read past the end is caught.
    std::vector<char> text(data, data + size);
    const auto length = static_cast<std::int32_t>(size);
    // Each reader's scratch is as long as its text, as in the program.
    {
        NotationReader reader(text.data(), length);
        if (auto root = ParseNotationEntry(reader))
            Visit(*root);
    }

    {
        NotationReader reader(text.data(), length);
        for (int guard = 0; guard < 100000; ++guard)
        {
            if (reader.PeekByte() == '{')
            {
                NotationReader copy(reader);
                NotationNode holder(NotationNode::kBlockHolder, "");
                ParseNotationBlock(copy, holder);
                Visit(holder);
                if (!reader.SkipBlock())
                    break;
                continue;
            }
            reader.IsWordFollowedBy('{');
            if (reader.NextToken() == nullptr)
                break;
        }
    }

    ByteBuffer buffer;
    buffer.AppendBytes(text.data(), text.size());
    int level = 0;
    RenderStateText(buffer, level);
    ByteBuffer blocks;
    blocks.AppendBlock(buffer);
    blocks.AppendBlock(blocks);
    return 0;
}
