/*
 * Loads the party template table from its module text file, replacing the old one. The loader
 * reads the header and the record count, allocates the table, and lets each template read its own
 * fields in file order. The running counts are not in the file and start at zero.
 */
#include "program/src/data/Party_template.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "qor/core/qorIO_Stream.h"

void Party_template::read(qorIO_Stream& stream) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    read_display_name(stream, name);
    stream.read_uint64(flags);
    stream.read_uint(party_word);
    stream.read_uint(faction);
    stream.read_uint(ai_weights);
    for (Party_template_stack& stack : stacks) {
        std::uint32_t value = 0;
        stream.read_uint(value);
        // A negative troop stands for the whole stack entry. Reading three more values here would
        // take them from the next stack.
        if (static_cast<std::int32_t>(value) < 0) {
            stack = Party_template_stack();
            continue;
        }
        stack.troop = static_cast<std::int32_t>(value);
        for (std::int32_t* field : {&stack.min_count, &stack.max_count, &stack.flags}) {
            stream.read_uint(value);
            *field = static_cast<std::int32_t>(value);
        }
    }
    created_count = 0;
    removed_count = 0;
    emptied_count = 0;
}

void Party_template::destroy() {
    slots = Slot_array();
    name.clear();
    id.clear();
}

void read_party_templates(qorIO_Stream& stream) {
    read_module_file_header(stream);
    // id, name, flags, three words and six empty stacks at least.
    const std::uint32_t count = read_record_count(stream, 12, 48, "party templates");
    // The count goes to zero along with the table, so it never promises records that are not there
    // if allocation throws.
    party_templates.reset();
    party_template_count = 0;
    if (count == 0) return;
    party_templates = std::make_unique<Party_template[]>(count);
    party_template_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < party_template_count; ++i) {
        qorRead_record record(stream, "party template", i);
        party_templates[i].read(stream);
    }
}
