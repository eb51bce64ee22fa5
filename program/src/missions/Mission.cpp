#include "program/src/missions/Mission.h"

#include "program/src/agents/Agent_scan_table.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/data/Character_file.h"
#include "program/src/data/Game.h"
#include "program/src/data/Mission_template.h"
#include "program/src/missions/Battle_terrain.h"
#include "program/src/script/Slot_lookup.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Sound_manager.h"
#include "program/src/services/Program_context.h"
#include "qor/core/qorError.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/scene/qorCharacter_proxy.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorPhysics_kit.h"
#include "qor/scene/qorPhysics_manager.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/Terrain_flora.h"
#include "qor/scene/Terrain_generator.h"
#include "qor/scene/Terrain_layers.h"

#include <algorithm>
#include <new>
#include <cstring>
#include <utility>
#include <memory>

Mission* current_mission_ptr = nullptr;

namespace {

constexpr int neutral_team = 7;
constexpr std::int32_t mission_flag_mirror_player_items = 0x10000;

// Plain pointers, not smart ones: the module list deletes the Mission from its own static destructor,
// which may run after this file's statics are gone.
Mission* default_mission = nullptr;
// The program's Missions replaced since the last frame ended, oldest first: a frame that started a new
// battle may still be walking the one before.
Mission* retired_missions[2] = {};
int retired_count = 0;

// The proxy belongs to the agent; freeing it takes its phantom out of the physics world.
void release_proxy(Agent& agent) {
    delete agent.character_proxy;
    agent.character_proxy = nullptr;
}

void remove_entity_from_scene(qorScene* scene, qorEntity*& entity) {
    if (entity && scene) scene->remove_entity(entity->id);
    entity = nullptr;
}

// Appends a party of the game and every party attached to it, recursively, while count is below
// limit; without a game nothing.
void collect_game_party_tree(int party, std::int32_t* list, std::int32_t& count, int limit) {
    if (!current_game) return;
    int ids[party_tree_max];
    int n = std::clamp(count, 0, party_tree_max);
    std::copy(list, list + n, ids);
    current_game->collect_party_tree(party, ids, n);
    count = std::min(n, limit);
    std::copy(ids, ids + count, list);
}

// The program's Mission, already ended, waits to be freed and a fresh one is current. Those retired
// before it are walked no more: the start that retired them came before this one, and no frame starts
// two battles.
Mission& replace_default_mission() {
    while (retired_count > 1) {
        delete retired_missions[0];
        retired_missions[0] = retired_missions[1];
        retired_missions[1] = nullptr;
        --retired_count;
    }
    default_mission->retired = 1;
    retired_missions[retired_count++] = default_mission;
    default_mission = new Mission(Mission::Start_of_battle{});
    set_current_mission(default_mission);
    return *default_mission;
}

} // namespace

void Team_relation::reset(int own_team) {
    team = own_team;
    for (int other = 0; other < mission_relation_team_count; ++other) {
        if (own_team == neutral_team || other == neutral_team)
            relation[other] = 0;
        else
            relation[other] = other == own_team ? 1 : -1;
    }
    overrides.clear();
}

Mission::Mission() : Mission(Start_of_battle{}) {
    face_mesh_cache.reset();
}

Mission::Mission(Start_of_battle)
    : terrain_tables(std::make_unique<Terrain_tables>()), physics(std::make_unique<qorPhysics_manager>()) {
    copy_module_ground_specs(*terrain_tables);
    copy_module_flora_kinds(*terrain_tables);
    // Agents and the combat code reach the Team records and the relation table through the battle.
    team_records = teams.data();
    team_record_count = mission_team_count;
    team_relation = [](const Battle_context& battle, int own, int other) {
        return static_cast<const Mission&>(battle).team_relations[own].relation[other];
    };
    reset_team_relations();
    std::fill(std::begin(team_markers), std::end(team_markers), -1);
    end_battle();
}

Mission::~Mission() {
    if (current_mission_ptr == this) set_current_mission(nullptr);
    // A retired Mission let go of its world and the shared state when it was replaced; the head cache is
    // its successor's by now.
    if (!retired) clear();
    agent_grid.destroy();
}

void Mission::clear() {
    end_battle();
    face_mesh_cache.reset();
}

void Mission::end_battle() {
    // The drawing thread may still be drawing the last frame handed to it, whose contexts read this
    // scene's settings, entities and meshes: the scene goes once that frame is drawn. The next frame's
    // contexts are built after this step, from a mission without a scene.
    if (scene) wait_for_render_frame();
    // Proxies, bodies and the scene's entities let go of what they hold in this battle's world, whichever
    // battle is current.
    Scoped_physics own_physics(*physics);
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id))
        release_proxy(*agents.record_at(id));
    clear_physics_body_links();
    physics->reset();
    delete scene;
    scene = nullptr;
    interior_meshes.clear();
    interior_entity = sky_entity = river_entity = nullptr;
    precipitation_entity = flare_entity = nullptr;
    flare_mesh = nullptr;
    // The channel would otherwise write into this mission when the sound ends.
    sound_manager.detach_channel(&rain_sound_channel);
    rain_sound_channel = -1;
    ai_mesh_entity = water_plane_entity = nullptr;
    edit_cursor_entity = hover_entity = preview_entity = nullptr;
    std::fill(std::begin(hud_gadgets), std::end(hud_gadgets), nullptr);
    if (terrain_layers)
        terrain_layers->clear();
    else
        terrain_layers = std::make_unique<Terrain_layers>();
    corpses.clear();
    agents.free_all();
    // Agents start from records as a new pool makes them. What a record keeps from one life to the next
    // within a battle (its control, sprint and action-delay timers among others) would otherwise carry
    // this battle's clock readings into the next set-up of the same Mission.
    for (int id = 0; id < agents.capacity; ++id) {
        Agent* record = agents.record_at(id);
        record->~Agent();
        ::new (static_cast<void*>(record)) Agent();
        record->id = id;
    }
    missiles.free_all();
    flying_missiles.clear();
    attached_meta_mesh_objects.clear();
    attached_meta_meshes.clear();
    tagged_records.clear();
    progress_code = 0;
    auto_charge_switch = 1;
    river_phase = 0.0f;
    player_agent = -1;
    player_horse = -1;
    player_agent_spawned = 0;
    face_player_heading = 0;
    camera_point = {10.0f, 10.0f, 10.0f, 0.0f};
    is_multiplayer = 0;
    camera_mode = 0;
    make_identity_frame(camera_start_frame);
    make_identity_frame(camera_target_frame);
    camera_follow_value = -1;
    camera_start_fov = camera_target_fov = 75.0f;
    camera_duration = 0.0f;
    camera_timer.restart();
    camera_ease = 0;
    camera_agent = -1;
    camera_agent_value = 0;
    mission_colour = mission_colour_target = 0;
    mission_colour_duration = 0.0f;
    mission_value = mission_value_target = 0.0f;
    mission_value_duration = 0.0f;
    mission_flag = 0;
    agent_grid.clear();
    key_mode = 0;
    reset_happened = 0;
    script_value = 0.0f;
}

void Mission::reset_entry_record(int n) {
    if (n < 0 || n >= mission_entry_count) return;
    Entry_record& entry = entry_points[n];
    entry.current = entry.base;
    entry.previous = entry.base;
    entry.rank_count = 0;
    entry.spawn_count = 0;
    entry.ground_face = nullptr;
}

void Mission::reset_team_relations() {
    for (int team = 0; team < mission_relation_team_count; ++team)
        team_relations[team].reset(team);
}

void Mission::start_countdown(int seconds) {
    countdown_armed = 1;
    countdown_timer.start = Clocks[countdown_timer.clock_index] + static_cast<std::int64_t>(seconds) * 100000;
}

bool Mission::is_countdown_finished() const {
    return countdown_armed && countdown_timer.get_elapsed_time() >= 0.0f;
}

bool Mission::is_inside_scene_bounds(const qorVector& point) const {
    return scene_min_x <= point.x && point.x < scene_max_x && scene_min_y <= point.y && point.y < scene_max_y;
}

void Mission::clamp_to_scene_bounds(qorVector& point) const {
    constexpr float margin = 15.0f;
    if (point.x < scene_min_x + margin)
        point.x = scene_min_x + margin;
    else if (point.x > scene_max_x - margin)
        point.x = scene_max_x - margin;
    if (point.y < scene_min_y + margin)
        point.y = scene_min_y + margin;
    else if (point.y > scene_max_y - margin)
        point.y = scene_max_y - margin;
}

void Mission::clear_spawn_exhausted() {
    std::memset(spawn_exhausted, 0, sizeof spawn_exhausted);
}

void Mission::update_direction_key(const Key_bindings& bindings, const qorInput_manager& input) {
    for (int key = 0; key < 4; ++key) {
        if (bindings.went_down(key, input)) {
            key_mode = key;
            return;
        }
    }
}

int choose_mission_template_by_type(int type) {
    int candidates[mission_template_candidate_limit];
    int count = 0;
    for (int i = 0; i < mission_template_count && count < mission_template_candidate_limit; ++i)
        if (static_cast<int>(mission_templates[i].type) == type) candidates[count++] = i;
    if (count == 0) fatal_error("Unable to find matching mission template for mission type %d.", type);
    if (count == 1) return candidates[0];
    return candidates[random_int(count)];
}

void Mission::start(int template_number, int site_number, int entry, const Battle_setup& setup) {
    template_index = template_number;
    site = site_number;
    player_entry = entry;
    battle_advantage = setup.battle_advantage;
    attacker_side = setup.attacker_side;
    side_party_count[0] = side_party_count[1] = 0;
    for (int side = 0; side < 2; ++side)
        collect_game_party_tree(setup.parties[side], side_parties[side], side_party_count[side],
                                mission_side_party_limit);
    player_side_code = setup.player_side_code;
    // The player's party joins the other side of the code; a code outside 0..1 names no side.
    const int player_side = 1 - player_side_code;
    if (player_side == 0 || player_side == 1) {
        collect_game_party_tree(current_game ? current_game->main_party_id : -1, side_parties[player_side],
                                side_party_count[player_side], mission_side_party_limit);
    }
    reset_for_start();
}

void Mission::start_by_type(int type, const Battle_setup& setup) {
    start(choose_mission_template_by_type(type), 0, 0, setup);
}

void Mission::reset_for_start() {
    mission_objects.free_all();
    fading_out_entities.free_all();
    mission_flags = template_index >= 0 && template_index < mission_template_count
                        ? static_cast<std::int32_t>(mission_templates[template_index].flags)
                        : 0;
    player_agent = -1;
    player_horse = -1;
    player_agent_spawned = 0;
    face_player_heading = 0;
    reset_team_relations();
    for (int i = 0; i < mission_team_count; ++i)
        teams[i].reset(i);
    announce_reinforcements = 0;
    announce_new_enemies = 0;
    pool_full_warned = 0;
    environment = Battle_environment{};
    terrain_generator.reset();
    sound_manager.stop_sounds(false);
    key_mode = 0;
    // The game's next mission was taken by this start: what scripts set from here on is another one
    // (and holds reinforcements back until it starts).
    if (current_game) {
        current_game->screen_scene = -1;
        current_game->screen_mission_value = 0;
        current_game->screen_template = 0;
    }
    // A talk's mark goes with its mission: a battle started after one must let its AI engage.
    conversation_running = 0;
    conversation_partner = -1;
    // A new mission is neither won nor lost, and runs at normal speed.
    result = 0;
    time_speed = time_speed_target = 1.0f;
    time_speed_duration = 0.0f;
    if (!is_multiplayer && (mission_flags & mission_flag_mirror_player_items) != 0) store_player_items();
}

void Mission::store_player_items() {
    const Troop* troop = player_troop();
    if (!troop) return;
    const Item* inventory = troop->inventory;
    const Item* equipment = troop->equipment;
    std::copy(inventory, inventory + player_inventory_copy_size, player_inventory_copy);
    std::copy(equipment, equipment + player_equipment_copy_size, player_equipment_copy);
}

void Mission::remove_agent(int id, bool notify) {
    if (!agents.is_valid(id)) return;
    Agent& agent = *agents.record_at(id);
    if (agent.body_entity) add_corpse(agent, false, false);
    release_proxy(agent);
    // Its voices play on, no longer following a record that another agent will take.
    agent.detach_sound_channels();
    if (agent.grid_entry.node) agent_grid.remove(agent.grid_entry);
    Host_message_service& host = program_context().host_messages();
    if (notify && is_host_role(current_network_role())) host.send_remove_agent(id);
    host.reset_replicated_agent(id);
    if (agent.player_no >= 0) program_context().session().release_player_slot_agent(agent.player_no, id);
    agents.free(id);
    note_agent_scan_fields(agent);
    if (id == player_agent) {
        player_agent = -1;
        program_context().client_link().empty_prediction_rings();
    }
}

void Mission::remove_mission_object(int id, bool notify) {
    if (!mission_objects.is_valid(id)) return;
    Mission_object_record& object = *mission_objects.record_at(id);
    // Nothing may keep the entity or the meshes on it once it is gone.
    release_fading_entity(object.entity);
    remove_attached_meta_meshes(id);
    remove_entity_from_scene(scene, object.entity);
    if (notify && is_host_role(current_network_role()))
        program_context().host_messages().send_remove_mission_object(id);
    mission_objects.free(id);
}

void Mission::remove_all_agents_and_spawned_objects() {
    for (int id = missiles.first_used(); id < missiles.count; missiles.next_used(id)) {
        remove_entity_from_scene(scene, missiles.record_at(id)->entity);
        missiles.free(id);
    }
    for (Missile& missile : flying_missiles)
        remove_entity_from_scene(scene, missile.entity);
    flying_missiles.clear();
    for (std::size_t i = 0; i < attached_meta_meshes.size() && i < attached_meta_mesh_objects.size(); ++i) {
        Mission_object_record* object = mission_objects.checked_record_at(attached_meta_mesh_objects[i]);
        if (!object || !object->in_use || !object->entity) continue;
        // The entity owns its meta meshes: one taken off is deleted.
        auto& meshes = object->entity->meta_meshes;
        const auto it = std::find(meshes.begin(), meshes.end(), attached_meta_meshes[i]);
        if (it == meshes.end()) continue;
        meshes.erase(it);
        delete attached_meta_meshes[i];
    }
    attached_meta_mesh_objects.clear();
    attached_meta_meshes.clear();
    for (int id = mission_objects.first_used(); id < mission_objects.count; mission_objects.next_used(id))
        if (mission_objects.record_at(id)->do_prune) remove_mission_object(id, false);
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        Agent& agent = *agents.record_at(id);
        if (agent.body_entity) {
            qorEntity* entity = agent.body_entity;
            agent.detach_body_entity();
            remove_entity_from_scene(scene, entity);
        }
        remove_agent(id, false);
    }
    program_context().session().release_player_slot_agent(-1, -1);
    for (qorEntity*& corpse : corpses)
        remove_entity_from_scene(scene, corpse);
    corpses.clear();
    for (int n = 0; n < mission_entry_count; ++n)
        reset_entry_record(n);
    if (current_network_role() != role_single_player)
        round_timer.start = Clocks[round_timer.clock_index] + 3 * ticks_per_unit;
    if (scene) scene->remove_all_particle_systems();
    reset_happened = 1;
    for (int i = 0; i < mission_team_count; ++i)
        teams[i].reset(i);
}

void Mission::clear_agent_controls() {
    for (int id = agents.first_used(); id < agents.count; agents.next_used(id)) {
        Agent& agent = *agents.record_at(id);
        agent.control.movement_flags = 0;
        agent.control.action_flags = 0;
    }
}

void Mission::change_division_members(int team_record, int division, int delta) {
    if (team_record < 0 || team_record >= mission_team_count) return;
    if (Division* target = teams[team_record].division_at(division)) target->member_count += delta;
}

Mission& current_mission() {
    if (!current_mission_ptr) fatal_error("No mission is set up.");
    return *current_mission_ptr;
}

Slot_array* running_object_slots(int kind, int id) {
    Mission* const mission = current_mission_ptr;
    if (!mission) return nullptr;
    switch (kind) {
    case slot_agent:
        return id < mission->agents.count && mission->agents.is_valid(id)
                   ? &mission->agents.record_at(id)->slots
                   : nullptr;
    case slot_team:
        return id >= 0 && id < mission->team_record_count ? &mission->team_records[id].slots : nullptr;
    case slot_prop_instance: {
        Mission_object_record* object = running_prop(id);
        return object ? &object->slots : nullptr;
    }
    default:
        return nullptr;
    }
}

bool has_current_mission() {
    return current_mission_ptr != nullptr;
}

void clear_agent_controls_on_input_loss() {
    if (current_mission_ptr) current_mission_ptr->clear_agent_controls();
}

void set_current_mission(Mission* mission) {
    current_mission_ptr = mission;
    set_current_battle(mission);
    set_terrain_tables(mission ? mission->terrain_tables.get() : nullptr);
    set_current_physics(mission ? mission->physics.get() : nullptr);
}

void create_default_mission() {
    if (!default_mission) default_mission = new Mission;
    set_current_mission(default_mission);
}

void release_retired_missions() {
    while (retired_count > 0)
        delete std::exchange(retired_missions[--retired_count], nullptr);
}

int retired_mission_count() {
    return retired_count;
}

void destroy_default_mission() {
    release_retired_missions();
    if (current_mission_ptr == default_mission) set_current_mission(nullptr);
    delete std::exchange(default_mission, nullptr);
}

Mission& begin_new_mission() {
    if (!current_mission_ptr || current_mission_ptr != default_mission) return current_mission();
    current_mission_ptr->end_battle();
    return replace_default_mission();
}

void end_current_mission() {
    if (!current_mission_ptr) return;
    current_mission_ptr->clear();
    if (current_mission_ptr == default_mission) replace_default_mission();
}
