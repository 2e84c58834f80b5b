// The short reference that --help prints after the usage text and that the
// man page is generated from: the words, the kinds of file sent, the
// environment variables and the exit statuses, one line each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdlink {

struct ReferenceEntry {
    std::string term;
    std::string text;
};

// Every word with its argument: the option words in their order of
// comparison, then the words handled before the MIDI set-up.
std::vector<ReferenceEntry> wordEntries();

struct FileKindEntry {
    std::uint8_t firstByte;
    const char* kind;
};

// The kinds of file that -send tells apart by the first byte; any other first
// byte sends the file as it is.
extern const FileKindEntry fileKindEntries[];
extern const std::size_t fileKindCount;
constexpr char otherFileKind[] = "any other file, sent as it is";

// The same kinds as reference lines: the first byte in hexadecimal, the kind.
std::vector<ReferenceEntry> fileKindReferenceEntries();

std::vector<ReferenceEntry> environmentEntries();

std::vector<ReferenceEntry> exitStatusEntries();

// The reference as --help prints it after the usage text.
std::string referenceText();

} // namespace qdlink
