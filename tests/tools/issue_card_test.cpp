// SPDX-License-Identifier: MIT
// Issuing a card from a template over the stub corvex table: data blocks and trailers with named
// keys, written in a safe order and verified, and the templates refused before anything is sent.
#include "tools/cardkit/run/issue_card.h"

#include <gtest/gtest.h>

#include "stub_corvex.h"
#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/library/corvex_library.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {
namespace {

using test::Card;

const Key kIssuerA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Key kIssuerB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

class IssueCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A new card: every trailer holds the transport keys, which open its sectors.
        Card() = test::StubCard{};
        Card().trailerKeys = true;
        for (int s = 0; s < kSectors; ++s) {
            PutBlock(&Card().image, TrailerOf(s), TransportTrailer());
        }
        ring.AddEverySector(KeyType::kA, kTransportKey, KeyOrigin{"transport key", 0});
        named.Set("issuer A", kIssuerA);
        named.Set("issuer B", kIssuerB);
        ASSERT_TRUE(lib.Open(0).ok);
    }
    static Block TransportTrailer() {
        Block trailer{};
        trailer.fill(0xFF);
        std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer.begin() + 6);
        return trailer;
    }

    CorvexLibrary lib{test::StubCorvexExports()};
    KeyRing ring;
    NamedKeys named;
    CardSession session{lib, ring, SessionSettings{}};
};

TEST_F(IssueCardTest, DataFirstThenTheTrailerWithItsNamedKeysAllVerified) {
    CardTemplate card;
    card.blocks[4] = Block{1, 2, 3};
    card.blocks[5] = Block{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};  // zero bytes too
    card.trailers[1] = TrailerTemplate{"issuer A", "issuer B"};
    card.blocks[9] = Block{7};
    ASSERT_TRUE(CheckTemplate(card, named, KeyType::kA, false).empty());

    std::vector<int> progress;
    const RunReport report =
        IssueCard(session, card, named, [&](int done, int) { progress.push_back(done); });
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.Blocks(BlockState::kDone), (std::vector<int>{4, 5, 7, 9}));
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Card().writes, (std::vector<int>{4, 5, 7, 9}));  // nothing else touched
    EXPECT_EQ(BlockOf(Card().image, 4), *card.blocks[4]);
    EXPECT_EQ(BlockOf(Card().image, 5), *card.blocks[5]);
    EXPECT_EQ(ToHex(BlockOf(Card().image, 7)), "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    EXPECT_EQ(BlockOf(Card().image, 11), TransportTrailer());
    // The card took the new key: it alone opens sector 1 now, and the transport key does not.
    KeyRing issued;
    issued.Add(1, KeyType::kA, kIssuerA, KeyOrigin{"issuer A", 0});
    CardSession later(lib, issued, SessionSettings{.retries = 0});
    Block data{};
    EXPECT_FALSE(later.Read(4, &data));
    EXPECT_EQ(data, *card.blocks[4]);
    CardSession before(lib, ring, SessionSettings{.retries = 0});
    EXPECT_TRUE(before.Read(4, &data));
}

TEST_F(IssueCardTest, TemplatesThatCannotBeIssuedAreRefusedBeforeAnythingIsSent) {
    const struct {
        const char* what;
        void (*make)(CardTemplate&);
        const char* problem;
    } cases[] = {
        {"block 0", [](CardTemplate& c) { c.blocks[0] = Block{}; }, "block 0 holds"},
        {"trailer as data", [](CardTemplate& c) { c.blocks[7] = Block{}; }, "block 7 is a trailer"},
        {"unknown key",
         [](CardTemplate& c) {
             c.trailers[2] = TrailerTemplate{"issuer A", "nobody"};
         },
         "sector 2: no key named 'nobody'"},
        {"malformed",
         [](CardTemplate& c) {
             c.trailers[3] = TrailerTemplate{"issuer A", "issuer B", {0xFF, 0x07, 0x81}};
         },
         "sector 3: access bytes FF0781 are malformed"},
        {"lock-out",
         [](CardTemplate& c) {
             c.trailers[4] = TrailerTemplate{"issuer A", "issuer B", {0x7F, 0x07, 0x88}};
         },
         "sector 4: after this trailer"},
    };
    for (const auto& c : cases) {
        CardTemplate card;
        c.make(card);
        const std::vector<std::string> problems = CheckTemplate(card, named, KeyType::kA, false);
        ASSERT_EQ(problems.size(), 1u) << c.what;
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        EXPECT_EQ(problems[0].find("A0A1A2"), std::string::npos) << problems[0];  // no key shown
    }
    CardTemplate lockOut;
    lockOut.trailers[4] = TrailerTemplate{"issuer A", "issuer B", {0x7F, 0x07, 0x88}};
    EXPECT_TRUE(CheckTemplate(lockOut, named, KeyType::kA, true).empty());  // when allowed
    EXPECT_TRUE(CheckTemplate(lockOut, named, KeyType::kB, false).empty());
    EXPECT_TRUE(Card().calls.empty());
}

}  // namespace
}  // namespace cardkit
