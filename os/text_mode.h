// Input bytes as the C runtime's text mode on Windows delivers them: a CR
// directly before an LF is dropped, and Ctrl-Z ends the input. The bytes come
// in chunks, and a CR LF may be split between two of them.
#pragma once

#include <string>
#include <string_view>

namespace qdlink {

struct TextModeInput {
    bool heldReturn = false; // the last chunk ended in a CR
    bool ended = false;      // a Ctrl-Z came
};

// Appends the text of the next chunk to `text`; nothing once the input ended.
void appendAsText(std::string_view chunk, TextModeInput& input, std::string& text);

// At the end of the input: a CR held back from the last chunk is text.
void endAsText(TextModeInput& input, std::string& text);

} // namespace qdlink
