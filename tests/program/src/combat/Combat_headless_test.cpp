// The bundled module's soldiers fighting headless: a swordsman's right swing against a shield
// bearer's defence, an undefended blow taken in the victim's next update, and a missile met by the
// bundled shield on its bone.
#include "../agents/Battle_fixture.h"
#include "Flat_ground.h"
#include "program/src/agents/Action_codes.h"
#include "program/src/agents/Agent_animation.h"
#include "program/src/agents/Agent_blows.h"
#include "program/src/agents/Agent_body.h"
#include "program/src/agents/Carry_positions.h"
#include "qor/core/qorClock.h"
#include "program/src/combat/Blocks.h"
#include "program/src/combat/Blows.h"
#include "program/src/combat/Hit_sweep.h"
#include "program/src/combat/Receive_blows.h"
#include "program/src/data/Action_set.h"
#include "program/src/data/Game.h"
#include "program/src/data/Ini_pair_table.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/services/Null_providers.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/scene/Body_contact.h"
#include "qor/scene/qorBody_part.h"
#include "program/src/agents/Missile.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/scene/qorSkeleton.h"
#include "qor/ui/qorUI_manager.h"
#include "tests/program/src/data/Bundled_packs_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the bundled module's soldiers through real fights in steps of a sixtieth of a second and
// checks the links from input to wound. Input flags ready an attack or a defence, the animation
// carries the weapon, a sweep or block test finds the contact, and the blow waits on the victim
// until its update or receive_blows takes it. Combat_headless loads the data and builds soldiers,
// Archer adds ground and missile flight, and Duel fights to a death. Clock, random seed and battle
// are shared, so a frame must advance the clock, then pose, then strike.
constexpr float dt = 1.0f / 60.0f;
// These numbers go straight into troop_no, so they follow the order of the bundled troops file;
// reordering it changes who fights here.
constexpr int troop_swordsman = 2;
constexpr int troop_levy = 1;

// The items that stuck missiles leave and the bodies handed over, kept for the test.
class Kept_remains : public Null_battle_mission_service {
  public:
    // The list grows over the whole test, so a later shot's result also contains what earlier
    // shots left.
    std::vector<Item> pick_ups;
    std::vector<int> corpses;

    void spawn_stuck_missile_item(const Item& item, const qorFrame&) override { pick_ups.push_back(item); }
    // Only the id is kept, which stays readable after the agent itself has been taken out of the
    // battle.
    void add_corpse(Agent& agent, bool, bool) override { corpses.push_back(agent.id); }
};

// The armour step as the program has it.
class Headless_armour : public Null_combat_service {
  public:
    // The leading :: is needed: the plain name would find this member first and call itself
    // without end.
    bool apply_armour(Agent& victim, Blow& blow) override {
        ::apply_armour(victim, blow);
        return true;
    }
};

// Loads the bundled module into the global tables before a test and puts the globals back
// afterwards. Derived fixtures call this SetUp first and must stop if it skipped, because a skip
// returns from this function alone.
class Combat_headless : public Battle_fixture {
  protected:
    // Lent to the program by address in SetUp, so it has to be withdrawn in TearDown before this
    // object goes.
    Game game;
    Kept_remains remains;
    Headless_armour armour_step;
    Module_settings saved_settings;
    Config saved_config;
    // Owns the entities that the agents point to through body_entity; the agents hold plain
    // pointers and free nothing here.
    std::vector<std::unique_ptr<qorStrategic_entity>> bodies;
    // Stays empty when SetUp skips, which tells TearDown that there is no folder to go back to.
    std::filesystem::path previous;

    void SetUp() override {
        Battle_fixture::SetUp();
#ifndef SORV_GENERATED_DIR
        GTEST_SKIP() << "the content generator is not part of this build";
#else
        saved_settings = module_settings;
        saved_config = config;
        // The folder is remembered before the change, because the module, its settings and the
        // language file are opened by relative paths below.
        previous = std::filesystem::current_path();
        load_bundled_packs();
        std::filesystem::current_path(SORV_DATA_DIR);
        // Paths looked up from the earlier folder may no longer hold once the current folder has
        // changed.
        platform::clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        std::FILE* ini = std::fopen("Modules/Duzeza/module.ini", "r");
        // A failure here leaves SetUp at once, yet the test framework still runs TearDown, which
        // restores the folder.
        ASSERT_NE(ini, nullptr);
        module_ini_table.read_file(ini, "module.ini");
        std::fclose(ini);
        // The module's packs are in already (load_bundled_packs); the battle takes its settings from
        // module.ini.
        for (int i = 0; i < module_ini_table.count; ++i)
            if (std::strncmp(module_ini_table.pairs[i].key.c_str(), "load_", 5) != 0)
                apply_module_ini_key(i, false);
        load_item_kinds_file();
        load_actions();
        load_skills_file();
        load_factions_file(game);
        load_troops_file(game);
        lend_current_game(&game);
        // A line holds a key and its text, parted by the first bar; further bars stay in the text,
        // and a line without a bar is passed over.
        std::ifstream texts("languages/en/ui.csv");
        for (std::string line; std::getline(texts, line);)
            if (const std::size_t bar = line.find('|'); bar != std::string::npos)
                language_string_table.set_text(line.substr(0, bar).c_str(), line.substr(bar + 1).c_str());
        program_context().set_battle_mission(remains); // the fixture puts the previous providers back
        program_context().set_combat(armour_step);
        // The tests read the log line with the damage delivered, which needs this setting.
        config.verbose_damage = 1;
        UI_manager.clear_message_log();
        UI_manager.history.clear();
        // Equal team numbers are allies and different ones enemies, with nothing neutral; a test
        // that needs neutrals installs its own relation.
        battle.team_relation = [](const Battle_context&, int own, int other) -> std::int32_t {
            return own == other ? 1 : -1;
        };
#endif
    }
    void TearDown() override {
        // The agents let go of their entities before bodies frees them, or the base TearDown would
        // find pointers to freed memory. Ids without an agent are skipped.
        for (int id = 0; id < battle.agents.capacity; ++id)
            if (Agent* a = battle.agent_at(id)) a->body_entity = nullptr;
        bodies.clear();
        clear_current_game();
        module_settings = saved_settings;
        config = saved_config;
        free_item_kinds();
        action_set = Action_set{};
        language_string_table.clear();
        resource_manager.clear();
        current_module_path.clear();
        UI_manager.history.clear();
        UI_manager.ui_enabled = false;
        // The folder goes back before the path cache is cleared, so later lookups start from the
        // restored folder.
        if (!previous.empty()) std::filesystem::current_path(previous);
        platform::clear_path_cache();
        Battle_fixture::TearDown();
    }

    int kind(const char* id) {
        return find_item_kind_by_id(id, 0);
    }

    // A soldier of the troop with its first equipment items in its hands, facing along the heading.
    Agent& soldier(int troop, int team, const qorVector& where, float heading, int right, int left) {
        // The order matters from here on: the yaw comes before the axes, look direction and entity
        // frame, which are copied from movement_dir, and the entity gets its pose frame before the
        // agent enters the grid.
        Agent& a = spawn(false, team);
        a.action_set = &action_set;
        a.troop_no = troop;
        a.controller = controller_player;
        a.position = where;
        a.set_yaw(heading);
        a.movement_frame.y_axis = a.movement_dir;
        // The facing turned a quarter to the right: facing +y gives +x, facing -y gives -x.
        a.movement_frame.x_axis = {a.movement_dir.y, -a.movement_dir.x, 0.0f, 0.0f};
        a.control.look_dir = a.movement_dir;
        // A round 100 in place of the troop's own value lets tests compute the remaining hit
        // points as 100 minus the damage.
        a.hit_points = 100.0f;
        a.items[0].set_kind(right);
        a.wielded_item[0] = 0;
        // A negative kind leaves the second slot and the left hand as spawn made them.
        if (left >= 0) {
            a.items[1].set_kind(left);
            a.wielded_item[1] = 1;
        }
        const qorSkeleton_model* model = resource_manager.get_skeleton_model("skel_human");
        // The collision bodies belong to the shared model, so the first soldier of a test loads
        // them and the later ones find them in place. Without them the bones offer no capsules to
        // strike.
        if (model && model->bones[0].physics.collision_bodies.empty()) {
            load_skeleton_bodies(current_module_path.c_str(), "Data/skeleton_bodies.xml");
            fix_skeleton_models();
        }
        auto body = std::make_unique<qorStrategic_entity>();
        body->skeleton = new qorSkeleton;
        // One channel each for the lower and the upper body; the tests read the action codes of
        // both.
        body->skeleton->set_channel_count(2);
        if (model) body->skeleton->init_from_model(*model);
        body->frame.o = where;
        // The given position carries w = 0 like a direction, while the origin of a frame is a
        // point and needs w = 1.
        body->frame.o.w = 1.0f;
        body->frame.y_axis = a.movement_dir;
        body->frame.x_axis = a.movement_frame.x_axis;
        // The plain pointer is taken before the move below; moving the owner into the list leaves
        // the entity at the same address.
        a.body_entity = body.get();
        bodies.push_back(std::move(body));
        // The entry is kept because removal from the grid goes by it. Tests that reposition an
        // agent for a sweep take it out and insert it again.
        a.grid_entry = battle.agent_grid.insert(&a, where.x, where.y);
        return a;
    }

    // The action channels advance first, then the skeleton takes its pose from them for the same
    // time step; the other way round the bones would trail a frame behind.
    void animate(Agent& a) {
        update_animation(a, dt);
        if (qorSkeleton* s = agent_body_skeleton(a)) s->update(a.body_entity, dt, a.body_entity->frame);
    }
    // One frame of the fight: clocks, poses, then each fighter's weapon step.
    void frame(std::initializer_list<Agent*> fighters) {
        advance_clock();
        // Everyone is posed before anyone strikes, so the result does not depend on a defender's
        // pose being a frame older than the attacker's.
        for (Agent* a : fighters)
            animate(*a);
        for (Agent* a : fighters)
            a->update_weapon_action(dt);
    }
    static void advance_clock() {
        // The clock counts whole ticks and the cast drops the fraction, so a frame adds the same
        // number of ticks whatever the clock already shows.
        Clocks[mission_clock] += static_cast<std::int64_t>(dt * static_cast<float>(ticks_per_unit));
    }
};

TEST_F(Combat_headless, ARightSwingMeetsTheShieldThenFallsOnTheUndefended) {
    const int sword = kind("itm_reed_sword");
    const int shield = kind("itm_willow_shield");
    ASSERT_GT(sword, 0);
    ASSERT_GT(shield, 0);
    // A yaw of half a turn makes the swordsman face -y, towards the bearer 1.2 m away at the
    // origin.
    Agent& swordsman = soldier(troop_swordsman, 0, {0.0f, 1.2f, 0.0f, 0.0f}, 3.1415927f, sword, -1);
    Agent& bearer = soldier(troop_swordsman, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, shield);
    battle.player_agent = swordsman.id;

    // This flag asks for the right swing; choose_actions_from_input turns it into a choice that
    // start_player_attack then begins.
    swordsman.control.movement_flags = 0x400;
    swordsman.choose_actions_from_input();
    swordsman.start_player_attack();
    EXPECT_EQ(swordsman.attack.direction, 1);
    EXPECT_EQ(swordsman.action_channels[upper_channel].next_action, 255) << "ready the right swing";

    Clocks[mission_clock] += ticks_per_unit; // long past any block time
    // This flag holds the defence that answers the swing, seen below as defend code 319.
    bearer.control.movement_flags = 0x4000;
    bearer.choose_actions_from_input();
    EXPECT_EQ(bearer.next_defend_code, 319);
    bearer.start_defence(-1);
    bool parried = false, blocked = false;
    // At most 240 frames, or 4 s. The loop asks the block test in every frame, so it sees the
    // answer change as the shield comes up.
    for (int frame = 0; frame < 240 && !blocked; ++frame) {
        advance_clock();
        animate(bearer);
        animate(swordsman);
        bearer.update_defence();
        const Action_channel& upper = bearer.action_channels[upper_channel];
        float extent = 0.0f, recoil = 1.0f;
        // No missile is involved, so the pointer is null and the two path points are left empty;
        // the attack record describes the swing.
        const int code =
            check_block(swordsman.id, bearer.id, nullptr, {}, {}, swordsman.attack, extent, recoil);
        // The parry is checked between a fifth and two fifths of the raising action; outside that
        // window the code is not judged.
        if (upper.action == 319 && upper.progress >= 0.2f && upper.progress < 0.4f) {
            EXPECT_EQ(code, block_parried) << upper.progress;
            parried = true;
        }
        // The held action counts only after a parry has been seen, so the loop also proves the
        // order: first parried, then blocked.
        if (parried && upper.action == 320) {
            EXPECT_EQ(code, block_blocked);
            blocked = true;
        }
    }
    EXPECT_TRUE(parried);
    EXPECT_TRUE(blocked);

    // The same swing on a levy who does not defend: the blow waits for the levy's next update.
    Agent& levy = soldier(troop_levy, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, kind("itm_reed_sword"), -1);
    // The soldier helper fills only the hands, so the coat's protection is written into the armour
    // entry directly.
    levy.armour[1] = item_kinds[kind("itm_padded_coat")].body_armor;
    bearer.position = {5.0f, 0.0f, 0.0f, 0.0f};
    // The release is set without readying the swing; the loop then runs it to its middle, where
    // the timing has its full effect.
    swordsman.set_action(upper_channel, 256);
    for (int frame = 0; frame < 60 && !(swordsman.action_channels[upper_channel].action == 256 &&
                                        swordsman.action_channels[upper_channel].progress >= 0.5f);
         ++frame) {
        advance_clock();
        animate(swordsman);
    }
    ASSERT_EQ(swordsman.action_channels[upper_channel].action, 256);
    // The blow is filled in by hand because no sweep runs here: it pushes from the swordsman
    // towards the levy along -y and lands on bone 12.
    Blow blow;
    blow.attacker = swordsman.id;
    blow.position = {0.0f, 0.2f, 1.3f, 0.0f};
    blow.direction = blow.push_direction = {0.0f, -1.0f, 0.0f, 0.0f};
    blow.bone = 12;
    blow.weapon = sword;
    // The damage type sits in bits 8 and 9 of the packed swing damage, above the amount.
    blow.damage_type = (item_kinds[sword].swing_damage >> 8) & 3;
    compute_blow_damage(swordsman.items[0], nullptr, blow.raw_damage, blow.thrust, swordsman.id, levy.id,
                        swordsman.attack, true);
    EXPECT_EQ(blow.thrust, 0);
    EXPECT_GT(blow.raw_damage, 5.0f);
    const float damage = resolve_blow(swordsman.id, levy.id, blow);
    EXPECT_GT(damage, 0.0f);
    EXPECT_LT(damage, blow.raw_damage) << "the padded coat takes its share";
    // resolve_blow stores the blow on the victim and does not touch its hit points; the update
    // that follows takes them off.
    EXPECT_FLOAT_EQ(levy.hit_points, 100.0f) << "not before the victim's update";
    levy.update(dt);
    EXPECT_FLOAT_EQ(levy.hit_points, 100.0f - damage);
    const int reaction = levy.action_channels[upper_channel].next_action;
    EXPECT_GE(reaction, 400);
    EXPECT_LE(reaction, 415) << "the hit reaction of the upper body";
    // The message shows the damage rounded to the nearest whole number, halves upwards: 12.5 reads
    // as 13.
    const std::string line =
        "Delivered " + std::to_string(static_cast<int>(std::floor(damage + 0.5f))) + " damage.";
    // Asking an empty log for its last line would be undefined, so the test stops here if nothing
    // was logged.
    ASSERT_FALSE(UI_manager.history.empty());
    EXPECT_EQ(std::string(UI_manager.history.back().c_str()), line);
}

TEST_F(Combat_headless, AHeldRightSwingStrikesTheUndefendedAndBouncesOffTheShield) {
    const int sword = kind("itm_reed_sword");
    const int shield = kind("itm_willow_shield");
    // Within 0.9 m the blade reaches the body, as this test relies on the real sweep to find the
    // victim.
    Agent& swordsman = soldier(troop_swordsman, 0, {0.0f, 0.9f, 0.0f, 0.0f}, 3.1415927f, sword, -1);
    Agent& levy = soldier(troop_levy, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, -1);
    battle.player_agent = swordsman.id;
    Clocks[mission_clock] += ticks_per_unit;

    // Readied and held: the force grows to 1.3 and stays there.
    swordsman.control.movement_flags = 0x400;
    // 120 frames make 2 s, enough for the ready action to finish and the hold to reach its top
    // force.
    for (int i = 0; i < 120; ++i)
        frame({&swordsman, &levy});
    EXPECT_EQ(swordsman.weapon_action_state, 1);
    EXPECT_EQ(swordsman.attack.direction, 1);
    EXPECT_EQ(swordsman.action_channels[upper_channel].action, 255);
    EXPECT_FLOAT_EQ(swordsman.attack.damage_factor, 1.3f);
    EXPECT_GT(swordsman.attack.hold_time, 0.5f);

    // Released: back to 1.0, the release plays and the blade meets the levy within its window.
    swordsman.control.movement_flags = 0;
    // One frame is enough for the weapon step to notice that the button is up and to begin the
    // release.
    frame({&swordsman, &levy});
    EXPECT_EQ(swordsman.weapon_action_state, 2);
    EXPECT_EQ(swordsman.action_channels[upper_channel].next_action, 256);
    EXPECT_FLOAT_EQ(swordsman.attack.damage_factor, 1.0f);
    // While the swing is in state 2 nothing may have been stored; the strike and the change of
    // state happen within one frame, so the loop ends right after the hit.
    for (int i = 0; i < 90 && swordsman.weapon_action_state == 2; ++i) {
        frame({&swordsman, &levy});
        if (swordsman.weapon_action_state == 2) {
            EXPECT_EQ(levy.has_stored_blow, 0);
        }
    }
    EXPECT_EQ(swordsman.attack.agents_hit, 1);
    ASSERT_EQ(levy.has_stored_blow, 1);
    const float progress = swordsman.action_channels[upper_channel].progress;
    EXPECT_GT(progress, 0.2f);
    EXPECT_LT(progress, 0.95f);
    EXPECT_EQ(levy.stored_blow.attacker, swordsman.id);
    EXPECT_EQ(levy.stored_blow.thrust, 0);
    EXPECT_EQ(levy.stored_blow.kill_icon, 12);
    // A blow that hurts too little bounces off and puts the attacker in state 4; at or above the
    // threshold the swing carries on in state 3.
    const bool bounced = levy.stored_blow.damage < module_settings.damage_interrupt_attack_threshold;
    EXPECT_EQ(swordsman.weapon_action_state, bounced ? 4 : 3);
    const int strikes = swordsman.attack.agents_hit;
    // The swing plays out to state 0, and the count of agents hit must not grow although the levy
    // is still in reach.
    for (int i = 0; i < 60 && swordsman.weapon_action_state != 0; ++i)
        frame({&swordsman, &levy});
    EXPECT_EQ(swordsman.weapon_action_state, 0);
    EXPECT_EQ(swordsman.attack.agents_hit, strikes) << "one strike a swing";

    // The same swing against a raised shield: blocked or parried, and the attacker recoils.
    Agent& bearer = soldier(troop_swordsman, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, shield);
    // The levy gives up its place to the bearer. The old grid entry is removed before the position
    // changes and a new one made for the new cell, so the next sweep does not find it here.
    battle.agent_grid.remove(levy.grid_entry);
    levy.position = {20.0f, 0.0f, 0.0f, 0.0f};
    levy.grid_entry = battle.agent_grid.insert(&levy, 20.0f, 0.0f);
    bearer.control.movement_flags = 0x4000;
    // Half a second lets the shield come up before the attack is readied.
    for (int i = 0; i < 30; ++i)
        frame({&swordsman, &bearer});
    swordsman.control.movement_flags = 0x400;
    // The swing is held until its ready action has all but finished and then released, which leads
    // to state 2 in a later frame.
    for (int i = 0; i < 200 && swordsman.weapon_action_state != 2; ++i) {
        frame({&swordsman, &bearer});
        if (swordsman.weapon_action_state == 1 && swordsman.action_channels[upper_channel].progress > 0.99f)
            swordsman.control.movement_flags = 0;
    }
    ASSERT_EQ(swordsman.weapon_action_state, 2);
    int reaction = -1;
    for (int i = 0; i < 90 && swordsman.weapon_action_state == 2; ++i) {
        frame({&swordsman, &bearer});
        // Read after the frame, so the last value kept is the action chosen in the frame in which
        // the swing was stopped.
        reaction = swordsman.action_channels[upper_channel].next_action;
    }
    EXPECT_EQ(bearer.has_stored_blow, 0);
    // A swing that meets the shield goes straight back to state 0, unlike the strike on the levy,
    // which passed through 3 or 4.
    EXPECT_EQ(swordsman.weapon_action_state, 0);
    EXPECT_TRUE(reaction == get_blocked_action(256) || reaction == get_parried_action(256)) << reaction;
    // A negative elapsed time means that the timer was set into the future; the attacker has to
    // wait until it reaches 0.
    EXPECT_LT(swordsman.action_delay_timer.get_elapsed_time(), 0.0f) << "the recoil delays the next action";
}

TEST_F(Combat_headless, ASideSwingDrawsAFadingTrailWhileItStrikes) {
    const int sword = kind("itm_reed_sword");
    Agent& swordsman = soldier(troop_swordsman, 0, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, -1);
    qorMeta_mesh blade;
    blade.add_mesh(0, new qorMesh);
    qorMesh& mesh = *blade.levels[0].front();
    // The trail is drawn on the mesh in the agent's weapon entry, so the test lends it one and
    // watches its colour and its trail flag.
    swordsman.body_meshes[item_mesh_entry] = &blade;
    battle.player_agent = swordsman.id;
    const bool effects_before = effects_enabled;
    effects_enabled = true;
    Clocks[mission_clock] += ticks_per_unit;

    // A row gives the frame time the program believes in and extra weapon flags, and says whether
    // a trail must appear.
    struct Case {
        float frame_time;
        std::uint64_t kind_flags; // second flag word
        bool trail;
    };
    const Case cases[] = {
        {1.0f / 60.0f, 0, true},
        {0.03f, 0, false},              // too slow a frame
        {1.0f / 60.0f, 0x80000, false}, // a weapon without a trail
    };
    const std::uint64_t flags_before = item_kinds[sword].flags;
    for (const Case& c : cases) {
        // This changes only the frame time the effect looks at; the fight itself still advances by
        // dt.
        application_frame_time = c.frame_time;
        // The shift comes before the or, so 0x80000 lands at bit 51 of the full flags, while the
        // flags the kind had are kept.
        item_kinds[sword].flags = flags_before | c.kind_flags << 32;
        // A recognisable colour shows afterwards whether the mesh was touched.
        mesh.set_color(0xFF123456u);
        swordsman.control.movement_flags = 0x400;
        for (int i = 0; i < 200 && swordsman.weapon_action_state != 2; ++i) {
            frame({&swordsman});
            if (swordsman.weapon_action_state == 1 &&
                swordsman.action_channels[upper_channel].progress > 0.99f)
                swordsman.control.movement_flags = 0;
        }
        ASSERT_EQ(swordsman.weapon_action_state, 2);
        int shown = 0;
        for (int i = 0; i < 120 && swordsman.weapon_action_state == 2; ++i) {
            frame({&swordsman});
            // The frame that ends the swing may already have hidden the trail, so only frames
            // still in state 2 are judged.
            if (swordsman.weapon_action_state != 2 || !mesh.swing_trail) continue;
            ++shown;
            const float progress = swordsman.action_channels[upper_channel].progress;
            // The trail fades with progress but not below half: at 0.25 the alpha is 0.75 * 240 =
            // 180, and from 0.5 on it stays at 120.
            const std::uint32_t alpha = static_cast<std::uint32_t>(std::max(0.5f, 1.0f - progress) * 240.0f);
            EXPECT_EQ(mesh.colour, alpha << 24 | 0x00FFFFFFu) << progress;
        }
        EXPECT_EQ(shown > 0, c.trail) << c.frame_time << " " << c.kind_flags;
        EXPECT_EQ(swordsman.weapon_action_state, 0);
        EXPECT_EQ(mesh.swing_trail, 0) << "hidden once the swing is over";
        // Both rows without extra flags end in opaque white, even the one whose slow frames showed
        // no trail.
        if (c.kind_flags)
            EXPECT_EQ(mesh.colour, 0xFF123456u) << "a weapon without a trail leaves its mesh alone";
        else
            EXPECT_EQ(mesh.colour, 0xFFFFFFFFu);
    }
    item_kinds[sword].flags = flags_before;
    application_frame_time = 0.0f;
    effects_enabled = effects_before;
    // The blade is a local of this test, so the agent must not keep its address.
    swordsman.body_meshes[item_mesh_entry] = nullptr;
}

// The precise test against every bone capsule of the bundled skeleton, one by one in the order the
// sweep visits them (last bone first): the first that touches wins, whatever lies nearer.
TEST_F(Combat_headless, BoneTestsFindTheFirstTouchingBoneOfTheSkeleton) {
    const int sword = kind("itm_reed_sword");
    Agent& victim = soldier(troop_levy, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, -1);
    victim.scale = 1.0f;
    animate(victim);
    const qorSkeleton_model* model = resource_manager.get_skeleton_model("skel_human");
    ASSERT_NE(model, nullptr);
    // A plain second version of the search: it tries the capsules of every bone from the last to
    // the first and stops at the first contact, with no shortcut that could skip one.
    const auto reference = [&](const qorCapsule& tested, int& bone) {
        // The counter is signed so that it can pass below 0 and end the loop.
        for (int b = static_cast<int>(model->bones.size()) - 1; b >= 0; --b) {
            qorFrame frame;
            if (!agent_bone_world_frame(victim, b, frame)) continue;
            const qorBone_physics& physics = model->bones[static_cast<std::size_t>(b)].physics;
            // The list holds indices into the bone's bodies; a body that is not in it takes no
            // part in hits.
            for (const std::int32_t index : physics.collision_bodies) {
                const qorBone_body& body = physics.bodies[static_cast<std::size_t>(index)];
                qorVector pa = body.points[0], pb = body.points[1];
                // With w = 1 the frame moves the points as well as turning them; the capsule
                // afterwards gets w = 0 again.
                pa.w = pb.w = 1.0f;
                qorCapsule capsule(body.radius, transform_point_by_frame(frame, pa),
                                   transform_point_by_frame(frame, pb));
                capsule.end_a.w = capsule.end_b.w = 0.0f;
                // The probe is copied for every test, so nothing the call does to it can reach the
                // next bone.
                qorCapsule probe(tested);
                if (collide_body_parts(probe, capsule, 1, nullptr) > 0) {
                    bone = b;
                    return true;
                }
            }
        }
        return false;
    };
    // A fixed seed gives the same 400 blades in every run, so a failing index can be looked at
    // again.
    Random_seed = 99;
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        // Blades of 0.2 to 1.2 m anywhere around the body, thin and thick.
        const qorVector a{random_float() * 2.4f - 1.2f, random_float() * 2.4f - 1.2f, random_float() * 2.2f,
                          0.0f};
        qorVector d{random_float() - 0.5f, random_float() - 0.5f, random_float() - 0.5f, 0.0f};
        d.normalize();
        // The radius is 1 cm or 10 cm with equal chance, and the length is 0.2 m plus a draw
        // between 0 and 1.
        const qorCapsule tested(random_float() < 0.5f ? 0.01f : 0.1f, a,
                                a.add(d.scaled(0.2f + random_float())));
        int expected_bone = -1, bone = -1;
        qorVector point, normal;
        const bool expected = reference(tested, expected_bone);
        ASSERT_EQ(victim.hit_test_bones(tested, point, normal, bone), expected) << i;
        if (!expected) continue;
        ++hits;
        EXPECT_EQ(bone, expected_bone) << i;
        // The point lies on the tested segment, where it begins to touch.
        const qorVector along = tested.end_b.subtract(tested.end_a);
        // Projects the point on the blade: t is 0 at one end and 1 at the other. The distance to
        // the spot at t then shows that the point lies on the line, and the range of t that it
        // lies between the ends.
        const float t = dot_product(point.subtract(tested.end_a), along) / dot_product(along, along);
        EXPECT_LT(point.subtract(tested.end_a.add(along.scaled(t))).length(), 1e-3f) << i;
        EXPECT_GE(t, -1e-3f) << i;
        EXPECT_LE(t, 1.0f + 1e-3f) << i;
    }
    // Agreement on misses alone would prove little, so a minimum of real contacts is required.
    EXPECT_GT(hits, 20) << "enough of the blades meet the body";
}

TEST_F(Combat_headless, TheSweepAcrossAChestByRelationReachAndProgress) {
    const int sword = kind("itm_reed_sword");
    // Teams 0 and 1 are enemies, 0 and 2 neutral; each team is its own ally.
    battle.team_relation = [](const Battle_context&, int own, int other) -> std::int32_t {
        // Equal teams are settled first, so a sum of 2 can only be the pair 0 and 2; teams 0 and 1
        // are left as enemies.
        if (own == other) return 1;
        return own + other == 2 ? 0 : -1;
    };
    Agent& attacker = soldier(troop_swordsman, 0, {0.0f, 1.5f, 0.0f, 0.0f}, 3.1415927f, sword, -1);
    Agent& victim = soldier(troop_levy, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, -1);
    // Only the victim needs a pose, since the attacker's weapon is placed by hand through the two
    // sword frames.
    animate(victim);
    battle.player_agent = attacker.id;
    // A row varies team, progress, weapon and distance, and names the code the sweep must return
    // and whether a blow is stored.
    struct Case {
        int team;
        float progress;
        bool fists;
        float across; // how far in front of the victim the hand passes
        int code;
        bool blow;
    };
    const Case cases[] = {
        {1, 0.5f, false, 0.6f, sweep_agent, true},    // an enemy's chest
        {0, 0.3f, false, 0.6f, sweep_nothing, false}, // an ally outside 45-60 % is passed through
        {0, 0.5f, false, 0.6f, sweep_ally, false},    // inside, the swing stops on the ally
        {2, 0.5f, false, 0.6f, sweep_neutral, false},
        {1, 0.5f, true, 0.6f, sweep_nothing, false}, // fists reach 0.15 m
        {1, 0.5f, true, 0.2f, sweep_agent, true},
    };
    for (const Case& c : cases) {
        victim.set_team(c.team);
        victim.has_stored_blow = 0;
        attacker.action_channels[upper_channel].progress = c.progress;
        // A new record for every case starts the count of agents hit from its default and forgets
        // the earlier swing.
        Attack_record attack;
        attack.direction = 2;
        make_identity_frame(attack.prev_sword_frame);
        attack.prev_sword_frame.y_axis = {0.0f, -1.0f, 0.0f, 0.0f};
        attack.prev_sword_frame.x_axis = {1.0f, 0.0f, 0.0f, 0.0f};
        // Both frames share their axes, with the blade pointing along -y at the victim; only the
        // origins set below differ.
        attack.cur_sword_frame = attack.prev_sword_frame;
        // Between the two frames the hand passes 1.2 m from right to left at chest height, so the
        // sweep covers the body although neither end position is in front of it.
        attack.prev_sword_frame.o = {0.6f, c.across, 1.3f, 1.0f};
        attack.cur_sword_frame.o = {-0.6f, c.across, 1.3f, 1.0f};
        Item weapon = attacker.items[0];
        // An item without a kind stands for bare hands. At 0.6 m from the victim they touch
        // nothing, at 0.2 m they do.
        if (c.fists) weapon = Item{};
        Blow blow;
        float recoil = 0.0f;
        EXPECT_EQ(sweep_hits(attacker.id, weapon, nullptr, blow, attack, recoil), c.code)
            << "team " << c.team << " progress " << c.progress << " fists " << c.fists;
        EXPECT_EQ(victim.has_stored_blow != 0, c.blow) << c.team;
        EXPECT_EQ(attack.agents_hit, c.blow ? 1 : 0);
        if (c.blow) {
            // Fists have no kind to read a type from and give type 2; the sword's type comes from
            // bits 8 and 9 of its swing damage.
            EXPECT_EQ(blow.damage_type, c.fists ? 2 : (item_kinds[sword].swing_damage >> 8) & 3);
            EXPECT_EQ(blow.kill_icon, c.fists ? 2 : 12);
            EXPECT_GT(blow.position.z, 0.9f) << "struck on the upper body";
        }
    }
}

TEST_F(Combat_headless, TheBundledShieldOnItsBoneMeetsAMissile) {
    const int shield = kind("itm_willow_shield");
    // The stored 50 is the length behind the extent of 0.5 that the block test reports at the end.
    EXPECT_EQ(item_kinds[shield].weapon_length, 50);
    EXPECT_EQ(shield_height(shield), 50);
    Agent& bearer =
        soldier(troop_swordsman, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, kind("itm_reed_sword"), shield);
    // The held shield action is set directly, and half a second of animation then brings the
    // shield bone into place.
    bearer.set_action(upper_channel, 320);
    for (int frame = 0; frame < 30; ++frame) {
        advance_clock();
        animate(bearer);
    }
    qorFrame bone;
    ASSERT_TRUE(agent_bone_world_frame(bearer, 12, bone));
    Missile arrow;
    float extent = 0.0f, recoil = 1.0f;
    // The path crosses the bone's height over 20 m; straight through the middle it is stopped, and
    // 1 m to the side it passes.
    for (float aside : {0.0f, 1.0f}) {
        const qorVector start{aside, 10.0f, bone.o.z, 0.0f};
        const qorVector end{aside, -10.0f, bone.o.z, 0.0f};
        EXPECT_EQ(check_block(-1, bearer.id, &arrow, start, end, arrow.attack, extent, recoil),
                  aside == 0.0f ? block_blocked : block_none)
            << aside;
    }
    EXPECT_FLOAT_EQ(extent, 0.5f);
}

TEST_F(Combat_headless, AShieldOnTheBackTakesAnArrowFromBehind) {
    const int shield = kind("itm_willow_shield");
    Agent& archer_target =
        soldier(troop_swordsman, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, kind("itm_reed_sword"), -1);
    // The message about the shield appears for the player's agent, so the target has to be the
    // player here.
    battle.player_agent = archer_target.id;
    animate(archer_target);
    // Slot 2 is filled but not named in wielded_item, and that makes it a shield carried on the
    // body.
    archer_target.items[2].set_kind(shield); // carried, not wielded
    qorFrame carry;
    int bone = -1, position = 0;
    get_carry_frame(item_kinds[shield], carry, bone, position);
    qorFrame bone_frame;
    ASSERT_TRUE(agent_bone_world_frame(archer_target, bone, bone_frame));
    // The carry frame is relative to a bone, so the world pose of the shield is that bone's pose
    // applied to it.
    const qorFrame on_back = bone_frame.transform_frame(carry);
    Blow blow;
    blow.raw_damage = 40.0f;
    blow.bone = 12;
    blow.from_missile = 1;
    // The arrow flies against the shield's own z axis, straight into its face, and is placed at
    // its middle.
    blow.missile_direction = on_back.z_axis.scaled(-1.0f);
    blow.missile_direction.normalize();
    blow.missile_position = on_back.o;
    archer_target.armour[1] = 10;
    // Seeds alike and works on a copy of the blow, so two calls differ only in what the target
    // carries. Returns the damage absorbed.
    const auto armoured = [&] {
        Random_seed = 77;
        Blow b = blow;
        apply_armour(archer_target, b);
        return b.absorbed;
    };
    const int with_shield = armoured();
    ASSERT_FALSE(UI_manager.history.empty());
    EXPECT_STREQ(UI_manager.history.back().c_str(), "Hit shield on back!");
    archer_target.items[2] = Item{};
    EXPECT_GT(with_shield, armoured()) << "armour 10 + resistance 10 + 10";
    // A direction at right angles to both the flight and the vertical. If the arrow flies almost
    // straight up or down the product vanishes, and the x axis serves instead.
    qorVector aside = cross_product(blow.missile_direction, {0.0f, 0.0f, 1.0f, 0.0f});
    if (aside.length_squared() < 0.01f) aside = {1.0f, 0.0f, 0.0f, 0.0f};
    aside.normalize();
    blow.missile_position = on_back.o.add(aside);
    archer_target.items[2].set_kind(shield);
    // The message from the first hit would otherwise still be there and hide the miss.
    UI_manager.history.clear();
    armoured();
    EXPECT_TRUE(UI_manager.history.empty()) << "a metre aside misses the shield";
}

// The bundled archer draws, holds and looses at a soldier 20 m away: the missile step flies the arrow
// each frame until it strikes a bone; the target's next update takes the blow and the arrow stays in
// that bone; the quiver holds one arrow less. A shot 2 m aside ends in the ground as a pick-up.
struct Archer_shot {
    int stuck_bone = -1;
    // Taken between the arrow's step and the target's update, because the update consumes the
    // stored blow.
    int blow_bone = -1;
    float hit_points = 0.0f;
    int state = -1;
    qorVector stuck_at;
    // Counts the second slot, where a shot with separate ammunition has its quiver.
    int arrows_used = 0;
    std::vector<Item> pick_ups;
};

// Adds flat ground and the playable area to the loaded module and offers shoot, which plays a
// whole shot and returns what became of it.
class Archer : public Combat_headless {
  protected:
    qorScene scene;

    void SetUp() override {
        Combat_headless::SetUp();
        if (IsSkipped()) return;
        // Twelve cells of 10 m from -60 reach +60, the same square as the playable area set below.
        make_flat_ground(scene, -60.0f, 10.0f, 12);
        battle.playable_min_x = battle.playable_min_y = -60.0f;
        battle.playable_max_x = battle.playable_max_y = 60.0f;
        // Far below the ground, so that a shot cannot end in water.
        battle.water_level = -1000.0f;
        battle.shot_lock_timer.restart(); // made before the fixture set the clocks back
    }
    void TearDown() override {
        // The scene belongs to this fixture, so the battle drops its pointer before the base tears
        // the battle down.
        battle.scene = nullptr;
        Combat_headless::TearDown();
    }

    Archer_shot shoot(std::uint32_t seed, float aside, const char* launcher = "itm_ash_bow",
                      const char* ammunition = "itm_reed_arrows", Agent** shooter = nullptr,
                      float lift = 0.2f) {
        Archer_shot out;
        const int bow = kind(launcher);
        const int arrows = ammunition ? kind(ammunition) : -1;
        // The shot goes where the archer faces, at the pitch of its look.
        Agent& archer = soldier(3, 0, {0.0f, 0.0f, 0.0f, 0.0f}, std::atan2(-aside, 20.0f), bow, -1);
        if (arrows >= 0) archer.items[1].set_kind(arrows);
        if (shooter) *shooter = &archer;
        // The target faces back towards the archer from 20 m away.
        Agent& target =
            soldier(troop_levy, 1, {0.0f, 20.0f, 0.0f, 0.0f}, 3.1415927f, kind("itm_reed_sword"), -1);
        battle.player_agent = archer.id;
        battle.scene = &scene;
        // Seeded after both soldiers are made, so whatever their creation draws has no effect on
        // the shot.
        Random_seed = seed;
        animate(archer);
        // The lift raises the aim over the 20 m: 0.2 is a slope of 0.01 for a fast arrow, while
        // the slower javelin is given 1.9.
        qorVector look{aside, 20.0f, lift, 0.0f};
        look.normalize();
        archer.control.look_dir = look;
        archer.control.movement_flags = 0x200;
        // Looks through the missiles for one whose shooter is this archer. The cast in the last
        // return gives both returns the same pointer type, which the lambda needs.
        const auto loosed = [&] {
            for (int id = battle.missiles.first_used(); id < battle.missiles.count;
                 battle.missiles.next_used(id))
                if (battle.missiles.record_at(id)->shooter == archer.id) return battle.missiles.record_at(id);
            return static_cast<Missile*>(nullptr);
        };
        for (int i = 0; i < 240 && !loosed(); ++i) {
            const Action_channel& upper = archer.action_channels[upper_channel];
            // The shot is let go only in the ready action itself and near its end; an earlier
            // progress could belong to the action before it.
            if (archer.weapon_action_state == 1 && upper.action == archer.attack_ready_action &&
                upper.progress > 0.99f)
                archer.control.movement_flags = 0;
            frame({&archer, &target});
        }
        Missile* loosed_arrow = loosed();
        if (!loosed_arrow) {
            // The fatal assertions return nothing and cannot be used in a function with a result,
            // so the failure is recorded and the defaults are returned.
            ADD_FAILURE() << "no arrow loosed";
            return out;
        }
        Missile& arrow = *loosed_arrow;
        // Up to 2 s of flight, ended by a change of state or a started countdown. In each frame
        // the target is posed before the arrow moves, so the arrow meets the current bones.
        for (int i = 0; i < 120 && arrow.state == missile_flying && arrow.removal_countdown == 0; ++i) {
            advance_clock();
            animate(target);
            arrow.fly(dt);
            if (target.has_stored_blow) out.blow_bone = target.stored_blow.bone;
            target.update(dt);
        }
        // One more step lets an arrow whose flight has just ended complete its change before the
        // state is read.
        arrow.fly(dt);
        out.state = arrow.state;
        out.stuck_bone = arrow.stuck_bone;
        out.stuck_at = arrow.stuck_frame.o;
        out.hit_points = target.hit_points;
        out.arrows_used = archer.items[1].get_used_count();
        out.pick_ups = remains.pick_ups;
        // The two leave the grid and give up their slots, so a second shot in the same test meets
        // only its own soldiers.
        battle.agent_grid.remove(archer.grid_entry);
        battle.agent_grid.remove(target.grid_entry);
        archer.in_use = target.in_use = 0;
        return out;
    }
};

TEST_F(Archer, TheArcherHitsTheSoldierAndTheArrowStaysInTheBoneItStruck) {
    const Archer_shot hit = shoot(2024, 0.0f);
    EXPECT_EQ(hit.state, missile_stuck_in_agent);
    EXPECT_GE(hit.blow_bone, 0);
    EXPECT_EQ(hit.stuck_bone, hit.blow_bone);
    EXPECT_LT(hit.hit_points, 100.0f);
    EXPECT_EQ(hit.arrows_used, 1) << "the quiver shows one arrow less";
    // The floats are compared exactly: the same seed must lead through the same computation, not
    // merely to a close result.
    const Archer_shot again = shoot(2024, 0.0f);
    EXPECT_EQ(again.stuck_bone, hit.stuck_bone);
    EXPECT_EQ(again.hit_points, hit.hit_points);
    EXPECT_EQ(again.stuck_at.x, hit.stuck_at.x) << "the same seed flies the same flight";

    const Archer_shot wide = shoot(2024, 2.0f);
    EXPECT_EQ(wide.state, missile_removed) << "the ground's arrow becomes an item";
    // The two hits before it left no item, so this one entry comes from the wide shot.
    ASSERT_EQ(wide.pick_ups.size(), 1u);
    // The picked-up item holds a single arrow: its full quantity less the used count is 1.
    EXPECT_EQ(wide.pick_ups[0].get_max_quantity() - wide.pick_ups[0].get_used_count(), 1);
}

TEST_F(Archer, AnArrowInTheShieldStaysNearItsMiddleAndJoinsItsMesh) {
    const int shield = kind("itm_willow_shield");
    Agent& bearer =
        soldier(troop_swordsman, 1, {0.0f, 10.0f, 0.0f, 0.0f}, 3.1415927f, kind("itm_reed_sword"), shield);
    animate(bearer);
    qorFrame bone;
    ASSERT_TRUE(agent_bone_world_frame(bearer, 12, bone));
    Item bow, arrows;
    bow.set_kind(kind("itm_ash_bow"));
    arrows.set_kind(kind("itm_reed_arrows"));
    // The first arrow goes to the middle; the second, 0.6 m to the side, would hang in the air if
    // it were not drawn in.
    for (float aside : {0.0f, 0.6f}) {
        const qorVector from = bone.o.add({aside, -5.0f, 0.0f, 0.0f});
        const int id = battle.add_missile(false, from, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                          bow, arrows, -1, 60.0f, -1);
        ASSERT_GE(id, 0);
        Missile& arrow = *battle.missiles.record_at(id);
        advance_clock();
        arrow.fly(dt);
        // After one real step the arrow is put at the bone by hand, so the case does not depend on
        // where the flight would have ended.
        arrow.position = bone.o.add({aside, 0.0f, 0.0f, 0.0f});
        // Read before sticking, as the depth worked out below depends on the speed of arrival.
        const float speed = arrow.get_velocity().length();
        arrow.stick_in_shield(bearer.id);
        EXPECT_EQ(arrow.state, missile_stuck_in_shield);
        EXPECT_EQ(arrow.stuck_bone, 12);
        // Back out of the shield by the sunk length: within 0.18 m (and the jitter) of its middle.
        const float sunk = (arrow.get_length() - 0.05f) - (0.005f + 0.0005f * speed);
        const qorVector surface = arrow.stuck_frame.o.add(arrow.stuck_frame.y_axis.scaled(sunk));
        // The middle of the shield lies 0.23 m along y in the frame of the bone, so the distance
        // is measured from there.
        const float off = std::hypot(surface.x, surface.y - 0.23f);
        EXPECT_LT(off, 0.18f + 0.02f) << aside;
        arrow.end_flight();
    }
    EXPECT_NE(bearer.shield_missile_meshes[1], nullptr) << "the shield's slot took the arrows' mesh";
}

TEST_F(Archer, TheBundledCrossbowAndJavelinStrikeTheSoldier) {
    Agent* shooter = nullptr;
    const Archer_shot bolt = shoot(7, 0.0f, "itm_marsh_crossbow", "itm_reed_bolts", &shooter);
    EXPECT_EQ(bolt.state, missile_stuck_in_agent);
    EXPECT_LT(bolt.hit_points, 100.0f);
    // The archer has left the battle by now, but its record is still readable; it has to be read
    // before the next shot, which sets shooter anew.
    EXPECT_EQ(shooter->items[0].get_used_count(), 1) << "the crossbow is spent until reloaded";
    EXPECT_EQ(bolt.arrows_used, 0) << "the bolt came from the crossbow, not the quiver";
    // Javelins are their own ammunition, so the second slot stays empty and the count is read from
    // the first.
    const Archer_shot javelin = shoot(7, 0.0f, "itm_reed_javelins", nullptr, &shooter, 1.9f); // a slower lob
    EXPECT_EQ(javelin.state, missile_stuck_in_agent);
    EXPECT_LT(javelin.hit_points, 100.0f);
    EXPECT_EQ(shooter->items[0].get_used_count(), 1) << "one javelin of the stack thrown";
}

} // namespace

// Two soldiers 1.2 m apart: right swings against a held left defence, then against nobody until the
// defender falls; the body is handed over 3 s later. The blow log and the generator's end repeat
// with the seed.
struct Duel_result {
    // One line of text for a round that hurt, so two fights can be compared as a whole and a
    // difference is readable.
    std::vector<std::string> blows;
    // Catches a draw too many or too few even when the blows happen to look the same.
    std::uint32_t final_seed = 0;
    int fall = -1;
};

// Adds a duel to the death between two soldiers. Its steps take stored blows through receive_blows
// instead of the full update, so the defender stays where it was put.
class Duel : public Combat_headless {
  protected:
    std::vector<int> corpses;

    void SetUp() override {
        Combat_headless::SetUp();
        if (IsSkipped()) return;
        // With no ragdolls allowed, the fall has to show as an action, which fight reads from the
        // lower channel.
        config.ragdoll_limit = 0;
    }
    std::vector<int>& duel_corpses() { return remains.corpses; }

    // One ready-and-release of the right swing; the defender takes what struck it (its update's blow
    // step: the rest of its update would move and turn it, which this duel leaves out).
    void swing(Agent& attacker, Agent& defender) {
        attacker.control.movement_flags = 0x400;
        for (int i = 0; i < 200 && attacker.weapon_action_state != 2; ++i) {
            frame({&attacker, &defender});
            // Called after every frame, so a blow is taken in the frame in which it was struck.
            receive_blows(defender);
            const Action_channel& upper = attacker.action_channels[upper_channel];
            if (attacker.weapon_action_state == 1 && upper.action == attacker.attack_ready_action &&
                upper.progress > 0.99f)
                attacker.control.movement_flags = 0;
        }
        // Lowered again in case the loop ran out of frames; the swing below must not be readied a
        // second time.
        attacker.control.movement_flags = 0;
        for (int i = 0; i < 200 && attacker.weapon_action_state != 0; ++i) {
            frame({&attacker, &defender});
            // Once the defender has died nothing more is taken, while the attacker still finishes
            // its swing.
            if (defender.life_state == life_alive) receive_blows(defender);
        }
    }

    // Plays the whole duel in one go: a blocked swing first, then swings at an open defender until
    // it falls, then the wait for the body. It cleans up after itself so that it can run again in
    // the same test.
    Duel_result fight(std::uint32_t seed) {
        Duel_result result;
        const int sword = kind("itm_reed_sword");
        const int shield = kind("itm_willow_shield");
        Agent& attacker = soldier(troop_swordsman, 0, {0.0f, 1.2f, 0.0f, 0.0f}, 3.1415927f, sword, -1);
        Agent& defender = soldier(troop_levy, 1, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, sword, shield);
        battle.player_agent = attacker.id;
        // Set after both soldiers exist, so the draws that follow are those of the fight.
        Random_seed = seed;
        Clocks[mission_clock] += ticks_per_unit;

        // The held left defence meets the swing: blocked or parried, and the attacker recoils.
        defender.control.movement_flags = 0x4000;
        // Half a second of holding the defence, so the shield is up before the first swing starts.
        for (int i = 0; i < 30; ++i) {
            frame({&attacker, &defender});
            receive_blows(defender);
        }
        attacker.control.movement_flags = 0x400;
        for (int i = 0; i < 200 && attacker.weapon_action_state != 2; ++i) {
            frame({&attacker, &defender});
            if (attacker.weapon_action_state == 1 && attacker.action_channels[upper_channel].progress > 0.99f)
                attacker.control.movement_flags = 0;
        }
        int reaction = -1;
        for (int i = 0; i < 90 && attacker.weapon_action_state == 2; ++i) {
            frame({&attacker, &defender});
            reaction = attacker.action_channels[upper_channel].next_action;
        }
        EXPECT_EQ(defender.has_stored_blow, 0);
        EXPECT_TRUE(reaction == get_blocked_action(256) || reaction == get_parried_action(256)) << reaction;
        // The recoil has set the timer below 0, and the next attack is not tried until it has run
        // out, with a limit of 2 s.
        for (int i = 0; i < 120 && attacker.action_delay_timer.get_elapsed_time() < 0.0f; ++i)
            frame({&attacker, &defender});

        // The defender lowers the shield; the swings strike until it falls.
        defender.control.movement_flags = 0;
        // Emptying the slot and clearing the hand go together; otherwise the hand would point to
        // an item that is no longer there.
        defender.items[1] = Item{};
        defender.wielded_item[1] = -1;
        // The limit of 40 keeps a fight without a result from running on; the check after the loop
        // then reports it.
        for (int round = 0; round < 40 && defender.life_state == life_alive; ++round) {
            const float before = defender.hit_points;
            swing(attacker, defender);
            // The reaction played out, the defender stands square again (the gait step's work in a
            // battle, which this duel leaves out).
            if (defender.life_state == life_alive) defender.set_action(upper_channel, -1);
            // A swing that missed or did no harm leaves no line. The stored blow can still be read
            // after it was taken, and three decimals show small differences in damage.
            if (defender.hit_points < before || defender.life_state != life_alive) {
                char line[96];
                std::snprintf(line, sizeof line, "bone %d damage %.3f type %d", defender.stored_blow.bone,
                              defender.stored_blow.damage, defender.stored_blow.damage_type);
                result.blows.emplace_back(line);
            }
        }
        EXPECT_NE(defender.life_state, life_alive);
        EXPECT_EQ(defender.body_state, body_state_out);
        result.fall = defender.action_channels[lower_channel].next_action;
        // Taken before the wait for the body, so it reflects the fight alone.
        result.final_seed = Random_seed;

        // Handed over 3 s after death.
        for (int i = 0; i < 170; ++i) {
            // finish_dying is given no time step, so the clock must move: 170 frames are about 2.8
            // s and too short, 20 more make about 3.2 s.
            advance_clock();
            defender.finish_dying();
        }
        EXPECT_TRUE(duel_corpses().empty());
        for (int i = 0; i < 20; ++i) {
            advance_clock();
            defender.finish_dying();
        }
        // The whole list is compared, so a second handover of the same body would show as well.
        EXPECT_EQ(duel_corpses(), std::vector<int>{defender.id});
        EXPECT_EQ(defender.body_state, body_state_handed_over);
        // The list is shared by the fights of a test, and the next one begins by expecting it
        // empty.
        duel_corpses().clear();
        battle.agent_grid.remove(attacker.grid_entry);
        battle.agent_grid.remove(defender.grid_entry);
        attacker.in_use = 0;
        defender.in_use = 0;
        return result;
    }
};

TEST_F(Duel, TwoSoldiersFightToAKillAndTheSeedRepeatsIt) {
    const Duel_result first = fight(12345);
    EXPECT_GE(first.fall, 428);
    EXPECT_LE(first.fall, 433) << "a fall action on the lower channel";
    // At least two wounds are needed for the comparison of the logs to cover more than a single
    // killing blow.
    EXPECT_GE(first.blows.size(), 2u);
    const Duel_result again = fight(12345);
    EXPECT_EQ(again.blows, first.blows);
    EXPECT_EQ(again.final_seed, first.final_seed);
    // A different seed guards against a fight that repeats only because it ignores the generator.
    const Duel_result other = fight(777);
    EXPECT_NE(other.blows, first.blows) << "another seed fights another fight";
}
