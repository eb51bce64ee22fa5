// UI frames: many unchanged widgets (the per-frame update and the drawing walk into a render context with
// no renderer attached), 1000 nested controls with a routed mouse move; text layout; typing into a box;
// a window of scroll areas over 1000 rows and a 1000-item list box beside the other controls, and the
// list box rebuilt after an added item; a table of 1000 typed rows: a frame, and a header click's sort.
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Text_layout.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorScrollbar_widget.h"
#include "qor/ui/qorTable_widget.h"
#include "qor/ui/qorText_box.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the meshes the UI hands to the renderer.
struct Counting_sink : No_draw_item_sink {
    // Runs on from frame to frame, and the sinks are static, so it also outlives a benchmark call.
    // Benchmarks that report it set it to zero before their loop and divide by the iterations.
    int drawn = 0;
    void add_draw_item(Render_context&, qorMesh*) override { ++drawn; }
};

// Each widget carries three one-rectangle meshes, so a frame walks 1500 meshes whose geometry
// never changes.
void BM_ui_frame_500_widgets(benchmark::State& state) {
    // Static, so the one material shared by all the meshes outlives the widgets.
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
        // Starts at zero in each frame, and the same variable then goes through all the widgets in
        // turn.
        float depth = 0.0f;
        // Update and drawing are separate passes: every widget is updated before the first one is
        // drawn.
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
    // Starts at 33, the first printable character after the space, which is set separately below.
    for (int c = 33; c < font_direct_glyphs; ++c) {
        // Widths run from 0.30 to 0.59 and repeat every 30 characters: 'A' is 65, 65 % 30 is 5, so
        // it is 0.35 wide.
        const float w = 0.3f + 0.01f * static_cast<float>(c % 30);
        font.glyphs[c] = {0.0f, 0.0f, w, 1.0f, 0.02f, 0.9f, w};
    }
    // Only the last value is set, the one that repeats the width in the other glyphs, so a space
    // takes up room but has an empty quad.
    font.glyphs[' '] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f};
    return font;
}

// Adds whole sample words until the length is reached, then cuts to the exact size. One round of
// eight words is 39 characters; words(256) takes six rounds and five more words, 260 in all, and
// loses the last four. The samples are plain ASCII, so bytes and code points are the same number.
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
        // Emptied in each round so that every layout starts from the same bare mesh. The font, the
        // text and the mesh object are made outside the loop and stay out of the time.
        mesh.clear_geometry();
        float size[2];
        layout_text(font, size, text, 0.7f, 0.012f, 0.012f, mesh, 0xffffffff, 0.05f, 0.95f, 0x100);
        benchmark::DoNotOptimize(size[1]);
    }
    state.SetItemsProcessed(state.iterations() * 16384); // code points
}
BENCHMARK(BM_layout_text_16384_wrapped)->Unit(benchmark::kMicrosecond);

// Registers a plain rectangle under the name by which widgets look up their art. The geometry goes
// in before the bounding box is computed from it, and the name is set before the mesh is
// registered.
void add_bench_piece(const char* name, float w, float h) {
    qorMesh* mesh = resource_manager.allocate_block<qorMesh>(1);
    mesh->name = name;
    mesh->add_rectangle({0, 0, 0, 0}, w, h, 0, 1, 1, 1, 0xffffffff);
    mesh->compute_bounding_box();
    resource_manager.register_resource(mesh, "core_ui_meshes", 0);
}

// Must run before any widget that takes its art by name is made. It clears the manager first,
// because the library may call a benchmark function several times and each call registers the same
// names again.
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
    for (const char* name :
         {"checkbox_off", "checkbox_on", "small_arrow_up", "small_arrow_up_clicked", "small_arrow_up_hl",
          "small_arrow_down", "small_arrow_down_clicked", "small_arrow_down_hl", "cb_ui_comp_arrow_l_d",
          "cb_ui_comp_arrow_l_p", "cb_ui_comp_arrow_l_hl", "cb_ui_comp_arrow_r_d", "cb_ui_comp_arrow_r_p",
          "cb_ui_comp_arrow_r_hl", "cb_ui_title_panel"})
        add_bench_piece(name, 0.02f, 0.02f);
    // The track is 0.25 wide and its handle 0.012, so the handle has room to travel.
    add_bench_piece("slider_hor", 0.25f, 0.03f);
    add_bench_piece("handle_hor", 0.012f, 0.03f);
    add_bench_piece("progressbar", 0.642f, 0.02f);
    add_bench_piece("progressbar_handle", 0.642f, 0.02f);
    for (const char* name : {"button_drop", "button_drop_clicked", "button_drop_hl"})
        add_bench_piece(name, 0.22f, 0.06f);
    for (const char* name : {"button_drop_child", "button_drop_child_clicked", "button_drop_child_hl"})
        add_bench_piece(name, 0.2265f, 0.058f);
}

// The combo popups' sizes as the demo module's game variables give them.
const char* bench_game_variable(const char* key) {
    // The values are text, as the host's game_variable hands them out.
    static const char* const pairs[][2] = {{"combobox_child_button_size_x", "0.2265"},
                                           {"combobox_child_button_size_y", "0.029"},
                                           {"combobox_child_button_position_x", "0.0135"},
                                           {"combobox_child_button_text_size_x", "0.018"},
                                           {"combobox_child_button_text_size_y", "0.018"},
                                           {"combobox_child_button_text_position_x", "0.02"},
                                           {"combobox_child_button_text_position_y", "0.008"},
                                           {"combobox_button_size_x", "0.22"},
                                           {"combobox_button_size_y", "0.03"},
                                           {"combobox_text_size", "0.018"},
                                           {"combobox_text_position_x", "0.02"},
                                           {"combobox_text_position_y", "0.008"}};
    // Compares the characters, not the pointers, so a key from anywhere matches if it is spelled
    // the same.
    for (const auto& pair : pairs)
        if (std::strcmp(pair[0], key) == 0) return pair[1];
    // A key outside the table gives null.
    return nullptr;
}

// 1000 controls in nested containers: ten panels of ten rows of ten (buttons, text boxes, scroll bars).
void BM_ui_frame_1000_controls(benchmark::State& state) {
    // Static, so the font is built once although the library may call this function several times
    // with different iteration counts. ui_font points at it until the end of the function.
    static qorFont font = bench_font();
    // Comes before the controls, since the scroll bars below name their skin meshes.
    set_up_bench_resources();
    ui_font = &font;
    static Counting_sink sink;
    set_draw_item_sink(sink);
    UI_manager.clear_screen();
    auto* root = new qorPopup(qorString("bench"));
    root->set_size(1.0f, 0.75f);
    int controls = 0;
    // Ten panels 0.1 wide fill the root's width of 1.0, and ten rows 0.07 high take 0.7 of its
    // 0.75 height.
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
                // Columns 0, 3, 6 and 9 are buttons, 1, 4 and 7 text boxes, 2, 5 and 8 scroll
                // bars. Over the hundred rows that makes 400 buttons, 300 text boxes and 300
                // scroll bars.
                if (c % 3 == 0) {
                    auto* button = new qorSimple_button;
                    row->add_child(button);
                    // Each of the three slots gets a mesh of its own, so no geometry is shared
                    // between slots or buttons.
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
        // The mouse crosses the whole width in 1000 frames and reaches a new column of controls
        // every ten. Its height of 0.37 lies in row 5 of each panel, which spans 0.35 to 0.42, and
        // within the 0.03 height of the buttons there.
        UI_manager.mouse_x = 0.001f * static_cast<float>(frame % 1000);
        UI_manager.mouse_y = 0.37f;
        UI_manager.send_move();
        root->update();
        float depth = 0.0f;
        root->update_meshes(context, depth, 0.0f, 0.0f, 1.0f, 0.75f);
        // The context lives across all frames, so its items are dropped here to keep one frame's
        // items out of the next.
        context.visible_items.clear();
        benchmark::DoNotOptimize(depth);
    }
    state.counters["controls"] = controls;
    // The widgets go first, while the font and the registered meshes and materials they were built
    // with still exist.
    UI_manager.clear_screen();
    reset_draw_item_sink();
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
        // The box stands in an inner block so that it is destroyed before the font pointer is
        // reset and the resources are cleared.
        qorText_box_simple box;
        box.set_text_size(0.02f, 0.02f);
        box.set_width(0.6f);
        box.on_mouse(0x2);
        box.on_mouse(0x10);
        const std::string text = words(256);
        std::size_t at = 0;
        for (auto _ : state) {
            // Types the 256 characters one by one, then sends backspaces (8) until the box is
            // empty, and starts over. The measured time is therefore an average over both growing
            // and shrinking texts.
            if (at < text.size()) {
                UI_manager.typed_character = static_cast<unsigned char>(text[at++]);
            } else {
                UI_manager.typed_character = 8;
                // Looks at the text before this key is handled, so one more backspace goes to the
                // already empty box before the typing starts again.
                if (box.display_text.is_empty()) at = 0;
            }
            // The event itself carries no character, so typed_character has to be set before this
            // call.
            box.on_mouse(0x1000);
        }
        state.SetItemsProcessed(state.iterations()); // keys
    }
    UI_manager.clear_screen();
    ui_font = nullptr;
    resource_manager.clear();
}
BENCHMARK(BM_text_box_typing);

// The gallery's window at scale: a scroll area over 1000 text rows, a 1000-item list box in a second
// one, and one of each other control. A frame routes a mouse move and a wheel notch, updates the
// window and draws it the way the UI manager does (the areas into their own contexts); the items
// handed to the renderer are counted, so rows outside the views plainly draw nothing.
struct Bench_window {
    // Plain pointers into the widget tree under root, kept for the benchmarks' use. Nothing is
    // freed through them, and they must not be used once end_bench_window_world has cleared the
    // screen.
    qorPopup* root = nullptr;
    qorVertical_scrollable_widget* rows = nullptr;
    qorVertical_scrollable_widget* list_area = nullptr;
    qorListbox* list = nullptr;
};

// Needs start_bench_window_world to have run: the controls use the registered meshes, the font,
// and the combo box sizes from the host.
Bench_window build_bench_window() {
    Bench_window w;
    w.root = new qorPopup(qorString("bench"));
    w.root->set_size(1.0f, 0.75f);
    UI_manager.add_root(w.root);
    w.rows = add_vertical_scrollable(*w.root, "rows", 0.02f, 0.1f, 0.3f, 0.6f);
    // Row 0 gets the largest y, 0.03 * 999 = 29.97, and row 999 gets 0, so the numbers run down
    // from the top of the content.
    for (int i = 0; i < 1000; ++i)
        add_text_widget(*w.rows->content, "", qorString(("Row " + std::to_string(i)).c_str()), 0.01f,
                        0.03f * static_cast<float>(999 - i), 0.02f);
    // 1000 rows of 0.03 make 30.0. The view is 0.6 high, so about 20 rows show at once, a fiftieth
    // of the content. The scroll bars are updated after the size they depend on.
    w.rows->content->set_size(w.rows->content->size_x, 30.0f);
    w.rows->update_scrollbars();

    w.list_area = add_vertical_scrollable(*w.root, "list", 0.34f, 0.1f, 0.27f, 0.6f);
    w.list = add_listbox(*w.list_area->content, qorString(), 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i)
        w.list->add_item(qorString(("Faction " + std::to_string(i)).c_str()));
    float depth = 0.0f;
    w.list->update_meshes(UI_manager.main_context, depth, 0.0f, 0.0f, 1.0f, 0.75f); // builds its buttons
    // The list box's height is read only now, after the draw above has built its buttons. The
    // content takes that height, and the scroll bars are updated last.
    w.list_area->content->set_size(w.list_area->content->size_x, w.list->size_y);
    w.list_area->update_scrollbars();

    qorContainer_widget& root = *w.root;
    // The combo controls find their sizes through the host's game variables, so a key missing from
    // bench_game_variable would reach them as null.
    qorCombo_button* combo = add_combo_button(root, "scenes", 0.65f, 0.64f, 0.02f);
    for (const char* scene : {"Reed village", "Ferry crossing", "Forest river"})
        combo->add_item(qorString(scene));
    qorCombo_label_widget* label = add_combo_label(root, "level", 0.65f, 0.57f, 0.02f);
    for (const char* level : {"Easy", "Normal", "Hard"})
        label->add_item(qorString(level));
    add_slider(root, "slider", 0.65f, 0.5f, 0.02f);
    auto* fill = new qorFill_slider_widget;
    fill->set_position(0.65f, 0.44f);
    fill->set_size(0.25f, 0.03f);
    // Found by name, so the piece must have been registered by set_up_bench_resources.
    fill->fill_template = resource_manager.get_mesh("progressbar_handle");
    root.add_child(fill);
    // Set to 0.4 once and not changed again, so the bar looks the same in every frame.
    add_progress_bar(root, 0.65f, 0.4f, 0.25f, 0.02f)->set_float_value(0.4f);
    add_number_box(root, "count", 0, 100, 0.65f, 0.33f, 0.06f, 0.024f, 0);
    auto* check = new qorCheck_box_widget(qorString("check"));
    check->set_position(0.65f, 0.25f);
    root.add_child(check);
    check->set_text(qorString("Hide"));
    auto* image = new qorImage_widget;
    image->set_position(0.65f, 0.1f);
    image->set_mesh(copy_ui_mesh("progressbar"), widget_slot_background);
    root.add_child(image);
    auto* close = new qorGame_button_widget;
    close->set_position(0.76f, 0.04f);
    close->set_size(0.2f, 0.05f);
    root.add_child(close);
    close->set_text(qorString("Close"));
    return w;
}

// The combo boxes' sizes come from the bench's game variables.
struct Bench_ui_host : Null_ui_host {
    // Overrides this one query; everything else keeps the behaviour of Null_ui_host.
    const char* game_variable(const char* key) override { return bench_game_variable(key); }
} bench_ui_host;

// Call before building any widget and pair with end_bench_window_world. The 1024 by 768 screen has
// the same shape as the 1.0 by 0.75 root windows: 768 / 1024 is 0.75.
void start_bench_window_world(qorFont& font) {
    set_up_bench_resources();
    ui_font = &font;
    set_ui_host(bench_ui_host);
    UI_manager.clear_screen();
    UI_manager.screen_width = 1024;
    UI_manager.screen_height = 768;
}

// Clears the widgets first, while the sink, the host, the font and the resources are still in
// place, and only then takes those away. The next benchmark can then start from the same state.
void end_bench_window_world() {
    UI_manager.clear_screen();
    reset_draw_item_sink();
    reset_ui_host();
    ui_font = nullptr;
    resource_manager.clear();
}

void BM_ui_frame_scroll_areas_1000_rows(benchmark::State& state) {
    static qorFont font = bench_font();
    start_bench_window_world(font);
    static Counting_sink sink;
    set_draw_item_sink(sink);
    Bench_window w = build_bench_window();
    int frame = 0;
    // Set to zero after the window is built: the static sink may hold a count from an earlier
    // call, and the building itself makes one draw of the list box.
    sink.drawn = 0;
    for (auto _ : state) {
        ++frame;
        // The mouse over one area or the other; the notch goes to the area under it.
        UI_manager.mouse_x = frame % 2 ? 0.1f : 0.4f;
        // Creeps from 0.3 to 0.3099 and starts again every 100 frames. It stays inside both areas,
        // which span 0.1 to 0.7. Across, 0.1 falls in the rows' area (0.02 to 0.32) and 0.4 in the
        // list's (0.34 to 0.61).
        UI_manager.mouse_y = 0.3f + 0.0001f * static_cast<float>(frame % 100);
        UI_manager.send_move();
        // Whatever is not over the rows counts as the list's area, which is enough here because
        // the mouse has only these two x positions.
        qorScrollable_widget* area = w.root->test_child_area(w.rows, UI_manager.mouse_x, UI_manager.mouse_y)
                                         ? static_cast<qorScrollable_widget*>(w.rows)
                                         : w.list_area;
        // Twenty frames one way, then twenty back. The areas take turns, so in 40 frames each gets
        // ten notches in each direction.
        area->vertical_bar->scroll_by_wheel(frame % 40 < 20 ? -120.0f : 120.0f);
        w.root->update();
        UI_manager.render();
        // Each scroll area draws into a context of its own, so all three must be emptied, or items
        // of this frame would still be there in the next.
        for (Render_context* c : {&UI_manager.main_context, &w.rows->own_context, &w.list_area->own_context})
            c->visible_items.clear();
    }
    // The average over the whole run, since the count is never reset inside the loop.
    state.counters["items_per_frame"] =
        static_cast<double>(sink.drawn) / static_cast<double>(state.iterations());
    end_bench_window_world();
}
BENCHMARK(BM_ui_frame_scroll_areas_1000_rows)->Unit(benchmark::kMicrosecond);

// One item more, and the list box builds its buttons again at its next draw.
void BM_listbox_1000_rebuild_after_add(benchmark::State& state) {
    static qorFont font = bench_font();
    start_bench_window_world(font);
    // This benchmark reports time only, so it uses the sink that doesn't count.
    static No_draw_item_sink nothing;
    set_draw_item_sink(nothing);
    Bench_window w = build_bench_window();
    Render_context context;
    for (auto _ : state) {
        w.list->add_item(qorString("One more"));
        float depth = 0.0f;
        w.list->update_meshes(context, depth, 0.0f, 0.0f, 1.0f, 0.75f);
        benchmark::DoNotOptimize(depth);
        state.PauseTiming();
        // Removes the item just added, which is the last one, so every timed round starts again
        // with 1000 items. The pause keeps the removal out of the time.
        w.list->remove_item(static_cast<int>(w.list->items.size()) - 1);
        state.ResumeTiming();
    }
    end_bench_window_world();
}
BENCHMARK(BM_listbox_1000_rebuild_after_add)->Unit(benchmark::kMillisecond);

} // namespace

// ---- a sortable table of 1000 rows

namespace {

// Five typed columns filled with values that sort differently by each column.
qorTable_widget* build_bench_table(qorContainer_widget& root) {
    // These pieces belong to the table alone and are not in set_up_bench_resources. They are
    // registered before the table is made, and that function must have run earlier, because it
    // clears the manager.
    for (const char* name :
         {"mp_frame_a_h", "mp_frame_a_v", "white_plane", "mp_table_arrow_up", "mp_table_arrow_down"})
        add_bench_piece(name, 0.02f, 0.02f);
    auto* table = new qorTable_widget(qorString("servers"));
    table->set_text_size(0.02f, 0.02f);
    table->set_text_flags(0x10);
    // The column widths add up to 1.0. The order of these calls also fixes the order and the types
    // of the cells added to each row below.
    table->add_column(qorString("Name"), cell_string, 0.4f);
    table->add_column(qorString("Ping"), cell_int, 0.15f);
    table->add_column(qorString("Open"), cell_bool, 0.1f);
    table->add_column(qorString("Id"), cell_uint64, 0.17f);
    table->add_column(qorString("Players"), cell_player_count, 0.18f);
    root.add_child(table);
    table->set_position(0.05f, 0.05f);
    table->set_size(0.9f, 0.6f);
    for (int i = 0; i < 1000; ++i) {
        qorTable_row* row = table->add_row();
        // 7919 shares no factor with 1000, so the keys are the numbers 0 to 999, each once, in
        // mixed order: rows 0, 1 and 2 get 0, 919 and 838.
        const int key = (i * 7919) % 1000;
        // Cells are added in column order, and each cast must name the type of the column whose
        // turn it is; a static_cast does not check this. Every third name starts with a small
        // letter, so the names also differ in case: row 3 is "server 757".
        static_cast<qorTable_string_cell*>(table->add_cell_to_row(*row))->value =
            qorString((std::string(i % 3 ? "Server " : "server ") + std::to_string(key)).c_str());
        // Each value from 0 to 499 turns up twice, so sorting by this column meets equal cells.
        static_cast<qorTable_int_cell*>(table->add_cell_to_row(*row))->value = (i * 31) % 500;
        static_cast<qorTable_bool_cell*>(table->add_cell_to_row(*row))->value = i % 2;
        // The factor puts i % 5 above the low 32 bits, so most ids don't fit in 32 bits. Row 6 has
        // 1 in the upper half and its key, 514, in the lower.
        static_cast<qorTable_uint64_cell*>(table->add_cell_to_row(*row))->value =
            0x100000000ull * (i % 5) + key;
        auto* players = static_cast<qorTable_player_count_cell*>(table->add_cell_to_row(*row));
        players->players = i % 64;
        players->maximum = 64;
        // Runs when all the values of the row are set, since the shown text is made from them. The
        // cast relies on every child of a row being a table cell.
        for (qorWidget_base* cell : row->children)
            cell->set_text(static_cast<qorTable_cell*>(cell)->cell_text());
    }
    // Called once, after the last row, not for each row.
    table->build();
    return table;
}

// A UI frame over the table: a mouse move, a wheel notch, the update and the draw (to no device).
void BM_ui_frame_table_1000_rows(benchmark::State& state) {
    static qorFont font = bench_font();
    start_bench_window_world(font);
    static Counting_sink sink;
    set_draw_item_sink(sink);
    auto* root = new qorPopup(qorString("bench"));
    root->set_size(1.0f, 0.75f);
    UI_manager.add_root(root);
    qorTable_widget* table = build_bench_table(*root);
    int frame = 0;
    // Cleared after the table is built, so that only items from the timed frames are counted.
    sink.drawn = 0;
    for (auto _ : state) {
        ++frame;
        UI_manager.mouse_x = 0.3f;
        // The small change in height makes each frame a real mouse move, while the point stays
        // inside the table, which spans 0.05 to 0.65 in height.
        UI_manager.mouse_y = 0.3f + 0.0001f * static_cast<float>(frame % 100);
        UI_manager.send_move();
        // The direction turns every 20 frames, so the notches of 40 frames cancel out and the
        // table keeps moving back and forth.
        table->scroll_by_wheel(frame % 40 < 20 ? -120.0f : 120.0f);
        root->update();
        UI_manager.render();
        // The rows are drawn into the scroll area's own context, so it is emptied together with
        // the main one.
        for (Render_context* c : {&UI_manager.main_context, &table->scroll_area->own_context})
            c->visible_items.clear();
    }
    state.counters["items_per_frame"] =
        static_cast<double>(sink.drawn) / static_cast<double>(state.iterations());
    end_bench_window_world();
}
BENCHMARK(BM_ui_frame_table_1000_rows)->Unit(benchmark::kMicrosecond);

// A header click on the name column: the exchange sort of 1000 rows (each click reverses the order, so
// every one sorts in full) and the re-stacking.
void BM_table_1000_rows_header_sort(benchmark::State& state) {
    static qorFont font = bench_font();
    start_bench_window_world(font);
    static No_draw_item_sink nothing;
    set_draw_item_sink(nothing);
    auto* root = new qorPopup(qorString("bench"));
    root->set_size(1.0f, 0.75f);
    UI_manager.add_root(root);
    // Built once, outside the loop. The order one click leaves behind is what the next click
    // starts from.
    qorTable_widget* table = build_bench_table(*root);
    for (auto _ : state) {
        // Column 0 holds the names, so the rows are compared as strings.
        table->sort_by_column(0);
        benchmark::DoNotOptimize(table->rows.front());
    }
    end_bench_window_world();
}
BENCHMARK(BM_table_1000_rows_header_sort)->Unit(benchmark::kMillisecond);

} // namespace
