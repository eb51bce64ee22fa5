// The hooks the program installs before its start: which services each lower subsystem gets.
#include "platform/window/Null_window.h"
#include "program/src/app/Program_hooks.h"
#include "program/src/app/Render_wiring.h"
#include "program/src/multiplayer/Network_manager.h"
#include "program/src/script/Script_vm.h"
#include "program/src/shell/Frame_step.h"
#include "program/src/shell/Program_entry.h"
#include "program/src/shell/Shell_services.h"
#include "qor/render/Render_hooks.h"

#include <gtest/gtest.h>

TEST(Program_hooks, GiveTheResourcesTheirDeviceWorkAndTheStartUpItsTextureLoader) {
    reset_render_hooks();
    shell_services = Shell_services{};
    reset_start_up_state();
    platform::Null_window_system windows;
    install_program_hooks(windows);

    EXPECT_NE(shell_services.destroy_unused_render_targets, nullptr);
    EXPECT_NE(shell_services.release_device_objects, nullptr);

    EXPECT_NE(render_hooks.post_device_work, nullptr);
    EXPECT_NE(render_hooks.lock, nullptr);
    EXPECT_NE(render_hooks.unlock, nullptr);
    EXPECT_NE(render_hooks.wait_for_render_frame, nullptr);
    EXPECT_NE(render_hooks.request_device_reset, nullptr);

    EXPECT_EQ(start_up_hooks.start_texture_loader, &start_texture_loader);
    EXPECT_EQ(start_up_hooks.stop_texture_loader, &stop_texture_loader);
    EXPECT_EQ(start_up_hooks.release_texture_loader_queues, &release_texture_loader_queues);
    EXPECT_EQ(start_up_hooks.set_current_module, &choose_module);
    EXPECT_EQ(start_up_hooks.launcher.set_current_module, &choose_module);

    reset_render_hooks();
    shell_services = Shell_services{};
    reset_start_up_state();
}

TEST(Program_hooks, ConnectTheFrameStepAndTheScriptsToTheNetwork) {
    platform::Null_window_system windows;
    install_program_hooks(windows);
    Network_context& net = network_context();
    net.manager.mode = network_mode_server;
    EXPECT_EQ(frame_step_hooks.network_role(), network_role_host);
    EXPECT_EQ(script_hooks.network_role(), 2);
    net.session.slot(3).set_state(slot_active);
    EXPECT_TRUE(script_hooks.is_player_active(3));
    // The frame step's host stages count one packet serial per frame and survive a missing socket.
    const std::uint32_t before = net.session.packet_counter;
    game_frame_step(0.016);
    EXPECT_EQ(net.session.packet_counter, before + 1);
    close_network(net);
    net.manager.mode = network_mode_none;
    frame_step_hooks = Frame_step_hooks{};
    script_hooks = Script_hooks{};
}
