#pragma once

#include <cstdint>

namespace ambrin {

struct NotationNode;
class FileTree;

// What a module constructor and LoadState receive: the parsed state tree of the module's
// patch entry, the patch's file tree (files stored beside the patch text) and optional raw
// state bytes. Any part may be absent. Nothing here is owned.
struct LoadData
{
    NotationNode* stateTree = nullptr;
    FileTree* fileTree = nullptr;
    const std::uint8_t* rawState = nullptr;
    std::int32_t rawStateSize = 0;
};

} // namespace ambrin
