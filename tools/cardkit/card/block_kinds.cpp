// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/block_kinds.h"

#include <algorithm>

namespace cardkit {

namespace {

std::uint32_t Word(const Block& data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 |
           static_cast<std::uint32_t>(data[at + 3]) << 24;
}

}  // namespace

const char* BlockKindName(BlockKind kind) {
    switch (kind) {
        case BlockKind::kMaker:
            return "maker";
        case BlockKind::kEmpty:
            return "empty";
        case BlockKind::kValue:
            return "value";
        case BlockKind::kData:
            return "data";
        case BlockKind::kTrailer:
            break;
    }
    return "trailer";
}

std::optional<ValueBlock> ValueOf(const Block& data) {
    const std::uint32_t value = Word(data, 0);
    const std::uint8_t address = data[12];
    const bool stored = Word(data, 4) == ~value && Word(data, 8) == value &&
                        data[13] == static_cast<std::uint8_t>(~address) && data[14] == address &&
                        data[15] == static_cast<std::uint8_t>(~address);
    if (!stored) {
        return std::nullopt;
    }
    return ValueBlock{static_cast<std::int32_t>(value), address};
}

BlockKind KindOf(int block, const Block& data) {
    if (block == 0) {
        return BlockKind::kMaker;
    }
    if (IsTrailer(block)) {
        return BlockKind::kTrailer;
    }
    if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) {
        return BlockKind::kEmpty;
    }
    return ValueOf(data) ? BlockKind::kValue : BlockKind::kData;
}

const char* TrailerLockName(TrailerLock lock) {
    switch (lock) {
        case TrailerLock::kOpen:
            return "open";
        case TrailerLock::kKeyBOnly:
            return "key_b_only";
        case TrailerLock::kFrozen:
            return "frozen";
        case TrailerLock::kMalformed:
            break;
    }
    return "malformed";
}

TrailerLock LockOf(const Block& trailer) {
    std::string ignored;
    const auto bits = DecodeAccessBytes(AccessBytesOf(trailer), &ignored);
    if (!bits) {
        return TrailerLock::kMalformed;
    }
    const Grant write = TrailerAccessFor(bits->bits[3]).accessWrite;
    if (write == Grant::kNever) {
        return TrailerLock::kFrozen;
    }
    return Allows(write, KeyType::kA) ? TrailerLock::kOpen : TrailerLock::kKeyBOnly;
}

}  // namespace cardkit
