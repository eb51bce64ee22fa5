// Random statements of the campaign and battle opcode families with random operands, run through the
// executor on the bundled module's troops, item kinds, factions, quests, scenes and parties and on a
// battle of its troops: every row must check what it is given, so no operand crashes, reads out of
// bounds or overflows. The tableau and event decoration rows run on the bundled tableaus and module
// meshes, in a tableau scene or outside one, as an item's, a prop's, a map icon's or no event.
#include "tests/program/src/missions/Current_mission_pools.h"
#include "fuzz/fuzz_support.h"

#include "program/src/campaign/Campaign_opcodes.h"
#include "program/src/data/Faction.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Map_icon.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Quest.h"
#include "program/src/data/Site.h"
#include "program/src/data/Statement_block.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/data/Troop.h"
#include "program/src/missions/Battle_opcodes.h"
#include "program/src/missions/Mission.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Script_vm.h"
#include "program/src/services/Program_context.h"
#include "program/src/script/Tableau_manager.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/Terrain_code.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const accepted[] = {"never accepted: the bundled files are sound"};

// The opcode families of the campaign and of the battle; position registers, the mission camera and
// look, prop meshes, prop instances and the mission set-up.
const int family_ranges[][2] = {{101, 154},   {200, 271},   {700, 793},   {1003, 1098}, {1100, 1172},
                                {1201, 1291}, {1300, 1320}, {1490, 1600}, {1601, 1698}, {1830, 1961},
                                {1962, 1999}, {2000, 2061}, {2149, 2357}, {2360, 2403}, {2500, 2660},
                                {2700, 2767}, {599, 616},   {1689, 1829}, {2065, 2099}};

std::vector<int> campaign_opcodes() {
    std::vector<int> opcodes;
    for (const auto& range : family_ranges)
        for (int op = range[0]; op <= range[1]; ++op)
            if (find_opcode_body(op)) opcodes.push_back(op);
    return opcodes;
}

template <class Read> void read_bundled(const char* file, Read read) {
    qorInput_text_file_stream stream;
    const std::string path = std::string(SORV_DATA_DIR) + "/" + file;
    FUZZ_CHECK(stream.open(path.c_str()));
    read(stream);
}

std::unique_ptr<Game> bundled_game() {
    auto game = std::make_unique<Game>();
    game->module_data_loaded = 1;
    read_bundled("Modules/Duzeza/factions.txt", [&](qorIO_Stream& s) { read_factions(*game, s); });
    read_bundled("Modules/Duzeza/troops.txt", [&](qorIO_Stream& s) { read_troops(*game, s); });
    read_bundled("Modules/Duzeza/quests.txt", [&](qorIO_Stream& s) { read_quests(*game, s); });
    read_bundled("Modules/Duzeza/scenes.txt", [&](qorIO_Stream& s) { read_scenes(*game, s); });
    // Generated ground at most 40 m a side: a scene's preview generates its ground (a second for the
    // bundled forest under the sanitizers), and an input may ask for it dozens of times.
    for (int i = 0; i < game->scene_count; ++i) {
        Site& site = game->scenes[i];
        Terrain_code code;
        code.parse(site.terrain_code.c_str());
        code.set_size_x(std::min(code.size_x(), 40));
        code.set_size_y(std::min(code.size_y(), 40));
        char text[51];
        code.to_text(text);
        site.terrain_code = text;
    }
    read_bundled("Modules/Duzeza/parties.txt", [&](qorIO_Stream& s) {
        read_module_file_header(s);
        std::string error;
        FUZZ_CHECK(game->read_party_table(s, true, error));
    });
    return game;
}

// A battle of the bundled troops, the same at every input: two teams, a rider on a horse, the player's
// agent among them.
Mission& bundled_battle() {
    static Mission* mission = [] {
        auto* m = new Mission();
        set_current_mission(m);
        static Current_mission_pools pools;
        program_context().set_mission(pools);
        register_battle_opcodes();
        register_campaign_opcodes();
        return m;
    }();
    Mission& m = *mission;
    // Every input ends by clearing the current mission; the next one starts on this one again.
    set_current_mission(&m);
    for (int id = m.agents.first_used(); id < m.agents.count; m.agents.next_used(id))
        m.remove_agent(id, false);
    m.missiles.free_all();
    m.flying_missiles.clear();
    m.reset_for_start();
    for (int i = 0; i < 6; ++i) {
        Agent& agent = *m.agents.record_at(m.agents.allocate());
        agent.reset();
        agent.is_horse = i == 5 ? 1 : 0;
        agent.life_state = life_alive;
        agent.controller = controller_ai;
        agent.troop_no = 1 + i % 5;
        agent.team = agent.group_no = i % 2;
        agent.position = {static_cast<float>(i), 0.0f, 0.0f, 0.0f};
        agent.max_hit_points = 40.0f;
        agent.set_health(40.0f);
    }
    m.agents.record_at(4)->horse_id = 5;
    m.agents.record_at(5)->rider_id = 4;
    m.player_agent = 0;
    return m;
}

// Operands mostly near the ids of the bundled tables, sometimes cells, strings or any 64-bit value.
std::int64_t operand(const std::uint8_t*& data, const std::uint8_t* end) {
    auto byte = [&]() -> std::uint8_t { return data < end ? *data++ : 0; };
    const std::uint8_t kind = byte();
    const std::int64_t small = static_cast<std::int8_t>(byte());
    switch (kind % 8) {
    case 0:
        return make_operand(tag_register, static_cast<std::uint32_t>(small & 0x1F));
    case 1:
        return make_operand(tag_local_variable, static_cast<std::uint32_t>(small & 0x3F));
    case 2:
        return make_operand(tag_quick_string, static_cast<std::uint32_t>(small));
    case 3: {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | byte();
        return static_cast<std::int64_t>(v);
    }
    case 4:
        return small * 1000;
    default:
        return small;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<int> opcodes = [] {
        accept_fatal_errors(accepted);
        read_bundled("Modules/Duzeza/item_kinds1.txt", [](qorIO_Stream& s) { read_item_kinds(s); });
        read_bundled("Data/item_modifiers.txt", [](qorIO_Stream& s) { read_item_modifiers(s); });
        // The core packs' UI meshes that rows copy: the screen plane, and the fall-back of any other.
        for (const char* name : {"battle_track", "white_plane"}) {
            qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
            mesh->name = name;
            mesh->add_rectangle({0, 0, 0, 0}, 1.0f, 1.0f, 0, 1, 1, 1, 0xffffffff);
            resource_manager.register_resource(mesh, "core_ui_meshes", 0);
        }
        // The core material a missing material falls back on, as the core packs always give it.
        qorMaterial* fallback = resource_manager.allocate_block<qorMaterial>(1);
        fallback->name = "default";
        resource_manager.register_resource(fallback, "core_materials", 0);
        read_bundled("Modules/Duzeza/meshes.txt", [](qorIO_Stream& s) { module_mesh_table.read(s); });
        read_bundled("Modules/Duzeza/map_icons.txt", [](qorIO_Stream& s) { read_map_icons(s); });
        read_bundled("Modules/Duzeza/tableau_materials.txt",
                     [](qorIO_Stream& s) { tableau_material_table.read(s); });
        // The battle's families register with the battle: before the list is taken.
        bundled_battle();
        set_current_mission(nullptr);
        return campaign_opcodes();
    }();
    if (size > 4096 || opcodes.empty()) return 0;
    std::unique_ptr<Game> game = bundled_game();
    lend_current_game(game.get());
    bundled_battle();
    reset_script_vm();
    Random_seed = 1;
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    // The first byte: whether a tableau scene is being drawn, and the event the block runs as (an item
    // being built has a meta mesh of one level).
    const std::uint8_t setting = p < end ? *p++ : 0;
    if (setting & 1) tableau_manager.push_scene();
    constexpr int events[4] = {0, -40, -50, -70};
    const int event = events[setting >> 1 & 3];
    qorMeta_mesh item;
    auto* piece = new qorMesh;
    piece->add_rectangle({0, 0, 0, 0}, 1.0f, 1.0f, 0, 1, 1, 1, 0xffffffff);
    item.add_mesh(0, piece);
    qorMesh item_mesh;
    game->event_meta_mesh = setting & 8 ? &item : nullptr;
    game->event_mesh = &item_mesh;
    std::string text;
    int count = 0;
    while (p + 2 <= end && count < 64) {
        const int op = opcodes[(static_cast<std::size_t>(p[0]) << 8 | p[1]) % opcodes.size()];
        p += 2;
        const int n = p < end ? *p++ % (max_operands + 1) : 0;
        text += " " + std::to_string(op) + " " + std::to_string(n);
        for (int i = 0; i < n; ++i)
            text += " " + std::to_string(operand(p, end));
        ++count;
    }
    Statement_block block;
    qorIO_text_stream stream;
    stream.buffer = (std::to_string(count) + text).c_str();
    block.load(stream, "fuzz block");
    block.run(event);
    tableau_manager.scenes.clear();
    tableau_manager.no_depth = false;
    for (std::vector<qorMesh*>& level : item.levels)
        for (qorMesh* mesh : level)
            mesh->set_material(nullptr);
    item_mesh.set_material(nullptr);
    evict_unused_tableau_instances();
    Engine_log.clear();
    UI_manager.delayed_texts.clear();
    UI_manager.delayed_colours.clear();
    UI_manager.delayed_delays.clear();
    clear_current_game();
    set_current_mission(nullptr);
    return 0;
}
