// SPDX-License-Identifier: MIT
// Operations on the card in the encoder's field. Each one tests the link, tests its buffer
// argument, runs one exchange and writes the caller's memory only on success.
#pragma once

#include <cstdint>

namespace rfenc::corvex {

std::int32_t DetectCard(std::uint32_t* serial);
std::int32_t LoadKey(std::uint8_t mode, std::uint8_t sector, const std::uint8_t* key);
std::int32_t LoadKeyHex(std::uint8_t mode, std::uint8_t sector, const char* keyText);
std::int32_t Authenticate(std::uint8_t mode, std::uint8_t sector);
std::int32_t ReadBlock(std::uint8_t block, std::uint8_t* blockData);
std::int32_t ReadBlockHex(std::uint8_t block, char* blockText);
std::int32_t WriteBlock(std::uint8_t block, const std::uint8_t* blockData);
std::int32_t WriteBlockHex(std::uint8_t block, const char* blockText);
std::int32_t HaltCard();
std::int32_t SelectCard(std::uint8_t* selectAnswer);

// The byte that names a sector and a key mode: sector in the high nibble, mode in the low one.
std::uint8_t SectorByte(std::uint8_t mode, std::uint8_t sector);

}  // namespace rfenc::corvex
