// SPDX-License-Identifier: MIT
// rfcard --trace: where the trace goes, and which argument after it is its file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/rfcard/commands/command_table.h"

namespace rfcard {
namespace {

struct TraceCase {
    std::vector<std::string> args;
    std::optional<std::string> trace;  // nothing: a parse error
    std::string command;
    std::optional<std::string> file;  // the argument of dump, when it is dump
};

class TraceOptionParsing : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceOptionParsing, TakesAFileOnlyAfterAnEqualsSign) {
    const TraceCase& c = GetParam();
    const ParseOutcome parsed = ParseCommandLine(c.args);
    if (!c.trace) {
        EXPECT_FALSE(parsed.line);
        return;
    }
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->trace, c.trace);
    EXPECT_EQ(parsed.line->CommandName(), c.command);
    if (c.file) {
        EXPECT_EQ(parsed.line->file, *c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceOptionParsing,
    ::testing::Values(TraceCase{{"--trace", "card"}, "stderr", "card", {}},
                      TraceCase{{"--trace=trace.log", "card"}, "trace.log", "card", {}},
                      // A word after a bare --trace is never its file, whatever it looks like.
                      TraceCase{{"--trace", "trace.log", "card"}, std::nullopt, "", {}},
                      TraceCase{{"--trace", "mytrace", "card"}, std::nullopt, "", {}},
                      TraceCase{{"--trace", "--json", "card"}, "stderr", "card", {}},
                      TraceCase{{"card", "--trace", "/tmp/t"}, std::nullopt, "", {}},
                      TraceCase{{"card", "--trace"}, "stderr", "card", {}},
                      TraceCase{{"read", "--trace", "4"}, "stderr", "read", {}},
                      TraceCase{{"--trace=plain", "read", "4"}, "plain", "read", {}},
                      TraceCase{{"--trace=", "card"}, std::nullopt, "", {}},
                      TraceCase{{"dump", "--trace", "x.bin"}, "stderr", "dump", "x.bin"},
                      TraceCase{{"--trace", "dump", "x.bin"}, "stderr", "dump", "x.bin"}),
    [](const ::testing::TestParamInfo<TraceCase>& param) { return std::to_string(param.index); });

TEST(TraceOption, AWordMeantAsTheFileIsNamedInTheError) {
    const ParseOutcome parsed = ParseCommandLine({"card", "--trace", "/tmp/t"});
    ASSERT_FALSE(parsed.line);
    EXPECT_NE(parsed.error.find("a trace file is named as --trace=/tmp/t"), std::string::npos)
        << parsed.error;
}

TEST(TraceOption, OffUnlessAsked) {
    const ParseOutcome parsed = ParseCommandLine({"card"});
    ASSERT_TRUE(parsed.line);
    EXPECT_FALSE(parsed.line->trace);
}

TEST(DoctorCommands, TakeNoArguments) {
    for (const char* name : {"doctor", "devices"}) {
        const ParseOutcome parsed = ParseCommandLine({name});
        ASSERT_TRUE(parsed.line) << name;
        EXPECT_EQ(parsed.line->CommandName(), name);
        EXPECT_FALSE(ParseCommandLine({name, "extra"}).line) << name;
    }
}

}  // namespace
}  // namespace rfcard
