// The start-up wiring check: every entry of every hook table the program fills at start-up. An entry
// left empty is a step the running program silently skips, so the program reports each one at start-up
// and a test fails on it, unless it is a test seam: an entry whose emptiness means something of its own.
#pragma once

#include <string>
#include <vector>

struct Service_entry {
    const char* name; // "table.entry"
    bool set;
};

// Every entry, table by table.
std::vector<Service_entry> service_entries();

struct Test_seam {
    const char* name;   // "table.entry"
    const char* reason; // what the program does while it is empty
};
// Entries the program leaves empty on purpose; tests fill them.
extern const std::vector<Test_seam> test_seams;

// The names of the empty entries that are not test seams, in the
// order of service_entries.
std::vector<std::string> unwired_service_entries();
// The test seams that the program's wiring fills after all.
std::vector<std::string> filled_test_seams();
