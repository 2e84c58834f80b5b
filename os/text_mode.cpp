#include "os/text_mode.h"

namespace qdlink {

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char endOfFileMark = 0x1A; // Ctrl-Z

} // namespace

void appendAsText(std::string_view chunk, TextModeInput& input, std::string& text)
{
    for (const char byte : chunk) {
        if (input.ended) {
            return;
        }
        if (input.heldReturn && byte != lineFeed) {
            text += carriageReturn;
        }
        input.heldReturn = byte == carriageReturn;
        if (byte == endOfFileMark) {
            input.ended = true;
        } else if (!input.heldReturn) {
            text += byte;
        }
    }
}

void endAsText(TextModeInput& input, std::string& text)
{
    if (input.heldReturn) {
        text += carriageReturn;
        input.heldReturn = false;
    }
    input.ended = true;
}

} // namespace qdlink
