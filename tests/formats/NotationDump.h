#pragma once

// Parsed notation trees as one line of text, for comparing trees in tests.

#include "formats/Notation.h"

#include <string>
#include <string_view>

namespace ambrin::test {

// A parsed notation tree as one line: each node's text, its children in parentheses.
inline std::string DumpNotation(const NotationNode* node)
{
    std::string out;
    if (node == nullptr)
        return out;
    for (const auto& child : node->children)
    {
        out += child->text;
        if (!child->children.empty())
        {
            out += '(';
            out += DumpNotation(child.get());
            out += ')';
        }
        out += ';';
    }
    return out;
}

// DumpNotation of the entries of a block text such as "{ file : \"a\" }".
inline std::string DumpBlockText(const std::string& text)
{
    NotationReader reader{std::string_view(text)};
    NotationNode root(NotationNode::kBlockHolder, "");
    ParseNotationBlock(reader, root);
    return DumpNotation(&root);
}

} // namespace ambrin::test
