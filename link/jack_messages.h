// The JACK library's own messages. Without a running server it writes about
// twenty lines of client noise on standard error for each port object; the
// program shows one line instead, which says that the MIDI server could not
// be reached and keeps JACK's first words on why. Once the ports are open,
// JACK's messages are no longer shown: a server that stops then is noted
// for the port checks (port_watch.h), which name the port it took along.
#pragma once

namespace qdlink {

// Hands the first of JACK's error messages to the installed jackLine report
// (common/reports.h) as that one line and drops the rest, and JACK's
// information messages; the front end calls it once it has installed the
// reports, before the port objects are created. Does nothing in a build
// without JACK.
void routeJackMessages();

// From now on JACK's messages are dropped. Called once both ports are open:
// what JACK says then is about the server's loss (its first words are
// "Cannot read socket"), which the port checks report, or its aftermath.
void quietJackMessages();

// True once JACK said that its connection to the server broke (the server
// stopped or was killed). The library itself keeps listing the ports of a
// server that is gone, so this is how a check learns of it. Always false in
// a build without JACK.
bool jackServerGone();

} // namespace qdlink
