/*
 * Keeps the parts in two chains: one in the order their constructors ran, which making follows,
 * and one from the last made part back to the first, which ending follows. Making a part puts it
 * at the head of the second chain.
 */
#include "qor/core/Context_parts.h"

#include <sanitizer/asan_interface.h>

namespace {

// Both are constant-initialised, so a part may add itself whenever the process starts it.
constinit Context_part* first_added_part = nullptr;
// Points at the link the next part fills, so adding at the end needs no walk.
constinit Context_part** next_added_link = &first_added_part;
constinit Context_part* last_made_part = nullptr;

} // namespace

Context_part::Context_part(const char* name, Context_part* made_after) noexcept
    : name_(name), made_after_(made_after) {
    *next_added_link = this;
    next_added_link = &next_;
}

void Context_part::storage_ended(void* storage, std::size_t size) {
    ASAN_POISON_MEMORY_REGION(storage, size);
    (void)storage;
    (void)size;
}

void Context_part::storage_made(void* storage, std::size_t size) {
    ASAN_UNPOISON_MEMORY_REGION(storage, size);
    (void)storage;
    (void)size;
}

void Context_part::make() {
    // made_ is set only after this call, so parts must not name each other in a circle.
    if (made_after_ && !made_after_->made_) made_after_->make();
    make_objects();
    made_ = true;
    made_before_ = last_made_part;
    last_made_part = this;
}

void Context_part::end() {
    made_ = false;
    end_objects();
}

void Context_part::remake() {
    if (!made_) {
        make();
        return;
    }
    // The part keeps its place in the made chain, so the ending order stays the same.
    made_ = false;
    end_objects();
    make_objects();
    made_ = true;
}

void make_program_context() {
    for (Context_part* part = first_added_part; part; part = part->next_)
        if (!part->made_) part->make();
}

void end_program_context() {
    while (Context_part* part = last_made_part) {
        last_made_part = part->made_before_;
        part->made_before_ = nullptr;
        if (part->made_) part->end();
    }
}

void remake_program_context() {
    end_program_context();
    make_program_context();
}
