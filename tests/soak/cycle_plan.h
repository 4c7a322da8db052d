// SPDX-License-Identifier: MIT
// What a single-thread soak run does, planned before it starts: the kind of each issuing cycle
// and the faults on its replies. Every call of a cycle gets exactly one reply, so the reply each
// fault lands on is known, and late-then-lost pairs can be put where they hurt most: on
// neighbouring replies of the same shape, which a late reply could pass for.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/soak/encoder_api.h"

namespace soak {

enum class CycleKind {
    kSingle,  // detect, load key, authenticate, write X, read X
    kPairs,   // detect, load key, authenticate, write X, write Y, read X, read Y
    kReopen,  // as kPairs, with rf_exit and rf_init between the two writes
};

// Replies a cycle of `kind` asks for.
unsigned RepliesOf(CycleKind kind);
inline constexpr unsigned kMaxRepliesPerCycle = 7;

struct CyclePlan {
    std::vector<CycleKind> kinds;
    // Per cycle: whether a fault lies on one of its replies or on the last two of the cycle
    // before (a late reply reaches into the next cycle). A cycle without one must succeed.
    std::vector<bool> faultNear;
    std::string faults;      // the emulator's fault list
    std::size_t faultCount;  // faults in it
    std::size_t latePairs;   // late-then-lost pairs among them
};

// Plans `cycles` cycles: a fault on about `faultRate` of the replies, and on about `pairRate` of
// the neighbouring replies of the same shape (block after block, write acknowledgement after
// write acknowledgement, and for pendrel key-load acknowledgement before authentication) a late
// reply with the next one lost, or across a reopen late alone.
CyclePlan PlanCycles(std::mt19937_64& rng, Library library, unsigned cycles, double faultRate,
                     double pairRate);

// The faults of a run with several threads, whose calls interleave as they will: about
// `faultRate` of `replies` replies get a fault, and about `pairRate` a late reply with the next
// one lost. *faultCount and *pairCount tell how many of each went in.
std::string PlanThreadFaults(std::mt19937_64& rng, Library library, unsigned replies,
                             double faultRate, double pairRate, std::size_t* faultCount,
                             std::size_t* pairCount);

}  // namespace soak
