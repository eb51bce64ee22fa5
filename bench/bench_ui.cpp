// A UI frame over many unchanged widgets: the per-frame update (tooltip timer, finished animations)
// and the drawing walk into a render context with no renderer attached.
#include "qor/render/Render_context.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/ui/qorWidget_base.h"

#include <benchmark/benchmark.h>

#include <memory>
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
