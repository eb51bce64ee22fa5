// The option screens: what each control writes, that only Done writes files, the video presets and
// the Done work handed to the renderer, and the controls screen's rebinding.
#include "tests/program/src/screens/screens_test_support.h"

#include "program/src/data/Language_string_table.h"
#include "program/src/missions/Mission.h"
#include "program/src/screens/Options_windows.h"
#include "program/src/screens/Question_windows.h"
#include "program/src/services/Program_context.h"
#include "program/src/shell/Main_window.h"
#include "program/src/shell/Config.h"
#include "program/src/shell/Key_bindings.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/qorInput_manager.h"
#include "platform/gfx/Null_gfx.h"
#include "platform/gfx/Recording_render.h"
#include "qor/core/App_globals.h"
#include "qor/core/Module_settings.h"
#include "qor/render/Mesh_drawing.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/Shadow_map.h"
#include "qor/render/qorGraphics_manager.h"
#include "qor/render/qorRender_device.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorTexture.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Ui_host.h"
#include "qor/ui/qorCheck_box_widget.h"
#include "qor/ui/qorImage_widget.h"
#include "qor/ui/qorCombo_button.h"
#include "qor/ui/qorNumber_box.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorSlider_widget.h"
#include "qor/ui/qorTab_widget.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// Kept at namespace scope and not in the host, so it outlives each test's fixture. It is emptied
// by forget(), which the fixture calls at both ends of a test. A reference got from calls() names
// this same vector and changes with it.
std::vector<std::string> renderer_calls;

// The tests take the presence of this file as the sign that Done wrote, so the fixture removes it
// before and after each test.
std::string config_path() {
    return app_globals.user_folder() + "/" + config_file_name;
}

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string, so a search in it fails the expectation and does not stop the test.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets the value first and then posts the event, as the screen handles the event only in the next
// frame() and reads the value then. A null widget is recorded as a fatal failure, but the
// assertion returns only from this helper, so the calling test goes on.
void change(qorWidget_base* widget, int value) {
    ASSERT_NE(widget, nullptr);
    widget->set_int_value(value);
    widget->post_event(widget_event_activated);
}

// The type of the literal picks the overload: 55.0f sets a slider's float value, while a plain 55
// would go through set_int_value instead.
void change(qorWidget_base* widget, float value) {
    ASSERT_NE(widget, nullptr);
    widget->set_float_value(value);
    widget->post_event(widget_event_activated);
}

// Only queues the press. What the button does is seen after the next frame(), so several presses
// and changes can be handled together in one.
void click(qorWidget_base* widget) {
    ASSERT_NE(widget, nullptr);
    widget->post_event(widget_event_activated);
}

// What Done hands to the renderer, in its order: the device work the screen posts (the materials'
// relink; a texture reload's releases and loads, as "reload" with whether the texture change and the
// render path released anything) and, noted as first seen set, the device reset asked for and the
// sampler states marked for setting again.
class Recording_render_host : public Null_render_host {
  public:
    qorTexture* detail_texture = nullptr; // released when the texture detail changes
    qorTexture* ldr_texture = nullptr;    // kept then, released when HDR comes on

    bool post_device_work(int code, std::uintptr_t object, int) override {
        // Looks at the flags before the posted work is judged, so a flag set ahead of this work is
        // also listed ahead of it.
        note_flags();
        if (code == directx_release_texture) {
            // A release that follows loads belongs to a new reload, so the two marks start from
            // nothing again.
            if (loading) released[0] = released[1] = false;
            loading = false;
            // The posted object is compared by address alone and is never read through, so
            // releases of other textures pass by without leaving a mark.
            if (object == reinterpret_cast<std::uintptr_t>(detail_texture)) released[0] = true;
            if (object == reinterpret_cast<std::uintptr_t>(ldr_texture)) released[1] = true;
            return true;
        }
        if (code == directx_load_texture) {
            // Only the first load after releases makes an entry. Releasing both textures and then
            // loading two gives a single "reload 11"; releasing only the detail texture gives
            // "reload 10".
            if (!loading)
                renderer_calls.push_back(std::string("reload ") + (released[0] ? "1" : "0") +
                                         (released[1] ? "1" : "0"));
            loading = true;
            released[0] = released[1] = false;
            return true;
        }
        // Other work ends the run of loads, so a load that comes after it counts as a separate
        // reload.
        loading = false;
        if (code == directx_relink_materials_and_reset) renderer_calls.push_back("relink");
        return true;
    }
    // Notes a flag only when it goes from clear to set, by comparing it with what was seen last
    // time. A flag that stays set is listed once. If both are found newly set in the same call,
    // "reset" comes before "samplers", whichever was set first.
    void note_flags() {
        if (is_device_reset_requested() && !reset_seen) renderer_calls.push_back("reset");
        reset_seen = is_device_reset_requested();
        if (render_device.sampler_defaults_dirty && !samplers_seen) renderer_calls.push_back("samplers");
        samplers_seen = render_device.sampler_defaults_dirty != 0;
    }
    // Looks at the flags once more, because one set after the last posted work, or with no work
    // posted at all, would otherwise be missed. This is why reading the list is not const.
    const std::vector<std::string>& calls() {
        note_flags();
        return renderer_calls;
    }
    // Clears the renderer's own flags along with the record. If only the record were cleared, a
    // flag still set would look new and be listed again by the next note_flags().
    void forget() {
        clear_device_reset_request();
        render_device.sampler_defaults_dirty = 0;
        reset_seen = samplers_seen = loading = false;
        released[0] = released[1] = false;
        renderer_calls.clear();
    }

  private:
    bool reset_seen = false, samplers_seen = false, loading = false;
    // The first mark is for detail_texture and the second for ldr_texture, the order of the two
    // digits after "reload".
    bool released[2] = {};
};

// The device the screen asks about: HDR without depth effects, multisample types 2 and 4, and an
// adapter with three display modes (one too small to offer).
struct Option_device_state {
    platform::Gfx_render_device* device = nullptr;
    bool caps_valid = false, hdr_support = false, depth_effects_support = false;
    std::vector<int> multisample_counts;
    std::uint8_t sampler_defaults_dirty = 1;
    // These initialisers copy the globals when the fixture is constructed, but save() takes them
    // again in SetUp, and those are the values that restore() puts back.
    Render_options render = render_options;
    Frame_options frame = frame_options;
    int postfx_samples = 0;
    int edit_mode = 0;

    // Must run before SetUp points the renderer at the test's own device. Saved later, the pointer
    // put back would be to a fixture member that is gone after the test.
    void save() {
        device = render_device.device;
        caps_valid = render_device.caps_valid;
        hdr_support = render_device.hdr_support;
        depth_effects_support = render_device.depth_effects_support;
        multisample_counts = render_device.multisample_counts;
        sampler_defaults_dirty = render_device.sampler_defaults_dirty;
        render = render_options;
        frame = frame_options;
        postfx_samples = graphics_manager.postfx.multisample_type;
        edit_mode = resource_manager.edit_mode;
    }
    // The mirror of save(): a field added to one must be added to the other, or a test's value for
    // it stays in the globals for the next test.
    void restore() const {
        render_device.device = device;
        render_device.caps_valid = caps_valid;
        render_device.hdr_support = hdr_support;
        render_device.depth_effects_support = depth_effects_support;
        render_device.multisample_counts = multisample_counts;
        render_device.sampler_defaults_dirty = sampler_defaults_dirty;
        render_options = render;
        frame_options = frame;
        graphics_manager.postfx.multisample_type = postfx_samples;
        resource_manager.edit_mode = edit_mode;
    }
};

// Runs the real option windows over a recording device and a recording render host. SetUp saves
// the globals the screens write, then gives them known values, and TearDown puts them back. A test
// opens a window, changes controls, calls frame() to have the events handled, and then looks at
// config, the files and renderer.calls().
class Option_screens : public Screens_test {
  protected:
    Recording_render_host renderer;
    // Optional so that the test decides when the recording host comes and goes: it is put in place
    // after the two textures exist and taken out before they are deleted.
    std::optional<Scoped_render_host> scoped_host;
    Option_device_state saved_device;
    platform::Recording_render_device device;
    std::unique_ptr<Main_window> app;

    void SetUp() override {
        Screens_test::SetUp();
        add_piece("options_window", 1.0f, 0.75f);
        // The copies are taken before anything below is changed; a value saved after the reset
        // would hand the test's settings on to the next test.
        saved_config = config;
        saved_caps = render_device_caps;
        saved_effects = effects_enabled;
        saved_module = module_settings;
        saved_bindings = key_bindings;
        config.reset_to_defaults();
        // Starts at 0, the Custom setting, so a test sees a preset only where it chose one.
        config.auto_gfx_quality = 0;
        saved_device.save();
        render_device.device = &device;
        render_device.caps_valid = true;
        render_device.hdr_support = true;
        render_device.depth_effects_support = false;
        // These make the antialiasing choices: item 0 is none and item 2 is the second type listed
        // here, 4.
        render_device.multisample_counts = {2, 4};
        app = std::make_unique<Main_window>();
        auto gfx = std::make_unique<platform::Null_gfx_system>();
        // 800x600 stands here twice, differing only in format, so a resolution list with one such
        // row shows that the format was looked at. The list is filled before gfx is moved into the
        // window, after which the local pointer is empty.
        gfx->adapter_list[0].display_modes = {{1024, 768, 60, platform::Gfx_format::x8r8g8b8},
                                              {800, 600, 60, platform::Gfx_format::r5g6b5},
                                              {320, 240, 60, platform::Gfx_format::x8r8g8b8},
                                              {800, 600, 60, platform::Gfx_format::x8r8g8b8}};
        app->gfx = std::move(gfx);
        // The two textures differ in their flags: this one has none set here, while the other is
        // marked to be kept and not to be used with HDR. That is what lets a reload tell a change
        // of detail from a change of render path.
        renderer.detail_texture = new qorTexture;
        renderer.ldr_texture = new qorTexture;
        renderer.ldr_texture->flags = texture_keep | texture_not_with_hdr;
        // The manager's list takes plain pointers, and the fixture deletes the textures itself, so
        // TearDown has to take them out of the list again.
        resource_manager.textures.push_back(renderer.detail_texture);
        resource_manager.textures.push_back(renderer.ldr_texture);
        scoped_host.emplace(renderer);
        // Starts from clear flags and an empty record, so that nothing done during the set-up
        // shows up in a test's calls.
        renderer.forget();
        effects_enabled = true;
        render_device_caps.vertex_shader_version = 0x300;
        render_device_caps.no_texture_instruction_limit = true;
        render_device_caps.pixel_shader_temporaries = 32;
        module_settings.disable_high_hdr = 0;
        // With this and the next setting on, the controls list has its full 52 rows; a later test
        // turns both off and gets 49.
        module_settings.can_crouch = 1;
        module_settings.use_advanced_formation = 1;
        language_string_table.set_text(qorString("ui_default"), qorString("Default"));
        language_string_table.set_text(qorString("ui_custom"), qorString("Custom"));
        // The doubled sign prints one percent sign, so 100 shows as "100%".
        language_string_table.set_text(qorString("ui_percentage_value"), qorString("%d%%"));
        language_string_table.set_text(qorString("ui_difficulty_rating_percentage"),
                                       qorString("Rating %d%%"));
        std::filesystem::remove(config_path());
        probe(window_initial);
        // The manager's slot is a plain pointer, so the window in it is deleted before it is
        // replaced. The tests cast this slot to Yes_no_window, which is right only because one is
        // put here.
        delete window_manager.windows[window_question];
        window_manager.windows[window_question] = new Yes_no_window;
        // The controls tests take these defaults as what the screen opened with, so they must be
        // set after saved_bindings was copied and before a window opens.
        key_bindings.set_defaults();
    }
    void TearDown() override {
        config = saved_config;
        render_device_caps = saved_caps;
        effects_enabled = saved_effects;
        module_settings = saved_module;
        program_context().reset();
        key_bindings = saved_bindings;
        // The recording host leaves before its textures are deleted, so no device work can reach
        // it with a pointer to a deleted texture.
        scoped_host.reset();
        for (qorTexture* texture : {renderer.detail_texture, renderer.ldr_texture}) {
            // Taken out of the manager's list before the delete, or the list would keep a dangling
            // pointer.
            std::erase(resource_manager.textures, texture);
            delete texture;
        }
        app.reset();
        // Comes before restore(), because forget() sets sampler_defaults_dirty to 0 and restore()
        // then puts the saved value back.
        renderer.forget();
        saved_device.restore();
        // The screens switch these two on with the HDR and depth options, and they are not part of
        // the saved state, so they are switched off by hand.
        hdr_rendering = false;
        depth_effects_rendering = false;
        std::filesystem::remove(config_path());
        std::filesystem::remove(Key_bindings::file_path());
        Screens_test::TearDown();
    }
    // The cast is not checked, so Window must be the class that stands at this id. The return
    // window is set before the switch, so it is there when the screen opens. The tests go on using
    // the returned reference after opening the window again, but should read its widgets through
    // it afresh.
    template <class Window> Window& open(int id, int return_to = window_initial) {
        auto& w = *static_cast<Window*>(window_manager.window(id));
        w.return_window = return_to;
        window_manager.switch_to_window(id);
        return w;
    }
    // One update of about a sixtieth of a second, in which the events posted so far are handled.
    // The keys are released afterwards, so a press_key() counts for one frame only.
    void frame() {
        window_manager.update_current_window(0.016f);
        release_keys();
    }

    Config saved_config;
    platform::Gfx_caps saved_caps;
    bool saved_effects = true;
    Module_settings saved_module;
    Key_bindings saved_bindings{Key_bindings::Unread{}};
};

TEST(Options_screen_rules, BattleSizeShowsThirtyToOneHundredFifty) {
    // The slider's range of 0 to 1 spans 120 troops above the 30, so 0.5 gives 30 + 60 = 90. One
    // troop is 1/120 of the range; adding 0.001 to half a troop makes about 30.62, which shows as
    // 31.
    EXPECT_EQ(battle_size_troops(0.0f), 30);
    EXPECT_EQ(battle_size_troops(1.0f), 150);
    EXPECT_EQ(battle_size_troops(0.5f), 90);
    EXPECT_EQ(battle_size_troops(0.5f / 120.0f), 30);          // exactly a half goes down
    EXPECT_EQ(battle_size_troops(0.5f / 120.0f + 0.001f), 31); // past the half goes up
}

TEST(Options_screen_rules, TheControlsListOrdersAndDropsOptionalKeys) {
    const std::vector<int> all = listed_game_keys(true, true);
    ASSERT_EQ(all.size(), 52u);
    // The positions checked are of optional keys, one crouch and two orders. With both flags off
    // the list is three shorter: 52 - 3 = 49.
    EXPECT_EQ(all[6], game_key_crouch);
    EXPECT_EQ(all[30], game_key_order_7);
    EXPECT_EQ(all[31], game_key_order_8);
    EXPECT_EQ(listed_game_keys(false, false).size(), 49u);
}

TEST(Options_screen_rules, NeutralOptionsScoreOneHundredTwentyFiveTimesTheMeasure) {
    EXPECT_EQ(performance_score_for_cost(100.0f, 1.0f), 125);
    EXPECT_EQ(performance_score_for_cost(100.0f, 2.0f), 250);
    // The score is 62.5 here and shows as 62: the half is not rounded up.
    EXPECT_EQ(performance_score_for_cost(100.0f, 0.5f), 62);
}

// The shadow factors of the estimate, each against the same options without environment or plant
// shadows: a kept map (the renderer's static shadows) is cheaper than one drawn anew, and without
// effects neither the static shadows nor the plants' shadows count.
TEST(Options_screen_rules, TheShadowFactorsFollowTheRenderersStaticShadows) {
    struct Case {
        int environment, quality, plants;
        bool effects, static_shadows;
        float factor;
    };
    // Read from the rows, environment shadows cost 1.045 drawn anew, 1.03 kept and 1.04 without
    // effects, and from quality 2 on a further 1.05. Plants cost only at value 2: 1.2 drawn anew
    // and 1.1 kept. The row with everything on and kept maps multiplies the three: 1.05 x 1.03 x
    // 1.1 = 1.18965.
    const Case cases[] = {
        {0, 3, 0, true, true, 1.0f},
        {1, 0, 0, false, false, 1.04f},
        {1, 0, 0, false, true, 1.04f},
        {1, 1, 0, true, false, 1.045f},
        {1, 0, 0, true, true, 1.03f},
        {1, 2, 0, true, false, 1.05f * 1.045f},
        {1, 3, 0, true, true, 1.05f * 1.03f},
        {1, 2, 0, false, true, 1.05f * 1.04f},
        {0, 0, 2, true, false, 1.2f},
        {0, 0, 2, true, true, 1.1f},
        {0, 0, 2, false, true, 1.0f},
        {0, 0, 1, true, true, 1.0f},
        {1, 2, 2, true, true, 1.05f * 1.03f * 1.1f},
        {1, 0, 2, true, false, 1.045f * 1.2f},
    };
    // A local set of options, passed in as an argument, so the global config is neither read nor
    // changed.
    Config options;
    options.reset_to_defaults();
    options.fake_reflections = 0; // the reflections' own factor stays in, the same on both sides
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "environment " << c.environment << " quality " << c.quality << " plants " << c.plants
                     << " effects " << c.effects << " static " << c.static_shadows);
        options.enable_environment_shadows = 0;
        options.realistic_shadows_on_plants = 0;
        // Set before both measurements, with the same effects and static flags in each, so every
        // other factor cancels in the quotient and only the shadows' own is left.
        options.requested_shadowmap_quality = c.quality;
        const float without = performance_cost(options, c.effects, c.static_shadows, false, false);
        options.enable_environment_shadows = c.environment;
        options.realistic_shadows_on_plants = c.plants;
        const float with = performance_cost(options, c.effects, c.static_shadows, false, false);
        // The tolerance is far below the smallest step between the factors, 0.005, so a factor
        // taken from a neighbouring row would fail.
        EXPECT_NEAR(with / without, c.factor, 1e-5f);
    }
}

// The label reads the renderer's static shadows as they are when it is shown.
TEST_F(Option_screens, TheEstimateReadsTheRenderersStaticShadows) {
    language_string_table.set_text(qorString("ui_estimated_performance"), qorString("Estimate: %d"));
    const float ratio = performance_ratio;
    // A large measure keeps the two scores well apart as whole numbers; with a small one, dropping
    // the fraction could make them equal.
    performance_ratio = 10.0f;
    config.enable_environment_shadows = 1;
    config.realistic_shadows_on_plants = 2;
    // Not part of the fixture's saved state, so this test keeps the value and puts it back itself.
    const bool kept = shadow_map.static_shadows;
    int shown[2] = {0, 0};
    // The flag is also the index: shown[0] is the score with maps drawn anew and shown[1] the
    // score with kept ones. The window is opened again for each, as the label takes the flag when
    // it is shown.
    for (bool on : {false, true}) {
        shadow_map.static_shadows = on;
        auto& w = open<Graphics_options_window>(window_graphics_options);
        ASSERT_NE(w.performance_text, nullptr);
        const std::string text = w.performance_text->display_text.c_str();
        // The label breaks the line after the colon where the text has a space. "Estimate:" and
        // the line break are 10 characters, so the number starts at offset 10.
        ASSERT_EQ(text.rfind("Estimate:\n", 0), 0u) << text;
        shown[on] = std::atoi(text.c_str() + 10);
        EXPECT_EQ(shown[on], performance_score(config, true, on, hdr_rendering, depth_effects_rendering));
    }
    shadow_map.static_shadows = kept;
    performance_ratio = ratio;
    EXPECT_GT(shown[1], shown[0]) << "a kept map costs less";
}

TEST_F(Option_screens, GeneralScreenWritesOptionsAtOnceAndNoFile) {
    auto& w = open<Options_window>(window_options);
    ASSERT_EQ(w.rows.size(), 21u);
    change(w.control("battle_size_slider"), 1.0f);
    change(w.control("combat_speed_button"), 4);
    change(w.control("invert_mouse"), 1);
    // The three events were queued above without a frame between them, so this one frame has to
    // handle them all.
    frame();
    EXPECT_FLOAT_EQ(config.battle_size, 1.0f);
    EXPECT_STREQ(w.battle_size_text->display_text.c_str(), "150");
    EXPECT_EQ(config.combat_speed, 4);
    EXPECT_EQ(config.invert_mouse, 1);
    // A campaign shows its rating; the general screen never writes the file.
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    EXPECT_STREQ(w.difficulty_text->display_text.c_str(),
                 ("Rating " + std::to_string(current_game->difficulty_rating()) + "%").c_str());

    // Without a campaign there is no rating to show. This comes after the expectation above, which
    // still reads the rating through current_game.
    clear_current_game();
    open<Options_window>(window_options);
    EXPECT_TRUE(w.difficulty_text->state_flags & widget_hidden);
    // Changing the difficulty is what would bring a new rating text, so the text is checked again
    // after it and must stay hidden.
    change(w.control("combat_difficulty_button"), 0);
    frame();
    EXPECT_TRUE(w.difficulty_text->state_flags & widget_hidden);
}

TEST_F(Option_screens, ATabHandsTheReturnWindowOnAndDoneReturnsThere) {
    auto& general = open<Options_window>(window_options, window_escape);
    // A click on a tab is made of two parts: the id of the chosen tab and then the event that
    // tells the screen to read it.
    general.header.tabs->chosen_id = window_graphics_options;
    general.header.tabs->post_event(widget_event_activated);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_graphics_options);
    auto& video = *static_cast<Graphics_options_window*>(window_manager.window(window_graphics_options));
    EXPECT_EQ(video.return_window, window_escape);
    EXPECT_FALSE(std::filesystem::exists(config_path())); // leaving by a tab writes nothing
    // The return window must be in place before Done switches to it. It differs from open()'s
    // default, so the check below shows that the id came through the tab.
    probe(window_escape);
    click(video.done_button);
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_escape);
    EXPECT_TRUE(std::filesystem::exists(config_path()));
}

TEST_F(Option_screens, PresetsWriteTheirTableAndAnyChangeShowsCustom) {
    auto& w = open<Graphics_options_window>(window_graphics_options);
    change(w.overall_choice, 1);
    frame();
    EXPECT_EQ(config.auto_gfx_quality, 1);
    EXPECT_EQ(config.texture_detail, 30);
    EXPECT_EQ(config.flora_lod_detail, 2);
    EXPECT_EQ(config.fake_reflections, 1);
    EXPECT_FLOAT_EQ(config.character_detail, 0.1f);
    // Choosing a preset also asks for the notice that Done shows before the screen is left.
    EXPECT_EQ(w.needs_notice, 1);
    change(w.overall_choice, 3);
    frame();
    EXPECT_EQ(config.postfx_hdr, 2);
    EXPECT_EQ(config.number_of_corpses, 5);
    EXPECT_EQ(config.requested_shadowmap_quality, 2);
    EXPECT_FLOAT_EQ(config.flora_degrade_distance, 125.0f);
    // The choice holds the number of an item and not the option's value: 5 corpses is item 0.
    EXPECT_EQ(w.corpses_choice->get_int_value(), 0);
    change(w.overall_choice, 4);
    frame();
    EXPECT_FLOAT_EQ(config.flora_degrade_distance, 150.0f);
    // The percentage is not the stored number: the distance of 150 that preset 4 writes is shown
    // as 100%.
    EXPECT_STREQ(w.flora_distance_text->display_text.c_str(), "100%");

    // A single change returns to Custom in the same frame; anti-aliasing does not.
    change(w.antialiasing_choice, 1);
    frame();
    EXPECT_EQ(config.auto_gfx_quality, 4);
    // The slider works in floats while the option is whole, so 40.0 is stored as 40.
    change(w.grass_slider, 40.0f);
    frame();
    EXPECT_EQ(config.grass_density, 40);
    EXPECT_EQ(config.auto_gfx_quality, 0);
    EXPECT_EQ(w.overall_choice->get_int_value(), 0);

    module_settings.disable_high_hdr = 1;
    effects_enabled = false;
    // Called directly, without an event or a frame, so only the table is tested. With high HDR
    // disabled and effects off, preset 3 writes HDR 1 where it wrote 2 above, and preset 1 writes
    // flora detail 3 where it wrote 2.
    w.apply_preset(3, post_effects_active(), target_format_code());
    EXPECT_EQ(config.postfx_hdr, 1);
    w.apply_preset(1, post_effects_active(), target_format_code());
    EXPECT_EQ(config.flora_lod_detail, 3);
    const int before = config.texture_detail;
    // There is no preset 7; a number outside the table must leave the options as they are.
    w.apply_preset(7, post_effects_active(), target_format_code());
    EXPECT_EQ(config.texture_detail, before);
}

TEST_F(Option_screens, VideoTextsAndChoicesReadTheirOptions) {
    // The options are set before the window opens, because its controls and texts take their first
    // values from config at that time.
    config.gamma = 2.2f;
    config.flora_lod_detail = 3;
    config.display_width = 1024;
    config.display_height = 768;
    auto& w = open<Graphics_options_window>(window_graphics_options);
    EXPECT_STREQ(w.gamma_text->display_text.c_str(), "Default");
    EXPECT_EQ(w.flora_choice->get_int_value(), 0); // "Low", not the wrapped "High"
    // 16-bit modes only at 16 bits; the largest first, the desktop last.
    ASSERT_EQ(w.resolution_choice->items.size(), 3u);
    EXPECT_STREQ(w.resolution_choice->items[0].c_str(), "1024x768 32 bits");
    EXPECT_EQ(w.resolution_choice->get_int_value(), 0);
    change(w.gamma_slider, 1.5f);
    frame();
    EXPECT_STREQ(w.gamma_text->display_text.c_str(), "1.50");
    // The last item, the desktop, is stored as a size of 0 by 0.
    change(w.resolution_choice, 2);
    frame();
    EXPECT_EQ(config.display_width, 0);
    EXPECT_EQ(config.display_height, 0);
    change(w.resolution_choice, 1);
    frame();
    EXPECT_EQ(config.display_width, 800);
    EXPECT_EQ(config.display_height, 600);
    // Item 2 is the second multisample type, so 4 is stored and not 2. Alpha to coverage goes on
    // and off together with antialiasing.
    change(w.antialiasing_choice, 2);
    frame();
    EXPECT_EQ(config.antialiasing, 4);
    EXPECT_EQ(config.alpha2coverage, 1);
    change(w.antialiasing_choice, 0);
    frame();
    EXPECT_EQ(config.antialiasing, 0);
    EXPECT_EQ(config.alpha2coverage, 0);
    // HDR switched on turns post effects on: the list is made anew from its first item.
    change(w.antialiasing_choice, 1);
    change(w.hdr_choice, 1);
    frame();
    EXPECT_TRUE(hdr_rendering);
    EXPECT_EQ(w.antialiasing_choice->get_int_value(), 0);
    EXPECT_EQ(config.antialiasing, 0);
}

// Post effects bring a target without samples; switched off again, by the HDR choice or by a preset, the
// back buffer's antialiasing the player chose comes back.
TEST_F(Option_screens, HdrSwitchedOffKeepsTheAntialiasing) {
    auto& w = open<Graphics_options_window>(window_graphics_options);
    change(w.antialiasing_choice, 2);
    frame();
    ASSERT_EQ(config.antialiasing, 4);
    struct Case {
        const char* what;
        bool preset;
        // Preset 3 switches HDR on and preset 1 switches it off, matching items 1 and 0 of the HDR
        // choice. The second case starts from the antialiasing that the first one got back, so
        // each round must end as it began.
        int on, off;
    } cases[] = {{"the HDR choice", false, 1, 0}, {"a preset", true, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qorWidget_base* control = c.preset ? static_cast<qorWidget_base*>(w.overall_choice)
                                           : static_cast<qorWidget_base*>(w.hdr_choice);
        change(control, c.on);
        frame();
        ASSERT_TRUE(hdr_rendering);
        EXPECT_EQ(w.antialiasing_choice->get_int_value(), 0);
        // The option itself goes to 0 while HDR is on, so the player's 4 has to be remembered
        // somewhere other than in this field.
        EXPECT_EQ(config.antialiasing, 0);
        change(control, c.off);
        frame();
        ASSERT_FALSE(hdr_rendering);
        EXPECT_EQ(w.antialiasing_choice->get_int_value(), 2) << "4x again";
        EXPECT_EQ(config.antialiasing, 4);
        EXPECT_EQ(config.alpha2coverage, 1);
    }
}

// Both character-detail sliders read from "Low" to "High": a text at each end of each.
TEST_F(Option_screens, TheCharacterDetailSlidersHaveTheirEnds) {
    language_string_table.set_text(qorString("ui_low"), qorString("Low"));
    language_string_table.set_text(qorString("ui_high"), qorString("High"));
    auto& w = open<Graphics_options_window>(window_graphics_options);
    std::vector<std::pair<std::string, float>> ends;
    std::vector<const qorWidget_base*> sliders;
    // A lambda cannot call itself by an auto name, so it is held in a std::function. Each widget
    // is visited before its children, which makes the order found the order in which the screen
    // added them.
    const std::function<void(const qorWidget_base&)> walk = [&](const qorWidget_base& widget) {
        // The end texts are recognised by their exact width, compared as the same float literal.
        // If the screen gives them another width, this one must follow or the list stays empty.
        if (widget.size_x == 0.043f) ends.emplace_back(widget.display_text.c_str(), widget.position_x);
        if (&widget == w.character_detail_slider || &widget == w.character_shadow_slider)
            sliders.push_back(&widget);
        if (const auto* container = dynamic_cast<const qorContainer_widget*>(&widget))
            for (const qorWidget_base* child : container->children)
                if (child) walk(*child);
    };
    walk(*w.root);
    ASSERT_EQ(sliders.size(), 2u);
    EXPECT_EQ(ends, (std::vector<std::pair<std::string, float>>{
                        {"Low", 0.378f}, {"High", 0.663f}, {"Low", 0.378f}, {"High", 0.663f}}));
}

// The value texts shrink their text to their own width, and the render method's button is text alone:
// each has room for what it shows, and the button reads in the rows' colour, not dark on the dark screen.
TEST_F(Option_screens, TheValueTextsHaveRoomAndTheChangeButtonReadsOnTheDarkScreen) {
    // The rows' colour is the module's; a light one, as the bundled module's is.
    set_game_variable("options_window_text_color", "0xFFE0D0B0");
    auto& w = open<Graphics_options_window>(window_graphics_options);
    const qorWidget_base* render_method = nullptr;
    // The text has no member of its own in the window, so it is found by what it shows, which is
    // one of two names depending on the device's shaders.
    for (const qorWidget_base* child : w.panel->content->children)
        if (child->display_text == qorString("OpenGL") ||
            child->display_text == qorString("OpenGL (no shaders)"))
            render_method = child;
    ASSERT_NE(render_method, nullptr);
    EXPECT_GE(render_method->size_x, 0.1f);
    EXPECT_LE(render_method->position_x + render_method->size_x, 0.55f) << "clear of its button";
    for (const qorWidget_base* text : {w.gamma_text, w.texture_text, w.grass_text, w.flora_distance_text}) {
        if (!text) continue; // a row the device cannot use
        EXPECT_GE(text->size_x, 0.065f) << text->display_text.c_str();
        // The right edge is position plus width: a text 0.065 wide may start no further right than
        // 0.67.
        EXPECT_LE(text->position_x + text->size_x, 0.735f) << "clear of the scroll bar";
        EXPECT_NEAR(text->size_y, 0.03f, 1e-6f) << text->display_text.c_str();
    }
    ASSERT_NE(w.render_method_button, nullptr);
    EXPECT_EQ(w.header.text_colour, 0xFFE0D0B0u);
    EXPECT_EQ(w.render_method_button->colour, 0xFFE0D0B0u);
}

TEST_F(Option_screens, TextureReloadAndDeviceWorkWaitForDone) {
    // The running battle's scene takes the flora detail.
    Mission* const before = has_current_mission() ? &current_mission() : nullptr;
    Mission battle;
    battle.scene = new qorScene;
    qorScene& flora_scene = *battle.scene;
    auto* plant = new qorEntity;
    // Bits 4 to 7 are clear and bits on both sides of them are set, so the result also shows that
    // the neighbours are left alone: 0x10F becomes 0x12F.
    plant->flags = 0x10F;
    flora_scene.flora_entities.push_back(plant);
    set_current_mission(&battle);
    auto& w = open<Graphics_options_window>(window_graphics_options);
    change(w.texture_slider, 55.0f);
    change(w.hdr_choice, 1);
    // One minus the present value turns the box over, whatever the default is.
    change(w.anisotropy_box, 1 - config.anisotropic_filtering);
    change(w.flora_choice, 1);
    frame();
    EXPECT_TRUE(renderer.calls().empty());
    click(w.done_button);
    frame();
    // The changed detail releases the first texture and HDR coming on releases the second, which
    // gives "11". The samplers are marked because of the filtering box.
    EXPECT_EQ(renderer.calls(), (std::vector<std::string>{"reload 11", "reset", "samplers"}));
    EXPECT_EQ(plant->flags, 0x12Fu); // flora bits 4-7 = detail 1 + 1
    EXPECT_NE(read_file(config_path()).find("texture_detail = 55"), std::string::npos);
    EXPECT_EQ(window_manager.current_window_id(), window_initial);
    // The plant is taken out of the scene before it is deleted, so the scene is never left with a
    // pointer to it.
    flora_scene.flora_entities.clear();
    delete plant;
    // The battle is a local, so the former mission must be current again before the function ends
    // and destroys it.
    set_current_mission(before);
}

// A change on the video tab, then another tab: Done there (or back on the video tab, after the round
// trip) still reloads the textures, resets the device and writes the file.
TEST_F(Option_screens, VideoChangesLeftByATabAreAppliedByDoneOnAnyTab) {
    for (const int done_on : {window_options, window_controls, window_graphics_options}) {
        SCOPED_TRACE(done_on);
        // The rounds share one fixture, so the record and the file of the round before must go
        // first, or they would pass for this round's work.
        renderer.forget();
        std::filesystem::remove(config_path());
        auto& video = open<Graphics_options_window>(window_graphics_options, window_escape);
        // The value must differ from the present one to count as a change: a round that left 55
        // behind makes the next choose 56. The HDR choice is turned over for the same reason.
        change(video.texture_slider, static_cast<float>(config.texture_detail == 55 ? 56 : 55));
        change(video.hdr_choice, config.postfx_hdr ? 0 : 1);
        frame();
        const int texture_detail = config.texture_detail;
        video.header.tabs->chosen_id = window_options;
        video.header.tabs->post_event(widget_event_activated);
        frame();
        ASSERT_EQ(window_manager.current_window_id(), window_options);
        EXPECT_TRUE(renderer.calls().empty()) << "nothing applied on leaving by a tab";
        // For the controls screen or the way back to the video screen, a second tab is pressed
        // from the general screen, so the pending changes pass through two windows.
        if (done_on != window_options) {
            auto& general = *static_cast<Options_window*>(window_manager.window(window_options));
            general.header.tabs->chosen_id = done_on;
            general.header.tabs->post_event(widget_event_activated);
            frame();
            ASSERT_EQ(window_manager.current_window_id(), done_on);
        }
        probe(window_escape);
        qorWidget_base* done =
            done_on == window_options
                ? static_cast<Options_window*>(window_manager.window(done_on))->done_button
            : done_on == window_controls
                ? static_cast<Controls_window*>(window_manager.window(done_on))->done_button
                : video.done_button;
        click(done);
        frame();
        // Done may put up the notice first. Closing it and running one more frame lets the screen
        // leave.
        if (window_manager.current_window_id() == window_question) {
            window_manager.pop_window();
            frame();
        }
        EXPECT_EQ(window_manager.current_window_id(), window_escape);
        const std::vector<std::string>& done_calls = renderer.calls();
        ASSERT_GE(done_calls.size(), 2u);
        // Only the start of the entry is compared, because its second digit depends on whether
        // this round switched HDR on or off. Work after the reset is left open.
        EXPECT_EQ(done_calls[0].rfind("reload", 0), 0u) << done_calls[0];
        EXPECT_EQ(done_calls[1], "reset");
        EXPECT_NE(read_file(config_path()).find("texture_detail = " + std::to_string(texture_detail)),
                  std::string::npos);
    }
}

TEST_F(Option_screens, WithTheNoticeUpTheScreenLeavesAfterItCloses) {
    auto& w = open<Graphics_options_window>(window_graphics_options);
    change(w.environment_shadows_box, 1 - config.enable_environment_shadows);
    frame();
    click(w.done_button);
    frame();
    ASSERT_EQ(window_manager.current_window_id(), window_question);
    window_manager.pop_window();
    ASSERT_EQ(window_manager.current_window_id(), window_graphics_options);
    // Closing the notice only uncovers the video screen; it leaves in its next update, with no
    // second press of Done.
    frame();
    EXPECT_EQ(window_manager.current_window_id(), window_initial);
}

TEST_F(Option_screens, AFailedConfigWriteSaysSoAndTheOtherStepsRun) {
    language_string_table.set_text(qorString("ui_unable_to_write_config_file"),
                                   qorString("Unable to write %s: %s"));
    // A folder where the file should be: the rename cannot replace it.
    std::filesystem::create_directories(config_path() + "/blocker");
    auto& w = open<Graphics_options_window>(window_graphics_options);
    change(w.anisotropy_box, 1 - config.anisotropic_filtering);
    frame();
    click(w.done_button);
    frame();
    auto& question = *static_cast<Yes_no_window*>(window_manager.window(window_question));
    EXPECT_EQ(window_manager.current_window_id(), window_question);
    EXPECT_NE(std::string(question.text.c_str()).find(config_file_name), std::string::npos);
    // The samplers are still marked, so the failed write did not cut the rest of Done short.
    EXPECT_EQ(renderer.calls(), (std::vector<std::string>{"samplers"}));
    // TearDown's plain remove throws on a folder that is not empty, so the whole tree has to go
    // here.
    std::filesystem::remove_all(config_path());
}

TEST_F(Option_screens, ARebindTakesTheKeyFromItsOtherUserAndDoneWaits) {
    auto& w = open<Controls_window>(window_controls);
    ASSERT_EQ(w.key_buttons.size(), 52u);
    // The first index is the key's row and the second the slot. It is read before the rebind,
    // which takes the code away from row 0.
    const int forward_code = key_bindings.codes[0][0];
    // Row 1 is "move backward": press its button, then the forward key.
    click(w.key_buttons[1]);
    frame();
    EXPECT_EQ(w.rebinding_key, 1);
    press_key(forward_code);
    frame();
    EXPECT_EQ(key_bindings.codes[1][0], forward_code);
    // -1 is an empty slot. As long as a key has lost its binding, its row turns to the warning
    // colour and Done is disabled, so the screen cannot be left with it unset.
    EXPECT_EQ(key_bindings.codes[0][0], -1);
    EXPECT_STREQ(w.key_buttons[0]->display_text.c_str(), game_key_binding_text(0, key_bindings).c_str());
    EXPECT_EQ(w.key_buttons[0]->colour, 0xFFFF2200u);
    EXPECT_TRUE(w.done_button->state_flags & widget_disabled);
    EXPECT_FALSE(w.undo_button->state_flags & widget_disabled);

    // Escape and 248 cancel a rebinding.
    for (int cancel : {1, 248}) {
        click(w.key_buttons[2]);
        frame();
        // Read after the press on the button, so the comparison also covers starting a rebinding
        // and not just cancelling it.
        const int before = key_bindings.codes[2][0];
        press_key(cancel);
        frame();
        EXPECT_EQ(key_bindings.codes[2][0], before);
        EXPECT_EQ(w.rebinding_key, -1);
    }

    // Undo after defaults gives back what the screen opened with.
    const Key_bindings opened = [] {
        Key_bindings b{Key_bindings::Unread{}};
        b.set_defaults();
        return b;
    }();
    click(w.default_button);
    frame();
    click(w.undo_button);
    frame();
    // Compares the whole table, so a code left behind in any row or slot would show.
    EXPECT_EQ(std::memcmp(key_bindings.codes, opened.codes, sizeof opened.codes), 0);
    EXPECT_TRUE(w.undo_button->state_flags & widget_disabled);
    // Leaving without Done and without a change writes nothing.
    std::filesystem::remove(Key_bindings::file_path());
    click(w.done_button);
    frame();
    EXPECT_FALSE(std::filesystem::exists(Key_bindings::file_path()));
}

TEST_F(Option_screens, WithoutCrouchAndExtraOrdersTheListHas49Rows) {
    module_settings.can_crouch = 0;
    module_settings.use_advanced_formation = 0;
    auto& w = open<Controls_window>(window_controls);
    ASSERT_EQ(w.key_buttons.size(), 49u);
    // 25 rows in the first column, the 26th starts the second at the top.
    EXPECT_FLOAT_EQ(w.key_labels[24]->position_x, 0.0f);
    EXPECT_FLOAT_EQ(w.key_labels[25]->position_x, 0.35f);
    EXPECT_FLOAT_EQ(w.key_labels[25]->position_y, w.key_labels[0]->position_y);
    // A changed binding is written by Done.
    click(w.default_button);
    frame();
    click(w.done_button);
    frame();
    EXPECT_TRUE(std::filesystem::exists(Key_bindings::file_path()));
}

} // namespace
