// Windows only, a workaround for Wine: ends Wine's ALSA MIDI driver before
// the process exits. The fault: in Wine 8.0 (Debian 12's) the exit unwinds
// winealsa.drv's notification thread by force while it waits in a Unix call,
// and the process dies of SIGSEGV after all its output, in 40 to 100 % of
// runs (fixed upstream by "ntdll: Avoid calling pthread_exit on thread
// exit"). On Windows itself, which has no winealsa.drv, it does nothing.
// When it can go: once the Wine that the Windows batch runs has that fix;
// take the call out of cli/main.cpp and run scripts/test-windows: when no
// qdlink.exe run ends with SIGSEGV, it is no longer needed.
#pragma once

namespace qdlink {

// Registers the driver's shutdown with atexit; call once, early in main, so
// that it runs on every return from main and every exit().
void endWineMidiDriverAtExit();

} // namespace qdlink
