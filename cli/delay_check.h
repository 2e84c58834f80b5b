// The delay value of "-midi" and "-MIDI", judged before anything is sent: a
// byte that MIDI does not allow inside a SysEx message is refused, and a value
// outside the recommended range is sent with a warning.
#pragma once

#include <cstdint>
#include <optional>

namespace qdlink {

// The delays that the handheld is meant to take.
constexpr long recommendedDelayMin = 16;
constexpr long recommendedDelayMax = 50;

// True for decimal digits alone that make a number from 16 to 50.
bool isRecommendedDelay(const char* text);

// For a delay word with a value: refuses a value whose byte is not a data
// byte (one line on standard error; the exit status of bad usage) and warns
// about one outside the recommended range (one line naming the byte sent).
// Nothing for any other word, nor when the delay is the default.
std::optional<int> checkDelayArgument(int argc, const char* const* argv);

} // namespace qdlink
