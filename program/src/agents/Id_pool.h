// Pools of battle records addressed by number (agents, missiles, mission objects, fading-out
// entities). A record's index is its id for the whole mission: ids travel in network messages,
// script operands and other records, so records are made in chunks of 16 and never move.
#pragma once

#include "qor/core/qorSimple_game_object.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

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
        auto chunk = std::make_unique<Record[]>(id_pool_chunk_size);
        for (int i = 0; i < id_pool_chunk_size; ++i) {
            chunk[i].in_use = 0;
            chunk[i].id = capacity + i;
            free_ids.push_back(capacity + i);
        }
        chunks_.push_back(Chunk{std::move(chunk)});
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
        chunks_.clear();
        free_ids.clear();
        capacity = 0;
        count = 0;
    }

  private:
    struct Chunk {
        std::unique_ptr<Record[]> records;
    };

    void take(int id) {
        Record* record = record_at(id);
        record->in_use = 1;
        record->serial = next_serial++;
        if (id >= count) count = id + 1;
    }

    int id_limit_;
    std::vector<Chunk> chunks_;
};
