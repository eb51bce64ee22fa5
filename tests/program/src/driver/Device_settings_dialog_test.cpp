// The Change Device dialog offers only what the enumeration accepted: a full-screen choice takes a display
// mode of the adapter and a combination made for that mode's format; OK hands the choices back, Cancel
// and closing leave them as they were.
#include "program/src/driver/Device_settings_dialog.h"

#include <gtest/gtest.h>

namespace {

using platform::Dialog_action;
using platform::Dialog_action_kind;
using platform::Gfx_format;
using platform::Gfx_present_interval;

// One adapter with two modes in two formats; its device has a windowed combination and one full-screen
// combination per format, the 16-bit one without multisampling.
std::vector<platform::Gfx_adapter_info> machine() {
    platform::Gfx_adapter_info adapter;
    adapter.description = "Test adapter";
    adapter.display_modes = {{1024, 768, 60, Gfx_format::x8r8g8b8}, {800, 600, 75, Gfx_format::r5g6b5}};
    platform::Gfx_device_info device;
    platform::Gfx_device_combo window;
    window.windowed = true;
    window.adapter_format = Gfx_format::x8r8g8b8;
    window.multisample_types = {0, 4};
    window.multisample_qualities = {1, 1};
    window.present_intervals = {Gfx_present_interval::immediate, Gfx_present_interval::one};
    window.depth_stencil_formats = {Gfx_format::d24s8};
    window.vertex_processing_types = {platform::Gfx_vertex_processing::hardware};
    platform::Gfx_device_combo full32 = window;
    full32.windowed = false;
    platform::Gfx_device_combo full16 = full32;
    full16.adapter_format = Gfx_format::r5g6b5;
    full16.multisample_types = {0};
    full16.multisample_qualities = {1};
    device.combos = {window, full32, full16};
    adapter.devices = {device};
    return {adapter};
}

struct Device_dialog : ::testing::Test {
    std::vector<platform::Gfx_adapter_info> adapters = machine();
    platform::Scripted_dialog_backend backend;
    Device_settings windowed_settings;
    Device_settings fullscreen_settings;
    bool windowed = true;

    bool run(std::initializer_list<Dialog_action> actions) {
        backend.script.assign(actions);
        return run_device_settings_dialog(backend, adapters, windowed_settings, fullscreen_settings,
                                          windowed);
    }
};

} // namespace

TEST_F(Device_dialog, FullScreenTakesAModeAndTheCombinationMadeForItsFormat) {
    ASSERT_TRUE(run({{Dialog_action_kind::toggled, Device_settings_dialog::windowed_box, 0},
                     {Dialog_action_kind::selection_made, Device_settings_dialog::mode_list, 1},
                     {Dialog_action_kind::pressed, Device_settings_dialog::ok_button}}));
    EXPECT_FALSE(windowed);
    EXPECT_EQ(fullscreen_settings.adapter, 0);
    EXPECT_EQ(fullscreen_settings.device, 0);
    EXPECT_EQ(fullscreen_settings.display_mode, adapters[0].display_modes[1]);
    EXPECT_EQ(fullscreen_settings.combo, 2) << "the 16-bit full-screen combination";
    EXPECT_EQ(fullscreen_settings.depth_stencil_format, Gfx_format::d24s8);
    // The form showed the modes only while full screen was chosen.
    ASSERT_GE(backend.shown_forms.size(), 2u);
    EXPECT_FALSE(backend.shown_forms[0].find(Device_settings_dialog::mode_list)->enabled);
    EXPECT_TRUE(backend.shown_forms[1].find(Device_settings_dialog::mode_list)->enabled);
    EXPECT_EQ(backend.shown_forms[1].find(Device_settings_dialog::mode_list)->items.size(), 2u);
}

// Multisampling and the vertical blank follow the choices the combination offers; a mode change to a
// format whose combination lacks the chosen sampling falls back to none.
TEST_F(Device_dialog, SamplingAndVerticalBlankStayWithinTheCombination) {
    fullscreen_settings.multisample_type = 4;
    windowed = false;
    ASSERT_TRUE(run({{Dialog_action_kind::selection_made, Device_settings_dialog::multisample_list, 1},
                     {Dialog_action_kind::toggled, Device_settings_dialog::vsync_box, 1},
                     {Dialog_action_kind::pressed, Device_settings_dialog::ok_button}}));
    EXPECT_EQ(fullscreen_settings.combo, 1);
    EXPECT_EQ(fullscreen_settings.multisample_type, 4);
    EXPECT_EQ(fullscreen_settings.present_interval, Gfx_present_interval::one);

    ASSERT_TRUE(run({{Dialog_action_kind::selection_made, Device_settings_dialog::mode_list, 1},
                     {Dialog_action_kind::pressed, Device_settings_dialog::ok_button}}));
    EXPECT_EQ(fullscreen_settings.combo, 2);
    EXPECT_EQ(fullscreen_settings.multisample_type, 0);
}

TEST_F(Device_dialog, CancelClosingAndNoAdapterLeaveTheSettingsAsTheyWere) {
    windowed_settings.adapter = 5; // as an older enumeration left it
    for (const Dialog_action& leave :
         {Dialog_action{Dialog_action_kind::pressed, Device_settings_dialog::cancel_button},
          Dialog_action{Dialog_action_kind::close_requested, 0}}) {
        EXPECT_FALSE(run({{Dialog_action_kind::toggled, Device_settings_dialog::windowed_box, 0}, leave}));
        EXPECT_TRUE(windowed);
        EXPECT_EQ(windowed_settings.adapter, 5);
        EXPECT_EQ(fullscreen_settings.combo, -1);
    }
    adapters.clear();
    EXPECT_FALSE(run({{Dialog_action_kind::pressed, Device_settings_dialog::ok_button}}));
    EXPECT_EQ(backend.dialogs_run, 2) << "no dialog without an adapter";
}
