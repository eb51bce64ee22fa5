// One frame of input: the UI input step over a full buffer of 1024 mouse events into a widget tree,
// then the input devices' update.
#include "platform/window/Null_window.h"
#include "program/src/driver/Ui_input_source.h"
#include "program/src/shell/qorInput_manager.h"
#include "qor/ui/qorUI_manager.h"
#include "qor/ui/qorWidget_base.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A widget of a small tree: a hit test on the cursor, then its children.
class Tree_widget : public qorWidget_base {
  public:
    Tree_widget(const qorUI_manager& ui, float x, float y, float size, int depth);

    // Resets the whole subtree, since on_mouse may have marked widgets at any level.
    void clear_events() override {
        events_ = 0;
        for (auto& c : children_)
            c->clear_events();
    }
    int get_widget_type() const override { return 0; }
    bool on_mouse(std::uint32_t events) override;
    void update() override {
        timer_ += 1;
        for (auto& c : children_)
            c->update();
    }

  private:
    // Held by reference, so on_mouse tests the cursor as it stands at the time of the call.
    const qorUI_manager& ui_;
    float x_, y_, size_;
    unsigned events_ = 0;
    int timer_ = 0;
    std::vector<std::unique_ptr<Tree_widget>> children_;
};

// Lays eight children out as two rows of four squares, each a quarter of the parent's side. The
// rows start half a side apart, so a cursor between them hits the parent but no child. In the root
// of size 1, child 5 sits at (0.25, 0.5) with side 0.25.
Tree_widget::Tree_widget(const qorUI_manager& ui, float x, float y, float size, int depth)
    : ui_(ui), x_(x), y_(y), size_(size) {
    if (depth == 0) return;
    for (int i = 0; i < 8; ++i)
        children_.push_back(std::make_unique<Tree_widget>(ui, x + static_cast<float>(i % 4) * size / 4,
                                                          y + static_cast<float>(i / 4) * size / 2, size / 4,
                                                          depth - 1));
}

// A miss ends the descent: children lie inside their parent's square, so none of them could be
// hit. The upper bounds are exclusive, which keeps two neighbours from both claiming a shared
// edge.
bool Tree_widget::on_mouse(std::uint32_t events) {
    const bool inside =
        ui_.mouse_x >= x_ && ui_.mouse_x < x_ + size_ && ui_.mouse_y >= y_ && ui_.mouse_y < y_ + size_;
    if (!inside) return false;
    events_ |= events;
    for (auto& c : children_)
        c->on_mouse(events);
    return false;
}

void BM_input_frame_full_mouse_buffer(benchmark::State& state) {
    // Declared first so that it is destroyed last, after the window and the input manager that use
    // it.
    platform::Null_window_system windows;
    platform::Window_desc desc;
    desc.client_width = 1280;
    desc.client_height = 720;
    std::unique_ptr<platform::Window> window = windows.create_window(desc);
    qorInput_manager input;
    input.create_devices(&windows.input());
    windows.input().gamepad_connected = true;
    Shell_ui_input_source source(input, window.get());
    qorUI_manager& ui = UI_manager;
    ui.clear_screen();
    ui.add_root(new Tree_widget(ui, 0, 0, 1.0f, 3)); // 1 + 8 + 64 + 512 widgets

    // 1024 records: moves of x and y, with a left click every 16 records.
    std::vector<platform::Window_event> events;
    int records = 0;
    // Eight events make 15 records: seven moves of two and one button change. After 68 such groups
    // there are 1020, and two more moves land exactly on 1024. Button changes alternate, starting
    // with a press, so the 68th is a release and the next pass starts with the button up.
    for (int i = 0; records < platform::mouse_buffer_size; ++i) {
        platform::Window_event e;
        if (i % 8 == 7) {
            e.kind = (i / 8) % 2 ? platform::Event_kind::mouse_up : platform::Event_kind::mouse_down;
            e.button = 1;
            records += 1;
        } else {
            e.kind = platform::Event_kind::mouse_move;
            e.x = 300 + i % 600;
            e.y = 200 + i % 300;
            e.dx = 1;
            e.dy = -1;
            records += 2;
        }
        events.push_back(e);
    }
    // Not reset between passes, so the repeated events get fresh, rising times.
    std::uint32_t time = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const platform::Window_event& e : events)
            windows.input().feed(e, ++time);
        Clocks[application_clock] += 1600;
        state.ResumeTiming();
        ui.update_input(source, 0.016f);
        input.update(0.016f);
        benchmark::DoNotOptimize(input.mouse_smoothed_x);
    }
    ui.clear_screen();
    input.release_devices();
}
BENCHMARK(BM_input_frame_full_mouse_buffer)->Unit(benchmark::kMicrosecond);

} // namespace
