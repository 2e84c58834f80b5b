// One qdlink per handheld: a second qdlink of the same user on this machine
// would mix its messages with the running one's (and on JACK, merely joining
// the graph can make the running transfer lose MIDI events). So before any
// MIDI set-up the program takes a lock that the system releases when the
// program ends, however it ends:
// - POSIX systems: flock on qdlink.lock in $XDG_RUNTIME_DIR, or, where that
//   is unset, in a directory of the user's own, $TMPDIR/qdlink-UID (/tmp
//   without TMPDIR), made with mode 0700 and used only when it is a private
//   directory of this user. The file holds the holder's process id.
// - Windows: a named mutex of the user's session, owned by the holder, with
//   the holder's process id in a named section beside it.
#pragma once

#include <optional>

namespace qdlink {

// Takes the lock for this run; a second call does nothing. When another
// qdlink holds it, says so on standard error with that program's process id
// and returns the exit status of a failed job. When the lock cannot be taken
// at all, warns and lets the run go on.
std::optional<int> claimInstanceLock();

} // namespace qdlink
