// A module presentation whose load event makes 201 overlays of mixed kinds (texts, sliders, images,
// buttons, and a scrolled text holding 20 more) and whose frame event changes ten of them each frame:
// the show itself, and a frame (the runtime's frame step, the UI update and the drawing walk into a
// render context with no renderer attached).
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/script/Opcodes.h"
#include "qor/core/App_globals.h"
#include "qor/core/qorClock.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The presentation's triggers and parameters are the module's; module meshes are small squares.
struct Bench_presentation_host : Null_presentation_host {
    // The table holds one presentation, so 0 is the only valid p.
    void fire_event(int p, int event) override { presentation_table.presentations[p].triggers.fire(event); }
    // Parameters are numbered from 1 while their storage starts at 0, so n must be at least 1:
    // parameter 1 is element 0.
    void set_trigger_parameter(int n, std::int64_t v) override { trigger_parameters()[n - 1] = v; }
    // The id is ignored and each call makes a new mesh; the caller gets the raw pointer and the
    // host keeps no copy.
    qorMesh* create_module_mesh(int) override {
        auto* mesh = new qorMesh;
        mesh->add_rectangle({0, 0, 0, 0}, 0.05f, 0.05f, 0, 1, 1, 1, 0xffffffff);
        return mesh;
    }
};

using Block = std::vector<std::string>;

// Writes the opcode, the operand count and the operands, each with a space before it so that
// pieces can be joined as they are. The loop over {i, 0, 45} becomes the opcode, 3, then i, 0 and
// 45; a statement without operands ends in 0.
std::string statement(int op, std::initializer_list<std::int64_t> operands) {
    std::string s = " " + std::to_string(op) + " " + std::to_string(operands.size());
    for (std::int64_t v : operands)
        s += " " + std::to_string(v);
    return s;
}

// The statement count goes first, so it always matches the block: the load block starts with 13
// and the frame block with 6.
std::string block_text(const Block& block) {
    std::string text = " " + std::to_string(block.size());
    for (const std::string& s : block)
        text += s;
    return text;
}

// The two triggers in the module file's text form.
std::string trigger_text() {
    // In the frame block k becomes i times 18, that is 0, 18 and so on up to 162, which stays
    // below the 201 overlays made by the load block.
    const std::int64_t i = make_operand(tag_local_variable, 0), k = make_operand(tag_local_variable, 1);
    const std::int64_t ms = make_operand(tag_local_variable, 2), id = make_operand(tag_register, 1);
    // The first loop makes 45 x 4 = 180 overlays, the scrolled text is one more and the second
    // loop adds 20, which gives 201. Every add statement uses the same id register, so the
    // container must be set right after the scrolled text is added, before the second loop's adds.
    // The final -1 ends the nesting.
    const Block load = {statement(op_set_fixed_point_multiplier, {1000}),
                        statement(op_loop_range, {i, 0, 45}),
                        statement(op_add_text_overlay, {id, 0, 0}),
                        statement(op_add_slider_overlay, {id, 0, 100}),
                        statement(op_add_image_overlay, {id, 0}),
                        statement(op_add_button_overlay, {id, 0, 0}),
                        statement(op_try_end, {}),
                        statement(op_add_text_overlay, {id, 0, 0x2000}),
                        statement(op_set_current_container, {id}),
                        statement(op_loop_range, {i, 0, 20}),
                        statement(op_add_text_overlay, {id, 0, 0}),
                        statement(op_try_end, {}),
                        statement(op_set_current_container, {-1})};
    // Ten overlays a frame, 18 apart, get a colour from the elapsed milliseconds and their text again.
    const Block frame = {
        statement(op_store_trigger_parameter_1, {ms}), statement(op_loop_range, {i, 0, 10}),
        statement(op_multiply_of, {k, i, 18}),         statement(op_set_overlay_color, {k, ms}),
        statement(op_set_overlay_text, {k, 0}),        statement(op_try_end, {})};
    // Each block's text begins with a space, which keeps its count apart from the number in front
    // of it.
    return "2 -60.0" + block_text(load) + " -61.0" + block_text(frame);
}

// Construction fills global tables and pointers and destruction clears them, so two of these must
// not be alive at once.
struct Bench_presentation {
    Bench_presentation_host host;
    qorFont font;
    Render_context context;
    // Points at the window of the latest show; the destructor does not delete it but leaves it to
    // the UI manager's clearing of the screen.
    qorPopup* window = nullptr;
    Presentation_runtime runtime;

    Bench_presentation() {
        // Starts just after the space character; the glyphs from there on share the same box, so
        // layout cost does not depend on which letters a text has.
        for (int c = 33; c < font_direct_glyphs; ++c)
            font.glyphs[c] = {0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.5f};
        font.reference_width = font.reference_height = font.line_height = font.line_spacing = 1.0f;
        ui_font = &font;
        // The resource manager outlives this object, and the library may run a benchmark function
        // more than once, so the names are registered only the first time. The mesh tested for is
        // registered last, after the materials.
        if (!resource_manager.find_mesh("battle_track")) {
            for (const char* name :
                 {"default", "ui_font", "matte", "ui_font_background", "ui_font_outline"}) {
                qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
                material->name = name;
                resource_manager.register_resource(material, "core_materials", 0);
            }
            qorMesh* fallback = resource_manager.allocate_block<qorMesh>(1);
            fallback->name = "battle_track";
            fallback->add_rectangle({0, 0, 0, 0}, 0.02f, 0.02f, 0, 1, 1, 1, 0xffffffff);
            resource_manager.register_resource(fallback, "core_ui_meshes", 0);
        }
        presentation_table.count = 1;
        module_mesh_table.count = 1; // the image overlays' mesh id passes its check; the hook makes it
        presentation_table.presentations = std::make_unique<Presentation[]>(1);
        const std::string text = trigger_text();
        qorIO_text_stream stream;
        // The stream only points at the characters, so the text has to stay alive until the load
        // below is done.
        stream.buffer = text.c_str();
        presentation_table.presentations[0].triggers.load(stream, "Presentation bench");
        set_presentation_host(host);
        game_session().string_registers[0] = "A line of the almanac";
    }
    ~Bench_presentation() {
        // The screen goes first, while the host, the tables and the font that its widgets may use
        // are still in place.
        UI_manager.clear_screen();
        reset_presentation_host();
        presentation_table.presentations.reset();
        presentation_table.count = 0;
        module_mesh_table.count = 0;
        // The font is a member and dies with this object, so the global pointer must not keep its
        // address.
        ui_font = nullptr;
    }
    // Clears the previous window before making the next, so repeated shows do not pile up roots.
    // The same runtime is used again for each show.
    void show() {
        UI_manager.clear_screen();
        window = new qorPopup(qorString("bench"));
        window->set_size(1.0f, 0.75f);
        UI_manager.add_root(window);
        show_presentation_in_window(runtime, *window, 0, nullptr);
    }
};

// From the second iteration on, the time includes clearing away the previous show's window.
void BM_presentation_show_201_overlays(benchmark::State& state) {
    Bench_presentation bench;
    for (auto _ : state) {
        bench.show();
        benchmark::DoNotOptimize(bench.runtime.overlays.size());
    }
    // Lets a run be checked against the 201 in the benchmark's name.
    state.counters["overlays"] = static_cast<double>(bench.runtime.overlays.size());
}
BENCHMARK(BM_presentation_show_201_overlays)->Unit(benchmark::kMillisecond);

// The show happens once, before the loop, so only the frames are timed.
void BM_presentation_frame_ten_changes(benchmark::State& state) {
    Bench_presentation bench;
    bench.show();
    for (auto _ : state) {
        // Time advances by a fixed sixtieth of a unit, not by the real clock, so the steps are the
        // same however fast the loop runs.
        Clocks[application_clock] += ticks_per_unit / 60;
        // The script changes the overlays first, then the widgets update, then the meshes are
        // walked, so each frame's drawing sees that frame's changes.
        bench.runtime.run_frame();
        bench.window->update();
        // Depth and context start afresh, so every iteration's walk begins from the same state.
        float depth = 0.0f;
        bench.context.reset();
        bench.window->update_meshes(bench.context, depth, 0, 0, 1, 0.75f);
        benchmark::DoNotOptimize(depth);
    }
    state.counters["overlays"] = static_cast<double>(bench.runtime.overlays.size());
}
BENCHMARK(BM_presentation_frame_ten_changes)->Unit(benchmark::kMicrosecond);

} // namespace
