/*
 * Hands out fixed-size items from zeroed blocks and keeps the unused ones on a free list threaded
 * through a link word inside each item. alloc_node pops the head, with add_block refilling a list
 * that has run dry, and free_node and free_chain push items back. qorPool_list chains its items
 * through the same word, so an item can be on the free list or in one list, never both.
 */
#include "qor/scene/qorPool.h"

#include "qor/core/qorError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void pool_assertion(const char* condition) {
    fatal_error("Assertion failed: %s, file qorPool", condition);
}

} // namespace

// An item must hold its link word, and its size is rounded up so that each item in a block is
// aligned like the first: where max_align_t is aligned to 16, a 20-byte item takes 32 bytes.
qorPool::qorPool(std::size_t item_size, int items_per_block, std::size_t link_offset, void (*init)(void*))
    : item_size_(std::max(item_size, link_offset + sizeof(void*))),
      items_per_block_(std::max(items_per_block, 1)), link_offset_(link_offset), init_(init) {
    // Items stay aligned for pointers and floats.
    item_size_ =
        (item_size_ + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

qorPool::~qorPool() {
    release_blocks();
}

void qorPool::add_block() {
    if (free_items_ != 0) pool_assertion("free_items == 0");
    // Blocks start on a cache line, so that records laid out in whole lines (the navigation faces)
    // never straddle two.
    constexpr std::size_t line = 64;
    // aligned_alloc wants a multiple of the alignment: three items of 32 bytes make 96, rounded up
    // to 128.
    const std::size_t bytes =
        (static_cast<std::size_t>(items_per_block_) * item_size_ + line - 1) / line * line;
    char* block = static_cast<char*>(std::aligned_alloc(line, bytes));
    if (!block) fatal_error("Out of memory in qorPool");
    std::memset(block, 0, bytes);
    blocks_.push_back(block);
    for (int i = 0; i < items_per_block_; ++i) {
        char* item = block + static_cast<std::size_t>(i) * item_size_;
        if (init_) init_(item);
        // Written after init_, which may have filled the whole item.
        link_of(item) = i + 1 < items_per_block_ ? item + item_size_ : nullptr;
    }
    free_head_ = block;
    free_items_ = items_per_block_;
}

// A reused item keeps what its last user left in it; only the link word is cleared.
void* qorPool::alloc_node() {
    if (!free_head_) add_block();
    void* item = free_head_;
    free_head_ = link_of(item);
    link_of(item) = nullptr;
    --free_items_;
    return item;
}

void qorPool::free_node(void* item) {
    if (!item) pool_assertion("item");
    link_of(item) = free_head_;
    free_head_ = item;
    ++free_items_;
}

// The chain is not walked: count must match it, and the old link of last is overwritten.
void qorPool::free_chain(void* first, void* last, int count) {
    if (!first) return;
    link_of(last) = free_head_;
    free_head_ = first;
    free_items_ += count;
}

// Items still in use go back on the free list too, so pointers and lists over the pool must be
// dropped first.
void qorPool::relink_all() {
    free_head_ = nullptr;
    free_items_ = 0;
    // Back to front so that the free list runs through the blocks in order.
    for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
        for (int i = items_per_block_ - 1; i >= 0; --i) {
            char* item = *b + static_cast<std::size_t>(i) * item_size_;
            link_of(item) = free_head_;
            free_head_ = item;
        }
    }
    free_items_ = item_count();
}

void qorPool::release_blocks() {
    for (char* block : blocks_)
        std::free(block);
    blocks_.clear();
    free_head_ = nullptr;
    free_items_ = 0;
}

void* qorPool_list::append(void (*init)(void*)) {
    void* item = pool->alloc_node();
    if (init) init(item);
    // init may have written over the link word, and the tail must end the chain.
    pool->link_of(item) = nullptr;
    if (tail)
        pool->link_of(tail) = item;
    else
        head = item;
    tail = item;
    ++count;
    return item;
}

// Searches from the head for the predecessor; an item that is not in the list is left alone.
void qorPool_list::remove(void* item) {
    if (!item) fatal_error("Assertion failed: %s, file qorPool", "item");
    void* previous = nullptr;
    for (void* it = head; it; previous = it, it = pool->link_of(it)) {
        if (it != item) continue;
        void* next = pool->link_of(it);
        if (previous)
            pool->link_of(previous) = next;
        else
            head = next;
        if (tail == item) tail = previous;
        --count;
        pool->free_node(item);
        return;
    }
}

void qorPool_list::release() {
    pool->free_chain(head, tail, count);
    head = tail = nullptr;
    count = 0;
}
