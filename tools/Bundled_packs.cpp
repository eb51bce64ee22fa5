#include "tools/Bundled_packs.h"

#include "platform/system/User_folders.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorQuaternion.h"
#include "qor/render/Dds_file.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/Body_pack_io.h"
#include "qor/scene/qorBody_part.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <iterator>
#include <utility>
#include <vector>
#include <string_view>
#include <system_error>

namespace {

constexpr float pi = 3.14159265f;
constexpr std::uint32_t white = 0xFFFFFFFF;

// Fixed-function texture-stage operations.
constexpr int stage_modulate = 4;

qorVector v(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A resource of the pack being built.
template <class T> T* add(const char* name) {
    T* resource = resource_manager.allocate_block<T>(1);
    resource->name = name;
    resource_manager.register_resource(resource, "bundled", 0);
    return resource;
}

// A texture of another pack, named by a material of this one.
qorTexture* elsewhere(const char* name) {
    qorTexture* texture = resource_manager.allocate_block<qorTexture>(1);
    texture->name = name;
    return texture;
}

// ---- shaders, textures and materials

void add_shader(const char* name, std::uint32_t flags, bool effects = true) {
    qorShader* shader = add<qorShader>(name);
    shader->flags = static_cast<std::int32_t>(flags | (effects ? shader_hlsl : 0u));
    shader->technique_name = name;
    shader->stage_count = 1;
    shader->stages[0] = {0, stage_modulate, stage_modulate, 0, 0};
    if (effects) {
        // Without the main effect the fixed-function shader stands in.
        shader->alternative_count = 1;
        shader->alternatives[0] = "def_shader_ffp";
    }
}

void build_core_shaders() {
    add_shader("def_shader", 0);
    add_shader("def_shader_ffp", 0, false);
    add_shader("skin_shader", shader_skinned);
    add_shader("sky_shader", 0);
    add_shader("ui_shader", 0);
    add_shader("shadow_shader", 0);
    add_shader("flora_shader", 0);
    for (const char* name :
         {"render_to_depth_shader", "render_to_depth_biased_shader", "render_character_shadow",
          "render_to_light_depth_shader", "earlyz_normal_solid_shader", "earlyz_normal_alphatested_shader"})
        add_shader(name, 0);
    for (const char* name : {"render_to_depth_skin_shader", "render_character_shadow_with_skin",
                             "render_to_light_depth_skin_shader", "earlyz_skinned_solid_shader",
                             "earlyz_skinned_alphatested_shader"})
        add_shader(name, shader_skinned);
}

void build_core_textures() {
    add<qorTexture>("cursor.dds")->flags = texture_keep;
    add<qorTexture>("white.dds")->flags = texture_keep_levels;
    add<qorTexture>("font.dds")->flags = texture_keep_levels | texture_never_on_demand;
    add<qorTexture>("font_background.dds")->flags = texture_keep_levels | texture_never_on_demand;
}

qorMaterial* add_material(const char* name, const char* shader, qorTexture* diffuse, std::int32_t flags = 0) {
    qorMaterial* material = add<qorMaterial>(name);
    material->shader_name = shader;
    material->textures[0] = diffuse;
    material->flags = flags;
    material->specular_power = 1.0f;
    return material;
}

void build_core_materials() {
    qorTexture* plain = elsewhere("white.dds");
    add_material("default", "def_shader", plain);
    add_material("ui_default", "ui_shader", plain, 0x100);
    add_material("ui_font", "ui_shader", elsewhere("font.dds"), 0x100);
    add_material("cursor", "ui_shader", elsewhere("cursor.dds"), 0x100);
    // The message log's shadow copy of its text, outlined text, and plain panels (tooltips, labels).
    add_material("ui_font_background", "ui_shader", elsewhere("font_background.dds"), 0x100);
    add_material("ui_font_outline", "ui_shader", elsewhere("font.dds"), 0x100);
    add_material("matte", "ui_shader", plain, 0x100);
    // Background quads repeat their texture: the plain one takes their vertex colour.
    add_material("background", "ui_shader", plain, 0x100);
    // The escape menu's backdrop: the loading picture drawn through its own material.
    add_material("escape_menu", "ui_shader", plain, 0x100);
    // The edit mode's overlays (navigation mesh, water plane): their vertex colours, blended.
    add_material("vertex_color_blend_mat", "def_shader", plain, 0x100);
    // The edit mode's highlights of the selected and the hovered objects.
    add_material("vertex_color_add_mat", "def_shader", plain, 0x100);
    // The battle's crosshair and direction arrows: added light over everything, without fog.
    add_material("ui_gadgets_add_nodepth", "def_shader", plain, 0x200 | 0x10 | 0x8 | 0x1);
}

// ---- meshes

qorMesh* add_mesh(const char* name, const char* material) {
    qorMesh* mesh = add<qorMesh>(name);
    mesh->material_name = material;
    return mesh;
}

void finish_mesh(qorMesh* mesh) {
    mesh->compute_normals_and_tangents();
    mesh->compute_bounding_box();
}

int add_point(qorMesh* mesh, const qorVector& p, const qorVector& normal, float u, float v_coord) {
    return mesh->add_vertex(mesh->add_position(p), u, v_coord, white, normal);
}

// A flat quad in the xy plane facing +z.
void add_flat_quad(qorMesh* mesh, float x0, float y0, float x1, float y1) {
    const int first = add_point(mesh, v(x0, y0, 0), v(0, 0, 1), 0, 1);
    add_point(mesh, v(x1, y0, 0), v(0, 0, 1), 1, 1);
    add_point(mesh, v(x1, y1, 0), v(0, 0, 1), 1, 0);
    add_point(mesh, v(x0, y1, 0), v(0, 0, 1), 0, 0);
    mesh->add_face(first, first + 1, first + 2);
    mesh->add_face(first, first + 2, first + 3);
}

// A UI quad on the plain texture, shaded from its bottom colour to its top colour.
void add_shaded_quad(qorMesh* mesh, float x0, float y0, float x1, float y1, std::uint32_t bottom,
                     std::uint32_t top) {
    const qorVector n = v(0, 0, 1);
    const int first = mesh->add_vertex(mesh->add_position(v(x0, y0, 0)), 0, 1, bottom, n);
    mesh->add_vertex(mesh->add_position(v(x1, y0, 0)), 1, 1, bottom, n);
    mesh->add_vertex(mesh->add_position(v(x1, y1, 0)), 1, 0, top, n);
    mesh->add_vertex(mesh->add_position(v(x0, y1, 0)), 0, 0, top, n);
    mesh->add_face(first, first + 1, first + 2);
    mesh->add_face(first, first + 2, first + 3);
}

void add_ui_piece(const char* name, float width, float height, std::uint32_t bottom, std::uint32_t top) {
    qorMesh* mesh = add_mesh(name, "ui_default");
    add_shaded_quad(mesh, 0, 0, width, height, bottom, top);
    finish_mesh(mesh);
}

struct Quad_box {
    float x0, y0, x1, y1;
};

// A piece of width x height with a second quad (the mark) over it.
void add_marked_piece(const char* name, float width, float height, std::uint32_t bottom, std::uint32_t top,
                      const Quad_box& mark, std::uint32_t mark_bottom, std::uint32_t mark_top) {
    qorMesh* mesh = add_mesh(name, "ui_default");
    add_shaded_quad(mesh, 0, 0, width, height, bottom, top);
    add_shaded_quad(mesh, mark.x0, mark.y0, mark.x1, mark.y1, mark_bottom, mark_top);
    finish_mesh(mesh);
}

// A square piece of side `side` holding a triangle that points the given way (0 up, 1 down, 2 left,
// 3 right) on a darker ground; normal, pressed and highlight differ in colour.
void add_arrow_piece(const char* name, float side, int way, std::uint32_t ground, std::uint32_t arrow) {
    qorMesh* mesh = add_mesh(name, "ui_default");
    add_shaded_quad(mesh, 0, 0, side, side, ground, ground);
    const float lo = 0.2f * side, mid = 0.5f * side, hi = 0.8f * side;
    const qorVector n = v(0, 0, 1);
    qorVector a, b, c;
    switch (way) {
    case 0:
        a = v(lo, lo, 0), b = v(hi, lo, 0), c = v(mid, hi, 0);
        break;
    case 1:
        a = v(lo, hi, 0), b = v(mid, lo, 0), c = v(hi, hi, 0);
        break;
    case 2:
        a = v(hi, lo, 0), b = v(hi, hi, 0), c = v(lo, mid, 0);
        break;
    default:
        a = v(lo, lo, 0), b = v(hi, mid, 0), c = v(lo, hi, 0);
        break;
    }
    const int first = mesh->add_vertex(mesh->add_position(a), 0.5f, 0.5f, arrow, n);
    mesh->add_vertex(mesh->add_position(b), 0.5f, 0.5f, arrow, n);
    mesh->add_vertex(mesh->add_position(c), 0.5f, 0.5f, arrow, n);
    mesh->add_face(first, first + 1, first + 2);
    finish_mesh(mesh);
}

struct Arrow_piece {
    const char* name;
    int way;
    std::uint32_t ground, arrow;
};

// The controls' pieces: number box and combo label arrows, check boxes, progress bars, sliders and
// drop buttons, each state in a colour of its own.
void build_control_pieces() {
    using Arrow = Arrow_piece;
    for (const Arrow& a : {Arrow{"small_arrow_up", 0, 0xFF2A241C, 0xFFC8B088},
                           Arrow{"small_arrow_up_clicked", 0, 0xFF1C1812, 0xFF8A6E44},
                           Arrow{"small_arrow_up_hl", 0, 0xFF3C3428, 0xFFF0D8A8},
                           Arrow{"small_arrow_down", 1, 0xFF2A241C, 0xFFC8B088},
                           Arrow{"small_arrow_down_clicked", 1, 0xFF1C1812, 0xFF8A6E44},
                           Arrow{"small_arrow_down_hl", 1, 0xFF3C3428, 0xFFF0D8A8}})
        add_arrow_piece(a.name, 0.02f, a.way, a.ground, a.arrow);
    for (const Arrow& a : {Arrow{"cb_ui_comp_arrow_l_d", 2, 0xFF302418, 0xFFB89868},
                           Arrow{"cb_ui_comp_arrow_l_p", 2, 0xFF201810, 0xFF7A5E34},
                           Arrow{"cb_ui_comp_arrow_l_hl", 2, 0xFF403020, 0xFFE8C890},
                           Arrow{"cb_ui_comp_arrow_r_d", 3, 0xFF302418, 0xFFB89868},
                           Arrow{"cb_ui_comp_arrow_r_p", 3, 0xFF201810, 0xFF7A5E34},
                           Arrow{"cb_ui_comp_arrow_r_hl", 3, 0xFF403020, 0xFFE8C890}})
        add_arrow_piece(a.name, 0.04f, a.way, a.ground, a.arrow);
    add_ui_piece("cb_ui_title_panel", 0.24f, 0.04f, 0xFFB8A888, 0xFFDCCCAC);
    // Check boxes: an empty dark square, and one with a green mark.
    add_ui_piece("checkbox_off", 0.015f, 0.015f, 0xFF3A3A3A, 0xFF5A5A5A);
    add_marked_piece("checkbox_on", 0.015f, 0.015f, 0xFF3A3A3A, 0xFF5A5A5A, {0.003f, 0.003f, 0.012f, 0.012f},
                     0xFF30B040, 0xFF50D060);
    // Progress bar: a dark trough, a blue bar of the same size cut to the fraction.
    add_ui_piece("progressbar", 0.642f, 0.02f, 0xFF181818, 0xFF303030);
    add_ui_piece("progressbar_handle", 0.642f, 0.02f, 0xFF2050B0, 0xFF4080E0);
    // Slider: a track and a handle centred on its origin along x.
    add_ui_piece("slider_hor", 0.25f, 0.03f, 0xFF403428, 0xFF584838);
    {
        qorMesh* handle = add_mesh("handle_hor", "ui_default");
        add_shaded_quad(handle, -0.006f, 0, 0.006f, 0.03f, 0xFFB03020, 0xFFE05040);
        finish_mesh(handle);
    }
    // Drop buttons and their popup items (light, for dark captions; a chosen item is gold), twice as high
    // as drawn: the builders halve them.
    add_ui_piece("button_drop", 0.22f, 0.06f, 0xFF7A9A54, 0xFFA8C880);
    add_ui_piece("button_drop_clicked", 0.22f, 0.06f, 0xFFA8C880, 0xFF6A8A44);
    add_ui_piece("button_drop_hl", 0.22f, 0.06f, 0xFF9ABA70, 0xFFC8E8A0);
    add_ui_piece("button_drop_child", 0.2265f, 0.058f, 0xFF8098C0, 0xFFA8C0E0);
    add_ui_piece("button_drop_child_clicked", 0.2265f, 0.058f, 0xFFE0C070, 0xFFC09840);
    add_ui_piece("button_drop_child_hl", 0.2265f, 0.058f, 0xFFA0B8E0, 0xFFC8DCF8);
}

// The pieces of tables, tabs, windows, the game buttons and the inventory, each state in a colour of its own.
void build_page_pieces() {
    // Tables: frame bars, the plain white plane their shades are tinted from, sort arrows.
    add_ui_piece("mp_frame_a_h", 0.1f, 0.01f, 0xFF6A5436, 0xFFA08458);
    add_ui_piece("mp_frame_a_v", 0.01f, 0.1f, 0xFF6A5436, 0xFFA08458);
    add_ui_piece("white_plane", 1.0f, 1.0f, white, white);
    add_arrow_piece("mp_table_arrow_up", 0.02f, 0, 0x00000000, 0xFFF0D070);
    add_arrow_piece("mp_table_arrow_down", 0.02f, 1, 0x00000000, 0xFFF0D070);
    // Tabs: the current page's tab bright, another dim, a highlighted one in between; each page its hue.
    struct Tab {
        const char* name;
        std::uint32_t bottom, top;
    };
    for (const Tab& t :
         {Tab{"ui_general_op_on", 0xFF8A5A20, 0xFFE0A040}, Tab{"ui_general_op_off", 0xFF3A2810, 0xFF5A4020},
          Tab{"ui_general_op_hl", 0xFF6A4818, 0xFFB08030}, Tab{"ui_video_op_on", 0xFF205A8A, 0xFF40A0E0},
          Tab{"ui_video_op_off", 0xFF10283A, 0xFF20405A}, Tab{"ui_video_op_hl", 0xFF18486A, 0xFF3080B0},
          Tab{"ui_control_on", 0xFF2A7A2A, 0xFF50C050}, Tab{"ui_control_off", 0xFF123412, 0xFF205420},
          Tab{"ui_control_hl", 0xFF1E5A1E, 0xFF3C963C}})
        add_ui_piece(t.name, 0.14f, 0.055f, t.bottom, t.top);
    add_ui_piece("ui_options_bg", 1.0f, 0.75f, 0xFF2A2218, 0xFF3A3024);
    add_ui_piece("load_window", 1.0f, 0.75f, 0xFF1A1612, 0xFF2A241C);
    // The option screens' page under the tab panel, and the dark oval a character picture stands on.
    add_ui_piece("options_window", 1.0f, 0.75f, 0xFF16120E, 0xFF2A2218);
    add_ui_piece("character_window_shadow", 0.3f, 0.45f, 0x60000000, 0x20000000);
    // The start-up, loading and menu screens: dusk over the marshes, a lighter band for the horizon;
    // the logo a reed-green plate with a gold bar; the quest log a dark page.
    add_marked_piece("load_menu_back_a", 1.0f, 0.75f, 0xFF1E2A22, 0xFF6A8298,
                     Quad_box{0.0f, 0.0f, 1.0f, 0.22f}, 0xFF22301E, 0xFF4A6040);
    add_marked_piece("load_screen_2", 1.0f, 0.75f, 0xFF2A2018, 0xFF9A7A5A, Quad_box{0.0f, 0.0f, 1.0f, 0.25f},
                     0xFF2A2A1A, 0xFF5A5A34);
    add_marked_piece("p_main_menu_background_picture", 1.0f, 0.75f, 0xFF24303A, 0xFF7892AA,
                     Quad_box{0.0f, 0.0f, 1.0f, 0.2f}, 0xFF1A2616, 0xFF3E5A32);
    add_marked_piece("main_menu_nord", 1.0f, 0.75f, 0xFF30281E, 0xFF9A8468, Quad_box{0.0f, 0.0f, 1.0f, 0.2f},
                     0xFF2A2A1A, 0xFF54583A);
    add_marked_piece("tessaran_logo", 1.0f, 0.25f, 0xFF1E3A22, 0xFF3C6A40,
                     Quad_box{0.04f, 0.03f, 0.96f, 0.05f}, 0xFFB08A30, 0xFFE0B850);
    // The face generator: a parchment page with a dark frame where the head is shown.
    add_marked_piece("face_gen_window", 1.0f, 0.75f, 0xFFC8B48C, 0xFFE6D8B4,
                     Quad_box{0.02f, 0.09f, 0.46f, 0.71f}, 0xFF2A2218, 0xFF3A3024);
    // The terrain generator's board on the right half of the screen, of the same parchment.
    add_ui_piece("facegen_board", 0.5f, 0.75f, 0xFFC8B48C, 0xFFE6D8B4);
    // The multiplayer screens: the profile page with the board the character stands on, the server
    // browser's page with the table's board, the filter's plate and panel, and the table's header marks
    // (a server without a player of its own, a server with a password).
    add_marked_piece("mp_ui_profile", 1.0f, 0.75f, 0xFF1E2A22, 0xFF4A6A58,
                     Quad_box{0.55f, 0.15f, 0.95f, 0.68f}, 0xFF2A3A2E, 0xFF3E5444);
    add_marked_piece("mp_ui_bg", 1.0f, 0.75f, 0xFF1A1612, 0xFF3A3024, Quad_box{0.02f, 0.12f, 0.98f, 0.66f},
                     0xFFC8B48C, 0xFFE6D8B4);
    add_ui_piece("ui_server_filter_button", 0.2f, 0.04f, 0xFF3A3024, 0xFF5A4A34);
    add_ui_piece("ui_server_filter_panel", 1.0f, 0.2f, 0xFF2A241C, 0xFF4A3E2E);
    add_marked_piece("mp_dedicated_server", 0.02f, 0.02f, 0xFF203040, 0xFF304860,
                     Quad_box{0.004f, 0.006f, 0.016f, 0.014f}, 0xFF80C0F0, 0xFFA0D8FF);
    add_marked_piece("mp_server_lock", 0.02f, 0.02f, 0xFF403020, 0xFF604830,
                     Quad_box{0.005f, 0.003f, 0.015f, 0.012f}, 0xFFE0B850, 0xFFF0D070);
    // The game log: a parchment page with a lighter band the log is written on; the notes: the note
    // text's page on the left and the list of entries on the right.
    add_marked_piece("game_log_window", 1.0f, 0.75f, 0xFFB8A47C, 0xFFD2C49E,
                     Quad_box{0.025f, 0.075f, 0.95f, 0.725f}, 0xFFE6D8B4, 0xFFF2EAD2);
    {
        qorMesh* notes = add_mesh("note_window", "ui_default");
        add_shaded_quad(notes, 0, 0, 1.0f, 0.75f, 0xFFB8A47C, 0xFFD2C49E);
        add_shaded_quad(notes, 0.025f, 0.125f, 0.665f, 0.735f, 0xFFE6D8B4, 0xFFF2EAD2);
        add_shaded_quad(notes, 0.715f, 0.125f, 0.98f, 0.735f, 0xFFD8C8A0, 0xFFE8DCBC);
        finish_mesh(notes);
    }
    add_marked_piece("quests_window", 1.0f, 0.75f, 0xFF1A1612, 0xFF2E2820, Quad_box{0.56f, 0.1f, 0.98f, 0.7f},
                     0xFFC8B48C, 0xFFE6D8B4);
    // The party, character and conversation screens: parchment pages; the party screen's middle
    // board and the conversation's scene frame a shade darker; the relation bar red to green under a
    // gold pointer.
    add_marked_piece("party_window_b", 1.0f, 0.75f, 0xFFC8B48C, 0xFFE6D8B4,
                     Quad_box{0.34f, 0.1f, 0.66f, 0.54f}, 0xFFB4A078, 0xFFD2C49E);
    add_ui_piece("character_window", 1.0f, 0.75f, 0xFFC8B48C, 0xFFE6D8B4);
    add_ui_piece("character_window_shadow", 0.3f, 0.1f, 0x60000000, 0x30000000);
    add_marked_piece("conversation_window", 1.0f, 0.75f, 0xFFC8B48C, 0xFFE6D8B4,
                     Quad_box{0.004f, 0.286f, 0.303f, 0.747f}, 0xFF3A2E20, 0xFF5E4A32);
    add_ui_piece("talk_relation_bar", 0.23f, 0.02f, 0xFF8A3020, 0xFF30A040);
    add_ui_piece("talk_reln_pointer", 0.03f, 0.03f, 0xFFB08820, 0xFFF0D050);
    // The game menu's page (parchment, stretched over the screen).
    add_ui_piece("meeting_window", 1.0f, 0.75f, 0xFFD2BE94, 0xFFEEE2C4);
    // The campaign map's button bar along the bottom of the screen, fitted to it.
    add_ui_piece("map_bar", 1.0f, 0.05f, 0xFF1E1A14, 0xFF3A3226);
    // The battle screen's status panels (translucent boards over the health bars), the bar itself (white:
    // its copies take their colours), the loaded-shot mark, the gold coin and an item's shadow.
    add_ui_piece("status_background_player", 0.14f, 0.07f, 0x80604830, 0x80907050);
    add_ui_piece("status_background_horse", 0.14f, 0.07f, 0x80486030, 0x80709050);
    add_ui_piece("status_health_bar", 1.0f, 1.0f, white, white);
    add_ui_piece("status_ammo_ready", 0.05f, 0.04f, 0xFFC8A040, 0xFFF0D070);
    add_ui_piece("mp_ico_gold", 0.025f, 0.025f, 0xFFB08820, 0xFFF0D050);
    add_ui_piece("ui_item_shadow", 0.1f, 0.1f, 0x60000000, 0x30000000);
    // The shield's state in five steps: red at a fifth of its hit points to sound wood at all of them.
    const char* const shield_levels[5] = {"status_shield_20", "status_shield_40", "status_shield_60",
                                          "status_shield_80", "status_shield_100"};
    const std::uint32_t shield_colours[5] = {0xFF8A2A1A, 0xFF9A5A20, 0xFF9A8A30, 0xFF6A8A3A, 0xFF4A7A4A};
    for (int level = 0; level < 5; ++level)
        add_ui_piece(shield_levels[level], 0.05f, 0.07f, shield_colours[level],
                     shield_colours[level] | 0x00202020);
    // The question, selection and talk boards: a dark rim around a light field. The selection's prompt
    // and the talk's lines are written in the text's own black, so the field is light enough for it.
    add_marked_piece("message_window", 1.0f, 1.0f, 0xFF2A2016, 0xFF4A3A26,
                     Quad_box{0.03f, 0.03f, 0.97f, 0.97f}, 0xFFDCD2BC, 0xFFF0EADC);
    // Buttons: up lit from above, down from below, highlight brighter.
    struct Button {
        const char* name;
        float width, height;
        std::uint32_t bottom, top;
    };
    for (const Button& b : {Button{"button1_up", 0.05f, 0.05f, 0xFF4A3A24, 0xFF8A6E44},
                            Button{"button1_down", 0.05f, 0.05f, 0xFF8A6E44, 0xFF3A2C1A},
                            Button{"button1_hl", 0.05f, 0.05f, 0xFF6A5434, 0xFFB09064},
                            Button{"button5_up", 0.2f, 0.05f, 0xFF244A3A, 0xFF448A6E},
                            Button{"button5_down", 0.2f, 0.05f, 0xFF448A6E, 0xFF1A3A2C},
                            Button{"button5_hl", 0.2f, 0.05f, 0xFF346A54, 0xFF64B090},
                            // Long choices (the selection's options, the two-choice questions) carry
                            // black text: a light rose-tan.
                            Button{"longer_button", 0.6984f, 0.072f, 0xFFB8947C, 0xFFE4CCB4},
                            Button{"longer_button_down", 0.6984f, 0.072f, 0xFFC8A48A, 0xFF8E6A52},
                            // The talk's answers: one line of the module's answer size (0.03 high,
                            // 20 heights wide; taller answers stretch it upwards), light enough for
                            // the answers' dark text.
                            Button{"dlg_button", 0.6f, 0.03f, 0xFF98ACA4, 0xFFC4D4CC},
                            Button{"dlg_button_down", 0.6f, 0.03f, 0xFFC4D4CC, 0xFF7C9088},
                            Button{"restore_game_panel", 0.1119f, 0.072f, 0xFF2A2A2A, 0xFF5A5A5A},
                            Button{"restore_game_panel_down", 0.1119f, 0.072f, 0xFF5A5A5A, 0xFF1A1A1A},
                            Button{"mp_ui_order_button", 0.383f, 0.04f, 0xFF202830, 0xFF405060}})
        add_ui_piece(b.name, b.width, b.height, b.bottom, b.top);
    // The text boxes drawn with the party button (the sheet's name, the terrain seeds, a presentation's
    // box): a dark plum rim around a light field, as a box's typed text is black. Up lit from above,
    // down (editing) from below.
    add_marked_piece("party_button", 0.29f, 0.0435f, 0xFF3A2A4A, 0xFF6A548A,
                     Quad_box{0.004f, 0.004f, 0.286f, 0.0395f}, 0xFFDCD2BC, 0xFFF0EADC);
    add_marked_piece("party_button_down", 0.29f, 0.0435f, 0xFF6A548A, 0xFF2A1C3A,
                     Quad_box{0.004f, 0.004f, 0.286f, 0.0395f}, 0xFFF0EADC, 0xFFD6CCB6);
    // An inventory slot: a light rim around a dark well, so neighbouring slots read apart.
    add_marked_piece("inv_slot", 0.088f, 0.088f, 0xFF8A765A, 0xFFB09A78, {0.004f, 0.004f, 0.084f, 0.084f},
                     0xFF2A221A, 0xFF3E3428);
    // The inventory window: its backdrop with the player's equipment board, the companion's board, the
    // hinges between the columns and the shadow under a character picture.
    add_ui_piece("inventory_window_b", 1.0f, 0.75f, 0xFF1E1812, 0xFF3A3024);
    {
        // The equipment board with the frames of its ten slots where the panel builder puts them.
        qorMesh* board = add_mesh("inventory_equipment_panel", "ui_default");
        add_shaded_quad(board, 0, 0, 0.34f, 0.55f, 0xFF3A2E20, 0xFF4E3E2A);
        constexpr float k = 0.088f, ex = 0.02f, ey = 0.4f, ax = 0.23f, hy = 0.15f;
        const float at[10][2] = {{ex, ey},     {ex, ey - k}, {ex, ey - 2 * k}, {ex, ey - 3 * k},
                                 {ax, ey},     {ax, ey - k}, {ax, ey - 2 * k}, {ax - k, ey - k},
                                 {ax - k, hy}, {ax, hy - k}};
        for (const auto& p : at) {
            add_shaded_quad(board, p[0], p[1], p[0] + k, p[1] + k, 0xFF8A765A, 0xFFB09A78);
            add_shaded_quad(board, p[0] + 0.004f, p[1] + 0.004f, p[0] + k - 0.004f, p[1] + k - 0.004f,
                            0xFF2A221A, 0xFF3E3428);
        }
        finish_mesh(board);
    }
    add_ui_piece("inventory_window_hinge", 0.014f, 0.06f, 0xFF8A6E44, 0xFFC8A050);
    add_ui_piece("character_window_shadow", 0.11f, 0.03f, 0x30000000, 0x60000000);
    for (const Arrow_piece& a : {Arrow_piece{"left_arrow", 2, 0xFF2A241C, 0xFFC8B088},
                                 Arrow_piece{"left_arrow_down", 2, 0xFF1C1812, 0xFF8A6E44},
                                 Arrow_piece{"left_arrow_hl", 2, 0xFF3C3428, 0xFFF0D8A8},
                                 Arrow_piece{"right_arrow", 3, 0xFF2A241C, 0xFFC8B088},
                                 Arrow_piece{"right_arrow_down", 3, 0xFF1C1812, 0xFF8A6E44},
                                 Arrow_piece{"right_arrow_hl", 3, 0xFF3C3428, 0xFFF0D8A8}})
        add_arrow_piece(a.name, 0.072f, a.way, a.ground, a.arrow);
}

// The skin pieces of the widget kit: tooltip corners, text boxes, scroll bars and buttons.
void build_ui_skin_pieces() {
    // Corners a to d: top-left, top-right, bottom-right, bottom-left; an L of two bars 0.012 long.
    constexpr float arm = 0.012f, bar = 0.003f;
    const std::uint32_t gold = 0xFFC8A050;
    struct Corner {
        const char* name;
        bool right, top;
    };
    for (const Corner& c : {Corner{"frame_corner_a", false, true}, Corner{"frame_corner_b", true, true},
                            Corner{"frame_corner_c", true, false}, Corner{"frame_corner_d", false, false}}) {
        qorMesh* mesh = add_mesh(c.name, "matte");
        const float x0 = c.right ? arm - bar : 0.0f;
        const float y0 = c.top ? arm - bar : 0.0f;
        add_shaded_quad(mesh, 0, y0, arm, y0 + bar, gold, gold);
        add_shaded_quad(mesh, x0, 0, x0 + bar, arm, gold, gold);
        finish_mesh(mesh);
    }
    // Text box border: ends a quarter of the height wide; the middle stretches.
    add_ui_piece("text_box_border_l", 0.01f, 0.04f, 0xFF202020, 0xFF505050);
    add_ui_piece("text_box_border_m", 0.04f, 0.04f, 0xFF181818, 0xFF303030);
    add_ui_piece("text_box_border_r", 0.01f, 0.04f, 0xFF202020, 0xFF505050);
    // The caret: a thin bar at the left of a clear quad as wide as the border's end.
    add_marked_piece("text_box_cursor", 0.01f, 0.04f, 0x00FFFFFF, 0x00FFFFFF,
                     {0.002f, 0.006f, 0.0035f, 0.034f}, 0xFFF0F0F0, 0xFFF0F0F0);
    // Scroll bars, built along y from the dark (bottom) to the light (top) end.
    add_ui_piece("slidebar_new_dark", 0.02f, 0.02f, 0xFF1C1812, 0xFF2A241C);
    add_ui_piece("slidebar_new_mid", 0.02f, 0.02f, 0xFF2A241C, 0xFF2A241C);
    add_ui_piece("slidebar_new_light", 0.02f, 0.02f, 0xFF2A241C, 0xFF3C3428);
    add_ui_piece("scrollbar_new_dark", 0.02f, 0.02f, 0xFF806848, 0xFFA08860);
    add_ui_piece("scrollbar_new_mid", 0.02f, 0.02f, 0xFFA08860, 0xFFA08860);
    add_ui_piece("scrollbar_new_light", 0.02f, 0.02f, 0xFFA08860, 0xFFC8B088);
    // Buttons: up lit from above, down from below. Their captions are dark: the faces are light
    // parchment so that the words read.
    add_ui_piece("medium_button", 0.2664f, 0.072f, 0xFFB8A47C, 0xFFE8DAB4);
    add_ui_piece("medium_button_down", 0.2664f, 0.072f, 0xFFC8B48A, 0xFF8E7A56);
    // The party screen's rows and the short buttons likewise: their words and the selected row's green
    // are dark.
    add_ui_piece("party_member_button", 0.216f, 0.072f, 0xFFB8A47C, 0xFFE8DAB4);
    add_ui_piece("party_member_button_pressed", 0.216f, 0.072f, 0xFFC8B48A, 0xFF8E7A56);
    add_ui_piece("short_button", 0.216f, 0.072f, 0xFFB8A47C, 0xFFE8DAB4);
    add_ui_piece("short_button_down", 0.216f, 0.072f, 0xFFC8B48A, 0xFF8E7A56);
    add_ui_piece("short_button_hl", 0.216f, 0.072f, 0xFFC8B890, 0xFFF4EAC8);
    build_control_pieces();
    build_page_pieces();
}

// A bar of the crosshair: from the origin outward along (dx, dy), facing +z.
void add_gadget_bar(const char* name, float dx, float dy) {
    qorMesh* mesh = add_mesh(name, "ui_gadgets_add_nodepth");
    const float length = 0.025f, half_width = 0.0022f;
    const qorVector n = v(0, 0, 1), side = v(-dy * half_width, dx * half_width, 0);
    const qorVector end = v(dx * length, dy * length, 0);
    const int first = add_point(mesh, side.scaled(-1.0f), n, 0, 1);
    add_point(mesh, end.subtract(side), n, 1, 1);
    add_point(mesh, end.add(side), n, 1, 0);
    add_point(mesh, side, n, 0, 0);
    mesh->add_face(first, first + 1, first + 2);
    mesh->add_face(first, first + 2, first + 3);
    finish_mesh(mesh);
}

// A direction arrow: a triangle centred on the origin pointing along (dx, dy), facing +z.
void add_gadget_arrow(const char* name, float dx, float dy) {
    qorMesh* mesh = add_mesh(name, "ui_gadgets_add_nodepth");
    const float half_length = 0.016f, half_base = 0.024f;
    const qorVector n = v(0, 0, 1), side = v(-dy * half_base, dx * half_base, 0);
    const qorVector tip = v(dx * half_length, dy * half_length, 0);
    const qorVector back = tip.scaled(-1.0f);
    const int first = add_point(mesh, back.subtract(side), n, 0, 1);
    add_point(mesh, tip, n, 0.5f, 0);
    add_point(mesh, back.add(side), n, 1, 1);
    // Wound to face +z whichever way it points.
    mesh->add_face(first, first + 2, first + 1);
    finish_mesh(mesh);
}

void build_hud_gadgets() {
    // The side pieces point along their place on the ring: the top one turned by 2.2689 rad.
    const float s = 0.76604f, c = -0.64279f;
    add_gadget_bar("crosshair_up", 0, 1);
    add_gadget_bar("crosshair_left", -s, c);
    add_gadget_bar("crosshair_right", s, c);
    add_gadget_arrow("arrow_up", 0, 1);
    add_gadget_arrow("arrow_right", 1, 0);
    add_gadget_arrow("arrow_down", 0, -1);
    add_gadget_arrow("arrow_left", -1, 0);
}

void build_core_ui_meshes() {
    qorMesh* track = add_mesh("battle_track", "default");
    add_flat_quad(track, -0.5f, -0.5f, 0.5f, 0.5f);
    finish_mesh(track);
    qorMesh* panel = add_mesh("ui_panel", "ui_default");
    add_flat_quad(panel, 0, 0, 1, 1);
    finish_mesh(panel);
    build_ui_skin_pieces();
    build_hud_gadgets();
}

void build_core_pictures() {
    qorMesh* splash = add_mesh("pic_splash", "ui_default");
    add_flat_quad(splash, 0, 0, 1, 0.75f);
    finish_mesh(splash);
}

// A 20 m square of ground in 5 m cells, its texture repeated once per cell.
void build_ground_tile() {
    qorMesh* mesh = add_mesh("ground_tile", "ground_grass");
    constexpr int cells = 4;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            add_point(mesh, v(-10.0f + 5.0f * i, -10.0f + 5.0f * j, 0), v(0, 0, 1), static_cast<float>(i),
                      static_cast<float>(cells - j));
    auto at = [](int i, int j) { return j * (cells + 1) + i; };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            mesh->add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh->add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    finish_mesh(mesh);
}

// The ground of the scenes without generated terrain: 1,200 m square about the origin in 30 m cells,
// reaching past the view's horizon from anywhere in such a scene, the grass repeated every 5 m as on
// the tile.
void build_plain_ground() {
    qorMesh* mesh = add_mesh("ground_plain", "ground_grass");
    constexpr int cells = 40;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            add_point(mesh, v(-600.0f + 30.0f * i, -600.0f + 30.0f * j, 0), v(0, 0, 1),
                      6.0f * static_cast<float>(i), 6.0f * static_cast<float>(cells - j));
    auto at = [](int i, int j) { return j * (cells + 1) + i; };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            mesh->add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh->add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    finish_mesh(mesh);
}

// An upright box between two corners: six sides of their own, anticlockwise seen from outside.
void add_box(qorMesh* mesh, const qorVector& low, const qorVector& high) {
    const qorVector centre = low.add(high).scaled(0.5f);
    const qorVector half = high.subtract(low).scaled(0.5f);
    auto extent = [&](const qorVector& axis) { return v(axis.x * half.x, axis.y * half.y, axis.z * half.z); };
    const qorVector normals[6] = {v(1, 0, 0), v(-1, 0, 0), v(0, 1, 0), v(0, -1, 0), v(0, 0, 1), v(0, 0, -1)};
    for (const qorVector& n : normals) {
        const qorVector up = std::fabs(n.z) > 0.5f ? v(0, 1, 0) : v(0, 0, 1);
        const qorVector across = cross_product(up, n); // across x up = n
        const qorVector side = centre.add(extent(n));
        const qorVector a = extent(across);
        const qorVector b = extent(up);
        const int first = add_point(mesh, side.subtract(a).subtract(b), n, 0, 1);
        add_point(mesh, side.add(a).subtract(b), n, 1, 1);
        add_point(mesh, side.add(a).add(b), n, 1, 0);
        add_point(mesh, side.subtract(a).add(b), n, 0, 0);
        mesh->add_face(first, first + 1, first + 2);
        mesh->add_face(first, first + 2, first + 3);
    }
}

// An upright prism standing in for a cylinder: flat sides around the z axis and both caps.
void add_prism(qorMesh* mesh, float x, float y, float radius, float z0, float z1, int sides) {
    auto rim = [&](int s) {
        const float angle = 2.0f * pi * static_cast<float>(s % sides) / static_cast<float>(sides);
        return v(std::cos(angle), std::sin(angle), 0);
    };
    for (int s = 0; s < sides; ++s) {
        const qorVector a = rim(s);
        const qorVector b = rim(s + 1);
        const qorVector n = a.add(b).scaled(0.5f);
        const float u0 = static_cast<float>(s) / static_cast<float>(sides);
        const float u1 = static_cast<float>(s + 1) / static_cast<float>(sides);
        const int first = add_point(mesh, v(x + radius * a.x, y + radius * a.y, z0), n, u0, 1);
        add_point(mesh, v(x + radius * b.x, y + radius * b.y, z0), n, u1, 1);
        add_point(mesh, v(x + radius * b.x, y + radius * b.y, z1), n, u1, 0);
        add_point(mesh, v(x + radius * a.x, y + radius * a.y, z1), n, u0, 0);
        mesh->add_face(first, first + 1, first + 2);
        mesh->add_face(first, first + 2, first + 3);
    }
    for (const float z : {z0, z1}) {
        const qorVector n = v(0, 0, z == z1 ? 1.0f : -1.0f);
        const int first = mesh->add_vertex(mesh->add_position(v(x, y, z)), 0.5f, 0.5f, white, n);
        for (int s = 0; s < sides; ++s) {
            const qorVector a = rim(s);
            add_point(mesh, v(x + radius * a.x, y + radius * a.y, z), n, 0.5f + 0.5f * a.x,
                      0.5f - 0.5f * a.y);
        }
        for (int s = 0; s < sides; ++s) {
            const int here = first + 1 + s;
            const int next = first + 1 + (s + 1) % sides;
            if (z == z1)
                mesh->add_face(first, here, next);
            else
                mesh->add_face(first, next, here);
        }
    }
}

// A 1 m crate standing on the origin.
void build_box_prop() {
    qorMesh* mesh = add_mesh("box_prop", "crate");
    add_box(mesh, v(-0.5f, -0.5f, 0), v(0.5f, 0.5f, 1));
    finish_mesh(mesh);
}

// A half sphere seen from inside, drawn around the camera, its texture tinted by the vertex colour.
// A skirt (lowest below 0 radians) hides the space below the horizon from a camera above the ground.
void add_sky_dome(const char* name, const char* material, float radius = 500.0f,
                  std::uint32_t tint = 0xFFFFFFFF, float lowest = 0.0f) {
    qorMesh* mesh = add_mesh(name, material);
    constexpr int segments = 16;
    constexpr int rings = 6;
    for (int r = 0; r <= rings; ++r) {
        const float elevation = lowest + (0.5f * pi - lowest) * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            const float azimuth = 2.0f * pi * static_cast<float>(s) / segments;
            const float c = r == rings ? 0.0f : std::cos(elevation);
            const qorVector dir =
                v(c * std::cos(azimuth), c * std::sin(azimuth), r == rings ? 1.0f : std::sin(elevation));
            mesh->add_vertex(mesh->add_position(dir.scaled(radius)), static_cast<float>(s) / segments,
                             1.0f - static_cast<float>(r) / rings, tint, dir.scaled(-1.0f));
        }
    }
    auto at = [](int r, int s) { return r * (segments + 1) + s; };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            mesh->add_face(at(r, s), at(r + 1, s + 1), at(r, s + 1));
            if (r + 1 < rings) mesh->add_face(at(r, s), at(r + 1, s), at(r + 1, s + 1));
        }
    finish_mesh(mesh);
}

// ---- collision bodies

// A convex box between two corners, its faces wound outwards.
qorManifold_body* box_hull(const qorVector& low, const qorVector& high) {
    auto* hull = new qorManifold_body;
    for (int i = 0; i < 8; ++i)
        hull->local_vertices.push_back(
            v((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z));
    hull->vertices = hull->local_vertices;
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& side : sides) {
        qorManifold_face face;
        face.num_corners = 4;
        for (int k = 0; k < 4; ++k)
            face.corner_vertices[k] = side[k];
        hull->faces.push_back(face);
    }
    return hull;
}

void build_bodies() {
    qorBody* ground = add<qorBody>("bo_ground_tile");
    auto* ground_parts = new qorComposite_body;
    ground_parts->add_part(new qorQuad(v(-10, -10, 0), v(10, -10, 0), v(10, 10, 0), v(-10, 10, 0)));
    ground->top_part = ground_parts;

    add<qorBody>("bo_box_prop")->top_part = box_hull(v(-0.5f, -0.5f, 0), v(0.5f, 0.5f, 1));
    // A passage's doorway, picked to leave the scene, and a plain board for an item lying as a prop.
    add<qorBody>("bo_mesh_passage")->top_part = box_hull(v(-0.6f, -0.1f, 0), v(0.6f, 0.1f, 2.2f));
    add<qorBody>("boshield")->top_part = box_hull(v(-0.3f, -0.3f, 0), v(0.3f, 0.3f, 0.05f));
}

void build_scene_pack() {
    qorTexture* grass = add<qorTexture>("ground_grass.dds");
    qorTexture* wood = add<qorTexture>("crate_wood.dds");
    qorTexture* sky = add<qorTexture>("sky_day.dds");
    sky->flags = texture_keep_levels;
    add_material("ground_grass", "def_shader", grass);
    add_material("crate", "def_shader", wood);
    // The sky is the far haze itself: fog would only grey it.
    add_material("sky_day", "sky_shader", sky, 0x20000 | 0x1);
    build_ground_tile();
    build_plain_ground();
    build_box_prop();
    add_sky_dome("sky_dome", "sky_day");
    build_bodies();
}

// ---- characters: skins, head armour, armour, boots, gloves and labels
//
// Skinned pieces are modelled in skeleton space in the rest pose of skel_human (arms out along x,
// left at +x, facing +y) and every position is bound to the bone it lies on. Head, hair and beard
// are drawn scaled by 0.95, so they are modelled 1/0.95 larger and higher; hair is a half (x >= 0)
// that the head builder mirrors. Pieces hung on a bone (feet, hands, split boots, wrist pieces) are
// modelled in that bone's space. Each piece has a colour of its own so a picture tells them apart.

constexpr float head_scale = 1.0f / 0.95f;

// The human bone a point of the rest pose lies on.
int human_bone_at(const qorVector& p) {
    const float ax = std::fabs(p.x);
    const bool left = p.x >= 0;
    if (p.z >= 1.58f * head_scale - 0.06f && ax < 0.2f) return 9;
    if (ax >= 0.2f && p.z >= 1.4f) {
        const int base = left ? 10 : 15;
        if (ax < 0.25f) return base;
        if (ax < 0.55f) return base + 1;
        if (ax < 0.8f) return base + 2;
        return base + 3;
    }
    if (p.z >= 1.3f) return 8;
    if (p.z >= 1.1f) return 7;
    if (p.z >= 0.95f) return 0;
    if (p.z >= 0.5f) return left ? 1 : 4;
    if (p.z >= 0.05f) return left ? 2 : 5;
    return left ? 3 : 6;
}

// The horse bone a point of the pony's rest pose lies on (left at +x, facing +y).
int horse_bone_at(const qorVector& p) {
    if (p.z < 0.8f) {
        const bool left = p.x >= 0;
        if (p.y > 0) return left ? 8 : 13;
        return left ? 18 : 22;
    }
    if (p.y > 0.75f && p.z > 1.45f) return 6;
    if (p.y > 0.55f) return 4;
    if (p.y > 0.2f) return 2;
    if (p.y > -0.2f) return 1;
    return 0;
}

// One skin record per bone, each position with weight 1 on the bone chosen for it.
template <typename Bone_at> void bind_to_bones(qorMesh* mesh, Bone_at bone_at) {
    mesh->skin_records.clear();
    for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
        const int bone = bone_at(mesh->positions[i].base);
        auto record = std::find_if(mesh->skin_records.begin(), mesh->skin_records.end(),
                                   [&](const qorSkin_record& r) { return r.bone == bone; });
        if (record == mesh->skin_records.end()) {
            mesh->skin_records.push_back({bone, {}});
            record = std::prev(mesh->skin_records.end());
        }
        record->pairs.push_back({static_cast<std::int32_t>(i), 1.0f});
        mesh->bone_count = std::max(mesh->bone_count, bone + 1);
    }
}

void paint(qorMesh* mesh, std::uint32_t argb) {
    for (qorMesh_vertex& vertex : mesh->vertices)
        vertex.colour = vertex.base_colour = argb;
}

using Boxes = std::initializer_list<std::pair<qorVector, qorVector>>;

qorMesh* add_painted_boxes(const char* name, const char* material, std::uint32_t argb, Boxes boxes) {
    qorMesh* mesh = add_mesh(name, material);
    for (const auto& [low, high] : boxes)
        add_box(mesh, low, high);
    paint(mesh, argb);
    finish_mesh(mesh);
    return mesh;
}

qorMesh* add_human_piece(const char* name, std::uint32_t argb, Boxes boxes) {
    qorMesh* mesh = add_painted_boxes(name, "character_cloth", argb, boxes);
    bind_to_bones(mesh, human_bone_at);
    return mesh;
}

// The right-hand twin of a piece modelled on the left side: x mirrored, winding kept outward.
qorMesh* add_mirrored_copy(const char* name, const qorMesh* left) {
    qorMesh* mesh = add_mesh(name, left->material_name.c_str());
    for (const qorMesh_position& p : left->positions)
        mesh->add_position(v(-p.base.x, p.base.y, p.base.z));
    for (const qorMesh_vertex& vertex : left->vertices)
        mesh->add_vertex(vertex.position, vertex.u, vertex.v, vertex.colour,
                         v(-vertex.normal.x, vertex.normal.y, vertex.normal.z));
    for (const qorMesh_face& face : left->faces)
        mesh->add_face(face.v[0], face.v[2], face.v[1]);
    finish_mesh(mesh);
    return mesh;
}

struct Ring {
    float z, radius;
};

// Half of a rounded shell (x >= 0) from its rings, bottom to top, closed by a crown point; one vertex
// per position, wound outwards. The points at the back (y < 0) and the front (y > 0, the face) lie on
// the centre line. The lowest `open_bands` bands between rings leave out their two front segments, so
// a long hair falls down the back and side and leaves the face open.
qorMesh* add_half_shell(const char* name, const char* material, std::initializer_list<Ring> rings,
                        float crown, int open_bands = 0) {
    qorMesh* mesh = add_mesh(name, material);
    constexpr int segments = 6;
    const int ring_count = static_cast<int>(rings.size());
    int ring_index = 0;
    for (const Ring& ring : rings) {
        for (int j = 0; j <= segments; ++j) {
            const float angle = -pi / 2 + pi * static_cast<float>(j) / segments;
            const qorVector n = v(std::cos(angle), std::sin(angle), 0);
            const float x = j == 0 || j == segments ? 0.0f : ring.radius * n.x;
            add_point(mesh, v(x * head_scale, ring.radius * n.y * head_scale, ring.z * head_scale), n,
                      0.5f + 0.5f * n.x,
                      1.0f - static_cast<float>(ring_index) / static_cast<float>(ring_count));
        }
        ++ring_index;
    }
    for (int r = 0; r + 1 < ring_count; ++r)
        for (int j = 0; j < segments; ++j) {
            if (r < open_bands && j >= segments - 2) continue;
            const int a = r * (segments + 1) + j;
            const int d = a + segments + 1;
            mesh->add_face(a, a + 1, d + 1);
            mesh->add_face(a, d + 1, d);
        }
    const int top = add_point(mesh, v(0, 0, crown * head_scale), v(0, 0, 1), 0.5f, 0.0f);
    const int last = (ring_count - 1) * (segments + 1);
    for (int j = 0; j < segments; ++j)
        mesh->add_face(last + j, last + j + 1, top);
    finish_mesh(mesh);
    bind_to_bones(mesh, human_bone_at);
    return mesh;
}

// A half head; frame 10 raises the brow ring, frame 20 widens the jaw ring.
void add_head_with_morph_frames(const char* name) {
    qorMesh* head = add_half_shell(name, "skin_face_a",
                                   {{1.53f, 0.06f}, {1.6f, 0.085f}, {1.69f, 0.09f}, {1.75f, 0.07f}}, 1.79f);
    head->anim_keys.times = {0, 10, 20};
    head->anim_keys.keys.resize(3);
    for (int k = 0; k < 3; ++k) {
        qorVertex_anim_key& key = head->anim_keys.keys[static_cast<std::size_t>(k)];
        for (const qorMesh_position& p : head->positions) {
            qorVector moved = p.base;
            if (k == 1 && p.base.z > 1.68f * head_scale) moved.z += 0.02f;
            if (k == 2 && p.base.z < 1.56f * head_scale) moved.x *= 1.3f;
            key.positions.push_back(moved);
        }
        for (const qorMesh_vertex& vertex : head->vertices)
            key.normals.push_back(vertex.normal);
    }
}

void build_skin_meshes() {
    qorTexture* plain = elsewhere("white.dds");
    add_material("skin_face_a", "skin_shader", plain);
    add_material("skin_face_a.LOD", "def_shader", plain);
    add_material("character_cloth", "def_shader", plain);
    // The hair materials the skins' face textures allow, one per hair colour.
    for (const char* name : {"hair_dark", "hair_fair", "beard_dark"})
        add_material(name, "def_shader", plain);
    // Bare body: torso, arms and legs (skin tone).
    add_human_piece("skin_body", 0xFFE0B090,
                    {{v(-0.18f, -0.1f, 0.95f), v(0.18f, 0.1f, 1.5f)},
                     {v(0.15f, -0.04f, 1.5f), v(0.78f, 0.04f, 1.6f)},
                     {v(-0.78f, -0.04f, 1.5f), v(-0.15f, 0.04f, 1.6f)},
                     {v(0.04f, -0.06f, 0.1f), v(0.16f, 0.06f, 0.95f)},
                     {v(-0.16f, -0.06f, 0.1f), v(-0.04f, 0.06f, 0.95f)}});
    // Bare feet on the calves (bones 2 and 5), hands on bones 13 and 18.
    add_mirrored_copy("skin_calf_r",
                      add_painted_boxes("skin_calf_l", "character_cloth", 0xFFD09A7A,
                                        {{v(-0.05f, -0.05f, -0.5f), v(0.05f, 0.13f, -0.42f)}}));
    add_mirrored_copy("skin_hand_R", add_painted_boxes("skin_hand_L", "character_cloth", 0xFFD09A7A,
                                                       {{v(0, -0.03f, -0.04f), v(0.1f, 0.03f, 0.04f)}}));
    add_head_with_morph_frames("skin_head");
    add_half_shell("skin_hair_short", "hair_dark", {{1.7f, 0.095f}, {1.76f, 0.078f}}, 1.81f);
    // Long hair: a cap over the brow, falling to the jaw behind and beside the face, which stays in
    // sight.
    qorMesh* long_hair = add_half_shell("skin_hair_long", "hair_fair",
                                        {{1.5f, 0.1f}, {1.7f, 0.1f}, {1.77f, 0.075f}}, 1.82f, 1);
    paint(long_hair, 0xFFF0F0F0);
    qorMesh* beard = add_painted_boxes("skin_beard_short", "beard_dark", 0xFFFFFFFF,
                                       {{v(-0.05f * head_scale, 0.06f * head_scale, 1.5f * head_scale),
                                         v(0.05f * head_scale, 0.095f * head_scale, 1.58f * head_scale)}});
    bind_to_bones(beard, human_bone_at);
}

// Head armour, body armour, trousers, boots, gloves, the label banner and the name label.
void build_character_items() {
    qorTexture* plain = elsewhere("white.dds");
    add_material("agent_name", "ui_shader", elsewhere("font.dds"), 0x100);
    add_material("troop_banner", "def_shader", plain);
    add_material("character_gear", "def_shader", plain);
    auto gear = [](const char* name, std::uint32_t argb, Boxes boxes) {
        qorMesh* mesh = add_painted_boxes(name, "character_gear", argb, boxes);
        bind_to_bones(mesh, human_bone_at);
        return mesh;
    };
    // Head armour (skinned, not scaled): a kettle hat leaves the beard, a nasal helm hides it, a
    // great helm covers the whole head, a hood hides the hair.
    gear("helmet_kettle", 0xFF8C96A0,
         {{v(-0.1f, -0.1f, 1.7f), v(0.1f, 0.1f, 1.8f)}, {v(-0.16f, -0.16f, 1.69f), v(0.16f, 0.16f, 1.71f)}});
    gear("helmet_nasal", 0xFF4A5A78,
         {{v(-0.1f, -0.1f, 1.68f), v(0.1f, 0.1f, 1.81f)}, {v(-0.012f, 0.1f, 1.6f), v(0.012f, 0.115f, 1.7f)}});
    gear("helmet_great", 0xFFD0A030, {{v(-0.12f, -0.12f, 1.5f), v(0.12f, 0.12f, 1.83f)}});
    gear("hood_reed", 0xFF3C7830,
         {{v(-0.11f, -0.11f, 1.72f), v(0.11f, 0.1f, 1.83f)},
          {v(-0.11f, -0.12f, 1.5f), v(0.11f, -0.08f, 1.72f)}});
    // Body armour and its shape for skins of another body shape.
    gear("armor_padded_coat", 0xFFB02020,
         {{v(-0.22f, -0.13f, 0.85f), v(0.22f, 0.13f, 1.5f)},
          {v(0.15f, -0.06f, 1.48f), v(0.6f, 0.06f, 1.62f)},
          {v(-0.6f, -0.06f, 1.48f), v(-0.15f, 0.06f, 1.62f)}});
    gear("armor_padded_coat_fem", 0xFF801040,
         {{v(-0.2f, -0.12f, 0.85f), v(0.2f, 0.12f, 1.1f)},
          {v(-0.16f, -0.11f, 1.1f), v(0.16f, 0.11f, 1.3f)},
          {v(-0.2f, -0.13f, 1.3f), v(0.2f, 0.13f, 1.5f)},
          {v(0.15f, -0.05f, 1.48f), v(0.58f, 0.05f, 1.6f)},
          {v(-0.58f, -0.05f, 1.48f), v(-0.15f, 0.05f, 1.6f)}});
    gear("def_trousers", 0xFF2850A0,
         {{v(0.03f, -0.07f, 0.1f), v(0.17f, 0.07f, 0.97f)},
          {v(-0.17f, -0.07f, 0.1f), v(-0.03f, 0.07f, 0.97f)}});
    // Split boots on the calves (bones 2 and 5), gloves on the hands (13, 18) with wrist pieces on
    // the forearms (12, 17).
    auto hung = [](const char* name, std::uint32_t argb, Boxes boxes) {
        return add_painted_boxes(name, "character_gear", argb, boxes);
    };
    add_mirrored_copy("boots_leatherR", hung("boots_leatherL", 0xFF5A3A1A,
                                             {{v(-0.06f, -0.06f, -0.5f), v(0.06f, 0.14f, -0.28f)}}));
    add_mirrored_copy("gloves_reedR", hung("gloves_reedL", 0xFFE0C040,
                                           {{v(-0.01f, -0.035f, -0.045f), v(0.11f, 0.035f, 0.045f)}}));
    add_mirrored_copy("gloves_reedRx", hung("gloves_reedLx", 0xFFC08020,
                                            {{v(0.15f, -0.05f, -0.05f), v(0.25f, 0.05f, 0.05f)}}));
    // The label banner over a troop's head, plain and highlighted (drawn 4 times larger).
    qorMesh* banner = add_mesh("troop_label_banner", "troop_banner");
    add_flat_quad(banner, -0.1f, 0, 0.1f, 0.15f);
    paint(banner, 0xFF3060C0);
    finish_mesh(banner);
    qorMesh* lit = add_mesh("troop_label_banner_hl", "troop_banner");
    add_flat_quad(lit, -0.1f, 0, 0.1f, 0.15f);
    paint(lit, 0xFFFFE060);
    finish_mesh(lit);
    // A two-handed sword, carried on the back.
    add_painted_boxes("weapon_reed_greatsword", "marsh_props", 0xFFC0C8D0,
                      {{v(-0.018f, 0, -0.018f), v(0.018f, 0.3f, 0.018f)},
                       {v(-0.14f, 0.3f, -0.025f), v(0.14f, 0.34f, 0.025f)},
                       {v(-0.03f, 0.34f, -0.005f), v(0.03f, 1.3f, 0.005f)}});
    // Its carry piece, sheathed on the back: the back's carry frame turns only about the upright axis,
    // so the piece is modelled upright, the hilt rising over the shoulder and the scabbard hanging.
    add_painted_boxes("weapon_reed_greatsword_back", "marsh_props", 0xFF6A4A30,
                      {{v(-0.018f, -0.018f, 0.06f), v(0.018f, 0.018f, 0.36f)},
                       {v(-0.14f, -0.025f, 0.02f), v(0.14f, 0.025f, 0.06f)},
                       {v(-0.04f, -0.012f, -0.94f), v(0.04f, 0.012f, 0.02f)}});
}

// ---- the module's items, props, particles, map icons, flora, grounds and skies

// A mesh of boxes, each given by its two corners.
void add_boxes_mesh(const char* name, const char* material,
                    std::initializer_list<std::pair<qorVector, qorVector>> boxes) {
    qorMesh* mesh = add_mesh(name, material);
    for (const auto& [low, high] : boxes)
        add_box(mesh, low, high);
    finish_mesh(mesh);
}

void add_quad_mesh(const char* name, const char* material, float x0, float y0, float x1, float y1) {
    qorMesh* mesh = add_mesh(name, material);
    add_flat_quad(mesh, x0, y0, x1, y1);
    finish_mesh(mesh);
}

// A quad standing in the x-z plane: a particle turned to the camera shows its face.
// Facing -y, or +y with facing_forward (seen from ahead of its frame, as the sun's sprite is).
void add_upright_quad(const char* name, const char* material, float half_width, float half_height,
                      bool facing_forward = false) {
    qorMesh* mesh = add_mesh(name, material);
    const qorVector n = v(0, facing_forward ? 1.0f : -1.0f, 0);
    const int first = add_point(mesh, v(-half_width, 0, -half_height), n, 0, 1);
    add_point(mesh, v(half_width, 0, -half_height), n, 1, 1);
    add_point(mesh, v(half_width, 0, half_height), n, 1, 0);
    add_point(mesh, v(-half_width, 0, half_height), n, 0, 0);
    if (facing_forward) {
        mesh->add_face(first, first + 2, first + 1);
        mesh->add_face(first, first + 3, first + 2);
    } else {
        mesh->add_face(first, first + 1, first + 2);
        mesh->add_face(first, first + 2, first + 3);
    }
    finish_mesh(mesh);
}

// The battle screen's own meshes: rain streaks and the sun flare.
void build_battle_screen_meshes(qorTexture* soft) {
    qorTexture* plain = elsewhere("white.dds");
    // Thin streaks along their fall, see-through.
    add_material("particle_rain", "def_shader", plain, 0x100);
    add_upright_quad("prt_mesh_rain", "particle_rain", 0.008f, 0.35f);
    // Added onto the sky without depth or fog: the sun glows through the dome and the haze.
    add_material("flare", "ui_shader", soft, 0x200 | 0x10 | 0x8 | 0x1);
    // The sun's frame looks along the light, from the sun towards the camera: the sprite faces ahead
    // (facing back, the culling of back faces hid it).
    add_upright_quad("sample_flare", "flare", 0.1f, 0.1f, true);
}

// A quiver with five arrow shafts; its vertex-animation keys at 10, 20, ... 60 show 0, 1, ... 5 of
// them (a shaft not shown is sunk into the quiver), as the ammunition count sets the time. Like the
// weapons it runs along +y: the rim at the origin, the bottom at y 0.6 and the shafts out to -y.
void add_quiver(const char* name) {
    constexpr int shafts = 5;
    qorMesh* quiver = add_mesh(name, "marsh_props");
    add_prism(quiver, 0, 0, 0.06f, 0, 0.6f, 8);
    const std::size_t body_positions = quiver->positions.size();
    for (int i = 0; i < shafts; ++i) {
        const float angle = 2.0f * pi * static_cast<float>(i) / shafts;
        const float x = 0.03f * std::cos(angle);
        const float y = 0.03f * std::sin(angle);
        add_box(quiver, v(x - 0.004f, y - 0.004f, 0.3f), v(x + 0.004f, y + 0.004f, 0.85f));
    }
    // Built upright (z), turned a quarter about x so the rim (z 0.6) comes to the origin.
    for (qorMesh_position& p : quiver->positions)
        p.base = p.current = v(p.base.x, 0.6f - p.base.z, p.base.y);
    for (qorMesh_vertex& vertex : quiver->vertices)
        vertex.normal = v(vertex.normal.x, -vertex.normal.z, vertex.normal.y);
    finish_mesh(quiver);
    const std::size_t per_shaft = (quiver->positions.size() - body_positions) / shafts;
    for (int shown = 0; shown <= shafts; ++shown) {
        quiver->anim_keys.times.push_back(10 * (shown + 1));
        qorVertex_anim_key& key = quiver->anim_keys.keys.emplace_back();
        for (std::size_t p = 0; p < quiver->positions.size(); ++p) {
            qorVector at = quiver->positions[p].base;
            const bool shaft = p >= body_positions;
            if (shaft && static_cast<int>((p - body_positions) / per_shaft) >= shown) at.y += 0.28f;
            key.positions.push_back(at);
        }
        for (const qorMesh_vertex& vertex : quiver->vertices)
            key.normals.push_back(vertex.normal);
    }
}

void build_items() {
    // Weapons run along +y from the grip at the origin, edges along x: a hand holds them at its
    // item bone's frame and a sweep tests them along that axis; the carry frames hang them so too.
    add_boxes_mesh("weapon_reed_sword", "marsh_props",
                   {{v(-0.015f, 0, -0.015f), v(0.015f, 0.15f, 0.015f)},       // grip
                    {v(-0.09f, 0.15f, -0.02f), v(0.09f, 0.18f, 0.02f)},       // guard
                    {v(-0.025f, 0.18f, -0.004f), v(0.025f, 0.95f, 0.004f)}}); // blade
    qorMesh* shield = add_mesh("shield_willow_round", "marsh_props");
    add_prism(shield, 0, 0, 0.3f, -0.015f, 0.015f, 12);
    finish_mesh(shield);
    add_boxes_mesh("bow_ash_short", "marsh_props",
                   {{v(-0.012f, -0.55f, -0.012f), v(0.012f, 0.55f, 0.012f)},
                    {v(0.05f, -0.53f, -0.002f), v(0.054f, 0.53f, 0.002f)}}); // string
    add_boxes_mesh("arrows_reed", "marsh_props", {{v(-0.004f, 0, -0.004f), v(0.004f, 0.8f, 0.004f)}});
    add_quiver("arrows_reed_quiver");
    add_boxes_mesh("crossbow_marsh", "marsh_props",
                   {{v(-0.02f, -0.3f, -0.025f), v(0.02f, 0.4f, 0.02f)},     // stock
                    {v(-0.3f, 0.32f, -0.012f), v(0.3f, 0.36f, 0.012f)},     // bow
                    {v(-0.28f, 0.2f, -0.002f), v(0.28f, 0.204f, 0.002f)}}); // string, spanned
    add_boxes_mesh("bolts_reed", "marsh_props", {{v(-0.005f, 0, -0.005f), v(0.005f, 0.5f, 0.005f)}});
    add_quiver("bolts_reed_quiver");
    add_boxes_mesh("javelin_reed", "marsh_props",
                   {{v(-0.01f, -0.2f, -0.01f), v(0.01f, 0.9f, 0.01f)},      // shaft
                    {v(-0.018f, 0.9f, -0.006f), v(0.018f, 1.0f, 0.006f)}}); // head
    add_boxes_mesh("weapon_reed_spear", "marsh_props",
                   {{v(-0.012f, -0.6f, -0.012f), v(0.012f, 1.45f, 0.012f)}, // shaft
                    {v(-0.03f, 1.45f, -0.004f), v(0.03f, 1.7f, 0.004f)}});  // head
    // Drawn for a missile whose ammunition has no flying variation of its own.
    add_boxes_mesh("flying_missile", "marsh_props", {{v(-0.004f, 0, -0.004f), v(0.004f, 0.8f, 0.004f)}});
    qorMesh* pony = add_painted_boxes("horse_marsh_pony", "marsh_props", 0xFF8A6040,
                                      {{v(-0.25f, -0.7f, 0.8f), v(0.25f, 0.7f, 1.3f)}, // barrel
                                       {v(-0.12f, 0.6f, 1.1f), v(0.12f, 0.9f, 1.7f)},  // neck
                                       {v(-0.1f, 0.75f, 1.5f), v(0.1f, 1.2f, 1.75f)},  // head
                                       {v(-0.22f, 0.45f, 0), v(-0.1f, 0.6f, 0.8f)},    // legs
                                       {v(0.1f, 0.45f, 0), v(0.22f, 0.6f, 0.8f)},
                                       {v(-0.22f, -0.6f, 0), v(-0.1f, -0.45f, 0.8f)},
                                       {v(0.1f, -0.6f, 0), v(0.22f, -0.45f, 0.8f)}});
    bind_to_bones(pony, horse_bone_at);
    qorMesh* eel = add_mesh("food_smoked_eel", "marsh_props");
    add_prism(eel, 0, 0, 0.025f, 0, 0.45f, 6);
    finish_mesh(eel);
}

void build_props() {
    add_boxes_mesh("prop_reed_hut", "marsh_props", {{v(-1.5f, -1.5f, 0), v(1.5f, 1.5f, 2.2f)}});
    add_boxes_mesh("prop_salt_gate", "marsh_props",
                   {{v(-2.0f, -0.3f, 0), v(-1.5f, 0.3f, 3.5f)},
                    {v(1.5f, -0.3f, 0), v(2.0f, 0.3f, 3.5f)},
                    {v(-2.0f, -0.3f, 3.0f), v(2.0f, 0.3f, 3.5f)}});
    qorMesh* post = add_mesh("prop_ferry_post", "marsh_props");
    add_prism(post, 0, 0, 0.15f, 0, 1.5f, 8);
    finish_mesh(post);
    add<qorBody>("bo_prop_reed_hut")->top_part = box_hull(v(-1.5f, -1.5f, 0), v(1.5f, 1.5f, 2.2f));
    // Two posts: the way under the lintel stays open.
    auto* gate = new qorComposite_body;
    gate->add_part(box_hull(v(-2.0f, -0.3f, 0), v(-1.5f, 0.3f, 3.5f)));
    gate->add_part(box_hull(v(1.5f, -0.3f, 0), v(2.0f, 0.3f, 3.5f)));
    add<qorBody>("bo_prop_salt_gate")->top_part = gate;
    // A 4 m length of fence along x: two posts and two rails; its body is one slab to the top rail.
    add_boxes_mesh("prop_reed_fence", "marsh_props",
                   {{v(-2.0f, -0.08f, 0), v(-1.84f, 0.08f, 1.3f)},
                    {v(1.84f, -0.08f, 0), v(2.0f, 0.08f, 1.3f)},
                    {v(-2.0f, -0.04f, 0.45f), v(2.0f, 0.04f, 0.55f)},
                    {v(-2.0f, -0.04f, 1.05f), v(2.0f, 0.04f, 1.15f)}});
    add<qorBody>("bo_prop_reed_fence")->top_part = box_hull(v(-2.0f, -0.1f, 0), v(2.0f, 0.1f, 1.3f));
    // The order flag that marks where the player's divisions are to hold: a pole and a yellow cloth.
    qorMesh* flag = add_mesh("tutorial_flag_yellow", "character_cloth");
    add_box(flag, v(-0.03f, -0.03f, 0.0f), v(0.03f, 0.03f, 2.2f));
    paint(flag, 0xFF5A4630);
    const std::size_t pole_vertices = flag->vertices.size();
    add_box(flag, v(0.03f, -0.01f, 1.5f), v(0.8f, 0.01f, 2.15f));
    for (std::size_t i = pole_vertices; i < flag->vertices.size(); ++i)
        flag->vertices[i].colour = flag->vertices[i].base_colour = 0xFFF0C820;
    finish_mesh(flag);
    // The face generator's backdrop: a plain floor and a wall behind a character who faces +y.
    add_painted_boxes(
        "ch_meet_plain_a", "character_cloth", 0xFF8A9AAA,
        {{v(-4.0f, -2.6f, 0.0f), v(4.0f, -2.5f, 3.5f)}, {v(-4.0f, -2.6f, -0.05f), v(4.0f, 4.0f, 0.0f)}});
}

void build_flora() {
    add_boxes_mesh("flora_reed_bed", "marsh_flora",
                   {{v(-0.3f, -0.02f, 0), v(-0.26f, 0.02f, 1.8f)},
                    {v(0, 0.1f, 0), v(0.04f, 0.14f, 2.0f)},
                    {v(0.25f, -0.15f, 0), v(0.29f, -0.11f, 1.6f)}});
    add_boxes_mesh(
        "flora_reed_bed_b", "marsh_flora",
        {{v(-0.2f, 0.2f, 0), v(-0.16f, 0.24f, 1.5f)}, {v(0.15f, -0.1f, 0), v(0.19f, -0.06f, 1.9f)}});
    qorMesh* willow = add_mesh("flora_willow", "marsh_flora");
    add_prism(willow, 0, 0, 0.25f, 0, 3.0f, 8);
    add_box(willow, v(-2.0f, -2.0f, 2.5f), v(2.0f, 2.0f, 5.0f));
    finish_mesh(willow);
    qorMesh* pine = add_mesh("flora_salt_pine", "marsh_flora");
    add_prism(pine, 0, 0, 0.2f, 0, 2.0f, 8);
    add_prism(pine, 0, 0, 1.5f, 2.0f, 4.0f, 8);
    add_prism(pine, 0, 0, 0.9f, 4.0f, 6.0f, 8);
    finish_mesh(pine);
    add<qorBody>("bo_flora_willow")->top_part = box_hull(v(-0.25f, -0.25f, 0), v(0.25f, 0.25f, 3.0f));
    add<qorBody>("bo_flora_salt_pine")->top_part = box_hull(v(-0.2f, -0.2f, 0), v(0.2f, 0.2f, 2.0f));
}

// The campaign map's terrain layers, each with a texture of its own colour; the land layers are blended
// by their vertex alpha over the ones drawn before them.
struct Map_colour {
    const char* material;
    int r, g, b;
    bool blended;
};
const Map_colour map_colours[] = {
    {"map_ocean", 40, 95, 170, false},     {"map_river", 55, 120, 175, true},
    {"map_plain", 105, 160, 65, true},     {"map_steppe", 175, 165, 95, true},
    {"map_snow", 235, 238, 245, true},     {"map_desert", 220, 190, 130, true},
    {"map_mountain", 135, 122, 108, true}, {"map_mountain_forest", 70, 105, 60, true},
    {"map_bridge", 140, 105, 70, true},    {"map_shore", 205, 192, 145, true},
    {"map_foam", 230, 240, 248, true},     {"map_reverse_foam", 230, 240, 248, true},
};

std::uint32_t rgb_colour(int r, int g, int b) {
    return 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

// Paints the vertices added to the mesh since `first` in one colour.
void paint_from(qorMesh* mesh, std::size_t first, std::uint32_t colour) {
    for (std::size_t i = first; i < mesh->vertices.size(); ++i)
        mesh->vertices[i].colour = mesh->vertices[i].base_colour = colour;
}

// A four-sided pyramid: a tent or a roof.
void add_pyramid(qorMesh* mesh, const qorVector& low, const qorVector& high, float top) {
    const qorVector corners[4] = {v(low.x, low.y, low.z), v(high.x, low.y, low.z), v(high.x, high.y, low.z),
                                  v(low.x, high.y, low.z)};
    const qorVector apex = v((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, top);
    for (int k = 0; k < 4; ++k) {
        const qorVector& a = corners[k];
        const qorVector& b = corners[(k + 1) % 4];
        qorVector n = cross_product(b.subtract(a), apex.subtract(a));
        n.normalize();
        const int first = add_point(mesh, a, n, 0, 1);
        add_point(mesh, b, n, 1, 1);
        add_point(mesh, apex, n, 0.5f, 0);
        mesh->add_face(first, first + 1, first + 2);
    }
}

// A cone of leaves on a trunk, coloured.
void add_map_tree(const char* name, float height, float crown, std::uint32_t leaves) {
    qorMesh* mesh = add_mesh(name, "map_trees");
    add_prism(mesh, 0, 0, 0.03f * height, 0, height * 0.35f, 5);
    paint_from(mesh, 0, rgb_colour(95, 65, 35));
    const std::size_t first = mesh->vertices.size();
    add_pyramid(mesh, v(-crown, -crown, height * 0.25f), v(crown, crown, height * 0.25f), height);
    paint_from(mesh, first, leaves);
    finish_mesh(mesh);
}

void build_map_pieces() {
    qorTexture* plain = elsewhere("white.dds");
    // Alpha-blended, and kept out of the depth-only pass: their clear parts must not hide what lies
    // behind them.
    constexpr std::int32_t blended = 0x100 | 0x8;
    add_shader("map_shader", 0);
    for (const Map_colour& c : map_colours) {
        std::string texture(c.material);
        texture += ".dds";
        add<qorTexture>(texture.c_str());
    }
    for (const Map_colour& c : map_colours) {
        std::string texture(c.material);
        texture += ".dds";
        add_material(c.material, "map_shader", elsewhere(texture.c_str()), c.blended ? blended : 0);
    }
    add_material("map_trees", "map_shader", plain);
    add_material("map_track", "map_shader", plain, blended);
    add_material("map_legend", "ui_shader", elsewhere("font.dds"), blended);
    add_material("map_legend_outline", "ui_shader", elsewhere("font.dds"), blended);
    add_material("ui_cursor", "ui_shader", elsewhere("cursor.dds"), 0x100);
    add_material("map_icons", "map_shader", plain);

    // Upright icons: a rider (horse and man), a camp of two tents by a fire, a walled town with
    // roofs and a tower. Their scale in map_icons.txt makes them a fraction of a map unit.
    {
        qorMesh* rider = add_mesh("icon_map_rider", "map_icons");
        add_box(rider, v(-0.9f, -0.3f, 0.9f), v(0.9f, 0.3f, 1.6f)); // the horse's body
        add_box(rider, v(0.7f, -0.2f, 1.4f), v(1.3f, 0.2f, 2.0f));  // its neck and head
        for (float x : {-0.7f, 0.6f})
            for (float y : {-0.2f, 0.2f})
                add_box(rider, v(x - 0.1f, y - 0.08f, 0), v(x + 0.1f, y + 0.08f, 0.9f));
        paint_from(rider, 0, rgb_colour(120, 80, 45));
        std::size_t first = rider->vertices.size();
        add_box(rider, v(-0.25f, -0.25f, 1.6f), v(0.25f, 0.25f, 2.7f)); // the man
        paint_from(rider, first, rgb_colour(170, 40, 40));
        first = rider->vertices.size();
        add_box(rider, v(-0.17f, -0.17f, 2.7f), v(0.17f, 0.17f, 3.1f)); // his head
        paint_from(rider, first, rgb_colour(230, 190, 150));
        finish_mesh(rider);
    }
    {
        qorMesh* camp = add_mesh("icon_map_camp", "map_icons");
        add_pyramid(camp, v(-2.0f, -1.0f, 0), v(-0.2f, 0.8f, 0), 1.8f);
        add_pyramid(camp, v(0.3f, -0.4f, 0), v(1.9f, 1.2f, 0), 1.6f);
        paint_from(camp, 0, rgb_colour(200, 180, 130));
        const std::size_t first = camp->vertices.size();
        add_box(camp, v(-0.3f, -1.6f, 0), v(0.3f, -1.0f, 0.4f)); // the fire
        paint_from(camp, first, rgb_colour(240, 110, 30));
        finish_mesh(camp);
    }
    {
        qorMesh* town = add_mesh("icon_map_town", "map_icons");
        add_box(town, v(-2.0f, -2.0f, 0), v(2.0f, -1.7f, 0.8f));
        add_box(town, v(-2.0f, 1.7f, 0), v(2.0f, 2.0f, 0.8f));
        add_box(town, v(-2.0f, -2.0f, 0), v(-1.7f, 2.0f, 0.8f));
        add_box(town, v(1.7f, -2.0f, 0), v(2.0f, 2.0f, 0.8f));
        add_box(town, v(-1.2f, -1.2f, 0), v(-0.2f, -0.2f, 1.1f));
        add_box(town, v(0.3f, -1.0f, 0), v(1.3f, 0.2f, 1.0f));
        add_box(town, v(-1.0f, 0.4f, 0), v(0.2f, 1.3f, 1.2f));
        paint_from(town, 0, rgb_colour(215, 200, 170));
        std::size_t first = town->vertices.size();
        add_pyramid(town, v(-1.3f, -1.3f, 1.1f), v(-0.1f, -0.1f, 1.1f), 1.9f);
        add_pyramid(town, v(0.2f, -1.1f, 1.0f), v(1.4f, 0.3f, 1.0f), 1.7f);
        add_pyramid(town, v(-1.1f, 0.3f, 1.2f), v(0.3f, 1.4f, 1.2f), 2.0f);
        paint_from(town, first, rgb_colour(170, 60, 40));
        first = town->vertices.size();
        add_prism(town, 1.2f, 1.2f, 0.45f, 0, 2.6f, 8); // the tower
        paint_from(town, first, rgb_colour(150, 140, 125));
        finish_mesh(town);
    }
    {
        qorMesh* battle = add_mesh("battle_icon", "map_icons");
        add_box(battle, v(-1.0f, -0.1f, 0.2f), v(1.0f, 0.1f, 0.45f));
        add_box(battle, v(-0.1f, -1.0f, 0.2f), v(0.1f, 1.0f, 0.45f));
        paint_from(battle, 0, rgb_colour(220, 220, 230));
        finish_mesh(battle);
    }
    {
        // Two needles: north red, south white; small, as it is drawn just in front of the camera.
        qorMesh* compass = add_mesh("compass", "map_icons");
        add_box(compass, v(-0.003f, 0.0f, 0), v(0.003f, 0.05f, 0.002f));
        paint_from(compass, 0, rgb_colour(230, 60, 50));
        const std::size_t first = compass->vertices.size();
        add_box(compass, v(-0.003f, -0.05f, 0), v(0.003f, 0.0f, 0.002f));
        paint_from(compass, first, rgb_colour(230, 230, 230));
        finish_mesh(compass);
    }
    add_quad_mesh("track", "map_track", -0.06f, -0.12f, 0.06f, 0.12f);
    // Trees as the map shows them: a fraction of a map unit high.
    add_map_tree("map_tree_a", 0.45f, 0.16f, rgb_colour(40, 105, 45));
    add_map_tree("map_tree_b", 0.35f, 0.14f, rgb_colour(60, 120, 40));
    add_map_tree("snow_tree_a", 0.4f, 0.13f, rgb_colour(200, 215, 210));
    add_map_tree("steppe_tree_a", 0.3f, 0.15f, rgb_colour(120, 130, 55));
}

void build_module_items_props() {
    qorTexture* plain = elsewhere("white.dds");
    qorTexture* grass = elsewhere("ground_grass.dds");
    add_material("marsh_props", "def_shader", elsewhere("crate_wood.dds"));
    add_material("marsh_flora", "flora_shader", grass);
    add_material("marsh_particle", "def_shader", plain);
    add_material("mat_tableau_sample", "def_shader", plain);

    build_items();
    build_character_items();
    build_props();
    build_flora();
    for (const char* name :
         {"prt_mesh_snow", "prt_mesh_blood", "prt_mesh_dust", "prt_mesh_splash", "prt_mesh_mist"})
        add_quad_mesh(name, "marsh_particle", -0.05f, -0.05f, 0.05f, 0.05f);
    build_map_pieces();
    add_quad_mesh("ui_background_marsh", "ui_default", 0, 0, 1, 0.75f);
    // The town menu's picture in the top right of the screen: evening sky over the marsh, a strip of
    // water and two roofs.
    {
        qorMesh* town = add_mesh("menu_marsh_town", "ui_default");
        add_shaded_quad(town, 0.69f, 0.4f, 0.98f, 0.72f, 0xFFE8A860, 0xFF4A6A9A);
        add_shaded_quad(town, 0.69f, 0.4f, 0.98f, 0.47f, 0xFF2E4A3A, 0xFF4A7A5A);
        add_shaded_quad(town, 0.69f, 0.47f, 0.98f, 0.49f, 0xFF5A7A8A, 0xFF8AAABA);
        add_shaded_quad(town, 0.74f, 0.49f, 0.79f, 0.55f, 0xFF5A3A22, 0xFF8A5A32);
        add_shaded_quad(town, 0.86f, 0.49f, 0.92f, 0.56f, 0xFF5A3A22, 0xFF8A5A32);
        finish_mesh(town);
    }
    add_quad_mesh("banner_reed", "default", -0.5f, 0, 0.5f, 1.5f);
    // The reed banner prop: a cloth standing upright, seen from both sides, on which the reed banner
    // tableau is drawn (the top of the picture at the top of the cloth).
    {
        qorMesh* cloth = add_mesh("prop_reed_banner", "mat_tableau_sample");
        for (float side : {-1.0f, 1.0f}) {
            const qorVector n = v(0, side, 0);
            const float x0 = side < 0 ? -0.6f : 0.6f, x1 = -x0;
            const int first = add_point(cloth, v(x0, 0, 0.4f), n, 0, 1);
            add_point(cloth, v(x1, 0, 0.4f), n, 1, 1);
            add_point(cloth, v(x1, 0, 2.2f), n, 1, 0);
            add_point(cloth, v(x0, 0, 2.2f), n, 0, 0);
            cloth->add_face(first, first + 1, first + 2);
            cloth->add_face(first, first + 2, first + 3);
        }
        finish_mesh(cloth);
    }
    // The battle's skies: a battle scales its sky by 200, to a dome of 400 m around the camera.
    constexpr float radius = 2.0f;
    constexpr float skirt = -0.35f;
    add_sky_dome("sky_clear_marsh", "sky_day", radius, 0xFFFFFFFF, skirt);
    add_sky_dome("sky_overcast", "sky_day", radius, 0xFF9A9EA6, skirt);
    add_sky_dome("sky_night", "sky_day", radius, 0xFF1A2036, skirt);
    // Dawn and dusk: the day's dome dimmer and a little rosy; the golden light is the sun's, on the land.
    add_sky_dome("sky_dusk", "sky_day", radius, 0xFFD8BCD1, skirt);
    add_sky_dome("sky_hdr_day", "sky_day", radius, 0xFFFFF2E0, skirt);
}

// ---- skeletons and animations

struct Bone_plan {
    const char* name;
    int parent;
    float x, y, z; // offset from the parent
};

void add_skeleton(const char* name, const Bone_plan* plan, int count) {
    qorSkeleton_model* model = add<qorSkeleton_model>(name);
    model->bones.resize(count);
    for (int i = 0; i < count; ++i) {
        qorBone_record& bone = model->bones[i];
        bone.name = plan[i].name;
        bone.parent = plan[i].parent;
        bone.local_frame.o = {plan[i].x, plan[i].y, plan[i].z, 1.0f};
    }
    model->finish_bones();
}

qorQuaternion turn(float angle, const qorVector& axis) {
    const float s = std::sin(angle * 0.5f);
    return {std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s};
}

qorQuaternion times(const qorQuaternion& a, const qorQuaternion& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// The pose a skeleton's animations are keyed on. A key turns its bone about an axis of the body (x to
// the side, y forward, z up) at the bone's joint, on top of the bone's rest rotation, so an arm
// hanging at rest swings forward about x as a leg does. Without rest rotations (the horse) the pose is
// the bind pose and keys turn about the axis as given.
struct Rest_pose {
    std::vector<qorQuaternion> rest;  // each bone's local rotation at rest
    std::vector<qorQuaternion> above; // its parent's rotation in the body at rest

    qorQuaternion key(int bone, float angle, const qorVector& axis) const {
        if (static_cast<std::size_t>(bone) >= rest.size()) return turn(angle, axis);
        // The body's axis seen from the parent: conj(above) x axis x above.
        const qorQuaternion& p = above[static_cast<std::size_t>(bone)];
        const qorQuaternion local = times(times({p.w, -p.x, -p.y, -p.z}, {0.0f, axis.x, axis.y, axis.z}), p);
        return times(turn(angle, v(local.x, local.y, local.z)), rest[static_cast<std::size_t>(bone)]);
    }
};

const Rest_pose bind_pose;

// Frames 0-last: each bone holds its rest rotation or sways by its amplitude and, when it loops, back.
qorSkeleton_anim* add_loop(const Rest_pose& pose, const char* name, int bones, const float* sway,
                           const qorVector& axis, bool with_bob, int last = 30, bool loops = true) {
    qorSkeleton_anim* anim = add<qorSkeleton_anim>(name);
    anim->channels.resize(bones);
    if (with_bob) anim->flags = static_cast<std::int32_t>(anim_has_translation_flags);
    const int end = last;
    const int middle = last / 2;
    for (int b = 0; b < bones; ++b) {
        qorAnim_channel& channel = anim->channels[b];
        channel.rotations.times = {0, middle, end};
        channel.rotations.values = {pose.key(b, 0, axis), pose.key(b, sway[b], axis),
                                    pose.key(b, loops ? 0 : sway[b], axis)};
        if (with_bob && b == 0) {
            channel.translation_flag = 1;
            channel.translations.times = {0, middle, end};
            channel.translations.values = {v(0, 0, 0), v(0, 0, 0.02f), v(0, 0, 0)};
        }
    }
    anim->root_translations.times = {0, end};
    anim->root_translations.values = {v(0, 0, 0), v(0, 0, 0)};
    return anim;
}

// Numbered as the bone masks and the agent code expect: feet 3 and 6, torso 7-9, the hands' item
// bones 14 and 19.
constexpr Bone_plan human_bones[] = {
    {"abdomen", -1, 0, 0, 1.0f},       {"thigh.L", 0, 0.1f, 0, -0.05f},
    {"calf.L", 1, 0, 0, -0.45f},       {"foot.L", 2, 0, 0, -0.45f},
    {"thigh.R", 0, -0.1f, 0, -0.05f},  {"calf.R", 4, 0, 0, -0.45f},
    {"foot.R", 5, 0, 0, -0.45f},       {"spine", 0, 0, 0, 0.15f},
    {"thorax", 7, 0, 0, 0.2f},         {"head", 8, 0, 0, 0.3f},
    {"shoulder.L", 8, 0.15f, 0, 0.2f}, {"upperarm.L", 10, 0.1f, 0, 0},
    {"forearm.L", 11, 0.3f, 0, 0},     {"hand.L", 12, 0.25f, 0, 0},
    {"item.L", 13, 0.05f, 0, 0},       {"shoulder.R", 8, -0.15f, 0, 0.2f},
    {"upperarm.R", 15, -0.1f, 0, 0},   {"forearm.R", 16, -0.3f, 0, 0},
    {"hand.R", 17, -0.25f, 0, 0},      {"item.R", 18, -0.05f, 0, 0},
};

// Standing at rest the upper arms hang at the sides, a little out from the body (the bind pose holds
// them straight out along x); forearms and hands follow them.
Rest_pose human_rest_pose() {
    constexpr int count = sizeof human_bones / sizeof human_bones[0];
    constexpr float hang = 1.35f;
    Rest_pose pose;
    pose.rest.resize(count);
    pose.above.resize(count);
    pose.rest[11] = turn(hang, v(0, 1, 0));  // left: +x turns down
    pose.rest[16] = turn(-hang, v(0, 1, 0)); // right: -x turns down
    for (int b = 0; b < count; ++b)
        if (const int parent = human_bones[b].parent; parent >= 0)
            pose.above[static_cast<std::size_t>(b)] = times(pose.above[static_cast<std::size_t>(parent)],
                                                            pose.rest[static_cast<std::size_t>(parent)]);
    return pose;
}

// Neck and head 4-7 (outside the lower-body mask), leg roots 8, 13, 18 and 22.
constexpr Bone_plan horse_bones[] = {
    {"pelvis", -1, 0, 0, 1.2f},
    {"spine_a", 0, 0, 0.4f, 0},
    {"spine_b", 1, 0, 0.4f, 0},
    {"tail", 0, 0, -0.3f, 0},
    {"neck_a", 2, 0, 0.3f, 0.3f},
    {"neck_b", 4, 0, 0.15f, 0.15f},
    {"head", 5, 0, 0.25f, 0.15f},
    {"jaw", 6, 0, 0.2f, -0.1f},
    {"front_thigh.L", 2, 0.2f, 0.2f, -0.2f},
    {"front_knee.L", 8, 0, 0, -0.25f},
    {"front_cannon.L", 9, 0, 0, -0.2f},
    {"front_pastern.L", 10, 0, 0, -0.25f},
    {"front_hoof.L", 11, 0, 0, -0.2f},
    {"front_thigh.R", 2, -0.2f, 0.2f, -0.2f},
    {"front_knee.R", 13, 0, 0, -0.25f},
    {"front_cannon.R", 14, 0, 0, -0.2f},
    {"front_pastern.R", 15, 0, 0, -0.25f},
    {"front_hoof.R", 16, 0, 0, -0.2f},
    {"hind_thigh.L", 0, 0.2f, 0, -0.2f},
    {"hind_hock.L", 18, 0, 0, -0.35f},
    {"hind_cannon.L", 19, 0, 0, -0.3f},
    {"hind_hoof.L", 20, 0, 0, -0.25f},
    {"hind_thigh.R", 0, -0.2f, 0, -0.2f},
    {"hind_hock.R", 22, 0, 0, -0.35f},
    {"hind_cannon.R", 23, 0, 0, -0.3f},
    {"hind_hoof.R", 24, 0, 0, -0.25f},
    {"tail_b", 3, 0, -0.3f, -0.1f},
    {"saddle", 1, 0, 0.1f, 0.3f},
};

// A gait cycle: each bone swings +amplitude at a quarter and -amplitude at three quarters, so the two
// legs, given opposite amplitudes, step in turn and the feet pass each other twice a cycle.
void add_cycle(const Rest_pose& pose, const char* name, int bones, const float* swing, const qorVector& axis,
               int last) {
    qorSkeleton_anim* anim = add<qorSkeleton_anim>(name);
    anim->channels.resize(bones);
    for (int b = 0; b < bones; ++b) {
        qorAnim_channel& channel = anim->channels[b];
        channel.rotations.times = {0, last / 4, last / 2, last * 3 / 4, last};
        channel.rotations.values = {pose.key(b, 0, axis), pose.key(b, swing[b], axis), pose.key(b, 0, axis),
                                    pose.key(b, -swing[b], axis), pose.key(b, 0, axis)};
    }
    anim->root_translations.times = {0, last};
    anim->root_translations.values = {v(0, 0, 0), v(0, 0, 0)};
}

// One held pose: every bone keeps its rotation from the first frame to the last.
void add_pose(const Rest_pose& pose, const char* name, int bones, const float* angle, const qorVector& axis,
              int last) {
    qorSkeleton_anim* anim = add_loop(pose, name, bones, angle, axis, false, last, false);
    for (qorAnim_channel& channel : anim->channels)
        channel.rotations.values[0] = channel.rotations.values[1];
}

void add_gait_animations(const Rest_pose& standing, int human_count, int horse_count) {
    std::vector<float> a(static_cast<std::size_t>(human_count));
    auto human = [&](std::initializer_list<std::pair<int, float>> angles) {
        std::fill(a.begin(), a.end(), 0.0f);
        for (const auto& [bone, angle] : angles)
            a[static_cast<std::size_t>(bone)] = angle;
        return a.data();
    };
    // Walk and run: thighs and arms swing against each other, the calves bend with the stride.
    add_cycle(standing, "anim_walk_cycle", human_count,
              human({{1, 0.45f}, {4, -0.45f}, {2, -0.2f}, {5, 0.2f}, {11, -0.3f}, {16, 0.3f}}), v(1, 0, 0),
              40);
    add_cycle(standing, "anim_run_cycle", human_count,
              human({{1, 0.8f}, {4, -0.8f}, {2, -0.5f}, {5, 0.5f}, {7, 0.1f}, {11, -0.6f}, {16, 0.6f}}),
              v(1, 0, 0), 24);
    // Side steps swing the legs about the forward axis.
    add_cycle(standing, "anim_side_step_right", human_count, human({{1, 0.3f}, {4, 0.3f}}), v(0, 1, 0), 40);
    add_cycle(standing, "anim_side_step_left", human_count, human({{1, -0.3f}, {4, -0.3f}}), v(0, 1, 0), 40);
    add_cycle(standing, "anim_turn", human_count, human({{0, 0.2f}, {1, 0.2f}, {4, -0.2f}}), v(0, 0, 1), 30);
    // Three idles of one length, so a looping stand can switch between them at its loop end.
    add_loop(standing, "anim_idle_a", human_count, human({{7, 0.03f}, {8, 0.04f}, {9, -0.05f}}), v(1, 0, 0),
             false, 90);
    add_loop(standing, "anim_idle_b", human_count, human({{8, 0.05f}, {9, 0.2f}, {11, 0.1f}}), v(0, 0, 1),
             false, 90);
    add_loop(standing, "anim_idle_c", human_count, human({{7, -0.04f}, {16, 0.15f}, {17, 0.2f}}), v(1, 0, 0),
             false, 90);
    // Riding: seated with bent legs and the forearms forward to the reins; the lance raised (upper arm
    // forward, forearm up); the lance couched under the arm (upper arm a little back, forearm forward).
    add_pose(standing, "anim_ride_seated", human_count,
             human({{1, 1.2f}, {4, 1.2f}, {2, -1.1f}, {5, -1.1f}, {12, 0.7f}, {17, 0.7f}}), v(1, 0, 0), 30);
    add_pose(standing, "anim_ride_lance_up", human_count, human({{16, 1.0f}, {17, 2.0f}}), v(1, 0, 0), 30);
    add_pose(standing, "anim_ride_couched", human_count, human({{7, 0.2f}, {16, -0.2f}, {17, 1.7f}}),
             v(1, 0, 0), 30);

    std::vector<float> h(static_cast<std::size_t>(horse_count));
    auto horse = [&](float front, float hind, float neck) {
        std::fill(h.begin(), h.end(), 0.0f);
        h[8] = front;
        h[13] = -front;
        h[18] = hind;
        h[22] = -hind;
        h[9] = h[14] = -front * 0.5f;
        h[19] = h[23] = hind * 0.5f;
        h[4] = neck;
        return h.data();
    };
    add_loop(bind_pose, "horse_stand", horse_count, horse(0, 0, 0.05f), v(1, 0, 0), false, 60);
    add_cycle(bind_pose, "horse_walk", horse_count, horse(0.25f, 0.2f, 0.05f), v(1, 0, 0), 48);
    add_cycle(bind_pose, "horse_trot", horse_count, horse(0.4f, 0.35f, 0.08f), v(1, 0, 0), 32);
    add_cycle(bind_pose, "horse_canter", horse_count, horse(0.6f, 0.5f, 0.12f), v(1, 0, 0), 28);
    add_cycle(bind_pose, "horse_gallop", horse_count, horse(0.8f, 0.7f, 0.15f), v(1, 0, 0), 22);
    add_cycle(bind_pose, "horse_back", horse_count, horse(-0.2f, -0.2f, 0.05f), v(1, 0, 0), 48);
    add_loop(bind_pose, "horse_jump", horse_count, horse(1.0f, -0.6f, -0.2f), v(1, 0, 0), false, 40, false);
}

void build_skeleton_pack() {
    build_skin_meshes();
    constexpr int human_count = sizeof human_bones / sizeof human_bones[0];
    constexpr int horse_count = sizeof horse_bones / sizeof horse_bones[0];
    add_skeleton("skel_human", human_bones, human_count);
    add_skeleton("skel_horse", horse_bones, horse_count);
    // Every human animation starts from the standing rest pose, arms at the sides.
    const Rest_pose standing = human_rest_pose();
    // Breathing: the chest, head and arms sway a little about the side axis.
    float human_sway[human_count] = {};
    human_sway[7] = 0.03f;
    human_sway[8] = 0.04f;
    human_sway[9] = -0.05f;
    human_sway[11] = human_sway[16] = 0.06f;
    add_loop(standing, "human_idle", human_count, human_sway, v(1, 0, 0), false);
    // The module's actions: standing, a stride, an overhead blow and a fall, each over its own frames.
    add_loop(standing, "anim_stand", human_count, human_sway, v(1, 0, 0), false, 90);
    float stride[human_count] = {};
    stride[1] = 0.4f;
    stride[4] = -0.4f;
    stride[2] = stride[5] = -0.3f;
    stride[11] = -0.3f;
    stride[16] = 0.3f;
    add_loop(standing, "anim_walk", human_count, stride, v(1, 0, 0), true, 32);
    // The blow: the chest leans back, the right arm rises forward over the head with the elbow bent
    // behind it, and comes down in front.
    float blow[human_count] = {};
    blow[8] = -0.2f;
    blow[16] = 2.6f;
    blow[17] = 0.8f;
    add_loop(standing, "anim_strike", human_count, blow, v(1, 0, 0), false, 28);
    float fall[human_count] = {};
    fall[0] = -1.4f;
    fall[9] = 0.3f;
    add_loop(standing, "anim_death", human_count, fall, v(1, 0, 0), false, 60, false);
    float horse_sway[horse_count] = {};
    horse_sway[4] = 0.08f;
    horse_sway[6] = -0.1f;
    horse_sway[3] = 0.2f;
    add_loop(bind_pose, "horse_idle", horse_count, horse_sway, v(1, 0, 0), true);
    add_gait_animations(standing, human_count, horse_count);
}

// ---- fire and water: the brazier with its fire and smoke particles, the pond, the blob shadow

// The edit mode's markers, in vertex colours added over the scene: the cursor's three axes (x red, y
// green, z blue), an entry point's arrow along +y and a passage's door frame.
void build_edit_markers() {
    qorMesh* cursor = add_mesh("edit_cursor", "vertex_color_add_mat");
    const std::pair<qorVector, std::uint32_t> axes[3] = {
        {v(1, 0, 0), 0xFFFF3030}, {v(0, 1, 0), 0xFF30FF30}, {v(0, 0, 1), 0xFF3060FF}};
    for (const auto& [axis, colour] : axes) {
        const std::size_t first = cursor->vertices.size();
        const float t = 0.02f;
        add_box(cursor, v(-t, -t, -t), v(axis.x + t, axis.y + t, axis.z + t));
        paint_from(cursor, first, colour);
    }
    finish_mesh(cursor);
    qorMesh* arrow = add_mesh("entry_arrow", "vertex_color_add_mat");
    add_box(arrow, v(-0.05f, -0.5f, 0), v(0.05f, 0.3f, 0.05f));
    add_box(arrow, v(-0.25f, 0.3f, 0), v(0.25f, 0.4f, 0.05f));
    add_box(arrow, v(-0.15f, 0.4f, 0), v(0.15f, 0.5f, 0.05f));
    add_box(arrow, v(-0.05f, 0.5f, 0), v(0.05f, 0.6f, 0.05f));
    paint(arrow, 0xFFFFD020);
    finish_mesh(arrow);
    add_painted_boxes("_mesh_passage", "vertex_color_add_mat", 0xFF20D0FF,
                      {{v(-0.6f, -0.1f, 0), v(-0.5f, 0.1f, 2.2f)},
                       {v(0.5f, -0.1f, 0), v(0.6f, 0.1f, 2.2f)},
                       {v(-0.6f, -0.1f, 2.1f), v(0.6f, 0.1f, 2.2f)}});
}

void build_fire_water_pack() {
    qorTexture* soft = add<qorTexture>("particle_soft.dds");
    build_battle_screen_meshes(soft);
    build_edit_markers();
    qorTexture* water = add<qorTexture>("water_ripples.dds");
    qorTexture* blob = add<qorTexture>("shadow_blob.dds");
    // Shadow meshes run past the disc's edge: repeated, the disc would show again beside the caster.
    blob->flags = texture_clamp_u | texture_clamp_v;
    // Water is drawn with the entity's animation time, which also marks the scene's reflective surface.
    add_shader("water_shader", shader_time_animated);
    add_material("brazier_iron", "def_shader", elsewhere("crate_wood.dds"));
    // Alpha blended: added onto bright grass, fire would turn yellow-green.
    // Fire gives light rather than taking it: unlit.
    add_material("particle_fire", "ui_shader", soft, 0x100);
    add_material("particle_smoke", "def_shader", soft, 0x100);
    add_material("water_pond", "water_shader", water, 0x100);
    add_material("shadow_default", "def_shader", blob, 0x100);
    // A stand, a post and a bowl whose rim is at 0.9 m, where the fire starts.
    add_boxes_mesh("prop_brazier", "brazier_iron",
                   {{v(-0.3f, -0.3f, 0), v(0.3f, 0.3f, 0.08f)},
                    {v(-0.06f, -0.06f, 0.08f), v(0.06f, 0.06f, 0.7f)},
                    {v(-0.35f, -0.35f, 0.7f), v(0.35f, 0.35f, 0.9f)}});
    add<qorBody>("bo_prop_brazier")->top_part = box_hull(v(-0.35f, -0.35f, 0), v(0.35f, 0.35f, 0.9f));
    add_quad_mesh("prt_mesh_fire", "particle_fire", -0.2f, -0.2f, 0.2f, 0.2f);
    add_quad_mesh("prt_mesh_smoke", "particle_smoke", -0.35f, -0.35f, 0.35f, 0.35f);
    // The pond: an 8 m x 6 m sheet a little above the ground, its ripples repeated four times across.
    qorMesh* pond = add_mesh("prop_pond", "water_pond");
    constexpr int cells = 4;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            add_point(pond, v(-4.0f + 2.0f * i, -3.0f + 1.5f * j, 0.05f), v(0, 0, 1), static_cast<float>(i),
                      static_cast<float>(cells - j));
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const int a = j * (cells + 1) + i;
            pond->add_face(a, a + 1, a + cells + 2);
            pond->add_face(a, a + cells + 2, a + cells + 1);
        }
    finish_mesh(pond);
}

// The terrain's textures: one plain colour each with a little noise, distinct enough that a
// picture from above tells the ground layers apart.
struct Terrain_colour {
    const char* texture;
    int r, g, b;
};
const Terrain_colour terrain_colours[] = {
    {"ground_gray_stone.dds", 128, 128, 128}, {"ground_brown_stone.dds", 125, 80, 55},
    {"ground_turf.dds", 110, 170, 60},        {"ground_steppe.dds", 185, 170, 95},
    {"ground_snow.dds", 240, 240, 245},       {"ground_earth.dds", 100, 70, 45},
    {"ground_desert.dds", 225, 195, 135},     {"ground_forest.dds", 35, 85, 40},
    {"ground_pebbles.dds", 120, 125, 160},    {"ground_village.dds", 165, 110, 95},
    {"ground_path.dds", 195, 160, 115},       {"flora_grass.dds", 90, 160, 50},
    {"flora_leaves.dds", 20, 110, 30},        {"flora_bark.dds", 90, 55, 30},
};

// ---- outdoor terrain: ground materials of their own colours, the river, grass, far-tree billboards
// and the forest's flora (trees with a far level, a bush, a rock, grasses and a stump)

// A cone of leaves on a trunk, or its far level: two crossed upright quads.
void add_tree(const char* name, float height, float crown, int sides) {
    qorMesh* trunk = add_mesh(name, "forest_bark");
    add_prism(trunk, 0, 0, 0.18f, 0, height * 0.45f, sides);
    finish_mesh(trunk);
    qorMesh* leaves = add_mesh(name, "forest_leaves");
    add_prism(leaves, 0, 0, crown, height * 0.3f, height * 0.7f, sides);
    add_prism(leaves, 0, 0, crown * 0.6f, height * 0.7f, height, sides);
    finish_mesh(leaves);
}

void add_far_tree(const char* name, float height, float crown) {
    qorMesh* far = add_mesh(name, "forest_leaves");
    for (int k = 0; k < 2; ++k) {
        const qorVector across = k == 0 ? v(crown, 0, 0) : v(0, crown, 0);
        const qorVector n = k == 0 ? v(0, -1, 0) : v(1, 0, 0);
        const int first = add_point(far, v(-across.x, -across.y, 0), n, 0, 1);
        add_point(far, v(across.x, across.y, 0), n, 1, 1);
        add_point(far, v(across.x, across.y, height), n, 1, 0);
        add_point(far, v(-across.x, -across.y, height), n, 0, 0);
        far->add_face(first, first + 1, first + 2);
        far->add_face(first, first + 2, first + 3);
    }
    finish_mesh(far);
}

// A tuft of thin upright blades.
void add_tuft(const char* name, const char* material, int blades, float height) {
    qorMesh* tuft = add_mesh(name, material);
    for (int i = 0; i < blades; ++i) {
        const float angle = 2.0f * pi * static_cast<float>(i) / static_cast<float>(blades);
        const qorVector d = v(std::cos(angle) * 0.12f, std::sin(angle) * 0.12f, 0);
        const qorVector n = v(-d.y, d.x, 0);
        const int first = add_point(tuft, v(-d.x, -d.y, 0), n, 0, 1);
        add_point(tuft, v(d.x, d.y, 0), n, 1, 1);
        add_point(tuft, v(d.x * 1.6f, d.y * 1.6f, height), n, 1, 0);
        tuft->add_face(first, first + 1, first + 2);
    }
    finish_mesh(tuft);
}

void build_terrain_pack() {
    add_shader("tree_billboards_flora", 0);
    add_shader("tree_billboards_bark", 0);
    // Ground layers, each its own colour so that a picture shows which layer lies where; the
    // detail materials take their layer's texture.
    for (const Terrain_colour& t : terrain_colours)
        add<qorTexture>(t.texture);
    for (const Terrain_colour& t : terrain_colours)
        if (std::strncmp(t.texture, "ground_", 7) == 0) {
            std::string material(t.texture);
            material.resize(material.size() - 4); // ".dds"
            add_material(material.c_str(), "def_shader", elsewhere(t.texture));
        }
    add_material("ground_turf_detail", "def_shader", elsewhere("ground_turf.dds"));
    add_material("ground_forest_detail", "def_shader", elsewhere("ground_forest.dds"));
    // The river's water moves with the clock, like the pond's.
    add_material("river", "water_shader", elsewhere("water_ripples.dds"), 0x100);
    // Flora lit per instance by the terrain (flag 0x40).
    add_material("grass", "flora_shader", elsewhere("flora_grass.dds"), 0x40);
    add_material("grass_no_shadow", "flora_shader", elsewhere("flora_grass.dds"), 0x40);
    add_material("forest_leaves", "flora_shader", elsewhere("flora_leaves.dds"), 0x40);
    add_material("forest_bark", "def_shader", elsewhere("flora_bark.dds"));
    add_material("forest_rock", "def_shader", elsewhere("ground_gray_stone.dds"));

    add_tree("flora_forest_pine", 9.0f, 2.2f, 8);
    add_far_tree("flora_forest_pine.lod1", 9.0f, 2.2f);
    add_tree("flora_forest_pine_b", 7.0f, 1.8f, 7);
    add_far_tree("flora_forest_pine_b.lod1", 7.0f, 1.8f);
    add_tree("flora_forest_oak", 8.0f, 3.0f, 6);
    add_far_tree("flora_forest_oak.lod1", 8.0f, 3.0f);
    add_boxes_mesh("flora_forest_bush", "forest_leaves", {{v(-0.6f, -0.6f, 0), v(0.6f, 0.6f, 1.0f)}});
    add_boxes_mesh("flora_forest_bush_b", "forest_leaves", {{v(-0.4f, -0.7f, 0), v(0.4f, 0.7f, 0.8f)}});
    add_boxes_mesh("flora_forest_rock", "forest_rock", {{v(-0.7f, -0.5f, -0.2f), v(0.7f, 0.5f, 0.6f)}});
    add_boxes_mesh("flora_forest_stump", "forest_bark", {{v(-0.3f, -0.3f, 0), v(0.3f, 0.3f, 0.5f)}});
    add_tuft("flora_meadow_grass", "grass", 5, 0.45f);
    add_tuft("flora_meadow_grass_b", "grass", 7, 0.35f);
    add_tuft("flora_forest_fern", "grass", 6, 0.6f);
    add<qorBody>("bo_flora_forest_pine")->top_part = box_hull(v(-0.18f, -0.18f, 0), v(0.18f, 0.18f, 4.0f));
    add<qorBody>("bo_flora_forest_oak")->top_part = box_hull(v(-0.18f, -0.18f, 0), v(0.18f, 0.18f, 3.6f));
    add<qorBody>("bo_flora_forest_rock")->top_part = box_hull(v(-0.7f, -0.5f, -0.2f), v(0.7f, 0.5f, 0.6f));
    add<qorBody>("bo_flora_forest_stump")->top_part = box_hull(v(-0.3f, -0.3f, 0), v(0.3f, 0.3f, 0.5f));
}

const std::vector<Bundled_pack> packs = {
    {"core_shaders", build_core_shaders},         {"core_textures", build_core_textures},
    {"core_materials", build_core_materials},     {"core_ui_meshes", build_core_ui_meshes},
    {"core_pictures", build_core_pictures},       {"duzeza_scene", build_scene_pack},
    {"duzeza_skeletons", build_skeleton_pack},    {"duzeza_items_props", build_module_items_props},
    {"duzeza_fire_water", build_fire_water_pack}, {"duzeza_terrain", build_terrain_pack},
};

} // namespace

const std::vector<Bundled_pack>& bundled_packs() {
    return packs;
}

bool write_bundled_packs(const std::string& folder) {
    install_body_part_io();
    effects_enabled = true; // packs carry tangents
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const Bundled_pack& pack : packs) {
        resource_manager.clear();
        pack.build();
        qorIO_binary_stream stream;
        resource_manager.write_resource_pack(stream);
        const std::string path = folder + "/" + pack.name + ".brf";
        const std::string_view bytes(stream.buffer.c_str(), static_cast<std::size_t>(stream.buffer.length()));
        if (!platform::replace_file(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            resource_manager.clear();
            return false;
        }
    }
    resource_manager.clear();
    return true;
}

namespace {

// A8R8G8B8 pixels, B, G, R, A in memory.
void put_pixel(std::vector<std::uint8_t>& bytes, std::uint32_t argb) {
    bytes.push_back(static_cast<std::uint8_t>(argb));
    bytes.push_back(static_cast<std::uint8_t>(argb >> 8));
    bytes.push_back(static_cast<std::uint8_t>(argb >> 16));
    bytes.push_back(static_cast<std::uint8_t>(argb >> 24));
}

// Plain white with its mip chain: what untextured materials sample.
Texture_image white_texture() {
    Texture_image image;
    image.format = platform::tf_a8r8g8b8;
    image.width = image.height = 8;
    image.levels = 4;
    image.faces = 1;
    for (int level = 0; level < image.levels; ++level)
        for (int i = 0; i < (8 >> level) * (8 >> level); ++i)
            put_pixel(image.bytes, 0xFFFFFFFF);
    return image;
}

// An arrow pointing up and left, its tip at (1, 1), white with a dark outline.
Texture_image cursor_texture() {
    Texture_image image;
    image.format = platform::tf_a8r8g8b8;
    image.width = image.height = 32;
    image.levels = 1;
    image.faces = 1;
    // The classic arrow outline, tip at (1, 1); a pixel is inside when its centre is (even-odd rule).
    static constexpr float outline[][2] = {{1, 1},      {1, 19},       {5.5f, 14.5f}, {9, 22},
                                           {12, 20.5f}, {8.5f, 13.5f}, {14, 13.5f}};
    auto inside = [](int px, int py) {
        const float x = static_cast<float>(px) + 0.5f, y = static_cast<float>(py) + 0.5f;
        bool in = false;
        const int n = static_cast<int>(std::size(outline));
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const float* a = outline[i];
            const float* b = outline[j];
            if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
        }
        return in;
    };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint32_t pixel = 0;
            if (inside(x, y)) {
                const bool edge =
                    !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
                pixel = edge ? 0xFF202020 : 0xFFFFFFFF;
            }
            put_pixel(image.bytes, pixel);
        }
    return image;
}

// A square texture of the given size from a pixel function, with its full mip chain (each level the
// average of four texels of the one above).
template <typename Pixel> Texture_image generated_texture(int size, Pixel pixel) {
    Texture_image image;
    image.format = platform::tf_a8r8g8b8;
    image.width = image.height = size;
    image.faces = 1;
    std::vector<std::uint32_t> level;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            level.push_back(pixel(x, y));
    int n = size;
    image.levels = 0;
    for (;;) {
        ++image.levels;
        for (std::uint32_t p : level)
            put_pixel(image.bytes, p);
        if (n == 1) break;
        std::vector<std::uint32_t> half;
        const int h = n / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < h; ++x) {
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    std::uint32_t sum = 0;
                    for (int k = 0; k < 4; ++k)
                        sum +=
                            (level[static_cast<std::size_t>((2 * y + k / 2) * n + 2 * x + k % 2)] >> shift) &
                            0xFF;
                    out |= ((sum + 2) / 4) << shift;
                }
                half.push_back(out);
            }
        level = std::move(half);
        n = h;
    }
    return image;
}

// A small integer hash for texture noise: the same picture on every machine.
std::uint32_t texel_hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

std::uint32_t argb(int r, int g, int b) {
    auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Grass: greens speckled with lighter blades and darker soil.
Texture_image grass_texture() {
    return generated_texture(64, [](int x, int y) {
        const int n = static_cast<int>(texel_hash(x, y, 11) % 48) - 24;
        const int patch = static_cast<int>(texel_hash(x / 8, y / 8, 5) % 24) - 12;
        return argb(70 + n / 2 + patch, 120 + n + patch, 45 + n / 3);
    });
}

// Wooden crate: four planks with dark seams inside a darker frame.
Texture_image crate_texture() {
    return generated_texture(64, [](int x, int y) {
        const bool frame = x < 5 || x > 58 || y < 5 || y > 58;
        const bool seam = (y % 16) == 0;
        const int grain = static_cast<int>(texel_hash(x / 2, y, 3) % 20) - 10 + ((x * 7 + y / 3) % 9) - 4;
        if (frame) return argb(110 + grain, 72 + grain, 38);
        if (seam) return argb(60, 38, 20);
        return argb(165 + grain, 118 + grain, 64 + grain / 2);
    });
}

// Daylight sky: deep blue at the top (v 0) to a pale horizon (v 1), with a few soft clouds.
Texture_image sky_texture() {
    return generated_texture(64, [](int x, int y) {
        const float t = static_cast<float>(y) / 63.0f;
        int r = static_cast<int>(50 + 150 * t), g = static_cast<int>(100 + 115 * t),
            b = static_cast<int>(190 + 50 * t);
        const std::uint32_t cloud = texel_hash(x / 8, y / 4, 17) % 100;
        if (cloud < 12 && y > 10) {
            r += 40;
            g += 30;
            b += 10;
        }
        return argb(r, g, b);
    });
}

// A disc whose alpha falls from the middle to nothing at the given fraction of the half width:
// particles fill the image, blob shadows keep a clear border.
Texture_image soft_disc_texture(int red, int green, int blue, float radius = 1.0f) {
    return generated_texture(32, [=](int x, int y) {
        const float dx = (static_cast<float>(x) + 0.5f) / 16.0f - 1.0f;
        const float dy = (static_cast<float>(y) + 0.5f) / 16.0f - 1.0f;
        const float fall = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / radius, 0.0f, 1.0f);
        const auto alpha = static_cast<std::uint32_t>(255.0f * fall * fall * (3.0f - 2.0f * fall));
        return (alpha << 24) | (argb(red, green, blue) & 0xFFFFFFu);
    });
}

// Pond water: deep blue-green with lighter ripple bands, a little see-through.
Texture_image water_texture() {
    return generated_texture(64, [](int x, int y) {
        const float wave =
            std::sin(static_cast<float>(x) * 0.39f + std::sin(static_cast<float>(y) * 0.2f) * 2.0f);
        const int n = static_cast<int>(texel_hash(x, y, 23) % 12);
        const int light = static_cast<int>(wave * 18.0f) + n;
        return (0xD8u << 24) | (argb(30 + light, 80 + light, 105 + light) & 0xFFFFFFu);
    });
}

} // namespace

bool write_bundled_textures(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::pair<const char*, Texture_image> textures[] = {
        {"white.dds", white_texture()},
        {"cursor.dds", cursor_texture()},
        {"ground_grass.dds", grass_texture()},
        {"crate_wood.dds", crate_texture()},
        {"sky_day.dds", sky_texture()},
        {"particle_soft.dds", soft_disc_texture(255, 255, 255)},
        {"shadow_blob.dds", soft_disc_texture(0, 0, 0, 0.6f)},
        {"water_ripples.dds", water_texture()}};
    std::vector<std::pair<const char*, Texture_image>> all(std::begin(textures), std::end(textures));
    std::vector<std::string> map_names;
    for (const Map_colour& c : map_colours)
        map_names.push_back(std::string(c.material) + ".dds");
    for (std::size_t i = 0; i < std::size(map_colours); ++i) {
        const Map_colour& c = map_colours[i];
        all.emplace_back(map_names[i].c_str(), generated_texture(32, [&c](int x, int y) {
                             const int n = static_cast<int>(texel_hash(x, y, 31) % 20) - 10;
                             return argb(c.r + n, c.g + n, c.b + n);
                         }));
    }
    for (const Terrain_colour& t : terrain_colours)
        all.emplace_back(t.texture, generated_texture(32, [&t](int x, int y) {
                             const int n = static_cast<int>(texel_hash(x, y, 29) % 16) - 8;
                             return argb(t.r + n, t.g + n, t.b + n);
                         }));
    for (const auto& [name, image] : all) {
        const std::vector<std::uint8_t> file = write_dds(image);
        const std::string path = folder + "/" + name;
        if (file.empty() ||
            !platform::replace_file(
                path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
