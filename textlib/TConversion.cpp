#include "textlib/TConversion.h"

#include <algorithm>
#include <vector>

#include "textlib/baseclass.h"

namespace {

enum Section {
    no_section = -1,
    mapping_section,
    acase_section,
    ucase_section,
    default_section,
    logging_section,
    control_section
};

constexpr std::string_view section_headers[] = {"[MAPPING]", "[ACASE]",   "[UCASE]",
                                                "[DEFAULT]", "[LOGGING]", "[CONTROL]"};

// Comma-separated numbers; a missing field reads as an empty one (and is refused).
struct Number_fields {
    std::vector<std::string_view> fields;
    explicit Number_fields(std::string_view line) {
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = line.find(',', start);
            fields.push_back(
                trim_blanks(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    int64_t get(std::size_t i) const {
        return str_to_int(i < fields.size() ? fields[i] : std::string_view());
    }
    int64_t get_or(std::size_t i, int64_t fallback) const { return i < fields.size() ? get(i) : fallback; }
};

} // namespace

TConversion::TConversion() {
    for (int i = 0; i < 256; ++i)
        case_table_1_[i] = case_table_2_[i] = static_cast<uint8_t>(i);
}

void TConversion::load_table_file(const std::string& path) {
    load_table_text(read_whole_file(path), path);
}

void TConversion::load_table_text(std::string_view text, const std::string& path) {
    default_character_ = 63;
    for (int i = 0; i < 256; ++i)
        case_table_1_[i] = case_table_2_[i] = static_cast<uint8_t>(i);
    int section = no_section;
    int line_number = 0;
    for (std::string_view raw : split_lines(text)) {
        ++line_number;
        std::string_view line = trim_blanks(raw);
        std::size_t comment = line.find("//");
        if (comment != std::string_view::npos) line = trim_trailing_blanks(line.substr(0, comment));
        if (line.empty()) continue;
        try {
            if (line[0] == '[') {
                auto found = std::find_if(std::begin(section_headers), std::end(section_headers),
                                          [&](std::string_view h) { return same_text(h, line); });
                if (found == std::end(section_headers)) raise_text_error("Unknown section encountered.");
                section = static_cast<int>(found - std::begin(section_headers));
            } else if (section != no_section) {
                treat_line(section, line);
            }
        } catch (const Exception& e) {
            raise_text_error("Error processing \"%s\" on line %d\r\n%s", {path, line_number, e.message()});
        }
    }
    if (!reverse_map_built_) build_reverse_map();
}

void TConversion::treat_line(int section, std::string_view line) {
    switch (section) {
    case mapping_section: {
        Number_fields f(line);
        int64_t a = f.get(0), b = f.get(1), n = f.get_or(2, 1);
        for (int64_t k = std::max<int64_t>(0, -a); k < n && a + k < 256; ++k)
            mapping_[static_cast<std::size_t>(a + k)] = static_cast<char16_t>(b + k);
        break;
    }
    case acase_section: {
        Number_fields f(line);
        int64_t a = f.get(0), b = f.get(1), n = f.get_or(2, 1);
        for (int64_t k = std::max<int64_t>({0, -a, -b}); k < n && a + k <= 255 && b + k < 256; ++k) {
            case_table_1_[static_cast<std::size_t>(b + k)] = static_cast<uint8_t>(a + k);
            case_table_2_[static_cast<std::size_t>(a + k)] = static_cast<uint8_t>(b + k);
        }
        break;
    }
    case ucase_section: {
        // The reverse map comes first, so only pages that the mapping touches can take case pairs.
        if (!reverse_map_built_) build_reverse_map();
        Number_fields f(line);
        int64_t a = f.get(0), b = f.get(1), n = f.get_or(2, 1);
        for (int64_t k = std::max<int64_t>({0, -a, -b}); k < n && a + k < 65535 && b + k < 65535; ++k) {
            if (Unit_record* r = existing_record(static_cast<uint32_t>(a + k)))
                r->lower_delta = static_cast<int16_t>(b - a);
            if (Unit_record* r = existing_record(static_cast<uint32_t>(b + k)))
                r->upper_delta = static_cast<int16_t>(a - b);
        }
        break;
    }
    case default_section:
        default_character_ = static_cast<uint8_t>(Number_fields(line).get(0));
        break;
    case logging_section:
        log_file_name_ = full_path_of(line);
        if (log_file_named) log_file_named(log_file_name_);
        break;
    case control_section:
        control_character_ = static_cast<char16_t>(Number_fields(line).get(0));
        break;
    }
}

void TConversion::build_reverse_map() {
    reverse_map_built_ = true;
    for (int i = 0; i < 256; ++i) {
        auto& page = pages_[mapping_[i] >> 8];
        if (!page) page = std::make_unique<Page>();
        (*page)[mapping_[i] & 0xFF].code = static_cast<uint8_t>(i);
    }
}

TConversion::Unit_record* TConversion::existing_record(uint32_t unit) {
    auto& page = pages_[(unit >> 8) & 0xFF];
    return page ? &(*page)[unit & 0xFF] : nullptr;
}

const TConversion::Unit_record* TConversion::record(char16_t c) const {
    const auto& page = pages_[c >> 8];
    return page ? &(*page)[c & 0xFF] : nullptr;
}

std::u16string TConversion::to_wide(std::string_view text) const {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = mapping_[static_cast<unsigned char>(text[i])];
    return out;
}

std::string TConversion::to_ansi(std::u16string_view text) const {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Unit_record* r = record(text[i]);
        out[i] = static_cast<char>(r ? r->code : default_character_);
    }
    return out;
}

char16_t TConversion::to_upper_unit(char16_t c) const {
    const Unit_record* r = record(c);
    return r ? static_cast<char16_t>(c + r->upper_delta) : c;
}

char16_t TConversion::to_lower_unit(char16_t c) const {
    const Unit_record* r = record(c);
    return r ? static_cast<char16_t>(c + r->lower_delta) : c;
}

void TConversion::to_upper(char16_t* text, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
        text[i] = to_upper_unit(text[i]);
}

void TConversion::to_lower(char16_t* text, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
        text[i] = to_lower_unit(text[i]);
}

bool TConversion::is_upper(char16_t c) const {
    const Unit_record* r = record(c);
    return r && r->lower_delta != 0;
}

int TConversion::compare(const char16_t* a, int32_t na, const char16_t* b, int32_t nb,
                         bool case_blind) const {
    if (nb < na) return 1;
    if (na < nb) return -1;
    for (int32_t i = 0; i < na; ++i) {
        char16_t x = case_blind ? to_upper_unit(a[i]) : a[i];
        char16_t y = case_blind ? to_upper_unit(b[i]) : b[i];
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    }
    return 0;
}

void TConversion::restore_case(std::u16string& text, char16_t first, char16_t last) const {
    if (!is_upper(first) || text.empty()) return;
    if (is_upper(last))
        to_upper(text);
    else
        text[0] = to_upper_unit(text[0]);
}
