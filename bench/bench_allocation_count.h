// Counts the program's allocations: a benchmark reads bench_allocations before and after what it
// measures. Include it in one source of a benchmark program only: it replaces operator new.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> bench_allocations{0};

__attribute__((noinline)) void* operator new(std::size_t size) {
    bench_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
