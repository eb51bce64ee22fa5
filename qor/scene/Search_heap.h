// The open list of the path searches: a binary min-heap, ordered by a "later" predicate (true when
// the first entry comes out after the second). The steps are those of the standard library's heap
// (the hole sinks along the earlier child to a leaf, then the moved entry climbs back), so that
// entries of equal keys come out in the very same order; the child choice is written without a
// branch, because in a search's open list it is a coin toss the processor cannot predict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace search_heap {

// An entry of eight bytes, which the heap moves with one load and one store and addresses without a
// multiplication: the ordering key and the number of the searched node it stands for (its place in
// a list of nodes the search keeps beside the heap).
struct Slot {
    float key;
    std::int32_t node;
};
// The smallest key on top.
struct Later_key {
    bool operator()(const Slot& a, const Slot& b) const { return a.key > b.key; }
};

// Places value in the hole at index hole and lets it climb while its parent comes out later.
template <class T, class Later>
[[gnu::always_inline]] inline void climb(T* first, std::ptrdiff_t hole, const T value, Later later) {
    while (hole > 0) {
        // The hole is above 0: its parent is (hole - 1) / 2 without a signed division.
        const auto parent = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(hole - 1) >> 1);
        if (!later(first[parent], value)) break;
        first[hole] = first[parent];
        hole = parent;
    }
    first[hole] = value;
}

// Takes the top out of the length + 1 entries from first on, leaving length entries; answers it.
template <class T, class Later>
[[gnu::always_inline]] inline T take_top(T* first, std::ptrdiff_t length, Later later) {
    const T top = first[0];
    if (length == 0) return top;
    const T value = first[length];
    // The hole is where the child of the last step was.
    std::ptrdiff_t hole = 0;
    // Two levels a step while the hole's four grandchildren all lie in the heap: the three
    // comparisons need not wait for each other, only the choice among their answers does, so a
    // step costs one load's wait instead of two.
    while (4 * hole + 6 < length) {
        const std::ptrdiff_t children = 2 * hole + 1;
        const std::ptrdiff_t grandchildren = 4 * hole + 3;
        const bool go_right = !later(first[children + 1], first[children]);
        const bool left_goes_right = !later(first[grandchildren + 1], first[grandchildren]);
        const bool right_goes_right = !later(first[grandchildren + 3], first[grandchildren + 2]);
        const auto right = static_cast<unsigned>(go_right);
        // Bit 0: the left child's choice, bit 1: the right child's; the taken child's is shifted in.
        const unsigned choices =
            static_cast<unsigned>(left_goes_right) | static_cast<unsigned>(right_goes_right) << 1;
        const std::ptrdiff_t child = children + static_cast<std::ptrdiff_t>(right);
        const std::ptrdiff_t grandchild =
            grandchildren + static_cast<std::ptrdiff_t>(2 * right + (choices >> right & 1u));
        first[hole] = first[child];
        first[child] = first[grandchild];
        hole = grandchild;
    }
    const std::ptrdiff_t inner = (length - 1) / 2;
    while (hole < inner) {
        std::ptrdiff_t child = 2 * hole + 2;
        child -= static_cast<std::ptrdiff_t>(later(first[child], first[child - 1]));
        first[hole] = first[child];
        hole = child;
    }
    if ((length & 1) == 0 && hole == (length - 2) / 2) {
        const std::ptrdiff_t child = 2 * hole + 1;
        first[hole] = first[child];
        hole = child;
    }
    climb(first, hole, value, later);
    return top;
}

template <class T, class Later> void push(std::vector<T>& heap, const T& value, Later later) {
    heap.push_back(value);
    climb(heap.data(), static_cast<std::ptrdiff_t>(heap.size()) - 1, value, later);
}

// Takes out the entry that comes out first; the heap must not be empty.
template <class T, class Later> T pop(std::vector<T>& heap, Later later) {
    const T top = take_top(heap.data(), static_cast<std::ptrdiff_t>(heap.size()) - 1, later);
    heap.pop_back();
    return top;
}

// The same heap in storage sized once for the most entries a search can hold: a search's inner loop
// keeps the length in a register instead of a vector's ends in memory, and never checks for room.
template <class T, class Later> class Fixed {
  public:
    // storage must hold as many entries as will ever be in the heap at once.
    Fixed(T* storage, Later later) : first_(storage), later_(later) {}
    bool empty() const { return length_ == 0; }
    std::ptrdiff_t size() const { return length_; }
    [[gnu::always_inline]] void push(const T value) {
        climb(first_, length_, value, later_);
        ++length_;
    }
    // The entry that comes out next; the heap must not be empty.
    const T& top() const { return first_[0]; }
    // The heap must not be empty.
    [[gnu::always_inline]] T pop() {
        --length_;
        return take_top(first_, length_, later_);
    }

  private:
    T* first_;
    std::ptrdiff_t length_ = 0;
    Later later_;
};

} // namespace search_heap
