// SPDX-License-Identifier: MIT
// What a block of a card image holds, told from its place and bytes, for a view of the card: the
// maker's block, an empty block, a value block (a signed 32-bit value stored three times, once
// inverted, with its address byte stored four times), other data, or the sector's trailer; and
// what a trailer's access bits let a key still change.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/geometry.h"

namespace cardkit {

enum class BlockKind { kMaker, kEmpty, kValue, kData, kTrailer };

const char* BlockKindName(BlockKind kind);  // "maker", "empty", "value", "data", "trailer"

BlockKind KindOf(int block, const Block& data);

struct ValueBlock {
    std::int32_t value = 0;
    std::uint8_t address = 0;
};
// The value a block holds in the value block form, or nothing.
std::optional<ValueBlock> ValueOf(const Block& data);

// What a trailer leaves open, from its access bits.
enum class TrailerLock {
    kOpen,       // key A may still rewrite the access bytes (the factory setting among them)
    kKeyBOnly,   // only key B may rewrite them
    kFrozen,     // no key may rewrite them: the sector's keys and access stay as they are
    kMalformed,  // the inverted copies do not match: the card refuses the sector
};

const char* TrailerLockName(TrailerLock lock);  // "open", "key_b_only", "frozen", "malformed"

TrailerLock LockOf(const Block& trailer);

}  // namespace cardkit
