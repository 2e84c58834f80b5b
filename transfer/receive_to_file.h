// The receive job: asks the handheld for its bank and writes every byte that
// arrives into a file, until the handheld has been silent for three seconds.
// The bytes go to NAME.part beside the file NAME, which is replaced only once
// the bank has come whole: a refused, empty or cancelled receive, or one that
// lost messages, leaves the user's file as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qdlink {

// The file name is null when "-receive" came without one. True when the
// handheld confirmed the request and the whole bank reached the file.
bool receiveToFile(const char* fileName);

// The byte that one received message carries in bytes 7 and 8, encoded as in
// a one-byte data packet; none when the message is too short to hold them.
std::optional<std::uint8_t> receivedByte(const std::vector<unsigned char>& message);

} // namespace qdlink
