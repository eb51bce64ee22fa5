// The pools' record storage. Blocks come from operator new (the leak checker follows pointers in
// them); a block of large pages is aligned to 2 MB, so that a system that backs memory with 2 MB pages
// whenever it can maps each such block with a few of them. They are not asked for: where the system
// grants large pages only on request, it compacts memory for them at the first touch, which stalled a
// pass of 249 spawns from about 45 ms to 150 ms, a hitch in the middle of a battle.
#include "program/src/agents/Id_pool.h"

namespace {

std::align_val_t block_alignment(std::size_t alignment, bool large_pages) {
    return std::align_val_t{large_pages ? std::max(alignment, record_block_large_page) : alignment};
}

} // namespace

void* record_block_allocate(std::size_t bytes, std::size_t alignment, bool large_pages) {
    return ::operator new(bytes, block_alignment(alignment, large_pages));
}

void record_block_free(void* block, std::size_t /*bytes*/, std::size_t alignment, bool large_pages) {
    ::operator delete(block, block_alignment(alignment, large_pages));
}
