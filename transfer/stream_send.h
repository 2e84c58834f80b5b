// The byte-stream sends: every byte of payload in its own one-byte data
// packet, in order, after the user has pressed Enter, with a progress line.
#pragma once

namespace qdlink {

// For quindrel 2.x banks: prints its own instructions, sends as fast as the
// echoes come back and closes with "Nk of Nk sent" and "done".
void sendBankStream();

// For Game Boy ROMs, quindrel 1.6 banks and other files: paces the bytes and
// leaves its closing "Nk of Nk sent... done." without a line end.
void sendPacedStream();

} // namespace qdlink
