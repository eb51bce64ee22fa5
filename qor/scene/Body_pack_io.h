// Hands the resource packs the means to read, write, copy and free collision body parts.
#pragma once

// Installs the body-part hooks of the resource packs; the start-up (and every program that reads
// packs with bodies) calls it once.
void install_body_part_io();
