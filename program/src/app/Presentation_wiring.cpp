/*
 * Answers the UI's presentation runtime from the module's data through a single host object.
 * install_presentation_hooks registers it, and from then on the UI calls its virtual methods. Each
 * call looks up the presentation table, the session's registers or the current game afresh, so the
 * object keeps no state of its own and stays valid when a game is replaced.
 */
#include "program/src/app/Presentation_wiring.h"

#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Item.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/screens/Game_window.h"
#include "program/src/screens/Tactical_window.h"
#include "program/src/script/Script_meshes.h"
#include "qor/core/App_globals.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Presentation_runtime.h"

namespace {

// The module's presentation records and triggers, the script engine's registers, the module's meshes
// and tableaus, item pictures and the game's interface-hidden switch, as the UI's runtime reaches them.
class Program_presentation_host final : public Presentation_host {
  public:
    bool presentation_record(int presentation, std::uint32_t& flags, int& background_mesh) override {
        // An index outside the table gives false and leaves both outputs as the caller had them.
        if (presentation < 0 || presentation >= presentation_table.count) return false;
        const Presentation& record = presentation_table.presentations[presentation];
        flags = record.flags;
        background_mesh = static_cast<int>(record.mesh);
        return true;
    }
    void fire_event(int presentation, int event) override {
        if (presentation >= 0 && presentation < presentation_table.count)
            presentation_table.presentations[presentation].triggers.fire(event);
    }
    void set_trigger_parameter(int n, std::int64_t value) override {
        // Parameters are numbered from 1, so parameter 1 is stored in element 0 and parameter 0 is
        // ignored. String registers below count from 0.
        if (n >= 1 && n <= trigger_parameter_count) trigger_parameters()[n - 1] = value;
    }
    void set_string_register(int n, const qorString& text) override {
        if (n >= 0 && n < register_count) game_session().string_registers[n] = text;
    }
    // The leading :: picks the free function; without it the method would call itself without end.
    // The same holds for create_tableau_mesh.
    qorMesh* create_module_mesh(int index) override { return ::create_module_mesh(index); }
    void wear_tableau_instance(qorMesh& mesh, int tableau, int value) override {
        mesh.set_material(get_tableau_instance(tableau, value));
    }
    int create_item_display_meshes(int item_kind, float size, qorMesh* (&out)[3]) override {
        Item item;
        item.set_kind(item_kind);
        // One mesh is made and the count returned is 1; the other two slots are not written.
        // Without a current game the troop passed is -1.
        out[0] = item.create_display_mesh(size, current_game ? current_game->player_troop : -1);
        return 1;
    }
    qorMesh* create_tableau_mesh(int tableau, int value) override {
        return ::create_tableau_mesh(tableau, value);
    }
    // With no current game the interface counts as shown.
    bool interface_hidden() override { return current_game && current_game->interface_hidden != 0; }
};

// Never destroyed: the UI may reach it until the process ends.
Program_presentation_host& presentation_host_provider = *new Program_presentation_host;

} // namespace

void install_presentation_hooks() {
    set_presentation_host(presentation_host_provider);
}
