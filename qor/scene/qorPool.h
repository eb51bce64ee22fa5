// Fixed-size items in blocks that grow, threaded through a free list; and a singly linked list of
// such items. Items are never handed back to the system one by one: link nodes of the scene grid,
// navigation-mesh records and agent-grid nodes are taken and returned every frame without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class qorPool {
  public:
    // link_offset: where in an item the word lies that chains it in the free list (and in the
    // lists built over the pool). init, when given, prepares every item of a new block.
    qorPool(std::size_t item_size, int items_per_block, std::size_t link_offset = 0,
            void (*init)(void* item) = nullptr);
    ~qorPool(); // frees the blocks
    qorPool(const qorPool&) = delete;
    qorPool& operator=(const qorPool&) = delete;

    // Takes an item from the free list, adding a block when it is empty.
    void* alloc_node();
    // Pushes an item back on the free list.
    void free_node(void* item);
    // Hands back a whole chain at once: first..last linked through the link word.
    void free_chain(void* first, void* last, int count);
    // Rethreads every item of every block into one free list (nothing is freed).
    void relink_all();
    // Frees every block; the pool is empty and may grow again.
    void release_blocks();

    int free_count() const { return free_items_; }
    int item_count() const { return static_cast<int>(blocks_.size()) * items_per_block_; }
    int block_count() const { return static_cast<int>(blocks_.size()); }
    int items_per_block() const { return items_per_block_; }
    std::size_t link_offset() const { return link_offset_; }

    void*& link_of(void* item) const {
        return *reinterpret_cast<void**>(static_cast<char*>(item) + link_offset_);
    }

  private:
    void add_block();

    std::size_t item_size_;
    int items_per_block_;
    std::size_t link_offset_;
    void (*init_)(void*);
    std::vector<char*> blocks_;
    void* free_head_ = nullptr;
    int free_items_ = 0;
};

// A singly linked list over items of one pool, in the order they were appended.
class qorPool_list {
  public:
    void* head = nullptr;
    void* tail = nullptr;
    qorPool* pool = nullptr;
    int count = 0;

    explicit qorPool_list(qorPool* item_pool) : pool(item_pool) {}
    qorPool_list(const qorPool_list&) = delete;
    qorPool_list& operator=(const qorPool_list&) = delete;

    // A fresh item (prepared by init, when given) appended at the tail.
    void* append(void (*init)(void* item) = nullptr);
    // Unlinks the item and returns it to the pool.
    void remove(void* item);
    // Returns the whole chain to the pool at once and empties the list.
    void release();
    void* next_of(void* item) const { return pool->link_of(item); }
};
