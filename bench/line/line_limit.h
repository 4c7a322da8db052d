// SPDX-License-Identifier: MIT
// The line limit of an operation: the time its bytes need on the line, 11 bits a byte (start,
// 8 data, parity, stop), plus the pauses the protocol makes the host wait. No host can finish an
// operation sooner on a real line.
#pragma once

#include <chrono>
#include <cstdint>

#include "bench/line/operations.h"

namespace rfenc::bench {

using Duration = std::chrono::duration<double, std::milli>;

constexpr Duration ByteTime(unsigned baud) {
    return Duration(11.0 * 1000.0 / baud);
}

// One request and its reply.
struct ExchangeCost {
    unsigned bytesOut = 0;
    unsigned bytesIn = 0;
    // Paused before the request goes out: adds to the line time.
    Duration pauseBefore{0};
    // Paused between sending the request and reading the reply: runs while the bytes are on
    // the line, so it only counts where it is longer than they take.
    Duration pauseAfterWrite{0};

    Duration Limit(unsigned baud) const {
        const Duration line = ByteTime(baud) * (bytesOut + bytesIn);
        return pauseBefore + (line > pauseAfterWrite ? line : pauseAfterWrite);
    }
};

// An operation: `count` exchanges of each kind it is made of.
struct LineCost {
    unsigned bytesOut = 0;
    unsigned bytesIn = 0;
    Duration limit{0};

    void Add(const ExchangeCost& exchange, unsigned baud, unsigned count = 1) {
        bytesOut += exchange.bytesOut * count;
        bytesIn += exchange.bytesIn * count;
        limit += exchange.Limit(baud) * count;
    }
};

// What one exchange of each kind costs with a library's protocol.
struct ExchangeCosts {
    ExchangeCost card;
    ExchangeCost authenticate;
    ExchangeCost loadKey;
    ExchangeCost read;
    ExchangeCost write;
};

// An operation from the exchanges it is made of: a dump is a key load, an authentication and a
// read of each block, sector by sector.
inline LineCost OperationCost(Operation op, const ExchangeCosts& costs, unsigned baud) {
    LineCost cost;
    switch (op) {
        case Operation::kCard:
            cost.Add(costs.card, baud);
            break;
        case Operation::kAuthenticate:
            cost.Add(costs.authenticate, baud);
            break;
        case Operation::kLoadKey:
            cost.Add(costs.loadKey, baud);
            break;
        case Operation::kRead:
            cost.Add(costs.read, baud);
            break;
        case Operation::kWrite:
            cost.Add(costs.write, baud);
            break;
        case Operation::kDump:
            cost.Add(costs.loadKey, baud, kSectors);
            cost.Add(costs.authenticate, baud, kSectors);
            cost.Add(costs.read, baud, kSectors * kBlocksPerSector);
            break;
    }
    return cost;
}

}  // namespace rfenc::bench
