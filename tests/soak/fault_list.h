// SPDX-License-Identifier: MIT
// Fault lists for the emulators (emulator/faults.h syntax): every kind of fault they can inject,
// on randomly chosen replies, and late replies followed by lost ones.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "tests/soak/encoder_api.h"

namespace soak {

// A fault list being built: at most one entry per reply.
class FaultList {
  public:
    // Puts `fault` on reply `reply` (from 1) unless that reply has one already; true when it did.
    bool Add(unsigned reply, const std::string& fault);
    bool Has(unsigned reply) const { return faults_.contains(reply); }
    std::size_t Count() const { return faults_.size(); }
    // "drop@3,delay=300@7,...".
    std::string Text() const;

  private:
    std::map<unsigned, std::string> faults_;
};

// One fault of any kind. Delays come in two sizes: shorter than the library's read time-out,
// and longer but within the time the library gives a late reply (corvex 1000 ms, pendrel
// 2500 ms from the command; a later reply is outside what the library promises).
std::string RandomFault(std::mt19937_64& rng, Library library);

// How late a reply that the library gives up on may come, at random within the bound.
std::string LateFault(std::mt19937_64& rng, Library library);
inline constexpr char kLostFault[] = "drop";

// A fault on about `rate` of the replies from `first` to `last`, on those that have none yet.
void AddRandomFaults(FaultList& list, std::mt19937_64& rng, Library library, unsigned first,
                     unsigned last, double rate);

}  // namespace soak
