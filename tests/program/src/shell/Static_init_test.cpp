// The global objects are made in their fixed order before main, whatever the link order, and each sees the
// objects made before it; they are destroyed in the reverse order.
#include "program/src/shell/Config.h"
#include "program/src/shell/Framework_timer.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Module_settings.h"
#include "qor/core/Static_init.h"
#include "tests/support/Child_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<int> made; // places, in the order their objects were made
int lock_hook_calls = 0;

// Does, at the application's place, what the application object does before main: writes to the log,
// reads and changes the options, binds the device lock.
struct At_application_place {
    At_application_place() {
        made.push_back(global_order::application);
        Engine_log.write_c_string("written before main");
        options_had_defaults = config.max_framerate == Config().max_framerate &&
                               module_settings.works_with_version_max == 1000000;
        config.max_framerate = 33;
        app_globals.game_state_counter = 7;
        device_lock.set_hooks([] { ++lock_hook_calls; }, nullptr);
        timer_running = !framework_timer.is_stopped();
    }
    bool options_had_defaults = false;
    bool timer_running = false;
};

// Defined before the earlier place on purpose: the place decides, not the order of definitions.
struct Marker {
    explicit Marker(int place) : place_(place) { made.push_back(place); }
    ~Marker() { std::fprintf(stderr, "destroyed %d\n", place_); }
    int place_;
};

Marker later_marker SORV_GLOBAL_ORDER(module_list){global_order::module_list};
At_application_place at_application SORV_GLOBAL_ORDER(application);
Marker earlier_marker SORV_GLOBAL_ORDER(config){global_order::config};

// Checked once every global object exists and before any test touches them.
struct Survivors {
    bool log_kept = false;
    bool options_kept = false;
    bool app_globals_kept = false;
    bool lock_hook_kept = false;
};
Survivors survivors;

class Check_after_static_init : public ::testing::Environment {
  public:
    void SetUp() override {
        survivors.log_kept =
            std::string(Engine_log.buffer.c_str()).find("written before main") != std::string::npos;
        survivors.options_kept = config.max_framerate == 33;
        survivors.app_globals_kept = app_globals.game_state_counter == 7;
        device_lock.lock();
        device_lock.unlock();
        survivors.lock_hook_kept = lock_hook_calls == 1;
        device_lock.set_hooks(nullptr, nullptr);
        config.reset_to_defaults();
        app_globals.game_state_counter = 0;
        Engine_log.reset();
    }
};
::testing::Environment* const check = ::testing::AddGlobalTestEnvironment(new Check_after_static_init);

} // namespace

TEST(Static_init, ObjectsAreMadeInTheirOrderAndLaterOnesSeeTheEarlierOnes) {
    EXPECT_EQ(made,
              (std::vector<int>{global_order::config, global_order::module_list, global_order::application}));
    EXPECT_TRUE(at_application.options_had_defaults);
    EXPECT_TRUE(at_application.timer_running);
    EXPECT_TRUE(survivors.log_kept) << "text written to the log before main waits for the file";
    EXPECT_TRUE(survivors.options_kept);
    EXPECT_TRUE(survivors.app_globals_kept);
    EXPECT_TRUE(survivors.lock_hook_kept) << "no later constructor cleared the device lock's hooks";
}

[[maybe_unused]] const bool plain_exit =
    register_child_body("plain exit", [](const std::string&) { std::exit(0); });

TEST(Static_init, ObjectsAreDestroyedInTheReverseOrder) {
    const Child_result child = run_in_child_process("plain exit");
    EXPECT_EQ(child.exit_status, 0);
    const std::size_t later = child.err.find("destroyed 74");
    const std::size_t earlier = child.err.find("destroyed 35");
    ASSERT_NE(later, std::string::npos) << child.err;
    ASSERT_NE(earlier, std::string::npos) << child.err;
    EXPECT_LT(later, earlier);
}
