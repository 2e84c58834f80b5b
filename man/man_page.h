// What both man page generators share: roff escapes, the terms of words and
// their arguments, the entry lists, and the writing of the page's file.
#pragma once

#include "cli/reference.h"

#include <ostream>
#include <string>
#include <vector>

namespace man {

// Escapes the text for roff: backslashes, minus signs (options and names
// are typed as they stand), and a leading control character.
std::string roff(const std::string& text);

// A word and its arguments: the words in bold, the arguments in italics, the
// brackets of an optional one in roman.
std::string wordTerm(const std::string& term);

// One tagged paragraph per entry; its term formatted as a word with its
// arguments (`wordTerms`) or in bold as it stands.
void writeEntries(std::ostream& page, const std::vector<qdlink::ReferenceEntry>& entries, bool wordTerms);

// The generator's main: writes the page to the file named by the only
// argument; returns the exit status.
int writePageFile(int argc, char** argv, const char* program, void (*writePage)(std::ostream& page));

} // namespace man
