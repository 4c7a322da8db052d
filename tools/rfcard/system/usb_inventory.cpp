// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/usb_inventory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace rfcard {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, "" when it is missing.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

// "5" -> "005": the file names under /dev/bus/usb.
std::string ThreeDigits(const std::string& number) {
    if (number.empty() || number.size() > 3 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    return std::string(3 - number.size(), '0') + number;
}

// The interfaces of a device are the entries "<sysName>:<config>.<interface>" beside it.
void ReadInterfaceDrivers(const fs::path& devices, UsbDevice& device) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(devices, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(device.sysName + ":", 0) != 0) {
            continue;
        }
        const fs::path driver = fs::read_symlink(entry.path() / "driver", error);
        if (error) {
            error.clear();
            continue;
        }
        device.kernelDrivers.push_back(driver.filename().string());
        device.boundInterfaces.push_back(name);
    }
}

}  // namespace

std::vector<UsbDevice> ScanUsbDevices(const fs::path& sysRoot, const fs::path& devRoot,
                                      const std::string& vendorId) {
    const fs::path devices = sysRoot / "bus" / "usb" / "devices";
    std::vector<UsbDevice> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(devices, error)) {
        const fs::path dir = entry.path();
        const std::string name = dir.filename().string();
        if (name.find(':') != std::string::npos) {
            continue;  // an interface, not a device
        }
        UsbDevice device;
        device.vendorId = Attribute(dir / "idVendor");
        if (device.vendorId != vendorId) {
            continue;
        }
        device.sysName = name;
        device.productId = Attribute(dir / "idProduct");
        device.serial = Attribute(dir / "serial");
        device.product = Attribute(dir / "product");
        const std::string bus = ThreeDigits(Attribute(dir / "busnum"));
        const std::string number = ThreeDigits(Attribute(dir / "devnum"));
        if (!bus.empty() && !number.empty()) {
            device.node = devRoot / "bus" / "usb" / bus / number;
        }
        ReadInterfaceDrivers(devices, device);
        found.push_back(std::move(device));
    }
    std::sort(found.begin(), found.end(),
              [](const UsbDevice& a, const UsbDevice& b) { return a.sysName < b.sysName; });
    return found;
}

}  // namespace rfcard
