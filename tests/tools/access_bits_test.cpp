// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/access_bits.h"

#include <gtest/gtest.h>

#include "tools/cardkit/text/hex.h"
#include "tools/rfcard/commands/access_view.h"

namespace cardkit {
namespace {

using G = Grant;

// Gives the three data blocks the same three access bits and the trailer its own. The trailer is
// the last of the four entries, so Uniform(0b000, 0b001) stands for 000, 000, 000, 001.
AccessBits Uniform(std::uint8_t data, std::uint8_t trailer) {
    return AccessBits{{data, data, data, trailer}};
}

// Builds a 16-byte sector trailer with the encoded access bytes at offsets 6 to 8. The 0x5A filler
// stands in for both keys and byte 9, so a verdict on this block has to come from the access bytes
// alone.
Block TrailerWith(std::uint8_t data, std::uint8_t trailer) {
    Block block{};
    block.fill(0x5A);
    const AccessBytes bytes = EncodeAccessBits(Uniform(data, trailer));
    std::copy(bytes.begin(), bytes.end(), block.begin() + 6);
    return block;
}

// Each row lists the grants for read, write, increment and decrement in that order. Rows 001 and
// 010 differ in the last column alone: 001 still lets either key decrement, while 010 leaves the
// block readable and nothing more.
TEST(AccessBits, TheEightDataBlockSettings) {
    const struct {
        std::uint8_t bits;
        DataBlockAccess access;
    } cases[] = {
        {0b000, {G::kBoth, G::kBoth, G::kBoth, G::kBoth}},
        {0b001, {G::kBoth, G::kNever, G::kNever, G::kBoth}},
        {0b010, {G::kBoth, G::kNever, G::kNever, G::kNever}},
        {0b011, {G::kKeyB, G::kKeyB, G::kNever, G::kNever}},
        {0b100, {G::kBoth, G::kKeyB, G::kNever, G::kNever}},
        {0b101, {G::kKeyB, G::kNever, G::kNever, G::kNever}},
        {0b110, {G::kBoth, G::kKeyB, G::kKeyB, G::kBoth}},
        {0b111, {G::kNever, G::kNever, G::kNever, G::kNever}},
    };
    for (const auto& c : cases) {
        // The fields are compared one by one, with the bits as the message, so a failure shows
        // both the setting and the operation that came out wrong.
        const DataBlockAccess a = DataAccessFor(c.bits);
        EXPECT_EQ(a.read, c.access.read) << BitsText(c.bits);
        EXPECT_EQ(a.write, c.access.write) << BitsText(c.bits);
        EXPECT_EQ(a.increment, c.access.increment) << BitsText(c.bits);
        EXPECT_EQ(a.decrement, c.access.decrement) << BitsText(c.bits);
    }
}

// Columns run key A read and write, access bytes read and write, key B read and write. Key B
// counts as data exactly in the rows where key A may read it: 000, 001 and 010. Rows 110 and 111
// grant the same rights, so decoding must keep the bits themselves to tell them apart.
TEST(AccessBits, TheEightTrailerSettings) {
    const struct {
        std::uint8_t bits;
        TrailerAccess access;
        bool keyBIsData;
    } cases[] = {
        {0b000, {G::kNever, G::kKeyA, G::kKeyA, G::kNever, G::kKeyA, G::kKeyA}, true},
        {0b001, {G::kNever, G::kKeyA, G::kKeyA, G::kKeyA, G::kKeyA, G::kKeyA}, true},
        {0b010, {G::kNever, G::kNever, G::kKeyA, G::kNever, G::kKeyA, G::kNever}, true},
        {0b011, {G::kNever, G::kKeyB, G::kBoth, G::kKeyB, G::kNever, G::kKeyB}, false},
        {0b100, {G::kNever, G::kKeyB, G::kBoth, G::kNever, G::kNever, G::kKeyB}, false},
        {0b101, {G::kNever, G::kNever, G::kBoth, G::kKeyB, G::kNever, G::kNever}, false},
        {0b110, {G::kNever, G::kNever, G::kBoth, G::kNever, G::kNever, G::kNever}, false},
        {0b111, {G::kNever, G::kNever, G::kBoth, G::kNever, G::kNever, G::kNever}, false},
    };
    for (const auto& c : cases) {
        const TrailerAccess t = TrailerAccessFor(c.bits);
        const std::string name = BitsText(c.bits);
        EXPECT_EQ(t.keyARead, c.access.keyARead) << name;
        EXPECT_EQ(t.keyAWrite, c.access.keyAWrite) << name;
        EXPECT_EQ(t.accessRead, c.access.accessRead) << name;
        EXPECT_EQ(t.accessWrite, c.access.accessWrite) << name;
        EXPECT_EQ(t.keyBRead, c.access.keyBRead) << name;
        EXPECT_EQ(t.keyBWrite, c.access.keyBWrite) << name;
        EXPECT_EQ(t.KeyBIsData(), c.keyBIsData) << name;
    }
}

// The fixed rows pin the byte layout, which a round trip alone would miss if encoder and decoder
// shared the same mistake. In 7F0788 the trailer's 011 clears the top bit of the first byte, the
// inverted C2, and sets the top bit of both nibbles in the last byte, C3 and C2.
TEST(AccessBytes, KnownBytesDecodeAndEveryCombinationRoundTrips) {
    std::string error;
    const struct {
        const char* hex;
        AccessBits bits;
    } known[] = {
        {"FF0780", kFactoryAccess},         // the factory setting
        {"7F0788", Uniform(0b000, 0b011)},  // keys written with key B
        {"787788", AccessBits{{0b100, 0b100, 0b100, 0b011}}},
        {"0F00FF", Uniform(0b011, 0b011)},
    };
    for (const auto& k : known) {
        std::string reason;
        const auto bytes = ParseHexExact(k.hex, 3, &reason);
        ASSERT_TRUE(bytes);
        const AccessBytes access{(*bytes)[0], (*bytes)[1], (*bytes)[2]};
        const auto bits = DecodeAccessBytes(access, &error);
        ASSERT_TRUE(bits) << k.hex << ": " << error;
        EXPECT_EQ(*bits, k.bits) << k.hex;
        EXPECT_EQ(ToHex(EncodeAccessBits(k.bits)), k.hex);
    }
    // Four blocks of three bits give 8 * 8 * 8 * 8 = 4096 combinations. Bits 0 to 2 of the counter
    // go to block 0 and bits 9 to 11 to the trailer, so 512 yields 000, 000, 000, 001, the factory
    // setting.
    for (int value = 0; value < 4096; ++value) {
        AccessBits bits;
        for (int block = 0; block < 4; ++block) {
            bits.bits[static_cast<std::size_t>(block)] =
                static_cast<std::uint8_t>((value >> (3 * block)) & 7);
        }
        const auto back = DecodeAccessBytes(EncodeAccessBits(bits), &error);
        ASSERT_TRUE(back) << value;
        EXPECT_EQ(*back, bits) << value;
    }
}

// The access bytes hold each bit twice, once plain and once inverted, and decoding fails when the
// copies disagree. FF0781 changes the plain C2 of block 0 while its inverted copy still says 0. In
// 000000 both copies are 0 throughout, so all three bits of block 0 are named.
TEST(AccessBytes, MalformedBytesNameTheBitsWhoseCopyIsWrong) {
    const struct {
        AccessBytes bytes;
        const char* names;
    } cases[] = {
        {{0xFF, 0x07, 0x81}, "block 0: C2"},
        {{0xFF, 0x0F, 0x80}, "trailer: C3"},
        {{0x00, 0x00, 0x00}, "block 0: C1 C2 C3"},
        {{0xFE, 0x07, 0x80}, "block 0: C1"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(DecodeAccessBytes(c.bytes, &error)) << ToHex(c.bytes);
        EXPECT_NE(error.find(c.names), std::string::npos) << error;
        EXPECT_NE(error.find("malformed"), std::string::npos);
    }
}

// The verdict depends on the key in use as well as on the bits: 011 locks out a host holding key A
// but not one holding key B. With 100, key B can still write the keys, yet the access bytes are
// frozen. With 101 it is the other way round.
TEST(TrailerCheck, MalformedBytesAndLockOutsPerKeyType) {
    const struct {
        std::uint8_t trailerBits;
        KeyType used;
        const char* lockOut;  // null: none
    } cases[] = {
        {0b001, KeyType::kA, nullptr},  // factory: key A rewrites everything
        {0b001, KeyType::kB, "key B becomes readable data"},
        {0b011, KeyType::kA, "only key B can change the access bytes"},
        {0b011, KeyType::kB, nullptr},
        {0b000, KeyType::kA, "no key can ever change the access bytes again"},
        {0b100, KeyType::kB, "no key can ever change the access bytes again"},
        {0b101, KeyType::kB, "no key can change the keys any more"},
        {0b111, KeyType::kA, "no key can ever change the access bytes again"},
    };
    for (const auto& c : cases) {
        const TrailerVerdict verdict = CheckTrailer(TrailerWith(0, c.trailerBits), c.used);
        EXPECT_FALSE(verdict.malformed);
        if (c.lockOut == nullptr) {
            EXPECT_FALSE(verdict.lockOut) << BitsText(c.trailerBits) << ": " << *verdict.lockOut;
        } else {
            // Must be an ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(verdict.lockOut) << BitsText(c.trailerBits);
            EXPECT_NE(verdict.lockOut->find(c.lockOut), std::string::npos) << *verdict.lockOut;
        }
    }
    // Flips the plain C2 of block 0 in the last access byte, leaving its inverted copy alone.
    // Bytes that don't decode give no rights to judge, so malformed is set and lockOut stays
    // empty.
    Block bad = TrailerWith(0, 1);
    bad[8] ^= 0x01;
    const TrailerVerdict verdict = CheckTrailer(bad, KeyType::kA);
    ASSERT_TRUE(verdict.malformed);
    EXPECT_FALSE(verdict.lockOut);
}

}  // namespace
}  // namespace cardkit

// How rfcard shows the decoded rights.
namespace rfcard {
namespace {

TEST(AccessText, SaysWhoMayDoWhatAndWhenKeyBIsData) {
    const std::string text = AccessText({0xFF, 0x07, 0x80}, kFactoryAccess);
    EXPECT_NE(text.find("block 0  000  read A|B, write A|B, increment A|B, "
                        "decrement/transfer/restore A|B\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("trailer  001  key A: read never, write A; access bytes: read A, write A; "
                        "key B: read A, write A\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("key B can be read"), std::string::npos);
    const std::string json = AccessJson({0x7F, 0x07, 0x88}, AccessBits{{0, 0, 0, 3}}).Text();
    EXPECT_NE(json.find("\"trailer\":{\"bits\":\"011\",\"key_a_read\":\"never\",\"key_a_write\":"
                        "\"B\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"key_b_is_data\":false"), std::string::npos);
}

}  // namespace
}  // namespace rfcard
