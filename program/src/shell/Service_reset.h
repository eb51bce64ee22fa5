// Every service the lower layers reach the program through, back to its start (tests).
#pragma once

// The message log and the application globals' hooks empty, and the program context's null providers
// back.
void reset_program_services();
