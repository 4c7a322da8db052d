// SPDX-License-Identifier: MIT
// doctor.h on Windows: the FTD2XX.dll pendrel.dll would bind and the encoders it lists. Windows
// has no sysfs to look at the USB devices beside the driver, and tells whether this user may
// open a COM port only by opening it, which the doctor never does: the COM ports Windows knows
// are named in a note, not checked.
#include <algorithm>

#include "tools/rfcard/system/doctor.h"

namespace rfcard {

namespace {

constexpr char kEncoderMatch[] = "Q9";  // as pendrel picks its encoder
constexpr int kHighestPort = 10;

void DriverProblems(DoctorReport& report) {
    const DriverProbe& driver = report.driver;
    if (driver.kind == DriverProbe::Kind::kNone) {
        report.problems.push_back(
            {"no D2XX driver: pendrel.dll cannot be loaded without FTD2XX.dll" +
                 (driver.whyNotBound.empty() ? std::string() : " (" + driver.whyNotBound + ")"),
             "install FTDI's D2XX driver (it puts FTD2XX.dll into the system folder) or put its "
             "FTD2XX.dll beside pendrel.dll; to develop without an encoder, rfcard --lib pendrel "
             "--emulate loads the development driver (dev-driver\\ of the release bundle)"});
    } else if (!driver.listed) {
        report.problems.push_back({"the driver could not list its devices (FT_ListDevices status " +
                                       std::to_string(driver.listStatus) + ")",
                                   "see whether the Device Manager shows the encoder and its "
                                   "driver under the USB controllers"});
    }
}

void CollectUsb(DoctorReport& report) {
    for (const std::string& serial : report.driver.serials) {
        UsbFinding finding;
        finding.serial = serial;
        finding.listedByDriver = true;
        finding.encoder = serial.find(kEncoderMatch) != std::string::npos;
        finding.usable = finding.encoder;
        if (finding.usable && !report.usbEncoder) {
            report.usbEncoder = serial;
        }
        report.usb.push_back(std::move(finding));
    }
    const bool anyEncoder = std::any_of(report.usb.begin(), report.usb.end(),
                                        [](const UsbFinding& f) { return f.encoder; });
    if (report.driver.kind != DriverProbe::Kind::kNone && !anyEncoder) {
        report.notes.push_back(
            "the driver lists no device with \"Q9\" in its serial number: plug the encoder in");
    }
}

void NoteComPorts(const DoctorInputs& inputs, DoctorReport& report) {
    std::string known;
    for (const PortResolution& port : ResolvePorts(1, kHighestPort, inputs.ports)) {
        if (port.exists) {
            known += (known.empty() ? "" : ", ") + ("COM" + std::to_string(port.number));
        }
    }
    report.notes.push_back(
        (known.empty() ? std::string("Windows knows none of COM1 to COM10")
                       : "COM ports Windows knows: " + known) +
        "; the doctor opens none, so whether a serial encoder answers on one shows `rfcard --lib "
        "corvex --port N card`");
}

}  // namespace

DoctorInputs SystemDoctorInputs(const EnvironmentLookup& getEnv) {
    DoctorInputs inputs;
    inputs.getEnv = getEnv;
    inputs.ports = SystemPortSources();
    inputs.accessError = [](const std::filesystem::path&) { return 0; };
    return inputs;
}

DoctorReport Diagnose(const DoctorInputs& inputs, bool withPorts) {
    DoctorReport report;
    report.driver = ProbeDriver(inputs.getEnv, inputs.driverNames);
    DriverProblems(report);
    CollectUsb(report);
    if (withPorts) {
        NoteComPorts(inputs, report);
    }
    return report;
}

}  // namespace rfcard
