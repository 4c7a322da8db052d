// SPDX-License-Identifier: MIT
// The serial encoder's side of the line benchmark: the operations' line costs, the library
// loaded as a host loads it, and a minimal reference host (raw termios and poll) that sends the
// same bytes with the same pauses.
#pragma once

#include <memory>
#include <string>

#include "bench/line/line_limit.h"
#include "bench/line/operations.h"

namespace rfenc::bench::corvex {

inline constexpr unsigned kBaud = 57600;

LineCost CostOf(Operation op);

// libcorvex.so on COM1, which RFENC_COM1 points at `ptyPath`; null when it does not open.
std::unique_ptr<Host> OpenLibrary(const std::string& libraryPath, const std::string& ptyPath);

// The reference host on `ptyPath`; null when it does not open.
std::unique_ptr<Host> OpenReference(const std::string& ptyPath);

}  // namespace rfenc::bench::corvex

// One block read of the reference host, by a name callgrind can be told to collect in:
// --toggle-collect=bench_reference_read. Returns 0 on success.
extern "C" int bench_reference_read(rfenc::bench::Host* reference);
