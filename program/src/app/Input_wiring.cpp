#include "program/src/app/Input_wiring.h"

#include "program/src/shell/qorInput_manager.h"
#include "program/src/services/Program_context.h"

namespace {

// The keys the frame step read last, as the libraries below ask for them.
class Device_input_service : public Input_service {
  public:
    bool key_down(int key_code) override { return input_manager.key_down(key_code); }
    bool key_pressed(int key_code) override { return input_manager.key_pressed(key_code); }
};

// Lives as long as the process: the context may reach it until its end.
Device_input_service device_input;

} // namespace

void install_input_hooks(platform::Window_system& windows) {
    install_input_devices(windows);
    program_context().set_input(device_input);
}
