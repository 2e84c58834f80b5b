#include "transfer/console_output.h"

#include <iostream>

namespace qdlink {

void writeLine(std::string_view text)
{
    std::cout << text << '\n' << std::flush;
}

void writeText(std::string_view text)
{
    std::cout << text << std::flush;
}

void writeErrorLine(std::string_view text)
{
    std::cerr << text << '\n';
}

} // namespace qdlink
