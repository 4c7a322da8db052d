// SPDX-License-Identifier: MIT
// rfcard --trace: where the trace goes, and which argument after it is its file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/rfcard/cli/command_line.h"

namespace rfcard {
namespace {

struct TraceCase {
    std::vector<std::string> args;
    std::optional<std::string> trace;  // nothing: a parse error
    Command command;
};

class TraceOptionParsing : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceOptionParsing, TakesAFileOnlyWhenTheArgumentCanBeNothingElse) {
    const TraceCase& c = GetParam();
    const ParseOutcome parsed = ParseCommandLine(c.args);
    if (!c.trace) {
        EXPECT_FALSE(parsed.line);
        return;
    }
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->trace, c.trace);
    EXPECT_EQ(parsed.line->command, c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceOptionParsing,
    ::testing::Values(TraceCase{{"--trace", "card"}, "stderr", Command::kCard},
                      TraceCase{{"--trace", "trace.log", "card"}, "trace.log", Command::kCard},
                      TraceCase{{"--trace", "mytrace", "card"}, "mytrace", Command::kCard},
                      TraceCase{{"--trace", "--json", "card"}, "stderr", Command::kCard},
                      TraceCase{{"card", "--trace", "/tmp/t"}, "/tmp/t", Command::kCard},
                      TraceCase{{"card", "--trace"}, "stderr", Command::kCard},
                      TraceCase{{"read", "--trace", "4"}, "stderr", Command::kRead},
                      TraceCase{{"--trace=plain", "read", "4"}, "plain", Command::kRead},
                      TraceCase{{"--trace=", "card"}, std::nullopt, Command::kNone},
                      TraceCase{{"dump", "--trace", "card.bin"}, std::nullopt, Command::kNone}));

TEST(TraceOption, OffUnlessAsked) {
    const ParseOutcome parsed = ParseCommandLine({"card"});
    ASSERT_TRUE(parsed.line);
    EXPECT_FALSE(parsed.line->trace);
}

TEST(DoctorCommands, TakeNoArguments) {
    for (const char* name : {"doctor", "devices"}) {
        const ParseOutcome parsed = ParseCommandLine({name});
        ASSERT_TRUE(parsed.line) << name;
        EXPECT_EQ(CommandName(parsed.line->command), std::string(name));
        EXPECT_FALSE(ParseCommandLine({name, "extra"}).line) << name;
    }
}

}  // namespace
}  // namespace rfcard
