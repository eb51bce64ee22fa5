// The pools' record storage. Blocks come from operator new (the leak checker follows pointers in
// them); a block of large pages is aligned to 2 MB and advised to the kernel as wanting 2 MB pages,
// which it grants where transparent large pages are allowed on request. Without them the block is
// ordinary memory.
#include "program/src/agents/Id_pool.h"

#include <sys/mman.h>

namespace {

std::align_val_t block_alignment(std::size_t alignment, bool large_pages) {
    return std::align_val_t{large_pages ? std::max(alignment, record_block_large_page) : alignment};
}

} // namespace

void* record_block_allocate(std::size_t bytes, std::size_t alignment, bool large_pages) {
    void* block = ::operator new(bytes, block_alignment(alignment, large_pages));
#ifdef MADV_HUGEPAGE
    // Before the first touch: the pages are made as they are first written.
    if (large_pages) madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void record_block_free(void* block, std::size_t /*bytes*/, std::size_t alignment, bool large_pages) {
    ::operator delete(block, block_alignment(alignment, large_pages));
}
