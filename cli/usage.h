#pragma once

namespace qdlink {

// Writes the usage text to standard output.
void printUsage();

} // namespace qdlink
