// SPDX-License-Identifier: MIT
// Runs the built rfcard as a host would, against the emulators it starts itself (--emulate): the
// serial encoder on a pseudo-terminal the emulator makes, the USB encoder as the driver library.
// The emulated card lives in a file, so a run's effect on the card can be checked after it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "emulator/serial_emulator.h"
#include "tests/tools/rfcard_process.h"
#include "tools/rfcard/hex.h"
#include "tools/rfcard/types.h"

namespace rfcard {
namespace {

namespace fs = std::filesystem;
using rfcard_process::Describe;
using rfcard_process::ReadAll;
using rfcard_process::RunResult;

CardImage ReadImage(const fs::path& path) {
    const std::string bytes = ReadAll(path);
    CardImage image{};
    EXPECT_EQ(bytes.size(), kImageSize) << path;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kImageSize), image.begin());
    return image;
}

void WriteImage(const fs::path& path, const CardImage& image) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), kImageSize);
}

Block BlockAt(const CardImage& image, int block) {
    Block b{};
    std::copy_n(image.begin() + block * 16, 16, b.begin());
    return b;
}

// Sector s has key A A0A1A2A3A4<s> (sector 0's key holds a zero byte) and key B B0B1B2B3B4B5.
constexpr const char* kKeyPrefix = "A0A1A2A3A4";

CardImage TestCard() {
    CardImage image{};
    const std::uint8_t head[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0x04, 0x08, 0x04, 0x00,
                                   0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
    std::copy(std::begin(head), std::end(head), image.begin());
    for (int s = 0; s < kSectors; ++s) {
        const std::uint8_t trailer[16] = {
            0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(s),
            0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1,
            0xB2, 0xB3, 0xB4, 0xB5};
        std::copy(std::begin(trailer), std::end(trailer), image.begin() + (s * 4 + 3) * 16);
    }
    for (int b = 1; b < kBlocks; ++b) {
        if (!IsTrailer(b)) {
            image[static_cast<std::size_t>(b * 16)] = static_cast<std::uint8_t>(b);
        }
    }
    return image;
}

class RfcardRun : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        card = dir / "card.bin";
        keyFile = dir / "keys.txt";
        WriteImage(card, TestCard());
        std::ofstream keys(keyFile);
        for (int s = 0; s < kSectors; ++s) {
            char line[32];
            std::snprintf(line, sizeof line, "%s%02X\n", kKeyPrefix, s);
            keys << line;
        }
    }
    void TearDown() override {
        // No key given to the tool, nor key B of the card, shows in anything a run printed.
        for (const char* key : {"A0A1A2A3A4", "A0 A1 A2 A3 A4", "B0B1B2B3B4B5", "B0 B1 B2 B3 B4"}) {
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_EQ(allOutput.find(key), std::string::npos) << "a key was shown: " << key;
            EXPECT_EQ(allOutput.find(lower), std::string::npos) << "a key was shown: " << lower;
        }
    }

    const char* Library() const { return GetParam(); }
    bool Corvex() const { return std::string(Library()) == "corvex"; }

    // rfcard --lib LIB --emulate --emu-card CARD --key-file KEYS ARGS...; with `stdoutPath`, its
    // standard output goes to that file.
    RunResult Rfcard(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                     bool withKeyFile = true, const std::string& stdoutPath = "") {
        std::vector<std::string> all{"--lib", Library(), "--emulate", "--emu-card", card.string()};
        if (withKeyFile) {
            all.insert(all.end(), {"--key-file", keyFile.string()});
        }
        all.insert(all.end(), args.begin(), args.end());
        RunResult run = rfcard_process::Run(all, env, dir, std::nullopt, stdoutPath);
        allOutput += run.out + run.err;
        return run;
    }

    rfcard_process::TestFolder folder;
    const fs::path& dir = folder.Path();
    fs::path card, keyFile;
    std::string allOutput;
};

const std::string kData5 = "00112233445566778899AABBCCDDEEFF";  // holds a zero byte
const std::string kData9 = "0102030405060708090A0B0C0D0E0F10";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST_P(RfcardRun, IssuingSessionCardWriteReadDumpRestore) {
    RunResult run = Rfcard({"--json", "card"});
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
    RunResult run = Rfcard({"--emu-no-card", "card"});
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

    run = Rfcard({"--emu-no-card", "--wait", "1", "--json", "card"});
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
    // so the step decides; pendrel tells a failed USB read (6) for card and key.
    const std::vector<FaultCase> cases = {
        {"corvex", "drop@1", 3, false},      {"corvex", "corrupt@2", 4, false},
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
        Rfcard({"--json", "restore", "--include-trailers", (dir / "shown.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "\"sector 3: key A from key file line 4\"")) << run.out;
    EXPECT_EQ(TrailerKeysA(ReadImage(card)), TrailerKeysA(original));

    // Our own dump, restored with its trailers: the original key opens every sector after.
    const fs::path dump = dir / "dump.json";
    run = Rfcard({"dump", dump.string()});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    run = Rfcard({"restore", "--include-trailers", dump.string()});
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
    run = Rfcard({"--key-file", (dir / "ab.txt").string(), "restore", "--include-trailers",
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
    run = Rfcard({"write", "7", keyA + "7F078869" + keyB, "--include-trailers", "--force"});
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
    RunResult run = Rfcard({"--key-file", (dir / "keys6.txt").string(), "format"}, {}, false);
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
    run = Rfcard({"--transport-key", "format"});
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
    run = Rfcard({"card"}, {}, true, "/dev/full");
    EXPECT_NE(run.exitCode, 0) << Describe(run);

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
}  // namespace rfcard
