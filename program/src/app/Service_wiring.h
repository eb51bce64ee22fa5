// The start-up wiring check: every entry of every service the program installs, and those still empty
// that are not on the list of services not built yet. A forgotten wiring fails the test that runs this
// on the real wiring instead of silently doing nothing.
#pragma once

#include <string>
#include <vector>

struct Service_entry {
    const char* name; // "service.entry"
    bool set;
};

// Every entry, service by service.
std::vector<Service_entry> service_entries();

// Entries that stay empty because what provides them is not built yet.
extern const std::vector<std::string> not_built_yet;

// The names of the empty entries that are not on not_built_yet, in the order of service_entries.
std::vector<std::string> unwired_service_entries();
