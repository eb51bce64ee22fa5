// Makes the program's default Mission and connects the battle services to it.
#pragma once

void install_mission_hooks();
