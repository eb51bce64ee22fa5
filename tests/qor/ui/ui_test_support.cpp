/*
 * Builds and takes down the global state the UI tests run on. SetUp empties the resource manager,
 * registers materials and pieces, installs the recording sink and puts UI_manager into a known
 * state; TearDown undoes this for Kit as well, which has no teardown of its own. Kit::SetUp runs
 * the base setup first, then adds its sound, host and pieces.
 */
#include "tests/qor/ui/ui_test_support.h"

#include "qor/core/Engine_log.h"
#include "qor/core/qorClock.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/qorUI_manager.h"

namespace {
// Entries pile up until a caller or the next SetUp clears them; drawn_meshes hands out this vector
// itself.
std::vector<Drawn_mesh> sink;

// Keeps each mesh with the depth it was drawn at.
struct Recording_sink : No_draw_item_sink {
    // The depth is copied at once, because the mesh may be moved and drawn again later.
    void add_draw_item(Render_context&, qorMesh* m) override { sink.push_back({m, m->world_frame.o.z}); }
} recording_sink;
} // namespace

std::vector<Drawn_mesh>& drawn_meshes() {
    return sink;
}

qorFont make_glyph_fixture() {
    qorFont font;
    font.reference_width = font.reference_height = 1.0f;
    font.line_height = font.line_spacing = 1.0f;
    font.language_scale = 1.0f;
    for (int c = 33; c < font_direct_glyphs; ++c)
        font.glyphs[c] = {0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f};
    font.glyphs[static_cast<unsigned char>(' ')] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f};
    // Copied after the loop, which is what fills the glyph for '?'.
    font.default_glyph = font.glyphs[static_cast<unsigned char>('?')];
    return font;
}

void Ui_test::SetUp() {
    reset_clocks();
    Engine_log.reset();
    resource_manager.clear();
    for (const char* name : {"default", "ui_font", "matte", "ui_font_background", "ui_font_outline"}) {
        qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
        material->name = name;
        resource_manager.register_resource(material, "core_materials", 0);
    }
    add_piece("battle_track", 1, 1);
    ui_font = &glyphs;
    sink.clear();
    set_draw_item_sink(recording_sink);
    UI_manager.clear_screen();
    UI_manager.clear_message_log();
    UI_manager.history.clear();
    UI_manager.pending_count = 0;
    // At 4:3 the layout scale is 1024 x 0.75 / 768 = 1, so layout and screen fractions are equal.
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    UI_manager.mouse_x = UI_manager.mouse_y = 0.0f;
}

void Ui_test::TearDown() {
    UI_manager.clear_screen();
    UI_manager.show_screen_text(qorString(), 0, 0.0f);
    // Links to materials are dropped before resource_manager.clear below takes the materials away.
    UI_manager.drop_material_links();
    UI_manager.click_sound = -1;
    UI_manager.scaled_layout_option = 1;
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
    // The font is a member of the fixture, which ends with the test.
    ui_font = nullptr;
    reset_draw_item_sink();
    reset_ui_host();
    reset_presentation_host();
    resource_manager.clear();
    Engine_log.reset();
}

void Ui_test::advance(float seconds) {
    // The cast drops any fraction of a tick.
    Clocks[application_clock] += static_cast<std::int64_t>(seconds * ticks_per_unit);
}

void Ui_test::add_piece(const char* name, float width, float height) {
    qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
    mesh->name = name;
    mesh->add_rectangle({0, 0, 0, 0}, width, height, 0, 1, 1, 1, 0xffffffff);
    mesh->compute_bounding_box();
    resource_manager.register_resource(mesh, "core_ui_meshes", 0);
}

std::vector<int> Kit::sounds_played;
std::map<std::string, std::string> Kit::variables;
Kit::Kit_ui_host Kit::kit_ui_host;

void Kit::SetUp() {
    // Must come first: it clears the resource manager, and pieces added earlier would be lost.
    Ui_test::SetUp();
    UI_manager.click_sound = 7;
    sounds_played.clear();
    variables.clear();
    set_ui_host(kit_ui_host);
    add_piece("square", 0.02f, 0.02f);
    add_piece("half_wide", 0.01f, 0.02f);
    add_piece("flat", 0.0f, 0.0f);
}

void Kit::box_of(const qorMesh* mesh, qorVector& lo, qorVector& hi) {
    // Computing the box writes to the mesh, hence the cast.
    auto* m = const_cast<qorMesh*>(mesh);
    m->compute_bounding_box();
    m->get_bounding_box(lo, hi, false);
}

float Kit::width_of(const qorMesh* mesh) {
    qorVector lo, hi;
    box_of(mesh, lo, hi);
    return hi.x - lo.x;
}

void Kit::wide_screen() {
    UI_manager.screen_width = 3840;
    UI_manager.screen_height = 1080;
    UI_manager.scaled_layout_option = 1;
}

float Kit::screen_x_of(float layout_x) {
    // The layout is squeezed about the centre by 3840 x 0.75 / 1080 = 2.667, so 0.75 is seen at
    // 0.594.
    return 0.5f + (layout_x - 0.5f) / (3840.0f * 0.75f / 1080.0f);
}
