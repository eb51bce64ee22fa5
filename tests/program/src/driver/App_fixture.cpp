/*
 * Sets up and tears down an application object on null backends, and holds the helpers that frame
 * tests share. SetUp puts the program's globals back to a known start and parks a null graphics
 * system that the application's factory later collects. start_device then walks the start-up steps
 * in order, and the counters in Test_application record which device-object steps ran. TearDown
 * undoes the global links before the objects behind them are destroyed.
 */
#include "tests/program/src/driver/App_fixture.h"

#include "program/src/shell/Config.h"
#include "program/src/driver/Framework_timer.h"
#include "program/src/driver/Main_loop.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/Render_loop.h"
#include "program/src/shell/Render_sync.h"
#include "tests/support/Service_reset.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/qorThread.h"
#include "qor/render/Graphics_frame.h"
#include "qor/render/qorRender_device.h"

namespace {

// Holds the graphics system from SetUp until the factory collects it. The fixture's raw gfx
// pointer aims at the same object, so tests can read its journal after ownership has moved on.
std::unique_ptr<platform::Null_gfx_system> next_gfx;

// Hands the parked system out once; a second call before the next SetUp reports failed and returns
// null. The status must be set before the move, which empties next_gfx.
std::unique_ptr<platform::Gfx_system> take_null_gfx(platform::Window_system&, platform::Gfx_status& status) {
    status = next_gfx ? platform::Gfx_status::ok : platform::Gfx_status::failed;
    return std::move(next_gfx);
}

} // namespace

qorResult Test_application::init_device_objects() {
    ++inits;
    if (init_result >= 0) {
        font.init_device_objects(*device);
        render_device.device = &render_state;
    }
    return init_result;
}

qorResult Test_application::restore_device_objects() {
    ++restores;
    restore_threads.push_back(current_thread_id());
    return restore_result;
}

qorResult Test_application::invalidate_device_objects() {
    ++invalidates;
    return invalidate_result;
}

qorResult Test_application::delete_device_objects() {
    ++deletes;
    font.delete_device_objects();
    // Cleared only while it still points at this object's state, so a device installed by someone
    // else stays in place.
    if (render_device.device == &render_state) render_device.device = nullptr;
    return 0;
}

qorResult Test_application::final_cleanup() {
    ++cleanups;
    return 0;
}

qorResult Test_application::render() {
    return draws_frames ? game_render(*this) : result_ok;
}

void Application_test::SetUp() {
    config.reset_to_defaults();
    config.display_width = config.display_height = 0; // as a first start writes it: the desktop's size
    module_settings.screenshot_format = 0;
    reset_program_services();
    render_command_queue.clear();
    render_command_error_text.clear();
    render_thread_enabled = false;
    reset_render_events();
    error_already_shown = false;
    drawn_frame_count = 0;
    multisample_clear_count = 0;
    scene_open = false;
    effects_enabled = false;
    debug_text_stream.clear();
    debug_text_shown_stream.clear();
    clear_device_reset_request();
    reset_screenshot_counter();
    render_wait_timeout_ms = 5000;
    performance_ratio = 1.0f;
    framework_timer.reset();
    Engine_log.reset();
    platform::set_message_box_backend(&boxes);

    next_gfx = std::make_unique<platform::Null_gfx_system>();
    gfx = next_gfx.get();
    app = std::make_unique<Test_application>();
    app->window_system = &windows;
    app->gfx_factory = take_null_gfx;
    app->reset_settle_ms = 0;
}

void Application_test::TearDown() {
    // Stopped first, while the application the thread may be drawing with still exists.
    stop_render_thread();
    // render_state is a member of the application, so the global pointer would dangle after the
    // reset below.
    if (app && render_device.device == &app->render_state) render_device.device = nullptr;
    app.reset();
    // Still filled when the test never reached create_direct3d.
    next_gfx.reset();
    render_thread_enabled = false;
    render_command_queue.clear();
    platform::set_message_box_backend(nullptr);
}

void Application_test::start_device() {
    ASSERT_EQ(app->create_direct3d(), 0);
    ASSERT_EQ(app->create_window(), 0);
    ASSERT_EQ(app->choose_initial_settings(), 0);
    ASSERT_EQ(app->initialize_3d_environment(), 0);
    ASSERT_NE(app->device, nullptr);
}

std::string Application_test::log_text() const {
    return Engine_log.buffer.c_str();
}

One_colour_frame::One_colour_frame() {
    stages_.draw = [this](Render_context&) {
        // Read once, because another thread may change the atomic colour between the test for 0
        // and the clear.
        const std::uint32_t c = colour;
        if (c != 0 && application && application->device)
            application->device->clear(platform::clear_target, c, 1.0f, 0);
    };
    graphics_frame.reset();
    graphics_frame.set_stages(stages_);
    graphics_frame.add_render_context(context_);
}

// Runs before context_ and stages_ are destroyed, so the global frame lets go of them while they
// still exist.
One_colour_frame::~One_colour_frame() {
    graphics_frame.reset();
}

bool has_line(const std::vector<std::string>& journal, const std::string& prefix) {
    return count_lines(journal, prefix) > 0;
}

int count_lines(const std::vector<std::string>& journal, const std::string& prefix) {
    int n = 0;
    // The comparison starts at position 0, so "reset" counts "reset 800x600" but not a line with
    // the word further in. A line shorter than the prefix does not match, and an empty prefix
    // counts every line.
    for (const std::string& line : journal)
        if (line.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

Render_target_probe::Render_target_probe() {
    for (int i = 0; i < 2; ++i) {
        targets[i].kind = texture_kind_render_target;
        targets[i].format = platform::tf_a8r8g8b8;
        targets[i].width = targets[i].height = i == 0 ? 128 : 64;
    }
    texture_device = this;
}

Render_target_probe::~Render_target_probe() {
    // Released while texture_device still points at this probe, and before its base class is
    // destroyed.
    for (qorTexture& target : targets)
        target.release_device_objects();
    texture_device = nullptr;
}

platform::Gfx_status Render_target_probe::create_render_texture(platform::Gfx_texture_type type,
                                                                platform::Gfx_texture_format format,
                                                                int width, int height, bool auto_mipmaps,
                                                                std::unique_ptr<platform::Gfx_texture>& out) {
    // Noted before on_create runs, so a callback that looks at creating_thread already sees the
    // current thread.
    creating_thread = current_thread_id();
    if (on_create) on_create(width);
    return Null_texture_device::create_render_texture(type, format, width, height, auto_mipmaps, out);
}
