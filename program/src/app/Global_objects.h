// The program's own global objects (the libraries define theirs).
#pragma once

class Module_list;
class Named_mutex;

extern Module_list module_list;
Named_mutex& game_started_mutex();
