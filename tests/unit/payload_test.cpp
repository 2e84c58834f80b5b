/*
 * Tests how a file to send is classified by its first byte and how it is loaded into the shared
 * payload buffer. Loading leaves its result in the globals payload and payloadSize, and reports a
 * status along with a system error number. As these globals outlive a single load, each loading
 * test first sets up the state that it then compares. The fixture supplies real files of chosen
 * size and end bytes.
 */
#include "transfer/payload.h"
#include "case_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

using namespace qdlink;

struct KindCase {
    std::uint8_t firstByte;
    PayloadKind expected;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << "first byte " << hexByte(c.firstByte);
}

class KindByFirstByte : public testing::TestWithParam<KindCase> {};

TEST_P(KindByFirstByte, IsDecidedByTheFirstByteAlone)
{
    EXPECT_EQ(payloadKindOf(GetParam().firstByte), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KindByFirstByte,
    testing::Values(KindCase{0xC9, PayloadKind::GameBoyRom}, KindCase{0x2E, PayloadKind::GbaRom}, // '.'
                    KindCase{0x24, PayloadKind::Bank2x},                                          // '$'
                    KindCase{0xAB, PayloadKind::Bank16},
                    // the zero-filled buffer of an empty file, neighbours of the listed bytes, the top
                    KindCase{0x00, PayloadKind::OtherFile}, KindCase{0xC8, PayloadKind::OtherFile},
                    KindCase{0x2F, PayloadKind::OtherFile}, KindCase{0x23, PayloadKind::OtherFile},
                    KindCase{0xAA, PayloadKind::OtherFile}, KindCase{0xFF, PayloadKind::OtherFile}));

namespace {

// A scratch directory for the files that a test loads; removed again.
class PayloadFile : public testing::Test {
protected:
    void SetUp() override
    {
        // Tries random names until one can be created. create_directory returns false for a name
        // that is taken, so a directory of another run is not reused; the error_code overload
        // keeps other failures from throwing. After 100 attempts the assertion below gives up.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && directory.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path() / ("qdlink-payload-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                directory = candidate.string();
            }
        }
        ASSERT_FALSE(directory.empty()) << "no scratch directory";
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, and then there is no directory to
        // remove.
        if (!directory.empty()) {
            std::filesystem::remove_all(directory);
        }
    }

    std::string write(const std::string& name, std::size_t size, unsigned char firstByte, unsigned char lastByte)
    {
        std::vector<char> bytes(size, 0x11);
        // front() and back() are undefined on an empty vector. With a size of 1 both name the same
        // byte, and lastByte wins.
        if (size > 0) {
            bytes.front() = static_cast<char>(firstByte);
            bytes.back() = static_cast<char>(lastByte);
        }
        const std::string path = directory + "/" + name;
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, so that a failure while flushing the last bytes shows in the
        // stream's state too.
        file.close();
        EXPECT_TRUE(file) << "could not write " << path;
        return path;
    }

    std::string directory;
};

} // namespace

TEST_F(PayloadFile, LoadsAFileOfExactlyTheBuffersSize)
{
    // Distinct first and last bytes show that the file fills the buffer from end to end; the
    // filler is 0x11.
    const std::string path = write("full.gba", payloadCapacity, 0x2E, 0x99);
    // Starts at -1 so that the 0 expected below must have been written by the load.
    int error = -1;
    ASSERT_EQ(loadPayload(path.c_str(), error), PayloadLoad::Loaded);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(payloadSize, payloadCapacity);
    EXPECT_EQ(payload.front(), 0x2E);
    EXPECT_EQ(payload.back(), 0x99);
}

TEST_F(PayloadFile, RefusesAFileOneByteLargerAndKeepsTheSizeItHad)
{
    int error = 0;
    const std::string small = write("small.qd2", 3, 0x24, 0x01);
    // A successful load comes first so that there is a known size, 3, for the refused file to
    // leave unchanged.
    ASSERT_EQ(loadPayload(small.c_str(), error), PayloadLoad::Loaded);
    ASSERT_EQ(payloadSize, 3u);
    const std::string large = write("large.qd2", payloadCapacity + 1, 0x24, 0x01);
    EXPECT_EQ(loadPayload(large.c_str(), error), PayloadLoad::TooLarge);
    EXPECT_EQ(payloadSize, 3u);
}

TEST_F(PayloadFile, LoadsAnEmptyFileAndFindsNoMissingOne)
{
    int error = 0;
    const std::string empty = write("empty.bin", 0, 0, 0);
    EXPECT_EQ(loadPayload(empty.c_str(), error), PayloadLoad::Loaded);
    EXPECT_EQ(payloadSize, 0u);
    EXPECT_EQ(loadPayload((directory + "/missing.bin").c_str(), error), PayloadLoad::NotFound);
    EXPECT_EQ(error, ENOENT);
    // error still holds ENOENT from the call before, so the 0 below shows that a null path resets
    // it.
    EXPECT_EQ(loadPayload(nullptr, error), PayloadLoad::NotFound);
    EXPECT_EQ(error, 0); // no file, so no system error
}

TEST_F(PayloadFile, FindsADirectoryButCannotReadIt)
{
    // Linux opens a directory and fails to read it, Windows fails to open it.
    int error = 0;
    // The same status and error number are expected on both systems, although the failure occurs
    // at a different step.
    EXPECT_EQ(loadPayload(directory.c_str(), error), PayloadLoad::Unreadable);
    EXPECT_EQ(error, EISDIR);
}
