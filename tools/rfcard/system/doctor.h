// SPDX-License-Identifier: MIT
// rfcard doctor and rfcard devices: what stands between this machine and an encoder. Looks only:
// nothing is opened or sent.
//   - the D2XX driver pendrel would bind, and from where (driver_probe.h);
//   - the USB devices of the encoder kind, with their serial numbers, whether pendrel would pick
//     them (the serial holds "Q9"), and what keeps it from opening one where that can be seen:
//     no access to the USB device node, the kernel's ftdi_sio holding it, no driver;
//   - how COM1 to COM10 resolve, and whether each path is there and readable and writable by
//     this user;
// and a hint for each problem. An encoder is found when pendrel would open a USB encoder, or when
// a COM port set up for the serial encoder (RFENC_COMn or ports.conf) leads to a device this user
// can read and write (whether an encoder answers there is seen only by talking to it).
//
// On Windows (doctor_windows.cpp) it looks at the FTD2XX.dll pendrel.dll would bind and what it
// lists; Windows has no sysfs, and tells whether a COM port may be opened only by opening it, so
// the COM ports it knows are named in a note and `devices` and `doctor` find USB encoders only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/rfcard/system/driver_probe.h"
#include "tools/rfcard/system/port_report.h"
#include "tools/rfcard/system/usb_inventory.h"

namespace rfcard {

struct DoctorInputs {
    EnvironmentLookup getEnv;
    PortSources ports;
    std::filesystem::path sysRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    DriverNames driverNames;
    // 0 when this user may open `path` for reading and writing, else the errno saying why not.
    std::function<int(const std::filesystem::path&)> accessError;
};

// The machine as it is. RFCARD_DOCTOR_ROOT=DIR (for tests only) reads sysfs from DIR/sys and the
// device folders from DIR/dev instead of /sys and /dev.
DoctorInputs SystemDoctorInputs(const EnvironmentLookup& getEnv);

struct UsbFinding {
    std::string serial;
    bool listedByDriver = false;      // the bound D2XX library lists it
    bool encoder = false;             // pendrel would try it: the serial holds "Q9"
    std::optional<UsbDevice> system;  // what sysfs shows of it
    int nodeAccessError = 0;          // errno of opening its node, 0 when allowed or unknown
    bool usable = false;              // an encoder nothing seen keeps pendrel from opening
};

struct PortFinding {
    PortResolution resolution;
    bool configured = false;  // decided by RFENC_COMn or a ports.conf line, not the default
    int accessError = 0;      // when present: errno of opening it, 0 when allowed
    std::string owner;        // when present: "owner root, group dialout, mode 0660"
};

struct Problem {
    std::string what;
    std::string hint;
};

struct DoctorReport {
    DriverProbe driver;
    std::vector<UsbFinding> usb;
    std::vector<PortFinding> ports;           // empty for `devices`
    std::vector<std::string> serialAdapters;  // /dev/serial/by-id entries, to map a port to
    std::vector<Problem> problems;
    std::vector<std::string> notes;         // facts worth knowing that are no problem
    std::optional<std::string> usbEncoder;  // the serial pendrel would open first
    std::optional<int> serialPort;          // the first COM port set up and usable

    bool Found() const { return usbEncoder.has_value() || serialPort.has_value(); }
};

DoctorReport Diagnose(const DoctorInputs& inputs, bool withPorts);

}  // namespace rfcard
