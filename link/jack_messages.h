// The JACK library's own messages. Without a running server it writes about
// twenty lines of client noise on standard error for each port object; the
// program shows one line instead, which says that the MIDI server could not
// be reached and keeps JACK's first words on why.
#pragma once

namespace qdlink {

// Hands the first of JACK's error messages to the installed jackLine report
// (link/reports.h) as that one line and drops the rest, and JACK's
// information messages; installReports calls it, before the port objects are
// created. Does nothing in a build without JACK.
void routeJackMessages();

} // namespace qdlink
