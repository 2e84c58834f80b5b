// The Game Boy Advance upload: sends the whole payload buffer to a Game Boy
// Advance in its boot screen by the multiboot exchange, one 32-bit transfer
// per word packet and four encrypted program words per block packet.
#pragma once

namespace qdlink {

// Sets payloadSize to the full buffer and uploads it, guiding the user on
// the console. Returns when the device has taken the last word.
void sendGbaMultiboot();

} // namespace qdlink
