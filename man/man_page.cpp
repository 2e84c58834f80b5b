#include "man/man_page.h"

#include <fstream>
#include <iostream>

namespace man {

std::string roff(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\e";
        } else if (c == '-') {
            escaped += "\\-";
        } else {
            escaped += c;
        }
    }
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) {
        escaped.insert(0, "\\&");
    }
    return escaped;
}

std::string wordTerm(const std::string& term)
{
    std::string formatted;
    std::size_t start = 0;
    while (start < term.size()) {
        std::size_t end = term.find(' ', start);
        if (end == std::string::npos) {
            end = term.size();
        }
        const std::string token = term.substr(start, end - start);
        if (!formatted.empty()) {
            formatted += ' ';
        }
        if (token[0] == '-') {
            formatted += "\\fB" + roff(token) + "\\fR";
        } else if (token[0] == '[') {
            formatted += "[\\fI" + roff(token.substr(1, token.size() - 2)) + "\\fR]";
        } else {
            formatted += "\\fI" + roff(token) + "\\fR";
        }
        start = end + 1;
    }
    return formatted;
}

void writeEntries(std::ostream& page, const std::vector<qdlink::ReferenceEntry>& entries, bool wordTerms)
{
    for (const qdlink::ReferenceEntry& entry : entries) {
        page << ".TP\n" << (wordTerms ? wordTerm(entry.term) : "\\fB" + roff(entry.term) + "\\fR") << '\n'
             << roff(entry.text) << ".\n";
    }
}

int writePageFile(int argc, char** argv, const char* program, void (*writePage)(std::ostream& page))
{
    if (argc != 2) {
        std::cerr << "usage: " << program << " OUTPUT\n";
        return 2;
    }
    std::ofstream page(argv[1], std::ios::binary);
    writePage(page);
    page.close();
    if (!page) {
        std::cerr << program << ": cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}

} // namespace man
