// SPDX-License-Identifier: MIT
// rfcard doctor on made-up machines: a sysfs and /dev laid out in a temporary folder, an
// environment of the test's own, driver libraries that are missing or the USB encoder emulator,
// and an access check that refuses the paths a test names.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/common/scratch_dir.h"
#include "tools/rfcard/system/doctor.h"

namespace rfcard {
namespace {

namespace fs = std::filesystem;

// Feeds Diagnose a set of invented facts and checks its findings on drivers, USB encoders and COM
// ports, along with its problems, hints and notes. The Doctor fixture holds those facts as plain
// members, which a test edits before it calls Run. Run builds new inputs from them at each call,
// so a test can lift a refusal, run again and see the verdict change.
constexpr char kMissingLibrary[] = "/nonexistent/libnothing.so";

// Missing parent folders are created first, since a file stream does not make them. A newline is
// added to the text, so a node written with empty text still holds one byte. The stream is a
// temporary and closes at the end of its statement, before the file is looked at.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

class Doctor : public ::testing::Test {
  protected:
    // Both configuration folders point into the scratch folder, so the ports.conf of the person
    // running the tests has no effect. Both driver names start out unloadable, so an installed
    // driver cannot change a result unless a test names one.
    void SetUp() override {
        fs::create_directories(root / "sys" / "bus" / "usb" / "devices");
        fs::create_directories(root / "dev" / "bus" / "usb");
        env["XDG_CONFIG_HOME"] = (root / "config").string();
        env["HOME"] = (root / "home").string();
        names.ftd2xx = kMissingLibrary;
        names.libftdi1 = kMissingLibrary;
    }
    // This variable is set in the real process environment, not in the env map, and would
    // otherwise reach the next test.
    void TearDown() override { unsetenv("RFENC_EMU_DEVICES"); }

    // A USB device as sysfs shows it, with its node under /dev/bus/usb and, when given, the
    // kernel driver bound to its first interface.
    fs::path AddUsbDevice(const std::string& name, const std::string& vendor,
                          const std::string& serial, int bus, int number,
                          const std::string& interfaceDriver = "") {
        const fs::path devices = root / "sys" / "bus" / "usb" / "devices";
        const fs::path dir = devices / name;
        WriteFile(dir / "idVendor", vendor);
        WriteFile(dir / "idProduct", "6001");
        // A device without a serial has no such file at all, rather than an empty one.
        if (!serial.empty()) {
            WriteFile(dir / "serial", serial);
        }
        WriteFile(dir / "busnum", std::to_string(bus));
        WriteFile(dir / "devnum", std::to_string(number));
        char node[16];
        // Node names are padded to three digits: bus 1, device 4 gives 001/004.
        std::snprintf(node, sizeof node, "%03d/%03d", bus, number);
        const fs::path nodePath = root / "dev" / "bus" / "usb" / node;
        WriteFile(nodePath, "");
        if (!interfaceDriver.empty()) {
            const fs::path driver = root / "sys" / "bus" / "usb" / "drivers" / interfaceDriver;
            fs::create_directories(driver);
            // The interface folder lies beside the device folder, not inside it, and the driver
            // link belongs to the interface. For device 1-1 that is 1-1:1.0/driver.
            fs::create_directories(devices / (name + ":1.0"));
            fs::create_symlink(driver, devices / (name + ":1.0") / "driver");
        }
        // Tests put this path into denied to take away access to the device.
        return nodePath;
    }

    DoctorReport Run(bool withPorts = true) {
        DoctorInputs inputs;
        // Looks in the env map only, so variables of the real environment stay invisible to the
        // code that asks through this function.
        inputs.getEnv = [this](const std::string& name) -> std::optional<std::string> {
            const auto found = env.find(name);
            return found != env.end() ? std::optional(found->second) : std::nullopt;
        };
        // The system-wide settings are redirected into the scratch folder as well.
        inputs.ports = PortSources{inputs.getEnv, root / "etc"};
        inputs.sysRoot = root / "sys";
        inputs.devRoot = root / "dev";
        inputs.driverNames = names;
        // Follows the errno convention, 0 meaning access is granted. Paths are compared as text,
        // so a test has to insert the very spelling that Diagnose asks about.
        inputs.accessError = [this](const fs::path& path) {
            return denied.contains(path.string()) ? EACCES : 0;
        };
        return Diagnose(inputs, withPorts);
    }

    // Joins all problems with their hints, so a test can search for a phrase without relying on
    // their order, and can print the lot when a check fails.
    static std::string Problems(const DoctorReport& report) {
        std::string text;
        for (const Problem& problem : report.problems) {
            text += problem.what + "\n  hint: " + problem.hint + "\n";
        }
        return text;
    }

    // The pointer leads into the report, so it is valid only as long as that report is. It is null
    // when no listed device has the serial.
    static const UsbFinding* Device(const DoctorReport& report, const std::string& serial) {
        for (const UsbFinding& finding : report.usb) {
            if (finding.serial == serial) {
                return &finding;
            }
        }
        return nullptr;
    }

    test_support::ScratchDir scratch{"doctor"};
    // Initialised from scratch, which therefore has to be declared before it.
    fs::path root = scratch.path();
    std::map<std::string, std::string> env;
    DriverNames names;
    std::set<std::string> denied;
};

TEST_F(Doctor, NoDriverAtAllMeansNoUsbEncoderWhateverIsPlugged) {
    AddUsbDevice("1-1", "0403", "RFQ9AB12", 1, 4);
    // Ports are left out, so that the count of problems below concerns the driver alone.
    const DoctorReport report = Run(false);
    EXPECT_EQ(report.driver.kind, DriverProbe::Kind::kNone);
    EXPECT_EQ(report.driver.tried.size(), 2u);
    EXPECT_FALSE(report.Found());
    ASSERT_EQ(report.problems.size(), 1u) << Problems(report);
    EXPECT_NE(report.problems[0].what.find("no D2XX driver"), std::string::npos);
    EXPECT_NE(report.problems[0].hint.find("libftdi1-2"), std::string::npos);
    const UsbFinding* device = Device(report, "RFQ9AB12");
    ASSERT_NE(device, nullptr);
    // The encoder is still recognised from sysfs; without a driver it is just not usable, and so
    // it does not count as found.
    EXPECT_TRUE(device->encoder);
    EXPECT_FALSE(device->usable);
}

TEST_F(Doctor, AnUnloadableRfencD2xxIsTheOnlyDriverTried) {
    env["RFENC_D2XX"] = kMissingLibrary;
    names.libftdi1 = "libc.so.6";  // would load, but is never tried while RFENC_D2XX is set
    const DoctorReport report = Run(false);
    EXPECT_EQ(report.driver.kind, DriverProbe::Kind::kNone);
    ASSERT_EQ(report.driver.tried.size(), 1u);
    ASSERT_EQ(report.problems.size(), 1u) << Problems(report);
    EXPECT_NE(report.problems[0].what.find("RFENC_D2XX names /nonexistent/libnothing.so"),
              std::string::npos);
    EXPECT_NE(report.problems[0].what.find("tries no other driver"), std::string::npos);
}

TEST_F(Doctor, ALibraryWithoutTheD2xxOperationsIsNoDriver) {
    // The C library loads without trouble but has no FT_ListDevices, which shows that loading
    // alone does not make a library a driver.
    names.ftd2xx = "libc.so.6";
    const DoctorReport report = Run(false);
    EXPECT_EQ(report.driver.kind, DriverProbe::Kind::kNone);
    ASSERT_FALSE(report.driver.tried.empty());
    EXPECT_NE(report.driver.tried[0].find("lacks FT_ListDevices"), std::string::npos);
}

#ifdef RFCARD_D2XX_EMU
// The USB encoder emulator as the D2XX driver: its list is what pendrel picks from.
TEST_F(Doctor, TheDriversListDecidesAndSysfsTellsWhyAnEncoderCannotBeOpened) {
    env["RFENC_D2XX"] = RFCARD_D2XX_EMU;
    // Set for the whole process, because the env map reaches Diagnose only and not a library it
    // loads.
    setenv("RFENC_EMU_DEVICES", "AB12CD,RFQ9EMU1,RFQ9EMU2", 1);
    AddUsbDevice("1-1", "0403", "RFQ9EMU1", 1, 4, "ftdi_sio");
    const fs::path node = AddUsbDevice("1-2", "0403", "RFQ9EMU2", 1, 5);
    denied.insert(node.string());
    AddUsbDevice("2-1", "1d6b", "0000:00:14.0", 2, 1);  // another vendor: not listed

    DoctorReport report = Run(false);
    EXPECT_EQ(report.driver.kind, DriverProbe::Kind::kVariable);
    EXPECT_TRUE(report.driver.listed);
    EXPECT_TRUE(report.driver.hasPurge);
    // Exactly the three serials of the driver's list. Sysfs adds details to those with the same
    // serial but no further entries.
    ASSERT_EQ(report.usb.size(), 3u);
    EXPECT_FALSE(Device(report, "AB12CD")->encoder);
    EXPECT_FALSE(Device(report, "RFQ9EMU1")->usable) << "ftdi_sio holds it";
    EXPECT_FALSE(Device(report, "RFQ9EMU2")->usable) << "no access to its node";
    EXPECT_FALSE(report.Found());
    const std::string problems = Problems(report);
    EXPECT_NE(problems.find("ftdi_sio driver holds the USB encoder RFQ9EMU1 (1-1:1.0)"),
              std::string::npos)
        << problems;
    // The command names the interface 1-1:1.0, since that is what the kernel driver is bound to,
    // not the device 1-1.
    EXPECT_NE(problems.find("echo 1-1:1.0 | sudo tee /sys/bus/usb/drivers/ftdi_sio/unbind"),
              std::string::npos)
        << problems;
    EXPECT_NE(problems.find("no read/write access to " + node.string()), std::string::npos)
        << problems;
    EXPECT_NE(problems.find("ATTR{idVendor}==\"0403\", MODE=\"0660\""), std::string::npos)
        << problems;

    denied.clear();
    report = Run(false);
    EXPECT_TRUE(report.Found());
    // Only the refusal was lifted. RFQ9EMU1 is still held by ftdi_sio, so the choice falls on the
    // other encoder.
    EXPECT_EQ(report.usbEncoder, "RFQ9EMU2");
}

TEST_F(Doctor, AnEncoderListedByTheDriverAloneIsFound) {
    env["RFENC_D2XX"] = RFCARD_D2XX_EMU;
    // No device was added to sysfs, and the emulator's device list is not set, so the serial below
    // comes from the emulator's own default.
    const DoctorReport report = Run(false);
    EXPECT_EQ(report.usbEncoder, "RFQ9EMU1");
    EXPECT_TRUE(report.problems.empty()) << Problems(report);
}
#endif

// pendrel's libftdi1 backend finds what sysfs shows and detaches ftdi_sio by itself.
TEST_F(Doctor, WithTheLibftdi1BackendSysfsDecides) {
    names.libftdi1 = "libftdi1.so.2";
    // Tries the library first, so that a machine without it skips the test instead of failing it.
    // The handle is closed at once, as only the answer matters.
    if (void* probe = dlopen(names.libftdi1.c_str(), RTLD_NOW | RTLD_LOCAL); probe != nullptr) {
        dlclose(probe);
    } else {
        GTEST_SKIP() << "libftdi1.so.2 is not installed";
    }
    // Has the same vendor as the encoder but a serial that does not mark it as one, so it must
    // cause no problem.
    AddUsbDevice("1-1", "0403", "FT12345", 1, 3);
    const fs::path node = AddUsbDevice("1-4", "0403", "RFQ9AB12", 1, 7, "ftdi_sio");
    denied.insert(node.string());
    DoctorReport report = Run(false);
    EXPECT_EQ(report.driver.kind, DriverProbe::Kind::kLibftdi1);
    EXPECT_FALSE(report.Found());
    // One problem although ftdi_sio is bound as well: with this backend only the missing access
    // stands in the way.
    ASSERT_EQ(report.problems.size(), 1u) << Problems(report);
    EXPECT_NE(report.problems[0].what.find("no read/write access"), std::string::npos);

    denied.clear();
    report = Run(false);
    EXPECT_EQ(report.usbEncoder, "RFQ9AB12");
    EXPECT_TRUE(report.problems.empty()) << Problems(report);
    // The bound kernel driver is mentioned as a note, not as a problem.
    ASSERT_FALSE(report.notes.empty());
    EXPECT_NE(report.notes[0].find("detaches it"), std::string::npos) << report.notes[0];
}

TEST_F(Doctor, PortsShowWhatIsMissingOrUnusableAndHowToMapOne) {
    const fs::path usable = root / "dev" / "ttyUSB0";
    const fs::path locked = root / "dev" / "ttyUSB1";
    WriteFile(usable, "");
    WriteFile(locked, "");
    WriteFile(root / "dev" / "serial" / "by-id" / "usb-FTDI_adapter-if00-port0", "");
    denied.insert(locked.string());
    // Four configured ports, each in another state: COM3 is present but refused, COM4 points to a
    // node that does not exist, COM5 has a relative path and COM6 is usable.
    env["RFENC_COM3"] = locked.string();
    env["RFENC_COM4"] = (root / "dev" / "ttyUSB9").string();
    WriteFile(root / "config" / "rfenc" / "ports.conf", "COM5=ttyUSB0\nCOM6=" + usable.string());

    const DoctorReport report = Run(true);
    ASSERT_EQ(report.ports.size(), 10u);
    EXPECT_FALSE(report.ports[0].configured);
    // The index is the port number less one, so this is COM3.
    EXPECT_TRUE(report.ports[2].configured);
    EXPECT_EQ(report.ports[2].accessError, EACCES);
    // COM6 is the only configured port without a fault, so it is the one chosen.
    EXPECT_EQ(report.serialPort, 6);
    EXPECT_TRUE(report.Found());

    const std::string problems = Problems(report);
    EXPECT_NE(
        problems.find("COM3 -> " + locked.string() + " (from RFENC_COM3): no read/write access"),
        std::string::npos)
        << problems;
    EXPECT_NE(problems.find("COM4 -> " + (root / "dev" / "ttyUSB9").string() +
                            " (from RFENC_COM4): not present"),
              std::string::npos)
        << problems;
    EXPECT_NE(problems.find("COM5: the entry in "), std::string::npos) << problems;
    EXPECT_NE(problems.find("not an absolute path"), std::string::npos) << problems;
    // The hint names a serial adapter of this machine and the user's ports.conf.
    EXPECT_NE(problems.find("COM4=" + (root / "dev" / "serial" / "by-id").string() +
                            "/usb-FTDI_adapter-if00-port0 in " +
                            (root / "config" / "rfenc" / "ports.conf").string()),
              std::string::npos)
        << problems;
}

TEST_F(Doctor, DefaultPortsAreShownButNeverCountAsAnEncoder) {
    // Nothing is configured, so the ports listed are defaults; they lead to a note, and serialPort
    // stays empty.
    const DoctorReport report = Run(true);
    EXPECT_FALSE(report.serialPort);
    EXPECT_TRUE(std::none_of(report.ports.begin(), report.ports.end(),
                             [](const PortFinding& p) { return p.configured; }));
    EXPECT_TRUE(std::any_of(report.notes.begin(), report.notes.end(), [](const std::string& n) {
        return n.find("no COM port is set up") != std::string::npos;
    }));
}

}  // namespace
}  // namespace rfcard
