#include "platform/dialogs/Dialog_imgui.h"
#include "platform/gfx/Gfx.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
// The GL entry points ImGui's renderer has already loaded; the loader itself lives in the ImGui library.
#include <backends/imgui_impl_opengl3_loader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace platform {
namespace {

constexpr float font_pixel_size = 16.0f;
// An idle dialog sleeps in the event wait: it wakes this often to see whether its logic ended it (a quit
// request from a signal sends no event), and redraws only after input, for a few frames while ImGui
// settles hover and click states, and once a second besides.
constexpr int idle_wait_ms = 100;
constexpr int settle_frames = 3;
constexpr double idle_redraw_seconds = 1.0;
// A frame drawn round every dialog's edge: a dialog opened over another (the launcher's Configure) has the
// same dark ground, and without a window manager's border the two would read as one window.
constexpr int dialog_frame_pixels = 2;
// Whole 8-bit steps: a GL that rounds a clear colour one way in some tiles and another way in others
// (llvmpipe into a window without depth) writes the same bytes everywhere.
constexpr float dialog_frame_colour[3] = {115 / 255.0f, 140 / 255.0f, 178 / 255.0f};

void draw_dialog_frame(int width, int height) {
    const int f = std::min({dialog_frame_pixels, width, height});
    if (f <= 0) return;
    glEnable(GL_SCISSOR_TEST);
    glClearColor(dialog_frame_colour[0], dialog_frame_colour[1], dialog_frame_colour[2], 1.0f);
    const int strips[4][4] = {
        {0, 0, width, f}, {0, height - f, width, f}, {0, 0, f, height}, {width - f, 0, f, height}};
    for (const auto& strip : strips) {
        glScissor(strip[0], strip[1], strip[2], strip[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

class Imgui_dialog_backend : public Dialog_backend {
  public:
    explicit Imgui_dialog_backend(Window_system& windows) : windows_(windows) {}
    const char* name() const override { return "imgui"; }
    int run_modal(Dialog_client& client) override;
    void request_picture(const std::string& png_path) override {
        picture_path_ = png_path;
        picture_wanted_ = true;
    }
    const Dialog_image& last_picture() const override { return picture_; }

  private:
    void take_picture(int width, int height);

    Window_system& windows_;
    std::string picture_path_;
    bool picture_wanted_ = false;
    Dialog_image picture_;
};

// Frames drawn before a requested picture is taken: ImGui lays out tab bars and lists over the first
// frames, so the first pictures of a dialog may still change.
constexpr int frames_before_picture = 4;

void Imgui_dialog_backend::take_picture(int width, int height) {
    picture_wanted_ = false;
    if (width <= 0 || height <= 0) return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    picture_.width = width;
    picture_.height = height;
    picture_.rgba.resize(bottom_up.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(
            bottom_up.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y)),
            row, picture_.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
    if (picture_path_.empty()) return;
    Gfx_image image;
    image.width = width;
    image.height = height;
    image.rgba = picture_.rgba;
    if (!save_image(picture_path_.c_str(), Image_file_format::png, image))
        std::fprintf(stderr, "sorvantel: cannot write the dialog picture %s\n", picture_path_.c_str());
}

// The GL textures of the pictures a dialog has shown; each image is kept alive while its texture is.
class Picture_textures {
  public:
    ~Picture_textures() {
        for (auto& entry : textures_)
            glDeleteTextures(1, &entry.second);
    }
    void* lookup(const Dialog_image& image) {
        for (auto& entry : textures_)
            if (entry.first == &image)
                return reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry.second));
        if (image.width <= 0 || image.height <= 0 ||
            image.rgba.size() !=
                static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
            return nullptr;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.rgba.data());
        textures_.emplace_back(&image, texture);
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
    }

  private:
    std::vector<std::pair<const Dialog_image*, GLuint>> textures_;
};

Rect centred_on_desktop(Window_system& windows, int width, int height) {
    Rect area{0, 0, width, height};
    const std::vector<Display_info> displays = windows.displays();
    if (!displays.empty())
        area = displays.front().usable.width > 0 ? displays.front().usable : displays.front().bounds;
    return Rect{area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

int Imgui_dialog_backend::run_modal(Dialog_client& client) {
    const Dialog_form& first = client.form();
    Window_desc desc;
    desc.title = first.title;
    const Rect place = centred_on_desktop(windows_, first.width, first.height);
    desc.x = std::max(place.x, 0);
    desc.y = std::max(place.y, 0);
    desc.client_width = first.width;
    desc.client_height = first.height;
    desc.min_client_width = first.width;
    desc.min_client_height = first.height;
    // The window takes the framebuffer asked for when it is made: the same whether or not a device's
    // window was made before.
    request_gl_window_framebuffer();
    std::unique_ptr<Window> window = windows_.create_window(desc);
    SDL_Window* sdl_window = window ? static_cast<SDL_Window*>(window->native_handle()) : nullptr;
    if (!sdl_window) return dialog_abandoned;

    // A dialog opened from another dialog hands the first one its context back when it closes.
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous_gl = SDL_GL_GetCurrentContext();
    SDL_GLContext gl = SDL_GL_CreateContext(sdl_window);
    if (!gl) return dialog_abandoned;
    SDL_GL_MakeCurrent(sdl_window, gl);
    SDL_GL_SetSwapInterval(1);

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    load_dialog_font(*io.Fonts, first.script, font_pixel_size);
    int result = dialog_abandoned;
    if (ImGui_ImplOpenGL3_Init("#version 330 core")) {
        window->show();
        window->raise();
        Dialog_input input;
        Picture_textures pictures;
        std::string title = first.title;
        auto last = std::chrono::steady_clock::now();
        int frames_to_draw = settle_frames;
        int frames_drawn = 0;
        while (!client.ended(result)) {
            if (picture_wanted_) frames_to_draw = std::max(frames_to_draw, 1);
            Window_event event;
            bool have = windows_.wait_event(event, frames_to_draw > 0 ? 0 : idle_wait_ms);
            if (have) frames_to_draw = settle_frames;
            while (have) {
                // A dialog over another one is modal: the window below hears nothing meanwhile.
                const bool ours = event.window_id == 0 || event.window_id == window->id();
                if (ours && input.feed(event)) client.handle({Dialog_action_kind::close_requested, 0, -1});
                have = windows_.poll_event(event);
            }
            if (client.ended(result)) break;
            if (frames_to_draw == 0) {
                if (std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count() <
                    idle_redraw_seconds)
                    continue;
                frames_to_draw = 1;
            }
            --frames_to_draw;
            const Dialog_form& form = client.form();
            if (form.title != title) {
                title = form.title;
                window->set_title(title);
            }
            const Rect client_area = window->client_rect();
            int drawable_width = 0;
            int drawable_height = 0;
            SDL_GL_GetDrawableSize(sdl_window, &drawable_width, &drawable_height);
            io.DisplaySize =
                ImVec2(static_cast<float>(client_area.width), static_cast<float>(client_area.height));
            if (client_area.width > 0 && client_area.height > 0)
                io.DisplayFramebufferScale = ImVec2(static_cast<float>(drawable_width) / client_area.width,
                                                    static_cast<float>(drawable_height) / client_area.height);
            const auto now = std::chrono::steady_clock::now();
            io.DeltaTime = std::max(std::chrono::duration<float>(now - last).count(), 1.0f / 1000.0f);
            last = now;
            input.begin_frame();
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            std::vector<Dialog_action> actions;
            draw_form(form, actions,
                      [&pictures](const Dialog_image& image) { return pictures.lookup(image); });
            ImGui::Render();
            glViewport(0, 0, drawable_width, drawable_height);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            draw_dialog_frame(drawable_width, drawable_height);
            if (picture_wanted_ && ++frames_drawn >= frames_before_picture)
                take_picture(drawable_width, drawable_height);
            SDL_GL_SwapWindow(sdl_window);
            if (!actions.empty()) frames_to_draw = settle_frames; // the form may have changed
            for (const Dialog_action& action : actions) {
                client.handle(action);
                if (client.ended(result)) break;
            }
        }
        if (!client.ended(result)) result = dialog_abandoned;
        ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    SDL_GL_MakeCurrent(sdl_window, nullptr);
    SDL_GL_DeleteContext(gl);
    window.reset();
    if (previous_gl) SDL_GL_MakeCurrent(previous_window, previous_gl);
    return result;
}

} // namespace

std::unique_ptr<Dialog_backend> create_imgui_dialog_backend(Window_system& windows, std::string* error) {
    if (std::string(windows.name()) != "sdl") {
        if (error) *error = "dialogs need a window system with OpenGL windows";
        return nullptr;
    }
    return std::make_unique<Imgui_dialog_backend>(windows);
}

} // namespace platform
