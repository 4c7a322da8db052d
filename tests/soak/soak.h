// SPDX-License-Identifier: MIT
// The soak: issuing cycles (detect, load key, authenticate, write random data, read it back; also
// two writes and two reads in a row, and a reopen between two writes) through a library's C
// interface against its emulator with random faults and late-then-lost reply pairs, checking that
// no call ever reports success with data the card does not hold, that the card ends as the host
// believes it wrote it, and that a cycle with no fault near it succeeds.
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
    int threads = 1;  // 1, or up to kMaxThreads sharing one link
    double faultRate = 0.02;
    double pairRate = -1;  // late-then-lost pairs; below 0: as faultRate
    std::uint64_t seed = 1;
    bool pacing = false;
    std::string workDir;  // for the card image file
};

inline constexpr int kMaxThreads = 8;

struct SoakReport {
    unsigned cycles = 0;
    unsigned calls = 0;
    unsigned successes = 0;
    unsigned readsChecked = 0;
    unsigned writesConfirmed = 0;
    unsigned failures = 0;
    // Single thread: cycles with no fault near them that still had a failed call (several in a
    // row: the link did not come back in step), and the longest run of cycles in a row with a
    // failed call.
    unsigned failedCleanCycles = 0;
    unsigned longestFailingRun = 0;
    unsigned reopens = 0;
    std::size_t faultsPlanned = 0;
    // Late-then-lost pairs (single thread: all on same-shape neighbours).
    std::size_t latePairsPlanned = 0;
    // The longest one call took, waiting for the link included.
    double longestCallMs = 0;
    long fdGrowth = 0;
    long rssGrowthKb = 0;
    double seconds = 0;
    std::vector<std::string> violations;  // every wrong success, undocumented result, ...
};

SoakReport RunSoak(const SoakOptions& options);

}  // namespace soak
