// The line on standard error when the handheld has not answered for a while:
// what the program waits for, how far the transfer has got, what to check.
#pragma once

#include <string>

namespace qdlink {

// The transfer's last progress figures ("12k of 256k sent"), named in a stall line.
void noteProgress(const std::string& progress);

// The stall report that the front end installs: writes "no answer from the
// handheld for 5 s (AWAITED, PROGRESS): check the cable and the handheld's
// screen; Ctrl-C cancels", without ", PROGRESS" while the transfer has shown
// no figures.
void reportStall(const std::string& awaited);

} // namespace qdlink
