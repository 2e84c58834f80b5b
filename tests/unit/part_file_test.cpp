// The .part file's two operations on a real file system; they run on Linux
// and, in the Windows build, under Wine, where rename() would refuse an
// existing target.
#include "transfer/part_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace qdlink;

namespace {

// Gives each test a directory of its own, named after the test, with short helpers to write, read
// and create files in it.
class PartFile : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        directory = std::filesystem::temp_directory_path() / (std::string("qdlink-part-") + info->name());
        // A run that was broken off may have left the directory behind. It has to go first, since
        // create_directory returns false for an existing one and the assertion would fail.
        std::filesystem::remove_all(directory);
        ASSERT_TRUE(std::filesystem::create_directory(directory));
    }

    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string path(const char* name) const { return (directory / name).string(); }

    static void write(const std::string& file, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the caller goes on. An existing file is truncated.
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string read(const std::string& file)
    {
        // A file that cannot be opened reads as an empty string, so the tests check absence with
        // exists() instead.
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Creates bank.qd2.part as the receive does, takes its identity, closes it.
    void createPart(FileIdentity& created) const
    {
        // ASSERT macros need a function that returns void, which is why the identity comes back
        // through a parameter. They leave only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        std::FILE* file = createNewFile(path("bank.qd2.part"));
        ASSERT_NE(file, nullptr);
        // The identity is taken from the open file, not from its name. The result is asserted only
        // after fclose, so a failure does not leave the file open.
        const bool known = openFileIdentity(file, created);
        std::fclose(file);
        ASSERT_TRUE(known);
    }

    std::filesystem::path directory;
};

} // namespace

TEST_F(PartFile, IsCreatedNewAndWrittenInBinary)
{
    std::FILE* file = createNewFile(path("bank.qd2.part"));
    ASSERT_NE(file, nullptr);
    // A line end stays one byte: no text mode on Windows.
    EXPECT_GE(std::fputs("a\nb", file), 0);
    // Closing flushes the buffered text; reading the file back before this could find it empty.
    std::fclose(file);
    EXPECT_EQ(read(path("bank.qd2.part")), "a\nb");
}

TEST_F(PartFile, IsNotCreatedOverAnExistingFileWhichStaysAsItWas)
{
    write(path("bank.qd2.part"), "kept");
    // Cleared so that EEXIST below can only come from this call.
    errno = 0;
    EXPECT_EQ(createNewFile(path("bank.qd2.part")), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(path("bank.qd2.part")), "kept");
}

#ifndef _WIN32
// Creation must fail on the link itself. Following a.part would touch precious.txt, and following
// the dangling b.part would create nowhere.txt.
TEST_F(PartFile, IsNotCreatedThroughASymbolicLinkWhetherItsTargetExistsOrNot)
{
    write(path("precious.txt"), "precious");
    std::filesystem::create_symlink(path("precious.txt"), path("a.part"));
    std::filesystem::create_symlink(path("nowhere.txt"), path("b.part"));
    EXPECT_EQ(createNewFile(path("a.part")), nullptr);
    EXPECT_EQ(createNewFile(path("b.part")), nullptr);
    EXPECT_EQ(read(path("precious.txt")), "precious");
    EXPECT_FALSE(std::filesystem::exists(path("nowhere.txt")));
}
#endif

TEST_F(PartFile, ReplacesAnExistingTarget)
{
    write(path("bank.qd2"), "old bank");
    write(path("bank.qd2.part"), "new");
    std::string reason;
    EXPECT_TRUE(replaceFile(path("bank.qd2.part"), path("bank.qd2"), reason)) << reason;
    EXPECT_EQ(read(path("bank.qd2")), "new");
    // The replacement is a move, not a copy: the .part name is gone afterwards.
    EXPECT_FALSE(std::filesystem::exists(path("bank.qd2.part")));
}

TEST_F(PartFile, TakesTheNameOfAMissingTarget)
{
    write(path("bank.qd2.part"), "new");
    std::string reason;
    EXPECT_TRUE(replaceFile(path("bank.qd2.part"), path("bank.qd2"), reason)) << reason;
    EXPECT_EQ(read(path("bank.qd2")), "new");
}

TEST_F(PartFile, SaysWhyItCouldNotReplaceAndLeavesBothFiles)
{
    // A directory cannot be replaced by a file.
    std::filesystem::create_directory(path("bank.qd2"));
    write(path("bank.qd2.part"), "new");
    std::string reason;
    EXPECT_FALSE(replaceFile(path("bank.qd2.part"), path("bank.qd2"), reason));
    EXPECT_FALSE(reason.empty());
    // After a failed replacement the .part file is the only copy of the new data, so it must
    // survive.
    EXPECT_EQ(read(path("bank.qd2.part")), "new");
    EXPECT_TRUE(std::filesystem::is_directory(path("bank.qd2")));
}

// The receive asks before it renames FILE.part whether the name still holds
// the file that it wrote.
TEST_F(PartFile, IsToldFromAFileThatTookItsNameAndFromNoFile)
{
    FileIdentity created;
    ASSERT_NO_FATAL_FAILURE(createPart(created));
    EXPECT_EQ(whatPathHolds(path("bank.qd2.part"), created), PathHolds::TheFile);
    // Another file moved over it: the same name, the same size, another file.
    write(path("other"), "");
    // Both files exist at the same moment before this rename, so the file system cannot have given
    // the second one the identity of the first.
    std::filesystem::rename(path("other"), path("bank.qd2.part"));
    EXPECT_EQ(whatPathHolds(path("bank.qd2.part"), created), PathHolds::AnotherFile);
    std::filesystem::remove(path("bank.qd2.part"));
    EXPECT_EQ(whatPathHolds(path("bank.qd2.part"), created), PathHolds::NoFile);
    // A missing directory on the way counts as no file too, not as a separate error.
    EXPECT_EQ(whatPathHolds(path("no-such-directory/bank.qd2.part"), created), PathHolds::NoFile);
}

#ifndef _WIN32
// The link leads to the very file that was created, so a check that followed it would answer
// TheFile. The name itself must be examined, because it now holds a link.
TEST_F(PartFile, IsToldFromALinkInItsPlaceThatPointsToIt)
{
    FileIdentity created;
    ASSERT_NO_FATAL_FAILURE(createPart(created));
    std::filesystem::rename(path("bank.qd2.part"), path("moved"));
    std::filesystem::create_symlink(path("moved"), path("bank.qd2.part"));
    EXPECT_EQ(whatPathHolds(path("bank.qd2.part"), created), PathHolds::AnotherFile);
}
#endif
