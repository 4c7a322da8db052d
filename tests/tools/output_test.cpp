// SPDX-License-Identifier: MIT
#include "tools/rfcard/cli/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tools/cardkit/card/dump_formats.h"
#include "tools/cardkit/library/encoder_status.h"
#include "tools/rfcard/cli/json.h"
#include "tools/rfcard/cli/progress.h"
#include "tools/rfcard/commands/command_table.h"

namespace rfcard {
namespace {

// Checks what the tool prints: JSON written and read back, the decoded encoder status, text
// results and the progress bar. Output gets two string streams, so a test can tell stdout from
// stderr. Results are collected through Fields or Line and errors through Fail or FailCall, whose
// exit code is passed on to Finish; in JSON mode one object is then on stdout. JsonQuote and
// ParseJson are also tested as a pair, because file names that are not UTF-8 must survive the
// round trip.
TEST(Json, StringsAreEscaped) {
    EXPECT_EQ(JsonQuote("plain"), "\"plain\"");
    EXPECT_EQ(JsonQuote("a\"b\\c\nd\te"), "\"a\\\"b\\\\c\\nd\\te\"");
    EXPECT_EQ(JsonQuote(std::string("\x01", 1)), "\"\\u0001\"");
    EXPECT_EQ(JsonQuote("/tmp/\xC3\xA9.bin"), "\"/tmp/\xC3\xA9.bin\"");  // UTF-8 passes through
}

// Reads a JSON string literal the way a consumer of rfcard's output recovers a file name: the
// \udcXX escapes give their byte back, the rest is ordinary JSON.
std::string ReadBack(const std::string& quoted) {
    std::string text;
    std::string pending = "\"";
    const auto flush = [&] {
        text += nlohmann::json::parse(pending + "\"").get<std::string>();
        pending = "\"";
    };
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted.compare(i, 4, "\\udc") == 0 && i + 6 <= quoted.size()) {
            flush();
            text += static_cast<char>(std::stoi(quoted.substr(i + 4, 2), nullptr, 16));
            i += 5;
            continue;
        }
        pending += quoted[i];
    }
    flush();
    return text;
}

TEST(Json, BytesThatAreNoUtf8AreEscapedAndReadBackAsTheSameBytes) {
    const struct {
        std::string text;
        const char* quoted;
    } cases[] = {
        {"caf\xE9.bin", "\"caf\\udce9.bin\""},                     // Latin-1 name
        {"\xC3", "\"\\udcc3\""},                                   // cut short
        {"\xC0\xAF", "\"\\udcc0\\udcaf\""},                        // overlong '/'
        {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate in UTF-8
        {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // above U+10FFFF
        {"\xF0\x9F\x92\xB3", "\"\xF0\x9F\x92\xB3\""},              // valid 4-byte UTF-8
        {"\x7F", "\"\\u007f\""},
    };
    for (const auto& c : cases) {
        const std::string quoted = JsonQuote(c.text);
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_EQ(ReadBack(quoted), c.text) << quoted;
    }
}

// Dump files are read with nlohmann-json: its values, a bound on nesting, and errors that say
// where the text went wrong without quoting it.
TEST(JsonRead, ValuesNestingAndErrors) {
    std::string error;
    const std::string block = "00112233445566778899AABBCCDDEEFF";
    const auto dump = DecodeDump(" {\"blocks\": {\"4\": \"" + block +
                                     "\"}, \"Created\": [1, -2.5e3, true, false, null], "
                                     "\"Card\": {\"UID\": \"a1b2c3d4\"}, \"x\": \"\\u00e9\"} ",
                                 DumpFormat::kJson, "d.json", &error);
    ASSERT_TRUE(dump) << error;
    EXPECT_TRUE(dump->present[4]);
    EXPECT_EQ(dump->serial, (std::array<std::uint8_t, 4>{0xA1, 0xB2, 0xC3, 0xD4}));
    const struct {
        std::string text;
        const char* error;
    } bad[] = {
        {"", "d.json is not JSON: not valid JSON at byte 1"},
        {"{\"a\" 1}", "not valid JSON at byte 6"},
        {"[1,]", "not valid JSON at byte 4"},
        {"\"a\tb\"", "not valid JSON"},
        {"{} x", "not valid JSON at byte 4"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
        {"\"\\q\"", "not valid JSON"},
        {"{\"blocks\": {}, \"n\": 1e999}", "not JSON"},
        {"{\"blocks\": {}, \"k\": \"A0A1A2A3A4A5\" x}", "not valid JSON at byte"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(DecodeDump(b.text, DumpFormat::kJson, "d.json", &error)) << b.text;
        EXPECT_NE(error.find(b.error), std::string::npos) << b.text << ": " << error;
        EXPECT_EQ(error.find("A0A1A2"), std::string::npos) << error;  // the text is not quoted
    }
}

TEST(EncoderStatusText, FirmwareAndClockAreDecoded) {
    // The ten digits are read in pairs: firmware 12, month 10, day 09, hour 14, minute 35. The
    // firmware pair is taken as hex, hence 0x12. There is no year.
    const auto status = DecodeStatus("1210091435");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->firmware, 0x12);
    EXPECT_EQ(status->ClockText(), "10-09 14:35");
    std::tm when{};
    when.tm_year = 125;
    // tm_mon counts from 0, so 9 is October and agrees with the month 10 in the status text.
    when.tm_mon = 9;
    when.tm_mday = 9;
    when.tm_hour = 14;
    when.tm_min = 36;
    // With -1 mktime works out daylight saving itself; a fixed value could move the time by an
    // hour and break the match.
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    // The encoder shows 14:35 and the computer 14:36, a difference that is tolerated; an hour is
    // not.
    EXPECT_TRUE(ClockMatches(*status, t));  // set the minute before
    EXPECT_FALSE(ClockMatches(*status, t + 3600));
    // Nibbles 10-15 show as ':' to '?': valid status text, but no date.
    const auto odd = DecodeStatus("12?0091435");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->ClockValid());
    EXPECT_FALSE(ClockMatches(*odd, t));
    EXPECT_FALSE(DecodeStatus("12100914"));
    // Ten characters, but letters are not how this text writes the values above 9, so it is
    // refused outright, unlike the '?' above.
    EXPECT_FALSE(DecodeStatus("12100914AB"));
}

TEST(OutputJson, NotesAndUsageErrors) {
    std::ostringstream out, err;
    Output output(true, out, err, "dump");
    // Report is kept in JSON mode and ends up in "notes", while stderr stays empty.
    output.Report("block 4: done on retry 1");
    output.Finish(0);
    EXPECT_EQ(out.str(),
              "{\"command\":\"dump\",\"ok\":true,\"exit_code\":0,"
              "\"notes\":[\"block 4: done on retry 1\"]}\n");
    EXPECT_EQ(err.str(), "");

    // --json counts before or after the command, even when parsing fails. An unknown command is
    // reported under the name of the program.
    const struct {
        std::vector<std::string> args;
        const char* json;
    } cases[] = {
        {{"--json", "read", "64"}, "{\"command\":\"read\",\"ok\":false,\"exit_code\":1,"},
        {{"frob", "--json"}, "{\"command\":\"rfcard\",\"ok\":false,\"exit_code\":1,"},
    };
    for (const auto& c : cases) {
        std::ostringstream o, e;
        const ParseOutcome parsed = ParseCommandLine(c.args);
        ASSERT_FALSE(parsed.line);
        ReportUsageError(parsed, o, e);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(o.str().rfind(c.json, 0), 0u) << o.str();
        EXPECT_NE(o.str().find("\"error\":{\"message\":"), std::string::npos);
        EXPECT_EQ(e.str(), "");
    }
    std::ostringstream o, e;
    ReportUsageError(ParseCommandLine({"read", "64", "--", "--json"}), o, e);
    EXPECT_EQ(o.str(), "");  // after "--" it is no option
    EXPECT_NE(e.str().find("rfcard: "), std::string::npos);
}

TEST(Json, ObjectKeepsFieldOrderAndTypes) {
    JsonObject inner;
    inner.Add("x", 1);
    JsonObject o;
    // Fields come out in the order they were added. The C++ type selects the JSON form, so -2 and
    // false are not quoted, and an empty vector gives [] instead of leaving the field out.
    o.Add("s", "v")
        .Add("n", std::int64_t{-2})
        .Add("b", false)
        .Add("list", std::vector<int>{1, 2})
        .Add("empty", std::vector<int>{})
        .AddStrings("blocks", {"AB", ""})
        .Add("o", inner)
        .AddNull("z");
    EXPECT_EQ(o.Text(),
              "{\"s\":\"v\",\"n\":-2,\"b\":false,\"list\":[1,2],\"empty\":[],"
              "\"blocks\":[\"AB\",null],\"o\":{\"x\":1},\"z\":null}");
}

TEST(OutputJson, OneObjectWithResultFieldsAndTheFirstError) {
    std::ostringstream out, err;
    Output output(true, out, err, "read");
    // Line and Note are meant for people and are dropped in JSON mode.
    output.Line("not in json");
    output.Note("nor this");
    output.Fields().Add("block", 4);
    const int code =
        output.FailCall(LibraryKind::kCorvex, Outcome::Failed(Step::kAuthenticate, -1));
    // The first error stays in the object, and the 7 given here does not replace the code handed
    // to Finish.
    output.Fail(7, "later failure is not the error shown");
    EXPECT_EQ(output.Finish(code), 4);
    EXPECT_EQ(out.str(),
              "{\"command\":\"read\",\"ok\":false,\"exit_code\":4,\"block\":4,"
              "\"error\":{\"message\":\"authentication failed (wrong key, or no valid answer)\","
              "\"export\":\"rf_authentication\",\"result\":-1}}\n");
    EXPECT_EQ(err.str(), "");
}

TEST(OutputText, ResultsOnStdoutErrorsOnStderr) {
    std::ostringstream out, err;
    Output output(false, out, err, "card");
    // Fields is the JSON side of a result; in text mode it prints nothing, so a command can fill
    // both.
    output.Fields().Add("serial", "hidden in text mode");
    output.Line("card serial: A1B2C3D4");
    const int code = output.FailCall(LibraryKind::kPendrel, Outcome::Failed(Step::kCard, 4));
    EXPECT_EQ(output.Finish(code), 6);
    EXPECT_EQ(out.str(), "card serial: A1B2C3D4\n");
    EXPECT_EQ(err.str(),
              "rfcard: error: rf_card returned 4: no reply or a short reply from the encoder "
              "(USB read failed)\n");
}

TEST(Progress, BarFillsInProportion) {
    // The filled part is done * width / total: 32 of 64 on a bar of 8 gives 4 cells.
    EXPECT_EQ(RenderProgress("dump", 0, 64, 8), "dump [........] 0/64");
    EXPECT_EQ(RenderProgress("dump", 32, 64, 8), "dump [####....] 32/64");
    EXPECT_EQ(RenderProgress("dump", 64, 64, 8), "dump [########] 64/64");
}

}  // namespace
}  // namespace rfcard
