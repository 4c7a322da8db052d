// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/port_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/common/scratch_dir.h"

namespace rfcard {
namespace {

namespace fs = std::filesystem;

// Checks how a COM port number becomes a device path and which source is named for it: an
// RFENC_COM variable, then the user's ports.conf, then the system's, then a default. The fixture
// writes both files into a scratch folder and keeps a map in place of the real environment, so the
// machine's own HOME and /etc play no part. A test changes env or adds files first, then resolves
// through Sources().
class PortReport : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root / "home" / ".config" / "rfenc");
        fs::create_directories(root / "etc");
        env["HOME"] = (root / "home").string();
        // COM2 stands in both files to show which one wins; lower case and stray spaces must not
        // stop it from matching.
        std::ofstream(root / "home" / ".config" / "rfenc" / "ports.conf")
            << "# user\n com2 = /dev/user2 \nCOM3=relative/path\n";
        std::ofstream(root / "etc" / "ports.conf") << "COM2=/dev/system2\nCOM4=/dev/system4\n";
    }
    PortSources Sources() {
        // Reads env through this at call time, so the result must not outlive the fixture; a
        // variable set to nothing comes back as an empty string, not as nullopt.
        return PortSources{[this](const std::string& name) -> std::optional<std::string> {
                               const auto it = env.find(name);
                               return it == env.end() ? std::nullopt
                                                      : std::optional<std::string>(it->second);
                           },
                           root / "etc"};
    }

    test_support::ScratchDir scratch{"rfcard_ports"};
    // Initialised from scratch, so it must stay declared after it.
    fs::path root = scratch.path();
    std::map<std::string, std::string> env;
};

TEST_F(PortReport, EachSourceInItsOrder) {
    env["RFENC_COM1"] = "/dev/pts/9";
    const auto ports = ResolvePorts(1, 5, Sources());
    ASSERT_EQ(ports.size(), 5u);
    EXPECT_EQ(ports[0].path, "/dev/pts/9");
    EXPECT_EQ(ports[0].source, "RFENC_COM1");
    EXPECT_EQ(ports[1].path, "/dev/user2");  // the user's file wins over the system's
    EXPECT_NE(ports[1].source.find("home/.config/rfenc/ports.conf"), std::string::npos);
    EXPECT_FALSE(ports[2].path);  // a relative mapping resolves to nothing
    EXPECT_EQ(ports[3].path, "/dev/system4");
    // No source names COM5, so the default applies, numbered one lower: 5 gives ttyS4.
    EXPECT_EQ(ports[4].path, "/dev/ttyS4");
    EXPECT_EQ(ports[4].source, "default");
    EXPECT_FALSE(ports[1].exists);
}

TEST_F(PortReport, XdgConfigHomeReplacesTheHomeFolder) {
    fs::create_directories(root / "xdg" / "rfenc");
    std::ofstream(root / "xdg" / "rfenc" / "ports.conf") << "COM2=/dev/xdg2\n";
    env["XDG_CONFIG_HOME"] = (root / "xdg").string();
    EXPECT_EQ(ResolvePort(2, Sources()).path, "/dev/xdg2");
    env["RFENC_COM2"] = "";  // an empty variable does not count
    EXPECT_EQ(ResolvePort(2, Sources()).path, "/dev/xdg2");
}

}  // namespace
}  // namespace rfcard
