// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/doctor.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace rfcard {

namespace fs = std::filesystem;

namespace {

constexpr char kEncoderMatch[] = "Q9";  // as pendrel picks its encoder
constexpr int kHighestPort = 10;
constexpr char kUdevRule[] =
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"0403\", MODE=\"0660\", "
    "GROUP=\"plugdev\"";
constexpr char kUsbAccessDoc[] = "docs/linux-usb-access.md";

bool IsEncoderSerial(const std::string& serial) {
    return serial.find(kEncoderMatch) != std::string::npos;
}

int FileAccessError(const fs::path& path) {
    return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

std::string OwnerText(const fs::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {};
    }
    const passwd* user = getpwuid(info.st_uid);
    const group* team = getgrgid(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return std::string("owner ") + (user ? user->pw_name : std::to_string(info.st_uid)) +
           ", group " + (team ? team->gr_name : std::to_string(info.st_gid)) + ", mode " + mode;
}

// The group of a file, when it is not root's: a user joins it to get access.
std::string GroupOf(const fs::path& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || info.st_gid == 0) {
        return {};
    }
    const group* team = getgrgid(info.st_gid);
    return team ? team->gr_name : std::string{};
}

std::string Why(int error) {
    return std::strerror(error);
}

void DriverProblems(DoctorReport& report) {
    const DriverProbe& driver = report.driver;
    if (driver.kind == DriverProbe::Kind::kNone) {
        if (!driver.variable.empty()) {
            report.problems.push_back({"RFENC_D2XX names " + driver.variable +
                                           ", which does not load as a D2XX driver (" +
                                           driver.whyNotBound +
                                           "); while it is set pendrel tries no other driver",
                                       "point RFENC_D2XX at a D2XX driver library, or unset it"});
        } else {
            report.problems.push_back(
                {"no D2XX driver: pendrel opens no USB encoder",
                 "install libftdi1 (Debian: apt-get install libftdi1-2), which pendrel uses "
                 "through its own backend, or FTDI's libftd2xx; or set RFENC_D2XX to a D2XX "
                 "driver library"});
        }
    } else if (!driver.file.empty() && driver.kind != DriverProbe::Kind::kLibftdi1 &&
               !driver.listed) {
        report.problems.push_back({"the driver could not list its devices (FT_ListDevices status " +
                                       std::to_string(driver.listStatus) + ")",
                                   "see " + std::string(kUsbAccessDoc)});
    }
}

// What keeps pendrel from opening the device, as far as sysfs and the node tell.
void DeviceProblems(const DoctorInputs& inputs, DoctorReport& report, UsbFinding& finding) {
    if (!finding.system) {
        return;
    }
    const UsbDevice& device = *finding.system;
    const std::string name =
        "the USB encoder " + (finding.serial.empty() ? device.sysName : finding.serial);
    if (!device.node.empty()) {
        std::error_code ignored;
        if (!fs::exists(device.node, ignored)) {
            finding.nodeAccessError = ENOENT;
        } else {
            finding.nodeAccessError = inputs.accessError(device.node);
        }
        if (finding.nodeAccessError != 0 && finding.encoder) {
            std::string owner = OwnerText(device.node);
            report.problems.push_back(
                {"no read/write access to " + device.node.string() + " (" + name + "): " +
                     Why(finding.nodeAccessError) + (owner.empty() ? "" : " (" + owner + ")"),
                 "a udev rule gives the device to a group of yours, e.g. in "
                 "/etc/udev/rules.d/70-rfenc-encoder.rules: " +
                     std::string(kUdevRule) +
                     "; then reload the rules, join the group and re-plug the encoder (" +
                     kUsbAccessDoc + ")"});
        }
    }
    const auto sio =
        std::find(device.kernelDrivers.begin(), device.kernelDrivers.end(), "ftdi_sio");
    if (sio == device.kernelDrivers.end() || !finding.encoder) {
        return;
    }
    const std::string interface =
        device.boundInterfaces[static_cast<std::size_t>(sio - device.kernelDrivers.begin())];
    if (report.driver.kind == DriverProbe::Kind::kLibftdi1) {
        report.notes.push_back("the kernel's ftdi_sio driver holds " + name + " (" + interface +
                               "); pendrel's libftdi1 backend detaches it when rf_init opens the "
                               "device");
        return;
    }
    report.problems.push_back(
        {"the kernel's ftdi_sio driver holds " + name + " (" + interface +
             "); a D2XX driver cannot open it while it does",
         "free it: echo " + interface +
             " | sudo tee /sys/bus/usb/drivers/ftdi_sio/unbind, or the udev rule that unbinds it "
             "(" +
             kUsbAccessDoc + "); pendrel's libftdi1 backend would detach it by itself"});
}

void CollectUsb(const DoctorInputs& inputs, DoctorReport& report) {
    std::vector<UsbDevice> system = ScanUsbDevices(inputs.sysRoot, inputs.devRoot);
    const DriverProbe& driver = report.driver;
    // A D2XX library's list is what pendrel picks from; sysfs tells more about each device.
    for (const std::string& serial : driver.serials) {
        UsbFinding finding;
        finding.serial = serial;
        finding.listedByDriver = true;
        finding.encoder = IsEncoderSerial(serial);
        const auto match = std::find_if(system.begin(), system.end(), [&](const UsbDevice& d) {
            return !d.serial.empty() && d.serial == serial;
        });
        if (match != system.end()) {
            finding.system = *match;
            system.erase(match);
        }
        report.usb.push_back(std::move(finding));
    }
    for (UsbDevice& device : system) {
        UsbFinding finding;
        finding.serial = device.serial;
        finding.encoder = IsEncoderSerial(device.serial);
        finding.system = std::move(device);
        report.usb.push_back(std::move(finding));
    }
    for (UsbFinding& finding : report.usb) {
        DeviceProblems(inputs, report, finding);
        // With a D2XX library pendrel only sees what it lists; the libftdi1 backend finds the
        // devices sysfs shows.
        const bool reachable = driver.kind == DriverProbe::Kind::kLibftdi1
                                   ? finding.system.has_value()
                                   : finding.listedByDriver;
        const bool blockedBySio = driver.kind != DriverProbe::Kind::kLibftdi1 && finding.system &&
                                  std::count(finding.system->kernelDrivers.begin(),
                                             finding.system->kernelDrivers.end(), "ftdi_sio") != 0;
        finding.usable = driver.kind != DriverProbe::Kind::kNone && finding.encoder && reachable &&
                         finding.nodeAccessError == 0 && !blockedBySio;
        if (finding.usable && !report.usbEncoder) {
            report.usbEncoder = finding.serial;
        }
    }
    const bool anyEncoder = std::any_of(report.usb.begin(), report.usb.end(),
                                        [](const UsbFinding& f) { return f.encoder; });
    if (!anyEncoder) {
        report.notes.push_back(
            "no USB device with \"Q9\" in its serial number is visible: plug the encoder in "
            "(`lsusb -d 0403:` lists FTDI devices)");
    }
}

std::string UserPortsFile(const EnvironmentLookup& getEnv) {
    if (const auto xdg = getEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return *xdg + "/rfenc/ports.conf";
    }
    return "~/.config/rfenc/ports.conf";
}

std::string MappingHint(const DoctorInputs& inputs, const DoctorReport& report, int number) {
    const std::string com = "COM" + std::to_string(number);
    const std::string example =
        report.serialAdapters.empty() ? "/dev/serial/by-id/..." : report.serialAdapters.front();
    return "point " + com + " at the encoder's serial device: RFENC_" + com + "=" + example +
           ", or the line " + com + "=" + example + " in " + UserPortsFile(inputs.getEnv) +
           " (`rfcard ports` shows the result)";
}

void CollectPorts(const DoctorInputs& inputs, DoctorReport& report) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(inputs.devRoot / "serial" / "by-id", ignored)) {
        report.serialAdapters.push_back(entry.path().string());
    }
    std::sort(report.serialAdapters.begin(), report.serialAdapters.end());

    for (const PortResolution& port : ResolvePorts(1, kHighestPort, inputs.ports)) {
        PortFinding finding;
        finding.resolution = port;
        finding.configured = port.source != "default";
        const std::string com = "COM" + std::to_string(port.number);
        if (!port.path) {
            report.problems.push_back({com + ": the entry in " + port.source +
                                           " is not an absolute path, so no library can open it",
                                       MappingHint(inputs, report, port.number)});
        } else if (port.exists) {
            finding.accessError = inputs.accessError(*port.path);
            finding.owner = OwnerText(*port.path);
            if (finding.configured && finding.accessError != 0) {
                const std::string group = GroupOf(*port.path);
                report.problems.push_back(
                    {com + " -> " + *port.path + " (from " + port.source +
                         "): no read/write access: " + Why(finding.accessError) +
                         (finding.owner.empty() ? "" : " (" + finding.owner + ")"),
                     group.empty() ? "give the device to a group of yours with a udev rule "
                                     "(GROUP=\"dialout\", "
                                     "MODE=\"0660\"), then join that group"
                                   : "join its group: sudo usermod -aG " + group +
                                         " \"$USER\" (takes effect at the next login)"});
            } else if (finding.configured && !report.serialPort) {
                report.serialPort = port.number;
            }
        } else if (finding.configured) {
            report.problems.push_back(
                {com + " -> " + *port.path + " (from " + port.source + "): not present",
                 "plug the serial adapter in, or " + MappingHint(inputs, report, port.number)});
        }
        report.ports.push_back(std::move(finding));
    }
    const bool anyConfigured = std::any_of(report.ports.begin(), report.ports.end(),
                                           [](const PortFinding& p) { return p.configured; });
    if (!anyConfigured) {
        report.notes.push_back(
            "no COM port is set up for a serial encoder (RFENC_COMn or ports.conf); to use one, " +
            MappingHint(inputs, report, 1));
    }
}

}  // namespace

DoctorInputs SystemDoctorInputs(const EnvironmentLookup& getEnv) {
    DoctorInputs inputs;
    inputs.getEnv = getEnv;
    inputs.ports = SystemPortSources();
    inputs.accessError = FileAccessError;
    if (const auto root = getEnv("RFCARD_DOCTOR_ROOT"); root && !root->empty()) {
        inputs.sysRoot = fs::path(*root) / "sys";
        inputs.devRoot = fs::path(*root) / "dev";
    }
    return inputs;
}

DoctorReport Diagnose(const DoctorInputs& inputs, bool withPorts) {
    DoctorReport report;
    report.driver = ProbeDriver(inputs.getEnv, inputs.driverNames);
    DriverProblems(report);
    CollectUsb(inputs, report);
    if (withPorts) {
        CollectPorts(inputs, report);
    }
    return report;
}

}  // namespace rfcard
