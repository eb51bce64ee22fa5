// UI frames: many unchanged widgets (the per-frame update and the drawing walk into a render context with
// no renderer attached), 1000 nested controls with a routed mouse move; text layout; typing into a box.
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Text_layout.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void BM_ui_frame_500_widgets(benchmark::State& state) {
    static qorMaterial material;
    std::vector<std::unique_ptr<qorWidget_base>> widgets;
    for (int i = 0; i < 500; ++i) {
        auto w = std::make_unique<qorWidget_base>();
        for (int slot : {0, 4, 6}) {
            auto* mesh = new qorMesh;
            mesh->add_rectangle({0, 0, 0}, 0.05f, 0.02f, 0, 0, 1, 1, 0xffffffff);
            mesh->set_material(&material);
            w->set_mesh(mesh, slot);
        }
        w->set_position(0.001f * static_cast<float>(i), 0.5f);
        w->animate_to_color(0.0f, 0xff808080); // finished after the first frame
        widgets.push_back(std::move(w));
    }
    Render_context context;
    for (auto _ : state) {
        float depth = 0.0f;
        for (auto& w : widgets)
            w->update();
        for (auto& w : widgets)
            w->update_meshes(context, depth, 0, 0, 1, 0.75f);
        benchmark::DoNotOptimize(depth);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ui_frame_500_widgets);

} // namespace

// ---- text, controls and typing

namespace {

// Glyphs of a typical proportional font: widths by character, a quad each.
qorFont bench_font() {
    qorFont font;
    font.reference_width = font.reference_height = 1.0f;
    for (int c = 33; c < font_direct_glyphs; ++c) {
        const float w = 0.3f + 0.01f * static_cast<float>(c % 30);
        font.glyphs[c] = {0.0f, 0.0f, w, 1.0f, 0.02f, 0.9f, w};
    }
    font.glyphs[' '] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f};
    return font;
}

std::string words(int code_points) {
    static const char* const sample[] = {"the ",   "rider ", "crossed ", "a ",
                                         "river ", "at ",    "dawn, ",   "and "};
    std::string text;
    for (int i = 0; static_cast<int>(text.size()) < code_points; ++i)
        text += sample[i % 8];
    text.resize(static_cast<std::size_t>(code_points));
    return text;
}

void BM_layout_text_16384_wrapped(benchmark::State& state) {
    const qorFont font = bench_font();
    const qorString text(words(16384).c_str());
    qorMesh mesh;
    for (auto _ : state) {
        mesh.clear_geometry();
        float size[2];
        layout_text(font, size, text, 0.7f, 0.012f, 0.012f, mesh, 0xffffffff, 0.05f, 0.95f, 0x100);
        benchmark::DoNotOptimize(size[1]);
    }
    state.SetItemsProcessed(state.iterations() * 16384); // code points
}
BENCHMARK(BM_layout_text_16384_wrapped)->Unit(benchmark::kMicrosecond);

void add_bench_piece(const char* name, float w, float h) {
    qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
    mesh->name = name;
    mesh->add_rectangle({0, 0, 0, 0}, w, h, 0, 1, 1, 1, 0xffffffff);
    mesh->compute_bounding_box();
    resource_manager.register_resource(mesh, "core_ui_meshes", 0);
}

void set_up_bench_resources() {
    resource_manager.clear();
    for (const char* name : {"default", "ui_font", "matte", "ui_font_background", "ui_font_outline"}) {
        qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
        material->name = name;
        resource_manager.register_resource(material, "core_materials", 0);
    }
    add_bench_piece("battle_track", 1, 1);
    for (const char* name : {"slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                             "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark"})
        add_bench_piece(name, 0.02f, 0.02f);
    for (const char* name :
         {"text_box_border_l", "text_box_border_m", "text_box_border_r", "text_box_cursor"})
        add_bench_piece(name, 0.01f, 0.04f);
}

// 1000 controls in nested containers: ten panels of ten rows of ten (buttons, text boxes, scroll bars).
void BM_ui_frame_1000_controls(benchmark::State& state) {
    static qorFont font = bench_font();
    set_up_bench_resources();
    ui_font = &font;
    static int drawn = 0;
    add_draw_item_hook = [](Render_context&, qorMesh*) { ++drawn; };
    UI_manager.clear_screen();
    auto* root = new qorPopup(qorString("bench"));
    root->set_size(1.0f, 0.75f);
    int controls = 0;
    for (int p = 0; p < 10; ++p) {
        auto* panel = new qorContainer_widget(qorString("panel"));
        root->add_child(panel);
        panel->set_position(0.1f * static_cast<float>(p), 0.0f);
        panel->set_size(0.1f, 0.75f);
        for (int r = 0; r < 10; ++r) {
            auto* row = new qorContainer_widget(qorString("row"));
            panel->add_child(row);
            row->set_position(0.0f, 0.07f * static_cast<float>(r));
            row->set_size(0.1f, 0.07f);
            for (int c = 0; c < 10; ++c, ++controls) {
                const float x = 0.01f * static_cast<float>(c);
                if (c % 3 == 0) {
                    auto* button = new qorSimple_button;
                    row->add_child(button);
                    for (int slot : {3, 4, 5}) {
                        auto* mesh = new qorMesh;
                        mesh->add_rectangle({0, 0, 0, 0}, 0.01f, 0.03f, 0, 1, 1, 1, 0xffffffff);
                        button->set_mesh(mesh, slot);
                    }
                    button->set_position(x, 0.0f);
                    button->set_size(0.01f, 0.03f);
                    button->set_text(qorString("OK"));
                } else if (c % 3 == 1) {
                    qorText_box_simple* box =
                        add_text_box(*row, "box", qorString("name"), x, 0.0f, 0.01f, 0.01f, 0);
                    (void)box;
                } else {
                    auto* bar = new qorScrollbar_widget;
                    row->add_child(bar);
                    bar->set_skin(0.2942f, "slidebar_new_light", "slidebar_new_mid", "slidebar_new_dark",
                                  "scrollbar_new_light", "scrollbar_new_mid", "scrollbar_new_dark");
                    bar->orientation = 1;
                    bar->set_position(x, 0.0f);
                    bar->set_size(0.008f, 0.06f);
                    bar->set_thumb_ratio(0.3f);
                }
            }
        }
    }
    UI_manager.add_root(root);
    Render_context context;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        UI_manager.mouse_x = 0.001f * static_cast<float>(frame % 1000);
        UI_manager.mouse_y = 0.37f;
        UI_manager.send_move();
        root->update();
        float depth = 0.0f;
        root->update_meshes(context, depth, 0.0f, 0.0f, 1.0f, 0.75f);
        context.visible_items.clear();
        benchmark::DoNotOptimize(depth);
    }
    state.counters["controls"] = controls;
    UI_manager.clear_screen();
    add_draw_item_hook = nullptr;
    ui_font = nullptr;
    resource_manager.clear();
}
BENCHMARK(BM_ui_frame_1000_controls)->Unit(benchmark::kMicrosecond);

// Typing into a simple text box (256 code points at most): every key rebuilds the text mesh.
void BM_text_box_typing(benchmark::State& state) {
    static qorFont font = bench_font();
    set_up_bench_resources();
    ui_font = &font;
    UI_manager.clear_screen();
    {
        qorText_box_simple box;
        box.set_text_size(0.02f, 0.02f);
        box.set_width(0.6f);
        box.on_mouse(0x2);
        box.on_mouse(0x10);
        const std::string text = words(256);
        std::size_t at = 0;
        for (auto _ : state) {
            if (at < text.size()) {
                UI_manager.typed_character = static_cast<unsigned char>(text[at++]);
            } else {
                UI_manager.typed_character = 8;
                if (box.display_text.is_empty()) at = 0;
            }
            box.on_mouse(0x1000);
        }
        state.SetItemsProcessed(state.iterations()); // keys
    }
    UI_manager.clear_screen();
    ui_font = nullptr;
    resource_manager.clear();
}
BENCHMARK(BM_text_box_typing);

} // namespace
