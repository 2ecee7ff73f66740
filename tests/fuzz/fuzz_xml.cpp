// Feeds arbitrary bytes to the bounded XML reader of outside documents. Whatever it accepts
// keeps to its bounds: no deeper nesting, no more elements and attributes than allowed, and
// no name or value longer than the input.
#include "formats/XmlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ambrin {

namespace {

void Check(const XmlElementNode& node, int depth, const XmlLimits& limits, std::size_t size, std::size_t& elements,
           std::size_t& attributes)
{
    if (depth > limits.maxDepth || node.tag.empty() || node.tag.size() > size)
        std::abort();
    ++elements;
    attributes += node.attributes.size();
    for (const auto& [name, value] : node.attributes)
        if (name.empty() || name.size() > size || value.size() > size)
            std::abort();
    for (const XmlElementNode& child : node.children)
        Check(child, depth + 1, limits, size, elements, attributes);
}

} // namespace

} // namespace ambrin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ambrin;
    // An exact-size copy, so that any read past the end is caught.
    const std::vector<char> bytes(data, data + size);
    XmlLimits limits;
    limits.maxDepth = 8;
    limits.maxElements = 64;
    limits.maxAttributes = 64;
    XmlElementNode root;
    if (!ReadXmlDocument(bytes.data(), bytes.size(), root, limits).empty())
    {
        if (!root.tag.empty() || !root.children.empty())
            std::abort(); // a refused document leaves nothing
        return 0;
    }
    std::size_t elements = 0;
    std::size_t attributes = 0;
    Check(root, 1, limits, size, elements, attributes);
    if (elements > limits.maxElements || attributes > limits.maxAttributes)
        std::abort();
    return 0;
}
