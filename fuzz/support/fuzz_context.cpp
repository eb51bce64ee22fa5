// Every fuzz target runs inside the program context, made once before the first input, as the game
// makes it when it starts.
#include "qor/core/Context_parts.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_program_context();
    return 0;
}
