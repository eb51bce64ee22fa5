// Pools of battle records addressed by number (agents, missiles, mission objects, fading-out
// entities). A record's index is its id for the whole mission: ids travel in network messages,
// script operands and other records, so records are made in chunks of 16 and never move.
//
// Records of a page or more (an agent is tens of kilobytes) lie each in pages of their own: a scan
// over every record would wait on a page-table walk for each. Their chunks are laid side by side in
// blocks of 2 MB pages where the system offers them (record_block_allocate).
#pragma once

#include "qor/core/qorSimple_game_object.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// Storage for a pool's chunks: bytes aligned to alignment; with large_pages, a block whose size and
// start are multiples of 2 MB, fit to be backed by 2 MB pages. Freed by record_block_free with the
// same arguments.
void* record_block_allocate(std::size_t bytes, std::size_t alignment, bool large_pages);
void record_block_free(void* block, std::size_t bytes, std::size_t alignment, bool large_pages);
constexpr std::size_t record_block_large_page = std::size_t{1} << 21;

// The head every pooled record starts with.
class Pooled_record : public qorSimple_game_object {
  public:
    std::int32_t in_use = 0;
    std::int32_t id = 0;     // written once, when the record's chunk is made
    std::int32_t serial = 0; // tells a reused id from its earlier occupant
};

constexpr int id_pool_chunk_shift = 4;
constexpr int id_pool_chunk_size = 1 << id_pool_chunk_shift;

template <class Record> class Id_pool {
  public:
    // id_limit bounds the ids a caller may dictate with claim (ids from the wire, scripts); it is
    // rounded up to whole chunks.
    explicit Id_pool(int id_limit = 1 << 16)
        : id_limit_((std::max(id_limit, 1) + id_pool_chunk_size - 1) & ~(id_pool_chunk_size - 1)) {}
    ~Id_pool() { release(); }
    Id_pool(const Id_pool&) = delete;
    Id_pool& operator=(const Id_pool&) = delete;

    std::int32_t count = 0;    // one past the highest id in use
    std::int32_t capacity = 0; // records made so far, a multiple of 16
    std::vector<std::int32_t> free_ids;
    std::int32_t spare = 0;
    std::int32_t next_serial = 0;

    int id_limit() const { return id_limit_; }

    // No check: callers test is_valid or iterate.
    Record* record_at(int id) const {
        return &chunks_[static_cast<std::size_t>(id) >> id_pool_chunk_shift]
                    .records[id & (id_pool_chunk_size - 1)];
    }
    // record_at for ids from outside (scripts, messages): null unless 0 <= id < capacity.
    Record* checked_record_at(int id) const { return id >= 0 && id < capacity ? record_at(id) : nullptr; }

    bool is_valid(int id) const { return id >= 0 && id < capacity && record_at(id)->in_use != 0; }

    int first_used() const {
        int id = 0;
        while (id < count && !record_at(id)->in_use)
            ++id;
        return id;
    }
    void next_used(int& id) const {
        ++id;
        while (id < count && !record_at(id)->in_use)
            ++id;
    }

    void add_chunk() {
        Record* chunk = static_cast<Record*>(chunk_storage());
        for (int i = 0; i < id_pool_chunk_size; ++i) {
            ::new (static_cast<void*>(chunk + i)) Record();
            chunk[i].in_use = 0;
            chunk[i].id = capacity + i;
            free_ids.push_back(capacity + i);
        }
        chunks_.push_back(Chunk{chunk});
        capacity += id_pool_chunk_size;
    }

    // The caller resets the record.
    int allocate() {
        if (free_ids.empty()) add_chunk();
        const int id = free_ids.back();
        free_ids.pop_back();
        take(id);
        return id;
    }

    // Places a record at an id the caller dictates (a client placing what its server made) and
    // resets it. Ids outside 0..id_limit are refused with null: the caller drops the message.
    Record* claim(int id) {
        if (id < 0 || id >= id_limit_) return nullptr;
        while (id >= capacity)
            add_chunk();
        auto it = std::find(free_ids.begin(), free_ids.end(), id);
        if (it != free_ids.end()) free_ids.erase(it);
        take(id);
        Record* record = record_at(id);
        record->reset();
        return record;
    }

    void free(int id) {
        record_at(id)->in_use = 0;
        free_ids.push_back(id);
        if (id + 1 == count) {
            int top = capacity - 1;
            while (top >= 0 && !record_at(top)->in_use)
                --top;
            count = top + 1;
        }
    }

    void free_all() {
        free_ids.clear();
        for (int id = 0; id < capacity; ++id) {
            record_at(id)->in_use = 0;
            free_ids.push_back(id);
        }
        count = 0;
        next_serial = 0;
        spare = 0;
    }

    // Destroys every record; only the owner's destructor (and tests) call it.
    void release() {
        for (Chunk& chunk : chunks_)
            std::destroy_n(chunk.records, id_pool_chunk_size);
        chunks_.clear();
        for (const Block& block : blocks_)
            record_block_free(block.start, block.bytes, alignof(Record), large_records);
        blocks_.clear();
        free_ids.clear();
        capacity = 0;
        count = 0;
    }

  private:
    struct Chunk {
        Record* records;
    };
    struct Block {
        void* start;
        std::size_t bytes;
        std::size_t used;
    };

    static constexpr std::size_t chunk_bytes = sizeof(Record) * id_pool_chunk_size;
    static constexpr bool large_records = sizeof(Record) >= 4096;
    // A block holds eight chunks or more, rounded up to whole 2 MB pages for large records; one chunk
    // otherwise.
    static constexpr std::size_t block_bytes =
        large_records ? (chunk_bytes * 8 + record_block_large_page - 1) & ~(record_block_large_page - 1)
                      : chunk_bytes;

    // Room for one chunk, from the last block or a new one.
    void* chunk_storage() {
        if (blocks_.empty() || blocks_.back().bytes - blocks_.back().used < chunk_bytes) {
            void* start = record_block_allocate(block_bytes, alignof(Record), large_records);
            blocks_.push_back(Block{start, block_bytes, 0});
        }
        Block& block = blocks_.back();
        void* room = static_cast<char*>(block.start) + block.used;
        block.used += chunk_bytes;
        return room;
    }

    void take(int id) {
        Record* record = record_at(id);
        record->in_use = 1;
        record->serial = next_serial++;
        if (id >= count) count = id + 1;
    }

    int id_limit_;
    std::vector<Chunk> chunks_;
    std::vector<Block> blocks_;
};
