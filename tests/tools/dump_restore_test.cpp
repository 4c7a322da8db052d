// Dump and restore over the stub corvex table: the issuing flow, the blocks restore leaves alone
// and what a dump keeps when it fails midway.
#include "tools/rfcard/dump_restore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stub_corvex.h"
#include "tools/rfcard/corvex_library.h"

namespace rfcard {
namespace {

using test::Card;

class DumpRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        Card() = test::StubCard{};
        for (std::size_t i = 0; i < kImageSize; ++i) {
            Card().image[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        keys.SetAll(Card().sectorKey);
        ASSERT_TRUE(lib.Open(0).ok);
    }
    static std::vector<int> Range(int first, int last) {
        std::vector<int> v;
        for (int b = first; b <= last; ++b) {
            v.push_back(b);
        }
        return v;
    }

    CorvexLibrary lib{test::StubCorvexExports()};
    SectorKeys keys;
    CardSession session{lib, keys, KeyType::kA};
};

TEST_F(DumpRestore, FullDumpAuthenticatesEachSectorOnceAndCountsProgress) {
    std::vector<int> progress;
    const DumpResult result = DumpCard(session, LibraryKind::kCorvex, [&](int done, int total) {
        EXPECT_EQ(total, 64);
        progress.push_back(done);
    });
    EXPECT_TRUE(result.missing.empty());
    EXPECT_EQ(result.image, Card().image);
    EXPECT_EQ(progress, Range(1, 64));
    EXPECT_EQ(std::count(Card().calls.begin(), Card().calls.end(), "rf_card"), 1);
    EXPECT_EQ(std::count_if(Card().calls.begin(), Card().calls.end(),
                            [](const std::string& c) { return c.rfind("auth", 0) == 0; }),
              16);
    EXPECT_EQ(Card().calls[1], "load 0 mode 0");
    EXPECT_EQ(Card().calls[2], "auth 0 mode 0");
}

TEST_F(DumpRestore, RefusedSectorIsSkippedAndTheRestIsKept) {
    Card().refuseAuthSectors = {2};
    Card().refuseReadBlocks = {21};
    const DumpResult result = DumpCard(session, LibraryKind::kCorvex, nullptr);
    EXPECT_EQ(result.missing, (std::vector<int>{8, 9, 10, 11, 21}));
    ASSERT_TRUE(result.firstFailure);
    EXPECT_EQ(result.firstFailure->block, 8);
    EXPECT_EQ(result.firstFailure->outcome.step, Step::kAuthenticate);
    for (int b = 0; b < kBlocks; ++b) {
        const bool kept = result.present[static_cast<std::size_t>(b)];
        EXPECT_EQ(kept, std::find(result.missing.begin(), result.missing.end(), b) ==
                            result.missing.end());
        if (kept) {
            EXPECT_TRUE(std::equal(result.image.begin() + b * 16,
                                   result.image.begin() + b * 16 + 16,
                                   Card().image.begin() + b * 16));
        } else {
            EXPECT_TRUE(std::all_of(result.image.begin() + b * 16,
                                    result.image.begin() + b * 16 + 16,
                                    [](std::uint8_t v) { return v == 0; }));
        }
    }
    // The sector after a refusal starts again from card detection.
    const auto auth3 = std::find(Card().calls.begin(), Card().calls.end(), "auth 3 mode 0");
    ASSERT_NE(auth3, Card().calls.end());
    EXPECT_EQ(*(auth3 - 2), "rf_card");
}

TEST_F(DumpRestore, CardLeavingMidwayEndsTheDumpWithWhatWasRead) {
    Card().refuseAuthSectors = {1};       // forces a second detection, at sector 2
    Card().cardCallsBeforeVanishing = 1;  // ... which finds no card
    const DumpResult result = DumpCard(session, LibraryKind::kCorvex, nullptr);
    EXPECT_EQ(result.BlocksRead(), 4);
    EXPECT_EQ(result.missing, Range(4, 63));
    EXPECT_EQ(result.firstFailure->outcome.step, Step::kAuthenticate);
    EXPECT_EQ(std::count(Card().calls.begin(), Card().calls.end(), "rf_card"), 2);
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
    EXPECT_EQ(plan.size(), 63u);
    EXPECT_EQ(std::count(plan.begin(), plan.end(), 0), 0);
    // Each trailer comes after its sector's data blocks (a new key applies after them).
    EXPECT_EQ(std::vector<int>(plan.begin(), plan.begin() + 7),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    CardImage image{};
    std::fill(image.begin(), image.end(), std::uint8_t{0x5A});
    const CardImage before = Card().image;
    const RestoreResult result = RestoreCard(session, LibraryKind::kCorvex, image, false, nullptr);
    EXPECT_EQ(result.written, withoutTrailers);
    EXPECT_TRUE(result.notWritten.empty());
    EXPECT_EQ(Card().writes, withoutTrailers);
    for (int b = 0; b < kBlocks; ++b) {
        const bool untouched = b == 0 || IsTrailer(b);
        EXPECT_EQ(std::equal(before.begin() + b * 16, before.begin() + b * 16 + 16,
                             Card().image.begin() + b * 16),
                  untouched)
            << b;
    }
}

TEST_F(DumpRestore, RestoreReportsWhatItCouldNotWrite) {
    Card().refuseAuthSectors = {5};
    CardImage image{};
    const RestoreResult result = RestoreCard(session, LibraryKind::kCorvex, image, false, nullptr);
    EXPECT_EQ(result.notWritten, (std::vector<int>{20, 21, 22}));
    EXPECT_EQ(result.firstFailure->block, 20);
    EXPECT_EQ(result.written.size(), 47u - 3u);
}

}  // namespace
}  // namespace rfcard
