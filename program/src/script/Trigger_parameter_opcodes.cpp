// The trigger parameters the engine passes to a trigger (an event's subject, a presentation's overlay
// id and value), read by scripts.
#include "program/src/data/Script_variables.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_validators.h"

namespace {

void store_trigger_parameter(Opcode_call& call) { // 2070
    const int n = call.int_value(1);
    if (check_trigger_parameter_id(n)) call.store(trigger_parameters()[n - 1]);
}

// The runner's read of 2070, which leaves a number out of 1-8 to the body (reported, nothing stored).
bool read_trigger_parameter(std::int64_t n, std::int64_t, std::int64_t& value) {
    // The check in one test on the low 32 bits: 0 and the negative numbers wrap to large unsigned ones.
    const std::uint32_t index = static_cast<std::uint32_t>(n) - 1u;
    if (index >= static_cast<std::uint32_t>(trigger_parameter_count)) return false;
    value = trigger_parameters()[index];
    return true;
}

// Parameter k + 1, which 2071-2073 store without a check; the body's and the runner's read.
template <int k> std::int64_t numbered_trigger_parameter() {
    return trigger_parameters()[k];
}

template <int k> void store_numbered_trigger_parameter(Opcode_call& call) { // 2071-2073
    call.store(numbered_trigger_parameter<k>());
}

template <int k> bool read_numbered_trigger_parameter(std::int64_t, std::int64_t, std::int64_t& value) {
    value = numbered_trigger_parameter<k>();
    return true;
}

template <int k> void register_numbered_trigger_parameter(const char* family) {
    register_opcode_body(op_store_trigger_parameter_1 + k, store_numbered_trigger_parameter<k>, family,
                         handler_read_object, read_numbered_trigger_parameter<k>);
}

} // namespace

void register_trigger_parameter_opcodes() {
    constexpr const char* family = "trigger parameter";
    register_opcode_body(op_store_trigger_parameter, store_trigger_parameter, family, handler_read_object,
                         read_trigger_parameter);
    static_assert(op_store_trigger_parameter_3 - op_store_trigger_parameter_1 == 2);
    register_numbered_trigger_parameter<0>(family);
    register_numbered_trigger_parameter<1>(family);
    register_numbered_trigger_parameter<2>(family);
}
