// The text parser: cuts a UTF-16 text with inline commands into pieces, lets the command tree
// rewrite them in repeated sweeps and joins them into the finished text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "textlib/baseclass.h"

class TConversion;
class TDictionary;
class TWordCommand;

// Piece flags.
constexpr uint32_t pfResolved = 0x01000000;   // settled; no command is applied any more
constexpr uint32_t pfWord = 0x02000000;       // a word a case command may still decline
constexpr uint32_t pfNonWord = 0x04000000;    // blanks or punctuation; skipped as a neighbour
constexpr uint32_t pfMarker = 0x08000000;     // command syntax; never output
constexpr uint32_t pfAtForm = 0x10000000;     // the chosen form carries the "@" mark
constexpr uint32_t pfAnimate = 0x20000000;    // counts as animate
constexpr uint32_t pfInanimate = 0x40000000;  // counts as inanimate
constexpr uint32_t pfUnmodified = 0x80000000; // declined for its effects but written unchanged
constexpr uint32_t pfBlanks = pfResolved | pfNonWord;
constexpr uint32_t pfSyntax = pfResolved | pfNonWord | pfMarker;

// One piece of text.
struct TWordParseObject {
    TWordCommand* command = nullptr; // the command that currently owns the piece
    int32_t index = 0;               // its position in the piece list
    int32_t pass_stamp = 0;          // last sweep pass that applied a command to it
    int32_t group = 0;
    int32_t length = 0; // units of source text covered
    const char16_t* source = nullptr;
    std::u16string replacement;      // output instead of the source when not empty
    uint8_t case_index = 0;          // 0-5 for I, R, D, V, T, P
    const uint8_t* record = nullptr; // dictionary record once looked up
    uint32_t flags = pfWord;

    const char16_t* text() const { return replacement.empty() ? source : replacement.data(); }
    int32_t text_length() const {
        return replacement.empty() ? length : static_cast<int32_t>(replacement.size());
    }
};

using Piece_list = std::vector<std::unique_ptr<TWordParseObject>>;

// A malformed command: the error's message, and the detail that names the text and the position.
class EParseError : public Exception {
  public:
    EParseError(std::string message, std::string detail)
        : Exception(std::move(message)), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }

  private:
    std::string detail_;
};

class TTextParser {
  public:
    TTextParser(const TConversion& conversion, const TDictionary& dictionary)
        : conversion(conversion), dictionary(dictionary) {}

    // Rewrites at most limit units of text (up to its zero unit). True when the text held a
    // command; only then is result set. A malformed command raises EParseError.
    bool parse(const char16_t* text, int32_t limit, std::u16string& result) const;

    const TConversion& conversion;
    const TDictionary& dictionary;
};
