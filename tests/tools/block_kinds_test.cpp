// SPDX-License-Identifier: MIT
// What a view of a card tells of each block: its kind, a value block's value, and what a
// trailer's access bits leave open.
#include "tools/cardkit/card/block_kinds.h"

#include <gtest/gtest.h>

#include "tools/cardkit/text/hex.h"

namespace cardkit {
namespace {

Block Hex(const char* text) {
    return *ParseHexArray<kBlockSize>(text);
}

TEST(BlockKinds, KindsFromPlaceAndBytes) {
    const struct {
        int block;
        const char* hex;
        BlockKind kind;
    } cases[] = {
        {0, "A1B2C3D4EA0804006263646566676869", BlockKind::kMaker},
        {1, "00000000000000000000000000000000", BlockKind::kEmpty},
        {5, "524F4F4D203033313200000000000000", BlockKind::kData},
        // 100 (0x64), its inverse, itself again, address 5 four times (twice inverted).
        {6, "640000009BFFFFFF6400000005FA05FA", BlockKind::kValue},
        {6, "640000009BFFFFFF6500000005FA05FA", BlockKind::kData},  // a copy differs
        {7, "00000000000000000000000000000000", BlockKind::kTrailer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KindOf(c.block, Hex(c.hex)), c.kind) << c.hex;
    }
    const auto value = ValueOf(Hex("9CFFFFFF630000009CFFFFFF05FA05FA"));  // -100
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value, -100);
    EXPECT_EQ(value->address, 5);
}

TEST(BlockKinds, TrailersByWhoMayStillRewriteTheirAccessBits) {
    const struct {
        const char* access;  // bytes 6-9
        TrailerLock lock;
    } cases[] = {
        {"FF078069", TrailerLock::kOpen},       // factory: trailer 001
        {"7F078869", TrailerLock::kKeyBOnly},   // trailer 011
        {"77878869", TrailerLock::kFrozen},     // trailer 111
        {"FF078169", TrailerLock::kMalformed},  // an inverted copy does not match
    };
    for (const auto& c : cases) {
        const std::string hex = std::string("FFFFFFFFFFFF") + c.access + "FFFFFFFFFFFF";
        EXPECT_EQ(LockOf(Hex(hex.c_str())), c.lock) << c.access;
    }
}

}  // namespace
}  // namespace cardkit
