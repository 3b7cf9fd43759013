// benchalloc.cpp - counts the heap allocations of a benchmark program (see
// benchrows.h): glibc's malloc, calloc and realloc interposed.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv {
// Constant-initialized, so it is ready even for allocations made before any constructor runs.
std::atomic<std::uint64_t> gAllocations{0};
}

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
// glibc's own entry points; calling malloc itself from the replacements below would recurse
// without end.
void* __libc_malloc(std::size_t n) noexcept;
void* __libc_calloc(std::size_t k, std::size_t n) noexcept;
void* __libc_realloc(void* p, std::size_t n) noexcept;

__attribute__((visibility("default"))) void* malloc(std::size_t n) noexcept {
    // Relaxed is enough, since the count orders no other memory; failed requests count too.
    qv::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(std::size_t k, std::size_t n) noexcept {
    qv::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(k, n);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t n) noexcept {
    // Counts one per call, even when the block stays in place.
    qv::gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
#endif
