#pragma once

#include <cstdint>
#include <vector>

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

    std::vector<ModuleTreeNode> children;
    std::int32_t moduleId = 0;
};
