/*
 * Writes grid maps as map.txt text, loads them into the process's one map, and surrounds the map
 * tests with a known state. The fixtures stack: Campaign_test sets up on top of Map_test, which
 * sets up on top of Fresh_context_test, and each tears down its own part before calling its base.
 * The map, the current game, the UI font and the message box backend are shared by the whole
 * process, so what a test puts there has to be taken out again when it ends.
 */
#include "Map_fixture.h"

#include "platform/window/Message_box.h"
#include "program/src/data/Game.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Troop.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>
#include <sstream>

// The map's materials, registered once: the terrain keeps pointers to its layer materials, and
// battles and parties made in play take the label materials.
namespace {

// Runs in each Campaign_test set-up, so names the resource manager already holds are skipped and a
// second run adds no duplicates.
void register_map_materials() {
    static const char* const names[] = {
        "default",    "map_ocean",         "map_river",        "map_plain",           "map_steppe",
        "map_snow",   "map_desert",        "map_mountain",     "map_mountain_forest", "map_bridge",
        "map_shore",  "map_foam",          "map_reverse_foam", "map_trees",           "map_track",
        "map_legend", "map_legend_outline"};
    for (const char* name : names) {
        const auto& known = resource_manager.materials;
        if (std::any_of(known.begin(), known.end(), [&](const qorMaterial* m) { return m->name == name; }))
            continue;
        qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
        material->name = name;
        material->shader_name = "def_shader";
        resource_manager.register_resource(material, "core_materials", 0);
    }
}

} // namespace

// Expects columns * rows entries in codes, since the index is not checked. A 3 x 3 grid writes 16
// vertices and then 9 faces, because each row has one vertex more than it has quads.
std::string grid_map_text(int columns, int rows, const std::vector<int>& codes, float x0, float y0,
                          float size) {
    std::ostringstream text;
    text << (columns + 1) * (rows + 1) << "\n";
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i)
            text << x0 + static_cast<float>(i) * size << " " << y0 + static_cast<float>(j) * size << " 0\n";
    text << columns * rows << "\n";
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // The quad's lower left vertex; the corners then run counterclockwise. In a 3 x 3 grid
            // the middle quad (i = 1, j = 1) has v = 5 and corners 5, 6, 10, 9.
            const int v = j * (columns + 1) + i;
            text << codes[static_cast<std::size_t>(j * columns + i)] << " 0 4 " << v << " " << v + 1 << " "
                 << v + columns + 2 << " " << v + columns + 1 << "\n";
        }
    return text.str();
}

void load_map_text(const std::string& text) {
    // Drops the previous mesh, scene and loaded flag first, so one test can load several maps in
    // turn.
    release_map();
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    read_map_mesh(stream, map_mesh);
    build_map_scene();
}

void Map_test::SetUp() {
    Fresh_context_test::SetUp();
    release_map();
    reset_random_generators();
}

// The map goes before the base fixture's tear-down, the reverse of the set-up order.
void Map_test::TearDown() {
    release_map();
    Fresh_context_test::TearDown();
}

namespace {

// Lives longer than any single test, so its requests are cleared in each set-up.
platform::Recording_message_box_backend recorded_boxes;
platform::Message_box_backend* boxes_before = nullptr;

} // namespace

void Campaign_test::SetUp() {
    Map_test::SetUp();
    register_map_materials();
    reset_clocks();
    boxes_before = platform::set_message_box_backend(&recorded_boxes);
    recorded_boxes.requests.clear();
    Engine_log.clear();
    game = std::make_unique<Game>();
    game->troops = std::make_unique<Troop[]>(4);
    // Has to match the length of the array allocated above.
    game->troop_count = 4;
    game->module_data_loaded = 1;
    game->troops[0].flags = troop_flag_hero; // the player
    game->troops[2].flags = troop_flag_hero;
    game->troops[2].name = "Hero_Stored_Name";
    game->troops[2].custom_name = 1;
    game->troops[2].faction = 3;
    game->player_troop = 0;
    party_template_count = 4;
    party_templates = std::make_unique<Party_template[]>(4);
    for (int t = 0; t < 4; ++t) {
        party_templates[t].id = ("pt_" + std::to_string(t)).c_str();
        party_templates[t].name = ("Template_" + std::to_string(t)).c_str();
    }
    // Only template 1 gets values beyond its id and name; the others keep their defaults.
    party_templates[1].stacks[0] = {1, 5, 5, 0};
    party_templates[1].flags = 0x0000000200000042ull;
    party_templates[1].faction = 2;
    party_templates[1].party_word = 17;
    party_templates[1].ai_weights = 0x21;
    lend_current_game(game.get());
}

void Campaign_test::TearDown() {
    // Comes before the reset, so the current game never refers to a destroyed Game.
    clear_current_game();
    game.reset();
    party_templates.reset();
    party_template_count = 0;
    module_settings.no_tracks_on_region.clear();
    platform::set_message_box_backend(boxes_before);
    Engine_log.clear();
    Map_test::TearDown();
}

// The old font is saved in the initializer list, before the body points ui_font at this object.
Label_font::Label_font() : before(ui_font) {
    font.reference_width = font.reference_height = 1.0f;
    font.line_height = font.line_spacing = 1.0f;
    font.language_scale = 1.0f;
    for (int c = 33; c < font_direct_glyphs; ++c)
        font.glyphs[c] = {0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f};
    // Copied after the loop, which is what fills the '?' glyph.
    font.default_glyph = font.glyphs[static_cast<unsigned char>('?')];
    ui_font = &font;
}

// Fonts that overlap in time have to end in reverse order, or ui_font is left on the wrong one.
Label_font::~Label_font() {
    ui_font = before;
}

int Campaign_test::add_party(float x, float y, int count) {
    const int id = game->create_party();
    Party& p = game->parties.get(id);
    p.position[0] = x;
    p.position[1] = y;
    if (count > 0) p.add_troops(*game, 1, count, 0, 0, true);
    return id;
}

std::vector<std::string> Campaign_test::boxes() const {
    std::vector<std::string> texts;
    for (const auto& call : recorded_boxes.requests)
        texts.push_back(call.text);
    return texts;
}
