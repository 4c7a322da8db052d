// SPDX-License-Identifier: MIT
#include "tools/cardkit/card/access_bits.h"

#include <vector>

#include "tools/cardkit/text/hex.h"

namespace cardkit {

namespace {

using G = Grant;

// Indexed by 4*C1 + 2*C2 + C3.
constexpr std::array<DataBlockAccess, 8> kDataAccess{{
    {G::kBoth, G::kBoth, G::kBoth, G::kBoth},      // 000 factory setting
    {G::kBoth, G::kNever, G::kNever, G::kBoth},    // 001 value block, decrement only
    {G::kBoth, G::kNever, G::kNever, G::kNever},   // 010 read only
    {G::kKeyB, G::kKeyB, G::kNever, G::kNever},    // 011
    {G::kBoth, G::kKeyB, G::kNever, G::kNever},    // 100
    {G::kKeyB, G::kNever, G::kNever, G::kNever},   // 101
    {G::kBoth, G::kKeyB, G::kKeyB, G::kBoth},      // 110 value block
    {G::kNever, G::kNever, G::kNever, G::kNever},  // 111 closed
}};

// Key A read, key A write, access read, access write, key B read, key B write.
constexpr std::array<TrailerAccess, 8> kTrailerAccess{{
    {G::kNever, G::kKeyA, G::kKeyA, G::kNever, G::kKeyA, G::kKeyA},     // 000
    {G::kNever, G::kKeyA, G::kKeyA, G::kKeyA, G::kKeyA, G::kKeyA},      // 001 factory setting
    {G::kNever, G::kNever, G::kKeyA, G::kNever, G::kKeyA, G::kNever},   // 010
    {G::kNever, G::kKeyB, G::kBoth, G::kKeyB, G::kNever, G::kKeyB},     // 011
    {G::kNever, G::kKeyB, G::kBoth, G::kNever, G::kNever, G::kKeyB},    // 100
    {G::kNever, G::kNever, G::kBoth, G::kKeyB, G::kNever, G::kNever},   // 101
    {G::kNever, G::kNever, G::kBoth, G::kNever, G::kNever, G::kNever},  // 110
    {G::kNever, G::kNever, G::kBoth, G::kNever, G::kNever, G::kNever},  // 111
}};

constexpr std::uint8_t Bit(std::uint8_t nibble, int block) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(nibble) >> block) & 1u);
}

std::string KeyName(KeyType type) {
    return type == KeyType::kA ? "key A" : "key B";
}

}  // namespace

const char* GrantText(Grant grant) {
    switch (grant) {
        case Grant::kNever:
            return "never";
        case Grant::kKeyA:
            return "A";
        case Grant::kKeyB:
            return "B";
        case Grant::kBoth:
            return "A|B";
    }
    return "?";
}

bool Allows(Grant grant, KeyType type) {
    return grant == Grant::kBoth || (grant == Grant::kKeyA && type == KeyType::kA) ||
           (grant == Grant::kKeyB && type == KeyType::kB);
}

DataBlockAccess DataAccessFor(std::uint8_t bits) {
    return kDataAccess[bits & 7u];
}

TrailerAccess TrailerAccessFor(std::uint8_t bits) {
    return kTrailerAccess[bits & 7u];
}

std::optional<AccessBits> DecodeAccessBytes(const AccessBytes& bytes, std::string* error) {
    const std::uint8_t c1 = bytes[1] >> 4, notC1 = bytes[0] & 0x0F;
    const std::uint8_t c2 = bytes[2] & 0x0F, notC2 = bytes[0] >> 4;
    const std::uint8_t c3 = bytes[2] >> 4, notC3 = bytes[1] & 0x0F;
    std::vector<std::string> wrong;
    for (int block = 0; block < kBlocksPerSector; ++block) {
        std::string bitsWrong;
        if (Bit(c1, block) == Bit(notC1, block)) {
            bitsWrong += " C1";
        }
        if (Bit(c2, block) == Bit(notC2, block)) {
            bitsWrong += " C2";
        }
        if (Bit(c3, block) == Bit(notC3, block)) {
            bitsWrong += " C3";
        }
        if (!bitsWrong.empty()) {
            wrong.push_back(
                (block == 3 ? std::string("trailer") : "block " + std::to_string(block)) + ":" +
                bitsWrong);
        }
    }
    if (!wrong.empty()) {
        std::string list;
        for (const auto& w : wrong) {
            list += (list.empty() ? "" : "; ") + w;
        }
        *error = "access bytes " + ToHex(bytes) +
                 " are malformed: the inverted copy does not match the bit (" + list +
                 "); a card given them makes the sector unusable for good";
        return std::nullopt;
    }
    AccessBits bits;
    for (int block = 0; block < kBlocksPerSector; ++block) {
        bits.bits[static_cast<std::size_t>(block)] =
            static_cast<std::uint8_t>(Bit(c1, block) << 2 | Bit(c2, block) << 1 | Bit(c3, block));
    }
    return bits;
}

AccessBytes EncodeAccessBits(const AccessBits& bits) {
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int block = 0; block < kBlocksPerSector; ++block) {
        const std::uint8_t b = bits.bits[static_cast<std::size_t>(block)];
        c1 |= static_cast<std::uint8_t>(((b >> 2) & 1u) << block);
        c2 |= static_cast<std::uint8_t>(((b >> 1) & 1u) << block);
        c3 |= static_cast<std::uint8_t>((b & 1u) << block);
    }
    const auto inverted = [](std::uint8_t nibble) {
        return static_cast<std::uint8_t>(~nibble & 0x0F);
    };
    return {static_cast<std::uint8_t>(inverted(c2) << 4 | inverted(c1)),
            static_cast<std::uint8_t>(c1 << 4 | inverted(c3)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

AccessBytes AccessBytesOf(const Block& trailer) {
    return {trailer[kAccessOffset], trailer[kAccessOffset + 1], trailer[kAccessOffset + 2]};
}

std::string BitsText(std::uint8_t bits) {
    return {static_cast<char>('0' + ((bits >> 2) & 1)), static_cast<char>('0' + ((bits >> 1) & 1)),
            static_cast<char>('0' + (bits & 1))};
}

TrailerVerdict CheckTrailer(const Block& trailer, KeyType usedType) {
    TrailerVerdict verdict;
    std::string error;
    const auto bits = DecodeAccessBytes(AccessBytesOf(trailer), &error);
    if (!bits) {
        verdict.malformed = error;
        return verdict;
    }
    const TrailerAccess t = TrailerAccessFor(bits->bits[3]);
    std::vector<std::string> lost;
    if (usedType == KeyType::kB && t.KeyBIsData()) {
        lost.push_back("key B becomes readable data and the card refuses it for authentication");
    }
    if (t.accessWrite == Grant::kNever) {
        lost.push_back("no key can ever change the access bytes again");
    } else if (!Allows(t.accessWrite, usedType)) {
        lost.push_back(std::string("only key ") + GrantText(t.accessWrite) +
                       " can change the access bytes");
    }
    if (t.keyAWrite == Grant::kNever) {
        lost.push_back("no key can change the keys any more");
    } else if (!Allows(t.keyAWrite, usedType) || !Allows(t.keyBWrite, usedType)) {
        lost.push_back(std::string("only key ") + GrantText(t.keyAWrite) + " can change the keys");
    }
    if (!lost.empty()) {
        std::string list;
        for (const auto& l : lost) {
            list += (list.empty() ? "" : "; ") + l;
        }
        verdict.lockOut = "after this trailer (access bits trailer " + BitsText(bits->bits[3]) +
                          ") " + KeyName(usedType) + " can no longer rewrite the trailer: " + list;
    }
    return verdict;
}

}  // namespace cardkit
