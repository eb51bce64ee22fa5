// The character table: the 8-bit code page of the "A" exports, the case pairs of UTF-16 letters,
// the default character, the control character and the log file's name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TConversion {
  public:
    // What the table knows of one UTF-16 unit.
    struct Unit_record {
        uint8_t code = 63;       // 8-bit code written for the unit
        int16_t upper_delta = 0; // added to get the upper-case form
        int16_t lower_delta = 0; // added to get the lower-case form
    };

    TConversion();

    // Called with the log file's name as soon as [LOGGING] names it, so that an error further down
    // the start-up can be logged already.
    void (*log_file_named)(const std::string& name) = nullptr;

    // Reads the ".tab" file; raises the library's error naming the file and line on a fault.
    void load_table_file(const std::string& path);
    // The same from text already in memory; path only names it in messages.
    void load_table_text(std::string_view text, const std::string& path);

    std::u16string to_wide(std::string_view text) const;
    std::string to_ansi(std::u16string_view text) const;
    char16_t to_upper_unit(char16_t c) const;
    char16_t to_lower_unit(char16_t c) const;
    void to_upper(char16_t* text, std::size_t n) const;
    void to_lower(char16_t* text, std::size_t n) const;
    void to_upper(std::u16string& text) const { to_upper(text.data(), text.size()); }
    void to_lower(std::u16string& text) const { to_lower(text.data(), text.size()); }
    bool is_upper(char16_t c) const;
    // Longer text compares greater; else the first differing pair of units, upper-cased when
    // case_blind.
    int compare(const char16_t* a, int32_t na, const char16_t* b, int32_t nb, bool case_blind) const;
    // An upper-case first unit makes the whole text upper-case when last is upper-case too, else
    // only its first unit.
    void restore_case(std::u16string& text, char16_t first, char16_t last) const;

    char16_t mapping(uint8_t code) const { return mapping_[code]; }
    const Unit_record* record(char16_t c) const;
    uint8_t default_character() const { return default_character_; }
    char16_t control_character() const { return control_character_; }
    const std::string& log_file_name() const { return log_file_name_; }

  private:
    using Page = std::array<Unit_record, 256>;

    void treat_line(int section, std::string_view line);
    void build_reverse_map();
    Unit_record* existing_record(uint32_t unit);

    std::array<char16_t, 256> mapping_{};
    std::array<uint8_t, 256> case_table_1_{}; // filled by [ACASE]; kept for callers, never read
    std::array<uint8_t, 256> case_table_2_{};
    std::array<std::unique_ptr<Page>, 256> pages_;
    uint8_t default_character_ = 63;
    char16_t control_character_ = 94;
    std::string log_file_name_;
    bool reverse_map_built_ = false;
};
