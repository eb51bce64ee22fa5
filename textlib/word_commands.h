// The parser's command classes (internal to the parser).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "textlib/TTextParser.h"
#include "textlib/scanner.h"

enum class Command_class {
    base,
    split,
    shortcut,
    animated,
    uppercase,
    preposition,
    integer,
    integer_name,
    cases,
    gender,
    lookup,
    unmodified
};

// State of one call of TTextParser::parse.
struct Parse_run {
    const TTextParser& parser;
    Piece_list list;
    const Scan_state* top = nullptr; // the parse position in the caller's text
    std::size_t max_pieces = 0;      // shortcut expansion may not grow the list past this
};

class TWordCommand {
  public:
    TWordCommand(Parse_run& run, TWordCommand* parent, Command_class kind);
    virtual ~TWordCommand() = default;
    TWordCommand(const TWordCommand&) = delete;
    TWordCommand& operator=(const TWordCommand&) = delete;

    // A new command for the letter that follows the control character, or null.
    std::unique_ptr<TWordCommand> create_nested(char16_t letter);
    // Reads the command's syntax and body; gives the piece the caller has to size, or null.
    virtual TWordParseObject* parse_body(Scan_state& s, Piece_list& list);
    // True when the piece is settled.
    virtual bool apply(TWordParseObject& piece, Piece_list& list);

    TWordCommand* root;
    TWordCommand* parent;
    Parse_run& parser;
    const char16_t* control_position = nullptr;
    int32_t length = 0;          // units from the control character to the end of the syntax
    int32_t group = 0;           // top command only: group of new pieces
    int32_t insertion_index = 0; // top command only: list position of the next new piece
    int32_t depth = 0;           // nesting level, shortcut expansions included
    const Command_class kind;
    std::vector<std::unique_ptr<TWordCommand>> nested;

  protected:
    // Hands the piece to the enclosing command.
    bool pass_up(TWordParseObject& piece);
    // A marker over this command's syntax, from the control character up to length units.
    TWordParseObject* create_marker(Piece_list& list, int32_t marker_length, const char16_t* source);
};

class TWordCommandSplit : public TWordCommand {
  public:
    TWordCommandSplit(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::split) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
};

class TWordCommandShortcut : public TWordCommand {
  public:
    TWordCommandShortcut(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::shortcut) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    uint32_t key = 0;
};

class TWordCommandAnimated : public TWordCommand {
  public:
    TWordCommandAnimated(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::animated) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    bool animate = false;
};

class TWordCommandUppercase : public TWordCommand {
  public:
    TWordCommandUppercase(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::uppercase) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    bool upper = true;
    bool first_only = true;
};

class TWordCommandPreposition : public TWordCommand {
  public:
    TWordCommandPreposition(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::preposition) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
};

class TWordCommandInteger : public TWordCommand {
  public:
    TWordCommandInteger(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::integer) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    uint32_t integer_part = 0;
    uint32_t fraction_part = 0;
    int32_t separator_count = 0;
};

// A field of the command's text: pointer and length.
struct Text_field {
    const char16_t* start = nullptr;
    int32_t length = 0;
};

class TWordCommandIntegerName : public TWordCommand {
  public:
    TWordCommandIntegerName(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::integer_name) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    int8_t direction = 0;
    Text_field forms[4];
};

class TWordCommandCases : public TWordCommand {
  public:
    TWordCommandCases(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::cases) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    uint8_t case_index = 0;

  private:
    bool animacy_known(TWordParseObject& w, uint32_t flags, uint32_t& extra, Piece_list& list);
};

class TWordCommandGender : public TWordCommand {
  public:
    TWordCommandGender(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::gender) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    int8_t direction = 0;
    Text_field forms[5];
};

class TWordCommandLookup : public TWordCommand {
  public:
    TWordCommandLookup(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::lookup) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
    uint32_t key = 0;
    const char16_t* value_text = nullptr;
    int32_t value_length = 0;
};

class TWordCommandUnmodified : public TWordCommand {
  public:
    TWordCommandUnmodified(Parse_run& run, TWordCommand* parent)
        : TWordCommand(run, parent, Command_class::unmodified) {}
    TWordParseObject* parse_body(Scan_state& s, Piece_list& list) override;
    bool apply(TWordParseObject& piece, Piece_list& list) override;
};

// The parse loop: pieces and nested commands of cmd until the text or cmd's body ends.
TWordParseObject* ParseString(TWordCommand* cmd, Scan_state& s, Piece_list& list);
// A new piece at the root's insertion index; later pieces move up by one.
TWordParseObject* create_piece(TWordCommand* command, Piece_list& list, int32_t length,
                               const char16_t* source);
// The nearest piece of the same group in direction step (+1 or -1) that is not blanks or punctuation.
TWordParseObject* find_neighbour(const TWordParseObject& piece, const Piece_list& list, int step);
// The piece's dictionary record, looked up once; lowered is the lower-cased text or empty.
const uint8_t* find_record(TWordParseObject& piece, const TTextParser& parser, std::u16string_view lowered);
