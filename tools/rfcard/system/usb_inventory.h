// SPDX-License-Identifier: MIT
// The USB devices of the encoder kind (FTDI, vendor 0403) this machine shows, read from sysfs
// without opening anything: their serial numbers, the device node a driver library opens, and
// which kernel drivers hold their interfaces. The roots are parameters so tests can lay out a
// made-up machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rfcard {

inline constexpr char kFtdiVendorId[] = "0403";

struct UsbDevice {
    std::string sysName;                       // "1-1.4"
    std::string vendorId;                      // "0403"
    std::string productId;                     // "6001"
    std::string serial;                        // "" when the device reports none
    std::string product;                       // "FT232R USB UART", "" when not reported
    std::filesystem::path node;                // <dev>/bus/usb/BBB/DDD; empty when unknown
    std::vector<std::string> kernelDrivers;    // bound to its interfaces, e.g. "ftdi_sio"
    std::vector<std::string> boundInterfaces;  // the interfaces those hold ("1-1.4:1.0")
};

// Every device under <sys>/bus/usb/devices of `vendorId`, in name order.
std::vector<UsbDevice> ScanUsbDevices(const std::filesystem::path& sysRoot,
                                      const std::filesystem::path& devRoot,
                                      const std::string& vendorId = kFtdiVendorId);

}  // namespace rfcard
