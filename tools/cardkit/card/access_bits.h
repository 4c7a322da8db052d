// SPDX-License-Identifier: MIT
// Access conditions of a sector: bytes 6 to 8 of its trailer hold three bits (C1 C2 C3) for each
// of the sector's four blocks, each bit also stored inverted. The card grants each operation on a
// block to key A, key B, both or neither according to those bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/cardkit/card/geometry.h"

namespace cardkit {

using AccessBytes = std::array<std::uint8_t, 3>;  // trailer bytes 6, 7, 8

// The three bits of each block, C1 C2 C3 as the value 4*C1 + 2*C2 + C3; index 3 is the trailer.
struct AccessBits {
    std::array<std::uint8_t, kBlocksPerSector> bits{};
    bool operator==(const AccessBits&) const = default;
};

// The factory setting: data blocks 000, trailer 001 (bytes FF 07 80).
inline constexpr AccessBits kFactoryAccess{{0, 0, 0, 1}};

// Which key may do something.
enum class Grant { kNever, kKeyA, kKeyB, kBoth };

const char* GrantText(Grant grant);  // "never", "A", "B", "A|B"
bool Allows(Grant grant, KeyType type);

struct DataBlockAccess {
    Grant read, write, increment, decrement;  // decrement also covers transfer and restore
};

struct TrailerAccess {
    Grant keyARead, keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite;
    // Where key B can be read it is plain data: the card refuses it for authentication.
    bool KeyBIsData() const { return keyBRead != Grant::kNever; }
};

// The rights of one setting, as the card grants them (the key B column as it stands).
DataBlockAccess DataAccessFor(std::uint8_t bits);
TrailerAccess TrailerAccessFor(std::uint8_t bits);

// Decodes the three access bytes; nothing (and which block's copy is wrong in *error) when an
// inverted copy does not match.
std::optional<AccessBits> DecodeAccessBytes(const AccessBytes& bytes, std::string* error);
AccessBytes EncodeAccessBits(const AccessBits& bits);
AccessBytes AccessBytesOf(const Block& trailer);

// "001" for the value 1.
std::string BitsText(std::uint8_t bits);

// The checks before a trailer is written: malformed access bytes are never written; a trailer
// after which `usedType` could no longer rewrite the trailer (keys and access bytes) needs the
// user's explicit consent.
struct TrailerVerdict {
    std::optional<std::string> malformed;  // why the access bytes are malformed
    std::optional<std::string> lockOut;    // what the user would lose
};
TrailerVerdict CheckTrailer(const Block& trailer, KeyType usedType);

}  // namespace cardkit
