/*
 * Runs device calls against a byte image and a list of text lines. The system creates the device
 * and the device creates fonts; both keep a reference to the system, so it has to outlive them.
 * Scripted results, the breach counter and the journal live in the system. A colour clear only
 * queues work, which reaches the pixels when read_back_buffer asks for them or the queue fills up.
 * The constructing thread holds the device at first; another takes it over with release_current on
 * the old thread, then make_current on the new one.
 */
#include "platform/gfx/Null_gfx.h"

#include "platform/window/Window.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// Partial clears waiting for a reader before they are made at once.
constexpr std::size_t max_pending_rects = 64;

// The fixed width keeps journal lines comparable: 0xff gives "000000ff".
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// Gives, for example, "1280x720 ms4 fullscreen vsync buffers1"; an interval other than one adds no
// word.
std::string params_text(const Gfx_present_params& p) {
    return std::to_string(p.back_buffer_width) + "x" + std::to_string(p.back_buffer_height) + " ms" +
           std::to_string(p.multisample_type) + " " + (p.windowed ? "windowed" : "fullscreen") +
           (p.present_interval == Gfx_present_interval::one ? " vsync" : "") + " buffers" +
           std::to_string(p.back_buffer_count);
}

// Negative sizes become zero and leave an empty image. The width is widened before multiplying, so
// a large size does not overflow int: 1920 by 1080 needs 8294400 bytes. assign zeroes the old
// pixels too, so nothing survives a resize.
void size_image(Gfx_image& image, int width, int height) {
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
}

// An empty list means success, so an owner queues results only up to the last failure it wants:
// {ok, failed} lets the first call through, fails the second and lets the third through.
Gfx_status take_front(std::deque<Gfx_status>& results) {
    if (results.empty()) return Gfx_status::ok;
    const Gfx_status s = results.front();
    results.pop_front();
    return s;
}

} // namespace

// The counter is shared with the device, so a font destroyed after its device still has a valid
// int to decrement.
Null_gfx_font::Null_gfx_font(Null_gfx_system& system, std::shared_ptr<int> live_objects)
    : system_(system), live_objects_(std::move(live_objects)) {
    ++*live_objects_;
}

Null_gfx_font::~Null_gfx_font() {
    --*live_objects_;
}

int Null_gfx_font::draw_text(int x, int y, std::uint32_t colour, std::string_view text) {
    system_.log("text " + std::to_string(x) + " " + std::to_string(y) + " " + hex(colour) + " " +
                std::string(text));
    // The position after the text: x 10 and three characters give 10 + 18 = 28.
    return x + text_width(text);
}

Null_gfx_device::Null_gfx_device(Null_gfx_system& system, Window& window, const Gfx_present_params& p)
    : params(p), system_(system), window_(window), bound_thread_(std::this_thread::get_id()) {
    apply_window_mode(p);
    caps_.vertex_shader_version = 0x300;
    caps_.pixel_shader_version = 0x300;
    caps_.max_streams = 16;
    caps_.stream_offset = true;
    caps_.max_texture_size = 8192;
    caps_.max_samples = 8;
    caps_.pixel_shader_temporaries = 32;
    caps_.arbitrary_swizzle = caps_.gradient_instructions = caps_.predication = true;
    caps_.no_dependent_read_limit = caps_.no_texture_instruction_limit = true;
    // keeps_pixels is read when the image is sized, here and in reset, so switching it later waits
    // for the next reset. Without pixels the image is 0 by 0, while params and viewport keep the
    // requested size.
    size_image(back_buffer, system_.keeps_pixels ? p.back_buffer_width : 0,
               system_.keeps_pixels ? p.back_buffer_height : 0);
    viewport.width = p.back_buffer_width;
    viewport.height = p.back_buffer_height;
}

Null_gfx_device::~Null_gfx_device() {
    system_.log("destroy_device");
    if (!params.windowed) window_.set_fullscreen(false, nullptr);
    // A newer device may already have taken the slot, so the pointer is cleared only if it is this
    // one.
    if (system_.last_device == this) system_.last_device = nullptr;
}

void Null_gfx_device::apply_window_mode(const Gfx_present_params& p) {
    if (p.windowed) {
        // A window that is not full screen is left alone, so a windowed request causes no needless
        // mode change.
        if (window_.is_fullscreen()) window_.set_fullscreen(false, nullptr);
        return;
    }
    // Only r5g6b5 asks for a 16-bit mode; other formats give 32.
    const Display_mode mode{p.back_buffer_width, p.back_buffer_height, p.fullscreen_refresh_rate,
                            p.back_buffer_format == Gfx_format::r5g6b5 ? 16 : 32};
    window_.set_fullscreen(true, &mode);
}

// After release_current the bound id is the empty one, which no running thread has, so each
// checked call before the next make_current counts as a breach. The call itself still goes ahead.
void Null_gfx_device::check_thread() {
    if (bound_thread_ != std::this_thread::get_id()) ++system_.thread_breaches;
}

// Taking the device while another thread still holds it counts one breach, then the binding moves
// anyway. An unbound device, or one this thread already holds, is taken without a count.
void Null_gfx_device::make_current() {
    if (bound_thread_ != std::thread::id() && bound_thread_ != std::this_thread::get_id())
        ++system_.thread_breaches;
    bound_thread_ = std::this_thread::get_id();
}

void Null_gfx_device::release_current() {
    // The check has to precede the unbinding, or every release would count as a breach. A release
    // from the wrong thread is counted and still unbinds.
    check_thread();
    bound_thread_ = std::thread::id();
}

Gfx_status Null_gfx_device::test_cooperative_level() {
    check_thread();
    return system_.cooperative_level;
}

Gfx_status Null_gfx_device::reset(const Gfx_present_params& p) {
    check_thread();
    const Gfx_status s = take_front(system_.reset_results);
    system_.log("reset " + params_text(p) + (s == Gfx_status::ok ? "" : " failed"));
    // A failed reset stops before anything changes: window, params, pixels and waiting clears stay
    // as they were.
    if (s != Gfx_status::ok) return s;
    apply_window_mode(p);
    params = p;
    // Waiting clears are dropped before the image is resized: their rectangles were clipped to the
    // old size and could reach past the end of a smaller buffer.
    fill_pending_ = false;
    pending_rects_.clear();
    size_image(back_buffer, system_.keeps_pixels ? p.back_buffer_width : 0,
               system_.keeps_pixels ? p.back_buffer_height : 0);
    // Success ends a device_not_reset state; any other level the owner set stays in force.
    if (system_.cooperative_level == Gfx_status::device_not_reset) system_.cooperative_level = Gfx_status::ok;
    return s;
}

Gfx_status Null_gfx_device::begin_scene() {
    check_thread();
    system_.log("begin_scene");
    // A standing answer, repeated until the owner changes it, unlike the queued results of reset.
    return system_.begin_scene_result;
}

Gfx_status Null_gfx_device::end_scene() {
    check_thread();
    system_.log("end_scene");
    return Gfx_status::ok;
}

Gfx_status Null_gfx_device::clear(unsigned flags, std::uint32_t colour, float depth, std::uint32_t stencil) {
    check_thread();
    char text[96];
    std::snprintf(text, sizeof text, "clear %u %08x %g %u", flags, colour, static_cast<double>(depth),
                  stencil);
    system_.log(text);
    // Only the colour target has storage; depth and stencil clears end with their journal line.
    if (flags & clear_target) {
        // The colour is AARRGGBB and the image holds R, G, B, A bytes: 0xFF204080 becomes 20 40 80
        // FF.
        const std::uint8_t px[4] = {std::uint8_t(colour >> 16), std::uint8_t(colour >> 8),
                                    std::uint8_t(colour), std::uint8_t(colour >> 24)};
        // Each edge is clipped to the image, so x -50 with width 100 covers 0 to 50. With an empty
        // image all four edges are 0, which takes the whole-buffer branch and later fills nothing.
        const int x0 = std::clamp(viewport.x, 0, back_buffer.width);
        const int y0 = std::clamp(viewport.y, 0, back_buffer.height);
        const int x1 = std::clamp(viewport.x + viewport.width, 0, back_buffer.width);
        const int y1 = std::clamp(viewport.y + viewport.height, 0, back_buffer.height);
        if (x0 == 0 && y0 == 0 && x1 == back_buffer.width && y1 == back_buffer.height) {
            // An idle headless frame clears the whole buffer and nothing reads it: the fill waits for a
            // reader, and covers every partial clear before it.
            std::copy(px, px + 4, pending_fill_);
            fill_pending_ = true;
            pending_rects_.clear();
        } else if (x0 < x1 && y0 < y1) {
            // So do the partial clears after it (a view's, or a target's this device draws in place of
            // the texture); a long run of them without a whole clear is made now and then.
            Pending_rect rect{x0, y0, x1, y1, {px[0], px[1], px[2], px[3]}};
            pending_rects_.push_back(rect);
            // The 64th waiting rectangle has them all made at once, which bounds the memory the
            // list can take.
            if (pending_rects_.size() >= max_pending_rects) fill_pending();
        }
    }
    return Gfx_status::ok;
}

// x1 and y1 are excluded. The corners must already lie inside the image, since nothing is clipped
// here; clear queues only rectangles that do.
void Null_gfx_device::fill(int x0, int y0, int x1, int y1, const std::uint8_t px[4]) {
    if (x0 >= x1 || y0 >= y1) return;
    // Start of the rectangle in row y: with width 640, x0 10 and y 2 the byte offset is (1280 +
    // 10) * 4 = 5160.
    const auto row = [&](int y) {
        return back_buffer.rgba.begin() + (static_cast<std::size_t>(y) * back_buffer.width + x0) * 4;
    };
    // The first row pixel by pixel, the others copied from it.
    for (int x = 0; x < x1 - x0; ++x)
        std::copy(px, px + 4, row(y0) + static_cast<std::ptrdiff_t>(x) * 4);
    const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>(x1 - x0) * 4;
    for (int y = y0 + 1; y < y1; ++y)
        std::copy(row(y0), row(y0) + bytes, row(y));
}

// The whole fill has to come first, because the rectangles were queued after it and lie on top.
// Both are emptied, so a second call does nothing.
void Null_gfx_device::fill_pending() {
    if (fill_pending_) fill(0, 0, back_buffer.width, back_buffer.height, pending_fill_);
    fill_pending_ = false;
    for (const Pending_rect& r : pending_rects_)
        fill(r.x0, r.y0, r.x1, r.y1, r.px);
    pending_rects_.clear();
}

Gfx_status Null_gfx_device::set_viewport(const Gfx_viewport& v) {
    check_thread();
    // Stored as given, even if it reaches outside the buffer; clear does the clipping.
    viewport = v;
    system_.log("viewport " + std::to_string(v.x) + " " + std::to_string(v.y) + " " +
                std::to_string(v.width) + " " + std::to_string(v.height));
    return Gfx_status::ok;
}

void Null_gfx_device::unbind_texture(int stage) {
    check_thread();
    system_.log("unbind_texture " + std::to_string(stage));
}

void Null_gfx_device::unbind_shaders() {
    check_thread();
    system_.log("unbind_shaders");
}

void Null_gfx_device::unbind_vertex_input() {
    check_thread();
    system_.log("unbind_vertex_input");
}

Gfx_status Null_gfx_device::present() {
    check_thread();
    system_.log("present");
    // Counted even when present_result is a failure. Waiting clears stay queued, as presenting
    // reads no pixels.
    ++presents;
    return system_.present_result;
}

// Built from params and not from the image, so it gives the requested size even when no pixels are
// kept.
Gfx_surface_desc Null_gfx_device::back_buffer_desc() const {
    return Gfx_surface_desc{params.back_buffer_width, params.back_buffer_height, params.back_buffer_format,
                            params.multisample_type, params.multisample_quality};
}

Gfx_status Null_gfx_device::read_back_buffer(Gfx_image& image) {
    check_thread();
    // Without this the copy would miss the clears still waiting.
    fill_pending();
    image = back_buffer;
    return Gfx_status::ok;
}

std::unique_ptr<Gfx_font> Null_gfx_device::create_font(const char* face, int points, bool bold) {
    check_thread();
    // A null face is written as an empty name, because building a std::string from null is
    // undefined.
    system_.log(std::string("create_font ") + (face ? face : "") + " " + std::to_string(points) +
                (bold ? " bold" : ""));
    return std::make_unique<Null_gfx_font>(system_, live_objects_);
}

Null_gfx_system::Null_gfx_system() {
    Gfx_adapter_info adapter;
    adapter.ordinal = 0;
    adapter.description = "Null adapter";
    // Each size is listed once per colour format, which makes ten modes.
    for (const auto& [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}}) {
        adapter.display_modes.push_back({w, h, 60, Gfx_format::x8r8g8b8});
        adapter.display_modes.push_back({w, h, 60, Gfx_format::r5g6b5});
    }
    Gfx_device_info device;
    device.type = Gfx_device_type::hardware;
    device.caps.max_samples = 8;
    Gfx_device_combo combo;
    combo.depth_stencil_formats = {Gfx_format::d24s8, Gfx_format::d24x8, Gfx_format::d16};
    combo.multisample_types = {0, 2, 4, 8};
    combo.multisample_qualities = {1, 1, 1, 1};
    combo.vertex_processing_types = {Gfx_vertex_processing::hardware};
    combo.present_intervals = {Gfx_present_interval::immediate, Gfx_present_interval::one};
    combo.adapter_format = combo.back_buffer_format = Gfx_format::x8r8g8b8;
    combo.windowed = true;
    // push_back copies, so one combo is altered and added again: windowed, then full screen in
    // x8r8g8b8, then full screen in r5g6b5.
    device.combos.push_back(combo);
    combo.windowed = false;
    device.combos.push_back(combo);
    combo.adapter_format = combo.back_buffer_format = Gfx_format::r5g6b5;
    device.combos.push_back(combo);
    adapter.devices.push_back(device);
    adapter_list.push_back(adapter);
}

Gfx_status Null_gfx_system::current_display_mode(int adapter, Gfx_display_mode& mode) const {
    // mode is left untouched on failure. Every valid adapter reports the same desktop.
    if (adapter < 0 || adapter >= static_cast<int>(adapter_list.size())) return Gfx_status::failed;
    mode = desktop;
    return Gfx_status::ok;
}

std::unique_ptr<Gfx_device> Null_gfx_system::create_device(int adapter, Gfx_device_type type, Window& window,
                                                           Gfx_vertex_processing processing,
                                                           const Gfx_present_params& params,
                                                           Gfx_status& status) {
    // The queued result is used up even if multisampling is then refused, and a queued failure is
    // kept over not_available.
    status = take_front(create_results);
    if (status == Gfx_status::ok && refuse_multisampling && params.multisample_type != 0)
        status = Gfx_status::not_available;
    const char* type_name = type == Gfx_device_type::hardware    ? "hardware"
                            : type == Gfx_device_type::reference ? "reference"
                                                                 : "software";
    log("create_device " + std::to_string(adapter) + " " + type_name + " vp" +
        std::to_string(static_cast<int>(processing)) + " " + params_text(params) +
        (status == Gfx_status::ok ? "" : " failed"));
    if (status != Gfx_status::ok) return nullptr;
    auto device = std::make_unique<Null_gfx_device>(*this, window, params);
    // Not an owner: the caller holds the device, whose destructor clears this pointer.
    last_device = device.get();
    return device;
}

bool Null_gfx_device::journal_enabled() const {
    return system_.journal_enabled;
}

void Null_gfx_system::log(const std::string& line) {
    // Tested before locking, so a journal that is off costs no lock.
    if (!journal_enabled) return;
    std::lock_guard<std::mutex> guard(lock_);
    journal_.push_back(line);
}

std::vector<std::string> Null_gfx_system::take_journal() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> out;
    // The swap hands the lines over without copying and leaves the journal empty for the next
    // round.
    out.swap(journal_);
    return out;
}

std::vector<std::string> Null_gfx_system::journal_lines(const std::string& prefix) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> out;
    // A line shorter than prefix does not match, and an empty prefix matches every line.
    for (const std::string& line : journal_)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

} // namespace platform
