// The localised texts of the current language, looked up by key: interface texts ("ui_..."),
// module record ids and ids with a suffix ("_pl", "_text", "_desc", "_door"). The game's language
// folder is read first and the module's after it, so a module's text replaces the game's.
#pragma once

#include "qor/core/qorString.h"

#include <memory>
#include <string>
#include <vector>

constexpr int language_bucket_count = 3571;

class Language_string_table {
  public:
    struct Bucket {
        std::vector<qorString> keys;
        std::vector<qorString> texts;         // texts[i] belongs to keys[i]
        std::vector<qorString> exported_keys; // keys the template export has written
    };

    Language_string_table();

    // h = h * 59 + byte (bytes taken as signed, the sum as a 32-bit unsigned word) mod 3571.
    static int hash_key(const char* key);

    // The text of the key, or "STR NOT FOUND: " followed by the key. Each miss gives its own text.
    qorString get_text(const char* key) const;
    // The text of the key, or null; valid until the table is cleared or loaded again.
    const qorString* find_translation(const char* key) const;
    // Replaces the key's text, or adds the key.
    void set_text(const qorString& key, const qorString& text);

    // Empties every bucket and clears the Russian flag.
    void clear();
    // Forgets the keys the template export has written.
    void clear_exported();
    // Appends "key|text\n" to a template file unless the key was written earlier in this export or the
    // text is longer than 2 characters and starts with "{!}" (not to be translated); remembers the key.
    // True when the line was written.
    bool write_template_line(std::string& file, const qorString& key, const qorString& text);

    // The current language (kept with the other localisation helpers of the core).
    const qorString& language_code() const;
    bool set_language(const char* code_or_name, bool save);
    float font_scale() const;

    Bucket& bucket(int index) { return buckets[index]; }
    const Bucket& bucket(int index) const { return buckets[index]; }

  private:
    std::unique_ptr<Bucket[]> buckets;
};

// The module's data (Module_data.h): made anew with another module.
extern Language_string_table& language_string_table;

// An interface text as the screens show it: a "ui_" key gives its text in the current language (or the
// table's "not found" text), anything else is shown as it is.
qorString translated_ui_text(const qorString& text);

// The translation of a key in the table, or null (also for a null key); valid until the table is
// cleared or loaded again. With a suffix the key is id + suffix ("_pl", "_text", "_desc", ...).
const char* find_translation(const char* key);
const char* find_translation(const qorString& id, const char* suffix);
// The translation when there is one, else the record's own text (the translated accessors).
const char* translated_text(const qorString& id, const char* suffix, const qorString& own_text);

// The text a language template writes for one record text: the own text when it begins with "{!}"
// (not to be translated); else, unless own_name_kept (a party or faction renamed in play keeps the
// name the player gave), the translation of the key; else the own text followed by "{***}".
qorString language_template_text(const qorString& own_text, const qorString& id, const char* suffix,
                                 bool own_name_kept = false);

// Reads the language code from language.txt (the documents user folder, the application data user
// folder, then the working folder; else the registry value "Language"; else "en") and then every
// file of "<base>languages/<code>/" in name order into the table. base is "" for the game's own
// folder or a module path such as "Modules/Duzeza/". Nothing here is fatal.
void load_language_files(const char* base);

// The table made anew from the game's and then the current module's language files; the game and quick
// strings then show in the new language.
void reload_language_tables();
