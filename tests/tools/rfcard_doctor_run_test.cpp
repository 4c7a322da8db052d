// SPDX-License-Identifier: MIT
// rfcard doctor and devices as a user runs them, on a made-up machine (RFCARD_DOCTOR_ROOT points
// /sys and /dev at an empty folder, so the test machine's own devices play no part): each emulator
// is found, a missing driver and a port this user cannot use are shown with their hints.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/tools/rfcard_process.h"

namespace rfcard {
namespace {

namespace fs = std::filesystem;
using rfcard_process::Describe;
using rfcard_process::RunResult;

constexpr uid_t kNobody = 65534;

class DoctorRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir.Path() / "machine";
        fs::create_directories(root / "sys" / "bus" / "usb" / "devices");
        fs::create_directories(root / "dev");
        env["RFCARD_DOCTOR_ROOT"] = root.string();
        env["XDG_CONFIG_HOME"] = (dir.Path() / "config").string();
    }

    RunResult Rfcard(const std::vector<std::string>& args,
                     std::optional<uid_t> asUser = std::nullopt) {
        return rfcard_process::Run(args, env, dir.Path(), asUser);
    }

    rfcard_process::TestFolder dir;
    fs::path root;
    std::map<std::string, std::string> env;
};

TEST_F(DoctorRun, FindsTheUsbEncoderEmulator) {
    RunResult run = Rfcard({"--lib", "pendrel", "--emulate", "doctor"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("\"RFQ9EMU1\"  pendrel would pick it  [listed by the driver]"),
              std::string::npos)
        << run.out;

    run = Rfcard({"--lib", "pendrel", "--emulate", "--json", "devices"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    for (const char* field : {"\"source\":\"RFENC_D2XX\"", "\"encoder_found\":true",
                              "\"usb_encoder\":\"RFQ9EMU1\"", "\"pendrel_would_pick\":true"}) {
        EXPECT_NE(run.out.find(field), std::string::npos) << field << "\n" << run.out;
    }
    EXPECT_EQ(run.out.find("\"ports\""), std::string::npos) << "devices shows no ports";
}

TEST_F(DoctorRun, FindsTheSerialEncoderEmulatorsPort) {
    const RunResult run = Rfcard({"--lib", "corvex", "--emulate", "--port", "2", "doctor"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("[RFENC_COM2]  present, readable and writable"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Found: COM2 is set up and usable for the serial encoder"),
              std::string::npos)
        << run.out;
}

TEST_F(DoctorRun, NoDriverIsAProblemWithAHint) {
    env["RFENC_D2XX"] = (dir.Path() / "no-such-driver.so").string();
    const RunResult run = Rfcard({"--json", "devices"});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.out.find("\"source\":\"none\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("while it is set pendrel tries no other driver"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"hint\":\"point RFENC_D2XX at a D2XX driver library, or unset it\""),
              std::string::npos)
        << run.out;
}

// A port set up for the encoder whose device this user may not open. Run as an unprivileged
// user, since root may open anything.
TEST_F(DoctorRun, APortThisUserCannotUseIsAProblemWithAHint) {
    const bool privileged = geteuid() == 0;
    const fs::path port = dir.Path() / "ttyUSB0";
    std::ofstream(port).put('\n');
    fs::permissions(port, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir.Path(), fs::perms::all, fs::perm_options::add);
    if (privileged) {
        // The unprivileged user must reach the test's folders.
        for (fs::path p = dir.Path(); p != p.root_path(); p = p.parent_path()) {
            if (access(p.c_str(), X_OK) != 0) {
                GTEST_SKIP() << "the test folder is not reachable for another user";
            }
        }
    }
    env["RFENC_COM3"] = port.string();
    env["RFENC_D2XX"] = (dir.Path() / "no-such-driver.so").string();
    const RunResult run = Rfcard({"doctor"}, privileged ? std::optional(kNobody) : std::nullopt);
    if (run.exitCode == 125) {
        GTEST_SKIP() << "cannot run as another user here";
    }
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.out.find("COM3 -> " + port.string() +
                           " (from RFENC_COM3): no read/write access: Permission denied"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("     hint: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("COM3  -> " + port.string() + "  [RFENC_COM3]  present, not usable"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace rfcard
