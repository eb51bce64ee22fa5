/*
 * Names, lists, writes and opens save files, one numbered file per slot in a folder per module.
 * Saving builds the header and game state in memory, writes them to a temporary file, compares
 * byte sums, keeps the old slot file as the backup and only then renames the new file into the
 * slot. The slot list and the opening of a save both start with the same header reader, whose
 * field order must match the header writer. Steps report failure by their result, and save_game()
 * turns that into a message for the player.
 */
#include "program/src/data/Save_files.h"

#include "platform/system/User_folders.h"
#include "program/src/data/Game.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Save_input_stream.h"
#include "program/src/data/Troop.h"
#include "program/src/data/Module_ini.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

void log_text(const char* text) {
    Engine_log.write_c_string(text);
}

void show(const char* text, std::uint32_t colour) {
    UI_manager.display_message(qorString(text), colour);
}

// Tests existence only, not whether the file can be read; a folder of that name counts too.
bool file_is_there(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Sum of every byte of the file as it lies on disk; false when it cannot be read.
bool sum_file(const std::string& path, std::uint64_t& sum) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char chunk[65536];
    sum = 0;
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        for (std::size_t i = 0; i < n; ++i)
            sum += chunk[i];
    // fread returns 0 both at the end of the file and on an error, so the stream has to be asked
    // which it was before it is closed.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Backup: a second name for the old slot file; a copy where the file system has no hard links. The
// link is made under a temporary name and renamed over the old backup, so that a save killed at any
// point leaves a backup behind.
bool keep_as_backup(const std::string& slot_path, const std::string& backup_path) {
    const std::string linked_path = backup_path + ".new";
    ::unlink(linked_path.c_str()); // left by a save that was killed
    // The slot file keeps its own name while the link is made, so the old save stays loadable
    // throughout. Once save_game() renames the new file over the slot, the backup name alone holds
    // the old contents.
    if (platform::link_file(slot_path, linked_path)) {
        if (platform::rename_file(linked_path, backup_path)) return true;
        ::unlink(linked_path.c_str());
        return false;
    }
    // errno still comes from the link attempt; a call placed in between could overwrite it.
    if (errno == ENOENT) { // no old slot file: nothing to keep
        ::unlink(backup_path.c_str());
        return true;
    }
    // These codes mean that a link is not possible here, for instance across file systems or with
    // too many links, so a copy is worth trying. Another error ends the backup, and with it the
    // save.
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP) return false;
    std::string problem;
    std::FILE* in = platform::open_user_file_for_reading(slot_path, problem);
    if (!in) return false;
    std::string bytes;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, n);
    std::fclose(in);
    return platform::replace_file(backup_path, bytes);
}

} // namespace

// Counts up from slot 0, so the lowest free slot wins; -1 means that every slot has a file.
int first_missing_savegame_slot(const char* module_name) {
    for (int slot = 0; slot < savegame_slot_count; ++slot) {
        char path[512];
        get_savegame_file_name(path, slot, module_name);
        if (!file_is_there(path)) return slot;
    }
    return -1;
}

std::string savegame_module_folder(const char* module_name) {
    return app_globals.user_folder() + "/Savegames/" + (module_name ? module_name : "") + "/";
}

// The array reference carries its size, so sizeof gives 512 and not the size of a pointer. Slot 7
// becomes sg07.sav and slot 12 becomes sg12.sav.
void get_savegame_file_name(char (&out)[512], int slot, const char* module_name) {
    const std::string folder = savegame_module_folder(module_name);
    // snprintf cuts a longer path at 511 characters and still ends it with a zero.
    std::snprintf(out, sizeof out, "%ssg%d%d.sav", folder.c_str(), slot / 10, slot % 10);
}

void create_savegame_folders(const char* module_name) {
    platform::make_folders(app_globals.user_folder() + "/Savegames");
    platform::make_folders(savegame_module_folder(module_name));
}

// The fields carry no tags, so read_savegame_header() must take them in exactly this order. A
// change here has to be made there as well.
int write_savegame_header(const Savegame_header& header, qorIO_Stream& stream) {
    for (char c : header.magic)
        stream.write_uchar(static_cast<std::uint8_t>(c));
    stream.write_uint(header.file_version);
    stream.write_uint(header.module_version);
    stream.write_string(header.save_name);
    stream.write_string(header.character_name);
    stream.write_uint(header.character_level);
    stream.write_float(header.game_hours);
    return 0;
}

bool read_savegame_header(Savegame_header& header, qorIO_Stream& stream) {
    for (char& c : header.magic) {
        std::uint8_t byte = 0;
        stream.read_char(byte);
        c = static_cast<char>(byte);
    }
    stream.read_uint(header.file_version);
    header.module_version = 0;
    stream.read_uint(header.module_version);
    stream.read_string(header.save_name);
    stream.read_string(header.character_name);
    stream.read_uint(header.character_level);
    stream.read_float(header.game_hours);
    // Only a Save_input_stream records that reading failed; with another kind of stream the header
    // counts as whole. The test comes after the last field, so one check covers a file that ends
    // anywhere in the header.
    const auto* checked = dynamic_cast<const Save_input_stream*>(&stream);
    return !checked || !checked->load_failed;
}

// The save name is the given name if there is one, else the name the game already carries, else
// the player character's name.
void fill_savegame_header(Savegame_header& header, const Game& game, const char* name) {
    header = Savegame_header();
    header.module_version = static_cast<std::uint32_t>(module_version);
    // With a player index outside the troop table, the character's name and level keep the
    // header's defaults.
    if (game.player_troop >= 0 && game.player_troop < game.troop_count) {
        const Troop& player = game.troops[game.player_troop];
        header.character_name = player.get_name();
        header.character_level = static_cast<std::uint32_t>(player.level);
    }
    header.save_name = game.save_name.is_empty() ? header.character_name : game.save_name;
    if (name) header.save_name = name;
    // The start is subtracted before the conversion to float, so rounding applies to the elapsed
    // time and not to the full clock value.
    header.game_hours =
        static_cast<float>(Clocks[game.campaign_timer.clock_index] - game.campaign_timer.start) /
        static_cast<float>(ticks_per_unit);
}

// Day numbers start at 1. For 50.5 hours, 50.5 / -24 truncates to -2 and gives day 3, 50 % 24
// gives hour 2, and 3030 % 60 gives minute 30.
qorString savegame_date_text(float hours) {
    const int day = 1 - static_cast<int>(std::trunc(hours / -24.0f));
    const int hour = static_cast<int>(std::trunc(hours)) % 24;
    const int minute = static_cast<int>(std::trunc(hours * 60.0f)) % 60;
    const qorString format = language_string_table.get_text("ui_day_datedisplay");
    // The minute goes in as two digits, so minute 7 is passed as 0 and 7 and keeps its leading
    // zero.
    return safe_format(format.c_str(), {day, hour, minute / 10, minute % 10});
}

void read_savegame_slot_list(Savegame_slot_entry (&entries)[savegame_slot_count], const char* module_name) {
    for (int slot = 0; slot < savegame_slot_count; ++slot) {
        Savegame_slot_entry& entry = entries[slot];
        // The caller's array may hold an earlier listing; a slot without a file must not keep old
        // data.
        entry = Savegame_slot_entry();
        char path[512];
        get_savegame_file_name(path, slot, module_name);
        Save_input_stream stream;
        if (!stream.open(path)) {
            // Opening failed without a stated refusal, so the slot is listed as empty.
            if (stream.refused.empty()) continue;
            // Something else than a file in the slot's place: shown, never read, and said why.
            entry.exists = true;
            entry.wrong_file_type = true;
            entry.problem = std::string("The save slot ") + path + " is " + stream.refused + ".";
            continue;
        }
        Savegame_header header;
        const bool whole = read_savegame_header(header, stream);
        entry.exists = true;
        entry.save_name = header.save_name;
        entry.date_text = savegame_date_text(header.game_hours);
        entry.file_version = header.file_version;
        entry.module_version = header.module_version;
        // The flags are set independently of each other, while the problem text below names only
        // the first that applies, from the most basic fault to the module version.
        entry.wrong_file_type = !whole || !header.has_magic();
        entry.incompatible_file_version = header.file_version != savegame_file_version;
        // Widening to 64 bits keeps a version above the int32 limit a large positive number in the
        // comparison.
        entry.incompatible_module_version =
            static_cast<std::int64_t>(header.module_version) < compatible_savegame_module_version;
        const std::string file = std::string("The save file ") + path;
        if (!whole)
            entry.problem = file + " ends inside its header.";
        else if (!header.has_magic())
            entry.problem = file + " is not a save game.";
        else if (entry.incompatible_file_version)
            entry.problem = file + " has save format " + std::to_string(header.file_version) +
                            "; this program reads format " + std::to_string(savegame_file_version) + ".";
        else if (entry.incompatible_module_version)
            entry.problem = file + " was saved with module version " + std::to_string(header.module_version) +
                            "; the module restores saves from version " +
                            std::to_string(compatible_savegame_module_version) + " on.";
    }
}

std::vector<std::string> savegame_slot_warnings(const Savegame_slot_entry& entry) {
    // The version flags of something that is not a save mean nothing, so this warning stands
    // alone; a real save can get both of the others.
    if (entry.wrong_file_type) return {"Incrct. File Type!"};
    std::vector<std::string> warnings;
    if (entry.incompatible_file_version) warnings.push_back("Incomp. File Ver.!");
    if (entry.incompatible_module_version) warnings.push_back("Incomp. Mod. Ver.!");
    return warnings;
}

// Returns 0 on success and 1 otherwise. A negative slot means the slot the game already uses.
// Until the last rename the old slot file is untouched, so a failure at an earlier step costs the
// player no existing save.
int save_game(int slot, const char* name) {
    Game* game = current_game;
    if (!game) {
        log_text("Warning: Game does not exist!");
        return 1;
    }
    const char* module = game->module_name.c_str();
    if (slot >= 0) game->save_slot = slot;
    // An autosave before any save or load: the first empty slot (slot 0 when all are taken), which
    // then stays the game's slot.
    if (game->save_slot < 0 || game->save_slot >= savegame_slot_count)
        game->save_slot = std::max(first_missing_savegame_slot(module), 0);
    char slot_path[512];
    get_savegame_file_name(slot_path, game->save_slot, module);
    log_text("\nSaving Game...");
    create_savegame_folders(module);
    const std::string folder = savegame_module_folder(module);
    const std::string temp_path = folder + "new_game.sav";

    int result = 1;
    bool wrote = false;
    {
        log_text("Creating new savegame file...");
        qorIO_binary_stream bytes;
        // A campaign's saves are about the same size: start at the last one's.
        static int last_size = 0;
        // The spare 65536 leaves room for growth; the first save of a run reserves just that much.
        bytes.buffer.reserve_empty(last_size + 65536);
        log_text("Saving header...");
        Savegame_header header;
        fill_savegame_header(header, *game, name);
        write_savegame_header(header, bytes);
        log_text("Saving game state...");
        game->write_state(bytes);
        last_size = bytes.buffer.length();
        // Sums the bytes in memory as unsigned, as sum_file() does. A byte of 0xFF must add 255 in
        // both places, or a good file would fail the check.
        std::uint64_t written_sum = 0;
        for (int i = 0; i < bytes.buffer.length(); ++i)
            written_sum += static_cast<unsigned char>(bytes.buffer.c_str()[i]);

        const int fd = platform::open_file_for_writing(temp_path);
        if (fd >= 0) {
            log_text("Closing new save game file...");
            bool ok = platform::write_file_bytes(fd, bytes.buffer.c_str(),
                                                 static_cast<std::size_t>(bytes.buffer.length()));
            // Syncs before the rename further down, so that the slot's name is not given to data
            // that has yet to reach the disk.
            ok = ok && platform::sync_file(fd);
            // The close stands first in the expression so that it runs even after a failed write;
            // the other way round the descriptor would leak.
            ok = platform::close_file(fd) && ok;
            wrote = ok;
        }
        if (wrote) {
            log_text("Starting checksum control...");
            std::uint64_t read_sum = 0;
            log_text("Performing checksum control...");
            // A file that cannot be read back fails the check like a wrong sum: the save fails and is
            // reported, and the game goes on instead of ending with the player's progress unsaved.
            if (!sum_file(temp_path, read_sum)) {
                // Any value other than written_sum would do; one more is sure to differ.
                read_sum = written_sum + 1;
            }
            if (read_sum == written_sum) {
                log_text("Savegame checksum control succeeded...\n");
                log_text("Backing up old file name...");
                const std::string backup_path = folder + "last_savegame_backup.sav";
                // The old backup goes only when the new one takes its name.
                log_text("Removing old backup file.");
                log_text("Renaming old savegame to backup file.");
                // Without a backup the new file is not put in place, and the old slot file stays.
                if (keep_as_backup(slot_path, backup_path)) {
                    log_text("Renaming new savegame file.");
                    // The rename replaces the slot file in one step, so a reader finds either the
                    // old save or the new one.
                    if (platform::rename_file(temp_path, slot_path)) {
                        // The new save already has its name by now, so a failed folder sync is
                        // logged but does not turn the result into a failure.
                        if (!platform::sync_folder(folder))
                            log_text("Warning: the save folder could not be synced\n");
                        log_text("Savegame succeded...\n");
                        show(language_string_table.get_text("ui_game_saved_successfully").c_str(),
                             message_colour_white);
                        return 0;
                    }
                }
            } else {
                log_text("Savegame checksum control failed!\n");
            }
        }
    }
    ::unlink(temp_path.c_str());
    // Failures after the missing-game test end up here, whether in writing, checking, backing up
    // or renaming, with the temporary file removed first.
    log_text("Savegame failed...\n");
    show("Error: Unable to save game!!!!!", message_colour_error);
    return result;
}

void autosave() {
    // A game that is no campaign of its own (a quick battle, multiplayer) has no slot to save into.
    if (!current_game || current_game->save_anytime || current_game->special_start) return;
    show(language_string_table.get_text("ui_autosaving").c_str(), message_colour_white);
    // The result can be dropped because save_game() shows its own success or failure message.
    save_game(-1);
}

void quick_save() {
    show(language_string_table.get_text("ui_quick_saving").c_str(), message_colour_white);
    save_game(-1);
}

// On success the stream stands just past the header, where write_state() began its output, so the
// caller can read the game state from there. The format and module versions are not compared here;
// the caller gets them in the header.
bool open_savegame(Save_input_stream& stream, Savegame_header& header, int slot, const char* module_name) {
    char path[512];
    get_savegame_file_name(path, slot, module_name);
    if (!stream.open(path)) {
        stream.fail("Unable to open found savegame!!!");
        return false;
    }
    // A false result means that load_failed is already set, so no second failure is reported.
    if (!read_savegame_header(header, stream)) return false;
    if (!header.has_magic()) stream.fail("Load error: %s is not a save game", path);
    // Depends on fail() setting load_failed, since the wrong-magic case above does not return by
    // itself.
    return !stream.load_failed;
}
