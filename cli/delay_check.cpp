/*
 * Decides from the command line whether a given delay may be sent. The word is looked up in the
 * option table, then the value is judged twice: the byte it turns into can stop the run, while the
 * text as typed can only cause a warning.
 */
#include "cli/delay_check.h"

#include "cli/options.h"
#include "common/exit_status.h"
#include "link/sysex_data.h"
#include "transfer/console_output.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qdlink {

namespace {

constexpr int delayArgumentCount = 3; // program name, word, value

bool takesDelay(const char* word)
{
    for (std::size_t i = 0; i < optionCount; ++i) {
        if (optionTable[i].argument == SecondArgument::Delay && std::strcmp(word, optionTable[i].word) == 0) {
            return true;
        }
    }
    return false;
}

// "0x2C (44)"
std::string byteText(std::uint8_t byte)
{
    return hexByte(byte) + " (" + std::to_string(byte) + ")";
}

} // namespace

bool isRecommendedDelay(const char* text)
{
    const std::size_t length = std::strlen(text);
    // More digits than this cannot make a number up to 50, whatever zeros lead.
    if (length == 0 || length > 9) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // Signs, spaces and trailing letters fail here, though strtol would accept "+20" or read
        // "20x" as 20. The cast keeps negative char values out of isdigit, where they are
        // undefined.
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) {
            return false;
        }
    }
    // At most nine digits get here, and 999999999 fits even a 32-bit long, so this cannot
    // overflow.
    const long value = std::strtol(text, nullptr, 10);
    return value >= recommendedDelayMin && value <= recommendedDelayMax;
}

std::optional<int> checkDelayArgument(int argc, const char* const* argv)
{
    // The count is tested first, so argv[1] and argv[2] exist wherever they are read.
    if (argc != delayArgumentCount || !takesDelay(argv[1])) {
        return std::nullopt;
    }
    const std::string given = std::string(argv[1]) + " " + shownArgument(argv[2]);
    const std::uint8_t delay = delayFromArguments(argc, argv);
    // Refusal comes before the range test, so a refused value gets one line and no warning as
    // well.
    if (!isDataByte(delay)) {
        writeErrorLine(given + ": the delay byte would be " + byteText(delay) +
                       ", which MIDI does not allow inside a SysEx message; give a delay from " +
                       std::to_string(recommendedDelayMin) + " to " + std::to_string(recommendedDelayMax));
        return exitWordWithoutJob;
    }
    if (!isRecommendedDelay(argv[2])) {
        writeErrorLine("warning: " + given + " is not a whole number from " + std::to_string(recommendedDelayMin) +
                       " to " + std::to_string(recommendedDelayMax) + "; the delay byte sent is " + byteText(delay));
    }
    // After a warning the result is empty too: only a refusal yields an exit status.
    return std::nullopt;
}

} // namespace qdlink
