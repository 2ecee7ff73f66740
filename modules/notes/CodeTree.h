#pragma once

#include "formats/Notation.h"
#include "ui/core/KeyPress.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ambrin {

// The structure editor of the code module: a notation tree laid out on a character grid (a
// node's name on its row, its children one per row below it and one column in; a node with a
// single leaf child on one row as "name : value"), a text cursor that selects the innermost
// entry under it, key editing of names and entries, and the C text of stack functions that
// the tree stands for. Nesting is that of the notation reader, which bounds every recursion.
class CodeTree
{
public:
    struct Place
    {
        std::int32_t column = 0;
        std::int32_t row = 0;
        std::int32_t columnSpan = 1;
        std::int32_t rowSpan = 1;
    };
    static constexpr std::int32_t kLastColumn = 50;

    // Parses text; an empty or unparsable text leaves no tree.
    void Load(std::string_view text);
    // Lays the whole tree out from (0, 0) into an emptied map.
    void Layout();
    // One key of the frame, acting on the entry selected at the last Select.
    void HandleKey(const Keys::KeyPress& key);
    // The entry under the cursor: the one with the fewest rows among the entries whose rows
    // hold the cursor row and whose column is at most the cursor column; unchanged when none.
    void Select();
    // Lays the tree out again and builds the C text: a main function calling the root's
    // function, then one function per entry with a type word or more than one child. Empty
    // without a tree.
    std::string GenerateCode();

    std::unique_ptr<NotationNode> root;
    std::map<NotationNode*, Place> layout;
    std::int32_t cursorColumn = 0;
    std::int32_t cursorRow = 0;
    NotationNode* selected = nullptr;
    Place selectedPlace;

private:
    void LayoutNode(NotationNode& node, std::int32_t& column, std::int32_t& row);
};

// The node whose children hold node, or null (also for the root itself).
NotationNode* FindParentNode(NotationNode* root, const NotationNode* node);
// Counts, depth first, the distinct names among the children of each visited node up to
// target; true when target was reached.
bool CountNamePosition(const NotationNode& node, const NotationNode* target, std::int32_t& position);
// CountNamePosition's answer for every node it reaches from root, found in one walk: the
// position, absent for the nodes it answers false for.
using NamePositions = std::unordered_map<const NotationNode*, std::int32_t>;
NamePositions IndexNamePositions(const NotationNode& root);
// The place of name seen from the innermost node of path outwards; 0 when not found.
std::int32_t FindStackOffset(const NotationNode& root, const std::string& name,
                             const std::vector<const NotationNode*>& path);
// The same with the positions of root indexed beforehand.
std::int32_t FindStackOffset(const NamePositions& positions, const std::string& name,
                             const std::vector<const NotationNode*>& path);
// Appends the C text of node's function (and of those of its children that need one), with
// the positions of root's tree.
void GenerateCodeFunction(const NamePositions& positions, const NotationNode& node, int depth,
                          std::vector<std::string>& list, std::vector<const NotationNode*>& path);

} // namespace ambrin
