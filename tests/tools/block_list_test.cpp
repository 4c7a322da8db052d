// SPDX-License-Identifier: MIT
// BlockList: block and sector numbers as runs, as rfcard's lines and rfencd's messages show them.
#include "tools/cardkit/text/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cardkit {
namespace {

TEST(BlockList, ConsecutiveNumbersBecomeRuns) {
    const struct {
        std::vector<int> blocks;
        std::string text;
    } cases[] = {
        {{5}, "5"},
        {{4, 5, 6, 9}, "4-6, 9"},
        {{0, 1, 3, 4, 63}, "0-1, 3-4, 63"},
        {{1, 2, 4, 5, 6, 7}, "1-2, 4-7"},
        {{7, 3, 4}, "7, 3-4"},  // kept in the order given
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockList(c.blocks), c.text);
        EXPECT_EQ(BlockList(c.blocks, "none"), c.text);
    }
}

TEST(BlockList, NoNumbersGiveTheTextForNone) {
    EXPECT_EQ(BlockList({}), "");
    EXPECT_EQ(BlockList({}, "none"), "none");
}

}  // namespace
}  // namespace cardkit
