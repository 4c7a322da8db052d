// SPDX-License-Identifier: MIT
// The USB encoder's side of the line benchmark: the operations' line costs, the library loaded
// as a host loads it over the emulated D2XX driver, and a minimal reference host that calls the
// driver directly with the same bytes.
#pragma once

#include <memory>
#include <string>

#include "bench/line/line_limit.h"
#include "bench/line/operations.h"

namespace rfenc::bench::pendrel {

inline constexpr unsigned kBaud = 57600;

LineCost CostOf(Operation op);

// The line limit with the USB chip's hold added: each reply reaches the host only when the
// chip lets it go (emulator/chip_receive_queue.h, latency timer `latencyMs`).
Duration ChipLimitOf(Operation op, unsigned latencyMs);

// The emulated driver and the library over it. The library binds its driver once, when it is
// loaded, so this loads both once per process.
struct Libraries {
    void* driver = nullptr;
    void* pendrel = nullptr;
};
const Libraries* LoadLibraries(const std::string& driverPath, const std::string& pendrelPath);

// The library's rf_init: it opens the first encoder listed (RFENC_EMU_DEVICES).
std::unique_ptr<Host> OpenLibrary(const Libraries& libraries);

// The reference host on the device with serial `serial`; it sets the chip's latency timer to
// `latencyMs` first when that is not 0.
std::unique_ptr<Host> OpenReference(const Libraries& libraries, const std::string& serial,
                                    unsigned latencyMs);

}  // namespace rfenc::bench::pendrel
