/*
 * Replaces the C library's allocation and blocking calls with hooks that add one to a per-thread
 * total and then pass the call on. The counter classes hold no tally of their own: they note the
 * total at construction or reset and later subtract it, so several can be alive at once without
 * disturbing each other. Plain new is counted by the malloc hook it goes through, while aligned
 * new goes straight to the library and counts itself, so that one request adds one. Sanitizer
 * builds drop one or both groups of hooks, and countingEnabled reports which.
 */
#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define AMBRIN_NO_ALLOC_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros, where Clang answers through __has_feature.
#define AMBRIN_NO_ALLOC_HOOKS 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// ThreadSanitizer alone turns the lock hooks off. Under AddressSanitizer blocking calls are still
// counted although allocations are not.
#define AMBRIN_NO_LOCK_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define AMBRIN_NO_LOCK_HOOKS 1
#endif

namespace ambrin {

namespace {
// One pair of totals per thread, so the hooks need neither atomics nor a lock, and work on other
// threads cannot disturb a measurement. They start from a constant zero and need no run-time
// initialisation, which matters because malloc may run before any constructor in the program.
thread_local std::int64_t t_allocations = 0;
thread_local std::int64_t t_blockingLocks = 0;
} // namespace

namespace test {

std::int64_t allocationsOnThisThread() noexcept { return t_allocations; }

// The start value belongs to the thread that builds the counter. Calling count() on another thread
// would subtract it from an unrelated total.
AllocationCounter::AllocationCounter() noexcept : start(t_allocations) {}
// With a start of 10 and a total now at 13 this gives 3. The total itself is never set back, not
// even by reset().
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

std::int64_t blockingLocksOnThisThread() noexcept { return t_blockingLocks; }

BlockingLockCounter::BlockingLockCounter() noexcept : start(t_blockingLocks) {}
std::int64_t BlockingLockCounter::count() const noexcept { return t_blockingLocks - start; }
void BlockingLockCounter::reset() noexcept { start = t_blockingLocks; }

bool BlockingLockCounter::countingEnabled() noexcept
{
#ifdef AMBRIN_NO_LOCK_HOOKS
    return false;
#else
    return true;
#endif
}

} // namespace test

} // namespace ambrin

#ifndef AMBRIN_NO_LOCK_HOOKS

namespace ambrin {

// The blocking calls, counted and passed on to the C library's own, which are looked up
// with dlsym on first use (plain pointers: a guarded static could itself take a lock).
namespace {

// RTLD_NEXT searches the objects loaded after this one, so the lookup finds the library's function
// and not the hook of the same name, which would call itself without end. The version is tried
// first. Where the library does not export the name under that version, the plain lookup takes
// whatever it does export.
template <class F>
F NextSymbol(const char* name, const char* version)
{
    void* f = dlvsym(RTLD_NEXT, name, version);
    if (f == nullptr)
        f = dlsym(RTLD_NEXT, name);
    return reinterpret_cast<F>(f);
}

// Each use expands to a lambda of its own with its own static pointer, so each hook caches a
// separate function and pays for the lookup only until the pointer is set.
#define AMBRIN_NEXT(name, version, type)                                                                               \
    []() noexcept {                                                                                                    \
        static type next = nullptr;                                                                                    \
        if (next == nullptr)                                                                                           \
            next = ambrin::NextSymbol<type>(name, version);                                                            \
        return next;                                                                                                   \
    }()

// Tells the futex operations that can put the caller to sleep from those that cannot, such as a
// wake.
bool IsFutexWait(long number, long op) noexcept
{
    if (number != SYS_futex)
        return false;
    // Strips the private and realtime flags, which are or'ed into the operation. A private wait is
    // 0 | 128 and becomes 0, FUTEX_WAIT; a private wake is 1 | 128 and becomes 1, which is not in
    // the list.
    const long command = op & FUTEX_CMD_MASK;
    return command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET || command == FUTEX_LOCK_PI ||
           command == FUTEX_LOCK_PI2 || command == FUTEX_WAIT_REQUEUE_PI;
}

using MutexLock = int (*)(pthread_mutex_t*);
using MutexTimedlock = int (*)(pthread_mutex_t*, const timespec*);
using MutexClocklock = int (*)(pthread_mutex_t*, clockid_t, const timespec*);
using RwLock = int (*)(pthread_rwlock_t*);
using RwTimedlock = int (*)(pthread_rwlock_t*, const timespec*);
using SemWait = int (*)(sem_t*);
using SemTimedwait = int (*)(sem_t*, const timespec*);
using SemClockwait = int (*)(sem_t*, clockid_t, const timespec*);
using CondWait = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedwait = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
using Syscall = long (*)(long, long, long, long, long, long, long);

} // namespace

} // namespace ambrin

extern "C"
{
    // The count goes up before the library is asked, so it measures calls that might block, not
    // waits that happened: a free mutex counts as much as a contended one. The same holds for the
    // hooks below, where a timed call that runs out counts too.
    int pthread_mutex_lock(pthread_mutex_t* m)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_mutex_lock", "GLIBC_2.2.5", ambrin::MutexLock)(m);
    }

    int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_mutex_timedlock", "GLIBC_2.34", ambrin::MutexTimedlock)(m, t);
    }

    int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t c, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_mutex_clocklock", "GLIBC_2.34", ambrin::MutexClocklock)(m, c, t);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* l)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_rwlock_rdlock", "GLIBC_2.34", ambrin::RwLock)(l);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* l)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_rwlock_wrlock", "GLIBC_2.34", ambrin::RwLock)(l);
    }

    int pthread_rwlock_timedrdlock(pthread_rwlock_t* l, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_rwlock_timedrdlock", "GLIBC_2.34", ambrin::RwTimedlock)(l, t);
    }

    int pthread_rwlock_timedwrlock(pthread_rwlock_t* l, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_rwlock_timedwrlock", "GLIBC_2.34", ambrin::RwTimedlock)(l, t);
    }

    int sem_wait(sem_t* s)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("sem_wait", "GLIBC_2.34", ambrin::SemWait)(s);
    }

    int sem_timedwait(sem_t* s, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("sem_timedwait", "GLIBC_2.34", ambrin::SemTimedwait)(s, t);
    }

    int sem_clockwait(sem_t* s, clockid_t c, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("sem_clockwait", "GLIBC_2.34", ambrin::SemClockwait)(s, c, t);
    }

    // glibc has two sets of condition variable functions under the same names, with different
    // layouts of pthread_cond_t. The version must be the one the callers were built for, or the
    // library would misread the object.
    int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_cond_wait", "GLIBC_2.3.2", ambrin::CondWait)(c, m);
    }

    int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("pthread_cond_timedwait", "GLIBC_2.3.2", ambrin::CondTimedwait)(c, m, t);
    }

    // A caller passes only the arguments its call needs; the forwarder reads all six, the last
    // from the caller's stack, which AddressSanitizer would take for an underflow.
    __attribute__((no_sanitize_address)) long syscall(long number, ...)
    {
        va_list arguments;
        va_start(arguments, number);
        long a[6];
        for (long& v : a)
            v = va_arg(arguments, long);
        va_end(arguments);
        // The futex call takes the address first and the operation second, hence a[1]. For other
        // system calls a[1] means something else, so the call number is checked along with it.
        if (ambrin::IsFutexWait(number, a[1]))
            ++ambrin::t_blockingLocks;
        return AMBRIN_NEXT("syscall", "GLIBC_2.2.5", ambrin::Syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

#endif

#ifndef AMBRIN_NO_ALLOC_HOOKS

extern "C"
{
    // glibc's own entry points, declared by hand because no header offers them. Calling these
    // instead of the public names keeps a hook from calling itself, and their blocks can go to the
    // ordinary free, which is not replaced.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);

    void* malloc(std::size_t n)
    {
        ++ambrin::t_allocations;
        return __libc_malloc(n);
    }

    void* calloc(std::size_t n, std::size_t size)
    {
        ++ambrin::t_allocations;
        return __libc_calloc(n, size);
    }

    // Counts one for each call, including those that shrink a block or leave it where it is.
    void* realloc(void* p, std::size_t n)
    {
        ++ambrin::t_allocations;
        return __libc_realloc(p, n);
    }

    // Aligned allocators: FFTW's fftw_malloc and aligned containers come through these.
    int posix_memalign(void** out, std::size_t alignment, std::size_t n)
    {
        ++ambrin::t_allocations;
        // The alignment must be a power of two and at least the size of a pointer. 64 & 63 is 0
        // and passes; 24 & 23 is 16 and is refused. On either error *out is left untouched, and
        // the call has still been counted.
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
        ++ambrin::t_allocations;
        return __libc_memalign(alignment, n);
    }

    void* memalign(std::size_t alignment, std::size_t n)
    {
        ++ambrin::t_allocations;
        return __libc_memalign(alignment, n);
    }
}

namespace ambrin {

namespace {
// Does not touch the total, since std::malloc resolves to the hook above; an increment here would
// count each new twice.
void* countedNew(std::size_t n)
{
    // new must return a usable pointer even for zero bytes, whereas malloc(0) may return null,
    // which would be taken for a failure and throw.
    if (n == 0)
        n = 1;
    if (void* p = std::malloc(n))
        return p;
    throw std::bad_alloc();
}

// Adds to the total itself because __libc_memalign bypasses the hooks.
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

} // namespace ambrin

void* operator new(std::size_t n) { return ambrin::countedNew(n); }
void* operator new[](std::size_t n) { return ambrin::countedNew(n); }
// The nothrow forms hand malloc's null back to the caller instead of throwing, and are counted by
// the malloc hook.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new(std::size_t n, std::align_val_t al) { return ambrin::countedAlignedNew(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return ambrin::countedAlignedNew(n, al); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Aligned blocks come from __libc_memalign, which free accepts like any other, so the size and
// alignment arguments can be ignored.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif
