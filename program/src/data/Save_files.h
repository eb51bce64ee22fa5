// Save-game files: nine slot files per module in the user's documents, each a header and the
// campaign state. Saving is atomic: the new file is written, synced and checked under a temporary
// name, the old slot file is kept as the backup by a hard link, and only then does the new file
// replace the slot. Loading reads through the checked stream: a bad file is a load error, never a
// crash.
#pragma once

#include "qor/core/qorString.h"

#include <cstdint>
#include <string>
#include <vector>

class Game;
class qorIO_Stream;
class Save_input_stream;

constexpr std::uint32_t savegame_file_version = 800;
constexpr int savegame_slot_count = 9;
constexpr std::uint32_t message_colour_white = 0xFFFFFFFF;
constexpr std::uint32_t message_colour_error = 0xFFFF3333;

struct Savegame_header {
    char magic[4] = {'T', 'S', 'R', 'N'};
    std::uint32_t file_version = savegame_file_version;
    std::uint32_t module_version = 0;
    qorString save_name;
    qorString character_name;
    std::uint32_t character_level = 0;
    float game_hours = 0;

    bool has_magic() const {
        return magic[0] == 'T' && magic[1] == 'S' && magic[2] == 'R' && magic[3] == 'N';
    }
};

struct Savegame_slot_entry {
    bool exists = false;
    qorString save_name;
    qorString date_text;
    std::uint32_t file_version = 0;
    std::uint32_t module_version = 0;
    bool wrong_file_type = false;
    bool incompatible_file_version = false;
    bool incompatible_module_version = false;
    std::string problem; // why the slot cannot be restored, naming the file; empty when it can
};

// "<documents>/<product>/Savegames/" and the module's folder below it (with a trailing '/').
std::string savegame_module_folder(const char* module_name);
// The slot file: slot 3 is sg03.sav.
void get_savegame_file_name(char (&out)[512], int slot, const char* module_name);
void create_savegame_folders(const char* module_name);
// The first slot with nothing at its file name (anything there, even a FIFO, takes the slot and is
// never opened); -1 when every slot is taken.
int first_missing_savegame_slot(const char* module_name);

int write_savegame_header(const Savegame_header& header, qorIO_Stream& stream);
// False when the stream failed (a checked stream keeps the reason).
bool read_savegame_header(Savegame_header& header, qorIO_Stream& stream);
// From the campaign: the player's shown name and level, the game time; name, when given, is the
// save's name.
void fill_savegame_header(Savegame_header& header, const Game& game, const char* name = nullptr);

// The date text of the slot list ("ui_day_datedisplay" filled with day, hour, minute tens and units).
qorString savegame_date_text(float hours);
void read_savegame_slot_list(Savegame_slot_entry (&entries)[savegame_slot_count], const char* module_name);
// The warnings the load/save screen shows for an entry: the wrong file type alone, else the
// version warnings.
std::vector<std::string> savegame_slot_warnings(const Savegame_slot_entry& entry);

// Saves the current game to a slot (-1: its current slot); 0 on success.
int save_game(int slot, const char* name = nullptr);
void autosave();
void quick_save();

// Opens a slot file and reads its header; false (the stream keeps the reason) on failure.
bool open_savegame(Save_input_stream& stream, Savegame_header& header, int slot, const char* module_name);
