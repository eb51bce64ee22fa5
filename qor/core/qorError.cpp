#include "qor/core/qorError.h"

#include "platform/window/Message_box.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Host_slot.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/core/qorThread.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The Linux convention for a failed run. (-1 would reach the parent as 255, which shells and test
// runners read as something other than an ordinary failure.)
constexpr int fatal_exit_status = 1;

std::atomic<Fatal_error_handler> fatal_handler{nullptr};
std::atomic<bool> warning_lines{false};
std::atomic<int> recorded_main_thread{0};
std::atomic<int> recorded_render_thread{0};
std::atomic<int> ending_thread{0}; // the thread that is ending the process with a fatal error

// Formats written for the other platform size 64-bit values with "I64"; here that is "ll".
std::string translate_sizes(const char* format) {
    std::string out;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == '%') {
            out += *p++;
            continue;
        }
        while (*p && std::strchr("-+ #0'123456789.*", *p))
            out += *p++;
        if (std::strncmp(p, "I64", 3) == 0) {
            out += "ll";
            p += 3;
        } else if (std::strncmp(p, "I32", 3) == 0) {
            p += 3;
        }
    }
    return out;
}

int format_arguments(char* buffer, std::size_t size, const char* format, va_list args) {
    if (size == 0) return -1;
    if (!format) format = "";
    std::string translated;
    if (std::strstr(format, "I64") || std::strstr(format, "I32")) {
        translated = translate_sizes(format);
        format = translated.c_str();
    }
    const int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    return static_cast<std::size_t>(n) >= size ? -1 : n;
}

// One message of at most max_message_length characters.
struct Message {
    char text[max_message_length + 1];
};

bool on_main_thread() {
    return current_thread_id() == main_thread_id();
}

// Message boxes belong to the main thread; a report from any other thread goes to standard error.
void show_box(const char* caption, const char* text, bool main_thread) {
    if (main_thread) {
        platform::show_message_box(caption, text, platform::Box_icon::error);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
    }
}

// -1 when the count cannot be read.
int process_thread_count() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
    return count;
}

[[noreturn]] void end_process(const char* message) {
    const int self = current_thread_id();
    int expected = 0;
    if (!ending_thread.compare_exchange_strong(expected, self)) {
        if (expected == self) std::_Exit(fatal_exit_status); // a failure while the failure is being reported
        for (;;)
            ::pause(); // another thread reports its failure and ends the process
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
        Engine_log.write_c_string("ERROR:");
        Engine_log.write_c_string(message);
        // The log's last line must be whole and say why it is the last.
        Engine_log.write_c_string("\nThe program ends after this error.\n");
        Engine_log.flush();
    }
    const bool main_thread = self == main_thread_id();
    if (main_thread) {
        Error_report_host& host = error_report_host();
        host.set_main_window_visible(false);
        host.show_cursor(true);
    }
    show_box("QOR ERROR", message, main_thread);
    std::printf("Error: %s\n", message);
    std::fflush(stdout);
    // Global destructors must not run under threads that still use the objects they destroy.
    if (process_thread_count() != 1) std::_Exit(fatal_exit_status);
    std::exit(fatal_exit_status);
}

} // namespace

int format_text(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = format_arguments(buffer, size, format, args);
    va_end(args);
    return n;
}

Fatal_error_handler set_fatal_error_handler(Fatal_error_handler handler) {
    return fatal_handler.exchange(handler);
}

void fatal_error(const char* format, ...) {
    Message message;
    va_list args;
    va_start(args, format);
    format_arguments(message.text, sizeof message.text, format, args);
    va_end(args);
    // Which record of which file was being read, when a reader raised this.
    const std::string context = qorRead_record::current_context();
    if (!context.empty()) {
        std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
        Engine_log.write_c_string(("\n" + context).c_str());
    }
    if (Fatal_error_handler handler = fatal_handler.load()) handler(message.text);
    end_process(message.text);
}

void show_warning(const char* format, ...) {
    Error_report_host& host = error_report_host();
    const bool cursor_was_visible = host.cursor_visible();
    const bool main_thread = on_main_thread();
    if (main_thread) {
        host.set_main_window_visible(false);
        host.show_cursor(true);
    }
    Message message;
    va_list args;
    va_start(args, format);
    format_arguments(message.text, sizeof message.text, format, args);
    va_end(args);
    show_box("QOR WARNING", message.text, main_thread);
    if (main_thread) {
        host.set_main_window_visible(true);
        host.show_cursor(cursor_was_visible);
    }
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string("\nqor_warning: ");
    Engine_log.write_c_string(message.text);
}

void post_warning_line(const char* format, ...) {
    if (!warning_lines_enabled()) return;
    Message message;
    va_list args;
    va_start(args, format);
    format_arguments(message.text, sizeof message.text, format, args);
    va_end(args);
    // The render thread may not touch the UI; without a render thread the main thread is both.
    const int self = current_thread_id();
    if (self == render_thread_id() && self != main_thread_id()) return;
    error_report_host().post_game_message(message.text, 0xFFFF0000u);
    std::lock_guard<std::recursive_mutex> guard(Engine_log.lock);
    Engine_log.write_c_string("\nqor_post_warning_line:");
    Engine_log.write_c_string(message.text);
}

SORV_HOST_SLOT(Error_report_host, Null_error_report_host, error_report_host)

void set_warning_lines_enabled(bool on) {
    warning_lines = on;
}

bool warning_lines_enabled() {
    return warning_lines;
}

void set_main_thread_id(int id) {
    recorded_main_thread = id;
}

void set_render_thread_id(int id) {
    recorded_render_thread = id;
}

int main_thread_id() {
    const int id = recorded_main_thread;
    return id != 0 ? id : static_cast<int>(::getpid());
}

int render_thread_id() {
    const int id = recorded_render_thread;
    return id != 0 ? id : main_thread_id();
}
