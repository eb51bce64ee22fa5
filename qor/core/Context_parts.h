// The program context: the state one run of the program holds beside its game (the user interface,
// input, the configuration, the module's loaded data), kept in parts that the libraries own. The program
// makes the whole context when main starts and ends it whole before main returns; a test that wants nothing
// of an earlier test makes it anew. Nothing of it is built before main nor left to the order in which the
// process ends its objects.
//
// Code reaches a part's objects by the names it always had: each name is a reference bound, when the
// program is linked, to the storage its object is made in; the object itself lives only while its part
// is made. A part's objects read no other part while they are made or ended, so the parts may be made
// in any order: they are made in the order the process added them and ended in the reverse. A part
// whose objects hold pointers into another part's (the game windows into the interface's widget
// trees) names that part when it is added: it is made after it, and so ends before it.
//
// While a part is not made its storage is poisoned for the address sanitizer: code that reaches an
// object before the program made it or after the program ended it is stopped where it does.
#pragma once

#include <cstddef>
#include <memory>

class Context_part {
  public:
    // A part adds itself to the context when the process starts (it is defined beside the names that
    // reach its objects, so every program that uses them has it).
    explicit Context_part(const char* name, Context_part* made_after = nullptr) noexcept;
    Context_part(const Context_part&) = delete;
    Context_part& operator=(const Context_part&) = delete;

    const char* name() const { return name_; }
    bool made() const { return made_; }

    // Ends the part's objects, if they are made, and makes them anew: the part starts as it did when the
    // program started (a module switch makes the module's data anew this way).
    void remake();

  protected:
    ~Context_part() = default;

    // The storage of a part's objects while they are not made: a read or a write of it is a fault that
    // the address sanitizer reports (nothing in other builds).
    static void storage_ended(void* storage, std::size_t size);
    static void storage_made(void* storage, std::size_t size);

  private:
    virtual void make_objects() = 0;
    virtual void end_objects() = 0;

    friend void make_program_context();
    friend void end_program_context();
    void make();
    void end();

    const char* name_;
    Context_part* made_after_; // made before this part, ended after it
    bool made_ = false;
    Context_part* next_ = nullptr;        // in the order the parts were added
    Context_part* made_before_ = nullptr; // the part made just before this one
};

// Makes every part that is not made, in the order they were added.
void make_program_context();
// Ends every made part, the last made first.
void end_program_context();
// Ends the whole context and makes a fresh one.
void remake_program_context();

// Makes the context for as long as it lives (the start of a program's main).
class Program_context_scope {
  public:
    Program_context_scope() { make_program_context(); }
    ~Program_context_scope() { end_program_context(); }
    Program_context_scope(const Program_context_scope&) = delete;
    Program_context_scope& operator=(const Program_context_scope&) = delete;
};

// A part that is one object of type T, made with its default constructor. Its storage is part of the
// program's image, so a reference to it can be bound before the object exists:
//   Context_object<Config> config_part("configuration");
//   constinit Config& config = config_part.storage.object;
template <class T> class Context_object final : public Context_part {
  public:
    explicit Context_object(const char* name) noexcept : Context_part(name) {
        storage_ended(&storage, sizeof storage);
    }
    // A part whose objects point into the other part's objects.
    Context_object(const char* name, Context_part& made_after) noexcept : Context_part(name, &made_after) {
        storage_ended(&storage, sizeof storage);
    }
    ~Context_object() {
        // The process's own end: the program ended its context before it returned, so a part still made
        // here belongs to a program that left main another way; its object is left as it is, like any
        // object of a program that exits.
    }

    union Storage {
        constexpr Storage() : none() {}
        ~Storage() {}
        char none;
        T object;
    } storage;

  private:
    void make_objects() override {
        storage_made(&storage, sizeof storage);
        std::construct_at(&storage.object);
    }
    void end_objects() override {
        std::destroy_at(&storage.object);
        storage_ended(&storage, sizeof storage);
    }
};
