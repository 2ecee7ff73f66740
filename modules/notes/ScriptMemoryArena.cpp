/*
 * Serves a script state's allocations from one block, keeping a free list per power-of-two size.
 * Reallocate is the entry point and turns byte sizes into orders; Allocate splits the smallest
 * free block that fits, and Free joins buddies back together. Both rely on Push and Unlink to keep
 * the lists and the freeOrderAt marks in step, because joining trusts the marks alone.
 */
#include "modules/notes/ScriptMemoryArena.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ambrin {

// topOrder must stay the first member declared, as the sizes of both arrays are computed from it.
// A capacity of 100000 gives order 17, or 131072 bytes.
ScriptMemoryArena::ScriptMemoryArena(std::size_t capacity)
    : topOrder(std::max(16, OrderFor(std::max<std::size_t>(capacity, 1)))),
      memory(new std::byte[std::size_t{1} << topOrder]()),
      freeOrderAt(new std::uint8_t[(std::size_t{1} << topOrder) >> kMinOrder]())
{
    Push(0, topOrder);
}

int ScriptMemoryArena::OrderFor(std::size_t size) noexcept
{
    if (size <= (std::size_t{1} << kMinOrder))
        return kMinOrder;
    // Taking size - 1 keeps exact powers in their own order: 64 gives 6, while 65 gives 7.
    return static_cast<int>(std::bit_width(size - 1));
}

bool ScriptMemoryArena::Owns(const void* pointer) const noexcept
{
    const auto* p = static_cast<const std::byte*>(pointer);
    return p >= memory.get() && p < memory.get() + Capacity();
}

ScriptMemoryArena::FreeBlock* ScriptMemoryArena::BlockAt(std::size_t offset) noexcept
{
    return reinterpret_cast<FreeBlock*>(memory.get() + offset);
}

void ScriptMemoryArena::Push(std::size_t offset, int order) noexcept
{
    // The links are written into the free block itself, so its first bytes are lost from here on.
    FreeBlock* block = BlockAt(offset);
    block->previous = nullptr;
    block->next = freeLists[order];
    if (block->next != nullptr)
        block->next->previous = block;
    freeLists[order] = block;
    freeOrderAt[offset >> kMinOrder] = static_cast<std::uint8_t>(order + 1);
}

void ScriptMemoryArena::Unlink(std::size_t offset, int order) noexcept
{
    FreeBlock* block = BlockAt(offset);
    if (block->previous != nullptr)
        block->previous->next = block->next;
    else
        freeLists[order] = block->next;
    if (block->next != nullptr)
        block->next->previous = block->previous;
    freeOrderAt[offset >> kMinOrder] = 0;
}

void* ScriptMemoryArena::Allocate(int order) noexcept
{
    if (order > topOrder)
        return nullptr;
    // Starting from a fresh 64 kB arena, a request of order 5 climbs to order 16, then leaves free
    // halves at offsets 32768, 16384 and so on down to 32, and returns offset 0.
    int k = order;
    while (k <= topOrder && freeLists[k] == nullptr)
        ++k;
    if (k > topOrder)
        return nullptr;
    const auto offset = static_cast<std::size_t>(reinterpret_cast<std::byte*>(freeLists[k]) - memory.get());
    Unlink(offset, k);
    // Split down to the order asked for; the upper halves go back as free blocks.
    while (k > order)
    {
        --k;
        Push(offset + (std::size_t{1} << k), k);
    }
    used += std::size_t{1} << order;
    return memory.get() + offset;
}

void ScriptMemoryArena::Free(void* pointer, int order) noexcept
{
    auto offset = static_cast<std::size_t>(static_cast<std::byte*>(pointer) - memory.get());
    used -= std::size_t{1} << order;
    while (order < topOrder)
    {
        const std::size_t buddy = offset ^ (std::size_t{1} << order);
        // The mark must show this very order: a buddy that is split may have a smaller free block
        // at its start, and joining it would swallow memory still in use.
        if (freeOrderAt[buddy >> kMinOrder] != order + 1)
            break;
        Unlink(buddy, order);
        offset = std::min(offset, buddy);
        ++order;
    }
    Push(offset, order);
}

void* ScriptMemoryArena::Reallocate(void* pointer, std::size_t osize, std::size_t nsize) noexcept
{
    if (pointer == nullptr)
        return nsize == 0 ? nullptr : Allocate(OrderFor(nsize));
    // Blocks carry no header, so osize must be the size last requested for this pointer; another
    // order would corrupt the lists and the used count.
    const int oldOrder = OrderFor(osize);
    if (nsize == 0)
    {
        Free(pointer, oldOrder);
        return nullptr;
    }
    const int newOrder = OrderFor(nsize);
    if (newOrder == oldOrder)
        return pointer;
    if (newOrder < oldOrder)
    {
        // In place: hand back the upper halves, whose buddies are all in use.
        const auto offset = static_cast<std::size_t>(static_cast<std::byte*>(pointer) - memory.get());
        // Going from 256 to 64 bytes at offset 0 frees 128 bytes at 128 and 64 bytes at 64, and
        // used drops by 192.
        for (int k = oldOrder - 1; k >= newOrder; --k)
            Push(offset + (std::size_t{1} << k), k);
        used -= (std::size_t{1} << oldOrder) - (std::size_t{1} << newOrder);
        return pointer;
    }
    // The old block is released only after the copy, so a failed request leaves it intact, but
    // both blocks must fit at once.
    void* grown = Allocate(newOrder);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, pointer, std::min(osize, nsize));
    Free(pointer, oldOrder);
    return grown;
}

void* ScriptMemoryArena::LuaAllocate(void* arena, void* pointer, std::size_t osize, std::size_t nsize) noexcept
{
    return static_cast<ScriptMemoryArena*>(arena)->Reallocate(pointer, osize, nsize);
}

} // namespace ambrin
