// SPDX-License-Identifier: MIT
// The atomic whole-file write: the new file gets the mode and owner asked for before its bytes,
// replacing the one before, and nothing but the file itself is left in its folder.
#include "platform/posix/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"

namespace rfenc::os::posix {
namespace {

const std::vector<std::uint8_t> kBytes{'n', 'e', 'w', '\n'};

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat StatOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// Sets the process's umask for one case and gives the old one back.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t old_;
};

TEST(AtomicFile, TheNewFileHasTheModeAskedWhateverTheUmask) {
    test_support::ScratchDir dir("atomic_file");
    const std::filesystem::path file = dir / "file";
    const Umask mask(0277);
    struct Case {
        std::optional<unsigned> mode;
        unsigned expected;
    };
    // Without a mode: mkstemp's 0600, less the umask.
    for (const Case& c : {Case{std::nullopt, 0400}, Case{0644, 0644}, Case{0600, 0600}}) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(file.string(), kBytes, &error,
                                        {.mode = c.mode, .owner = std::nullopt}))
            << error;
        EXPECT_EQ(Read(file), "new\n");
        EXPECT_EQ(StatOf(file).st_mode & 07777, c.expected);
        const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                           std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << "a temporary file was left behind";
    }
}

TEST(AtomicFile, TheNewFileHasTheOwnerAsked) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file away";
    }
    test_support::ScratchDir dir("atomic_file");
    const std::filesystem::path file = dir / "file";
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file.string(), kBytes, &error,
                                    {.mode = 0600, .owner = FileOwner{1, 2}}))
        << error;
    const struct stat info = StatOf(file);
    EXPECT_EQ(info.st_uid, 1U);
    EXPECT_EQ(info.st_gid, 2U);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
    EXPECT_EQ(Read(file), "new\n");
}

}  // namespace
}  // namespace rfenc::os::posix
