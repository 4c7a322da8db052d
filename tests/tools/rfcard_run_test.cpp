// SPDX-License-Identifier: MIT
// Runs the built rfcard as a host would, against the emulators it starts itself (--emulate): the
// serial encoder on a pseudo-terminal the emulator makes, the USB encoder as the driver library.
// The emulated card lives in a file, so a run's effect on the card can be checked after it.
#include <cstdio>
#include <string>

#include "emulator/serial_emulator.h"
#include "tests/tools/rfcard_run_fixture.h"

namespace rfcard::run_test {
namespace {

TEST_P(RfcardRun, IssuingSessionCardWriteReadDumpRestore) {
    RunResult run = Rfcard({"--json", "card"}, {}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"serial\":\"A1B2C3D4\"")) << run.out;

    run = Rfcard({"write", "5", kData5});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "block 5 written and verified")) << run.out;
    run =
        Rfcard({"--key-type", "B", "write", "9", kData9}, {{"RFCARD_KEY", "B0B1B2B3B4B5"}}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 5)), kData5);
    EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 9)), kData9);

    run = Rfcard({"--json", "read", "5"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"data\":\"" + kData5 + "\"")) << run.out;
    run = Rfcard({"--json", "read", "7"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"data\":\"************FF078069************\"")) << run.out;

    const fs::path dump = dir / "dump.bin";
    run = Rfcard({"dump", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "sector 15"));
    EXPECT_TRUE(Contains(run.out, "access sectors 0-15: FF0780 data 000 000 000, trailer 001"))
        << run.out;
    EXPECT_FALSE(Contains(run.err, "\r"));  // no progress bar off a terminal
    EXPECT_EQ(ModeOf(dump), 0600u);
    const CardImage onCard = ReadImage(card);
    // The image is the card: key A, which the card shows as zeros, is the key that opened it.
    EXPECT_EQ(ReadImage(dump), onCard);

    // Restore an edited dump: every block changed, block 0 and trailers included.
    CardImage edited = onCard;
    for (auto& byte : edited) {
        byte ^= 0x5A;
    }
    WriteImage(dir / "edited.bin", edited);
    run = Rfcard({"--json", "restore", (dir / "edited.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    const CardImage after = ReadImage(card);
    for (int b = 0; b < kBlocks; ++b) {
        const bool written = b != 0 && !IsTrailer(b);
        EXPECT_EQ(BlockAt(after, b), written ? BlockAt(edited, b) : BlockAt(onCard, b)) << b;
    }
    run = Rfcard({"read", "62"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, ToHex(BlockAt(edited, 62))));
}

TEST_P(RfcardRun, ClearResultsWithoutCardWithWrongKeyAndWithoutKey) {
    RunResult run = Rfcard({"--emu-no-card", "card"}, {}, false);
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "no card"));

    run = Rfcard({"read", "5"}, {{"RFCARD_KEY", "FFFFFFFFFFFF"}}, false);
    EXPECT_EQ(run.exitCode, 4) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "block 5 (sector 1, key A): the key was refused (3 attempts)"))
        << run.err;

    run = Rfcard({"read", "5"}, {}, false);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "RFCARD_KEY"));
    EXPECT_TRUE(Contains(run.err, "--transport-key"));

    run = Rfcard({"--emu-no-card", "--wait", "1", "--json", "card"}, {}, false);
    EXPECT_EQ(run.exitCode, 3) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "no card came within 1 s")) << run.out;
    EXPECT_EQ(ReadImage(card), TestCard());
}

// Each fault hits one reply of `write 5` (replies: 1 card, 2 key, 3 authentication, 4 write,
// 5 the read that verifies it).
struct FaultCase {
    const char* library;
    const char* faults;
    int exitWithoutRetries;
    bool mayWriteBlock5;
};

TEST_P(RfcardRun, OneFaultIsRetriedAwayAndWithoutRetriesGetsItsDocumentedResult) {
    // Without retries one failure cannot always be told apart: corvex gives -1 for every fault,
    // so the step decides (a key load, which nothing refuses, is the line's: 6); pendrel tells a
    // failed USB read (6) for card and key.
    const std::vector<FaultCase> cases = {
        {"corvex", "drop@1", 3, false},      {"corvex", "corrupt@2", 6, false},
        {"corvex", "kind@3", 4, false},      {"corvex", "stray@1", 3, false},
        {"corvex", "delay=400@3", 4, false}, {"corvex", "truncate@4", 5, true},
        {"corvex", "drop@5", 5, true},       {"pendrel", "drop@1", 6, false},
        {"pendrel", "corrupt@1", 3, false},  {"pendrel", "truncate@2", 6, false},
        {"pendrel", "corrupt@3", 4, false},  {"pendrel", "drop@4", 5, true},
        {"pendrel", "corrupt@4", 5, true},   {"pendrel", "corrupt@5", 5, true},
    };
    const CardImage before = ReadImage(card);
    for (const FaultCase& c : cases) {
        if ((std::string(c.library) == "corvex") != Corvex()) {
            continue;
        }
        WriteImage(card, before);
        RunResult run = Rfcard({"--retries", "0", "--emu-faults", c.faults, "write", "5", kData9});
        EXPECT_EQ(run.exitCode, c.exitWithoutRetries) << c.faults << "\n" << Describe(run);
        CardImage after = ReadImage(card);
        for (int b = 0; b < kBlocks; ++b) {
            if (b == 5 && c.mayWriteBlock5) {
                continue;
            }
            EXPECT_EQ(BlockAt(after, b), BlockAt(before, b)) << c.faults << " block " << b;
        }

        WriteImage(card, before);
        run = Rfcard({"--emu-faults", c.faults, "write", "5", kData9});
        EXPECT_EQ(run.exitCode, 0) << c.faults << "\n" << Describe(run);
        EXPECT_TRUE(Contains(run.err, "retry 1 of 2")) << c.faults << run.err;
        EXPECT_TRUE(Contains(run.err, "done on retry")) << c.faults << run.err;
        EXPECT_TRUE(Contains(run.out, "block 5 written and verified")) << c.faults << run.out;
        after = ReadImage(card);
        EXPECT_EQ(ToHex(BlockAt(after, 5)), kData9) << c.faults;
    }
}

TEST_P(RfcardRun, DumpWithOneDroppedReplyCompletesAfterARetryAndSaysSo) {
    // Reply 10 answers the read of block 4 (card, key, auth, 4 reads, key, auth, read 4).
    const fs::path dump = dir / "dump.bin";
    RunResult run = Rfcard({"--emu-faults", "drop@10", "dump", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // On a loaded machine a late reply may move the fault to another step: what counts is that
    // the failed step was retried from card detection, said so, and the dump completed.
    EXPECT_TRUE(Contains(run.err, "block 4 (sector 1, key A): ")) << run.err;
    EXPECT_TRUE(Contains(run.err, "retry 1 of 2 from card detection")) << run.err;
    EXPECT_TRUE(Contains(run.err, "block 4 (sector 1, key A): done on retry")) << run.err;
    EXPECT_TRUE(Contains(run.out, "block 4: read after ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "dump: all 64 blocks read")) << run.out;
    EXPECT_EQ(ReadImage(dump), ReadImage(card));

    run = Rfcard({"--json", "--emu-faults", "drop@10", "dump", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"retried\":[4")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\"notes\":[\"block 4 (sector 1, key A): ")) << run.out;
}

std::string DropsFrom(int first, int last) {
    std::string faults;
    for (int n = first; n <= last; ++n) {
        faults += (faults.empty() ? "" : ",") + std::string("drop@") + std::to_string(n);
    }
    return faults;
}

TEST_P(RfcardRun, AFaultThatStaysGivesExitSixNamingTheBlock) {
    // Every reply from the key load on is lost.
    RunResult run = Rfcard({"--emu-faults", DropsFrom(2, 40), "read", "4"});
    EXPECT_EQ(run.exitCode, 6) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "rfcard: error: block 4 (sector 1, key A): no")) << run.err;

    // In a dump the blocks read so far are kept; the first failure names its block.
    const fs::path dump = dir / "dump.bin";
    run = Rfcard({"--json", "--emu-faults", DropsFrom(10, 60), "dump", dump.string()});
    EXPECT_EQ(run.exitCode, 7) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"missing\":[4,5,6,")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\"message\":\"block 4 (sector 1, key A): no")) << run.out;
    EXPECT_EQ(ModeOf(dir / "dump.bin.partial"), 0600u);
    EXPECT_FALSE(fs::exists(dump));
}

INSTANTIATE_TEST_SUITE_P(Libraries, RfcardRun, ::testing::Values("corvex", "pendrel"),
                         [](const auto& param) { return std::string(param.param); });

// Against an emulator in this process, so its counters can be read: info sends nothing that
// changes the encoder or the card; clock sets the clock and reads it back.
TEST(RfcardEncoder, InfoOnlyReadsAndClockSetsTheClockAndReadsItBack) {
    rfenc::emu::SerialEncoderEmulator emulator;
    std::string error;
    ASSERT_TRUE(emulator.Start(&error)) << error;
    const std::string env = "RFENC_COM1=" + emulator.SlavePath();
    const auto run = [&](const std::string& args) {
        const std::string command = env + " " + RFCARD_BINARY + " --lib corvex " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[256];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        return std::pair{WEXITSTATUS(status), out};
    };
    const rfenc::emu::Card before = emulator.CardSnapshot();
    auto [code, out] = run("info");
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(Contains(out, "card: A1B2C3D4")) << out;
    EXPECT_EQ(emulator.Counters().clockSets, 0u);
    EXPECT_EQ(emulator.Counters().commands, 1u);  // card detection, nothing else
    EXPECT_EQ(emulator.CardSnapshot().RawBlock(1), before.RawBlock(1));

    std::tie(code, out) = run("clock");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(emulator.Counters().clockSets, 1u);
    EXPECT_TRUE(Contains(out, "firmware: 12")) << out;
    EXPECT_TRUE(Contains(out, "clock set to this PC's local time and read back")) << out;
    std::tie(code, out) = run("--json clock");
    EXPECT_TRUE(Contains(out, "\"verified\":true")) << out;
    emulator.Stop();
}

TEST(RfcardDevice, ComPortDeviceThroughItsEmulator) {
    // rfcard starts the COM-port device emulator and points RFENC_COM2 at its pty.
    const std::string command =
        std::string(RFCARD_BINARY) + " --lib pendrel --emulate --port 2 --json device get 01 8";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("\"reply\":\""), std::string::npos) << out;
}

}  // namespace
}  // namespace rfcard::run_test
