// Text meshes: laying out a screen of typical texts in the bundled font, and reading the bundled
// font_data.xml.
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string generated = SORV_GENERATED_DIR;

// Loads the font on first use and keeps it, so the layout benchmark parses the file once, outside
// its timed loop.
qorFont& bundled_font() {
    static qorFont font = [] {
        qorFont f;
        load_font_data(f, "", "none.xml", (generated + "/Data/font_data.xml").c_str());
        return f;
    }();
    return font;
}

// What one screen shows: menu entries, a wrapped paragraph, a few labels with numbers and accents.
const char* const screen[] = {
    "Start a new campaign",
    "Continue the last game",
    "Options",
    "Quit",
    "The ferry at Duzeza has not run since the spring floods. Reed cutters wait on both banks, and the "
    "salt wanderers ask a toll of every traveller who tries the ford at low water.",
    "Gold: 1250\tRenown: 37\tMorale: 84%",
    "Ilvara's band - 24 riders, 11 archers",
    "Kaptan Şükrü Öztürk, Ђорђе, Жанна",
    "Party size: 57 / 80",
    "Press Space to continue",
};

void BM_lay_out_screen(benchmark::State& state) {
    const qorFont& font = bundled_font();
    qorMesh mesh;
    std::int64_t glyphs = 0;
    for (auto _ : state) {
        for (const char* text : screen) {
            // One mesh serves all texts. Clearing it first makes the vertex count below belong to
            // this text alone and lets the mesh be used again.
            mesh.clear_geometry();
            // A new box for every text, so nothing carries over from the one before. Lines may run
            // from 0.05 to 0.95, a width of 0.9, before they wrap.
            Text_layout_box box;
            box.size_x = box.size_y = 0.025f;
            box.y = 0.9f;
            box.left = 0.05f;
            box.right = 0.95f;
            box.flags = text_wrap;
            const Text_extent e = lay_out_text(font, qorString(text), box, mesh);
            benchmark::DoNotOptimize(e);
            // Each glyph is a quad of four vertices, so 40 vertices count as 10 glyphs.
            glyphs += static_cast<std::int64_t>(mesh.get_vertices().size() / 4);
        }
    }
    // kIsRate divides the total by the elapsed time.
    state.counters["glyphs_per_second"] =
        benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_lay_out_screen);

void BM_read_bundled_font(benchmark::State& state) {
    for (auto _ : state) {
        // A new font for each pass, so every read starts from an empty one; its construction and
        // destruction are timed too.
        qorFont font;
        load_font_data(font, "", "none.xml", (generated + "/Data/font_data.xml").c_str());
        benchmark::DoNotOptimize(font.glyphs[65]);
    }
}
BENCHMARK(BM_read_bundled_font);

} // namespace
