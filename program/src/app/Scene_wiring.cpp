/*
 * Answers the scene library's questions about prop and particle kinds from the program's global
 * tables, and lets it run the triggers of a new prop. A single provider object, registered by
 * install_prop_instance_hooks, copies one table record at a time into a view, so the library needs
 * none of the table types. Triggers get their subject through globals, which are therefore written
 * before the fire. Two separate functions fill whichever terrain tables are current when they are
 * called.
 */
#include "program/src/app/Scene_wiring.h"

#include "program/src/driver/Frame_options.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/data/Game.h"
#include "program/src/data/Particle_system_table.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Script_variables.h"
#include "program/src/script/Trigger_events.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/Prop_instances.h"
#include "qor/scene/Scene_host.h"
#include "qor/scene/Scene_options.h"
#include "qor/scene/Sun_shadow.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/Terrain_flora.h"
#include "qor/scene/Terrain_layers.h"

#include <algorithm>

namespace {

// kind_index must lie below the prop kind count, as it is used unchecked. The event number is all
// that fire receives, so everything about the entity has to be in place before it.
void fire_prop_init(int kind_index, qorEntity& entity, const qorFrame& frame) {
    Scene_prop_kind& kind = scene_prop_kinds[kind_index];
    if (current_game) {
        // The subject -40 reads: the first mesh, or without one the first meta mesh.
        qorMesh* mesh = entity.meshes.empty() ? nullptr : entity.meshes.front();
        // Both fields are written each time, so a prop with no mesh leaves null instead of the
        // mesh of the prop before it. With one mesh and two meta meshes, event_mesh is that mesh
        // and event_meta_mesh is null.
        current_game->event_mesh = mesh;
        current_game->event_meta_mesh =
            !mesh && !entity.meta_meshes.empty() ? entity.meta_meshes.front() : nullptr;
    }
    trigger_parameters()[0] = entity.id;
    // The begin and end calls bracket the fire; a return added between them would leave the
    // initialisation open.
    begin_prop_initialisation(&entity, frame);
    kind.triggers.fire(-40);
    end_prop_initialisation();
}

} // namespace

namespace {

// The module's scene-prop and particle kinds, the props' initialisation triggers and the network role,
// as the scene library asks for them.
class Program_scene_host final : public Scene_host {
  public:
    // Zero while the table is missing keeps a loop up to the count away from get_prop_kind, which
    // indexes the table directly.
    int prop_kind_count() override { return scene_prop_kinds ? scene_prop_kind_count : 0; }
    void get_prop_kind(int index, Prop_kind_view& out) override {
        const Scene_prop_kind& kind = scene_prop_kinds[index];
        out.flags = static_cast<std::uint32_t>(kind.flags);
        out.meta_mesh = kind.meta_mesh;
        out.body = kind.body;
        out.has_triggers = kind.triggers.count > 0;
    }
    // The :: reaches the free function above; without it the name would find this method and
    // recurse.
    void fire_prop_init(int kind_index, qorEntity& entity, const qorFrame& frame) override {
        ::fire_prop_init(kind_index, entity, frame);
    }
    int network_role() override { return ::network_role(); }
    int particle_kind_count() override {
        return particle_system_table.kinds ? particle_system_table.count : 0;
    }
    void get_particle_kind(int index, Particle_kind_view& out) override {
        const Particle_system_kind& kind = particle_system_table.kinds[index];
        out.flags = kind.flags;
        out.mesh = kind.mesh;
        out.emission_rate = kind.emission_rate;
        out.lifetime = kind.life;
        out.damping = kind.damping;
        out.gravity_factor = kind.gravity_strength;
        out.turbulence_size = kind.turbulence_size;
        out.turbulence_strength = kind.turbulence_strength;
        // Flattens a channel's two keys into time, value, time, value: keys (0.2, 1) and (0.8, 0)
        // become 0.2, 1, 0.8, 0.
        for (int c = 0; c < particle_channel_count; ++c) {
            out.keys[c][0] = kind.channels[c][0].time;
            out.keys[c][1] = kind.channels[c][0].value;
            out.keys[c][2] = kind.channels[c][1].time;
            out.keys[c][3] = kind.channels[c][1].value;
        }
        out.box = {kind.emitter_box[0], kind.emitter_box[1], kind.emitter_box[2], 0.0f};
        out.velocity = {kind.emitter_velocity[0], kind.emitter_velocity[1], kind.emitter_velocity[2], 0.0f};
        out.spread = kind.emitter_spread;
        out.angular_spread = kind.rotation_speed;
        out.angular_damping = kind.rotation_damping;
    }
    // Game code's debug lines, shown with the frame's debug text.
    void debug_text(const char* line) override { debug_text_stream.write_c_string(line); }
    void save_options() override { save_scene_options(); }
};

// It lives as long as the process: the scene library may reach it until its end.
Program_scene_host scene_host_provider;

} // namespace

void install_prop_instance_hooks() {
    set_scene_host(scene_host_provider);
}

// The destination is looked up at each call, so tables that become current later need a call of
// their own.
void apply_terrain_ground_specs() {
    copy_module_ground_specs(current_terrain_tables());
}

void apply_terrain_flora_kinds() {
    copy_module_flora_kinds(current_terrain_tables());
}
