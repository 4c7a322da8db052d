// SPDX-License-Identifier: MIT
// What rfcard does to a card's data and keys, run against the emulators: restoring with trailers,
// checked trailer writes, format, the dump forms, and keys from a list or a dump.
#include "tests/tools/rfcard_run_fixture.h"

namespace rfcard::run_test {
namespace {

// Key A of every trailer as the card holds it.
std::vector<std::string> TrailerKeysA(const CardImage& image) {
    std::vector<std::string> keys;
    for (int s = 0; s < kSectors; ++s) {
        keys.push_back(ToHex(BlockAt(image, s * 4 + 3)).substr(0, 12));
    }
    return keys;
}

TEST_P(RfcardRun, RestoreWithTrailersKeepsTheUsersKeysWorking) {
    const CardImage original = ReadImage(card);
    // A dump as other tools write it: key A zeros, as the card shows it.
    CardImage shown = original;
    for (int s = 0; s < kSectors; ++s) {
        std::fill_n(shown.begin() + (s * 4 + 3) * 16, 6, std::uint8_t{0});
    }
    WriteImage(dir / "shown.bin", shown);
    RunResult run =
        Rfcard({"--json", "--yes", "restore", "--include-trailers", (dir / "shown.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"sector 3: key A from key file line 4\"")) << run.out;
    EXPECT_EQ(TrailerKeysA(ReadImage(card)), TrailerKeysA(original));

    // Our own dump, restored with its trailers: the original key opens every sector after.
    const fs::path dump = dir / "dump.json";
    run = Rfcard({"dump", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run = Rfcard({"--yes", "restore", "--include-trailers", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ReadImage(card), original);
    run = Rfcard({"--json", "dump", (dir / "again.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"15\":\"key A (key file line 16)\"")) << run.out;

    // Without key A for a sector (only key B given for sector 3) its trailer is left as it
    // is and reported.
    {
        std::ofstream keys(dir / "ab.txt");
        for (int s = 0; s < kSectors; ++s) {
            char line[48];
            std::snprintf(line, sizeof line, "%s%02X B0B1B2B3B4B5\n", kKeyPrefix, s);
            keys << (s == 3 ? std::string("- B0B1B2B3B4B5\n") : std::string(line));
        }
    }
    run = Rfcard({"--key-file", (dir / "ab.txt").string(), "--yes", "restore", "--include-trailers",
                  (dir / "shown.bin").string()},
                 {}, false);
    EXPECT_EQ(run.exitCode, 7) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "sector 3: trailer not written: key A is not known")) << run.out;
    EXPECT_EQ(TrailerKeysA(ReadImage(card)), TrailerKeysA(original));
}

TEST_P(RfcardRun, TrailerWritesAreCheckedFirstAndVerified) {
    const std::string keyA = std::string(kKeyPrefix) + "01";
    const std::string keyB = "B0B1B2B3B4B5";
    const CardImage before = ReadImage(card);
    // Malformed access bytes: refused before any library is even loaded.
    RunResult run = Rfcard(
        {"--lib", "/nonexistent.so", "write", "7", keyA + "FF078169" + keyB, "--include-trailers"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "malformed")) << run.err;
    // A trailer only key B could rewrite, written with key A: a warning, nothing written.
    run = Rfcard({"write", "7", keyA + "7F078869" + keyB, "--include-trailers"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "key A can no longer rewrite the trailer")) << run.err;
    EXPECT_TRUE(Contains(run.err, "--force")) << run.err;
    EXPECT_EQ(ReadImage(card), before);
    run =
        Rfcard({"write", "7", keyA + "7F078869" + keyB, "--include-trailers", "--force", "--yes"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 7)), keyA + "7F078869" + keyB);

    run = Rfcard({"--json", "acl", "--sector", "1"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"trailer\":\"************7F078869************\"")) << run.out;
    EXPECT_TRUE(
        Contains(run.out, "\"bits\":\"011\",\"key_a_read\":\"never\",\"key_a_write\":\"B\""))
        << run.out;
    run = Rfcard({"--lib", "/nonexistent.so", "acl", "FF0780"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "trailer  001")) << run.out;
    // The 4-byte form other card tools print: trailer bytes 5-8.
    run = Rfcard({"--json", "acl", "0FFF0780"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"access_bytes\":\"FF0780\",\"valid\":true")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\"trailer_byte_5\":\"0F\"")) << run.out;

    // The image of a restore is checked whole before anything is sent.
    CardImage bad = ReadImage(card);
    bad[11 * 16 + 8] ^= 0x01;
    bad[20 * 16] ^= 0xFF;  // a data block that would change
    WriteImage(dir / "bad.bin", bad);
    const CardImage now = ReadImage(card);
    run = Rfcard({"restore", "--include-trailers", (dir / "bad.bin").string()});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "sector 2: access bytes")) << run.err;
    EXPECT_EQ(ReadImage(card), now);
}

TEST_P(RfcardRun, FormatReturnsTheCardToItsFactoryState) {
    // Sector 6's key line is wrong: that sector stays as it is.
    {
        std::ofstream keys(dir / "keys6.txt");
        for (int s = 0; s < kSectors; ++s) {
            char line[32];
            std::snprintf(line, sizeof line, "%s%02X\n", kKeyPrefix, s == 6 ? 0x66 : s);
            keys << line;
        }
    }
    const CardImage before = ReadImage(card);
    RunResult run =
        Rfcard({"--key-file", (dir / "keys6.txt").string(), "--yes", "format"}, {}, false);
    EXPECT_EQ(run.exitCode, 7) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "sector 6: left untouched")) << run.out;
    EXPECT_TRUE(Contains(run.out, "sector 5: formatted (opened with key A (key file line 6))"))
        << run.out;
    const CardImage after = ReadImage(card);
    for (int b = 0; b < kBlocks; ++b) {
        const std::string hex = ToHex(BlockAt(after, b));
        if (b == 0 || SectorOf(b) == 6) {
            EXPECT_EQ(BlockAt(after, b), BlockAt(before, b)) << b;
        } else {
            EXPECT_EQ(hex, IsTrailer(b) ? "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"
                                        : "00000000000000000000000000000000")
                << b;
        }
    }
    // The rest with the right key; the formatted sectors open with the transport key, which
    // is tried only when asked.
    run = Rfcard({"--transport-key", "-y", "format"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    run = Rfcard({"--json", "read", "25"}, {}, false);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    run = Rfcard({"--transport-key", "--json", "read", "25"}, {}, false);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"data\":\"00000000000000000000000000000000\"")) << run.out;
}

TEST_P(RfcardRun, DumpFormatsCarryTheCardBothWays) {
    const CardImage original = ReadImage(card);
    for (const char* name : {"d.eml", "d.json", "d.mfd"}) {
        const fs::path dump = dir / name;
        RunResult run = Rfcard({"dump", dump.string()});
        ASSERT_EQ(run.exitCode, 0) << name << Describe(run);
        EXPECT_EQ(ModeOf(dump), 0600u) << name;
        // Blank the card's data, then restore from the dump.
        CardImage blank = original;
        for (int b = 1; b < kBlocks; ++b) {
            if (!IsTrailer(b)) {
                std::fill_n(blank.begin() + b * 16, 16, std::uint8_t{0x33});
            }
        }
        WriteImage(card, blank);
        run = Rfcard({"restore", dump.string()});
        ASSERT_EQ(run.exitCode, 0) << name << Describe(run);
        EXPECT_EQ(ReadImage(card), original) << name;
    }
    EXPECT_TRUE(Contains(ReadAll(dir / "d.json"), "\"UID\": \"A1B2C3D4\""));
    EXPECT_TRUE(Contains(ReadAll(dir / "d.json"), "\"KeyA\": \""));

    // To standard output, with --format.
    const fs::path out = dir / "stdout.eml";
    RunResult run = Rfcard({"--format", "eml", "dump", "-"}, {}, true, out.string());
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(ReadAll(out), ReadAll(dir / "d.eml"));
    EXPECT_TRUE(Contains(run.err, "image written to standard output")) << run.err;
    run = Rfcard({"--json", "dump", "-"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
}

TEST_P(RfcardRun, FileAndOutputErrorsAreReportedNotCrashedOn) {
    RunResult run = Rfcard({"restore", dir.string()});
    EXPECT_EQ(run.exitCode, 9) << Describe(run);
    EXPECT_TRUE(Contains(run.err, "it is a folder")) << run.err;
    run = Rfcard({"--keys-from-image", dir.string(), "read", "4"}, {}, false);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    run = Rfcard({"dump", (dir / "no" / "such" / "dump.bin").string()});
    EXPECT_EQ(run.exitCode, 9) << Describe(run);
    run = Rfcard({"card"}, {}, false, "/dev/full");
    EXPECT_NE(run.exitCode, 0) << Describe(run);

    // Started with its standard output closed, rfcard must not hand that number to the encoder's
    // port (the image, keys and all, would go down the line): what it would print is lost, so
    // the command fails, and the card is as it was.
    const CardImage before = ReadImage(card);
    const struct {
        std::vector<std::string> args;
        bool withKeyFile;
    } closedOutput[] = {{{"dump", "-"}, true}, {{"card"}, false}};
    for (const auto& c : closedOutput) {
        run = Rfcard(c.args, {}, c.withKeyFile, rfcard_process::kClosedOutput.string());
        EXPECT_EQ(run.exitCode, 9) << c.args[0] << "\n" << Describe(run);
        EXPECT_EQ(ReadImage(card), before) << c.args[0];
    }
    EXPECT_TRUE(Contains(allOutput, "cannot write the image to standard output")) << allOutput;

    // A file name that is no UTF-8 comes back escaped, so the JSON stays valid UTF-8.
    const std::string latin1 = (dir / "caf\xE9.bin").string();
    run = Rfcard({"--json", "dump", latin1});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "caf\\udce9.bin")) << run.out;
    EXPECT_FALSE(Contains(run.out, "\xE9"));

    run = Rfcard({"--json", "read", "64"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(run.out.rfind("{\"command\":\"read\",\"ok\":false,\"exit_code\":1,\"error\":", 0), 0u)
        << run.out;
}

TEST_P(RfcardRun, KeysFromAListOrADumpAreReportedByWhereTheyCameFrom) {
    std::ofstream(dir / "list.txt") << "# candidates\n111111111111\n"
                                    << kKeyPrefix << "00\n"
                                    << kKeyPrefix << "01\n";
    RunResult run =
        Rfcard({"--key-list", (dir / "list.txt").string(), "--json", "read", "5"}, {}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run = Rfcard({"--key-list", (dir / "list.txt").string(), "dump", (dir / "d.bin").string()}, {},
                 false);
    EXPECT_EQ(run.exitCode, 7) << Describe(run);  // sectors 2-15 have other keys
    EXPECT_TRUE(Contains(run.out, "opened sector 0: key A (key list line 3)")) << run.out;
    EXPECT_TRUE(Contains(run.out, "opened sector 1: key A (key list line 4)")) << run.out;

    // A full dump (key A filled in) gives the keys for the next run.
    run = Rfcard({"dump", (dir / "full.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run = Rfcard({"--keys-from-image", (dir / "full.bin").string(), "read", "62"}, {}, false);
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
}

}  // namespace
}  // namespace rfcard::run_test
