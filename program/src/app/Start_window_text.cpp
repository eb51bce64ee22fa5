#include "program/src/app/Start_window_text.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/CD3DApplication.h"
#include "program/src/shell/Shell_services.h"
#include "qor/render/Render_context.h"
#include "qor/render/Text_mesh.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"

#include <memory>

namespace {

struct Start_text {
    void (*window_step)(float dt) = nullptr; // the start window's own step, run first
    void (*delete_windows)() = nullptr;
    Render_context context;
    std::unique_ptr<qorMeta_mesh> title, line;
    qorString built_title, built_line;
};

Start_text& start_text() {
    static Start_text text;
    return text;
}

// The UI's view: x from 0 to 1 across the screen, y from 0 at the bottom to 0.75 at the top.
void set_up_view(Render_context& c, int width, int height) {
    c.viewport = {0, 0, width, height, 0.0f, 1.0f};
    c.flags = context_clear_depth | context_draw_last;
    c.fixed_lighting = 1;
    qorCamera& camera = c.camera;
    camera.perspective = 0;
    camera.left = -0.5f;
    camera.right = 0.5f;
    camera.bottom = -0.375f;
    camera.top = 0.375f;
    camera.near = 1.0f;
    camera.far = 100.0f;
    camera.frame = qorFrame{};
    camera.frame.o = {0.5f, 0.375f, 10.0f, 1.0f};
    camera.update_frustum();
}

void build(std::unique_ptr<qorMeta_mesh>& mesh, qorString& built, const qorString& text, float size,
           float y) {
    if (mesh && built == text) return;
    if (!mesh) mesh = std::make_unique<qorMeta_mesh>();
    float extent[2] = {};
    qorFont::build_text_mesh(*ui_font, extent, size, size, qorVector{0.0f, y, 0.0f, 1.0f}, 0.05f, 0.95f, text,
                             *mesh, 0xFFFFFFFF, text_centred | text_wrap);
    built = text;
}

void update_with_text(float dt) {
    Start_text& s = start_text();
    if (s.window_step) s.window_step(dt);
    if (!ui_font || !application) return;
    const platform::Gfx_surface_desc& screen = application->back_buffer_desc;
    if (screen.width <= 0 || screen.height <= 0) return;
    set_up_view(s.context, screen.width, screen.height);
    build(s.title, s.built_title, current_module_name, 0.06f, 0.62f);
    build(s.line, s.built_line, language_string_table.get_text("ui_module_welcome"), 0.025f, 0.54f);
    const qorFrame at;
    s.title->render(s.context, at);
    s.line->render(s.context, at);
}

void delete_with_text() {
    Start_text& s = start_text();
    delete_start_window_text();
    if (s.delete_windows) s.delete_windows();
}

} // namespace

void install_start_window_text() {
    Start_text& s = start_text();
    if (ui_service.update_current_window != update_with_text)
        s.window_step = ui_service.update_current_window;
    ui_service.update_current_window = update_with_text;
    if (ui_service.delete_all_windows != delete_with_text) s.delete_windows = ui_service.delete_all_windows;
    ui_service.delete_all_windows = delete_with_text;
}

void delete_start_window_text() {
    Start_text& s = start_text();
    // The meshes go while their material still exists.
    s.context.reset_after_frame();
    s.title.reset();
    s.line.reset();
    s.built_title.clear();
    s.built_line.clear();
}
