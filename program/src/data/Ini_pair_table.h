// Key/value tables read from ini-style text files: module.ini, game_variables.txt and the
// compatibility file. Each is one fixed block of 4096 pairs in file order.
#pragma once

#include "qor/core/qorString.h"

#include <cstdio>

constexpr int ini_table_size = 4096;
constexpr int ini_line_length = 250;

struct Ini_pair {
    qorString key; // lower case
    qorString value;
};

class Ini_pair_table {
  public:
    Ini_pair pairs[ini_table_size];
    int count = 0;
    bool last_line_unended = false; // the file read last ends inside a line (it may have been cut short)

    Ini_pair_table() = default;
    Ini_pair_table(const Ini_pair_table&) = delete;
    Ini_pair_table& operator=(const Ini_pair_table&) = delete;

    // Replaces the table with the pairs of an open text file (the caller closes it; name is its path
    // for messages). Only the first 250 characters of a line are read: a longer line gets one warning
    // naming the file and line, and the rest of it is skipped. Lines that start with '#' or are empty
    // are skipped; every line past the 4096th pair is dropped with the warning "Too many lines in Ini
    // file. Ignoring...".
    void read_file(std::FILE* file, const char* name);
    // Appends, in order, each pair of other whose key is not in this table yet; stops with the
    // same warning once the table is full.
    void merge_missing(const Ini_pair_table& other);
    // Index of the first pair with exactly this key, or -1. Keys are stored in lower case.
    int find_key(const char* key) const;
    int find_key(const qorString& key) const { return find_key(key.c_str()); }
    // The value as a decimal float (atof rules), 0.0 when the key is missing.
    float get_float(const char* key) const;
    // The value as hexadecimal (colours as AARRGGBB), 0 when missing or not hexadecimal.
    int get_hex(const char* key) const;
    // Empties the table.
    void clear() { count = 0; }
};

// Values as the C library's atof and atoi read them, in the C locale: leading blanks, a sign, the
// digits up to the first other character; nothing readable gives 0. A float beyond the float range
// becomes an infinity and "nan" gives 0; an int beyond the int range stops at its ends.
float ini_float(const char* text);
int ini_int(const char* text);

// Fills key and value from one line: the first two runs of bytes that are neither '=' nor a blank,
// control byte or byte of 128 and above. Anything after the second run is ignored.
void split_ini_line(const char* line, qorString& key, qorString& value);

// The module's game variables (layout and tuning values looked up by key), the current module's
// module.ini and the program's compatibility file: the module's data (Module_data.h), made anew with
// another module.
extern Ini_pair_table& Game_variables;
extern Ini_pair_table& module_ini_table;
extern Ini_pair_table& compatibility_ini_table;

// How close an agent sent to a scripted destination must come: "scripted_approach_distance" of the
// game variables, 1.75 when it is missing or 0. The module's data too.
extern float& scripted_approach_distance;

// The name of the default module, whose game variables fill in what other modules leave out.
constexpr const char* default_module_name = "Duzeza";

// Reads the current module's game_variables.txt (a missing file keeps the table as it was), then
// adds the keys it lacks from the default module's file, then sets scripted_approach_distance.
void load_game_variables();
