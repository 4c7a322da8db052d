// SPDX-License-Identifier: MIT
// cardLock and fakaKeyLock: BCD decoding, the shared nibble table and addends, and refusals.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "include/pendrel.h"
#include "pendrel/lock_codes.h"

namespace {

using rfenc::pendrel::kLockAddends;
using rfenc::pendrel::kLockNibbleOrder;
using Code = std::array<std::uint8_t, 3>;

constexpr Code kUntouched{0xEE, 0xEE, 0xEE};

struct Outcome {
    std::int32_t result;
    Code lock;
    bool operator==(const Outcome&) const = default;
};

Outcome CardLock(const Code& source, std::int32_t first = 0) {
    Outcome out{0, kUntouched};
    out.result = cardLock(first, source.data(), out.lock.data());
    return out;
}

Outcome FakaKeyLock(const Code& source, std::int32_t first = 0) {
    Outcome out{0, kUntouched};
    out.result = fakaKeyLock(first, source.data(), out.lock.data());
    return out;
}

// The source values whose nibbles land as the three pair values `pairs` (before the addends).
Code SourceForPairs(const std::array<unsigned, 3>& pairs) {
    Code values{};
    for (std::size_t position = 0; position < 6; ++position) {
        const unsigned pair = pairs[position / 2];
        const auto nibble = static_cast<std::uint8_t>(position % 2 == 0 ? pair >> 4 : pair & 0xF);
        const std::size_t from = kLockNibbleOrder[position];
        values[from / 2] |= static_cast<std::uint8_t>(from % 2 == 0 ? nibble << 4 : nibble);
    }
    return values;
}

// Lock bytes already handed out must stay the same: one conversion worked out by hand.
TEST(LockCodes, KnownCodeGivesKnownLockBytes) {
    const Outcome expected{0, {0x35, 0xAC, 0xF6}};
    EXPECT_EQ(FakaKeyLock({12, 34, 56}), expected);
    EXPECT_EQ(CardLock({0x12, 0x34, 0x56}), expected);
}

TEST(LockCodes, CardLockOnBcdEqualsFakaKeyLockOnTheDecodedValues) {
    for (unsigned a = 0; a < 100; ++a) {
        for (unsigned b = 0; b < 100; b += 3) {
            for (unsigned c = 0; c < 100; c += 7) {
                const auto bcd = [](unsigned v) {
                    return std::uint8_t(((v / 10) << 4) | (v % 10));
                };
                const Code decoded{std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)};
                ASSERT_EQ(CardLock({bcd(a), bcd(b), bcd(c)}), FakaKeyLock(decoded))
                    << a << " " << b << " " << c;
            }
        }
    }
}

TEST(LockCodes, CardLockTakesNibblesAboveNineAtTheirValue) {
    struct Case {
        Code bcd;
        Code decoded;
    };
    for (const Case& c :
         {Case{{0x1A, 0xA0, 0xFF}, {20, 100, 165}}, Case{{0xF9, 0x0F, 0xAA}, {159, 15, 110}},
          Case{{0x00, 0x99, 0x1F}, {0, 99, 25}}}) {
        EXPECT_EQ(CardLock(c.bcd), FakaKeyLock(c.decoded));
    }
}

// At every position a sum of exactly 255 is stored; one more is refused, and a refusal leaves
// all three output bytes as they were, also when it comes from the last position.
TEST(LockCodes, SumOf255IsStoredAndAboveIsRefusedWithNothingStored) {
    for (std::size_t position = 0; position < 3; ++position) {
        std::array<unsigned, 3> pairs{0x10, 0x20, 0x30};
        pairs[position] = 255u - kLockAddends[position];
        Code expected{};
        for (std::size_t i = 0; i < 3; ++i) {
            expected[i] = static_cast<std::uint8_t>(pairs[i] + kLockAddends[i]);
        }
        EXPECT_EQ(FakaKeyLock(SourceForPairs(pairs)), (Outcome{0, expected})) << position;
        EXPECT_EQ(expected[position], 0xFF);

        pairs[position] += 1;
        EXPECT_EQ(FakaKeyLock(SourceForPairs(pairs)), (Outcome{1, kUntouched})) << position;
        pairs[position] = 0xFF;
        EXPECT_EQ(FakaKeyLock(SourceForPairs(pairs)), (Outcome{1, kUntouched})) << position;
    }
    EXPECT_EQ(FakaKeyLock({0xFF, 0xFF, 0xFF}), (Outcome{1, kUntouched}));
}

TEST(LockCodes, CardLockRefusesToo) {
    // Decoded 160, 159, 0 (0xA0, 0x9F, 0x00): lock byte 0 pairs the nibbles F and A.
    EXPECT_EQ(CardLock({0xFA, 0xF9, 0x00}), (Outcome{1, kUntouched}));
    EXPECT_EQ(FakaKeyLock({0xA0, 0x9F, 0x00}), (Outcome{1, kUntouched}));
}

TEST(LockCodes, FirstArgumentIsIgnored) {
    for (const Code& source : {Code{12, 34, 56}, Code{0xFF, 0xFF, 0xFF}}) {
        for (std::int32_t first : {1, -1, INT32_MIN, INT32_MAX, 0x1234}) {
            EXPECT_EQ(FakaKeyLock(source, first), FakaKeyLock(source));
            EXPECT_EQ(CardLock(source, first), CardLock(source));
        }
    }
}

TEST(LockCodes, NullPointerIsRefusedWithNothingWritten) {
    const std::uint8_t source[3] = {0x12, 0x34, 0x56};
    std::uint8_t lock[3] = {0xEE, 0xEE, 0xEE};
    for (auto convert : {cardLock, fakaKeyLock}) {
        EXPECT_EQ(convert(0, nullptr, lock), 1);
        EXPECT_EQ(convert(0, source, nullptr), 1);
        EXPECT_EQ(lock[0], 0xEE);
        EXPECT_EQ(lock[2], 0xEE);
    }
}

}  // namespace
