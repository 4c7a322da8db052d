// SPDX-License-Identifier: MIT
#include "tests/soak/fault_list.h"

#include <array>

namespace soak {

namespace {

struct DelayRange {
    int shortMin, shortMax, longMin, longMax;
};

DelayRange DelaysFor(Library library) {
    // corvex gives up on a header after 160 ms; pendrel waits 1000 ms plus one per byte.
    return library == Library::kCorvex ? DelayRange{20, 120, 200, 1500}
                                       : DelayRange{100, 800, 1050, 2500};
}

int Uniform(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string OneFault(std::mt19937_64& rng, Library library) {
    const DelayRange delays = DelaysFor(library);
    switch (Uniform(rng, 0, 6)) {
        case 0:
            return "drop";
        case 1:
            return "corrupt";
        case 2:
            return "truncate=" + std::to_string(Uniform(rng, 1, 3));
        case 3:
            return "delay=" + std::to_string(Uniform(rng, delays.shortMin, delays.shortMax));
        case 4:
            return "delay=" + std::to_string(Uniform(rng, delays.longMin, delays.longMax));
        case 5:
            return "stray=" + std::to_string(Uniform(rng, 1, 4));
        default:
            // The serial encoder takes the kind to put in; any kind but the right one will do.
            return library == Library::kCorvex ? "kind=" + std::to_string(Uniform(rng, 0, 15))
                                               : "kind";
    }
}

}  // namespace

std::string RandomFaultList(std::mt19937_64& rng, Library library, unsigned replies, double rate) {
    std::bernoulli_distribution faulty(rate);
    std::string list;
    for (unsigned reply = 1; reply <= replies; ++reply) {
        if (!faulty(rng)) {
            continue;
        }
        if (!list.empty()) {
            list += ',';
        }
        list += OneFault(rng, library) + "@" + std::to_string(reply);
    }
    return list;
}

}  // namespace soak
