// SPDX-License-Identifier: MIT
// A scripted libftdi1 for the libftdi1 backend's tests, on a virtual clock: what it pretends is
// plugged in, what arrives when, and what the backend asked of it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "pendrel/ftdi_backend.h"

namespace rfenc::pendrel::fake_libftdi {

using Bytes = std::vector<std::uint8_t>;

// What the stand-in pretends is plugged in, and what it saw.
struct FakeUsb {
    struct Device {
        std::string serial;
        bool stringsReadable = true;
        bool opens = true;
    };
    struct Arrival {
        std::uint64_t atMs;
        Bytes bytes;
    };

    std::vector<Device> devices;
    bool contextFails = false;
    bool findFails = false;
    int readError = 0;   // returned by reads when non-zero
    int writeError = 0;  // returned by writes when non-zero
    std::deque<Arrival> arrivals;

    std::uint64_t nowMs = 0;
    int readCalls = 0;
    int liveContexts = 0;
    int liveLists = 0;
    std::vector<std::string> opened;
    int closes = 0;
    int baud = 0;
    std::array<int, 3> line{-1, -1, -1};
    Bytes written;

    std::array<ftdi::ContextHead, 64> contexts{};
    std::size_t nextContext = 0;

    // The USB transfer time-outs the backend left in the context, as each transfer saw them.
    std::vector<int> readTransferTimeouts;
    std::vector<int> writeTransferTimeouts;
    int flushes = 0;
    int latencyMs = 16;
    int latencyError = 0;  // returned by the latency calls when non-zero
};

extern FakeUsb g_usb;

// The stand-in's operations as the backend calls them; a test may take optional ones away.
extern ftdi::Api g_api;

// Every operation the stand-in has, optional ones included.
ftdi::Api FullApi();

// A fresh stand-in with every operation, installed as the backend's libftdi1.
void Reset();

}  // namespace rfenc::pendrel::fake_libftdi
