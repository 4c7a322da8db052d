// SPDX-License-Identifier: MIT
// A stub corvex export table over an in-memory card, with the library's own argument checks
// (-2 for a zero byte where corvex refuses one) and scriptable refusals. No library is loaded.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/library/exports.h"

namespace cardkit::test {

struct StubCard {
    CardImage image{};
    Key sectorKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // every sector's key A
    bool present = true;
    std::optional<int> authenticated;  // sector
    std::optional<Key> loaded;
    std::set<int> refuseAuthSectors;    // rf_authentication gives -1
    std::set<int> refuseReadBlocks;     // rf_read gives -1
    int cardCallsBeforeVanishing = -1;  // >= 0: card goes after that many rf_card
    std::vector<std::string> calls;     // "rf_card", "rf_load_key 1", ...
    std::vector<int> writes;            // blocks written, in order
    // Calls that fail once each with -1, named as in `calls` ("read 4", "auth 1 mode 0",
    // "rf_card", "load 2 mode 0", "write 5"); the first matching call uses the entry up.
    std::multiset<std::string> failOnce;
    std::set<std::string> failAlways;   // likewise, every time
    std::set<int> corruptWrites;        // blocks whose writes store other data than given
    std::multiset<int> answerLostOnce;  // writes that are done but answered with -1, once each
    int cardAfterCalls = 0;             // rf_card finds no card for this many calls first
    std::array<Key, kSectors> keyB{};   // key B of each sector (key A: sectorKey)
    bool keyBSet = false;
    bool trailerKeys = false;  // key A is the one in each trailer of `image`, not sectorKey
};

// The card the stubs work on; reset by each test.
StubCard& Card();
CorvexExports StubCorvexExports();

}  // namespace cardkit::test
