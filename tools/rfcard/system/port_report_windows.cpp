// SPDX-License-Identifier: MIT
// port_report.h on Windows: COMn is opened as \\.\COMn, as every Windows host opens it.
#include <windows.h>

#include "tools/rfcard/system/port_report.h"

namespace rfcard {

PortSources SystemPortSources() {
    return {};
}

PortResolution ResolvePort(int number, const PortSources& /*sources*/) {
    PortResolution report;
    report.number = number;
    const std::string name = "COM" + std::to_string(number);
    report.path = "\\\\.\\" + name;
    report.source = "Windows";
    // The device the system has under that name, if any: nothing is opened.
    wchar_t target[512];
    report.exists =
        QueryDosDeviceW(std::wstring(name.begin(), name.end()).c_str(), target, 512) != 0;
    return report;
}

}  // namespace rfcard
