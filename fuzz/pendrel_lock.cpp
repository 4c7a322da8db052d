// SPDX-License-Identifier: MIT
// cardLock and fakaKeyLock on every three-byte code, with exact three-byte buffers.
//
// Invariants: the result is 0 or 1; on 1 the output is untouched, and 1 comes exactly when a lock
// byte would pass 255; on 0 the lock bytes give the decoded values back (subtract the addends,
// put the nibbles back in place), so no two codes share lock bytes.
#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "include/pendrel.h"
#include "pendrel/lock_codes.h"

namespace {

using rfenc::fuzz::ExactBuffer;
using rfenc::pendrel::kLockAddends;
using rfenc::pendrel::kLockNibbleOrder;

constexpr std::uint8_t kUntouched = 0xEE;

std::uint8_t Bcd(std::uint8_t b) {
    return static_cast<std::uint8_t>(10 * (b >> 4) + (b & 0x0F));
}

void Check(std::int32_t (*convert)(std::int32_t, const std::uint8_t*, std::uint8_t*),
           const std::uint8_t* input, const std::array<std::uint8_t, 3>& decoded) {
    auto source = ExactBuffer(3, 0);
    std::memcpy(source.get(), input, 3);
    auto lock = ExactBuffer(3, kUntouched);
    const std::int32_t result = convert(0, source.get(), lock.get());
    FUZZ_CHECK(std::memcmp(source.get(), input, 3) == 0);

    std::array<unsigned, 6> nibbles{};
    for (std::size_t i = 0; i < 3; ++i) {
        nibbles[2 * i] = decoded[i] >> 4;
        nibbles[2 * i + 1] = decoded[i] & 0x0F;
    }
    bool overflows = false;
    for (std::size_t p = 0; p < 3; ++p) {
        const unsigned value =
            16 * nibbles[kLockNibbleOrder[2 * p]] + nibbles[kLockNibbleOrder[2 * p + 1]];
        overflows = overflows || value + kLockAddends[p] > 0xFF;
    }

    FUZZ_CHECK(result == (overflows ? 1 : 0));
    if (result != 0) {
        for (std::size_t i = 0; i < 3; ++i) {
            FUZZ_CHECK(lock[i] == kUntouched);
        }
        return;
    }
    std::array<unsigned, 6> back{};
    for (std::size_t p = 0; p < 3; ++p) {
        FUZZ_CHECK(lock[p] >= kLockAddends[p]);
        const unsigned value = lock[p] - kLockAddends[p];
        back[kLockNibbleOrder[2 * p]] = value >> 4;
        back[kLockNibbleOrder[2 * p + 1]] = value & 0x0F;
    }
    FUZZ_CHECK(back == nibbles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    Check(fakaKeyLock, data, {data[0], data[1], data[2]});
    Check(cardLock, data, {Bcd(data[0]), Bcd(data[1]), Bcd(data[2])});
    return 0;
}
