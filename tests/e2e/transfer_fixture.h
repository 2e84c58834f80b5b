// What the tests of the transfers share: a scratch directory for the files
// that are sent and received, and the messages that a send puts on the wire.
#pragma once

#include "tests/e2e/link_fixture.h"
#include "tests/support/seeded_bytes.h"

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// F0 7E 4E 07, 01, 00, "QUI", 'b', 26, 00, F7: sent before every transfer.
const sim::Bytes bootRequest{0xF0, 0x7E, 0x4E, 0x07, 0x01, 0x00, 'Q', 'U', 'I', 'b', 0x1A, 0x00, 0xF7};

// The four lines that the 2.x bank's send writes before it waits for Enter.
const std::string bankStreamPrompt = "In quindrel, select the bank to overwrite,\n"
                                     "move the cursor to the very right and\n"
                                     "press A+B+DOWN so that a status bar appears on the bottom.\n"
                                     "Then press enter here.\n";

// The one-byte data packet numbered `number` modulo 128: bit 7 of the byte
// goes to bit 6 of the high-bits byte, its low seven bits follow.
inline sim::Bytes bytePacket(std::size_t number, unsigned char value)
{
    return {0xF0, 0x7E, 0x00, 0x07, 0x02, static_cast<unsigned char>(number % 128), 0x01,
            static_cast<unsigned char>((value & 0x80) >> 1), static_cast<unsigned char>(value & 0x7F), 0x00, 0xF7};
}

// What a byte-stream send of `file` puts on the wire: the boot request, then
// one packet per byte, numbered 1, 2, ..., 127, 0, 1, ...
inline std::vector<sim::Bytes> bootThenBytePackets(const sim::Bytes& file)
{
    std::vector<sim::Bytes> messages{bootRequest};
    for (std::size_t i = 0; i < file.size(); ++i) {
        messages.push_back(bytePacket(i + 1, file[i]));
    }
    return messages;
}

class TransferTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        char name[] = "/tmp/qdlink-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr) << "no scratch directory";
        directory = name;
    }

    void TearDown() override
    {
        if (!directory.empty()) {
            std::filesystem::remove_all(directory);
        }
        LinkTest::TearDown();
    }

    std::string path(const std::string& name) const
    {
        return directory + "/" + name;
    }

    // Writes the file into the scratch directory and returns its path.
    std::string writeFile(const std::string& name, const sim::Bytes& bytes) const
    {
        const std::string filePath = path(name);
        if (!writeBytes(filePath, bytes)) {
            ADD_FAILURE() << "could not write " << filePath;
        }
        return filePath;
    }

    // How many bytes the file holds now; 0 while it is not there.
    static std::size_t fileSize(const std::string& filePath)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(filePath, error);
        return error ? 0 : static_cast<std::size_t>(size);
    }

    static sim::Bytes readFile(const std::string& filePath)
    {
        std::ifstream file(filePath, std::ios::binary);
        return sim::Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::string directory;
};
