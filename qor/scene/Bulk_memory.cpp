#include "qor/scene/Bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// Below this the heap serves: huge pages pay off only where thousands of small pages would fault.
constexpr std::size_t bulk_threshold = 2 * huge_page;

std::size_t mapped_size(std::size_t bytes) {
    return (bytes + huge_page - 1) / huge_page * huge_page;
}

} // namespace

void* allocate_bulk(std::size_t bytes) {
    if (bytes < bulk_threshold) return ::operator new(bytes);
    const std::size_t size = mapped_size(bytes);
    // One spare huge page for the alignment that lets the kernel use them; the ends go back.
    void* p = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (address + huge_page - 1) & ~(huge_page - 1);
    if (aligned > address) munmap(p, aligned - address);
    const std::uintptr_t tail = address + size + huge_page - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* memory = reinterpret_cast<void*>(aligned);
    madvise(memory, size, MADV_HUGEPAGE); // advice only: without huge pages it works as well
    return memory;
}

void release_bulk(void* memory, std::size_t bytes) noexcept {
    if (!memory) return;
    if (bytes < bulk_threshold)
        ::operator delete(memory);
    else
        munmap(memory, mapped_size(bytes));
}

void advise_bulk(void* memory, std::size_t bytes) noexcept {
    if (!memory || bytes < bulk_threshold) return;
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t begin = (address + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (address + bytes) & ~(huge_page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
