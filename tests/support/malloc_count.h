// malloc_count.h - counts the C heap allocations of a test program.
//
// Including this header (in exactly one file of a test program) replaces the
// C allocator's entry points for that program so that a test can count the
// allocations made while gCounting is set.  Not under AddressSanitizer, which
// owns those entry points; tests check __SANITIZE_ADDRESS__ themselves.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
void* Counted(void* p) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
    return p;
}
}  // namespace
extern "C" {
void* malloc(size_t n) {
    return Counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t m) {
    return Counted(__libc_calloc(n, m));
}
void* realloc(void* p, size_t n) {
    return Counted(__libc_realloc(p, n));
}
void* memalign(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
void* aligned_alloc(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
int posix_memalign(void** p, size_t a, size_t n) {
    *p = Counted(__libc_memalign(a, n));
    return *p ? 0 : ENOMEM;
}
void free(void* p) {
    __libc_free(p);
}
}
#endif
