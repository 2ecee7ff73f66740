#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

// A reader for XML documents that come from outside (previous-generation patches), kept to
// the plain form such documents use and bounded in everything outside input can ask of it:
//  - input size: at most XmlLimits::maxBytes, checked before anything is read;
//  - nesting: at most maxDepth levels of elements (the reader recurses once per level);
//  - memory: at most maxElements elements and maxAttributes attributes in all, and no text
//    larger than the input (text content is checked, not kept);
//  - entities: only the five predefined ones and character references, each expanding to at
//    most four bytes; a document type declaration (where other entities would come from) is
//    refused, so nothing is expanded recursively and no file is ever opened;
//  - time: one pass, the position only moves forward, so the work is linear in the input.
// Accepted: an optional byte-order mark; processing instructions before the document element;
// comments anywhere; one document element with ASCII names, attributes in either quote,
// character data and CDATA sections inside it; the whole input valid UTF-8 without NUL. Anything else is
// refused with a message naming the byte where reading stopped.
struct XmlElementNode
{
    std::string tag;
    // In document order, with their references replaced.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElementNode> children; // element children only
};

struct XmlLimits
{
    std::size_t maxBytes = std::size_t{16} << 20;
    int maxDepth = 32;
    std::size_t maxElements = 100000;
    std::size_t maxAttributes = 100000;
};

// Reads the document in bytes into root. Returns an error text, empty on success; on an error
// root is left empty.
std::string ReadXmlDocument(const char* bytes, std::size_t size, XmlElementNode& root, const XmlLimits& limits = {});

} // namespace ambrin
