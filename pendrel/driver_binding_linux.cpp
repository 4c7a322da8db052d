// SPDX-License-Identifier: MIT
// Binds the D2XX driver once, when the library is loaded, in the order platform/d2xx_search.h
// gives: RFENC_D2XX's library alone when it is set, else FTDI's libftd2xx.so, else our own backend
// over libftdi1.so.2. With none of them, the library still loads and reports every operation as
// failed.
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "pendrel/driver.h"
#include "pendrel/ftdi_backend.h"
#include "pendrel/wire_trace.h"
#include "platform/d2xx_search.h"

namespace rfenc::pendrel {

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// For the wire trace: the loader's last error, and the file a loaded library came from.
std::string LoadError() {
    const char* error = dlerror();
    return error != nullptr ? error : "not loaded";
}

std::string Source(const std::string& name, void* library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        *map->l_name == '\0' || name.ends_with(map->l_name)) {
        return name;
    }
    return name + " (" + map->l_name + ")";
}

// The library stays loaded for the life of the process: hosts may hold handles into it.
std::optional<D2xxDriver> BindD2xxLibrary(const char* path, const std::string& source) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        wire::DriverNotBound(source, LoadError());
        return std::nullopt;
    }
    D2xxDriver driver{};
    if (Resolve(library, "FT_ListDevices", driver.listDevices) &&
        Resolve(library, "FT_OpenEx", driver.openEx) &&
        Resolve(library, "FT_SetBaudRate", driver.setBaudRate) &&
        Resolve(library, "FT_SetDataCharacteristics", driver.setDataCharacteristics) &&
        Resolve(library, "FT_SetTimeouts", driver.setTimeouts) &&
        Resolve(library, "FT_Write", driver.write) && Resolve(library, "FT_Read", driver.read) &&
        Resolve(library, "FT_Close", driver.close)) {
        // Optional: a driver without them stays usable.
        Resolve(library, "FT_Purge", driver.purge);
        Resolve(library, "FT_GetQueueStatus", driver.getQueueStatus);
        Resolve(library, "FT_SetLatencyTimer", driver.setLatencyTimer);
        Resolve(library, "FT_GetLatencyTimer", driver.getLatencyTimer);
        wire::DriverBound(Source(source, library), driver);
        return driver;
    }
    wire::DriverNotBound(source, "lacks a D2XX operation it needs");
    dlclose(library);
    return std::nullopt;
}

std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void SleepMilliseconds(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::optional<D2xxDriver> BindLibftdi1() {
    static ftdi::Api api{};
    const std::string source = std::string("libftdi1 backend, ") + d2xx::kLibftdi1Library;
    void* library = dlopen(d2xx::kLibftdi1Library, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        wire::DriverNotBound(source, LoadError());
        return std::nullopt;
    }
    if (!(Resolve(library, "ftdi_new", api.newContext) &&
          Resolve(library, "ftdi_free", api.freeContext) &&
          Resolve(library, "ftdi_usb_find_all", api.findAll) &&
          Resolve(library, "ftdi_list_free", api.freeList) &&
          Resolve(library, "ftdi_usb_get_strings", api.getStrings) &&
          Resolve(library, "ftdi_usb_open_dev", api.openDevice) &&
          Resolve(library, "ftdi_usb_close", api.closeDevice) &&
          Resolve(library, "ftdi_set_baudrate", api.setBaudrate) &&
          Resolve(library, "ftdi_set_line_property", api.setLineProperty) &&
          Resolve(library, "ftdi_write_data", api.writeData) &&
          Resolve(library, "ftdi_read_data", api.readData))) {
        wire::DriverNotBound(source, "lacks a libftdi1 function it needs");
        dlclose(library);
        return std::nullopt;
    }
    // libftdi1 1.5 and later; older versions drain the receive side by reading instead.
    Resolve(library, "ftdi_tciflush", api.flushReceived);
    // Optional too: without them the chip keeps its own latency timer.
    Resolve(library, "ftdi_set_latency_timer", api.setLatencyTimer);
    Resolve(library, "ftdi_get_latency_timer", api.getLatencyTimer);
    api.nowMs = SteadyMilliseconds;
    api.sleepMs = SleepMilliseconds;
    ftdi::Install(&api);
    const D2xxDriver driver = ftdi::Driver();
    wire::DriverBound(Source(source, library), driver);
    return driver;
}

std::optional<D2xxDriver> BindDriver() {
    // Ignored in set-user-id programs, like the loader's own variables.
    const char* path = secure_getenv(d2xx::kDriverPathVariable);
    for (const d2xx::DriverCandidate& candidate : d2xx::DriverSearchOrder(path)) {
        std::optional<D2xxDriver> driver;
        switch (candidate.source) {
            case d2xx::DriverSource::kVariable:
                driver = BindD2xxLibrary(candidate.library, std::string(d2xx::kDriverPathVariable) +
                                                                "=" + candidate.library);
                break;
            case d2xx::DriverSource::kFtd2xx:
                driver = BindD2xxLibrary(candidate.library, candidate.library);
                break;
            case d2xx::DriverSource::kLibftdi1:
                driver = BindLibftdi1();
                break;
        }
        if (driver) {
            return driver;
        }
    }
    return std::nullopt;
}

const std::optional<D2xxDriver> g_driver = BindDriver();

}  // namespace

const D2xxDriver* BoundDriver() {
    return g_driver ? &*g_driver : nullptr;
}

std::uint64_t LinkClockMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace rfenc::pendrel
