// quindrel-sim's options: one table that reads the command line and that
// the usage text and the man page are written from.
#pragma once

#include "sim/handheld.h"

#include <cstddef>
#include <optional>
#include <string>

namespace sim {

// What the command line sets.
struct SimSettings {
    HandheldConfig config;
    // The file that a Game Boy Advance upload is checked against; none
    // unless one is expected.
    std::optional<Bytes> gbaFile;
};

struct SimOption {
    const char* word;
    const char* arguments; // as the usage names them, e.g. "K MS"; empty for none
    std::size_t argumentCount;
    const char* summary; // one line for the usage and the man page
    // Takes the option's arguments; false, with the reason in `error` when
    // there is one to give, for arguments it does not take.
    bool (*apply)(const char* const* arguments, SimSettings& settings, std::string& error);
};

extern const SimOption simOptions[];
extern const std::size_t simOptionCount;

// Reads every argument after the program's name; false, with the reason in
// `error` when there is more to say than the usage, for a wrong one.
bool parseSimArguments(int argc, const char* const* argv, SimSettings& settings, std::string& error);

// "--word ARGUMENTS" as the usage and the man page name an option.
std::string optionTerm(const SimOption& option);

// The usage text, for standard error.
std::string simUsageText();

} // namespace sim
