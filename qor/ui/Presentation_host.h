// What the UI's module content reaches of the module, the script engine and the game: the presentations'
// records, triggers and registers, module meshes, tableau pictures, item pictures and the game's
// interface-hidden switch. The program installs its provider with the presentations; the null one
// stands for no module and no game.
#pragma once

#include "qor/core/Scoped_provider.h"
#include "qor/core/qorString.h"

#include <cstdint>

class qorMesh;

class Presentation_host {
  public:
    virtual ~Presentation_host() = default;
    // The record's flags and background module mesh; false for an index outside the table (the
    // arguments are then left as they were).
    virtual bool presentation_record(int presentation, std::uint32_t& flags, int& background_mesh) = 0;
    // Fires the presentation's triggers with the (negative) event id.
    virtual void fire_event(int presentation, int event) = 0;
    virtual void set_trigger_parameter(int n, std::int64_t value) = 0; // n 1..8, 64-bit
    virtual void set_string_register(int n, const qorString& text) = 0;
    // A new mesh (the caller's) copied from a module mesh entry; null outside the table.
    virtual qorMesh* create_module_mesh(int index) = 0;
    // Dresses a mesh in the rendered instance of a tableau material for a value.
    virtual void wear_tableau_instance(qorMesh& mesh, int tableau, int value) = 0;
    // The display meshes of an item kind for the player's troop at a size, at most three, the caller's;
    // answers how many were made.
    virtual int create_item_display_meshes(int item_kind, float size, qorMesh* (&out)[3]) = 0;
    // A new mesh (the caller owns it) over the tableau material's rectangle showing its instance for
    // the value; null when there is no such tableau.
    virtual qorMesh* create_tableau_mesh(int tableau, int value) = 0;
    // A game exists and its interface-hidden switch is set.
    virtual bool interface_hidden() = 0;
};

// No presentations, triggers, registers, module meshes, tableaus or items, and no game.
class Null_presentation_host : public Presentation_host {
  public:
    bool presentation_record(int, std::uint32_t&, int&) override { return false; }
    void fire_event(int, int) override {}
    void set_trigger_parameter(int, std::int64_t) override {}
    void set_string_register(int, const qorString&) override {}
    qorMesh* create_module_mesh(int) override { return nullptr; }
    void wear_tableau_instance(qorMesh&, int, int) override {}
    int create_item_display_meshes(int, float, qorMesh* (&)[3]) override { return 0; }
    qorMesh* create_tableau_mesh(int, int) override { return nullptr; }
    bool interface_hidden() override { return false; }
};

Presentation_host& presentation_host();
// The provider lives at least as long as it is installed.
void set_presentation_host(Presentation_host& provider);
// The null provider back (tests).
void reset_presentation_host();

// Installs a presentation host for a scope, then puts back the one it found.
using Scoped_presentation_host = Scoped_provider<Presentation_host, presentation_host, set_presentation_host>;
