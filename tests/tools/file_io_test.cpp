// SPDX-License-Identifier: MIT
#include "tools/cardkit/text/file_io.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/common/scratch_dir.h"
#include "tools/cardkit/card/card_image.h"

namespace cardkit {
namespace {

// Checks bounded reading, the vetting of output paths and the replacement of private files against
// the real file system. The tests share a fixture that supplies a scratch folder and the error
// string filled by the failing calls.
class FileIo : public ::testing::Test {
  protected:
    test_support::ScratchDir scratch{"rfcard_file_io"};
    // Members are initialised in declaration order, so this has to stay below scratch, whose path
    // it takes.
    std::filesystem::path dir = scratch.path();
    std::string error;
};

TEST_F(FileIo, AFolderOrASpecialFileIsAnErrorNotACrash) {
    EXPECT_FALSE(ReadFileBytes(dir.string(), 1024, &error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    EXPECT_FALSE(ReadImageFile(dir.string(), &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_FALSE(ReadFileBytes((dir / "none").string(), 1024, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // /dev/zero never ends: the limit stops it.
    EXPECT_FALSE(ReadImageFile("/dev/zero", &error));
    EXPECT_NE(error.find("more than 1024 bytes"), std::string::npos) << error;
}

TEST_F(FileIo, OutputPathsAreCheckedBeforeUse) {
    // An empty result means the path is usable. The file need not exist yet, but its folder must,
    // as the "missing" row shows.
    EXPECT_FALSE(OutputPathProblem((dir / "new.bin").string()));
    EXPECT_FALSE(OutputPathProblem("-"));
    const struct {
        std::string path;
        const char* problem;
    } cases[] = {
        {dir.string(), "it is a folder"},
        {"/dev/null", "not a regular file"},
        {(dir / "missing" / "x.bin").string(), "No such file"},
    };
    for (const auto& c : cases) {
        const auto problem = OutputPathProblem(c.path);
        // This must be ASSERT because the optional is dereferenced next.
        ASSERT_TRUE(problem) << c.path;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
}

TEST_F(FileIo, PrivateFilesReplaceTheOldOneWithModeSixHundred) {
    const std::string path = (dir / "card.bin").string();
    { std::ofstream(path) << "old content"; }
    // The old file is made readable by others first, so the 0600 found later cannot have been
    // inherited from it.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(WritePrivateFile(path, "new", &error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // st_mode also holds the file type; the mask leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(path, 100, &error), "new");
    EXPECT_FALSE(WritePrivateFile("/dev/null", "x", &error));
}

}  // namespace
}  // namespace cardkit
