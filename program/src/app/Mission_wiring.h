// Makes the program's default Mission and connects the battle services to it.
#pragma once

void install_mission_hooks();

class Program_context;
// Only the missions' provider, for the module list, which is made before the other hooks.
void install_mission_provider(Program_context& context);
