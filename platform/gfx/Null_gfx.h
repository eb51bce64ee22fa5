// A graphics system without a GPU: the back buffer is an image in memory, every call goes to a journal,
// failures happen when the owner asks for them, and the one-thread-at-a-time rule of a GL context is
// checked (a breach is counted, not hidden).
#pragma once

#include "platform/gfx/Gfx.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class Null_gfx_system;

class Null_gfx_font : public Gfx_font {
  public:
    // live_objects counts the device's living objects; it may outlive the device.
    Null_gfx_font(Null_gfx_system& system, std::shared_ptr<int> live_objects);
    ~Null_gfx_font() override;
    // Journal line "text X Y AARRGGBB <text>"; every character is 6 pixels wide.
    int draw_text(int x, int y, std::uint32_t colour, std::string_view text) override;
    int text_width(std::string_view text) override { return 6 * static_cast<int>(text.size()); }
    int line_height() const override { return 12; }

  private:
    Null_gfx_system& system_;
    std::shared_ptr<int> live_objects_;
};

class Null_gfx_device : public Gfx_device {
  public:
    // A full-screen request makes the window full screen, as a real device does.
    Null_gfx_device(Null_gfx_system& system, Window& window, const Gfx_present_params& params);
    ~Null_gfx_device() override;

    void make_current() override;
    void release_current() override;
    Gfx_status test_cooperative_level() override;
    Gfx_status reset(const Gfx_present_params& params) override;
    Gfx_status begin_scene() override;
    Gfx_status end_scene() override;
    Gfx_status clear(unsigned flags, std::uint32_t colour, float depth, std::uint32_t stencil) override;
    Gfx_status set_viewport(const Gfx_viewport& viewport) override;
    void unbind_texture(int stage) override;
    void unbind_shaders() override;
    void unbind_vertex_input() override;
    Gfx_status present() override;
    Gfx_surface_desc back_buffer_desc() const override;
    const Gfx_caps& caps() const override { return caps_; }
    Gfx_status read_back_buffer(Gfx_image& image) override;
    std::unique_ptr<Gfx_font> create_font(const char* face, int points, bool bold) override;
    int live_object_count() const override { return *live_objects_; }
    // Whether the system writes calls down; what is made for this device follows it.
    bool journal_enabled() const;

    Gfx_present_params params;
    Gfx_image back_buffer; // read it through read_back_buffer: a whole clear is made on reading
    Gfx_viewport viewport;
    int presents = 0;

  private:
    void check_thread(); // counts a call from a thread the device is not bound to
    void apply_window_mode(const Gfx_present_params& p);
    void fill(int x0, int y0, int x1, int y1, const std::uint8_t px[4]);
    // Clears are made when something reads the buffer: the last whole clear, then the partial ones
    // after it in their order.
    void fill_pending();

    struct Pending_rect {
        int x0, y0, x1, y1;
        std::uint8_t px[4];
    };
    bool fill_pending_ = false;
    std::uint8_t pending_fill_[4] = {};
    std::vector<Pending_rect> pending_rects_;

    Null_gfx_system& system_;
    Window& window_;
    Gfx_caps caps_;
    std::shared_ptr<int> live_objects_ = std::make_shared<int>(0);
    std::thread::id bound_thread_;
};

class Null_gfx_system : public Gfx_system {
  public:
    // One adapter with a hardware device: a windowed combination and two full-screen ones (32 and
    // 16 bits), multisampling 0, 2, 4 and 8, depth formats D24S8, D24X8 and D16.
    Null_gfx_system();

    const std::vector<Gfx_adapter_info>& adapters() const override { return adapter_list; }
    Gfx_status current_display_mode(int adapter, Gfx_display_mode& mode) const override;
    std::unique_ptr<Gfx_device> create_device(int adapter, Gfx_device_type type, Window& window,
                                              Gfx_vertex_processing processing,
                                              const Gfx_present_params& params, Gfx_status& status) override;

    void log(const std::string& line);
    std::vector<std::string> take_journal();
    // Off: calls are answered, not written down (a long run with no reader of the journal).
    std::atomic<bool> journal_enabled{true};
    // Off: the back buffer holds no pixels (a headless run, where nobody sees them; the largest window
    // the options allow would take a gigabyte), and a read of it gives an empty picture.
    std::atomic<bool> keeps_pixels{true};
    // Journal lines that start with prefix, in order, without taking them.
    std::vector<std::string> journal_lines(const std::string& prefix) const;

    std::vector<Gfx_adapter_info> adapter_list;
    Gfx_display_mode desktop{1920, 1080, 60, Gfx_format::x8r8g8b8};

    // Failures on request. Each creation or reset takes the front result of its list while it is not
    // empty (ok included); present and the cooperative-level test answer the set status.
    std::deque<Gfx_status> create_results;
    bool refuse_multisampling = false; // creation with a multisample type fails with not_available
    std::deque<Gfx_status> reset_results;
    Gfx_status cooperative_level = Gfx_status::ok;
    Gfx_status present_result = Gfx_status::ok;
    Gfx_status begin_scene_result = Gfx_status::ok;

    std::atomic<int> thread_breaches{0}; // device calls from a thread other than the bound one
    Null_gfx_device* last_device = nullptr;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> journal_;
};

} // namespace platform
