// SPDX-License-Identifier: MIT
// How each COMn resolves to a device path on this machine, and which source decided. Only reads
// the environment and the two ports.conf files: no port is opened or probed.
//
// The rules are the OS layer's own (platform/posix/port_names.h), so the report always names the
// path the libraries open: RFENC_COMn, then "COMn=/path" in $XDG_CONFIG_HOME/rfenc/ports.conf
// ($HOME/.config when unset), then in /etc/rfenc/ports.conf, else /dev/ttyS(n-1). A mapping that
// is not an absolute path makes the port unresolvable (the libraries then fail to open it).
//
// On Windows (port_report_windows.cpp) the libraries open \\.\COMn itself: the report names
// that and whether the system knows the port (QueryDosDevice), and there is nothing to look up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "platform/posix/port_names.h"
#endif

namespace rfcard {

struct PortResolution {
    int number = 0;                   // n of COMn
    std::optional<std::string> path;  // nothing: unresolvable
    std::string source;               // "RFENC_COM3", "/home/u/.config/rfenc/ports.conf", "default"
    bool exists = false;              // the path is there (not opened)
};

// The environment lookup and the system folder (tests inject their own).
#if defined(_WIN32)
struct PortSources {};
#else
using PortSources = rfenc::os::posix::PortNameSources;
#endif

PortSources SystemPortSources();

PortResolution ResolvePort(int number, const PortSources& sources);
std::vector<PortResolution> ResolvePorts(int first, int last, const PortSources& sources);

}  // namespace rfcard
