// The text library's small class library: its error class, checked message formatting, string
// helpers, the list sort the dictionary depends on, and whole-file reading.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every fault of loading or parsing is raised as one of these; only the exported functions turn it
// into the fatal exit, so the core can be driven (and tested) without ending the process.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // Reported in the start-up failure text.
    virtual const char* class_name() const { return "Exception"; }

  private:
    std::string message_;
};

// Raised by the integer conversion and by format_message.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
    const char* class_name() const override { return "EConvertError"; }
};

// One argument of format_message; the kind is checked against each directive.
struct Format_arg {
    enum Kind { Integer, Float, Text, Pointer };
    Kind kind;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    const void* pointer = nullptr;

    Format_arg(int v) : kind(Integer), integer(v) {}
    Format_arg(unsigned v) : kind(Integer), integer(v) {}
    Format_arg(long v) : kind(Integer), integer(v) {}
    Format_arg(unsigned long v) : kind(Integer), integer(static_cast<int64_t>(v)) {}
    Format_arg(long long v) : kind(Integer), integer(v) {}
    Format_arg(double v) : kind(Float), real(v) {}
    Format_arg(char c) : kind(Text), text(1, c) {}
    Format_arg(const char* s) : kind(Text), text(s ? s : "") {}
    Format_arg(std::string s) : kind(Text), text(std::move(s)) {}
    Format_arg(std::string_view s) : kind(Text), text(s) {}
    Format_arg(const void* p) : kind(Pointer), pointer(p) {}
};

// Directives: "%" [index ":"] ["-"] [width] ["." precision] type, types d u x e f g n m p s, and
// "%%". A directive whose argument has the wrong kind, or has none, raises EConvertError.
std::string format_message(std::string_view format, std::initializer_list<Format_arg> args = {});

[[noreturn]] void raise_text_error(std::string message);
[[noreturn]] void raise_text_error(std::string_view format, std::initializer_list<Format_arg> args);

// Blanks are the characters of code 32 and below.
std::string_view trim_blanks(std::string_view text);
std::string_view trim_leading_blanks(std::string_view text);
std::string_view trim_trailing_blanks(std::string_view text);
// Ignores the case of ASCII letters only.
int compare_text(std::string_view a, std::string_view b);
bool same_text(std::string_view a, std::string_view b);

// Replaces what follows the last "." of the file name ("/", "\" and ":" end a folder); appends the
// extension when the name has no ".".
std::string change_file_ext(std::string_view path, std::string_view extension);
std::string full_path_of(std::string_view name);
bool file_exists(const std::string& path);

// Optional leading blanks, optional sign, decimal digits or hexadecimal ones after "$", "x", "X",
// "0x" or "0X". Raises EConvertError "'%s' is not a valid integer value" otherwise.
int32_t str_to_int(std::string_view text);

// The whole file; raises "File open error %s" when it cannot be opened or read.
std::string read_whole_file(const std::string& path);

// Lines ended by CR, LF or CR LF; a zero byte ends the text.
std::vector<std::string_view> split_lines(std::string_view text);

// UTF-16 helpers. Messages and logs are UTF-8, the platform's 8-bit text.
std::size_t wide_length(const char16_t* text);
std::string to_utf8(std::u16string_view text);

// Quicksort with the middle item as pivot and Hoare partitioning, recursing on the left part and
// looping on the right. Not stable: the order it leaves equal items in is part of the data format
// (the dictionary's declension patterns), so it must stay exactly this procedure.
template <typename T, typename Compare> void sort_list(std::vector<T>& items, Compare compare) {
    if (items.size() < 2) return;
    struct Sorter {
        std::vector<T>& items;
        Compare& compare;
        void run(std::ptrdiff_t left, std::ptrdiff_t right) {
            std::ptrdiff_t i;
            do {
                i = left;
                std::ptrdiff_t j = right;
                const auto* pivot = &*items[static_cast<std::size_t>((left + right) >> 1)];
                do {
                    while (compare(*items[static_cast<std::size_t>(i)], *pivot) < 0)
                        ++i;
                    while (compare(*items[static_cast<std::size_t>(j)], *pivot) > 0)
                        --j;
                    if (i <= j) {
                        std::swap(items[static_cast<std::size_t>(i)], items[static_cast<std::size_t>(j)]);
                        ++i;
                        --j;
                    }
                } while (i <= j);
                if (left < j) run(left, j);
                left = i;
            } while (i < right);
        }
    };
    Sorter{items, compare}.run(0, static_cast<std::ptrdiff_t>(items.size()) - 1);
}
