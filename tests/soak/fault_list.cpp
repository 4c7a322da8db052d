// SPDX-License-Identifier: MIT
#include "tests/soak/fault_list.h"

namespace soak {

namespace {

struct DelayRange {
    int shortMin, shortMax, longMin, longMax;
};

// corvex gives up on a header after 160 ms and takes no reply later than 1000 ms after its
// command; pendrel waits 1000 ms plus one per byte, and 2500 ms. The long delays stay clear of
// those bounds by the time a reply takes to arrive and be read.
DelayRange DelaysFor(Library library) {
    return library == Library::kCorvex ? DelayRange{20, 120, 170, 900}
                                       : DelayRange{100, 800, 1025, 2350};
}

int Uniform(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

}  // namespace

bool FaultList::Add(unsigned reply, const std::string& fault) {
    return faults_.emplace(reply, fault).second;
}

std::string FaultList::Text() const {
    std::string text;
    for (const auto& [reply, fault] : faults_) {
        if (!text.empty()) {
            text += ',';
        }
        text += fault + "@" + std::to_string(reply);
    }
    return text;
}

std::string RandomFault(std::mt19937_64& rng, Library library) {
    const DelayRange delays = DelaysFor(library);
    switch (Uniform(rng, 0, 6)) {
        case 0:
            return kLostFault;
        case 1:
            return "corrupt";
        case 2:
            return "truncate=" + std::to_string(Uniform(rng, 1, 3));
        case 3:
            return "delay=" + std::to_string(Uniform(rng, delays.shortMin, delays.shortMax));
        case 4:
            return LateFault(rng, library);
        case 5:
            return "stray=" + std::to_string(Uniform(rng, 1, 4));
        default:
            // The serial encoder takes the kind to put in; any kind but the right one will do.
            return library == Library::kCorvex ? "kind=" + std::to_string(Uniform(rng, 0, 15))
                                               : "kind";
    }
}

std::string LateFault(std::mt19937_64& rng, Library library) {
    const DelayRange delays = DelaysFor(library);
    return "delay=" + std::to_string(Uniform(rng, delays.longMin, delays.longMax));
}

void AddRandomFaults(FaultList& list, std::mt19937_64& rng, Library library, unsigned first,
                     unsigned last, double rate) {
    std::bernoulli_distribution faulty(rate);
    for (unsigned reply = first; reply <= last; ++reply) {
        if (faulty(rng)) {
            list.Add(reply, RandomFault(rng, library));
        }
    }
}

}  // namespace soak
