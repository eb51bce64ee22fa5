// The language files and tables (the current language's texts reach the core through
// app_host().find_translation).
#pragma once

#include <string>

class Language_service {
  public:
    virtual ~Language_service() = default;
    virtual void set_language(const char* code) = 0;
    virtual void load_language_files(const char* base) = 0;
    virtual void reload_language_tables() = 0; // the game's and then the module's language files
    // The translation templates: false without a game; failed_files names the files not written.
    virtual std::string get_text(const char* key) = 0; // the current language's text of a key
};
