// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/driver_probe.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/d2xx.h"
#include "tools/rfcard/system/driver_probe_internal.h"

namespace rfcard {

namespace {

constexpr const char* kDriverVariable = rfenc::d2xx::kDriverPathVariable;

// The operations pendrel's libftdi1 backend cannot do without (a D2XX library's: kRequiredD2xx).
constexpr std::array<const char*, 11> kRequiredLibftdi1{"ftdi_new",
                                                        "ftdi_free",
                                                        "ftdi_usb_find_all",
                                                        "ftdi_list_free",
                                                        "ftdi_usb_get_strings",
                                                        "ftdi_usb_open_dev",
                                                        "ftdi_usb_close",
                                                        "ftdi_set_baudrate",
                                                        "ftdi_set_line_property",
                                                        "ftdi_write_data",
                                                        "ftdi_read_data"};

struct LibraryCloser {
    void operator()(void* library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// Records a candidate that did not bind: "label: why".
void NotBound(DriverProbe& probe, const std::string& label, const std::string& why) {
    probe.whyNotBound = why;
    // The loader's message often starts with the name already.
    probe.tried.push_back(why.rfind(label + ":", 0) == 0 ? why : label + ": " + why);
}

std::string LoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "not loaded";
}

std::string FileOf(void* library, const std::string& name) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        *map->l_name == '\0') {
        return name;
    }
    return map->l_name;
}

// The first name of `required` the library lacks, or "".
template <std::size_t N>
std::string Missing(void* library, const std::array<const char*, N>& required) {
    for (const char* name : required) {
        if (dlsym(library, name) == nullptr) {
            return name;
        }
    }
    return {};
}

// A D2XX library: bound when it loads and has the eight operations.
bool TryD2xx(const std::string& path, const std::string& label, DriverProbe& probe) {
    dlerror();
    Library library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        NotBound(probe, label, LoaderError());
        return false;
    }
    if (const std::string missing = Missing(library.get(), kRequiredD2xx); !missing.empty()) {
        NotBound(probe, label, "loads, but lacks " + missing);
        return false;
    }
    probe.file = FileOf(library.get(), path);
    probe.hasPurge = dlsym(library.get(), "FT_Purge") != nullptr;
    probe.hasQueueStatus = dlsym(library.get(), "FT_GetQueueStatus") != nullptr;
    ListD2xxDevices(reinterpret_cast<FT_ListDevices_t>(dlsym(library.get(), "FT_ListDevices")),
                    probe);
    return true;
}

bool TryLibftdi1(const std::string& name, DriverProbe& probe) {
    dlerror();
    Library library(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        NotBound(probe, name, LoaderError());
        return false;
    }
    if (const std::string missing = Missing(library.get(), kRequiredLibftdi1); !missing.empty()) {
        NotBound(probe, name, "loads, but lacks " + missing);
        return false;
    }
    probe.file = FileOf(library.get(), name);
    return true;
}

}  // namespace

DriverProbe ProbeDriver(const EnvironmentLookup& getEnv, const DriverNames& names) {
    using rfenc::d2xx::DriverSource;
    DriverProbe probe;
    const auto variable = getEnv(kDriverVariable);
    for (const auto& candidate :
         rfenc::d2xx::DriverSearchOrder(variable ? variable->c_str() : nullptr)) {
        switch (candidate.source) {
            case DriverSource::kVariable:
                probe.variable = candidate.library;
                probe.kind = TryD2xx(candidate.library, kDriverVariable, probe)
                                 ? DriverProbe::Kind::kVariable
                                 : DriverProbe::Kind::kNone;
                return probe;  // the only one tried
            case DriverSource::kFtd2xx:
                if (TryD2xx(names.ftd2xx, names.ftd2xx, probe)) {
                    probe.kind = DriverProbe::Kind::kFtd2xx;
                    return probe;
                }
                break;
            case DriverSource::kLibftdi1:
                if (TryLibftdi1(names.libftdi1, probe)) {
                    probe.kind = DriverProbe::Kind::kLibftdi1;
                    return probe;
                }
                break;
        }
    }
    return probe;
}

const char* DriverKindName(DriverProbe::Kind kind) {
    switch (kind) {
        case DriverProbe::Kind::kVariable:
            return "RFENC_D2XX";
        case DriverProbe::Kind::kFtd2xx:
            return "libftd2xx";
        case DriverProbe::Kind::kLibftdi1:
            return "libftdi1";
        case DriverProbe::Kind::kNone:
            break;
    }
    return "none";
}

}  // namespace rfcard
