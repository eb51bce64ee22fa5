// "Fight again with the same sides" sets the custom battle up as a fresh process does: the battle after a
// won one, and the one after that, in one process, against the first battle of a new process. What is
// compared is the set-up (agents and their ids, places, equipment, the mission's counters); the draws are
// the same, as the test seeds the generators before each start.
#include "Custom_battle_designer.h"
#include "Marsh_battle_fixture.h"
#include "tests/support/Child_process.h"

#include "platform/window/Null_window.h"
#include "platform/window/Window.h"
#include "program/src/agents/Agent.h"
#include "program/src/driver/Program_application.h"
#include "program/src/combat/Team.h"
#include "program/src/data/Game_menu.h"
#include "program/src/screens/Menu_window.h"
#include "program/src/screens/Tactical_window.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorUI_manager.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The designer's choices of these battles: three levies with the player against two raiders.
const std::pair<int, int> choices[] = {
    {own_kind_reg, 0}, {own_count_reg, 3}, {foe_kind_reg, 0}, {foe_count_reg, 2}};

std::string hex(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

std::string hex(const qorVector& v) {
    return hex(v.x) + " " + hex(v.y) + " " + hex(v.z);
}

// The spawn order names an agent in the set-up, so that a difference shows as one in the spawns; the ids
// come last, in a line of their own.
int spawn_order_of(const Mission& mission, int id) {
    const Agent* agent = id >= 0 ? mission.agent_at(id) : nullptr;
    return agent ? agent->serial : -1;
}

// The set-up of the running battle as text, one fact a line.
std::string describe_setup() {
    std::ostringstream out;
    const Mission& m = current_mission();
    out << "template " << m.template_index << " site " << m.site << " entry " << m.player_entry << "\n";
    out << "frames " << m.frame_count << " result " << m.result << " camera " << m.camera_mode
        << " advantage " << m.battle_advantage << " countdown " << int{m.countdown_armed} << " time speed "
        << hex(m.time_speed) << "\n";
    for (int team = 0; team < 8; ++team) {
        out << "team " << team << " counts";
        for (int kind = 0; kind < 6; ++kind)
            out << " " << m.team_counts[team][kind];
        out << " relations";
        for (int other = 0; other < mission_relation_team_count; ++other)
            out << " " << m.team_relations[team].relation[other];
        out << "\n";
    }
    for (int record = 0; record < mission_spawn_record_limit; ++record)
        if (m.spawn_exhausted[record]) out << "exhausted " << record << "\n";
    for (int e = 0; e < mission_entry_count; ++e)
        out << "entry " << e << " " << hex(m.entry_points[e].base.o) << "\n";
    int agents = 0, objects = 0;
    for (int id = m.mission_objects.first_used(); id < m.mission_objects.count;
         m.mission_objects.next_used(id)) {
        const Mission_object_record& object = *m.mission_objects.record_at(id);
        ++objects;
        out << "object " << id << " type " << object.meta_type << " kind " << object.sub_kind_id << " at "
            << hex(object.frame.o) << " variation " << object.variation_id << "\n";
    }
    std::map<int, const Agent*> by_spawn;
    for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id)) {
        const Agent* agent = m.agents.record_at(id);
        by_spawn[agent->serial] = agent;
        ++agents;
    }
    out << "objects " << objects << " agents " << agents << " missiles " << m.missiles.count << " corpses "
        << m.corpses.size() << "\n";
    for (const auto& [order, agent] : by_spawn) {
        const Agent& a = *agent;
        out << "agent " << order << " troop " << a.troop_no << " team " << a.team << " horse " << a.is_horse
            << " life " << a.life_state << " controller " << a.controller << " flags " << a.agent_flags
            << "\n";
        out << "  at " << hex(a.position) << " heading " << hex(a.movement_dirf) << " look "
            << hex(a.control.look_dirf) << "\n";
        out << "  record " << a.spawn_record << " party " << a.party_no << " stack " << a.party_stack
            << " group " << a.group_no << " division " << a.division << " rank " << a.division_rank << "\n";
        out << "  rides " << spawn_order_of(m, a.horse_id) << " ridden by " << spawn_order_of(m, a.rider_id)
            << " brought by " << spawn_order_of(m, a.horse_owner_id) << "\n";
        out << "  health " << hex(a.hit_points) << " of " << hex(a.base_hit_points) << " skin " << a.skin_no
            << " face " << a.face_variant << " scale " << hex(a.scale) << "\n";
        out << "  items";
        for (int slot = 0; slot < agent_item_slots; ++slot)
            out << " " << a.items[slot].kind << "/" << a.items[slot].word;
        out << " wields " << a.wielded_item[0] << " " << a.wielded_item[1] << " armour " << a.armour[0] << " "
            << a.armour[1] << " " << a.armour[2] << "\n";
        out << "  actions " << a.action_channels[0].next_action << " " << a.action_channels[1].next_action
            << " ai state " << a.ai.state << "\n";
        out << "  keys " << a.control.movement_flags << " " << a.control.action_flags << " gait "
            << a.walk_state << " motion " << a.motion_flags << " speed " << hex(a.speed[1]) << " wanted "
            << hex(a.desired_speed[1]) << " sprint " << int{a.sprinting} << "\n";
        out << "  control timer " << hex(a.control_timer.get_elapsed_time()) << " action delay "
            << hex(a.action_delay_timer.get_elapsed_time()) << " sprint timer "
            << hex(a.sprint_timer.get_elapsed_time()) << "\n";
    }
    for (int team = 0; team < 8; ++team)
        for (std::size_t d = 0; d < m.teams[static_cast<std::size_t>(team)].divisions.size(); ++d) {
            const Division& division = m.teams[static_cast<std::size_t>(team)].divisions[d];
            if (division.member_count == 0 && division.leader < 0) continue;
            out << "division " << team << "." << d << " members " << division.member_count << " leader "
                << spawn_order_of(m, division.leader) << " order " << division.movement_order << "\n";
        }
    out << "ids";
    for (const auto& [order, agent] : by_spawn)
        out << " " << agent->id;
    out << "\n";
    return out.str();
}

constexpr const char* setup_begin = "--- set-up\n";
constexpr const char* setup_end = "--- end\n";

// Opens the designer from a fresh meta mission, makes the test's choices and presses Start, with the random
// generators as a fresh process has them.
void start_designed_battle() {
    meta_mission.init();
    Quick_battle_window& designer = open_designer();
    for (const auto& [reg, value] : choices)
        choose(designer, reg, value);
    reset_random_generators();
    press_start(designer);
}

// What the first custom battle of a process looks like: the bundled module opened in a fresh process, the
// designer's choices and Start.
const bool fresh_battle_registered = register_child_body("fresh_custom_battle", [](const std::string&) {
    Bundled_module_session session;
    session.install_hooks();
    if (!session.open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) std::_Exit(3);
    start_designed_battle();
    if (window_manager.current_window_id() != window_tactical) std::_Exit(4);
    const std::string setup = describe_setup();
    std::fputs(setup_begin, stdout);
    std::fputs(setup.c_str(), stdout);
    std::fputs(setup_end, stdout);
    std::fflush(stdout);
    std::_Exit(0);
});

// Wins the running custom battle (every enemy falls) and waits for the menu that follows it.
Menu_window* win_and_wait_for_menu() {
    auto& battle = *static_cast<Tactical_window*>(window_manager.window(window_tactical));
    battle.update(1.0f / 60.0f);
    Mission& mission = current_mission();
    const std::int32_t no_cells[3] = {-1, -1, -1};
    for (int id = mission.agents.first_used(); id < mission.agents.count; mission.agents.next_used(id))
        if (Agent* agent = mission.agents.record_at(id);
            agent->team == 1 && !agent->is_horse_agent() && agent->life_state == life_alive)
            agent->die(-1, 12, no_cells, qorVector{});
    for (int frames = 0; window_manager.current_window_id() == window_tactical && frames < 15 * 20; ++frames)
        battle.update(0.05f);
    if (window_manager.current_window_id() != window_menu) return nullptr;
    return static_cast<Menu_window*>(window_manager.window(window_menu));
}

} // namespace

TEST_F(Marsh_battle, FightAgainSetsTheBattleUpAsAFreshProcessDoes) {
    ASSERT_TRUE(fresh_battle_registered);
    ASSERT_NE(game, nullptr);
    const Child_result fresh = run_in_child_process("fresh_custom_battle");
    ASSERT_EQ(fresh.exit_status, 0) << fresh.err;
    const std::size_t begin = fresh.out.find(setup_begin);
    const std::size_t end = fresh.out.find(setup_end);
    ASSERT_NE(begin, std::string::npos) << fresh.out;
    ASSERT_NE(end, std::string::npos) << fresh.out;
    const std::string fresh_setup =
        fresh.out.substr(begin + std::strlen(setup_begin), end - begin - std::strlen(setup_begin));
    ASSERT_NE(fresh_setup.find("agent 5 "), std::string::npos) << "the player, three levies and two raiders";
    // A new pool's first chunk hands ids out from 15 down; six agents fit in it.
    EXPECT_NE(fresh_setup.find("ids 15 14 13 12 11 10\n"), std::string::npos) << fresh_setup;

    start_designed_battle();
    ASSERT_EQ(window_manager.current_window_id(), window_tactical);
    for (int battle = 1; battle <= 3; ++battle) {
        SCOPED_TRACE(battle);
        // Each start sets up a Mission of its own, with new pools: the ids too are a fresh process's.
        EXPECT_EQ(describe_setup(), fresh_setup);
        if (battle == 3) break;
        Menu_window* menu = win_and_wait_for_menu();
        ASSERT_NE(menu, nullptr);
        const Game_menu& record = game_menus[game->current_menu];
        int button = -1;
        for (int i = 0; i < menu->shown_count; ++i)
            if (menu->buttons[i] && record.items[menu->button_items[i]].id == "mno_custom_battle_again")
                button = i;
        ASSERT_GE(button, 0);
        reset_random_generators();
        menu->buttons[button]->post_event(widget_event_activated);
        menu->update(0.016f); // the choice
        menu->update(0.016f); // the screen action it asked for
        ASSERT_EQ(window_manager.current_window_id(), window_tactical) << "the same battle again";
    }
    window_manager.delete_all_windows();
    UI_manager.clear_screen();
}

// A second battle in one process is set up on a Mission of its own: a new object with empty pools, current
// from its start on. The first stays readable until the frame that started the second ends (a window
// still walking it), then it is freed whole; the second battle's frames then touch nothing of it (an
// address-checked build reports any use of the freed one).
TEST_F(Marsh_battle, ASecondBattleSetsUpAMissionOfItsOwnAndTheFirstIsFreed) {
    ASSERT_NE(game, nullptr);
    const auto agent_ids = [](const Mission& m) {
        std::vector<int> ids;
        for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id))
            ids.push_back(id);
        return ids;
    };
    prepare_encounter();
    const std::int32_t counter = meta_mission.mission_counter;
    reset_random_generators();
    start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
    finish_mission_start(meta_mission);
    Mission* const first = &current_mission();
    ASSERT_NE(first->scene, nullptr);
    const std::vector<int> first_ids = agent_ids(*first);
    ASSERT_GT(first_ids.size(), 20u);
    for (int frame = 0; frame < 20; ++frame)
        first->update_frame(0.05f, true);
    release_retired_missions(); // the frame that started the first ends

    meta_mission.mission_counter = counter; // the same ground
    reset_random_generators();
    start_mission_with_template(meta_mission, marsh_template(), field_site(), 0);
    Mission* const second = &current_mission();
    ASSERT_NE(second, first);
    EXPECT_EQ(&current_battle(), static_cast<Battle_context*>(second));
    EXPECT_EQ(second->agents.capacity, 0) << "a new agent pool";
    EXPECT_EQ(second->missiles.capacity, 0);
    EXPECT_EQ(second->mission_objects.count, 0);
    EXPECT_EQ(second->scene, nullptr);
    EXPECT_TRUE(second->corpses.empty());
    // The first is ended but still there for whatever walks it in this frame.
    ASSERT_EQ(retired_mission_count(), 1);
    EXPECT_TRUE(first->retired);
    EXPECT_EQ(first->scene, nullptr);
    EXPECT_EQ(first->agents.first_used(), first->agents.count) << "no agent of it lives on";

    finish_mission_start(meta_mission);
    ASSERT_NE(second->scene, nullptr);
    // The same set-up from the same draws in a new pool: the ids of a first battle.
    EXPECT_EQ(agent_ids(*second), first_ids);
    release_retired_missions();
    EXPECT_EQ(retired_mission_count(), 0);
    for (int frame = 0; frame < 40; ++frame)
        second->update_frame(0.05f, true);
    EXPECT_EQ(&current_mission(), second);
}

// The program's window losing the focus in a battle: no key-up follows for the keys that were down, so
// every agent lets go of what it held and asked for; gaining the focus changes nothing.
TEST_F(Marsh_battle, LosingTheWindowsFocusInABattleLetsEveryAgentGoOfItsKeys) {
    Mission* mission = session.start_empty_marsh_field();
    ASSERT_NE(mission, nullptr);
    const int player = session.spawn_soldier(*mission, levy, 0, 60.0f, 60.0f, 0.0f);
    const int other = session.spawn_soldier(*mission, levy, 1, 60.0f, 64.0f, 3.0f);
    ASSERT_GE(player, 0);
    ASSERT_GE(other, 0);
    mission->player_agent = player;

    platform::Null_window_system windows;
    Program_application app;
    app.window_system = &windows;
    const struct {
        const char* what;
        platform::Event_kind kind;
        bool let_go;
    } cases[] = {{"focus gained", platform::Event_kind::focus_gained, false},
                 {"focus lost", platform::Event_kind::focus_lost, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int id : {player, other}) {
            Agent_control& control = mission->agent_at(id)->control;
            control.movement_flags = move_forward | move_left | move_walk;
            control.action_flags = action_toggle_alternate;
        }
        platform::Window_event event;
        event.kind = c.kind;
        app.dispatch_window_event(event);
        for (const int id : {player, other}) {
            const Agent_control& control = mission->agent_at(id)->control;
            EXPECT_EQ(control.movement_flags, c.let_go ? 0 : (move_forward | move_left | move_walk)) << id;
            EXPECT_EQ(control.action_flags, c.let_go ? 0 : action_toggle_alternate) << id;
        }
    }
}
