// The application globals: product title and server addresses, the console history, the user's folders
// and the text template expander (what it shows of the game comes from the application host).
#pragma once

#include "qor/core/App_host.h"
#include "qor/core/qorString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Longest expansion of one template token; longer ones are cut.
constexpr int max_token_expansion = 65535;
// Longest user-folder path; longer paths are not opened.
constexpr int max_user_path = 259;

class App_globals {
  public:
    App_globals();

    qorString title;               // names the user folders
    qorString server_base_address; // ends with "/"
    qorString server_host;
    qorString download_page_address;
    qorString module_download_page_address;

    std::int32_t low_bit_masks[31]; // 2^n - 1 for n = 1 to 31

    bool show_ping_samples = false; // the multiplayer ping graph

    // Empties the console history (the application host's) for a new game.
    void clear_console_history();

    // Expands every {token} of text into out and turns "^" into line feeds. With a non-empty url_flag
    // each token's expansion is percent-encoded; the text between tokens is copied as it is.
    void expand_template(qorString& out, const char* text, const char* url_flag = "") const;
    // As expand_template with each token's expansion passed through encode (null: kept as it is).
    using Token_encoder = std::string (*)(const std::string& expansion);
    void expand_template_encoded(qorString& out, const char* text, Token_encoder encode) const;
    // Expands one token (the text between its braces). text_so_far is the expansion before the token;
    // only the Turkish suffix tokens read and change it.
    void expand_token(qorString& out, const qorString& token, qorString& text_so_far) const;

    // A line typed at the console; ignored unless cheats are on.
    void run_console_line(const char* line);
    // The console history (the application host's) at its cursor; the cursor then moves one back
    // (previous) or on (next), wrapping at both ends. Empty while there is no history.
    qorString previous_history_entry();
    qorString next_history_entry();
    bool has_history() const;

    // At most 49 characters of letters, digits and _ [ ] * - ~ (player and server names).
    static bool is_valid_name(const char* name);
    // At most 49 characters of letters, digits and _.
    static bool is_plain_name(const char* name);

    // The user folders: the documents or application data folder followed by "/" and the title.
    std::string user_folder() const;
    std::string app_data_user_folder() const;
    // Opens a file in the user folder (made when missing) with a C mode; null when it cannot.
    std::FILE* open_user_file(const char* name, const char* mode) const;
    std::FILE* open_app_data_file(const char* name, const char* mode) const;
    // buffer holds a file name on entry and receives its full path in the folder, cut to size.
    void user_file_path(char* buffer, std::size_t size) const;
    void app_data_file_path(char* buffer, std::size_t size) const;
    void savegame_path(char* buffer, std::size_t size) const; // in the user folder's "Savegames"
};

// process-wide: the product's names, the user folders and the console are the same in every game
extern App_globals app_globals;

// True when at least one file or folder matches the path; '*' and '?' are wildcards.
bool file_exists(const char* path_or_pattern);
