// The pieces that save games repeat on many records: slot arrays and note lines. Reads check their
// counts against the bytes left (Save_input_stream) and report false on a bad count.
#pragma once

#include <cstdint>

class qorIO_Stream;
class Slot_array;
struct Notes;

void write_slot_array(qorIO_Stream& stream, const Slot_array& slots);
bool read_slot_array(qorIO_Stream& stream, Slot_array& slots);
// Sixteen lines, each followed by the record's tableau and shown flag (read back 16 times).
void write_notes(qorIO_Stream& stream, const Notes& notes);
void read_notes(qorIO_Stream& stream, Notes& notes);
