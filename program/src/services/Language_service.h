// The language files and tables, as the shell asks for them when a module comes in (the current
// language's texts reach the core through app_host().find_translation).
#pragma once

class Language_service {
  public:
    virtual ~Language_service() = default;
    virtual void reload_language_tables() = 0; // the game's and then the module's language files
};
