// Windows only, a workaround for Wine: a thread that only sleeps, started
// before any MIDI port is opened, so that a Ctrl-C never lands on a thread
// that Wine cannot handle it on. The fault: Wine 8.0 (Debian 12's) handles
// a SIGINT on whichever thread the kernel gave it to, and on winealsa.drv's
// MIDI input thread, which is no Wine thread, the handler faults and the
// process dies of SIGSEGV without a word (1 run in 5 of a Ctrl-C in the
// settle pause, before this thread). It leaves one window open: while
// winealsa.drv creates that input thread inside midiInOpen, the kernel wakes
// this thread for a SIGINT, but the new thread lets every signal through as
// its first act and, on one processor, takes the pending signal first (4 of
// 30 start-up cancels 15 ms after the first output under emulation, from the
// cores); nothing in the program can set that thread's mask. On Windows
// itself the thread sleeps and nothing else. When it can go: once Wine hands a signal on such a thread to
// one of its own, or gives winealsa.drv's input thread a Wine thread block;
// take the call out of os/cancel.cpp and run the Windows batch's cancel
// cases (QDLINK_WINDOWS_FILTER='*Cancel*', docs/testing.md) ten times or
// more: when none ends with SIGSEGV, it is no longer needed.
#pragma once

namespace qdlink {

// Starts the thread; call once, before the MIDI library's set-up.
void startWineSigintThread();

} // namespace qdlink
