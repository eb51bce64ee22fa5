// Counts every heap allocation of the benchmark program that includes it (one translation unit per
// program): a timed loop that must not allocate reads allocation_count() before and after.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> bench_allocations{0};

inline long allocation_count() {
    return bench_allocations.load(std::memory_order_relaxed);
}

// Kept out of line so that the compiler pairs them with each other rather than with malloc and free.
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
