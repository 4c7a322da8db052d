// SPDX-License-Identifier: MIT
// Which D2XX driver pendrel would bind on this machine, found as pendrel finds it: the same order
// and names (platform/d2xx_search.h: RFENC_D2XX when set and only it, else libftd2xx.so, else
// libftdi1.so.2 for pendrel's own backend), loaded with dlopen; and the devices a D2XX library
// lists. Nothing is opened. The library names are parameters so tests can make every one of them
// missing. On Windows (driver_probe_windows.cpp): the FTD2XX.dll pendrel.dll would bind, loaded
// with LoadLibrary from where the loader finds it for rfcard, and the names are not used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/d2xx_search.h"

namespace rfcard {

struct DriverNames {
    std::string ftd2xx = rfenc::d2xx::kFtdiDriverLibrary;
    std::string libftdi1 = rfenc::d2xx::kLibftdi1Library;
};

struct DriverProbe {
    enum class Kind {
        kVariable,  // the library RFENC_D2XX names
        kFtd2xx,    // FTDI's libftd2xx
        kLibftdi1,  // pendrel's backend over libftdi1
        kNone,      // none: pendrel opens no USB encoder
    };
    Kind kind = Kind::kNone;
    std::string variable;            // RFENC_D2XX's value, "" when unset
    std::string file;                // the file the bound library came from
    std::vector<std::string> tried;  // each candidate that did not bind, and why
    std::string whyNotBound;         // the last of them: the loader's message or what it lacks
    bool hasPurge = false;           // optional operations of a D2XX library
    bool hasQueueStatus = false;
    // Devices listed by a D2XX library (not for the libftdi1 backend, which lists through
    // libusb inside pendrel).
    bool listed = false;
    std::uint32_t listStatus = 0;  // FT_ListDevices' status when it failed
    std::vector<std::string> serials;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

DriverProbe ProbeDriver(const EnvironmentLookup& getEnv, const DriverNames& names = {});

// "RFENC_D2XX", "libftd2xx", "libftdi1", "none".
const char* DriverKindName(DriverProbe::Kind kind);

}  // namespace rfcard
