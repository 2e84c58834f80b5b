#include "tests/support/seeded_bytes.h"

#include <fstream>
#include <random>

std::vector<unsigned char> seededBytes(std::size_t size, unsigned char firstByte)
{
    std::mt19937 engine; // the default seed: the same bytes on every run
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(engine());
    }
    if (size > 0) {
        bytes[0] = firstByte;
    }
    return bytes;
}

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}
