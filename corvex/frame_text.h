// SPDX-License-Identifier: MIT
// How corvex frames read in the wire trace: the bytes as they went over the line, with the secret
// ones masked, then what they say:
//   10 83 81 | code 1 (detect card)
//   10 93 84 B1 30 ****** | code 4 (load key) payload 10****** check ****** (key bytes masked)
// Secret are the key of a load-key command, the keys in a sector trailer written or read, and the
// check digits computed over them. Pure: no I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rfenc::corvex {

// Which bytes of a command frame (as sent) are secret.
std::vector<bool> CommandSecrets(std::span<const std::uint8_t> frame);

// True when the command frame reads a sector trailer, so its reply holds keys.
bool ReadsSectorTrailer(std::span<const std::uint8_t> frame);

// Which bytes of a reply frame (marker, length, kind, body as received) are secret; with
// `holdsTrailer` its data and check digits are.
std::vector<bool> ReplySecrets(std::span<const std::uint8_t> reply, bool holdsTrailer);

std::string DescribeCommand(std::span<const std::uint8_t> frame);
std::string DescribeReply(std::span<const std::uint8_t> reply, bool holdsTrailer);

}  // namespace rfenc::corvex
