// SPDX-License-Identifier: MIT
// The wire trace through rfcard, against the emulators: an issuing session traced to a file (with
// --trace and with RFENC_TRACE) has the lines of every step and never a key; --trace alone goes
// to stderr beside the JSON result; with no trace asked for nothing is traced.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/key_forms.h"
#include "tests/tools/rfcard_process.h"

namespace rfcard {
namespace {

namespace fs = std::filesystem;
using rfcard_process::Describe;
using rfcard_process::RunResult;

// Sector s has key A A0 A1 A2 A3 A4 s+0x10 and key B B0..B5.
std::vector<std::uint8_t> KeyA(int sector) {
    // Sectors 0 to 15 end in 0x10 to 0x1F, so every sector has its own key A and a leaked one can
    // be traced to its sector. Sector 5, for example, has A0A1A2A3A415.
    return {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(0x10 + sector)};
}
const std::vector<std::uint8_t> kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two digits and the terminating zero. With a smaller buffer snprintf would cut off the second
    // digit.
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

std::string TrailerHex(int sector) {
    // Twelve digits of key A, eight of access bytes and twelve of key B make the 32 digits of a
    // 16-byte trailer. Sector 1 gives A0A1A2A3A411FF078069B0B1B2B3B4B5.
    return Hex(KeyA(sector)) + "FF078069" + Hex(kKeyB);
}

// A number with three decimals, the library's name, one mark and, if there is any, text after a
// space, as in "0.012 corvex - close". The hyphen stands last in the brackets so that it is a
// plain character and not a range.
const std::regex kTraceLine(R"(^\d+\.\d{3} (corvex|pendrel|pendrel-com) [<>!-]( .*)?$)");

// A final newline adds no empty line, but an empty line in the middle is kept and would fail the
// pattern check of the session test.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Only lines that match from start to end count, so other output on the same stream does not
// disturb the tests that expect 0.
std::size_t TraceLines(const std::string& text) {
    std::size_t count = 0;
    for (const std::string& line : Lines(text)) {
        count += std::regex_match(line, kTraceLine) ? 1u : 0u;
    }
    return count;
}

class TracedRfcard : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        card = dir.Path() / "card.bin";
        keys = dir.Path() / "keys.txt";
        // 16 sectors of 4 blocks of 16 bytes.
        std::string image(1024, '\0');
        for (int s = 0; s < 16; ++s) {
            const std::string trailer = TrailerHex(s);
            for (int i = 0; i < 16; ++i) {
                // The trailer is the fourth block of its sector. For sector 1 that is block 7,
                // bytes 112 to 127, and byte i comes from the two digits at 2 * i.
                image[static_cast<std::size_t>((s * 4 + 3) * 16 + i)] = static_cast<char>(
                    std::stoi(trailer.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16));
            }
        }
        const char head[] = "\xA1\xB2\xC3\xD4\x04\x08\x04\x00\x62\x63\x64\x65\x66\x67\x68\x69";
        // The length is given because the block holds a zero byte, where a plain C string would
        // end, and because the array has a terminator that must not get into the image. The fifth
        // byte, 04, is the XOR of the four serial bytes A1 B2 C3 D4.
        image.replace(0, 16, head, 16);
        // The temporary stream is closed at the end of this statement, and keyFile at the end of
        // SetUp, so both files are complete before a test starts rfcard.
        std::ofstream(card, std::ios::binary) << image;
        std::ofstream keyFile(keys);
        for (int s = 0; s < 16; ++s) {
            keyFile << Hex(KeyA(s)) << "\n";
        }
    }

    // rfcard --lib LIB --emulate --emu-card CARD [--key-file KEYS] ARGS... (card takes no keys).
    RunResult Rfcard(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                     bool withKeyFile = true) {
        std::vector<std::string> all{"--lib", GetParam(), "--emulate", "--emu-card", card.string()};
        if (withKeyFile) {
            all.insert(all.end(), {"--key-file", keys.string()});
        }
        all.insert(all.end(), args.begin(), args.end());
        return rfcard_process::Run(all, env, dir.Path());
    }

    std::string Library() const { return GetParam(); }

    rfcard_process::TestFolder dir;
    fs::path card, keys;
};

// Gives an empty string when no key is shown, which is what the tests compare with. Key B is the
// same in every sector and needs only one search, after the sixteen keys A.
std::string KeyFound(const std::string& text) {
    for (int s = 0; s < 16; ++s) {
        if (std::string shown = trace_test::KeyShown(text, KeyA(s)); !shown.empty()) {
            return "key A of sector " + std::to_string(s) + ": " + shown;
        }
    }
    return trace_test::KeyShown(text, kKeyB);
}

TEST_P(TracedRfcard, IssuingSessionTraceHasEveryStepAndNoKey) {
    const fs::path trace = dir.Path() / "trace.log";
    const std::string traceOption = "--trace=" + trace.string();
    const std::vector<std::vector<std::string>> session{
        {"card"},
        {"write", "5", "00112233445566778899AABBCCDDEEFF"},
        {"read", "5"},
        {"--include-trailers", "--yes", "write", "7", TrailerHex(1)},
        {"dump", (dir.Path() / "dump.bin").string()},
    };
    for (const auto& step : session) {
        std::vector<std::string> args{traceOption};
        args.insert(args.end(), step.begin(), step.end());
        const RunResult run = Rfcard(args, {}, step[0] != "card");
        // A dump on a busy machine may lose a block to a time-out (exit 7, partial); its trace
        // then shows why, and the test needs only most of its reads.
        const bool partialDump = step[0] == "dump" && run.exitCode == 7;
        ASSERT_TRUE(run.exitCode == 0 || partialDump) << Describe(run);
        EXPECT_EQ(TraceLines(run.err), 0u) << "the trace went to the file\n" << run.err;
    }
    const std::string text = rfcard_process::ReadAll(trace);
    struct stat info {};
    ASSERT_EQ(stat(trace.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    for (const std::string& line : Lines(text)) {
        EXPECT_TRUE(std::regex_match(line, kTraceLine)) << line;
    }
    const std::vector<std::string> expected =
        Library() == "corvex"
            ? std::vector<
                  std::string>{" corvex - open \"COM1:\": ok\n",
                               " corvex - settings: queues 1024/1024 bytes, 57600 baud 8E1",
                               " corvex > 10 03 81 | code 1 (detect card)\n",
                               "| kind 2 (card) data A1B2C3D4 check 15 ok\n",
                               "| code 4 (load key) payload 10****** check ****** (key bytes "
                               "masked)\n",
                               "| code 3 (write block) payload 0500112233445566778899AABBCCDDEEFF "
                               "check ",
                               "| kind 4 (block) data 00112233445566778899AABBCCDDEEFF check ",
                               "| code 3 (write block) payload 07******FF078069****** check ****** "
                               "(key "
                               "bytes masked)\n",
                               "| kind 4 (block) data ******FF078069****** check ****** ok (key "
                               "bytes "
                               "masked)\n",
                               " corvex - close\n"}
            : std::vector<std::string>{
                  " pendrel - driver: RFENC_D2XX=",
                  " pendrel - device 0: serial \"RFQ9EMU1\": an encoder\n",
                  " pendrel - open \"RFQ9EMU1\": ok; settings 57600 baud: ok",
                  " pendrel > 00 82 00 00 82 | card\n",
                  " pendrel < A1 B2 C3 D4 EA\n",
                  " pendrel > 00 81 08 00 89 00 01 ****** | load key (key bytes masked)\n",
                  " pendrel > 00 85 05 00 8A 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF "
                  "F8 | write block\n",
                  " pendrel < 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF F8\n",
                  " pendrel > 00 85 07 00 8C ****** FF 07 80 69 ****** | write block (key "
                  "bytes masked)\n",
                  " pendrel < ****** FF 07 80 69 ****** (key bytes masked)\n",
                  " pendrel - close handle 0x"};
    for (const std::string& line : expected) {
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    }
    EXPECT_EQ(KeyFound(text), "") << text;
    EXPECT_EQ(trace_test::LinesWithoutNote(text, "******", "(key bytes masked)"),
              std::vector<std::string>{});
}

TEST_P(TracedRfcard, RfencTraceInTheEnvironmentTracesAnUnchangedRun) {
    const fs::path trace = dir.Path() / "env-trace.log";
    const RunResult run = Rfcard({"read", "4"}, {{"RFENC_TRACE", trace.string()}});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const std::string text = rfcard_process::ReadAll(trace);
    // A lower bound only, since the number of lines differs with the library and its exchanges.
    EXPECT_GT(TraceLines(text), 5u) << text;
    EXPECT_NE(text.find(" " + Library() + " > "), std::string::npos) << text;
    EXPECT_EQ(KeyFound(text), "") << text;
}

TEST_P(TracedRfcard, TraceAloneGoesToStderrBesideTheJsonResult) {
    const RunResult run = Rfcard({"--trace", "--json", "card"}, {}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.out.front(), '{') << run.out;
    EXPECT_GT(TraceLines(run.err), 3u) << run.err;
}

TEST_P(TracedRfcard, NothingIsTracedUnlessAsked) {
    const RunResult run = Rfcard({"read", "4"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(TraceLines(run.err), 0u) << run.err;
    EXPECT_EQ(TraceLines(run.out), 0u) << run.out;
    // Besides the two files of SetUp only the captured outputs may be there, so a trace written
    // under any other name is noticed too.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "card.bin" || name == "keys.txt" || name == "stdout.txt" ||
                    name == "stderr.txt")
            << name;
    }
}

TEST_P(TracedRfcard, AFailureSaysWhyAndWhatTheCallGave) {
    // Without retries, so that the one dropped reply decides the outcome.
    const RunResult run =
        Rfcard({"--trace", "--retries", "0", "--emu-faults", "drop@1", "card"}, {}, false);
    EXPECT_NE(run.exitCode, 0) << Describe(run);
    const std::string expected =
        Library() == "corvex" ? " corvex ! reply header: time-out after 0 of 3 bytes -> "
                                "result -1\n"
                              : " pendrel ! reply: time-out after 0 of 5 bytes -> result 4\n";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
}

TEST_P(TracedRfcard, ATraceFileThatCannotBeWrittenIsReportedAndChangesNothing) {
    const fs::path trace = dir.Path() / "missing-folder" / "trace.log";
    const RunResult run = Rfcard({"--trace=" + trace.string(), "card"}, {}, false);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.err.find("cannot write the trace to " + trace.string()), std::string::npos)
        << run.err;
    EXPECT_EQ(TraceLines(run.err), 0u) << run.err;
}

TEST_P(TracedRfcard, AWordAfterABareTraceIsTheCommandsNotTheTraceFile) {
    const fs::path dump = dir.Path() / "x.bin";
    const RunResult run = Rfcard({"dump", "--trace", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(fs::file_size(dump), 1024u);  // the card image, not a trace
    EXPECT_GT(TraceLines(run.err), 5u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Libraries, TracedRfcard, ::testing::Values("corvex", "pendrel"));

// A usage error stops the line before anything is loaded or started.
TEST(RfcardLine, AnOptionTheCommandDoesNotTakeIsAUsageErrorNamingBoth) {
    rfcard_process::TestFolder dir;
    RunResult run = rfcard_process::Run({"--emulate", "--plain", "card"}, {}, dir.Path());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("card does not take --plain"), std::string::npos) << run.err;
    run = rfcard_process::Run({"--json", "--emulate", "--force", "card"}, {}, dir.Path());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(run.out.rfind("{\"command\":\"card\",\"ok\":false,\"exit_code\":1,", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("card does not take --force"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace rfcard
