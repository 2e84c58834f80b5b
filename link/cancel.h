// The user's cancel: Ctrl-C and SIGTERM, and on Windows the console's Ctrl-C,
// Ctrl-Break and close events, ask the running job to stop. The request wakes
// a wait for the handheld at once; every wait of the program looks at it once
// per cycle and unwinds by Cancelled, so that the front end still closes both
// ports. A second request ends the program at once, with exitCancelled.
#pragma once

namespace qdlink {

// Thrown by a wait that saw the request; it unwinds the job to the front end.
struct Cancelled {};

// Installs the handlers; call once, before the first wait.
void installCancelHandlers();

bool cancelRequested();

// Throws Cancelled once the user has asked to stop.
void stopIfCancelled();

// A job's pause before it talks to the handheld: throws Cancelled within
// cancelCheckMs of the user's request instead of sending after it.
constexpr unsigned int cancelCheckMs = 10;
void pauseUnlessCancelled(unsigned int milliseconds);

// A read of standard input that blocks when the request comes, or begins
// after it, returns at once as at the end of input (on POSIX systems the
// handler puts /dev/null in place of standard input; on Windows std::cin
// reads through a thread whose wait the request ends, link/windows_input.h):
// whoever reads the console, the port prompt included, checks
// cancelRequested() after a read that ended without an answer.

} // namespace qdlink
