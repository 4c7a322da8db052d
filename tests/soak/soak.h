// SPDX-License-Identifier: MIT
// The soak: issuing cycles (detect, load key, authenticate, write random data, read it back)
// through a library's C interface against its emulator with random faults, checking that no call
// ever reports success with data the card does not hold, and that the card ends as the host
// believes it wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/soak/encoder_api.h"

namespace soak {

struct SoakOptions {
    Library library = Library::kCorvex;
    std::string libraryPath;  // libcorvex.so or libpendrel.so
    std::string d2xxPath;     // the emulated D2XX driver, for pendrel
    unsigned cycles = 2000;
    int threads = 1;  // 1, or up to 4 sharing one link
    double faultRate = 0.02;
    std::uint64_t seed = 1;
    bool pacing = false;
    std::string workDir;  // for the card image file
};

struct SoakReport {
    unsigned cycles = 0;
    unsigned calls = 0;
    unsigned successes = 0;
    unsigned readsChecked = 0;
    unsigned writesConfirmed = 0;
    unsigned failures = 0;
    // The longest run of cycles in a row with a failed call (single thread): one fault must not
    // keep the link out of step.
    unsigned longestFailingRun = 0;
    std::size_t faultsPlanned = 0;
    long fdGrowth = 0;
    long rssGrowthKb = 0;
    double seconds = 0;
    std::vector<std::string> violations;  // every wrong success, undocumented result, ...
};

SoakReport RunSoak(const SoakOptions& options);

}  // namespace soak
