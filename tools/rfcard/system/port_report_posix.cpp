// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/port_report.h"

#include <filesystem>
#include <system_error>

namespace rfcard {

namespace posix = rfenc::os::posix;

PortSources SystemPortSources() {
    return posix::SystemPortNameSources();
}

PortResolution ResolvePort(int number, const PortSources& sources) {
    PortResolution report;
    report.number = number;
    const auto resolved = posix::ResolvePortName("COM" + std::to_string(number), sources);
    if (!resolved) {
        report.source = "no port name";
        return report;
    }
    report.path = resolved->path;
    report.source =
        resolved->source == posix::PortNameSource::kDefault ? "default" : resolved->origin;
    if (report.path) {
        std::error_code ignored;
        report.exists = std::filesystem::exists(*report.path, ignored);
    }
    return report;
}

}  // namespace rfcard
