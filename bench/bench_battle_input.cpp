// The player's share of a battle frame on the bundled marsh field, wired as the program wires itself:
// 1,000 agents in two blocks and 300 posts with Bullet bodies around the player, who stands among them
// with a bow, looking about and walking.
//
// BM_player_frame times what the battle screen runs for the player each frame: the mission input, the
// order panel, the third-person camera with its collision test and the reticule (goal 0.1 ms a frame).
// BM_action_prompt times one search for the prompt under the crosshair (goal 50 us), BM_item_display
// one display mesh of a wielded weapon (goal 20 us).
#include "tests/program/src/app/Bundled_module_session.h"

#include "platform/window/Key_codes.h"
#include "program/src/agents/Agent.h"
#include "program/src/data/Item.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Mission_object.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/missions/Action_prompt.h"
#include "program/src/missions/Battle_screen.h"
#include "program/src/missions/Hud_indicators.h"
#include "program/src/missions/Mission_input.h"
#include "program/src/missions/Order_panel.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/render/qorMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int levy = 1, archer = 3; // the bundled module's troops

struct Player_battle {
    Mission* mission = nullptr;
    Battle_screen screen;
    float alphas[hud_gadget_count] = {};
};

Player_battle& battle() {
    static Player_battle* b = [] {
        auto* s = new Bundled_module_session;
        s->install_hooks();
        if (!s->open(std::filesystem::path(SORV_PROGRAM_PATH).parent_path())) {
            std::fprintf(stderr, "bench_battle_input: the bundled module did not load\n");
            std::exit(1);
        }
        auto* made = new Player_battle;
        Mission& mission = *s->start_empty_marsh_field();
        made->mission = &mission;
        const std::vector<std::int32_t> kit{find_item_kind_by_id(qorString("itm_reed_sword"), 0)};
        for (int i = 0; i < 1000; ++i) {
            const int team = i < 500 ? 0 : 1, k = i % 500;
            const float x = (team == 0 ? 40.0f : 90.0f) + 1.5f * static_cast<float>(k % 25);
            Bundled_module_session::spawn_soldier(mission, levy, team, x,
                                                  20.0f + 1.5f * static_cast<float>(k / 25), 0.0f, kit);
        }
        const int player =
            Bundled_module_session::spawn_soldier(mission, archer, 0, 78.0f, 40.0f, 0.0f,
                                                  {find_item_kind_by_id(qorString("itm_ash_bow"), 0),
                                                   find_item_kind_by_id(qorString("itm_reed_arrows"), 0)});
        mission.player_agent = player;
        Agent& agent = *mission.agent_at(player);
        agent.controller = controller_player;
        agent.wielded_item[0] = 0;
        int post = 0;
        for (int k = 0; k < scene_prop_kind_count; ++k)
            if (scene_prop_kinds[k].id == "spr_marsh_post") post = k;
        for (int i = 0; i < 300; ++i) {
            qorFrame frame;
            const float angle = 0.0209f * static_cast<float>(i),
                        distance = 3.0f + 0.05f * static_cast<float>(i);
            frame.o = {78.0f + distance * std::cos(angle), 40.0f + distance * std::sin(angle), 0.0f, 1.0f};
            mission.add_mission_object(meta_type_scene_prop, post, 0, frame, 0);
        }
        made->screen.reset_camera_and_input(1.0f);
        for (int f = 0; f < 10; ++f)
            mission.update_frame(1.0f / 60.0f, false);
        return made;
    }();
    return *b;
}

// The keys of frame f: W held, A tapped now and then, the mouse sweeping.
void press_keys(int f) {
    qorInput_manager& in = input_manager;
    for (int c = 0; c < key_code_count; ++c) {
        in.previous_key_state[c] = in.key_state[c];
        in.key_state[c] = 0;
    }
    in.key_state[key_w] = 1;
    in.key_state[key_a] = (f / 20) % 2;
    in.mouse_moved_x = (f % 60) < 30 ? 6 : -6;
    in.mouse_moved_y = (f % 90) < 45 ? 2 : -2;
}

void BM_player_frame(benchmark::State& state) {
    Player_battle& b = battle();
    int f = 0;
    for (auto _ : state) {
        press_keys(f++);
        handle_mission_input(b.screen, 1.0f / 60.0f);
        update_order_panel(b.screen);
        update_mission_camera(b.screen, 1.0f / 60.0f);
        update_targeting_reticule(b.screen, *b.mission, 1.0f / 60.0f, b.alphas);
    }
    state.counters["camera_distance"] = b.screen.camera_distance;
}
BENCHMARK(BM_player_frame)->Unit(benchmark::kMicrosecond);

void BM_action_prompt(benchmark::State& state) {
    Player_battle& b = battle();
    update_mission_camera(b.screen, 1.0f / 60.0f);
    for (auto _ : state)
        update_action_prompt(b.screen);
}
BENCHMARK(BM_action_prompt)->Unit(benchmark::kMicrosecond);

void BM_item_display(benchmark::State& state) {
    battle();
    Item sword;
    sword.set_kind(find_item_kind_by_id(qorString("itm_reed_sword"), 0));
    for (auto _ : state) {
        qorMesh* mesh = sword.create_display_mesh(0.055f, -1);
        benchmark::DoNotOptimize(mesh);
        delete mesh;
    }
}
BENCHMARK(BM_item_display)->Unit(benchmark::kMicrosecond);

} // namespace
