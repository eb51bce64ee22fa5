// Child processes for the paths that end a process (a fatal error, a quit signal, an exit handler).
#pragma once

#include "tests/support/test_support.h"

#include <string>

// A body run in a child process, with the argument its caller gave.
using Child_body = void (*)(const std::string& argument);

// Registers a body under a name for run_in_child_process (at namespace scope, during static
// initialisation): `const bool registered = register_child_body("name", [](const std::string&) {...});`.
bool register_child_body(const char* name, Child_body body);

// Runs the body registered under name in a child process. The child is a fresh start of this test program
// that runs only that body, so that no thread of this process (a driver's worker, an earlier test's) holds
// a lock the child needs: a forked copy of a process with threads may find the allocator's lock taken
// forever. A body that returns ends the child with status 0; a child still running after 120 seconds is
// killed.
Child_result run_in_child_process(const char* name, const std::string& argument = {});
