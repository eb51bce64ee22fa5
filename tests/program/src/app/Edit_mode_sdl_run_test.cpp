// The scene editor and the terrain generator in the built program on a display, driven by SDL events the
// test client pushes into the program's own window as a user's hands would: keys, the pointer moved to
// window pixels, clicks on the 3D view, on the Edit Mode dialog and on the UI's buttons. The test client
// logs what the program holds after each step and saves pictures, read back here; SORV_TEST_PICTURES
// names a folder that keeps the pictures for a look.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Gfx_textures.h"
#include "tests/support/Test_display.h"
#include "tests/program/src/app/Program_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string plan_client = SORV_PLAN_CLIENT_PATH;

// The battle of --edit goes on while the plan edits: the raiders strike the player down after a minute or
// two, and once the editor is left the lost battle's menu comes up. A loaded machine takes that long over
// the plan, so an editing plan first stands the battle still as a user would, with the pause key.
const std::string hold_battle = "0 key ctrl+f11\n0 wait_frames 2\n";

// The window ids and dialog controls the plans name.
constexpr int window_question = 0;
constexpr int window_tactical = 10;
constexpr int control_kind_list = 34;

struct Edit_report {
    int on = 0, window = -1, submode = 0, add = 0, category = 0, kind = 0, modified = 0, selected = -1,
        count = 0, hovered = -1, lit = 0;
};

struct Object_line {
    int id = 0, meta = 0, kind = 0, variation = 0, variation_2 = 0, origin = 0;
    float x = 0, y = 0, z = 0, scale[3] = {};
    std::string prop, name;
};

// One report of every object, by id.
using Objects = std::map<int, Object_line>;

struct Ground_line {
    float x = 0, y = 0, z = 0, height = 0;
    int cell_x = 0, cell_y = 0;
    std::vector<float> layers;
};

struct Ai_mesh_line {
    int faces = 0, edges = 0, selected_faces = 0, selected_edges = 0;
};

struct Run_log {
    std::vector<Edit_report> edits;
    std::vector<Ai_mesh_line> ai_meshes;
    std::vector<Objects> objects;
    std::vector<Ground_line> grounds;
    std::vector<std::string> codes;
    std::vector<std::string> failed_targets; // "Target <spec>: <reason>"
    std::vector<std::string> controls;       // "<id>: |<text>|" of the dialog's controls reported
    int dialog_x = -1, dialog_y = -1, dialog_width = 0, dialog_height = 0;
    std::string top_root; // the name of the UI's topmost root reported, and its rectangle
    int root_left = 0, root_top = 0, root_right = 0, root_bottom = 0;
    int saved = 0;
};

Run_log parse(const std::string& log) {
    Run_log out;
    std::istringstream lines(log);
    std::string line;
    bool in_objects = false;
    while (std::getline(lines, line)) {
        Edit_report e;
        Object_line o;
        Ground_line g;
        char prop[128] = {}, name[128] = {};
        if (std::sscanf(
                line.c_str(),
                " Edit: on %d window %d submode %d add %d category %d kind %d modified %d selected %d "
                "count %d hovered %d lit %d",
                &e.on, &e.window, &e.submode, &e.add, &e.category, &e.kind, &e.modified, &e.selected,
                &e.count, &e.hovered, &e.lit) == 11) {
            out.edits.push_back(e);
        } else if (std::sscanf(
                       line.c_str(),
                       " Object %d: meta %d kind %d variation %d %d origin %d at %f %f %f scale %f %f %f "
                       "prop %127s name %127s",
                       &o.id, &o.meta, &o.kind, &o.variation, &o.variation_2, &o.origin, &o.x, &o.y, &o.z,
                       &o.scale[0], &o.scale[1], &o.scale[2], prop, name) >= 13) {
            o.prop = prop;
            o.name = name;
            if (!in_objects) out.objects.emplace_back();
            out.objects.back()[o.id] = o;
            in_objects = true;
            continue;
        } else if (std::sscanf(line.c_str(), " Ground: at %f %f %f height %f cell %d %d", &g.x, &g.y, &g.z,
                               &g.height, &g.cell_x, &g.cell_y) >= 4) {
            const std::size_t at = line.find(" layers");
            if (at != std::string::npos) {
                std::istringstream values(line.substr(at + 7));
                float v = 0;
                while (values >> v)
                    g.layers.push_back(v);
            }
            out.grounds.push_back(g);
        } else if (Ai_mesh_line m;
                   std::sscanf(line.c_str(), " AI mesh: faces %d edges %d selected %d %d", &m.faces, &m.edges,
                               &m.selected_faces, &m.selected_edges) == 4) {
            out.ai_meshes.push_back(m);
        } else if (const std::size_t c = line.find("Code: "); c != std::string::npos) {
            out.codes.push_back(line.substr(c + 6));
        } else if (std::sscanf(line.c_str(), " Dialog: at %d %d size %d %d", &out.dialog_x, &out.dialog_y,
                               &out.dialog_width, &out.dialog_height) == 4) {
        } else if (const std::size_t r = line.find("Top root "); r != std::string::npos) {
            char root[64] = {};
            if (std::sscanf(line.c_str() + r, "Top root %63[^:]: %d %d %d %d", root, &out.root_left,
                            &out.root_top, &out.root_right, &out.root_bottom) == 5)
                out.top_root = root;
        } else if (const std::size_t c = line.find("Control "); c != std::string::npos) {
            out.controls.push_back(line.substr(c + 8));
        } else if ((line.find("Plan: window") != std::string::npos &&
                    line.find("not on top") != std::string::npos) ||
                   line.find("Plan: hover not on") != std::string::npos) {
            out.failed_targets.push_back(line); // a wait for a window or a hover that ran out
        } else if (line.find("Saved scene: yes") != std::string::npos) {
            ++out.saved;
        } else if (const std::size_t t = line.find("Target ");
                   t != std::string::npos && line.find("Render Target") == std::string::npos) {
            int x = 0, y = 0;
            const std::size_t colon = line.find(": ", t);
            if (colon == std::string::npos || std::sscanf(line.c_str() + colon + 2, "%d %d", &x, &y) != 2)
                out.failed_targets.push_back(line.substr(t));
        }
        in_objects = false;
    }
    return out;
}

// The object of that prop kind in the report; null none.
const Object_line* find_prop(const Objects& objects, const std::string& prop) {
    for (const auto& [id, o] : objects)
        if (o.prop == prop) return &o;
    return nullptr;
}

int count_props(const Objects& objects, const std::string& prop) {
    int n = 0;
    for (const auto& [id, o] : objects)
        n += o.prop == prop ? 1 : 0;
    return n;
}

// The share of the rectangle's pixels that pass the test.
template <class Test>
double share_of(const platform::Gfx_image& image, int x0, int y0, int x1, int y1, Test&& test) {
    long long n = 0, total = 0;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            n += test(p[0], p[1], p[2]) ? 1 : 0;
            ++total;
        }
    return total ? static_cast<double>(n) / static_cast<double>(total) : 0.0;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The test client in a program folder of its own whose scene files are copies the run may overwrite.
std::string private_editing_copy(const char* tag) {
    const std::string program_file = private_program_copy(tag, plan_client);
    const fs::path folder = fs::path(program_file).parent_path();
    const fs::path shared = fs::path(program_folder) / "Modules";
    fs::remove(folder / "Modules");
    for (const fs::directory_entry& module : fs::directory_iterator(shared)) {
        const fs::path own = folder / "Modules" / module.path().filename();
        fs::create_directories(own);
        for (const fs::directory_entry& entry : fs::directory_iterator(module.path()))
            if (entry.path().filename() != "SceneObj")
                fs::create_symlink(fs::canonical(entry.path()), own / entry.path().filename());
        if (fs::is_directory(module.path() / "SceneObj")) {
            fs::create_directories(own / "SceneObj");
            for (const fs::directory_entry& entry : fs::directory_iterator(module.path() / "SceneObj"))
                fs::copy_file(entry.path(), own / "SceneObj" / entry.path().filename());
        }
    }
    return program_file;
}

fs::path scene_file(const std::string& program_file, const char* scene) {
    return fs::path(program_file).parent_path() / "Modules" / "Duzeza" / "SceneObj" /
           (std::string(scene) + ".sco");
}

// The plan played by the program file with the arguments; the run's log, empty when the program failed
// (a test failure says why). The pictures named are copied to SORV_TEST_PICTURES when it is set.
std::string run_plan(const std::string& program_file, const std::string& folder, const std::string& plan,
                     const std::vector<std::string>& arguments, const std::vector<std::string>& pictures = {},
                     std::string* home_used = nullptr) {
    const std::string plan_path = folder + "/plan.txt";
    std::ofstream(plan_path) << plan;
    std::vector<std::string> environment = real_display;
    // A 1024 x 768 window: a software-rendered frame of the full 1280 x 1024 screen takes long enough on a
    // loaded machine that the program's shutdown can wait on one past its deadline. The cheat keys let
    // an editing plan stand the battle still (Ctrl+F11, hold_battle).
    const std::string home = make_temp_dir("edit_sdl_home");
    fs::create_directories(home + "/Documents/Sorvantel!");
    std::ofstream(home + "/Documents/Sorvantel!/qor_config.txt")
        << "start_windowed = 1\ndisplay_width = 1024\ndisplay_height = 768\ncheat_mode = 1\n";
    environment.push_back("SORVANTEL_HOME=" + home);
    if (home_used) *home_used = home;
    std::vector<std::string> all{"--skip-launcher"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back("--plan=" + plan_path);
    // A software-rendered battle with the sanitizers runs at a few frames a second on a loaded machine.
    const Program_run run = wait_for(start_program(all, environment, program_file), 1200);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    if (run.exit_status != 0) return std::string();
    if (const char* keep = std::getenv("SORV_TEST_PICTURES"); keep && *keep)
        for (const std::string& name : pictures) {
            std::error_code missing;
            fs::copy_file(folder + "/" + name, std::string(keep) + "/edit_sdl_" + name,
                          fs::copy_options::overwrite_existing, missing);
        }
    return log_text(program_file);
}

} // namespace

// Window 17 from the command line: "Generate Terrain" fills the preview on the left half, which showed only
// its dark blue backdrop before; "Copy" puts the code on the clipboard, a new seed and a switch change it,
// and "Paste" brings back the copied code with every setting it holds.
TEST(Edit_mode_sdl_run, TheTerrainGeneratorFillsItsPreviewAndItsCodeComesBackFromTheClipboard) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("terrain_gen_sdl");
    const std::string program_file = private_program_copy("terrain_gen_sdl", plan_client);
    const std::string plan = "0 report_code\n"
                             "0 screenshot " +
                             folder +
                             "/before.png\n"
                             "0 click left widget:Generate Terrain\n"
                             "0 wait_frames 20\n"
                             "0 screenshot " +
                             folder +
                             "/generated.png\n"
                             "0 click left widget:Copy\n"
                             "0 wait_frames 2\n"
                             "0 report_code\n"
                             "0 click left widget:randomize\n"
                             "0 wait_frames 2\n"
                             "0 click left widget:Disabled\n"
                             "0 wait_frames 2\n"
                             "0 report_code\n"
                             "0 click left widget:Paste\n"
                             "0 wait_frames 2\n"
                             "0 report_code\n"
                             "0 leave\n";
    const std::string log =
        run_plan(program_file, folder, plan, {"--window", "17"}, {"before.png", "generated.png"});
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log run = parse(log);
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front();
    ASSERT_EQ(run.codes.size(), 4u) << log;
    EXPECT_EQ(run.codes[1], run.codes[0]) << "generating and copying change no setting";
    EXPECT_NE(run.codes[2], run.codes[1]) << "a new seed and a switch";
    EXPECT_EQ(run.codes[3], run.codes[1]) << "pasted back";

    // The left half: the backdrop (0xFF111133) alone before, the ground over most of its middle after.
    auto backdrop = [](int r, int g, int b) { return r == 0x11 && g == 0x11 && b == 0x33; };
    platform::Gfx_image picture;
    ASSERT_TRUE(read_picture(folder + "/before.png", picture));
    const int w = picture.width, h = picture.height;
    EXPECT_GT(share_of(picture, 0, h / 10, w / 2, h * 8 / 10, backdrop), 0.95) << "the empty preview";
    ASSERT_TRUE(read_picture(folder + "/generated.png", picture));
    EXPECT_LT(share_of(picture, w / 8, h / 3, w * 3 / 8, h * 2 / 3, backdrop), 0.1)
        << "the ground in the middle";
    EXPECT_LT(share_of(picture, 0, 0, w / 2, h, backdrop), 0.6);
}

// The reed village in edit mode (--edit), by keys and clicks: Ctrl+E leaves and enters again without a
// question; the pointer over a hut lights it, a right click selects it, G held with the pointer moving
// drags it; a right click selects the salt gate and Delete removes it; Space, "brazier" in the kind list
// and a right click on the ground add a brazier; Ctrl+E asks, a click on "Yes, save" writes the scene. A
// new battle on it places the same objects, and saving it again writes the same bytes.
TEST(Edit_mode_sdl_run, TheReedVillageEditedByHandIsSavedAndANewBattleKeepsIt) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("edit_sdl_village");
    const std::string program_file = private_editing_copy("edit_sdl_village");
    const fs::path scene = scene_file(program_file, "scn_reed_village");
    const std::string bundled = read_bytes(scene);
    ASSERT_FALSE(bundled.empty());
    const std::string plan = hold_battle +
                             "0 report_dialog\n"
                             "0 screenshot " +
                             folder +
                             "/start.png\n"
                             "0 report_edit\n"
                             "0 key ctrl+e\n0 wait_frames 3\n0 report_edit\n"
                             "0 key ctrl+e\n0 wait_frames 3\n0 report_edit\n"
                             "0 report_objects\n"
                             "0 move object:spr_reed_hut\n0 wait_for_hover spr_reed_hut 300\n0 report_edit\n"
                             "0 click right object:spr_reed_hut\n0 wait_frames 3\n0 report_edit\n"
                             "0 screenshot " +
                             folder +
                             "/lit.png\n"
                             "0 key_down g\n0 move ~120,0 12\n0 key_up g\n0 wait_frames 3\n0 report_edit\n"
                             "0 report_objects\n"
                             "0 move object:spr_salt_gate\n0 wait_for_hover spr_salt_gate 300\n"
                             "0 click right object:spr_salt_gate\n0 wait_frames 3\n0 report_edit\n"
                             "0 key delete\n0 wait_frames 3\n0 report_edit\n"
                             "0 key space\n0 wait_frames 2\n"
                             "0 click left item:" +
                             std::to_string(control_kind_list) +
                             ":brazier\n"
                             "0 wait_frames 2\n"
                             "0 move 800,650\n0 wait_frames 10\n"
                             "0 click right 800,650\n0 wait_frames 3\n0 report_edit\n"
                             "0 key space\n0 wait_frames 2\n"
                             "0 screenshot " +
                             folder +
                             "/added.png\n"
                             "0 key ctrl+e\n0 wait_for_window 0 300\n0 wait_frames 2\n0 report_edit\n"
                             "0 screenshot " +
                             folder +
                             "/question.png\n"
                             "0 report_top_root\n"
                             "0 click left widget:Yes, save\n0 wait_for_window 10 300\n0 wait_frames 3\n"
                             "0 report_edit\n"
                             "0 report_objects\n"
                             "0 leave\n";
    const std::string log = run_plan(program_file, folder, plan, {"--edit", "scn_reed_village"},
                                     {"start.png", "lit.png", "added.png", "question.png"});
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log run = parse(log);
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front();
    ASSERT_EQ(run.edits.size(), 11u) << log;
    ASSERT_EQ(run.objects.size(), 3u) << log;
    const std::vector<Edit_report>& e = run.edits;

    // The dialog drawn where the layer placed it: ImGui's dark window and blue controls over most of its
    // form (the part colours' swatch and trackbars take the rest).
    ASSERT_GE(run.dialog_x, 0);
    platform::Gfx_image picture;
    ASSERT_TRUE(read_picture(folder + "/start.png", picture));
    auto dialog_pixel = [](int r, int g, int b) { return b >= r && std::max({r, g, b}) < 160; };
    EXPECT_GT(share_of(picture, run.dialog_x, run.dialog_y, run.dialog_x + run.dialog_width,
                       run.dialog_y + run.dialog_height, dialog_pixel),
              0.6);

    EXPECT_EQ(e[0].on, 1);
    EXPECT_EQ(e[1].on, 0) << "Ctrl+E leaves";
    EXPECT_EQ(e[1].window, window_tactical) << "no question without a change";
    EXPECT_EQ(e[2].on, 1) << "Ctrl+E enters again";

    const Object_line* hut = find_prop(run.objects[0], "spr_reed_hut");
    const Object_line* gate = find_prop(run.objects[0], "spr_salt_gate");
    ASSERT_TRUE(hut && gate);
    EXPECT_EQ(e[3].hovered, hut->id) << "the hut under the pointer";
    EXPECT_EQ(e[4].selected, hut->id);
    EXPECT_EQ(e[4].lit, 1) << "the current object's highlight 0xA0DD7711";
    EXPECT_EQ(e[4].modified, 0);
    EXPECT_EQ(e[5].modified, 1);
    const Object_line& moved = run.objects[1].at(hut->id);
    EXPECT_GT(std::hypot(moved.x - hut->x, moved.y - hut->y), 0.1f) << "G and the pointer dragged the hut";
    EXPECT_EQ(e[6].selected, gate->id);
    EXPECT_EQ(e[7].selected, -1);
    EXPECT_EQ(e[8].add, 1);
    EXPECT_EQ(e[9].window, window_question) << "Ctrl+E after changes asks";
    EXPECT_EQ(e[10].window, window_tactical);
    EXPECT_EQ(e[10].on, 0);

    // The question stands whole over the scene: its board (a dark rim round a light parchment field, black
    // text, golden buttons: warm colours, red over green over blue) shows no pixel of the green ground or
    // the blue sky, and no band of the scene lies across its field: every few rows keep some of the field.
    ASSERT_EQ(run.top_root, "yes_no") << log;
    ASSERT_TRUE(read_picture(folder + "/question.png", picture));
    const int left = run.root_left, top = run.root_top, right = run.root_right, bottom = run.root_bottom;
    ASSERT_GT(right - left, 100);
    ASSERT_GT(bottom - top, 100);
    auto warm = [](int r, int g, int b) { return r + 4 >= g && g + 4 >= b; };
    auto field = [](int r, int g, int b) {
        return r >= 0xA8 && g >= 0x98 && b >= 0x70 && r - b >= 0x18 && r - b <= 0x50 && g > b;
    };
    // The two tell the scene apart: around the board (its sky and grass; props and figures warm) hardly a
    // pixel has the field's colour, and much of it is not warm.
    long scene_pixels = 0, cold = 0, field_coloured = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (x >= left && x < right && y >= top && y < bottom) continue;
            const std::uint8_t* p =
                picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
            ++scene_pixels;
            cold += warm(p[0], p[1], p[2]) ? 0 : 1;
            field_coloured += field(p[0], p[1], p[2]) ? 1 : 0;
        }
    ASSERT_GT(scene_pixels, 0);
    EXPECT_GT(static_cast<double>(cold) / static_cast<double>(scene_pixels), 0.3) << "the scene around it";
    EXPECT_LT(static_cast<double>(field_coloured) / static_cast<double>(scene_pixels), 0.01)
        << "the scene around it";
    EXPECT_EQ(
        share_of(picture, left, top, right, bottom, [&](int r, int g, int b) { return !warm(r, g, b); }), 0.0)
        << "no ground or sky over the question's board";
    // The field inside the rim (3% of the board's size; 5% kept clear): the buttons' row keeps the gap
    // between them and the field at their sides.
    const int inset_x = (right - left) / 20, inset_y = (bottom - top) / 20;
    std::string covered; // the first row of each four whose field is gone
    for (int y = top + inset_y; y + 4 <= bottom - inset_y; y += 4)
        if (share_of(picture, left + inset_x, y, right - inset_x, y + 4, field) <= 0.12)
            covered += " " + std::to_string(y);
    EXPECT_TRUE(covered.empty()) << "the field covered in the four rows from" << covered;

    const Objects& saved = run.objects[2];
    EXPECT_EQ(count_props(saved, "spr_salt_gate"), 0) << "the gate deleted";
    EXPECT_EQ(count_props(saved, "spr_brazier"), count_props(run.objects[0], "spr_brazier") + 1);
    const std::string written = read_bytes(scene);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written != bundled) << "the scene file written";

    // A new battle on the written scene: the same objects where they were saved; saved again, the same bytes.
    const std::string again = run_plan(program_file, folder, "0 report_objects\n0 save_scene\n0 leave\n",
                                       {"--edit", "scn_reed_village"});
    ASSERT_FALSE(again.empty()) << "the program failed";
    const Run_log second = parse(again);
    ASSERT_EQ(second.objects.size(), 1u) << again;
    EXPECT_EQ(second.saved, 1);
    std::vector<const Object_line*> placed, kept;
    for (const auto& [id, o] : saved)
        if (o.origin == 0) kept.push_back(&o);
    for (const auto& [id, o] : second.objects[0])
        if (o.origin == 0) placed.push_back(&o);
    ASSERT_EQ(placed.size(), kept.size()) << again;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Object_line& a = *kept[i];
        const Object_line& b = *placed[i];
        EXPECT_EQ(b.meta, a.meta) << i;
        EXPECT_EQ(b.kind, a.kind) << i;
        EXPECT_EQ(b.variation, a.variation) << i;
        EXPECT_EQ(b.variation_2, a.variation_2) << i;
        EXPECT_EQ(b.name, a.name) << i;
        EXPECT_NEAR(b.x, a.x, 1e-3f) << i;
        EXPECT_NEAR(b.y, a.y, 1e-3f) << i;
        EXPECT_NEAR(b.z, a.z, 1e-3f) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(b.scale[k], a.scale[k], 1e-4f) << i;
    }
    EXPECT_TRUE(read_bytes(scene) == written) << "saved again byte for byte";
}

// Typing into the Edit Mode dialog: a click in the selected hut's "Pos X" field, Ctrl+A and "12.5" typed
// show in the field and move the hut there, though no text box of the game's own has the keyboard. The
// edit mode of --edit is for that run: the options file saved at its end does not turn it on for every
// later start.
TEST(Edit_mode_sdl_run, NumbersTypedIntoTheDialogMoveTheObjectAndEditingLastsOneRun) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("edit_sdl_typing");
    const std::string program_file = private_editing_copy("edit_sdl_typing");
    constexpr int control_pos_x = 28;
    const std::string pos_x = std::to_string(control_pos_x);
    // Once the battle's first frames are drawn, Ctrl+E twice puts the editor's camera over the player,
    // where the hut stands in view.
    const std::string plan =
        hold_battle +
        "0 wait_frames 10\n0 key ctrl+e\n0 wait_frames 3\n0 key ctrl+e\n0 wait_frames 3\n"
        "0 move object:spr_reed_hut\n0 wait_for_hover spr_reed_hut 300\n"
        "0 click right object:spr_reed_hut\n0 wait_frames 3\n"
        "0 report_objects\n"
        "0 click left control:" +
        pos_x +
        "\n0 wait_frames 3\n"
        "0 key ctrl+a\n0 wait_frames 2\n"
        "0 text 12.5\n0 wait_frames 3\n"
        "0 report_control " +
        pos_x +
        "\n"
        "0 report_edit\n"
        "0 report_objects\n"
        "0 leave\n";
    std::string home;
    const std::string log = run_plan(program_file, folder, plan, {"--edit", "scn_reed_village"}, {}, &home);
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log run = parse(log);
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front();
    ASSERT_EQ(run.objects.size(), 2u) << log;
    ASSERT_EQ(run.controls.size(), 1u) << log;
    EXPECT_EQ(run.controls[0], pos_x + ": |12.5|") << "the digits typed are in the field";
    const Object_line* hut = find_prop(run.objects[0], "spr_reed_hut");
    ASSERT_TRUE(hut);
    ASSERT_EQ(run.edits.size(), 1u) << log;
    EXPECT_EQ(run.edits[0].selected, hut->id);
    const Object_line& moved = run.objects[1].at(hut->id);
    EXPECT_FLOAT_EQ(moved.x, 12.5f) << "the hut moved to the typed position";
    EXPECT_FLOAT_EQ(moved.y, hut->y);

    const std::string options = read_file(home + "/Documents/Sorvantel!/qor_config.txt");
    ASSERT_NE(options.find("enable_edit_mode"), std::string::npos) << "the options were saved:\n" << options;
    EXPECT_EQ(options.find("enable_edit_mode = 1"), std::string::npos) << options;
}

// The forest river in edit mode, by clicks on the dialog and strokes of the right mouse button: Ground
// Elevate raises the ground under a stroke, Ground Texture Paint covers a patch with the chosen layer
// (the picture shows it), Edit AI Mesh deletes the face under the pointer and extrudes a border edge,
// SunLight chosen in Edit Weather and its colour trackbars pulled to 0 darken the lit ground; "Yes, save"
// keeps the ground, and a new battle on the scene has the same heights, paint and navigation mesh and
// saves the same bytes. The scene is edited under the noon sky: the grey of the painted patch is read
// in white light, which the golden light of a new game's six o'clock would tint.
TEST(Edit_mode_sdl_run, TheForestRiversGroundRaisedPaintedAndLitByHandIsKept) {
    SORV_SKIP_WITHOUT_DISPLAY();
    const std::string folder = make_temp_dir("edit_sdl_forest");
    const std::string program_file = private_editing_copy("edit_sdl_forest");
    const fs::path scene = scene_file(program_file, "scn_forest_river");
    const std::string bundled = read_bytes(scene);
    // Dialog controls: the mode buttons 2 (texture paint), 3 (elevate), 7 (weather); the colour
    // trackbars 117-119; the lighting list 126, where SunLight is item 2.
    const std::string plan =
        hold_battle +
        "0 report_dialog\n"
        "0 click left control:3\n0 wait_frames 3\n0 report_edit\n"
        "0 report_ground 700,600\n"
        "0 drag right 700,600 40,0 20\n0 wait_frames 5\n"
        "0 report_ground 700,600\n0 report_edit\n"
        "0 click left control:2\n0 wait_frames 3\n0 report_edit\n"
        "0 report_ground 900,650\n"
        "0 screenshot " +
        folder +
        "/unpainted.png\n"
        "0 drag right 900,650 30,0 15\n0 wait_frames 5\n"
        "0 report_ground 900,650\n"
        "0 screenshot " +
        folder +
        "/painted.png\n"
        // Edit AI Mesh: key 3 picks faces, key 2 edges; Extrude is control 208.
        "0 click left control:6\n0 wait_frames 3\n0 key 3\n0 wait_frames 2\n0 report_ai_mesh\n"
        "0 screenshot " +
        folder +
        "/faces.png\n"
        "0 move 700,600\n0 wait_frames 5\n0 click right 700,600\n0 wait_frames 3\n"
        "0 report_ai_mesh\n"
        "0 screenshot " +
        folder +
        "/picked.png\n"
        "0 key delete\n0 wait_frames 3\n0 report_ai_mesh\n"
        "0 key 2\n0 wait_frames 2\n0 move border_edge:700,600\n0 wait_frames 5\n"
        "0 click right border_edge:700,600\n0 wait_frames 3\n0 report_ai_mesh\n"
        "0 screenshot " +
        folder +
        "/ai_mesh.png\n"
        "0 click left control:208\n0 wait_frames 3\n0 report_ai_mesh\n"
        "0 click left control:7\n0 wait_frames 3\n0 report_edit\n"
        "0 click left control:126\n0 wait_frames 3\n"
        "0 move control:126\n0 move ~0,100\n0 wheel -1\n0 wait_frames 3\n"
        "0 click left item:126:2\n0 wait_frames 3\n0 report_dialog\n"
        "0 screenshot " +
        folder +
        "/sun.png\n"
        "0 click left control:117:0.01\n0 wait_frames 2\n"
        "0 click left control:118:0.01\n0 wait_frames 2\n"
        "0 click left control:119:0.01\n0 wait_frames 5\n"
        "0 screenshot " +
        folder +
        "/no_sun.png\n"
        "0 key ctrl+e\n0 wait_for_window 0 300\n0 wait_frames 2\n0 report_edit\n"
        "0 click left widget:Yes, save\n0 wait_for_window 10 300\n0 wait_frames 3\n0 report_edit\n"
        "0 leave\n";
    const std::string log = run_plan(
        program_file, folder, plan, {"--edit", "scn_forest_river", "--weather=12"},
        {"unpainted.png", "painted.png", "faces.png", "picked.png", "ai_mesh.png", "sun.png", "no_sun.png"});
    ASSERT_FALSE(log.empty()) << "the program failed";
    const Run_log run = parse(log);
    EXPECT_TRUE(run.failed_targets.empty()) << run.failed_targets.front();
    ASSERT_EQ(run.edits.size(), 6u) << log;
    ASSERT_EQ(run.grounds.size(), 4u) << log;
    EXPECT_EQ(run.edits[0].submode, 2) << "Ground Elevate";
    EXPECT_EQ(run.edits[1].modified, 1);
    EXPECT_EQ(run.edits[2].submode, 1) << "Ground Texture Paint";
    EXPECT_EQ(run.edits[3].submode, 5) << "Edit Weather";
    EXPECT_EQ(run.edits[4].window, window_question);
    EXPECT_EQ(run.edits[5].window, window_tactical);

    // The stroke raised the ground under it.
    const Ground_line& low = run.grounds[0];
    const Ground_line& raised = run.grounds[1];
    EXPECT_GT(raised.height, low.height + 0.3f) << log;
    // The paint: the chosen layer covers the cell under the stroke, and the picture shows a patch of the
    // grey ground where the grass was.
    const Ground_line& unpainted = run.grounds[2];
    const Ground_line& painted = run.grounds[3];
    ASSERT_FALSE(painted.layers.empty());
    EXPECT_FLOAT_EQ(painted.layers[0], 1.0f);
    EXPECT_LT(unpainted.layers[0], 0.5f);
    auto grey = [](int r, int g, int b) { return std::abs(r - g) < 14 && std::abs(g - b) < 14 && r > 35; };
    platform::Gfx_image before, after;
    ASSERT_TRUE(read_picture(folder + "/unpainted.png", before));
    ASSERT_TRUE(read_picture(folder + "/painted.png", after));
    EXPECT_GT(share_of(after, 860, 610, 980, 690, grey), share_of(before, 860, 610, 980, 690, grey) + 0.15)
        << "the painted patch";

    // The navigation mesh: the face under the pointer picked and deleted, a border edge picked and
    // extruded into a new face.
    ASSERT_EQ(run.ai_meshes.size(), 5u) << log;
    const std::vector<Ai_mesh_line>& m = run.ai_meshes;
    EXPECT_EQ(m[1].selected_faces, 1);
    EXPECT_EQ(m[2].faces, m[0].faces - 1);
    EXPECT_EQ(m[3].selected_edges, 1);
    EXPECT_EQ(m[4].faces, m[2].faces + 1);
    EXPECT_EQ(m[4].edges, m[3].edges + 3) << "the strip's far edge and two sides";

    // The mesh drawn over the ground in face mode, seen from where the paint was: its faces' light orange
    // (1, 0.9, 0.4) at 0.7 over the ground below the dialog, none of it before. The face picked under
    // the pointer turns pink (1, 0.5, 0.4) where it shows beside the raised ground.
    auto overlay = [](int r, int g, int b) { return r > 120 && r >= g && r > b + 50; };
    auto picked_pink = [](int r, int g, int b) { return r > 120 && r > g + 40 && r > b + 40 && g > b - 20; };
    platform::Gfx_image faces, picked;
    ASSERT_TRUE(read_picture(folder + "/faces.png", faces));
    ASSERT_TRUE(read_picture(folder + "/picked.png", picked));
    const int ground_top = run.dialog_y + run.dialog_height;
    EXPECT_LT(share_of(after, 0, ground_top, after.width, after.height, overlay), 0.05)
        << "before sub-mode 4";
    EXPECT_GT(share_of(faces, 0, ground_top, faces.width, faces.height, overlay), 0.25)
        << "the navigation mesh over the ground";
    EXPECT_GT(share_of(picked, 550, 500, 850, 700, picked_pink),
              share_of(faces, 550, 500, 850, 700, picked_pink) + 0.02)
        << "the picked face";

    // SunLight with its colour at 0: the lit ground darkens.
    EXPECT_NE(run.dialog_x, -1);
    ASSERT_TRUE(read_picture(folder + "/sun.png", before));
    ASSERT_TRUE(read_picture(folder + "/no_sun.png", after));
    auto brightness = [](const platform::Gfx_image& image) {
        double sum = 0;
        for (int y = image.height / 2; y < image.height; ++y)
            for (int x = image.width / 2; x < image.width; ++x) {
                const std::uint8_t* p =
                    image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
                sum += p[0] + p[1] + p[2];
            }
        return sum;
    };
    EXPECT_LT(brightness(after), 0.7 * brightness(before)) << "the sun's light gone from the ground";

    const std::string written = read_bytes(scene);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written != bundled) << "the scene file written";

    // A new battle on the scene: the same heights and paint at the same places; saved again, the same bytes.
    char at[200];
    std::snprintf(at, sizeof at, "0 report_ground at:%.4f,%.4f\n0 report_ground at:%.4f,%.4f\n", raised.x,
                  raised.y, painted.x, painted.y);
    const std::string again =
        run_plan(program_file, folder, std::string(at) + "0 report_ai_mesh\n0 save_scene\n0 leave\n",
                 {"--edit", "scn_forest_river"});
    ASSERT_FALSE(again.empty()) << "the program failed";
    const Run_log second = parse(again);
    ASSERT_EQ(second.grounds.size(), 2u) << again;
    // Measured in the edit mode right after the stroke, the height was seen 0.025 m below what the new
    // battle builds from the saved edits; the bytes of the second save are the exact check.
    EXPECT_NEAR(second.grounds[0].height, raised.height, 0.05f);
    EXPECT_GT(second.grounds[0].height, low.height + 0.3f) << "still raised";
    EXPECT_EQ(second.grounds[1].layers, painted.layers);
    ASSERT_EQ(second.ai_meshes.size(), 1u) << again;
    EXPECT_EQ(second.ai_meshes[0].faces, m[4].faces) << "the edited navigation mesh";
    EXPECT_EQ(second.ai_meshes[0].edges, m[4].edges);
    EXPECT_EQ(second.saved, 1);
    EXPECT_TRUE(read_bytes(scene) == written) << "saved again byte for byte";
}
