#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AMBRIN_NO_ALLOC_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AMBRIN_NO_ALLOC_HOOKS 1
#endif

namespace {
thread_local std::int64_t t_allocations = 0;
}

namespace ambrin::test {

std::int64_t allocationsOnThisThread() noexcept { return t_allocations; }

AllocationCounter::AllocationCounter() noexcept : start(t_allocations) {}
std::int64_t AllocationCounter::count() const noexcept { return t_allocations - start; }
void AllocationCounter::reset() noexcept { start = t_allocations; }

bool AllocationCounter::countingEnabled() noexcept
{
#ifdef AMBRIN_NO_ALLOC_HOOKS
    return false;
#else
    return true;
#endif
}

} // namespace ambrin::test

#ifndef AMBRIN_NO_ALLOC_HOOKS

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t n)
    {
        ++t_allocations;
        return __libc_malloc(n);
    }

    void* calloc(std::size_t n, std::size_t size)
    {
        ++t_allocations;
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, std::size_t n)
    {
        ++t_allocations;
        return __libc_realloc(p, n);
    }

    // Aligned allocators: FFTW's fftw_malloc and aligned containers come through these.
    int posix_memalign(void** out, std::size_t alignment, std::size_t n)
    {
        ++t_allocations;
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, n ? n : 1);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void* aligned_alloc(std::size_t alignment, std::size_t n)
    {
        ++t_allocations;
        return __libc_memalign(alignment, n);
    }

    void* memalign(std::size_t alignment, std::size_t n)
    {
        ++t_allocations;
        return __libc_memalign(alignment, n);
    }
}

namespace {
void* countedNew(std::size_t n)
{
    if (n == 0)
        n = 1;
    if (void* p = std::malloc(n))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedNew(std::size_t n, std::align_val_t al)
{
    ++t_allocations;
    if (n == 0)
        n = 1;
    if (void* p = __libc_memalign(static_cast<std::size_t>(al), n))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return countedNew(n); }
void* operator new[](std::size_t n) { return countedNew(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new(std::size_t n, std::align_val_t al) { return countedAlignedNew(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return countedAlignedNew(n, al); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif
