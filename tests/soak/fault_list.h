// SPDX-License-Identifier: MIT
// Random fault lists for the emulators (emulator/faults.h syntax): every kind of fault they can
// inject, on randomly chosen replies.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "tests/soak/encoder_api.h"

namespace soak {

// A fault on about `rate` of the first `replies` replies. Delays come in two sizes: shorter than
// the library's read time-out, and longer (corvex 160 ms for a header, pendrel 1 s and more).
std::string RandomFaultList(std::mt19937_64& rng, Library library, unsigned replies, double rate);

}  // namespace soak
