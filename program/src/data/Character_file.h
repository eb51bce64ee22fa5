// The player's character written to a small text file of "key = value" lines and read back into
// another campaign: name, experience, money, unspent points, attributes, skills, weapon
// proficiencies and the first face code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Troop;

// Files larger than this are not character files; import refuses them.
constexpr std::size_t character_file_max_size = 64 * 1024;

// The current game's player troop; null without a game.
Troop* player_troop();

// The character's display name made fit to name a file: letters, digits, blanks, '_', '-' and the
// bytes of UTF-8 letters stay, anything else becomes '_', at most 100 bytes; "character" when nothing
// is left. Names come from play and from imported files, so nothing may leave the folder.
std::string safe_character_file_name(std::string_view name);

// "<documents>/<title>/Characters/<display name>.txt" for the current player troop (the folder made
// when missing); empty without a game.
std::string character_file_path();
// The file import reads: the path above when it exists, else the same name in
// "<documents>/<title> Characters"; empty when neither exists.
std::string character_import_path();

// The file's text for a troop.
std::string character_file_text(const Troop& troop);
// Writes the current player troop's file in one piece; false when there is no game or it could not be
// written (the old file then stays as it was).
bool export_character(const std::string& path);

// Applies a whole character file's text to a troop. False, with the troop unchanged, when the text is
// larger than character_file_max_size.
bool import_character_text(std::string_view text, Troop& troop);
// Reads the file and applies it to the current player troop. False, changing nothing, without a game,
// when the file cannot be opened or read whole, or is larger than character_file_max_size.
bool import_character(const std::string& path);
