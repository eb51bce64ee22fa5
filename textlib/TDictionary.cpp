#include "textlib/TDictionary.h"

#include <array>
#include <cstring>

#include "textlib/TTextParser.h"
#include "textlib/scanner.h"

namespace {

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

// Field c (1 for R ... 5 for P) of a record's explicit forms; a leading "@" marks the form.
bool select_explicit_form(const char16_t* forms, int c, std::u16string& form, bool& marked) {
    Scan_state s{forms, static_cast<int32_t>(wide_length(forms))};
    for (int field = 1; field < c; ++field) {
        FetchNextField(s);
        if (s.count <= 0 || *s.pos != u';') return false;
        ++s.pos;
        --s.count;
    }
    Lexem f = FetchNextField(s);
    if (f.length == 0) return false;
    marked = f.start[0] == u'@';
    form.assign(f.start + (marked ? 1 : 0), f.start + f.length);
    return true;
}

} // namespace

int payload_size(uint32_t code) {
    static constexpr int sizes[4] = {0, 4, 8, 16};
    return sizes[code & 3];
}

uint32_t record_key(const uint8_t* record) {
    uint32_t key;
    std::memcpy(&key, record, 4);
    return key;
}

uint16_t record_flags(const uint8_t* record) {
    uint16_t flags;
    std::memcpy(&flags, record + 4, 2);
    return flags;
}

void set_record_flags(uint8_t* record, uint16_t flags) {
    std::memcpy(record + 4, &flags, 2);
}

uint8_t record_pattern(const uint8_t* record) {
    return record[6];
}

const char16_t* record_forms(const uint8_t* record) {
    uint16_t flags = record_flags(record);
    if (!(flags & efExplicitForms) || (flags & efPayloadMask) != pointer_payload_code) return nullptr;
    const char16_t* forms;
    std::memcpy(&forms, record + record_header_size, sizeof forms);
    return forms;
}

Word_hash WordHash(const char16_t* word, int32_t n) {
    if (n <= 0) return {0, 0};
    uint32_t crc = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        uint8_t high = static_cast<uint8_t>(word[i] >> 8), low = static_cast<uint8_t>(word[i]);
        crc = crc_table[(crc ^ high) & 0xFF] ^ (crc >> 8);
        crc = crc_table[(crc ^ low) & 0xFF] ^ (crc >> 8);
    }
    uint32_t second = n > 1 ? (word[1] & 0xFFu) : 0;
    return {crc, (crc & 0xFFFF0000u) | (second << 8) | (word[0] & 0xFFu)};
}

TDictHashNode::TDictHashNode(uint32_t mask) : mask_(mask) {
    if (mask_) {
        while (!((mask_ >> shift_) & 1))
            ++shift_;
        children_.resize((mask_ >> shift_) + 1);
    }
}

uint8_t* TDictHashNode::insert(uint32_t payload_code, uint32_t slot, uint32_t key, int32_t& expand_count) {
    TDictHashNode* node = this;
    while (node->mask_) {
        auto& child = node->children_[(slot & node->mask_) >> node->shift_];
        if (!child) {
            uint32_t child_mask = node->mask_;
            while (child_mask & node->mask_)
                child_mask >>= 1;
            child = std::make_unique<TDictHashNode>(child_mask);
        }
        node = child.get();
    }
    uint32_t size = record_header_size + static_cast<uint32_t>(payload_size(payload_code));
    if (node->used_ + size > node->capacity_) {
        uint32_t capacity = node->used_ + size + 80;
        auto buffer = std::make_unique<uint8_t[]>(capacity);
        if (node->used_) std::memcpy(buffer.get(), node->buffer_.get(), node->used_);
        node->buffer_ = std::move(buffer);
        node->capacity_ = capacity;
        ++expand_count;
    }
    uint8_t* record = node->buffer_.get() + node->used_;
    node->used_ += size;
    std::memset(record, 0, size);
    std::memcpy(record, &key, 4);
    set_record_flags(record, static_cast<uint16_t>(payload_code & efPayloadMask));
    return record;
}

const uint8_t* TDictHashNode::find(uint32_t slot, uint32_t key) const {
    const TDictHashNode* node = this;
    while (node->mask_) {
        node = node->children_[(slot & node->mask_) >> node->shift_].get();
        if (!node) return nullptr;
    }
    for (uint32_t offset = 0; offset + record_header_size <= node->used_;) {
        const uint8_t* record = node->buffer_.get() + offset;
        if (record_key(record) == key) return record;
        offset += record_header_size + static_cast<uint32_t>(payload_size(record_flags(record)));
    }
    return nullptr;
}

uint8_t* TDictHashNode::find(uint32_t slot, uint32_t key) {
    return const_cast<uint8_t*>(static_cast<const TDictHashNode*>(this)->find(slot, key));
}

const TGenderNode* TGenderNode::child(char16_t c) const {
    for (const auto& node : children)
        if (node->character == c) return node.get();
    return nullptr;
}

const TGenderNode* walk_tree(const TGenderNode& root, const char16_t* word, int32_t n) {
    const TGenderNode* node = &root;
    for (int32_t i = n - 1; i >= 0 && node; --i)
        node = node->child(word[i]);
    return node;
}

void TShortcuts::add(uint32_t key, std::u16string text) {
    newest_[key] = texts_.size();
    texts_.emplace_back(key, std::make_unique<std::u16string>(std::move(text)));
}

const std::u16string* TShortcuts::find(uint32_t key) const {
    auto it = newest_.find(key);
    return it == newest_.end() ? nullptr : texts_[it->second].second.get();
}

bool TShortcuts::has_text(uint32_t key) const {
    for (const auto& [k, text] : texts_)
        if (k == key && !text->empty()) return true;
    return false;
}

TDictionary::TDictionary() {
    for (int kind = 0; kind < 3; ++kind)
        genders.roots[kind].gender = gender_unknown;
}

const uint8_t* TDictionary::find_entry(const char16_t* word, int32_t n) const {
    Word_hash h = WordHash(word, n);
    return words.find(h.slot, h.key);
}

uint8_t TDictionary::detect_gender(const char16_t* word, int32_t n, uint32_t flags) const {
    uint32_t kind = (flags & efKindMask) >> 4;
    if (kind == 3) return gender_unknown;
    uint8_t result = gender_unknown;
    const TGenderNode* node = &genders.roots[kind];
    for (int32_t i = n - 1; i >= 0; --i) {
        node = node->child(word[i]);
        if (!node) break;
        result = node->gender;
    }
    return result;
}

const Pattern_list* TDictionary::pattern_list(uint32_t flags) const {
    uint32_t kind = (flags & efKindMask) >> 4, gender = (flags & efGenderMask) >> 6;
    if (kind == 3 || gender == 3) return nullptr;
    return &cases.lists[kind * 3 + gender];
}

int TDictionary::find_pattern(const char16_t* word, int32_t n, uint32_t flags) const {
    const Pattern_list* list = pattern_list(flags);
    if (!list) return no_pattern;
    for (std::size_t i = list->size(); i-- > 0;) {
        const TCaseStruct& nominative = (*list)[i]->cases[0];
        int32_t plen = nominative.prefix.length, slen = nominative.suffix.length;
        if (plen &&
            (n < plen || std::u16string_view(word, static_cast<std::size_t>(plen)) != nominative.prefix.text))
            continue;
        if (slen && (n < slen || std::u16string_view(word + n - slen, static_cast<std::size_t>(slen)) !=
                                     nominative.suffix.text))
            continue;
        if (n - plen - slen <= 0) continue;
        return static_cast<int>(i);
    }
    return no_pattern;
}

int32_t TDictionary::make_form(const char16_t* word, int32_t n, uint32_t flags, const uint8_t* record, int c,
                               std::u16string& form, uint32_t& out_flags) const {
    int pattern = record ? record_pattern(record) : no_pattern;
    uint32_t word_flags = record ? record_flags(record) : flags;
    bool made = false, marked = false;
    form.clear();
    if (c != 0) {
        if (word_flags & efIndeclinable) return 0;
        if (record && (word_flags & efExplicitForms)) {
            if (const char16_t* forms = record_forms(record))
                made = select_explicit_form(forms, c, form, marked);
        }
        if (!made) {
            if (!record) pattern = find_pattern(word, n, word_flags);
            const Pattern_list* list = pattern_list(word_flags);
            if (pattern != no_pattern && list && static_cast<std::size_t>(pattern) < list->size()) {
                const TCaseObject& p = *(*list)[static_cast<std::size_t>(pattern)];
                const TCaseStruct* chosen = &p.cases[c];
                if (c == 3 && !(flags & pfInanimate) &&
                    ((flags & pfAnimate) || (record && (record_flags(record) & efAnimate))) &&
                    (p.cases[6].prefix.length || p.cases[6].suffix.length))
                    chosen = &p.cases[6];
                int32_t stem = n - p.cases[0].prefix.length - p.cases[0].suffix.length;
                // A record shared by two words of equal hash may not fit this word.
                if (stem >= 0) {
                    form = chosen->prefix.text;
                    form.append(word + p.cases[0].prefix.length, static_cast<std::size_t>(stem));
                    form += chosen->suffix.text;
                    made = true;
                }
            }
        }
    }
    if (made && marked) flags |= pfAtForm;
    out_flags = flags;
    return made ? static_cast<int32_t>(form.size()) : 0;
}
