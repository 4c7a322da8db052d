// SPDX-License-Identifier: MIT
// How USB encoder requests and replies read in the wire trace: their bytes, with the secret ones
// masked, and what the request asks:
//   00 82 00 00 82 | card
//   00 80 08 00 88 00 01 ****** | load key (key bytes masked)
// Secret are the key in the body of a key load (opcodes 0x80 and 0x81), the keys in a sector
// trailer written or read, and the body sums computed over them. Pure: no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rfenc::pendrel {

std::vector<bool> RequestSecrets(std::span<const std::uint8_t> request);

// True when the request reads a sector trailer, so its reply holds keys.
bool ReadsSectorTrailer(std::span<const std::uint8_t> request);

// The reply's secret bytes: with `holdsTrailer` a block reply's key bytes and its sum (every
// byte of a reply of any other size, whose layout is unknown).
std::vector<bool> ReplySecrets(std::span<const std::uint8_t> reply, bool holdsTrailer);

std::string DescribeRequest(std::span<const std::uint8_t> request);
std::string DescribeReply(std::span<const std::uint8_t> reply, bool holdsTrailer);

}  // namespace rfenc::pendrel
