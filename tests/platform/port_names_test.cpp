// SPDX-License-Identifier: MIT
#include "platform/posix/port_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/common/scratch_dir.h"

namespace rfenc::os::posix {
namespace {

namespace fs = std::filesystem;

// Turns COM names into device paths and checks which source wins. A name is first parsed to a
// number from 1 to 255; then the variable `RFENC_COM<n>`, the user's ports.conf, the system's
// ports.conf and finally `/dev/ttyS<n-1>` are tried in that order. The fixture replaces the real
// environment with a map and the system directory with a scratch one, so the machine's own
// settings have no effect. Tests fill these first and then resolve.
class PortNamesTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(root_ / "etc"); }

    void WriteFile(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test resolves a name.
        std::ofstream(file) << text;
    }

    PortNameSources Sources() {
        // The lookup reads `env_` when called and captures `this`, so it must not outlive the
        // fixture. A missing entry gives no value, while an entry set to "" gives an empty string.
        return PortNameSources{[this](const std::string& name) -> std::optional<std::string> {
                                   const auto it = env_.find(name);
                                   return it == env_.end() ? std::nullopt
                                                           : std::optional<std::string>(it->second);
                               },
                               root_ / "etc"};
    }

    // Members are initialised in declaration order, and `root_` takes its path from `scratch_`, so
    // the directory must stay declared first.
    test_support::ScratchDir scratch_{"rfenc_port_names"};
    fs::path root_ = scratch_.path();
    std::map<std::string, std::string> env_;
};

// Case does not matter, but the form is strict: no leading zero, no trailing space, at most one
// colon, and no colon after the `\\.\` prefix.
TEST(ParseComPortNumber, AcceptsOnlyComNames) {
    const struct {
        const char* name;
        std::optional<unsigned> number;
    } cases[] = {
        {"COM1", 1},
        {"COM1:", 1},
        {"\\\\.\\COM10", 10},
        {"COM10:", 10},
        {"com255", 255},
        {"\\\\.\\COM255", 255},
        {"", std::nullopt},
        {"COM", std::nullopt},
        {"COM0", std::nullopt},
        {"COM256", std::nullopt},
        {"COM01", std::nullopt},
        {"COM1::", std::nullopt},
        {"COM-1", std::nullopt},
        {"COM1 ", std::nullopt},
        {"\\\\.\\COM1:", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
        {"LPT1", std::nullopt},
        {"COM1/../x", std::nullopt},
        {"COMx", std::nullopt},
        {"\\\\.\\", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseComPortNumber(c.name), c.number) << '"' << c.name << '"';
    }
}

TEST_F(PortNamesTest, EnvironmentVariableWinsOverConfigFiles) {
    env_["HOME"] = (root_ / "home").string();
    env_["RFENC_COM3"] = "/dev/pts/7";
    WriteFile(root_ / "home/.config/rfenc/ports.conf", "COM3=/dev/user3\n");
    WriteFile(root_ / "etc/ports.conf", "COM3=/dev/system3\n");
    // Both spellings parse to 3 and so find the same variable, although both files also map that
    // port.
    EXPECT_EQ(ResolvePortPath("COM3:", Sources()), "/dev/pts/7");
    EXPECT_EQ(ResolvePortPath("\\\\.\\COM3", Sources()), "/dev/pts/7");
}

TEST_F(PortNamesTest, UserConfigUnderXdgConfigHomeThenHome) {
    // Spaces around name and value are trimmed, comments and blank lines skipped, and the first
    // entry for a port wins, so `/dev/later` is never used.
    WriteFile(root_ / "xdg/rfenc/ports.conf",
              "# serial adapters\n\n   COM2 =  /dev/serial/by-id/usb-adapter  \nCOM2=/dev/later\n");
    WriteFile(root_ / "home/.config/rfenc/ports.conf", "COM2=/dev/from-home\nCOM4=/dev/home4\n");
    WriteFile(root_ / "etc/ports.conf", "COM4=/dev/system4\n");
    env_["HOME"] = (root_ / "home").string();
    EXPECT_EQ(ResolvePortPath("COM2", Sources()), "/dev/from-home");
    // Once set, this replaces the file under HOME and does not add to it: COM4 below comes from
    // the system file although the HOME file maps it too.
    env_["XDG_CONFIG_HOME"] = (root_ / "xdg").string();
    EXPECT_EQ(ResolvePortPath("COM2", Sources()), "/dev/serial/by-id/usb-adapter");
    // No entry in the user file: the system file answers.
    EXPECT_EQ(ResolvePortPath("COM4", Sources()), "/dev/system4");
}

TEST_F(PortNamesTest, SystemFileThenDefaultDevice) {
    WriteFile(root_ / "etc/ports.conf", "#COM5=/dev/commented\nCOM6=/dev/system6\n");
    EXPECT_EQ(ResolvePortPath("COM6", Sources()), "/dev/system6");
    // The commented-out entry does not count, so COM5 falls through to its default, numbered one
    // lower because the ttyS devices count from 0.
    EXPECT_EQ(ResolvePortPath("COM5", Sources()), "/dev/ttyS4");
    EXPECT_EQ(ResolvePortPath("COM1:", Sources()), "/dev/ttyS0");
    EXPECT_EQ(ResolvePortPath("COM255", Sources()), "/dev/ttyS254");
}

TEST_F(PortNamesTest, InvalidNamesAndRelativeMappingsResolveToNothing) {
    // A mapping that is not an absolute path ends the search with no result. Falling back to
    // `/dev/ttyS6` would open a port the user did not mean.
    env_["RFENC_COM7"] = "relative/pty";
    WriteFile(root_ / "etc/ports.conf", "COM8=ttyUSB0\nCOM9=\n");
    EXPECT_EQ(ResolvePortPath("COM7", Sources()), std::nullopt);
    EXPECT_EQ(ResolvePortPath("COM8", Sources()), std::nullopt);
    EXPECT_EQ(ResolvePortPath("COM9", Sources()), std::nullopt);
    for (const char* name : {"", "/dev/ttyS0", "COM0", "COM256", "junk", "../COM1"}) {
        EXPECT_EQ(ResolvePortPath(name, Sources()), std::nullopt) << '"' << name << '"';
    }
}

TEST_F(PortNamesTest, EmptyEnvironmentVariableCountsAsUnset) {
    // An empty variable lets the search go on, unlike the empty entry `COM9=` in a file, which
    // resolves to nothing.
    env_["RFENC_COM2"] = "";
    EXPECT_EQ(ResolvePortPath("COM2", Sources()), "/dev/ttyS1");
}

}  // namespace
}  // namespace rfenc::os::posix
