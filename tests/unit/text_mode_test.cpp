// Standard input on Windows arrives as the C runtime's text mode gives it,
// however the bytes are split into chunks.
#include "os/text_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextCase {
    std::vector<std::string> chunks;
    std::string text;
};

std::string asText(const std::vector<std::string>& chunks)
{
    qdlink::TextModeInput input;
    std::string text;
    for (const std::string& chunk : chunks) {
        qdlink::appendAsText(chunk, input, text);
    }
    qdlink::endAsText(input, text);
    return text;
}

} // namespace

TEST(TextModeInput, DropsTheCrOfEveryCrLfAndEndsAtCtrlZ)
{
    const TextCase cases[] = {
        {{"1\r\n"}, "1\n"},
        {{"1\r", "\n"}, "1\n"},                // CR LF split between two reads
        {{"1\r", "", "\n2\r\n"}, "1\n2\n"},    // an empty read between them
        {{"a\rb\r\r\n"}, "a\rb\r\n"},          // a lone CR stays
        {{"a\r"}, "a\r"},                      // a CR at the end of input stays
        {{"\r", "x"}, "\rx"},
        {{"1\n"}, "1\n"},
        {{"ab\x1A" "cd\r\n", "more\r\n"}, "ab"}, // Ctrl-Z: nothing after it
        {{"a\r\x1A"}, "a\r"},
        {{"\x1A\r\n"}, ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(asText(c.chunks), c.text) << testing::PrintToString(c.chunks);
    }
}
