// Failure reporting: bounded formatting, fatal errors, warnings and on-screen warning lines. Every
// report also goes to the log (Engine_log.h).
#pragma once

#include "qor/core/Scoped_provider.h"

#include <cstddef>
#include <cstdint>

// Formats like printf into buffer (always terminated); "%I64d" and its kin are taken as "%lld".
// Gives the number of characters written, or -1 when the text had to be cut to size - 1 characters.
int format_text(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Logs "ERROR:" and the message, shows the "QOR ERROR" box and ends the process with exit status 1.
// Any thread may call it: only the main thread shows a box (others write it to standard error), and
// while other threads run the process ends without running global destructors.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows the "QOR WARNING" box (on the main thread; standard error elsewhere), waits for it to be
// closed, then logs "\nqor_warning: " and the message.
void show_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Adds a red line to the on-screen message log and logs "\nqor_post_warning_line:" and the message.
// Silent while warning lines are off, and on a render thread of its own (it may not touch the UI).
void post_warning_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces what fatal_error does after formatting the message. Tests install a handler that throws,
// so they can check the exact text; a handler that returns lets fatal_error end the process as usual.
using Fatal_error_handler = void (*)(const char* message);
Fatal_error_handler set_fatal_error_handler(Fatal_error_handler handler);

// Longest formatted message; longer ones are cut to this many characters.
constexpr int max_message_length = 511;

// What the reports need of the main window, the cursor and the on-screen message log, which belong
// to higher subsystems. The program installs its provider at start-up, before other threads run; the
// null one stands for no window, no cursor and no message log.
class Error_report_host {
  public:
    virtual ~Error_report_host() = default;
    // Shows or hides the main window.
    virtual void set_main_window_visible(bool visible) = 0;
    // The UI manager's stored cursor visibility.
    virtual bool cursor_visible() = 0;
    // Shows or hides the cursor.
    virtual void show_cursor(bool visible) = 0;
    // Adds a line of the given colour (0xAARRGGBB) to the on-screen message log.
    virtual void post_game_message(const char* text, std::uint32_t colour) = 0;
};

// No window to hide or show, a cursor that reads as hidden and is never touched, no message log.
class Null_error_report_host : public Error_report_host {
  public:
    void set_main_window_visible(bool) override {}
    bool cursor_visible() override { return false; }
    void show_cursor(bool) override {}
    void post_game_message(const char*, std::uint32_t) override {}
};

Error_report_host& error_report_host();
// The provider lives at least as long as it is installed.
void set_error_report_host(Error_report_host& provider);
// The null provider back (tests).
void reset_error_report_host();

// Installs an error report host for a scope, then puts back the one it found.
using Scoped_error_report_host = Scoped_provider<Error_report_host, error_report_host, set_error_report_host>;

// The warning-line switch: off while a module loads, so its warning lines stay silent. Off at start.
void set_warning_lines_enabled(bool on);
bool warning_lines_enabled();

// Recorded by the start-up. Until then the process's first thread is the main thread, and the
// render thread is the main thread until it is set apart.
void set_main_thread_id(int id);
void set_render_thread_id(int id);
int main_thread_id();
int render_thread_id();
