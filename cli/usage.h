#pragma once

// Writes the usage text to standard output without flushing it.
void printUsage();
