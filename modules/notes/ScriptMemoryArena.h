#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ambrin {

// A fixed block of memory reserved (and touched) at construction, handed out by a buddy
// allocator: blocks of powers of two from 32 bytes up to the whole block, split on demand and
// joined again with their buddy when both are free. It never asks the system for more, so a
// script state that allocates only from here allocates nothing from the heap once made, and a
// script that keeps growing runs out of this block instead of the process's memory.
// Not thread-safe: one thread at a time.
class ScriptMemoryArena
{
public:
    static constexpr int kMinOrder = 5; // 32 bytes: room for the free-list links

    // capacity is rounded up to a power of two of at least 64 kB.
    explicit ScriptMemoryArena(std::size_t capacity);
    ScriptMemoryArena(const ScriptMemoryArena&) = delete;
    ScriptMemoryArena& operator=(const ScriptMemoryArena&) = delete;

    // The lua_Alloc contract: nsize 0 frees pointer (of osize bytes); otherwise a block of
    // nsize bytes holding the first min(osize, nsize) bytes of pointer, or null when the
    // arena has no room (pointer then stays valid). Shrinking never fails.
    void* Reallocate(void* pointer, std::size_t osize, std::size_t nsize) noexcept;
    // For lua_newstate.
    static void* LuaAllocate(void* arena, void* pointer, std::size_t osize, std::size_t nsize) noexcept;

    std::size_t Capacity() const noexcept { return std::size_t{1} << topOrder; }
    // Bytes in blocks handed out (rounded up to their powers of two).
    std::size_t Used() const noexcept { return used; }
    bool Owns(const void* pointer) const noexcept;

private:
    struct FreeBlock
    {
        FreeBlock* previous;
        FreeBlock* next;
    };
    static constexpr int kMaxOrders = 48;

    static int OrderFor(std::size_t size) noexcept;
    void* Allocate(int order) noexcept;
    void Free(void* pointer, int order) noexcept;
    void Push(std::size_t offset, int order) noexcept;
    void Unlink(std::size_t offset, int order) noexcept;
    FreeBlock* BlockAt(std::size_t offset) noexcept;

    int topOrder;
    std::unique_ptr<std::byte[]> memory;
    // Per 32-byte unit: the order + 1 of the free block that starts there, 0 when none does.
    std::unique_ptr<std::uint8_t[]> freeOrderAt;
    FreeBlock* freeLists[kMaxOrders] = {};
    std::size_t used = 0;
};

} // namespace ambrin
