// The dialogs drawn for real (Mesa under Xvfb when there is no display): each one's picture shows
// something in every visible control and plain background elsewhere. SORV_TEST_PICTURES names a folder
// that keeps the PNGs for a look.
#include "platform/dialogs/Dialog.h"
#include "platform/gfx/Null_gfx.h"
#include "program/src/driver/Configuration_dialog.h"
#include "program/src/driver/Language_question.h"
#include "program/src/driver/Launcher.h"
#include "program/src/shell/Module_list.h"
#include "qor/core/Localisation.h"
#include "tests/support/Test_display.h"
#include "tests/support/test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// The GL leak suppressions of this executable are Real_gl_test.cpp's.

namespace {

using platform::Dialog_backend;
using platform::Dialog_form;
using platform::Dialog_image;

// Shows a dialog until its picture is taken; gives up after many frames so a broken backend fails.
class Picture_client : public platform::Dialog_client {
  public:
    Picture_client(platform::Dialog_client& inner, const Dialog_backend& backend)
        : inner_(inner), backend_(backend) {}
    const Dialog_form& form() const override { return inner_.form(); }
    void handle(const platform::Dialog_action& action) override { inner_.handle(action); }
    bool ended(int& result) const override {
        result = backend_.last_picture().width > 0 ? 1 : ++polls_ > 5000 ? -99 : 0;
        return result != 0;
    }

  private:
    platform::Dialog_client& inner_;
    const Dialog_backend& backend_;
    mutable int polls_ = 0;
};

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb pixel(const Dialog_image& image, int x, int y) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) *
        4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

class Dialog_pictures : public ::testing::Test {
  protected:
    void SetUp() override {
        SORV_SKIP_WITHOUT_DISPLAY();
        std::string error;
        windows = test_display::sdl_windows(error);
        ASSERT_NE(windows, nullptr) << error;
        const char* keep = std::getenv("SORV_TEST_PICTURES");
        folder = keep && *keep ? keep : make_temp_dir("pictures");
        std::filesystem::create_directories(folder);
        current_language_code = "en";
    }

    // Draws the dialog and checks its picture against the form it showed.
    void picture(platform::Dialog_client& dialog, const std::string& name) {
        std::string error;
        std::unique_ptr<Dialog_backend> backend = platform::create_imgui_dialog_backend(*windows, &error);
        ASSERT_NE(backend, nullptr) << error;
        const std::string path = folder + "/" + name + ".png";
        backend->request_picture(path);
        Picture_client client(dialog, *backend);
        ASSERT_EQ(backend->run_modal(client), 1) << "no picture was taken";
        EXPECT_TRUE(std::filesystem::exists(path));
        check(backend->last_picture(), dialog.form(), name);
    }

    static void check(const Dialog_image& image, const Dialog_form& form, const std::string& name) {
        ASSERT_EQ(image.width, form.width);
        ASSERT_EQ(image.height, form.height);
        // Controls may draw a few pixels past their rectangles (frames, the tab row's line).
        constexpr int margin = 6;
        std::vector<bool> near_control(static_cast<std::size_t>(image.width * image.height), false);
        for (const platform::Dialog_control& control : form.controls) {
            if (!control.visible) continue;
            const platform::Rect& r = control.rect;
            int marked = 0;
            const int right =
                control.kind == platform::Dialog_control_kind::tabs ? image.width : r.x + r.width;
            for (int y = std::max(r.y - margin, 0); y < std::min(r.y + r.height + margin, image.height); ++y)
                for (int x = std::max(r.x - margin, 0); x < std::min(right + margin, image.width); ++x) {
                    near_control[static_cast<std::size_t>(y * image.width + x)] = true;
                    ++marked;
                }
            EXPECT_GT(marked, 0) << name << ": control " << control.id << " lies outside the dialog";
        }
        // A frame of its own round the edge, so that a dialog over another reads as a window of its own
        // without a window manager's border: every edge pixel in one colour, set off from the ground.
        constexpr int frame = 2;
        const Rgb frame_colour = pixel(image, 0, 0);
        const Rgb background = pixel(image, image.width - 1 - frame, image.height - 1 - frame);
        ASSERT_FALSE(
            near_control[static_cast<std::size_t>(image.width * (image.height - frame) - 1 - frame)]);
        EXPECT_GT(std::abs(frame_colour.r - background.r) + std::abs(frame_colour.g - background.g) +
                      std::abs(frame_colour.b - background.b),
                  120)
            << name << ": the frame stands off the ground";
        int stray = 0, unframed = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const bool edge =
                    x < frame || y < frame || x >= image.width - frame || y >= image.height - frame;
                if (edge)
                    unframed += !(pixel(image, x, y) == frame_colour);
                else if (!near_control[static_cast<std::size_t>(y * image.width + x)] &&
                         !(pixel(image, x, y) == background))
                    ++stray;
            }
        EXPECT_EQ(unframed, 0) << name << ": edge pixels outside the frame";
        EXPECT_EQ(stray, 0) << name << ": pixels drawn away from every control";
        for (const platform::Dialog_control& control : form.controls) {
            if (!control.visible) continue;
            const platform::Rect& r = control.rect;
            int drawn = 0;
            for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, image.height); ++y)
                for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, image.width); ++x)
                    drawn += !(pixel(image, x, y) == background);
            EXPECT_GT(drawn, 8) << name << ": control " << control.id << " shows nothing";
        }
    }

    platform::Window_system* windows = nullptr;
    std::string folder;
};

qorString english(const char* key) {
    // Readable texts of about the lengths the dialogs carry.
    std::string text = key;
    if (text.rfind("ui_", 0) == 0) text = text.substr(3);
    for (char& c : text)
        if (c == '_') c = ' ';
    return qorString(text.c_str());
}

// A small picture of colour gradients, as module pictures are.
std::shared_ptr<const Dialog_image> module_picture(const std::string&) {
    auto image = std::make_shared<Dialog_image>();
    image->width = 4;
    image->height = 4;
    image->rgba.assign(64, 255);
    for (std::size_t i = 0; i < 16; ++i) {
        image->rgba[i * 4] = static_cast<std::uint8_t>(60 * (i % 4));
        image->rgba[i * 4 + 1] = 150;
        image->rgba[i * 4 + 2] = static_cast<std::uint8_t>(50 * (i / 4));
    }
    return image;
}

// English texts and the module's picture; the configure button is shown and opens nothing.
struct English_launcher : Null_launcher_services {
    qorString get_text(const char* key) override { return english(key); }
    const char* current_module_name() override { return module; }
    std::shared_ptr<const Dialog_image> load_image(const std::string& path) override {
        return module_picture(path);
    }
    bool has_configuration_dialog() override { return true; }

    const char* module = nullptr;
};

struct English_configuration : Null_configuration_services {
    qorString get_text(const char* key) override { return english(key); }
    std::string languages_folder() override { return folder; }

    std::string folder = "languages";
};

} // namespace

TEST_F(Dialog_pictures, LauncherShowsItsButtonsListAndPicture) {
    Module_list modules;
    modules.count = 2;
    modules.names[0] = "Native";
    modules.names[1] = "Demo";
    English_launcher services;
    services.module = "Demo";
    Launcher launcher(modules, services);
    picture(launcher, "launcher");
}

TEST_F(Dialog_pictures, ConfigurationShowsItsVideoTab) {
    platform::Null_gfx_system gfx;
    English_configuration services;
    services.folder = make_temp_dir("languages");
    for (const char* code : {"en", "tr"})
        std::filesystem::create_directories(services.folder + "/" + code);
    Configuration_dialog dialog(&gfx, services);
    dialog.handle({platform::Dialog_action_kind::selection_made, configure::tabs, configure::tab_video});
    picture(dialog, "configuration_video");
}

TEST_F(Dialog_pictures, LanguageQuestionShowsItsTextAndAnswers) {
    struct English_question : Null_language_question_services {
        qorString get_text(const char* key) override {
            if (std::string(key) == "ui_switch_to_turkish_explanation")
                return qorString("Your system speaks Turkish. Switch the game to Turkish? It starts again.");
            return english(key);
        }
    } services;
    Language_question question(services);
    picture(question, "language_question");
}

namespace {

Dialog_backend* nested_backend = nullptr;
std::string nested_picture_path;
Dialog_image nested_picture;
Dialog_form nested_form;

// Presses the launcher's configure button once it has drawn, then waits for a picture of the launcher
// taken after the configuration dialog closed.
class Configure_then_picture : public platform::Dialog_client {
  public:
    Configure_then_picture(Launcher& launcher, Dialog_backend& backend, std::string path)
        : launcher_(launcher), backend_(backend), path_(std::move(path)) {}
    const Dialog_form& form() const override { return launcher_.form(); }
    void handle(const platform::Dialog_action& action) override { launcher_.handle(action); }
    bool ended(int& result) const override {
        if (++polls_ == 3) {
            launcher_.handle({platform::Dialog_action_kind::pressed, launcher_configure_button});
            backend_.request_picture(path_);
        }
        result = polls_ > 3 && backend_.last_picture().width == launcher_.form().width ? 1
                 : polls_ > 10000                                                      ? -99
                                                                                       : 0;
        return result != 0;
    }

  private:
    Launcher& launcher_;
    Dialog_backend& backend_;
    std::string path_;
    mutable int polls_ = 0;
};

} // namespace

TEST_F(Dialog_pictures, TheLauncherDrawsOnAfterTheConfigurationDialogOverItCloses) {
    std::string error;
    std::unique_ptr<Dialog_backend> backend = platform::create_imgui_dialog_backend(*windows, &error);
    ASSERT_NE(backend, nullptr) << error;
    nested_backend = backend.get();
    nested_picture_path = folder + "/configuration_over_launcher.png";
    Module_list modules;
    modules.count = 1;
    modules.names[0] = "Demo";
    struct Configuring_launcher : English_launcher {
        bool run_configuration_dialog() override {
            platform::Null_gfx_system gfx;
            English_configuration configuration;
            Configuration_dialog dialog(&gfx, configuration);
            nested_backend->request_picture(nested_picture_path);
            Picture_client client(dialog, *nested_backend);
            nested_backend->run_modal(client);
            nested_picture = nested_backend->last_picture();
            nested_form = dialog.form();
            return false;
        }
    } services;
    Launcher launcher(modules, services);
    Configure_then_picture client(launcher, *backend, folder + "/launcher_after_configuration.png");
    ASSERT_EQ(backend->run_modal(client), 1);
    check(nested_picture, nested_form, "configuration over the launcher");
    check(backend->last_picture(), launcher.form(), "launcher after the configuration");
}

namespace {

// Reads the depth and stencil bits of the dialog's window once it has drawn, and ends it.
class Framebuffer_reader : public platform::Dialog_client {
  public:
    explicit Framebuffer_reader(platform::Dialog_client& inner) : inner_(inner) {}
    const Dialog_form& form() const override { return inner_.form(); }
    void handle(const platform::Dialog_action& action) override { inner_.handle(action); }
    bool ended(int& result) const override {
        // The dialog's context is current while its client is asked.
        if (++polls_ == 3) {
            SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth_bits);
            SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil_bits);
        }
        result = polls_ >= 3 ? 1 : 0;
        return result != 0;
    }

    mutable int depth_bits = -1;
    mutable int stencil_bits = -1;

  private:
    platform::Dialog_client& inner_;
    mutable int polls_ = 0;
};

} // namespace

// SDL keeps one framebuffer request for the whole process: a dialog opened after another maker of GL
// windows asked for depth and stencil (a device, a test's window) still has the window of its own.
TEST_F(Dialog_pictures, ADialogWindowTakesNoFramebufferLeftAskedForByAnother) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    std::string error;
    std::unique_ptr<Dialog_backend> backend = platform::create_imgui_dialog_backend(*windows, &error);
    ASSERT_NE(backend, nullptr) << error;
    Null_language_question_services services;
    Language_question question(services);
    Framebuffer_reader reader(question);
    const int result = backend->run_modal(reader);
    platform::request_gl_window_framebuffer(); // whatever the dialog did, the next test starts from it
    ASSERT_EQ(result, 1);
    EXPECT_EQ(reader.depth_bits, 0);
    EXPECT_EQ(reader.stencil_bits, 0);
}
