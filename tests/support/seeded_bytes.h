// The contents of the files that the tests and the benchmark send: the same
// bytes on every run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// `size` bytes from a fixed seed, the first of them replaced by `firstByte`,
// which decides the kind of a file that is sent.
std::vector<unsigned char> seededBytes(std::size_t size, unsigned char firstByte);

// Writes the bytes to a new file at `path`; false when that failed.
bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
