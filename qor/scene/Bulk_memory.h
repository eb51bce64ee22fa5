#pragma once

#include <cstddef>

// Memory for the terrain's large arrays, backed by huge pages when large: a generated ground fills
// tens of megabytes (grid, manifold, face parts), and a page fault per 4 KiB on first touch costs more
// than building what goes there. Small sizes come from the ordinary heap.
void* allocate_bulk(std::size_t bytes);
void release_bulk(void* memory, std::size_t bytes) noexcept;
// Asks for huge pages under a large buffer not yet touched that came from elsewhere (a vector's
// fresh reserve): the whole huge pages inside it. Advice only.
void advise_bulk(void* memory, std::size_t bytes) noexcept;

template <class T> struct Bulk_allocator {
    using value_type = T;
    Bulk_allocator() = default;
    template <class U> Bulk_allocator(const Bulk_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_bulk(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { release_bulk(p, n * sizeof(T)); }
    friend bool operator==(const Bulk_allocator&, const Bulk_allocator&) { return true; }
};

// A scratch array of n plain values on bulk memory, left uninitialised: only what is written is
// ever touched.
template <class T> class Bulk_array {
  public:
    explicit Bulk_array(std::size_t n) : count(n), values(static_cast<T*>(allocate_bulk(n * sizeof(T)))) {}
    ~Bulk_array() { release_bulk(values, count * sizeof(T)); }
    Bulk_array(const Bulk_array&) = delete;
    Bulk_array& operator=(const Bulk_array&) = delete;
    T& operator[](std::size_t i) { return values[i]; }
    const T& operator[](std::size_t i) const { return values[i]; }

  private:
    std::size_t count;
    T* values;
};
