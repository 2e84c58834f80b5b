// Ctrl-C under Wine 8.0 kept off winealsa.drv's MIDI input thread; the fault
// it works around and when it can go: sigint_thread.h.
#include "os/wine/sigint_thread.h"

#include <windows.h>

namespace qdlink {
namespace {

// Wine 8.0 turns a SIGINT into the console's Ctrl-C event by creating a
// thread inside its signal handler, on whichever thread of the process the
// kernel gave the signal to. One thread of the process is no Wine thread:
// winealsa.drv's MIDI input thread (rec_thread_proc), a plain pthread that
// the first midiInOpen starts, which has no TEB. A SIGINT given to it ends
// the process with SIGSEGV and without a word: the thread creation reads the
// null TEB, and so does the handler of that fault (a fault of Wine's; seen in
// cores of qdlink.exe after a Ctrl-C while messages came in).
//
// The kernel gives a process's signal to its first thread unless that thread
// holds it back, as Wine's threads do inside every call to Wine's server, and
// then to the next thread, in the order they were started, that does not. A
// thread started before any MIDI port is opened, which sleeps without ever
// calling the server and so never holds SIGINT back, is therefore chosen
// before the driver's thread, and Wine handles the signal there as on the
// program's thread.
constexpr SIZE_T sleeperStackBytes = SIZE_T{64} * 1024;

DWORD WINAPI sleepForEver(void*)
{
    // Wine sleeps with the host's select(), outside its server.
    Sleep(INFINITE);
    return 0;
}

} // namespace

void startWineSigintThread()
{
    const HANDLE thread = CreateThread(nullptr, sleeperStackBytes, sleepForEver, nullptr, 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
    }
}

} // namespace qdlink
