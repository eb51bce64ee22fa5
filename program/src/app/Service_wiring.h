// The start-up wiring check: every entry of every hook table the program fills at start-up. An entry
// left empty is a step the running program silently skips, so the program reports each one at start-up
// and a test fails on it.
#pragma once

#include <string>
#include <vector>

struct Service_entry {
    const char* name; // "table.entry"
    bool set;
};

// Every entry, table by table.
std::vector<Service_entry> service_entries();

// The names of the empty entries, in the order of service_entries.
std::vector<std::string> unwired_service_entries();
