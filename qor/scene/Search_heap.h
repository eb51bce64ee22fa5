// The open list of the path searches: a binary min-heap in a vector, ordered by a "later" predicate
// (true when the first entry comes out after the second). The steps are those of the standard
// library's heap (the hole sinks along the earlier child to a leaf, then the moved entry climbs
// back), so that entries of equal keys come out in the very same order; the child choice is written
// without a branch, because in a search's open list it is a coin toss the processor cannot predict.
#pragma once

#include <cstddef>
#include <vector>

namespace search_heap {

// Places value in the hole at index hole and lets it climb while its parent comes out later.
template <class T, class Later> void climb(T* first, std::ptrdiff_t hole, const T& value, Later later) {
    std::ptrdiff_t parent = (hole - 1) / 2;
    while (hole > 0 && later(first[parent], value)) {
        first[hole] = first[parent];
        hole = parent;
        parent = (hole - 1) / 2;
    }
    first[hole] = value;
}

template <class T, class Later> void push(std::vector<T>& heap, const T& value, Later later) {
    heap.push_back(value);
    climb(heap.data(), static_cast<std::ptrdiff_t>(heap.size()) - 1, value, later);
}

// Takes out the entry that comes out first; the heap must not be empty.
template <class T, class Later> T pop(std::vector<T>& heap, Later later) {
    T* first = heap.data();
    const T top = first[0];
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(heap.size()) - 1;
    const T value = first[length];
    heap.pop_back();
    if (length == 0) return top;
    std::ptrdiff_t hole = 0;
    std::ptrdiff_t child = 0;
    while (child < (length - 1) / 2) {
        child = 2 * (child + 1);
        child -= static_cast<std::ptrdiff_t>(later(first[child], first[child - 1]));
        first[hole] = first[child];
        hole = child;
    }
    if ((length & 1) == 0 && child == (length - 2) / 2) {
        child = 2 * (child + 1);
        first[hole] = first[child - 1];
        hole = child - 1;
    }
    climb(first, hole, value, later);
    return top;
}

} // namespace search_heap
