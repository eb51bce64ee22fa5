/*
 * Connects the program's dialogs to the backend handed to set_program_dialogs. The configuration
 * dialog gets that backend, the graphics system and a services object, through which it reaches
 * the language table, the restart and this machine's graphics defaults. Those defaults can also be
 * applied directly, without a dialog.
 */
#include "program/src/driver/Program_dialogs.h"

#include "platform/dialogs/Dialog.h"
#include "platform/system/System_info.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/driver/Application.h"
#include "program/src/shell/Config.h"
#include "program/src/driver/Configuration_dialog.h"
#include "program/src/driver/Language_question.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/driver/System_report.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

// Not owned: whoever sets it must keep it alive while dialogs may run. It is null until then.
platform::Dialog_backend* dialogs = nullptr;

// The display memory: what the GL driver tells of the first adapter, else what the kernel's DRM
// driver publishes; none when neither tells.
std::optional<std::uint64_t> video_memory_bytes(const platform::System_info& info) {
    // The list is checked for emptiness because front() on an empty one is undefined. A first
    // adapter that reports 0 bytes falls through to the system's figure.
    if (application && application->gfx && !application->gfx->adapters().empty()) {
        const std::int64_t bytes = application->gfx->adapters().front().video_memory_bytes;
        if (bytes > 0) return static_cast<std::uint64_t>(bytes);
    }
    return info.video_memory_bytes;
}

// The dialog's language is the language string table's, its graphics defaults this machine's.
class Program_configuration_services : public Configuration_services {
  public:
    qorString get_text(const char* key) override { return language_string_table.get_text(key); }
    const char* language_code() override { return language_string_table.language_code().c_str(); }
    bool set_language(const char* code_or_name) override {
        return language_string_table.set_language(code_or_name, true);
    }
    // The leading :: picks the free function; without it the method would call itself without end.
    bool restart_program() override { return ::restart_program(); }
    void apply_graphics_defaults(Config& options, bool full) override {
        apply_machine_graphics_defaults(options, full);
    }
    std::string languages_folder() override { return "languages"; }
};

} // namespace

void set_program_dialogs(platform::Dialog_backend* backend) {
    dialogs = backend;
}

platform::Dialog_backend* program_dialogs() {
    return dialogs;
}

void apply_machine_graphics_defaults(Config& options, bool full) {
    const std::optional<std::uint64_t> memory = video_memory_bytes(platform::read_system_info("/"));
    // Held to the end of the function, so the defaults are applied under the lock, while the
    // memory size was worked out before it.
    Named_device_lock guard("the graphics device to apply the graphics defaults");
    apply_graphics_defaults(options, full, memory ? platform::video_memory_text(*memory) : std::string());
}

bool run_program_configuration_dialog() {
    // False can therefore also mean that no backend is set and no dialog was shown.
    if (!dialogs) return false;
    // Lives for this call alone, so the dialog code must not keep a reference to it.
    Program_configuration_services services;
    const platform::Gfx_system* gfx = application ? application->gfx.get() : nullptr;
    return run_configuration_dialog(*dialogs, gfx, services);
}
