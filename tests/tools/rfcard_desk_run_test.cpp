// SPDX-License-Identifier: MIT
// rfcard for the work at a desk, run against the emulators: cards watched as they come and go, a
// batch of cards issued from a template, a copy onto another card, a restore onto another card,
// the key check's table, dump files viewed and converted, and the question asked before a card is
// erased or its trailers written. The emulators take one card after another from a field file
// (emulator/card_field.h) that the test rewrites as a user swaps cards.
#include <signal.h>

#include <cstdio>

#include "tests/tools/rfcard_run_fixture.h"

namespace rfcard::run_test {
namespace {

using rfcard_process::Running;
using rfcard_process::RunOnTerminal;

// A new card of that serial: the maker's block, empty data blocks, the transport keys.
CardImage NewCard(std::uint8_t serialByte) {
    CardImage image{};
    std::fill_n(image.begin(), 4, serialByte);
    for (int s = 0; s < kSectors; ++s) {
        const std::string trailer = "FFFFFFFFFFFFFF078069FFFFFFFFFFFF";
        const auto bytes = *ParseHexArray<kBlockSize>(trailer);
        std::copy(bytes.begin(), bytes.end(), image.begin() + TrailerOf(s) * 16);
    }
    return image;
}

inline constexpr const char* kHotelA = "3F8A51C2D907";
inline constexpr const char* kHotelB = "6E0B94A1F3C5";

class DeskRun : public RfcardRun {
  protected:
    void SetUp() override {
        RfcardRun::SetUp();
        field = dir / "field";
        hotelKeys = dir / "hotel.keys";
        std::ofstream(hotelKeys) << "hotel-a = " << kHotelA << "\nhotel-b = " << kHotelB << "\n";
        roomTemplate = dir / "room.json";
        std::ofstream(roomTemplate) << R"({"description": "a room",
            "blocks": {"4": "524F4F4D203033313200000000000000",
                       "5": "56414C494420323032372D30312D3331"},
            "trailers": {"1": {"key_a": "hotel-a", "key_b": "hotel-b"}}})";
    }
    void TearDown() override {
        for (const char* key : {kHotelA, kHotelB}) {
            EXPECT_EQ(allOutput.find(key), std::string::npos) << "a key was shown: " << key;
        }
        RfcardRun::TearDown();
    }

    // Puts the card whose image is at `image` on the encoder ("" takes the card off): the field
    // file is replaced whole, so the emulator never reads half a path.
    void Place(const fs::path& image) {
        const fs::path next = dir / "field.next";
        std::ofstream(next, std::ios::trunc) << image.string();
        fs::rename(next, field);
    }
    fs::path NewCardFile(const std::string& name, std::uint8_t serialByte) {
        const fs::path path = dir / name;
        WriteImage(path, NewCard(serialByte));
        return path;
    }
    // rfcard --lib LIB --emulate --emu-field FIELD ARGS...
    std::vector<std::string> FieldArgs(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--lib", Library(), "--emulate", "--emu-field",
                                     field.string()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    RunResult Finish(Running& running) {
        RunResult run = running.Finish();
        allOutput += run.out + run.err;
        return run;
    }

    fs::path field, hotelKeys, roomTemplate;
};

TEST_P(DeskRun, WatchTellsEachCardComingAndGoingAndEndsCleanlyOnASignal) {
    const fs::path other = NewCardFile("other.bin", 0x0B);
    const struct {
        int signal;
        bool json;
        const char* name;
    } cases[] = {{SIGINT, false, "SIGINT"}, {SIGTERM, true, "SIGTERM"}};
    for (const auto& c : cases) {
        const auto event = [&](const char* kind, const char* serial) {
            return c.json ? std::string("{\"event\":\"") + kind + "\",\"serial\":\"" + serial + "\""
                          : std::string(kind) + " " + serial + "\n";
        };
        const fs::path trace = dir / (std::string(c.name) + ".log");
        Place(card);
        std::vector<std::string> args{"--trace=" + trace.string(), "watch"};
        if (c.json) {
            args.push_back("--json");
        }
        Running watch(FieldArgs(args), {}, dir);
        ASSERT_TRUE(watch.WaitFor(event("placed", "A1B2C3D4"))) << c.name;
        Place(other);  // swapped at once
        ASSERT_TRUE(watch.WaitFor(event("placed", "0B0B0B0B")));
        Place("");
        ASSERT_TRUE(watch.WaitFor(event("removed", "0B0B0B0B")));
        watch.Signal(c.signal);
        const RunResult run = Finish(watch);
        EXPECT_EQ(run.exitCode, 0) << c.name << Describe(run);
        const std::string out = run.out;
        const auto at = [&](const std::string& text) { return out.find(text); };
        EXPECT_LT(at(event("placed", "A1B2C3D4")), at(event("removed", "A1B2C3D4")));
        EXPECT_LT(at(event("removed", "A1B2C3D4")), at(event("placed", "0B0B0B0B")));
        EXPECT_LT(at(event("placed", "0B0B0B0B")), at(event("removed", "0B0B0B0B")));
        if (c.json) {
            EXPECT_TRUE(Contains(out, "\"cards_placed\":2,\"stopped_by\":\"SIGTERM\"}")) << out;
            EXPECT_TRUE(Contains(out, "\"time\":\"20")) << out;
        } else {
            EXPECT_TRUE(Contains(run.err, "watch: stopped by SIGINT; 2 cards placed")) << run.err;
        }
        // The encoder was closed before the end: the trace's last line is the close.
        const std::string traced = ReadAll(trace);
        const auto last = traced.rfind('\n', traced.size() - 2);
        EXPECT_TRUE(Contains(traced.substr(last == std::string::npos ? 0 : last), " - close"))
            << traced.substr(last == std::string::npos ? 0 : last);
    }
}

TEST_P(DeskRun, ABatchOfFiveGoesOnPastTheCardThatFailsAndIssuesTheOtherFour) {
    std::vector<fs::path> cards;
    for (std::uint8_t i = 1; i <= 5; ++i) {
        cards.push_back(
            NewCardFile("card" + std::to_string(i) + ".bin", static_cast<std::uint8_t>(i * 0x11)));
    }
    // Card 3 was keyed elsewhere: the transport key no longer opens its sector 1, as key A or B.
    CardImage foreign = ReadImage(cards[2]);
    std::fill_n(foreign.begin() + TrailerOf(1) * 16, 6, std::uint8_t{0x42});
    std::fill_n(foreign.begin() + TrailerOf(1) * 16 + 10, 6, std::uint8_t{0x42});
    WriteImage(cards[2], foreign);

    Place(cards[0]);
    Running issue(
        FieldArgs({"--key-file", hotelKeys.string(), "--transport-key", "--yes", "--retries", "0",
                   "issue", "--template", roomTemplate.string(), "--count", "5"}),
        {}, dir);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(issue.WaitFor("card " + std::to_string(i) + " of 5: ")) << i;
        if (i < 5) {
            Place(cards[static_cast<std::size_t>(i)]);
        }
    }
    const RunResult run = Finish(issue);
    EXPECT_EQ(run.exitCode, 7) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "card 1 of 5: 11111111 issued: 3 blocks written and verified"))
        << run.out;
    EXPECT_TRUE(Contains(run.out,
                         "card 3 of 5: 33333333 failed: block 4 (sector 1, key B): "
                         "authentication failed"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "issue: 4 of 5 cards issued, 1 failed; ")) << run.out;
    EXPECT_TRUE(Contains(run.err, "batch incomplete")) << run.err;
    for (std::size_t i = 0; i < 5; ++i) {
        const CardImage image = ReadImage(cards[i]);
        if (i == 2) {
            EXPECT_EQ(image, foreign) << "the card that failed is left as it was";
            continue;
        }
        EXPECT_EQ(ToHex(BlockAt(image, 4)), "524F4F4D203033313200000000000000") << i;
        EXPECT_EQ(ToHex(BlockAt(image, 5)), "56414C494420323032372D30312D3331") << i;
        EXPECT_EQ(ToHex(BlockAt(image, 7)), std::string(kHotelA) + "FF078069" + kHotelB) << i;
        EXPECT_EQ(BlockAt(image, 11), BlockAt(NewCard(0), 11)) << "other sectors untouched";
    }
}

TEST_P(DeskRun, ACopyOntoACardWithAnotherSerialGivesItTheFirstCardsBlocksAndKeys) {
    const CardImage source = ReadImage(card);
    const fs::path target = NewCardFile("target.bin", 0x0B);
    Place(card);
    Running copy(FieldArgs({"--key-file", keyFile.string(), "--transport-key", "--yes", "copy",
                            "--include-trailers"}),
                 {}, dir);
    ASSERT_TRUE(copy.WaitFor("copy: card A1B2C3D4 read (64 blocks)"));
    Place(target);
    const RunResult run = Finish(copy);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "copy: writing onto card 0B0B0B0B")) << run.out;
    EXPECT_TRUE(Contains(run.out, "sectors 0-15: key A from the source card")) << run.out;
    EXPECT_TRUE(Contains(run.out, "copy: 63 blocks written and verified onto card 0B0B0B0B"))
        << run.out;
    const CardImage copied = ReadImage(target);
    EXPECT_EQ(BlockAt(copied, 0), BlockAt(NewCard(0x0B), 0)) << "the copy keeps its own serial";
    for (int b = 1; b < kBlocks; ++b) {
        EXPECT_EQ(BlockAt(copied, b), BlockAt(source, b)) << b;
    }
    EXPECT_EQ(ReadImage(card), source) << "the first card is only read";
}

TEST_P(DeskRun, ARestoreOntoACardWithAnotherSerialSaysSoAndWritesAllTheSame) {
    ASSERT_EQ(Rfcard({"dump", (dir / "d.json").string()}).exitCode, 0);
    ASSERT_EQ(Rfcard({"dump", (dir / "d.bin").string()}).exitCode, 0);
    const CardImage original = ReadImage(card);
    for (const char* dump : {"d.json", "d.bin"}) {  // the serial in its record, in block 0
        RunResult run = Rfcard({"--json", "restore", (dir / dump).string()});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(Contains(
            run.out,
            "\"card_serial\":\"A1B2C3D4\",\"image_serial\":\"A1B2C3D4\",\"serial_matches\":true"))
            << run.out;

        CardImage other = NewCard(0x0B);
        for (int s = 0; s < kSectors; ++s) {  // the same keys as the first card
            std::copy_n(original.begin() + TrailerOf(s) * 16, 16,
                        other.begin() + TrailerOf(s) * 16);
        }
        WriteImage(card, other);
        run = Rfcard({"restore", (dir / dump).string()});
        ASSERT_EQ(run.exitCode, 0) << dump << Describe(run);
        EXPECT_TRUE(Contains(run.out,
                             "restore: the image is of card A1B2C3D4; the card on the encoder is "
                             "0B0B0B0B"))
            << run.out;
        EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 4)), ToHex(BlockAt(original, 4)));
        EXPECT_EQ(BlockAt(ReadImage(card), 0), BlockAt(other, 0));
        WriteImage(card, other);
        run = Rfcard({"--json", "restore", (dir / dump).string()});
        EXPECT_TRUE(Contains(
            run.out,
            "\"card_serial\":\"0B0B0B0B\",\"image_serial\":\"A1B2C3D4\",\"serial_matches\":false"))
            << run.out;
        WriteImage(card, original);
    }
}

TEST_P(DeskRun, TheKeyCheckNamesTheLineThatOpenedEachSectorAsKeyAAndKeyB) {
    std::ofstream(dir / "list.txt") << "# candidates\nB0B1B2B3B4B5\n"
                                    << kKeyPrefix << "00\n"
                                    << kKeyPrefix << "01\n";
    const std::vector<std::string> keys{"--key-list", (dir / "list.txt").string(), "--retries",
                                        "0"};
    std::vector<std::string> args = keys;
    args.insert(args.end(), {"--json", "keys"});
    RunResult run = Rfcard(args, {}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    for (const char* entry :
         {R"({"sector":0,"key_a":"key list line 3","key_b":"key list line 2"})",
          R"({"sector":1,"key_a":"key list line 4","key_b":"key list line 2"})",
          R"({"sector":2,"key_a":null,"key_b":"key list line 2"})", R"("found":18,"checked":32)"}) {
        EXPECT_TRUE(Contains(run.out, entry)) << entry << "\n" << run.out;
    }
    args = keys;
    args.push_back("keys");
    run = Rfcard(args, {}, false);
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "     2  -                         key list line 2")) << run.out;
    EXPECT_TRUE(Contains(run.out, "keys: 18 of 32 sector keys checked found")) << run.out;
}

TEST_P(DeskRun, DumpFilesAreViewedAndConvertedWithoutAnEncoder) {
    const fs::path raw = dir / "d.bin";
    ASSERT_EQ(Rfcard({"dump", raw.string()}).exitCode, 0);
    // .bin -> .json -> .eml -> a raw file of another name: the same card all the way.
    const std::vector<std::vector<std::string>> steps{
        {"convert", raw.string(), (dir / "d.json").string()},
        {"convert", (dir / "d.json").string(), (dir / "d.eml").string()},
        {"--format", "raw", "convert", (dir / "d.eml").string(), (dir / "back.txt").string()}};
    for (const auto& step : steps) {
        const RunResult run = rfcard_process::Run(step, {}, dir);
        allOutput += run.out + run.err;
        ASSERT_EQ(run.exitCode, 0) << step[1] << Describe(run);
        EXPECT_EQ(ModeOf(step.back()), 0600u);
    }
    EXPECT_EQ(ReadAll(dir / "back.txt"), ReadAll(raw));
    EXPECT_TRUE(Contains(ReadAll(dir / "d.json"), "\"UID\": \"A1B2C3D4\""));

    RunResult run = rfcard_process::Run({"view", (dir / "d.json").string()}, {}, dir);
    allOutput += run.out + run.err;
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(Contains(run.out, "(json): card A1B2C3D4, 64 of 64 blocks")) << run.out;
    EXPECT_TRUE(Contains(run.out, "   0  A1 B2 C3 D4")) << run.out;
    EXPECT_TRUE(Contains(run.out, "|  maker\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "** ** ** ** ** ** FF 07  80 69 ** ** ** ** ** **")) << run.out;
    EXPECT_TRUE(Contains(run.out, "trailer, open (key A may rewrite the access bits)")) << run.out;
    EXPECT_FALSE(Contains(run.out, "\033[")) << "no colour into a file";
    run = rfcard_process::Run({"--json", "view", raw.string()}, {}, dir);
    allOutput += run.out + run.err;
    EXPECT_TRUE(Contains(run.out, R"({"block":0,"kind":"maker","data":"A1B2C3D4)")) << run.out;
    EXPECT_TRUE(Contains(run.out, R"("trailer":"open")")) << run.out;

    // On a terminal in colour, unless NO_COLOR says otherwise.
    run = RunOnTerminal({"view", raw.string()}, {}, "");
    allOutput += run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Contains(run.out, "\033[32mtrailer, open")) << run.out;
    run = RunOnTerminal({"view", raw.string()}, {{"NO_COLOR", "1"}}, "");
    allOutput += run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_FALSE(Contains(run.out, "\033[")) << run.out;
}

// Each command that can erase a card or lock it, with what it needs to run on the test card.
struct Risky {
    const char* name;
    std::vector<std::string> args;
};

TEST_P(DeskRun, WhatCanEraseOrLockACardAsksFirstAndNeedsYesWithoutATerminal) {
    ASSERT_EQ(Rfcard({"dump", (dir / "d.bin").string()}).exitCode, 0);
    {
        std::ofstream named(keyFile, std::ios::app);
        named << "hotel-a = " << kHotelA << "\nhotel-b = " << kHotelB << "\n";
    }
    const std::string trailer7 = std::string(kKeyPrefix) + "01FF078069B0B1B2B3B4B5";
    const std::vector<Risky> risky{
        {"format", {"format"}},
        {"restore", {"restore", "--include-trailers", (dir / "d.bin").string()}},
        {"write", {"write", "7", trailer7, "--include-trailers"}},
        {"copy", {"copy", "--include-trailers"}},
        {"issue", {"issue", "--template", roomTemplate.string()}},
    };
    const CardImage before = ReadImage(card);
    for (const Risky& r : risky) {
        const RunResult run = Rfcard(r.args);
        EXPECT_EQ(run.exitCode, 1) << r.name << Describe(run);
        EXPECT_TRUE(Contains(run.err, "needs --yes")) << r.name << run.err;
        EXPECT_EQ(ReadImage(card), before) << r.name;
    }
    // On a terminal the command asks; anything but yes leaves the card as it was.
    for (std::size_t i = 0; i < 3; ++i) {
        const RunResult run = RunOnTerminal(Args(risky[i].args), {}, "n");
        allOutput += run.out;
        EXPECT_EQ(run.exitCode, 1) << risky[i].name << run.out;
        EXPECT_TRUE(Contains(run.out, "Go on? [y/N] ")) << run.out;
        EXPECT_TRUE(Contains(run.out, "not confirmed: nothing was written")) << run.out;
        EXPECT_EQ(ReadImage(card), before) << risky[i].name;
    }
    RunResult run = RunOnTerminal(Args({"write", "7", trailer7, "--include-trailers"}), {}, "yes");
    allOutput += run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out;
    run = RunOnTerminal(Args({"--transport-key", "format"}), {}, "y");
    allOutput += run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(ToHex(BlockAt(ReadImage(card), 7)), "FFFFFFFFFFFFFF078069FFFFFFFFFFFF");
}

INSTANTIATE_TEST_SUITE_P(Libraries, DeskRun, ::testing::Values("corvex", "pendrel"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
}  // namespace rfcard::run_test
