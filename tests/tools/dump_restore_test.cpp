// SPDX-License-Identifier: MIT
// Dump, restore and format over the stub corvex table: the issuing flow, the blocks restore
// leaves alone, what a dump keeps when it fails midway, and the keys a restore puts in trailers.
#include "tools/cardkit/run/dump_restore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stub_corvex.h"
#include "tools/cardkit/card/access_bits.h"
#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/library/corvex_library.h"
#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/run/format_card.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {
namespace {

using test::Card;

// Runs dump, restore and format through a real CorvexLibrary and CardSession on top of a stub
// card. The stub is one shared object behind Card(), which SetUp replaces so that no state passes
// from test to test. A test first sets faults or keys, then runs the operation and compares the
// returned report with the stub's image, its writes and its log of calls. Range and BlockIn only
// shorten the expected values.
std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int b = first; b <= last; ++b) {
        v.push_back(b);
    }
    return v;
}

Block BlockIn(const CardImage& image, int block) {
    return BlockOf(image, block);
}

class DumpRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        Card() = test::StubCard{};
        for (std::size_t i = 0; i < kImageSize; ++i) {
            // Neighbouring bytes always differ with this pattern, and byte 0 is 1, which the
            // format test relies on.
            Card().image[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        // Every sector gets the key that the stub opens with. The session was constructed before
        // this and still finds the keys, so it works on this same ring.
        keys.AddEverySector(KeyType::kA, Card().sectorKey, KeyOrigin{"key file", 1});
        ASSERT_TRUE(lib.Open(0).ok);
    }

    // The session uses the library, the key ring and the notes, so it is declared last: built
    // after them and destroyed before them.
    CorvexLibrary lib{test::StubCorvexExports()};
    KeyRing keys;
    std::vector<std::string> notes;
    CardSession session{
        lib, keys, SessionSettings{.note = [this](const std::string& n) { notes.push_back(n); }}};
};

TEST_F(DumpRestore, FullDumpAuthenticatesEachSectorOnceAndCountsProgress) {
    std::vector<int> progress;
    const DumpResult result = DumpCard(session, [&](int done, int total) {
        EXPECT_EQ(total, 64);
        progress.push_back(done);
    });
    EXPECT_TRUE(result.Missing().empty());
    EXPECT_EQ(result.dump.image, Card().image);
    EXPECT_EQ(progress, Range(1, 64));
    // The counts show that the card is detected once and that the four blocks of a sector share
    // one authentication.
    EXPECT_EQ(std::count(Card().calls.begin(), Card().calls.end(), "rf_card"), 1);
    // A search limited to position 0 is a test for the prefix "auth".
    EXPECT_EQ(std::count_if(Card().calls.begin(), Card().calls.end(),
                            [](const std::string& c) { return c.rfind("auth", 0) == 0; }),
              16);
    EXPECT_EQ(Card().calls[1], "load 0 mode 0");
    EXPECT_EQ(Card().calls[2], "auth 0 mode 0");
    EXPECT_EQ(result.dump.keyA[7], Card().sectorKey);
    EXPECT_TRUE(result.report.Retried().empty());
    EXPECT_TRUE(notes.empty());
}

TEST_F(DumpRestore, OneLostReadIsRetriedFromCardDetectionAndSaidSo) {
    // The fault applies to a single call, so the retry of the same read succeeds.
    Card().failOnce = {"read 4"};
    const DumpResult result = DumpCard(session, nullptr);
    EXPECT_TRUE(result.Missing().empty());
    EXPECT_EQ(result.dump.image, Card().image);
    EXPECT_EQ(result.report.Retried(), std::vector<int>{4});
    const auto failed = std::find(Card().calls.begin(), Card().calls.end(), "read 4");
    ASSERT_NE(failed, Card().calls.end());
    // The retry starts over: detection, key load, authentication, then the read again.
    EXPECT_EQ(std::vector<std::string>(failed + 1, failed + 5),
              (std::vector<std::string>{"rf_card", "load 1 mode 0", "auth 1 mode 0", "read 4"}));
    // One note tells of the failure and the coming retry, the other of the success.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("block 4 (sector 1, key A): rf_read returned -1"), std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find("retry 1 of 2 from card detection"), std::string::npos);
    EXPECT_NE(notes[1].find("block 4 (sector 1, key A): done on retry 1"), std::string::npos);
}

TEST_F(DumpRestore, RefusedSectorIsSkippedAndTheRestIsKept) {
    Card().refuseAuthSectors = {2};
    Card().refuseReadBlocks = {21};
    const DumpResult result = DumpCard(session, nullptr);
    EXPECT_EQ(result.Missing(), (std::vector<int>{8, 9, 10, 11, 21}));
    const BlockFailure* first = result.report.FirstFailure();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->block, 8);
    EXPECT_EQ(first->outcome.step, Step::kAuthenticate);
    EXPECT_EQ(first->fault, kAuthFailed);
    EXPECT_NE(first->message.find("block 8 (sector 2, key A): the key was refused (3 attempts)"),
              std::string::npos)
        << first->message;
    EXPECT_EQ(result.report.failures[1].fault, kRefused);
    EXPECT_NE(result.report.failures[1].message.find("the read was refused (3 attempts)"),
              std::string::npos);
    const std::vector<int> missing = result.Missing();
    for (int b = 0; b < kBlocks; ++b) {
        const bool kept = result.dump.present[static_cast<std::size_t>(b)];
        EXPECT_EQ(kept, std::find(missing.begin(), missing.end(), b) == missing.end());
        EXPECT_EQ(BlockIn(result.dump.image, b), kept ? BlockIn(Card().image, b) : Block{}) << b;
    }
    // The sector after a refusal starts again from card detection.
    const auto auth3 = std::find(Card().calls.begin(), Card().calls.end(), "auth 3 mode 0");
    ASSERT_NE(auth3, Card().calls.end());
    EXPECT_EQ(*(auth3 - 2), "rf_card");
}

TEST_F(DumpRestore, CardTakenAwayMidwayEndsTheDumpWithoutClaimingNoCard) {
    Card().refuseAuthSectors = {1};       // forces a second detection, at sector 1's retry
    Card().cardCallsBeforeVanishing = 1;  // ... which finds no card
    const DumpResult result = DumpCard(session, nullptr);
    EXPECT_EQ(result.BlocksRead(), 4);
    EXPECT_EQ(result.Missing(), Range(4, 63));
    const BlockFailure* first = result.report.FirstFailure();
    ASSERT_NE(first, nullptr);
    // Refused once, then no card twice: a card was there at the first attempt, and corvex's -1
    // to a detection is a garbled answer as much as an empty field, so the verdict names both.
    EXPECT_EQ(first->fault, kCommFailure) << first->message;
    EXPECT_NE(first->message.find("or the card was taken away: card detection failed"),
              std::string::npos)
        << first->message;
    ASSERT_TRUE(result.report.stoppedBy);
}

TEST_F(DumpRestore, AnEmptyFieldAtEveryAttemptIsNoCard) {
    Card().cardCallsBeforeVanishing = 0;
    const DumpResult result = DumpCard(session, nullptr);
    EXPECT_EQ(result.BlocksRead(), 0);
    const BlockFailure* first = result.report.FirstFailure();
    ASSERT_NE(first, nullptr);
    // The encoder still answers a key load, so it is no card, not a line fault.
    EXPECT_EQ(first->fault, kNoCard) << first->message;
    EXPECT_NE(first->message.find("no card in the field"), std::string::npos) << first->message;
}

TEST_F(DumpRestore, RestoreNeverWritesBlockZeroAndTrailersOnlyWhenAsked) {
    std::vector<int> withoutTrailers;
    for (int b = 1; b < kBlocks; ++b) {
        if (!IsTrailer(b)) {
            withoutTrailers.push_back(b);
        }
    }
    EXPECT_EQ(RestorePlan(false), withoutTrailers);

    const std::vector<int> plan = RestorePlan(true);
    // All 64 blocks except block 0.
    EXPECT_EQ(plan.size(), 63u);
    EXPECT_EQ(std::count(plan.begin(), plan.end(), 0), 0);
    // Each trailer comes after its sector's data blocks (a new key applies after them).
    EXPECT_EQ(std::vector<int>(plan.begin(), plan.begin() + 7),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    CardDump image;
    // Sixteen equal bytes cannot match the pattern that SetUp put on the card, so a block that was
    // written is sure to differ from before.
    std::fill(image.image.begin(), image.image.end(), std::uint8_t{0x5A});
    image.present.fill(true);
    const CardImage before = Card().image;
    std::vector<std::string> trailerNotes;
    const RunReport report =
        RestoreCard(session, image, keys, RestoreSettings{}, &trailerNotes, nullptr);
    EXPECT_EQ(report.Blocks(BlockState::kDone), withoutTrailers);
    EXPECT_TRUE(report.failures.empty());
    // The stub's own record agrees with the report, in order as well.
    EXPECT_EQ(Card().writes, withoutTrailers);
    // Every write was read back.
    EXPECT_NE(std::find(Card().calls.begin(), Card().calls.end(), "read 62"), Card().calls.end());
    for (int b = 0; b < kBlocks; ++b) {
        const bool untouched = b == 0 || IsTrailer(b);
        EXPECT_EQ(BlockIn(Card().image, b) == BlockIn(before, b), untouched) << b;
    }
}

TEST_F(DumpRestore, RestoreReportsWhatItCouldNotWriteAndWhy) {
    Card().refuseAuthSectors = {5};
    Card().corruptWrites = {33};
    CardDump image;
    image.present.fill(true);
    image.present[40] = false;  // e.g. a JSON dump without that block
    const RunReport report = RestoreCard(session, image, keys, RestoreSettings{}, &notes, nullptr);
    EXPECT_EQ(report.Blocks(BlockState::kFailed), (std::vector<int>{20, 33}));
    EXPECT_EQ(report.Blocks(BlockState::kSkipped), (std::vector<int>{21, 22, 40}));
    EXPECT_EQ(report.FirstFailure()->block, 20);
    EXPECT_EQ(report.failures[1].fault, kRefused);
    EXPECT_NE(report.failures[1].message.find("does not read back what was written"),
              std::string::npos)
        << report.failures[1].message;
    EXPECT_EQ(report.Blocks(BlockState::kDone).size(), 47u - 5u);
}

// A realistic card: each trailer holds the keys that open its sector, and reads back with key A
// as zeros.
class TrailerKeys : public DumpRestore {
  protected:
    void SetUp() override {
        DumpRestore::SetUp();
        Card().trailerKeys = true;
        for (int s = 0; s < kSectors; ++s) {
            // Byte 5 carries the sector number, so each sector has a key A of its own and using
            // the key of a neighbour would be refused.
            Block trailer{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(0x10 + s),
                          0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1,
                          0xB2, 0xB3, 0xB4, 0xB5};
            PutBlock(&Card().image, s * 4 + 3, trailer);
        }
        // The base class put one common key into the ring, which these trailers do not accept, so
        // the ring starts anew. The line number in the origin is the sector plus one.
        keys = KeyRing{};
        for (int s = 0; s < kSectors; ++s) {
            keys.Add(s, KeyType::kA, UserKey(s), KeyOrigin{"key file", s + 1});
        }
    }
    // Has to match the first six bytes of the trailers that SetUp writes.
    static Key UserKey(int sector) {
        return Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(0x10 + sector)};
    }
};

TEST_F(TrailerKeys, DumpPutsTheOpeningKeyIntoTheTrailerAndRestoreKeepsItWorking) {
    const DumpResult dumped = DumpCard(session, nullptr);
    ASSERT_TRUE(dumped.Missing().empty());
    for (int s = 0; s < kSectors; ++s) {
        // The card shows key A as zeros, so a real key here was put in by the dump, from the key
        // that opened the sector.
        const Block trailer = BlockIn(dumped.dump.image, s * 4 + 3);
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.begin() + 6, UserKey(s).begin())) << s;
        EXPECT_EQ(dumped.dump.keyA[static_cast<std::size_t>(s)], UserKey(s));
    }

    // A dump as a card shows itself (key A zeros): restore fills key A from the keys.
    CardDump image = dumped.dump;
    for (int s = 0; s < kSectors; ++s) {
        // Blocks are 16 bytes, so the trailer of sector 1, block 7, starts at byte 112.
        std::fill_n(image.image.begin() + (s * 4 + 3) * 16, 6, std::uint8_t{0});
        // The key is recorded here too and has to go as well, or the dump would still hold it.
        image.keyA[static_cast<std::size_t>(s)].reset();
    }
    CardSession restorer(lib, keys, {});
    std::vector<std::string> trailerNotes;
    const RunReport report = RestoreCard(
        restorer, image, keys, RestoreSettings{.includeTrailers = true}, &trailerNotes, nullptr);
    // The text after the check is evaluated only if the check fails, and then there is a first
    // failure to point to.
    EXPECT_TRUE(report.failures.empty()) << report.FirstFailure()->message;
    EXPECT_EQ(report.Blocks(BlockState::kDone).size(), 63u);
    EXPECT_NE(
        std::find(trailerNotes.begin(), trailerNotes.end(), "sector 3: key A from key file line 4"),
        trailerNotes.end());
    // The user's key still opens every sector.
    CardSession after(lib, keys, {});
    for (int s = 0; s < kSectors; ++s) {
        Block data{};
        // Read returns a failure, if there is one, so an empty result means success.
        EXPECT_FALSE(after.Read(s * 4 + 1, &data)) << s;
        EXPECT_EQ(after.OpenedWith(s)->key, UserKey(s));
    }
    for (const std::string& note : trailerNotes) {
        EXPECT_EQ(note.find("A0A1A2"), std::string::npos) << note;
    }
}

TEST_F(TrailerKeys, TrailerWithoutAKnownKeyAIsNotWritten) {
    CardDump image;
    image.present.fill(true);
    // The access bytes are in order and both keys are zeros, which is how hidden keys look.
    // Writing this as it stands would replace the keys with zeros.
    PutBlock(&image.image, 7, Block{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0, 0, 0, 0, 0, 0});
    KeyRing onlyB;
    onlyB.Add(1, KeyType::kB, Key{1, 2, 3, 4, 5, 6}, KeyOrigin{"key file", 2});
    std::string reason;
    std::vector<std::string> trailerNotes;
    // Key B for the sector is in the ring, yet it does not make up for the unknown key A.
    EXPECT_FALSE(TrailerToWrite(image, 1, onlyB, nullptr, &reason, &trailerNotes));
    EXPECT_NE(reason.find("sector 1: trailer not written: key A is not known"), std::string::npos);

    // With key A known: key A from the keys, key B (zeros in the image) too.
    onlyB.Add(1, KeyType::kA, UserKey(1), KeyOrigin{"key list", 3});
    const auto trailer = TrailerToWrite(image, 1, onlyB, nullptr, &reason, &trailerNotes);
    ASSERT_TRUE(trailer);
    // 0x11 is 0x10 plus sector 1, the last byte of that sector's key A.
    EXPECT_EQ(*trailer, (Block{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0x11, 0xFF, 0x07, 0x80, 0x69, 1, 2, 3,
                               4, 5, 6}));
    // Exactly two notes, so the refused attempt before added none.
    EXPECT_EQ(trailerNotes, (std::vector<std::string>{"sector 1: key A from key list line 3",
                                                      "sector 1: key B from key file line 2"}));
}

TEST_F(TrailerKeys, FormatReturnsOpenedSectorsToTheFactoryStateAndLeavesTheRest) {
    // The key of sector 6 is refused, which must leave that sector alone without stopping the
    // sectors after it.
    Card().refuseAuthSectors = {6};
    const RunReport report = FormatCard(session, nullptr);
    for (int s = 0; s < kSectors; ++s) {
        EXPECT_EQ(OutcomeOf(report, s),
                  s == 6 ? SectorOutcome::kUntouched : SectorOutcome::kFormatted)
            << s;
    }
    // Starts at 1 because block 0 is not formatted; it is checked separately below.
    for (int b = 1; b < kBlocks; ++b) {
        if (SectorOf(b) == 6) {
            continue;
        }
        EXPECT_EQ(BlockIn(Card().image, b), IsTrailer(b) ? FactoryTrailer() : Block{}) << b;
    }
    // Block 24 is the first of sector 6.
    EXPECT_NE(BlockIn(Card().image, 24), Block{});  // sector 6 as it was
    EXPECT_EQ(BlockIn(Card().image, 0)[0], 1);      // the maker's block stays
    EXPECT_EQ(ToHex(FactoryTrailer()), "FFFFFFFFFFFFFF078069FFFFFFFFFFFF");
    // Checked like any trailer: well formed, and key A rewrites it.
    const TrailerVerdict verdict = CheckTrailer(FactoryTrailer(), KeyType::kA);
    EXPECT_FALSE(verdict.malformed);
    EXPECT_FALSE(verdict.lockOut);
}

}  // namespace
}  // namespace cardkit
