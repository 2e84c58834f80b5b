// Windows only: ends Wine's ALSA MIDI driver before the process exits, so
// that the exit does not crash under Wine (see the .cpp). On Windows itself
// it does nothing.
#pragma once

namespace qdlink {

// Registers the driver's shutdown with atexit; call once, early in main, so
// that it runs on every return from main and every exit().
void endWineMidiDriverAtExit();

} // namespace qdlink
