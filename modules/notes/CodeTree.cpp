/*
 * Keeps a notation tree editable as text on a grid and turns it into C functions that work on a
 * stack. Load parses and lays out the tree, Select finds the entry at the cursor, and HandleKey
 * changes that entry and lays the tree out again. The root owns all nodes; layout and selected
 * hold plain pointers into it, so a change that removes nodes must renew both. For the C text, the
 * tree is first walked once to number the names, and the function generator then turns those
 * numbers into stack offsets.
 */
#include "modules/notes/CodeTree.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace ambrin {

namespace {

// True for a node shown on one row as "name : value". The walks that number names stop at such a
// node, so its value gets no position.
bool IsLeafPair(const NotationNode& node) { return node.count() == 1 && node.children.front()->count() == 0; }

// A statement of a generated function: a new line indented by two blanks and two per depth.
void AppendStatement(std::string& text, int depth, const std::string& statement)
{
    text += "\n  ";
    for (int i = 0; i < depth; ++i)
        text += "  ";
    text += statement;
}

} // namespace

void CodeTree::Load(std::string_view text)
{
    // The layout and the selection point into the old tree and must go with it. The cursor keeps
    // its place.
    root.reset();
    selected = nullptr;
    layout.clear();
    if (text.empty())
        return;
    NotationReader reader(text);
    root = ParseNotationEntry(reader);
    if (root != nullptr)
        Layout();
}

void CodeTree::Layout()
{
    layout.clear();
    if (root == nullptr)
        return;
    std::int32_t column = 0;
    std::int32_t row = 0;
    LayoutNode(*root, column, row);
}

// Both references are running positions. The column is back at its starting value on return, while
// the row stays on the last row used, which is how the next sibling knows where to continue.
void CodeTree::LayoutNode(NotationNode& node, std::int32_t& column, std::int32_t& row)
{
    const Place start{column, row, 1, 1};
    // The start is recorded before the descent, as the row moves on there; the spans follow once
    // the subtree's last row is known.
    layout[&node] = start;
    if (IsLeafPair(node))
    {
        // The name's length plus the three characters of " : ". A name of four letters at column 2
        // puts its value at column 2 + 4 + 3 = 9, on the same row.
        const auto shift = static_cast<std::int32_t>(node.text.size()) + 3;
        column += shift;
        LayoutNode(*node.children.front(), column, row);
        column -= shift;
    }
    else if (node.count() > 0)
    {
        ++column;
        ++row;
        for (std::int32_t i = 0; i < node.count(); ++i)
        {
            // The first child uses the row already stepped to above; only later ones need a
            // further step.
            if (i > 0)
                ++row;
            LayoutNode(*node.children[static_cast<std::size_t>(i)], column, row);
        }
        --column;
    }
    Place& place = layout[&node];
    place.columnSpan = column - start.column + 1;
    // An entry on row 2 whose two leaves take rows 3 and 4 ends with row at 4 and spans 4 - 2 + 1
    // = 3 rows.
    place.rowSpan = row - start.row + 1;
}

void CodeTree::HandleKey(const Keys::KeyPress& key)
{
    if (key.keyCode == Keys::kEnter)
    {
        // The new entry becomes a sibling, so it needs a parent: with the root selected, or
        // nothing, the key does nothing.
        NotationNode* parent = root != nullptr ? FindParentNode(root.get(), selected) : nullptr;
        if (parent == nullptr)
            return;
        auto entry = std::make_unique<NotationNode>(NotationNode::kEntry, "_");
        entry->Append(std::make_unique<NotationNode>(NotationNode::kNumber, "_"));
        // Taken before the move below, which leaves entry empty; the pointer stays valid because
        // the node itself does not move.
        NotationNode* added = entry.get();
        const auto at = std::find_if(parent->children.begin(), parent->children.end(),
                                     [&](const auto& child) { return child.get() == selected; });
        parent->children.insert(at + 1, std::move(entry));
        Layout();
        // Only the cursor goes to the new entry. The selection stays on the old one until the next
        // Select, so a second Enter before that inserts directly after the old entry again.
        cursorRow = layout[added].row;
        return;
    }
    if (key.keyCode == Keys::kDelete)
    {
        NotationNode* parent = root != nullptr ? FindParentNode(root.get(), selected) : nullptr;
        if (parent == nullptr)
            return;
        const auto at = std::find_if(parent->children.begin(), parent->children.end(),
                                     [&](const auto& child) { return child.get() == selected; });
        // Keeps the entry and its subtree alive until this block ends, when neither the selection
        // nor the layout refers to them. Later keys of the same frame then find nothing selected,
        // and the root cannot be deleted, having no parent.
        std::unique_ptr<NotationNode> removed = std::move(*at);
        parent->children.erase(at);
        // Nothing may point at the entry once it goes.
        selected = nullptr;
        Layout();
        return;
    }
    if (key.keyCode == Keys::kUp && cursorRow >= 1)
    {
        --cursorRow;
        return;
    }
    if (key.keyCode == Keys::kDown)
    {
        ++cursorRow;
        return;
    }
    if (key.keyCode == Keys::kLeft && cursorColumn >= 1)
    {
        --cursorColumn;
        return;
    }
    // The column stops at kLastColumn: from 49 the cursor still moves to 50, and from 50 it does
    // not. Downwards there is no limit.
    if (key.keyCode == Keys::kRight && cursorColumn <= kLastColumn - 1)
    {
        ++cursorColumn;
        return;
    }
    if (key.character < 'a' || key.character > 'z' || selected == nullptr)
        return;
    // The cursor's position within the selected name. Below 0 or beyond the end the letter is
    // dropped, so a name never gets gaps. In "gain" at column 2, a letter typed at column 4
    // replaces the 'i', and one typed at column 6 is appended.
    const std::int64_t i = static_cast<std::int64_t>(cursorColumn) - selectedPlace.column;
    const auto length = static_cast<std::int64_t>(selected->text.size());
    if (i < 0 || i > length)
        return;
    const char letter = static_cast<char>(key.character);
    if (i < length)
        selected->text[static_cast<std::size_t>(i)] = letter;
    else
        selected->text += letter;
    // A longer name pushes the value beside it to the right. The entry's own start does not move,
    // so selectedPlace still serves for further letters of this frame.
    Layout();
    ++cursorColumn;
}

void CodeTree::Select()
{
    NotationNode* best = nullptr;
    Place bestPlace;
    for (const auto& [node, place] : layout)
    {
        if (node->kind != NotationNode::kEntry || place.row > cursorRow || cursorRow >= place.row + place.rowSpan ||
            place.column > cursorColumn)
            continue;
        // Entries that span the same row are nested, so fewer rows means further in. With the
        // cursor on row 3, an entry on rows 2 to 4 (3 rows) wins over one on rows 0 to 4 (5 rows).
        if (best == nullptr || place.rowSpan < bestPlace.rowSpan)
        {
            best = node;
            bestPlace = place;
        }
    }
    // With the cursor below the last row, for example, the earlier selection remains and keys
    // still act on it.
    if (best == nullptr)
        return;
    selected = best;
    selectedPlace = bestPlace;
}

std::string CodeTree::GenerateCode()
{
    if (root == nullptr)
        return {};
    Layout();
    std::vector<std::string> list;
    list.push_back("\nint main()\n{\n   O stack[1900];\n   " + root->text + "(stack);\n}\n");
    std::vector<const NotationNode*> path;
    // One index serves the whole tree, so looking up a name does not walk the tree again. The path
    // starts empty and holds the functions being generated, outermost first.
    GenerateCodeFunction(IndexNamePositions(*root), *root, 0, list, path);
    std::string text;
    for (const std::string& part : list)
        text += part;
    return text;
}

// Compares addresses, not names, so entries with equal names are told apart. The null test lets
// HandleKey call it with nothing selected.
NotationNode* FindParentNode(NotationNode* root, const NotationNode* node)
{
    if (root == nullptr || node == nullptr)
        return nullptr;
    for (const auto& child : root->children)
    {
        if (child.get() == node)
            return root;
        if (NotationNode* found = FindParentNode(child.get(), node))
            return found;
    }
    return nullptr;
}

bool CountNamePosition(const NotationNode& node, const NotationNode* target, std::int32_t& position)
{
    if (node.count() == 0 || IsLeafPair(node))
        return false;
    // Names are distinct per parent only, while position runs on through the whole walk. Leaves a,
    // a, b under one parent get 1, 1 and 2; an a under another parent counts anew. Counting starts
    // at 1, which leaves 0 free to mean "not found".
    std::set<std::string_view> seen;
    for (const auto& child : node.children)
    {
        if (seen.insert(child->text).second)
            ++position;
        if (child.get() == target)
            return true;
        if (CountNamePosition(*child, target, position))
            return true;
    }
    return false;
}

namespace {

// The walk of CountNamePosition without a target: every node it passes gets the position it
// would answer for it.
void IndexNode(const NotationNode& node, std::int32_t& position, NamePositions& positions)
{
    if (node.count() == 0 || IsLeafPair(node))
        return;
    std::unordered_set<std::string_view> seen;
    for (const auto& child : node.children)
    {
        if (seen.insert(child->text).second)
            ++position;
        // Stored before the descent, since the names below the child raise position further. The
        // counting rule must stay equal to that of CountNamePosition, or the two forms of
        // FindStackOffset would disagree.
        positions.emplace(child.get(), position);
        IndexNode(*child, position, positions);
    }
}

// The first child of the path's innermost node that has one, outwards, named name.
const NotationNode* FindNamedChild(const std::string& name, const std::vector<const NotationNode*>& path)
{
    // Inner names hide outer ones, as in nested scopes, and among equal siblings the first is
    // taken.
    for (auto node = path.rbegin(); node != path.rend(); ++node)
        for (const auto& child : (*node)->children)
            if (child->text == name)
                return child.get();
    return nullptr;
}

} // namespace

NamePositions IndexNamePositions(const NotationNode& root)
{
    NamePositions positions;
    std::int32_t position = 0;
    IndexNode(root, position, positions);
    return positions;
}

std::int32_t FindStackOffset(const NamePositions& positions, const std::string& name,
                             const std::vector<const NotationNode*>& path)
{
    const NotationNode* child = FindNamedChild(name, path);
    if (child == nullptr)
        return 0;
    const auto found = positions.find(child);
    // A child can be found and still have no position, namely the value of a one-row pair; it
    // yields 0 like an unknown name.
    return found != positions.end() ? found->second : 0;
}

std::int32_t FindStackOffset(const NotationNode& root, const std::string& name,
                             const std::vector<const NotationNode*>& path)
{
    if (const NotationNode* child = FindNamedChild(name, path))
    {
        std::int32_t position = 0;
        return CountNamePosition(root, child, position) ? position : 0;
    }
    return 0;
}

void GenerateCodeFunction(const NamePositions& positions, const NotationNode& node, int depth,
                          std::vector<std::string>& list, std::vector<const NotationNode*>& path)
{
    // Nested functions append to the list, so this one is addressed by its index.
    const std::size_t index = list.size();
    list.emplace_back();
    ++depth;
    list[index] += "O* " + node.text + "(O* stack) {";
    path.push_back(&node);
    // The function named by the type word runs first, so what it pushes lies below the entry's own
    // values.
    if (!node.typeWord.empty())
        AppendStatement(list[index], depth, "stack = " + node.typeWord + "(stack);");
    for (const auto& c : node.children)
    {
        // Such a child becomes a function of its own, and this one calls it at the child's place,
        // which keeps the pushes in tree order.
        if (c->count() > 1 || !c->typeWord.empty())
        {
            GenerateCodeFunction(positions, *c, 0, list, path);
            AppendStatement(list[index], depth, "stack = " + c->text + "(stack);");
        }
        else if (c->count() == 1)
        {
            const NotationNode& v = *c->children.front();
            std::string value = v.text + ";";
            if (v.kind != NotationNode::kNumber)
            {
                // The distance between two positions: a is the value's name, b the function being
                // written. Take a root with "x : 1" and an entry f that holds "y : x" and "z : 2".
                // x has position 1 and f has 2, so y is pushed from stack[1 - 2], that is
                // stack[-1]. The root is nobody's child, so b is normally 0 there. If a is 0, the
                // name is written as it stands.
                const std::int32_t a = FindStackOffset(positions, v.text, path);
                const std::int32_t b = FindStackOffset(positions, node.text, path);
                if (a != 0)
                    value = "stack[" + std::to_string(static_cast<std::int64_t>(a) - b) + "];";
            }
            AppendStatement(list[index], depth, "*stack++ = " + value);
        }
        else
            AppendStatement(list[index], depth, "stack[-1] = " + c->text + ";");
    }
    AppendStatement(list[index], depth, "return stack;");
    list[index] += "\n}";
    // Undoes the push above, so that siblings generated later do not look up names in this entry.
    path.pop_back();
}

} // namespace ambrin
