// Blocks written in the module files' text form and a fixture that starts every test with a fresh
// virtual machine and reads the lines posted to the UI's message queue.
#pragma once

#include "program/src/data/Game.h"
#include "program/src/data/Game_session.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Script.h"
#include "program/src/script/Opcode_bodies.h"
#include "program/src/script/Opcodes.h"
#include "program/src/script/Script_vm.h"
#include "program/src/data/Statement_block.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/core/Engine_log.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Render_hooks.h"
#include "tests/support/Queued_ui_lines.h"
#include "tests/support/Service_reset.h"

#include "tests/support/Fresh_context.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <optional>
#include <string>
#include <vector>

inline std::int64_t reg(int n) {
    return make_operand(tag_register, n);
}
inline std::int64_t local(int n) {
    return make_operand(tag_local_variable, n);
}
inline std::int64_t global(int n) {
    return make_operand(tag_global_variable, static_cast<std::uint32_t>(n));
}
inline std::int64_t game_string(int n) {
    return make_operand(tag_game_string, n);
}
inline std::int64_t quick_string(int n) {
    return make_operand(tag_quick_string, n);
}

struct Op {
    std::int32_t word;
    std::vector<std::int64_t> operands;
};

inline Op negated(Op op) {
    op.word |= negate_flag;
    return op;
}
inline Op or_next(Op op) {
    op.word |= or_next_flag;
    return op;
}

// The block in the module files' text form: count, then per operation word, operand count, operands.
inline std::string block_text(const std::vector<Op>& ops) {
    std::string text = std::to_string(ops.size());
    for (const Op& op : ops) {
        text += " " + std::to_string(op.word) + " " + std::to_string(op.operands.size());
        for (std::int64_t v : op.operands)
            text += " " + std::to_string(v);
    }
    return text;
}

inline void load_text(Statement_block& block, const std::string& text, const char* name = "test block") {
    qorIO_text_stream stream;
    stream.buffer = text.c_str();
    block.load(stream, name);
}

inline void load_ops(Statement_block& block, const std::vector<Op>& ops, const char* name = "test block") {
    load_text(block, block_text(ops), name);
}

// A script of the module: its name and statements.
struct Module_script {
    const char* name;
    std::vector<Op> statements;
};

// The module's first script, bound to the game script of that name: it stores its parameter 2 in
// register 9, then 1 in register 8. Called with fewer than two parameters it stops at its first
// statement ("Invalid Script Parameter ID") and register 8 keeps what it held. The other scripts are
// those a site runs before it reaches the hook.
inline void define_second_parameter_probe(const char* hook, const std::vector<Module_script>& others = {}) {
    script_table.resize(1 + static_cast<int>(others.size()));
    script_table.scripts[0].name = hook;
    load_ops(script_table.scripts[0].block,
             {{op_store_parameter_2, {make_operand(tag_register, 9)}},
              {op_assign, {make_operand(tag_register, 8), 1}}},
             hook);
    for (std::size_t i = 0; i < others.size(); ++i) {
        script_table.scripts[i + 1].name = others[i].name;
        load_ops(script_table.scripts[i + 1].block, others[i].statements, others[i].name);
    }
    script_table.bind_game_script_codes();
    game_session().registers[8] = 0;
    game_session().registers[9] = -1;
}

// Common opcodes of the tests.
namespace ops {
inline Op assign(std::int64_t dest, std::int64_t value) {
    return {op_assign, {dest, value}};
}
inline Op add(std::int64_t dest, std::int64_t value) {
    return {op_add, {dest, value}};
}
inline Op eq(std::int64_t a, std::int64_t b) {
    return {op_equal, {a, b}};
}
inline Op gt(std::int64_t a, std::int64_t b) {
    return {op_greater, {a, b}};
}
inline Op try_begin() {
    return {op_try_begin, {}};
}
inline Op else_try() {
    return {op_else_try, {}};
}
inline Op try_end() {
    return {op_try_end, {}};
}
// Each statement in a try block of its own, register first_flag + k set to 1 after statement k, so the
// registers show which statements held.
inline void each_in_try(std::vector<Op>& ops, std::span<const Op> statements, int first_flag) {
    for (std::size_t k = 0; k < statements.size(); ++k) {
        ops.push_back(try_begin());
        ops.push_back(statements[k]);
        ops.push_back(assign(reg(first_flag + static_cast<int>(k)), 1));
        ops.push_back(try_end());
    }
}
} // namespace ops

struct Shown_message {
    std::string text;
    std::uint32_t colour;
};

// The lines posted to the UI's message queue since the test began or was last cleared, oldest first.
// Each read first takes what the queue holds, so a test reads the lines as a list; the queue keeps 32
// lines between two reads.
class Shown_lines {
  public:
    void start() { source_.emplace(), lines_.clear(); }
    void stop() { source_.reset(), lines_.clear(); }
    const std::vector<Shown_message>& lines() {
        if (source_)
            for (Queued_ui_lines::Line& line : source_->take())
                lines_.push_back({std::move(line.text), line.colour});
        return lines_;
    }
    void clear() { lines(), lines_.clear(); }
    bool empty() { return lines().empty(); }
    std::size_t size() { return lines().size(); }
    const Shown_message& operator[](std::size_t i) { return lines()[i]; }
    const Shown_message& back() { return lines().back(); }

  private:
    std::optional<Queued_ui_lines> source_;
    std::vector<Shown_message> lines_;
};

class Script_test : public Fresh_context_test {
  protected:
    static inline Shown_lines shown;
    // Templates see the registers, texts and player troop as the program shows them.
    Game_data_app_host game_data_host;

    void SetUp() override {
        Fresh_context_test::SetUp();
        set_app_host(game_data_host);
        reset_script_vm();
        Engine_log.reset();
        shown.start();
        config.reset_to_defaults();
        script_table.resize(0);
        clear_current_game();
    }

    void TearDown() override {
        clear_current_game();
        script_table.resize(0);
        config.reset_to_defaults();
        Engine_log.reset();
        shown.stop();
        Fresh_context_test::TearDown();
    }

    static std::string log_text() { return Engine_log.buffer.c_str(); }

    // The texts shown in the message log, in order.
    static std::vector<std::string> shown_texts() {
        std::vector<std::string> texts;
        for (const Shown_message& m : shown.lines())
            texts.push_back(m.text);
        return texts;
    }

    // What a block's run left: its result, the registers and then global 3, the log, the lines shown
    // and the interpreter's words (statement, opcode, error flag, "or" chain, operand fault).
    struct Run_outcome {
        bool result = false;
        std::vector<std::int64_t> cells;
        std::string log;
        std::vector<std::string> shown;
        std::int32_t words[5] = {};
    };

    // Runs ops through their Operations, then decoded, each from an empty log and message list;
    // expects both runs to leave the same and gives the decoded run's. `decoded` sees the decoded block.
    template <class Look> static Run_outcome run_both_ways(const std::vector<Op>& ops, Look decoded) {
        Run_outcome outcomes[2];
        for (bool reference : {true, false}) {
            set_reference_decoding(reference);
            Engine_log.reset();
            shown.clear();
            Statement_block block;
            load_ops(block, ops);
            Run_outcome& o = outcomes[reference ? 0 : 1];
            o.result = block.run(0);
            o.cells.assign(std::begin(game_session().registers), std::end(game_session().registers));
            o.cells.push_back(global_variables().get(3));
            o.log = log_text();
            o.shown = shown_texts();
            const std::int32_t words[5] = {vm_current_statement, vm_current_opcode, vm_error_flag,
                                           vm_or_chain, vm_operand_fault};
            std::copy(std::begin(words), std::end(words), o.words);
            if (!reference) decoded(block);
        }
        set_reference_decoding(false);
        EXPECT_EQ(outcomes[1].result, outcomes[0].result);
        EXPECT_EQ(outcomes[1].cells, outcomes[0].cells);
        EXPECT_EQ(outcomes[1].log, outcomes[0].log);
        EXPECT_EQ(outcomes[1].shown, outcomes[0].shown);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(outcomes[1].words[k], outcomes[0].words[k]) << k;
        return outcomes[1];
    }

    static void define_scripts(const std::vector<std::vector<Op>>& bodies) {
        script_table.resize(static_cast<int>(bodies.size()));
        for (std::size_t s = 0; s < bodies.size(); ++s) {
            const std::string name = "script: s" + std::to_string(s);
            load_ops(script_table.scripts[s].block, bodies[s], name.c_str());
        }
    }
};
