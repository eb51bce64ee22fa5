// The engine's one string type: a byte string with a 128-byte inline buffer, a heap buffer for longer
// texts and a read cursor that makes it a token reader (the text streams parse whole files with it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

class qorString {
  public:
    // Bytes held inline, terminator included: texts of up to 127 characters never touch the heap. No
    // buffer is ever smaller, so a fixed block of up to this many bytes can be read from any text's start.
    static constexpr int inline_capacity = 128;
    // Texts shorter than this are assigned as one fixed block moved without a call.
    static constexpr int short_copy_bytes = 32;
    // Size of the caller's buffer for read_token_to_buffer.
    static constexpr int token_buffer_size = 8192;

    // Read position: the tokenising operations advance it, and of the other operations only the
    // assigning ones set it. The streams move it themselves as they take values from their buffer.
    int cursor = 0;

    qorString() noexcept;
    qorString(const char* text); // a null text gives an empty string
    // Starts with the cursor at 0: the source's read position is not copied.
    qorString(const qorString& other);
    // Takes the buffer and the cursor; the source is left empty.
    qorString(qorString&& other) noexcept;
    ~qorString();

    qorString& operator=(const qorString& other) { return assign(other); }
    qorString& operator=(qorString&& other) noexcept;
    qorString& operator=(const char* text) { return assign_c_string(text); }
    bool operator==(const qorString& other) const { return equals(other); }
    bool operator==(const char* text) const { return equals_c_string(text); }

    // Storage. grow keeps the text; reserve_empty empties it when it had to reallocate.
    void grow(int n);
    void reserve_empty(int n);
    // Replaces the text with up to n bytes read from the file in one block read; gives the count read.
    int read_from_file(std::FILE* file, int n);

    // Access.
    const char* c_str() const { return data; }
    const char* cursor_pointer() const { return data + cursor; }
    int length() const { return str_length; }
    int get_capacity() const { return capacity; }
    bool is_empty() const { return str_length == 0; }
    char char_at(int i) const {
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(str_length)) assertion_failed("i<str_length");
        return data[i];
    }
    char& char_ref(int i) {
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(str_length)) assertion_failed("i<str_length");
        return data[i];
    }
    void rewind() { cursor = 0; }

    // Assignment (copies the cursor) and comparison. A short text moves with its terminator in one
    // block, loaded whole before it is stored, so a string may assign itself; the bytes it carries
    // past the terminator lie outside the text. Longer texts take the out-of-line path.
    qorString& assign(const qorString& other) {
        static_assert(short_copy_bytes <= inline_capacity);
        const int n = other.str_length;
        if (n >= short_copy_bytes) [[unlikely]]
            return assign_long(other);
        // Through a local block, which compilers keep in registers: a memmove of this size may
        // become a library call.
        char block[short_copy_bytes];
        std::memcpy(block, other.data, short_copy_bytes);
        std::memcpy(data, block, short_copy_bytes);
        str_length = n;
        cursor = other.cursor;
        return *this;
    }
    qorString& assign_c_string(const char* text); // cursor 0
    bool equals_c_string(const char* text) const;
    bool differs_from_c_string(const char* text) const { return !equals_c_string(text); }
    bool equals(const qorString& other) const;
    bool starts_with(const char* prefix) const;
    bool starts_with(const qorString& prefix) const;

    // Appending. Each grows with grow(), so repeated appends are amortised.
    qorString& append_char(char c);
    qorString& append_bytes(const void* bytes, int n);
    qorString& append_c_string(const char* text);
    qorString& append(const qorString& other);
    qorString& append_int(std::int32_t v);
    qorString& append_uint(std::uint32_t v);
    qorString& append_int64(std::int64_t v);
    qorString& append_ulong(std::uint32_t v);
    // Moves n bytes from source's cursor to the end of this text and advances source's cursor; takes
    // fewer when the source holds fewer. Gives the number of bytes taken.
    int append_from_cursor(qorString& source, int n);
    // New strings that carry this string's cursor.
    qorString concat(const qorString& other) const;
    qorString concat_int(std::int32_t v) const;
    // Positions outside the text are moved to its nearest end.
    void insert(int position, const qorString& other);
    void insert_char(int position, char c);

    // Editing and searching. Positions are clamped to the text; searches give -1 when nothing is found.
    void clear() { set_length(0); } // keeps the buffer and the cursor
    void erase(int position, int count);
    void erase_range(int start, int end);
    qorString substring(int start, int end) const;
    int find_char(char c, int position = 0) const;
    // Last index below position and not below low holding c; a position of -1 means the length.
    int find_char_reverse(char c, int low = 0, int position = -1) const;
    int find(const qorString& other, int position = 0) const;
    void to_upper();
    void to_lower();
    void capitalize();
    void underscores_to_spaces();
    void spaces_to_underscores();
    void trim_blanks(); // code 32 only
    // Decimal integer with an optional leading "-"; line-end characters are ignored. False on any
    // other character, with the value parsed so far in out. An empty text gives 0.
    bool to_int(int& out) const;
    qorString strip_tags() const;
    qorString strip_tags_before_image() const;
    // Percent-encodes every byte but digits, ASCII letters and bytes of 128 or more. With a non-empty
    // flag text, everything up to and including the first "?" is kept as it is.
    qorString url_encoded(const char* prefix_flag) const;
    // The pieces between separators, empty pieces included; count receives the number of pieces.
    std::unique_ptr<qorString[]> split(char separator, int& count) const;

    // Tokenising on the cursor. Blanks are bytes up to 32; a token is a run of other bytes or a
    // double-quoted text (quotes removed, an unclosed quote runs to the end).
    bool skip_blanks();
    void read_token(qorString& target);
    // Takes at most token_buffer_size characters; the buffer holds at most token_buffer_size - 1 of
    // them and a terminator. count receives the number of characters taken.
    void read_token_to_buffer(char (&buffer)[token_buffer_size], int& count);

  private:
    [[noreturn]] static void assertion_failed(const char* condition);
    void check_cursor() const;
    qorString& assign_long(const qorString& other);
    std::uint64_t growth_candidate(int n) const;
    void reallocate(std::uint64_t size, std::uint64_t needed, bool keep_text);
    void set_bytes(const char* bytes, int n); // reserve_empty, then copy (bytes may lie in this text)
    void set_length(int n) {
        str_length = n;
        data[n] = 0;
    }
    // Cuts the text at position and appends middle and then the text from tail_start.
    void splice(int position, int tail_start, const char* middle, int middle_length);
    // Locates the next token from the cursor: its first character, its length and the index after it
    // (past a closing quote). Gives false at the end of the text.
    bool find_token(int& start, int& token_length, int& after) const;

    char* data;
    int capacity;   // bytes at data, terminator included
    int str_length; // characters, terminator excluded
    char inline_buffer[inline_capacity];
};
