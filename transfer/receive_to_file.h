// The receive job: asks the handheld for its bank and writes every byte that
// arrives into a file, until the handheld has been silent for three seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qdlink {

// The file name is null when "-receive" came without one.
void receiveToFile(const char* fileName);

// The byte that one received message carries in bytes 7 and 8, encoded as in
// a one-byte data packet; none when the message is too short to hold them.
std::optional<std::uint8_t> receivedByte(const std::vector<unsigned char>& message);

} // namespace qdlink
