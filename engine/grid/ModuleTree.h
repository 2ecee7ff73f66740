#pragma once

#include <cstdint>
#include <vector>

namespace ambrin {

// How the modules of a patch are arranged. The root stands for no module; its children are
// the tracker's node and one node per chain (module id 0); a chain's children are its
// positions in order, each naming a module by id (0 for an empty position). Module ids map
// to host indices through the player's module places. A node owns its sub-tree; copying a
// node copies it.
//
// The player's tree changes only while the player lock is held.
struct ModuleTreeNode
{
    static constexpr int kReservedChildren = 8;

    ModuleTreeNode() { children.reserve(kReservedChildren); }
    explicit ModuleTreeNode(std::int32_t id) : ModuleTreeNode() { moduleId = id; }

    // The parent of the first node below this one (depth first, children in order) whose id
    // is id: this node when one of its own children matches. Null when none matches; this
    // node's own id is not looked at.
    ModuleTreeNode* FindChild(std::int32_t id);
    // The first node with the id: this node itself, else the first match below it, depth
    // first. Null when none matches.
    ModuleTreeNode* Find(std::int32_t id);
    // Appends empty nodes until a child exists at index n (nothing for a negative n).
    void EnsureChildCount(std::int32_t n);
    // Inserts a new empty node at index (appended when the index is negative or at or past
    // the end) and returns it; the reference lasts until the child list next changes.
    ModuleTreeNode& InsertChild(std::int32_t index);
    // Makes the child at index (created with the empty nodes before it) an empty node holding
    // id; nothing for a negative index.
    void SetChild(std::int32_t index, std::int32_t id);

    std::vector<ModuleTreeNode> children;
    std::int32_t moduleId = 0;
};

// A place of a chain, held instead of a node pointer by what outlives a frame (views, queued
// commands): patch loading replaces the tree and EnsureChildCount moves the children. The
// chain is named by the module id of its head; index is a child index of the chain's node.
struct ChainPosition
{
    std::int32_t chainHeadId = 0;
    std::int32_t index = -1;
};

// The node of the position in the tree: the child at index of the node that holds the chain
// head as a direct child, made with the empty children before it when create is set. Null when
// the chain head is not in the tree, the index is negative or, without create, past the end.
// Callers hold the player lock while they use the node.
ModuleTreeNode* FindChainPosition(ModuleTreeNode& root, ChainPosition position, bool create);

} // namespace ambrin
