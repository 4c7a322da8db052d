// SPDX-License-Identifier: MIT
// port_report.h's part that is the same on every system; ResolvePort is per OS
// (port_report_posix.cpp, port_report_windows.cpp).
#include "tools/rfcard/system/port_report.h"

namespace rfcard {

std::vector<PortResolution> ResolvePorts(int first, int last, const PortSources& sources) {
    std::vector<PortResolution> ports;
    for (int n = first; n <= last; ++n) {
        ports.push_back(ResolvePort(n, sources));
    }
    return ports;
}

}  // namespace rfcard
