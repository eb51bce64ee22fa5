/*
 * Reads a statement block from a stream into a fixed array of operations. The old contents go
 * first, the statements gather in a local list, and the members are filled only once that list is
 * complete. Jump targets are left unresolved.
 */
#include "program/src/data/Statement_block.h"

#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>
#include <vector>

void Statement_block::load(qorIO_Stream& stream, const char* block_name) {
    // Jump targets and the decoded form belong to the old operations, so both are marked stale
    // before these are freed.
    resolved = false;
    decoded_for = 0;
    operations.reset();
    count = 0;
    // A null block_name keeps the name the block already had.
    if (block_name) name = block_name;
    std::uint32_t wanted = 0;
    stream.read_uint(wanted);
    if (wanted == 0) return;
    // The list grows with what the file really holds: a count it cannot back ends at the stream's
    // end-of-file error rather than sizing an allocation.
    std::vector<Operation> read;
    read.reserve(std::min<std::uint32_t>(wanted, 1024));
    for (std::uint32_t k = 0; k < wanted; ++k) {
        Operation& op = read.emplace_back();
        stream.read_int(op.opcode_word);
        std::uint32_t operand_count = 0;
        stream.read_uint(operand_count);
        // This must precede the operand loop, since operands has room for just max_operands
        // values.
        if (operand_count > static_cast<std::uint32_t>(max_operands))
            fatal_error("Too many operands: %u (Max should be %d) in statement %u of %s in file %s",
                        operand_count, max_operands, k, name.is_empty() ? "an unnamed block" : name.c_str(),
                        stream.file_name.c_str());
        op.operand_count = static_cast<std::int32_t>(operand_count);
        for (std::uint32_t j = 0; j < operand_count; ++j)
            stream.read_int64(op.operands[j]);
    }
    operations = std::make_unique<Operation[]>(read.size());
    std::copy(read.begin(), read.end(), operations.get());
    count = static_cast<std::int32_t>(read.size());
}
