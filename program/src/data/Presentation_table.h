// The module's presentations (presentations.txt): screens its triggers build from overlays, and
// the engine's presentation codes.
#pragma once

#include "program/src/data/Engine_code_binding.h"
#include "program/src/data/Trigger.h"
#include "qor/core/qorString.h"

#include <cstdint>
#include <memory>

class qorIO_Stream;

struct Presentation {
    qorString id;
    std::uint32_t flags = 0;
    Simple_trigger_list triggers; // "Presentation %s", on the mission clock
    std::uint32_t mesh = 0;       // background module mesh when above 0

    void read(qorIO_Stream& stream);
};

struct Presentation_table {
    std::int32_t count = 0;
    std::unique_ptr<Presentation[]> presentations;
    std::int32_t engine_codes[engine_presentation_code_count] = {-1, -1, -1, -1, -1, -1, -1};

    // The whole file, header included; then the engine codes are bound.
    void read(qorIO_Stream& stream);
    void bind_engine_codes();
};

inline Presentation_table presentation_table;
