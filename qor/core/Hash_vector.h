// Paged record table addressed by ever-growing ids: records sit in pages of 16 that never move,
// slots are reused last-in first-out, and a fixed open-addressing index maps each id to its slot.
#pragma once

#include "qor/core/qorError.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int hash_vector_index_size = 10007; // prime, so the probe step reaches every entry
constexpr int hash_vector_probe_step = 79;
constexpr int hash_vector_max_probes = 1000; // home entry and 999 further ones
constexpr int hash_vector_page_size = 16;

struct Hash_vector_entry {
    std::int32_t id;   // -1: empty
    std::int32_t slot; // -1 when empty
};

// A record type carries its in-use word (0 free, 1 live; callers may use other values for records
// on their way out) and its id after its base class.
template <class R>
concept Hash_vector_record = requires(R record) {
    record.in_use = 1;
    record.id = 0;
};

template <Hash_vector_record R> class Hash_vector {
  public:
    std::array<Hash_vector_entry, hash_vector_index_size> index;
    int index_count = 0; // entries filled
    int slot_count = 0;  // slots that exist, 16 per page
    std::vector<int> free_slots;
    std::vector<std::unique_ptr<R[]>> pages;
    int next_id = 0; // ids start at 0 and are never reused

    Hash_vector() { clear_index(); }
    Hash_vector(const Hash_vector&) = delete;
    Hash_vector& operator=(const Hash_vector&) = delete;

    R& record_of_slot(int slot) const {
        return pages[slot / hash_vector_page_size][slot % hash_vector_page_size];
    }

    // Insertion and look-up walk the same bounded probe sequence, so every id that went in is found.
    // A sequence without an empty entry ends the program rather than losing the id.
    void insert_index(int id, int slot) {
        const int position = probe(id, -1);
        if (position < 0) fatal_error("Hash vector failed at index %d", id);
        index[position] = {id, slot};
        ++index_count;
    }

    // Slot of an id, or -1.
    int find_slot(int id) const {
        if (id < 0) return -1; // would match an empty entry
        const unsigned home = static_cast<unsigned>(id);
        if (home < static_cast<unsigned>(hash_vector_index_size) && index[home].id == id)
            return index[home].slot;
        const int position = probe(id, id);
        return position < 0 ? -1 : index[position].slot;
    }

    // The record of an id; an id never given out is fatal.
    R& get(int id) const {
        if (static_cast<unsigned>(id) >= static_cast<unsigned>(next_id))
            fatal_error("Hash vector failed at index %d", id);
        const int slot = find_slot(id);
        if (slot < 0) fatal_error("Hash vector failed at index %d", id);
        return record_of_slot(slot);
    }

    void add_page() {
        std::unique_ptr<R[]> page(new R[hash_vector_page_size]);
        for (int i = 0; i < hash_vector_page_size; ++i)
            page[i].in_use = 0;
        pages.push_back(std::move(page));
        for (int i = 0; i < hash_vector_page_size; ++i)
            free_slots.push_back(slot_count + i);
        slot_count += hash_vector_page_size;
    }

    // Takes the most recently freed slot (in a fresh page the highest) for a new id and gives the id.
    int allocate() {
        if (free_slots.empty()) add_page();
        if (next_id == INT_MAX) fatal_error("Hash vector failed at index %d", next_id);
        const int slot = free_slots.back();
        insert_index(next_id, slot);
        free_slots.pop_back();
        R& record = record_of_slot(slot);
        record.in_use = 1;
        record.id = next_id;
        return next_id++;
    }

    bool is_valid_id(int id) const {
        if (static_cast<unsigned>(id) >= static_cast<unsigned>(next_id)) return false;
        const int slot = find_slot(id);
        return slot >= 0 && record_of_slot(slot).in_use == 1;
    }

    // Live ids in slot order; next_id marks the end of the walk:
    //   for (int id = table.first_valid_id(); id != table.next_id; table.next_valid_id(id)) ...
    int first_valid_id() const { return live_id_from_slot(0); }
    int next_valid_id(int& id) const {
        const int slot = find_slot(id);
        id = slot < 0 ? next_id : live_id_from_slot(slot + 1);
        return id;
    }

    // Frees an id's entry and slot; an id not in the index is ignored.
    void remove(int id) {
        if (id < 0) return;
        const int position = probe(id, id);
        if (position < 0) return;
        const int slot = index[position].slot;
        index[position] = {-1, -1};
        --index_count;
        record_of_slot(slot).in_use = 0;
        free_slots.push_back(slot);
    }

    // Forgets every id but keeps the pages; slots are handed out again from the highest.
    void clear() {
        clear_index();
        free_slots.clear();
        for (int slot = 0; slot < slot_count; ++slot) {
            record_of_slot(slot).in_use = 0;
            free_slots.push_back(slot);
        }
        next_id = 0;
    }

  private:
    void clear_index() {
        index.fill({-1, -1});
        index_count = 0;
    }

    // First position of the id's probe sequence whose entry holds `wanted`, or -1.
    int probe(int id, int wanted) const {
        int position = static_cast<int>(static_cast<unsigned>(id) % hash_vector_index_size);
        for (int probes = 0; probes < hash_vector_max_probes; ++probes) {
            if (index[position].id == wanted) return position;
            position += hash_vector_probe_step;
            if (position >= hash_vector_index_size) position -= hash_vector_index_size;
        }
        return -1;
    }

    int live_id_from_slot(int slot) const {
        for (; slot < slot_count; ++slot) {
            const R& record = record_of_slot(slot);
            if (record.in_use == 1) return record.id;
        }
        return next_id;
    }
};
