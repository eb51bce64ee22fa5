// The bundled module's campaign on its map: parties placed on land, and battles and ships that come
// back from a save on the faces they stood on.
#include "Map_fixture.h"

#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/campaign/Map_setup.h"
#include "program/src/campaign/Map_view.h"
#include "program/src/data/Campaign_start.h"
#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Game_menu.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_loader.h"
#include "program/src/data/Save_files.h"
#include "program/src/data/Script.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Skeleton_bodies.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Trigger.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Game_scripts.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/services/Null_providers.h"
#include "program/src/services/System_service.h"
#include "program/src/shell/Config.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/qorManifold.h"
#include "tests/program/src/data/Bundled_packs_support.h"
#include "tests/program/src/data/Data_test_support.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

std::uint32_t fake_ms = 1000;
std::uint32_t next_ms() {
    return fake_ms += 7919;
}

// What the program puts a game on the map with: its map file and map scene, its parties placed; the map
// view is filled only when a test asks for it.
class Map_campaign : public Null_campaign_service {
  public:
    void load_map_file(const Game& game) override {
        load_map_mesh(game);
        build_map_scene();
    }
    bool set_up_map(Game& game, std::string& error) override { return ::set_up_map(game, error); }
    void prepare_map_view(Game& game) override {
        if (fills_map_view) setup_map_view(game, true);
    }
    bool fills_map_view = false;
};

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Campaign_save : public Data_test {
  protected:
    void SetUp() override {
        Data_test::SetUp();
        if (!open_bundled_program_folder()) GTEST_SKIP() << "the content generator is not part of this build";
        ASSERT_TRUE(set_current_module("Duzeza"));
        reset_clocks();
        reset_random_generators();
        // A new game seeds the shared generator from this clock: each test starts it alike, so that
        // its world is the same alone, after others or shuffled (the bundled campaign's battles
        // of others need a world where the bandits do not keep the player in encounters).
        fake_ms = 0;
        release_map();
        config.disable_music = 1;
        hold_milliseconds(next_ms); // the system's milliseconds from the test's clock
        program_context().set_campaign(map_campaign);
        register_campaign_opcodes(); // the module's battle rounds inflict casualties
        module = std::make_unique<Module_loader>();
        while (!module->load_module_step()) {
        }
    }
    void TearDown() override {
        clear_current_game();
        module.reset();
        release_map();
        global_variables() = Slot_array();
        script_table.resize(0); // the module's game scripts would answer the next tests' engine calls
        current_module_name.clear();
        current_module_path.clear();
        free_item_kinds();
        skin_table = Skin_table();
        skeleton_bodies.clear();
        resource_manager.clear();
        // The module's settings ask for its map trees, which the map tests after this one do not have.
        module_settings.set_defaults();
        hold_milliseconds(nullptr);
        Data_test::TearDown();
    }

    // A new campaign (mode 0) or a save (mode 1) through the loading steps; null with the error.
    std::unique_ptr<Game> start(int mode, int slot = 0, std::string* error = nullptr) {
        Savegame_loader loading;
        loading.mode = mode;
        loading.slot = slot;
        Savegame_load_result result;
        while ((result = loading.load_savegame_step()) == Savegame_load_result::running) {
        }
        if (error) *error = loading.error;
        if (result != Savegame_load_result::done) return nullptr;
        std::unique_ptr<Game> loaded = game_session().release_game();
        lend_current_game(loaded.get());
        return loaded;
    }

    std::string slot_path(int slot) {
        char path[512];
        get_savegame_file_name(path, slot, "Duzeza");
        return path;
    }

    Map_campaign map_campaign;
    std::unique_ptr<Module_loader> module;
};

} // namespace

TEST_F(Campaign_save, ANewCampaignPutsEveryPartyOnLandOfTheBundledMap) {
    // As the main menu's New Game starts it: the running game is gone, so the map comes from the
    // module of the game being loaded.
    clear_current_game();
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(map_loaded);
    ASSERT_NE(map_mesh.manifold, nullptr);
    // 30 x 30 quads of land in two rows of open sea on every side.
    EXPECT_EQ(map_mesh.face_count(), 34 * 34);
    EXPECT_EQ(map_mesh.manifold->vertices.size(), 35u * 35u);
    EXPECT_FLOAT_EQ(map_mesh.manifold->bounds_min.x, -92.0f);
    EXPECT_FLOAT_EQ(map_mesh.manifold->bounds_max.y, 92.0f);
    int parties = 0;
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id)) {
        const Party& p = game->parties.get(id);
        EXPECT_GE(p.current_face, 0) << p.name.c_str();
        EXPECT_TRUE(is_land_or_bridge(p.terrain) && p.terrain != 7) << p.name.c_str() << " " << p.terrain;
        ++parties;
    }
    EXPECT_EQ(parties, 10);
    // Every terrain the map promises is there, and the river is crossed by two bridges.
    std::vector<int> count(32, 0);
    for (const Map_face& face : map_mesh.faces)
        ++count[static_cast<std::size_t>(face.terrain)];
    for (int code : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 21})
        EXPECT_GT(count[static_cast<std::size_t>(code)], 0) << code;
    EXPECT_EQ(count[7], 2);
    // Both banks and the pass keep the land one region: the main party reaches every party.
    lend_current_game(game.get());
    const int main_face = game->parties.get(game->main_party_id).current_face;
    for (int id = game->parties.first_valid_id(); id != game->parties.next_id;
         game->parties.next_valid_id(id))
        EXPECT_TRUE(map_mesh.faces_connected(main_face, game->parties.get(id).current_face, true));
    // A troop party spawns from the module's template 3.
    const int lone = game->spawn_troop_party(1, 0, 0);
    ASSERT_TRUE(game->parties.is_valid_id(lone));
    EXPECT_EQ(game->parties.get(lone).num_troops(), 1);
    clear_current_game();
}

TEST_F(Campaign_save, TenDaysOfTheBundledCampaignRunOnTheMap) {
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    lend_current_game(game.get());
    Game& g = *game;
    g.time_mode = 2;
    std::vector<std::uint8_t> went_inside(static_cast<std::size_t>(g.parties.next_id), 0);
    bool bandits_attacked = false;
    const std::int64_t start_ticks = Clocks[campaign_clock];
    while (Clocks[campaign_clock] - start_ticks < 240 * ticks_per_unit) {
        g.update_campaign_map(0.4f);
        for (int id = g.parties.first_valid_id(); id != g.parties.next_id; g.parties.next_valid_id(id)) {
            const Party& p = g.parties.get(id);
            if (p.behaviour == behaviour_inside) went_inside[static_cast<std::size_t>(id)] = 1;
            bandits_attacked |= (id == 6 || id == 7) && p.behaviour == behaviour_in_battle;
            for (float v : {p.position[0], p.position[1], p.position[2], p.heading, p.direction[0]})
                ASSERT_TRUE(std::isfinite(v)) << p.name.c_str();
            ASSERT_EQ(p.current_face, find_map_face(p.position[0], p.position[1])) << p.name.c_str();
            ASSERT_NE(p.terrain & 7, 0) << p.name.c_str() << " on water";
            ASSERT_NE(p.terrain & 7, 1) << p.name.c_str() << " on blocked ground";
        }
    }
    EXPECT_EQ(g.elapsed_days, 10);
    EXPECT_TRUE(went_inside[8]) << "the lord reaches Saltmere";
    EXPECT_TRUE(went_inside[9]) << "the caravan reaches Reedholm";
    EXPECT_TRUE(bandits_attacked);
    clear_current_game();
}

TEST_F(Campaign_save, BattlesAndShipsComeBackOnTheirFacesAndASecondSaveIsTheSameBytes) {
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    lend_current_game(game.get());
    Game& g = *game;
    // Two parties of the module fight where they stand; a ship lies off the south coast.
    int fighters[2] = {-1, -1};
    int n = 0;
    for (int id = g.parties.first_valid_id(); id != g.parties.next_id && n < 2; g.parties.next_valid_id(id))
        if (id != g.main_party_id && !(g.parties.get(id).flags & party_flag_static)) fighters[n++] = id;
    ASSERT_EQ(n, 2);
    const int battle_slot = g.map_events.allocate();
    Map_event& battle = g.map_events.record_of_slot(battle_slot);
    battle.reset();
    battle.type = Map_event::battle_type;
    battle.attacker = fighters[0];
    battle.defender = fighters[1];
    battle.position[0] = g.parties.get(fighters[1]).position[0];
    battle.position[1] = g.parties.get(fighters[1]).position[1];
    battle.place();
    for (int id : fighters)
        g.parties.get(id).map_event = battle_slot;
    const int ship_slot = g.map_events.allocate();
    Map_event& ship = g.map_events.record_of_slot(ship_slot);
    ship.reset();
    ship.type = Map_event::ship_type;
    ship.position[0] = 2;
    ship.position[1] = -54;
    ship.land_position[0] = 2;
    ship.land_position[1] = -38;
    ship.radius = 1.5f;
    ship.place();
    ASSERT_TRUE(is_water_or_bridge(map_mesh.faces[static_cast<std::size_t>(ship.water_face)].terrain));
    ASSERT_TRUE(is_land_or_bridge(map_mesh.faces[static_cast<std::size_t>(ship.land_face)].terrain));
    const int faces[3] = {battle.water_face, ship.water_face, ship.land_face};
    ASSERT_EQ(save_game(2), 0);
    clear_current_game();
    game.reset();

    std::unique_ptr<Game> loaded = start(1, 2);
    ASSERT_NE(loaded, nullptr);
    const Map_event& battle_back = loaded->map_events.record_of_slot(battle_slot);
    const Map_event& ship_back = loaded->map_events.record_of_slot(ship_slot);
    EXPECT_EQ(battle_back.water_face, faces[0]);
    EXPECT_EQ(ship_back.water_face, faces[1]);
    EXPECT_EQ(ship_back.land_face, faces[2]);
    EXPECT_FLOAT_EQ(ship_back.land_position[1], -38.0f);
    EXPECT_FLOAT_EQ(ship_back.radius, 1.5f);
    EXPECT_GT(battle_back.start_troops, 0) << "rebuilt from the troops there";
    EXPECT_EQ(loaded->parties.get(fighters[0]).map_event, battle_slot);

    lend_current_game(loaded.get());
    const std::string first = bytes_of(slot_path(2));
    ASSERT_EQ(save_game(3), 0);
    EXPECT_EQ(bytes_of(slot_path(3)), first);
    clear_current_game();
}

TEST_F(Campaign_save, ASavedPartyOffTheMapIsALoadError) {
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    lend_current_game(game.get());
    Party& p = game->parties.get(game->main_party_id);
    p.position[0] = 500;
    p.position[1] = -500;
    const std::string name = p.name.c_str();
    ASSERT_EQ(save_game(4), 0);
    clear_current_game();
    std::string error;
    EXPECT_EQ(start(1, 4, &error), nullptr);
    // The map the party is off is named: a damaged or foreign map file is the usual cause.
    EXPECT_EQ(error, "Unable to position party " + name + " at (500.00, -500.00). No face of the map " +
                         game->get_module_file_path("map.txt") + " lies there.");
    EXPECT_EQ(current_game, nullptr) << "the game was not started";
}

TEST_F(Campaign_save, ASavedTargetNoPartyEverHadIsALoadErrorNamingTheParty) {
    for (const bool as_default : {false, true}) {
        std::unique_ptr<Game> game = start(0);
        ASSERT_NE(game, nullptr);
        lend_current_game(game.get());
        Party& p = game->parties.get(3);
        (as_default ? p.default_target : p.behaviour_target) = game->parties.next_id;
        ASSERT_EQ(save_game(5), 0);
        clear_current_game();
        std::string error;
        EXPECT_EQ(start(1, 5, &error), nullptr);
        EXPECT_NE(error.find("party p_salt_wanderers targets party 10"), std::string::npos) << error;
    }
}

TEST_F(Campaign_save, ATravellingPartyGoesOnAfterALoad) {
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    lend_current_game(game.get());
    Party& main = game->parties.get(game->main_party_id);
    main.behaviour = behaviour_travel_to_point;
    main.behaviour_point[0] = 10.0f;
    main.behaviour_point[1] = 0.0f;
    ASSERT_EQ(save_game(6), 0);
    clear_current_game();
    std::unique_ptr<Game> loaded = start(1, 6);
    ASSERT_NE(loaded, nullptr);
    lend_current_game(loaded.get());
    const Party& again = loaded->parties.get(loaded->main_party_id);
    EXPECT_EQ(again.behaviour, behaviour_travel_to_point);
    EXPECT_EQ(again.move_mode, 1);
    EXPECT_FLOAT_EQ(again.move_target_point[0], 10.0f);
    EXPECT_EQ(again.repath, 1);
    clear_current_game();
}

// The bundled campaign with its battles: parties that meet fight, the module's rounds end every
// battle of others within a day, and the player's encounter is set up from its battle event, jumps
// to the module's encounter menu and concludes with the player free again.
TEST_F(Campaign_save, TheBundledCampaignFightsItsBattles) {
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    lend_current_game(game.get());
    Game& g = *game;
    g.time_mode = 2;
    std::vector<std::int64_t> started; // per event slot: when its battle began, -1 none
    // Per event slot: the two sides of a battle of others and the troops they began with.
    struct Sides {
        int attacker = -1, defender = -1;
        std::int64_t troops = 0;
    };
    std::vector<Sides> sides;
    const auto healthy = [&](int party) {
        return g.parties.is_valid_id(party)
                   ? g.parties.get(party).count_members(g, count_healthy | count_no_wounded_heroes)
                   : 0;
    };
    int battles = 0, encounters = 0, ended = 0, with_losses = 0;
    const std::int64_t start_ticks = Clocks[campaign_clock];
    while (Clocks[campaign_clock] - start_ticks < 240 * ticks_per_unit) {
        g.update_campaign_map(0.4f);
        started.resize(static_cast<std::size_t>(g.map_events.slot_count), -1);
        sides.resize(static_cast<std::size_t>(g.map_events.slot_count));
        for (int slot = 0; slot < g.map_events.slot_count; ++slot) {
            const Map_event& event = g.map_events.record_of_slot(slot);
            std::int64_t& since = started[static_cast<std::size_t>(slot)];
            Sides& fight = sides[static_cast<std::size_t>(slot)];
            if (!event.in_use || event.type != Map_event::battle_type) {
                if (fight.attacker >= 0) {
                    // The module's rounds ended it: a side has no healthy soldier left.
                    EXPECT_TRUE(healthy(fight.attacker) == 0 || healthy(fight.defender) == 0);
                    ++ended;
                    if (healthy(fight.attacker) + healthy(fight.defender) < fight.troops) ++with_losses;
                }
                fight = Sides();
                since = -1;
                continue;
            }
            if (since < 0) {
                since = Clocks[campaign_clock];
                ++battles;
                if (event.attacker != g.main_party_id && event.defender != g.main_party_id)
                    fight = {event.attacker, event.defender,
                             healthy(event.attacker) + healthy(event.defender)};
            }
            if (event.attacker != g.main_party_id && event.defender != g.main_party_id) {
                ASSERT_LT(Clocks[campaign_clock] - since, 24 * ticks_per_unit)
                    << "a battle of others lasts a day";
            }
        }
        Party& main = g.parties.get(g.main_party_id);
        if (main.map_event < 0) continue;
        // The map window's encounter step, without the window.
        ++encounters;
        const int slot = main.map_event;
        meta_mission.setup_battle_event(slot);
        g.current_menu = 0;
        call_game_script_2(5, g.encounter_party, g.encounter_helper);
        ASSERT_GT(g.current_menu, 0);
        EXPECT_STREQ(game_menus[g.current_menu].id.c_str(), "encounter");
        meta_mission.begin_encounter(g.current_menu);
        EXPECT_EQ(meta_mission.battle_pending, 1);
        EXPECT_LE(meta_mission.battle_advantage, 6);
        meta_mission.conclude_battle(); // "Leave"
        EXPECT_EQ(main.map_event, -1);
        EXPECT_EQ(main.behaviour, behaviour_hold);
        EXPECT_FALSE(g.map_events.record_of_slot(slot).in_use);
        g.clear_pending_actions();
    }
    EXPECT_GT(battles, 0);
    EXPECT_GT(with_losses, 0) << "of " << ended << " battles of others";
    RecordProperty("encounters", encounters);
    meta_mission.init();
    clear_current_game();
}

// A bandit band hunts the player's party while it rests where anyone may attack it. The save keeps
// the behaviour and the rest; the movement target comes back from the behaviour. The loaded game
// goes on as the saved one does: time runs at the rest's speed and the hunters catch the resting
// party before the rest is over.
TEST_F(Campaign_save, AHuntAndARestGoOnAfterALoad) {
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    lend_current_game(game.get());
    constexpr int hunters = 6;
    const int main_id = game->main_party_id;
    Party& band = game->parties.get(hunters);
    const Party& player = game->parties.get(main_id);
    band.position[0] = player.position[0] + 1.2f;
    band.position[1] = player.position[1] + 0.4f;
    band.place_on_map();
    band.behaviour = behaviour_attack;
    band.behaviour_target = main_id;
    band.apply_behaviour(*game);
    game->rest_hours = 24.0f;
    game->rest_speed = 10;
    game->rest_cancelable = 1;
    game->rest_protected = 0;
    ASSERT_EQ(save_game(7), 0);

    struct Outcome {
        int frames = 0;
        float rest_left = 0;
        float first_hours = 0; // campaign hours of the first frame
    };
    // Frames of 0.1 s until the hunters attack the player's party (or a campaign day passed).
    const auto play = [&](Game& g) {
        lend_current_game(&g);
        Outcome outcome;
        for (; outcome.frames < 400; ++outcome.frames) {
            g.update_campaign_map(0.1f);
            if (outcome.frames == 0) outcome.first_hours = g.campaign_dt;
            // The player's encounter: the band attacked the resting party.
            if (g.encounter_party == hunters && g.encounter_player_attacked) break;
        }
        outcome.rest_left = g.rest_hours;
        return outcome;
    };
    const Outcome saved = play(*game);
    clear_current_game();
    game.reset();

    std::unique_ptr<Game> loaded = start(1, 7);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FLOAT_EQ(loaded->rest_hours, 24.0f);
    EXPECT_EQ(loaded->rest_speed, 10);
    EXPECT_EQ(loaded->rest_cancelable, 1);
    EXPECT_EQ(loaded->rest_protected, 0);
    const Party& hunting = loaded->parties.get(hunters);
    EXPECT_EQ(hunting.behaviour, behaviour_attack);
    EXPECT_EQ(hunting.behaviour_target, main_id);
    EXPECT_EQ(hunting.move_mode, 2) << "the hunt is a movement target again";
    EXPECT_EQ(hunting.move_target_party, main_id);
    const Outcome again = play(*loaded);

    for (const Outcome& run : {saved, again}) {
        EXPECT_LT(run.frames, 400) << "the hunters never caught the resting party";
        EXPECT_GT(run.rest_left, 0.0f) << "caught during the rest";
        EXPECT_NEAR(run.first_hours, module_settings.time_multiplier * 0.1f * 10.0f, 1e-6f)
            << "the rest's speed";
    }
    EXPECT_NEAR(again.frames, saved.frames, 10);
    clear_current_game();
}

// The module hears of every game put on the map: game_start once, at a new game's first map set-up
// (the bundled one gives 400 marks), and game_launch at every set-up and every load, both on the game
// set up, which the loader makes the current game only once it is done.
TEST_F(Campaign_save, GameStartRunsOnceForANewGameAndGameLaunchAtEverySetUpAndLoad) {
    constexpr int op_probe = 2746;            // no family uses it
    static std::vector<const Game*> launches; // the current game of each game_launch run
    struct Probe_body {
        Opcode_body saved =
            replace_opcode_body(op_probe, [](Opcode_call&) { launches.push_back(current_game); });
        ~Probe_body() { replace_opcode_body(op_probe, saved); }
    } probe;
    const int start_script = script_table.game_script_codes[0];
    const int launch_script = script_table.game_script_codes[55];
    ASSERT_GE(start_script, 0) << "the bundled module binds game_start";
    ASSERT_GE(launch_script, 0) << "the bundled module binds game_launch";
    qorIO_text_stream text;
    text.buffer = "1 2746 0";
    script_table.scripts[launch_script].block.load(text, "game_launch");
    map_campaign.fills_map_view = true;

    std::unique_ptr<Game> game, loaded;
    const struct {
        const char* what;
        std::function<Game*()> run;
    } cases[] = {
        {"a new game",
         [&] {
             clear_current_game(); // as from the main menu
             game = start(0);
             return game.get();
         }},
        {"the same game set up again",
         [&] {
             lend_current_game(game.get());
             program_context().campaign().prepare_map_view(*game);
             return game.get();
         }},
        {"its save loaded",
         [&] {
             EXPECT_EQ(save_game(8), 0);
             clear_current_game();
             game.reset();
             loaded = start(1, 8);
             return loaded.get();
         }},
    };
    for (const auto& c : cases) {
        launches.clear();
        const Game* g = c.run();
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(g->troops[g->player_troop].money, 400) << c.what << ": game_start's marks, given once";
        EXPECT_EQ(g->game_started, 1) << c.what;
        ASSERT_EQ(launches.size(), 1u) << c.what;
        EXPECT_EQ(launches[0], g) << c.what << ": game_launch runs on the game set up";
    }
    clear_current_game();
}

// A load puts its parties' icons on the map before its game is the session's: the triggers that
// decorate an icon still work on the game being loaded and its icon mesh, not on no game.
TEST_F(Campaign_save, TheIconTriggersOfALoadSeeTheGameBeingLoaded) {
    constexpr int op_probe = 2746; // no family uses it
    struct Seen {
        const Game* game;
        bool has_mesh;
    };
    static std::vector<Seen> seen; // the current game and its icon mesh at each icon trigger
    struct Probe_body {
        Opcode_body saved = replace_opcode_body(op_probe, [](Opcode_call&) {
            seen.push_back({current_game, current_game && current_game->event_mesh});
        });
        ~Probe_body() { replace_opcode_body(op_probe, saved); }
    } probe;
    std::unique_ptr<Game> game = start(0);
    ASSERT_NE(game, nullptr);
    const int icon = static_cast<int>(game->parties.get(game->main_party_id).flags & 0xFF);
    ASSERT_GE(icon, 0);
    ASSERT_LT(icon, map_icon_count);
    Simple_trigger_list& triggers = map_icons[static_cast<std::size_t>(icon)].triggers;
    Simple_trigger_list kept = std::move(triggers);
    qorIO_text_stream text;
    text.buffer = "1 -70.0 1 2746 0";
    ASSERT_EQ(triggers.load(text, "Map icon probe"), 1);
    EXPECT_EQ(save_game(8), 0);
    clear_current_game(); // as from the main menu
    game.reset();

    map_campaign.fills_map_view = true;
    seen.clear();
    std::string error;
    const std::unique_ptr<Game> loaded = start(1, 8, &error);
    triggers = std::move(kept);
    ASSERT_NE(loaded, nullptr) << error;
    ASSERT_FALSE(seen.empty()) << "the player's party got its icon";
    for (const Seen& s : seen) {
        EXPECT_EQ(s.game, loaded.get());
        EXPECT_TRUE(s.has_mesh) << "the trigger decorates the icon being made";
    }
    clear_current_game();
}
