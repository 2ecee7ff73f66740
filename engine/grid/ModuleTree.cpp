/*
 * Searches and grows the module tree by recursion over child vectors. Growing a vector can move
 * its nodes, so FindChainPosition takes the address of a position only after the chain has its
 * final length.
 */
#include "engine/grid/ModuleTree.h"

namespace ambrin {

ModuleTreeNode* ModuleTreeNode::FindChild(std::int32_t id)
{
    for (ModuleTreeNode& child : children)
    {
        if (child.moduleId == id)
            return this;
        if (ModuleTreeNode* found = child.FindChild(id))
            return found;
    }
    return nullptr;
}

ModuleTreeNode* ModuleTreeNode::Find(std::int32_t id)
{
    if (moduleId == id)
        return this;
    for (ModuleTreeNode& child : children)
        if (ModuleTreeNode* found = child.Find(id))
            return found;
    return nullptr;
}

void ModuleTreeNode::EnsureChildCount(std::int32_t n)
{
    // For n = 2 and no children this appends three, giving indices 0 to 2.
    while (n >= 0 && static_cast<std::int64_t>(children.size()) <= n)
        children.emplace_back();
}

ModuleTreeNode& ModuleTreeNode::InsertChild(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= children.size())
        return children.emplace_back();
    return *children.emplace(children.begin() + index);
}

void ModuleTreeNode::SetChild(std::int32_t index, std::int32_t id)
{
    if (index < 0)
        return;
    EnsureChildCount(index);
    // Assigning a whole node also drops the sub-tree that a former child here had.
    children[static_cast<std::size_t>(index)] = ModuleTreeNode(id);
}

ModuleTreeNode* FindChainPosition(ModuleTreeNode& root, ChainPosition position, bool create)
{
    // Id 0 marks empty positions and chain nodes alike, so a search for it could not tell one
    // chain from another.
    if (position.chainHeadId == 0 || position.index < 0)
        return nullptr;
    ModuleTreeNode* chain = root.FindChild(position.chainHeadId);
    if (chain == nullptr)
        return nullptr;
    if (create)
        chain->EnsureChildCount(position.index);
    if (static_cast<std::size_t>(position.index) >= chain->children.size())
        return nullptr;
    return &chain->children[static_cast<std::size_t>(position.index)];
}

} // namespace ambrin
