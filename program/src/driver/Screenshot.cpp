/*
 * Builds the path for a new picture from the screenshot folder, the cleaned module name, the next
 * number and an extension matching the format, then asks for the save. The outcome is reported
 * here only when no render thread is in use.
 */
#include "program/src/driver/Screenshot.h"

#include "platform/gfx/Gfx.h"
#include "platform/system/User_folders.h"
#include "program/src/data/Module_folders.h"
#include "program/src/shell/Render_command_queue.h"
#include "program/src/shell/Render_sync.h"
#include "qor/core/Module_settings.h"

// Works byte by byte: "a/b:c" becomes "a_b_c", so no separator survives. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 letters whole. A null name gives an empty string.
std::string safe_folder_name(const char* name) {
    std::string out;
    for (const char* p = name ? name : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == ' ' || c == '_' || c == '-' || c == '.' || c == '(' || c == ')' || c >= 0x80;
        out += plain ? static_cast<char>(c) : '_';
    }
    // A name made only of dots, such as "..", would lead out of the folder; it becomes "__".
    if (out.find_first_not_of('.') == std::string::npos) out.assign(out.size(), '_');
    return out;
}

void take_screenshot() {
    report_screenshot_results();
    const std::string folder = screenshot_folder_path();
    const std::string module = safe_folder_name(current_module_name.c_str());
    const char* extension = module_settings.screenshot_format == 0   ? "jpg"
                            : module_settings.screenshot_format == 1 ? "png"
                                                                     : "bmp";
    const platform::Image_file_format format =
        module_settings.screenshot_format == 0   ? platform::Image_file_format::jpg
        : module_settings.screenshot_format == 1 ? platform::Image_file_format::png
                                                 : platform::Image_file_format::bmp;
    if (folder.empty() || !platform::make_folders(folder + module)) {
        report_screenshot(folder + module, false);
        return;
    }
    std::string path;
    // Numbers whose file already exists are skipped, so no earlier picture is overwritten.
    do {
        path = folder + module + "/zrv" + std::to_string(next_screenshot_number()) + "." + extension;
    } while (platform::file_exists(path));
    const bool threaded = render_thread_enabled;
    const bool saved = save_screenshot(path.c_str(), static_cast<int>(format));
    // The render thread reports its outcome once the file is written.
    if (!threaded) report_screenshot(path, saved);
}
