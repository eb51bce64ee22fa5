// The dictionary: packed word records in a hash trie, declension patterns, gender ending trees,
// the preposition tree and the shortcuts. Filled once from the ".dic" file, read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Entry flags of a word record (16 bits stored).
constexpr uint32_t efPayloadMask = 0x3;
constexpr uint32_t efAnimate = 0x4;
constexpr uint32_t efIndeclinable = 0x8;
constexpr uint32_t efKindMask = 0x30;
constexpr uint32_t efGenderMask = 0xC0;
constexpr uint32_t efFifthGenderForm = 0x400; // "8"
constexpr uint32_t efExplicitForms = 0x800;

constexpr uint8_t gender_unknown = 192;
constexpr uint8_t no_pattern = 255;

// Record layout: key (4 bytes), flags (2), pattern index (1), payload (0, 4, 8 or 16 bytes). The
// explicit forms payload is a pointer, so its size code is that of a pointer on this platform.
constexpr int record_header_size = 7;
constexpr uint32_t pointer_payload_code = sizeof(void*) == 8 ? 2 : 1;
int payload_size(uint32_t code);
uint32_t record_key(const uint8_t* record);
uint16_t record_flags(const uint8_t* record);
void set_record_flags(uint8_t* record, uint16_t flags);
uint8_t record_pattern(const uint8_t* record);
// The explicit forms string of a record with efExplicitForms, else null.
const char16_t* record_forms(const uint8_t* record);

struct Word_hash {
    uint32_t key;  // CRC-32 of the word's bytes taken from the last to the first
    uint32_t slot; // key's high half, low bytes of the second and first units
};
Word_hash WordHash(const char16_t* word, int32_t n);

// A node of the word store's trie; leaves hold packed records.
class TDictHashNode {
  public:
    explicit TDictHashNode(uint32_t mask);
    // Reserves a record at the end of the slot's leaf, writes key and size code, gives its address.
    // Earlier addresses in that leaf become invalid; expand_count counts each growth.
    uint8_t* insert(uint32_t payload_code, uint32_t slot, uint32_t key, int32_t& expand_count);
    const uint8_t* find(uint32_t slot, uint32_t key) const;
    uint8_t* find(uint32_t slot, uint32_t key);

  private:
    std::vector<std::unique_ptr<TDictHashNode>> children_;
    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t mask_;
    uint32_t shift_ = 0;
};

struct TCaseMask {
    int32_t length = 0; // 0: no prefix or suffix
    std::u16string text;
};

struct TCaseStruct {
    TCaseMask prefix;
    TCaseMask suffix;
    uint32_t flags = 0;
};

// One declension pattern: cases I, R, D, V, T, P and the accusative of animate words.
struct TCaseObject {
    bool indeclinable = false;
    TCaseStruct cases[7];
};

using Pattern_list = std::vector<std::unique_ptr<TCaseObject>>;
constexpr std::size_t max_patterns = 255; // indexes 0-254; 255 means none

// Nine lists, number = word kind * 3 + gender.
struct TCases {
    Pattern_list lists[9];
};

struct TGenderNode {
    char16_t character = 0;
    int32_t depth = 0;
    TGenderNode* parent = nullptr;
    uint8_t gender = gender_unknown;
    std::vector<std::unique_ptr<TGenderNode>> children;

    virtual ~TGenderNode() = default;
    // First child added with that character.
    const TGenderNode* child(char16_t c) const;
};

struct TPrepositionNode : TGenderNode {
    uint8_t case_set = 0;  // bit k for case k; 0 any case
    uint8_t condition = 0; // 0 vowel "&", 1 consonant "%", 2 "@" form, 3 not "@" form
    std::u16string replacement;
};

struct TGenders {
    TGenderNode roots[3]; // nouns, adjectives, third kind
};

// Pairs (token key, text); the newest pair with a key is the one found.
class TShortcuts {
  public:
    void add(uint32_t key, std::u16string text);
    const std::u16string* find(uint32_t key) const;
    bool has_text(uint32_t key) const; // some pair with that key has a non-empty text
    std::size_t count() const { return texts_.size(); }

  private:
    std::vector<std::pair<uint32_t, std::unique_ptr<std::u16string>>> texts_;
    std::unordered_map<uint32_t, std::size_t> newest_;
};

// The node reached by following the word's units from the last to the first; null when missing.
const TGenderNode* walk_tree(const TGenderNode& root, const char16_t* word, int32_t n);

class TDictionary {
  public:
    TDictionary();

    // Reads the ".dic" file (dictionary_file.cpp); raises the library's error on the first fault.
    void load_file(const std::string& path);
    // The same from the file's bytes; path only names it in messages.
    void load_bytes(const uint8_t* data, std::size_t size, const std::string& path);

    const uint8_t* find_entry(const char16_t* word, int32_t n) const;
    uint8_t detect_gender(const char16_t* word, int32_t n, uint32_t flags) const;
    const Pattern_list* pattern_list(uint32_t flags) const;
    // Index of the last pattern whose nominative fits the word, or no_pattern.
    int find_pattern(const char16_t* word, int32_t n, uint32_t flags) const;
    // The word's form for case c (0-5) into form; gives its length, 0 when none was made.
    int32_t make_form(const char16_t* word, int32_t n, uint32_t flags, const uint8_t* record, int c,
                      std::u16string& form, uint32_t& out_flags) const;

    TDictHashNode words{0x7C00};
    TGenders genders;
    TCases cases;
    TPrepositionNode prepositions;
    TShortcuts shortcuts;
    int32_t expand_count = 0; // times a leaf of the word store grew

  private:
    // Readers of the file's lines (dictionary_file.cpp).
    void treat_line(const char16_t* line, int32_t n);
    void add_case_line(const char16_t* line, int32_t n);
    void add_gender_line(const char16_t* line, int32_t n);
    void AddToPreposition(const char16_t* line, int32_t n);
    void add_word_line(const char16_t* line, int32_t n);
    void AddToShortcuts(const char16_t* line, int32_t n);
    void add_shortcut(uint32_t key, const std::u16string& text);
    void sort_patterns();

    enum class Section { none, cases, gender, prepositions, words, shortcuts };
    Section section_ = Section::none;
    TGenderNode* current_gender_node_ = nullptr;
    uint8_t current_kind_ = 0;
    TPrepositionNode* current_preposition_node_ = nullptr;
    uint32_t word_flags_ = 0;
    bool words_started_ = false;
    bool shortcut_open_ = false;
    uint32_t open_shortcut_key_ = 0;
    std::u16string open_shortcut_text_;
    std::vector<std::unique_ptr<char16_t[]>> forms_; // explicit forms, pointed to by records
};

// Decodes the escapes and quotes of a shortcut text.
std::u16string decode_escapes(std::u16string_view text);
