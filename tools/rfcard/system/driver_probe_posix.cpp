// SPDX-License-Identifier: MIT
#include "tools/rfcard/system/driver_probe.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/d2xx.h"

namespace rfcard {

namespace {

constexpr const char* kDriverVariable = rfenc::d2xx::kDriverPathVariable;
// pendrel's list: 255 serial-number buffers of 16 bytes behind a null-terminated pointer array.
constexpr std::size_t kMaxListed = 255;
constexpr std::size_t kSerialSize = 16;

// The operations pendrel cannot do without, and the ones it binds when present.
constexpr std::array<const char*, 8> kRequiredD2xx{
    "FT_ListDevices", "FT_OpenEx", "FT_SetBaudRate", "FT_SetDataCharacteristics",
    "FT_SetTimeouts", "FT_Write",  "FT_Read",        "FT_Close"};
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

void ListDevices(void* library, DriverProbe& probe) {
    const auto list = reinterpret_cast<FT_ListDevices_t>(dlsym(library, "FT_ListDevices"));
    std::array<std::array<char, kSerialSize>, kMaxListed> serials{};
    std::array<char*, kMaxListed + 1> entries{};
    for (std::size_t i = 0; i < kMaxListed; ++i) {
        entries[i] = serials[i].data();
    }
    std::uint32_t count = 0;
    const FT_STATUS status = list(entries.data(), &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER);
    if (status != FT_OK) {
        probe.listStatus = status;
        return;
    }
    probe.listed = true;
    for (std::size_t i = 0; i < count && i < kMaxListed; ++i) {
        serials[i].back() = '\0';
        probe.serials.emplace_back(serials[i].data());
    }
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
    ListDevices(library.get(), probe);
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
