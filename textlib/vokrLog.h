// The library's log file: each line opens, appends to and closes the file under one lock; the
// first line after start-up is preceded by a banner. An empty name means no logging.
#pragma once

#include <string>
#include <string_view>

void set_log_file_name(const std::string& name);
bool log_enabled();
// Appends "time: message" and a line end; false when nothing was written. Never throws.
bool write_log_line(std::string_view message);
