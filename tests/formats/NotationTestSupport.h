#pragma once

#include "formats/Notation.h"

#include <algorithm>
#include <string>

namespace ambrin {

namespace notation_test {

// A compact picture of a tree: kind, [text], ":type word", <pair>, then (children).
// "virelo 3 : Virelo 3 { gate : 0.14 }" reads as s[virelo 3]:Virelo 3(s[gate](#[0.14])).
inline std::string Describe(const NotationNode* node)
{
    if (node == nullptr)
        return "null";
    std::string s(1, node->kind);
    s += "[" + node->text + "]";
    if (!node->typeWord.empty())
        s += ":" + node->typeWord;
    if (node->pair[0] != 0 || node->pair[1] != 0)
    {
        s += "<";
        s += node->pair[0] != 0 ? node->pair[0] : '0';
        s += node->pair[1] != 0 ? node->pair[1] : '0';
        s += ">";
    }
    if (node->count() > 0)
    {
        s += "(";
        for (int i = 0; i < node->count(); ++i)
        {
            if (i > 0)
                s += ' ';
            s += Describe(node->child(i));
        }
        s += ")";
    }
    return s;
}

// Nesting depth of a tree: 1 for a node without children.
inline int Depth(const NotationNode* node)
{
    int deepest = 0;
    for (int i = 0; i < node->count(); ++i)
        deepest = std::max(deepest, Depth(node->child(i)));
    return deepest + 1;
}

} // namespace notation_test

} // namespace ambrin
