// SPDX-License-Identifier: MIT
#include "emulator/faults.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace rfenc::emu {
namespace {

// Turns fault lists into plans and checks what they do to one fixed four-byte reply. Plan parses
// the text, Apply runs the result under a chosen reply number with forms that leave visible marks,
// and the tests compare bytes and delay. A list that does not parse is recorded as a failure, and
// an empty plan stands in so the test can go on.
FaultPlan Plan(const std::string& text) {
    std::string error;
    auto plan = FaultPlan::Parse(text, &error);
    EXPECT_TRUE(plan) << text << ": " << error;
    return plan.value_or(FaultPlan{});
}

// Forms that mark what they did, to see that each hook runs only for its fault.
FaultForms MarkingForms() {
    FaultForms forms;
    forms.corrupt = [](Bytes& b) { b.back() = 0xCC; };
    // The value comes from the parsed fault, so "kind@2" shows the parser's default, 15, and
    // "kind=9@2" shows 9.
    forms.wrongKind = [](Bytes& b, const Fault& f) { b[0] = static_cast<std::uint8_t>(f.value); };
    return forms;
}

Reply Apply(const std::string& faultList, unsigned n) {
    Reply reply{{1, 2, 3, 4}, {}};
    Plan(faultList).Apply(n, reply, MarkingForms());
    return reply;
}

TEST(FaultPlan, ParsesTheDocumentedExample) {
    auto plan = Plan("drop@3,corrupt@5,truncate@2,delay=300@4,kind@6,stray@7");
    ASSERT_EQ(plan.Faults().size(), 6u);
    EXPECT_EQ(plan.Faults()[3].type, FaultType::kDelay);
    EXPECT_EQ(plan.Faults()[3].value, 300);
    EXPECT_EQ(plan.Faults()[3].reply, 4u);
    EXPECT_TRUE(Plan("").Empty());
}

TEST(FaultPlan, RejectsBadItemsWithAReason) {
    for (const char* bad : {"drop", "drop@0", "drop@x", "boom@1", "drop=1@1", "delay=-5@1",
                            "delay=abc@2", "truncate=1@"}) {
        // Declared inside the loop, so a message left by one item cannot pass for the next.
        std::string error;
        EXPECT_FALSE(FaultPlan::Parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

struct FaultCase {
    const char* faultList;
    Bytes bytes;
    int delayMs;
};

class EachFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EachFault, ChangesExactlyWhatItSays) {
    const FaultCase& c = GetParam();
    Reply hit = Apply(c.faultList, 2);
    EXPECT_EQ(hit.bytes, c.bytes);
    EXPECT_EQ(hit.delay.count(), c.delayMs);
    // The lists name reply 2, so reply 3 must come through unchanged.
    Reply other = Apply(c.faultList, 3);
    EXPECT_EQ(other.bytes, (Bytes{1, 2, 3, 4})) << "other replies are untouched";
    EXPECT_EQ(other.delay.count(), 0);
}

// Truncate removes one byte unless told otherwise: "truncate=3" leaves {1} of four, and 9, more
// than there are, leaves none. The last case puts two faults on the same reply, and both must take
// effect.
INSTANTIATE_TEST_SUITE_P(
    Faults, EachFault,
    ::testing::Values(FaultCase{"drop@2", {}, 0}, FaultCase{"corrupt@2", {1, 2, 3, 0xCC}, 0},
                      FaultCase{"truncate@2", {1, 2, 3}, 0}, FaultCase{"truncate=3@2", {1}, 0},
                      FaultCase{"truncate=9@2", {}, 0}, FaultCase{"delay=250@2", {1, 2, 3, 4}, 250},
                      FaultCase{"delay@2", {1, 2, 3, 4}, 300},
                      FaultCase{"kind@2", {15, 2, 3, 4}, 0}, FaultCase{"kind=9@2", {9, 2, 3, 4}, 0},
                      FaultCase{"stray@2", {0xEE, 0xEE, 1, 2, 3, 4}, 0},
                      FaultCase{"stray=1@2", {0xEE, 1, 2, 3, 4}, 0},
                      FaultCase{"delay=10@2,truncate@2", {1, 2, 3}, 10}),
    [](const ::testing::TestParamInfo<FaultCase>& caseInfo) {
        // GoogleTest accepts only letters, digits and underscores here, so "truncate=3@2" becomes
        // "truncate_3_2".
        std::string name = caseInfo.param.faultList;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    });

TEST(FaultPlan, StarAppliesToEveryReply) {
    for (unsigned n : {1u, 2u, 50u}) {
        EXPECT_EQ(Apply("truncate@*", n).bytes, (Bytes{1, 2, 3}));
    }
}

}  // namespace
}  // namespace rfenc::emu
