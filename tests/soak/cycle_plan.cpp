// SPDX-License-Identifier: MIT
#include "tests/soak/cycle_plan.h"

#include "tests/soak/fault_list.h"

namespace soak {

namespace {

// Positions in a cycle (0 detect, 1 load key, 2 authenticate, 3 ... writes and reads).
constexpr unsigned kLoadKey = 1;
constexpr unsigned kFirstWrite = 3;
constexpr unsigned kFirstRead = 5;

CycleKind RandomKind(std::mt19937_64& rng) {
    // Mostly the neighbours that look alike; a plain cycle now and then.
    const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
    return pick < 2 ? CycleKind::kSingle : pick < 7 ? CycleKind::kPairs : CycleKind::kReopen;
}

// The replies of a cycle whose successor has the same shape: a late reply to the first could
// pass for the second's.
std::vector<unsigned> SameShapeStarts(CycleKind kind, Library library) {
    std::vector<unsigned> starts;
    if (library == Library::kPendrel) {
        starts.push_back(kLoadKey);  // 02 4F, then 02 4F
    }
    if (kind != CycleKind::kSingle) {
        starts.push_back(kFirstWrite);
        starts.push_back(kFirstRead);
    }
    return starts;
}

}  // namespace

unsigned RepliesOf(CycleKind kind) {
    return kind == CycleKind::kSingle ? 5 : 7;
}

CyclePlan PlanCycles(std::mt19937_64& rng, Library library, unsigned cycles, double faultRate,
                     double pairRate) {
    CyclePlan plan{};
    std::bernoulli_distribution paired(pairRate);
    std::bernoulli_distribution coin(0.5);
    FaultList faults;
    std::vector<unsigned> firstReply;
    unsigned next = 1;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        const CycleKind kind = RandomKind(rng);
        plan.kinds.push_back(kind);
        firstReply.push_back(next);
        for (const unsigned start : SameShapeStarts(kind, library)) {
            if (!paired(rng)) {
                continue;
            }
            const unsigned late = next + start;
            // Across a reopen a late reply alone is the test; elsewhere the next reply is lost.
            const bool lostToo = !(kind == CycleKind::kReopen && start == kFirstWrite) || coin(rng);
            if (faults.Add(late, LateFault(rng, library)) && lostToo &&
                faults.Add(late + 1, kLostFault)) {
                ++plan.latePairs;
            }
        }
        next += RepliesOf(kind);
    }
    AddRandomFaults(faults, rng, library, 1, next - 1, faultRate);
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        const unsigned from = cycle == 0 ? 1 : firstReply[cycle] - 2;
        const unsigned to = firstReply[cycle] + RepliesOf(plan.kinds[cycle]) - 1;
        bool near = false;
        for (unsigned reply = from; reply <= to && !near; ++reply) {
            near = faults.Has(reply);
        }
        plan.faultNear.push_back(near);
    }
    plan.faults = faults.Text();
    plan.faultCount = faults.Count();
    return plan;
}

std::string PlanThreadFaults(std::mt19937_64& rng, Library library, unsigned replies,
                             double faultRate, double pairRate, std::size_t* faultCount,
                             std::size_t* pairCount) {
    FaultList faults;
    std::bernoulli_distribution paired(pairRate);
    *pairCount = 0;
    for (unsigned reply = 1; reply < replies; ++reply) {
        if (paired(rng) && faults.Add(reply, LateFault(rng, library)) &&
            faults.Add(reply + 1, kLostFault)) {
            ++*pairCount;
        }
    }
    AddRandomFaults(faults, rng, library, 1, replies, faultRate);
    *faultCount = faults.Count();
    return faults.Text();
}

}  // namespace soak
