// SPDX-License-Identifier: MIT
#include "pendrel/lock_codes.h"

#include "include/pendrel.h"

namespace rfenc::pendrel {

namespace {

// Turns three-byte codes into three lock bytes for the two exported calls, which differ only in
// whether the source is decoded as BCD first. Both pass their three values to ConvertLock, which
// picks nibbles by the order table, adds the addends and either stores all three bytes or refuses.
// The checks here run at compile time, so a table that repeats an index or moves nothing does not
// build.
constexpr bool IsShuffle(const std::array<std::uint8_t, 6>& order) {
    bool identity = true;
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::size_t uses = 0;
        for (std::uint8_t entry : order) {
            uses += entry == i ? 1 : 0;
        }
        identity = identity && order[i] == i;
        // Six entries using each of 0 to 5 once leave none above 5, so Nibble stays inside the
        // three values.
        if (uses != 1) {
            return false;
        }
    }
    return !identity;
}
static_assert(IsShuffle(kLockNibbleOrder), "every nibble is used once, and moved");
static_assert(kLockAddends[0] != 0 && kLockAddends[1] != 0 && kLockAddends[2] != 0);

std::uint8_t Nibble(const LockCode& decoded, std::size_t index) {
    const std::uint8_t value = decoded[index / 2];
    return index % 2 == 0 ? static_cast<std::uint8_t>(value >> 4)
                          : static_cast<std::uint8_t>(value & 0x0F);
}

}  // namespace

std::uint8_t DecodeBcd(std::uint8_t bcd) {
    return static_cast<std::uint8_t>(10 * (bcd >> 4) + (bcd & 0x0F));
}

std::int32_t ConvertLock(const LockCode& decoded, std::uint8_t* lockBytes) {
    // Every sum is checked before any byte is stored, so a refusal leaves the output untouched.
    std::array<unsigned, 3> sums{};
    for (std::size_t position = 0; position < sums.size(); ++position) {
        const unsigned high = Nibble(decoded, kLockNibbleOrder[2 * position]);
        const unsigned low = Nibble(decoded, kLockNibbleOrder[2 * position + 1]);
        // Values 12, 34, 56 are 0x0C, 0x22, 0x38; position 0 takes nibbles 3 and 0, giving 0x20 +
        // 0x15 = 0x35.
        sums[position] = 16 * high + low + kLockAddends[position];
        if (sums[position] > 0xFF) {
            return kLockRefused;
        }
    }
    for (std::size_t position = 0; position < sums.size(); ++position) {
        lockBytes[position] = static_cast<std::uint8_t>(sums[position]);
    }
    return kLockConverted;
}

}  // namespace rfenc::pendrel

extern "C" {

// A null pointer is refused like a code that does not convert: nothing is read or written.
int32_t PENDREL_CALL cardLock(int32_t /*unused*/, const uint8_t* source, uint8_t* lockBytes) {
    using rfenc::pendrel::DecodeBcd;
    if (source == nullptr || lockBytes == nullptr) {
        return rfenc::pendrel::kLockRefused;
    }
    return rfenc::pendrel::ConvertLock(
        {DecodeBcd(source[0]), DecodeBcd(source[1]), DecodeBcd(source[2])}, lockBytes);
}

// Takes the source bytes as they are: 0x12 counts as 18 here, but as 12 in cardLock.
int32_t PENDREL_CALL fakaKeyLock(int32_t /*unused*/, const uint8_t* source, uint8_t* lockBytes) {
    if (source == nullptr || lockBytes == nullptr) {
        return rfenc::pendrel::kLockRefused;
    }
    return rfenc::pendrel::ConvertLock({source[0], source[1], source[2]}, lockBytes);
}

}  // extern "C"
