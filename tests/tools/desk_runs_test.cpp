// SPDX-License-Identifier: MIT
// The card core's runs for the work at a desk, on a deck of cards: waiting for a card not seen
// yet, watching cards come and go, a batch of cards issued from one template, a copy onto
// another card, a key check, and whether a dump is of the card on the encoder.
#include <gtest/gtest.h>

#include "card_deck.h"
#include "tools/cardkit/card/key_source.h"
#include "tools/cardkit/run/card_wait.h"
#include "tools/cardkit/run/copy_card.h"
#include "tools/cardkit/run/issue_batch.h"
#include "tools/cardkit/run/key_check.h"
#include "tools/cardkit/run/serial_check.h"
#include "tools/cardkit/text/hex.h"

namespace cardkit {
namespace {

using test::CardDeck;

const Key kIssuerA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Key kIssuerB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const Key kOther{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

CardPoll FastPoll() {
    CardPoll poll;
    poll.interval = std::chrono::milliseconds(0);
    return poll;
}

// A poll that asks to stop once the deck has seen `detections` detections (a bound, never hit
// by a run that works).
CardPoll StopAfter(const CardDeck& deck, int detections) {
    CardPoll poll = FastPoll();
    poll.stopRequested = [&deck, detections] { return deck.detections >= detections; };
    return poll;
}

std::string SerialHex(const CardSerial& serial) {
    return ToHex(serial.bytes);
}

TEST(CardWaitTest, ACardSeenAlreadyIsNotTakenAgainAndAStopEndsTheWait) {
    CardDeck deck;
    deck.cards = {CardDeck::NewCard({1, 1, 1, 1}), CardDeck::NewCard({2, 2, 2, 2})};
    deck.inField = 0;
    // The first card stays for a while, the field is empty, then the second card comes.
    deck.onDetect = [](CardDeck& d, int n) {
        d.inField = n < 4 ? 0 : n < 6 ? CardDeck::kNoCard : 1;
    };
    CardSerial first;
    ASSERT_TRUE(deck.DetectCard(&first).ok);
    const CardWait wait = WaitForNewCard(deck, {first}, StopAfter(deck, 100));
    ASSERT_EQ(wait.end, WaitEnd::kCard);
    EXPECT_EQ(SerialHex(wait.serial), "02020202");
    EXPECT_EQ(deck.detections, 6);

    const CardWait stopped = WaitForNewCard(deck, {first, wait.serial}, StopAfter(deck, 10));
    EXPECT_EQ(stopped.end, WaitEnd::kStopped);

    deck.onDetect = [](CardDeck& d, int) { d.inField = CardDeck::kLineFailure; };
    EXPECT_EQ(WaitForNewCard(deck, {}, StopAfter(deck, 20)).end, WaitEnd::kStopped)
        << "a failed exchange is polled again";
}

TEST(CardWaitTest, AFailureWaitingCannotMendEndsTheWaitWithItsClass) {
    CardDeck deck(LibraryKind::kCorvex);
    deck.inField = CardDeck::kLinkGone;
    const CardWait wait = WaitForNewCard(deck, {}, StopAfter(deck, 50));
    EXPECT_EQ(wait.end, WaitEnd::kFailed);
    EXPECT_EQ(wait.fault, kUnavailable);
    ASSERT_TRUE(wait.failure);
    EXPECT_EQ(wait.failure->code, 10);
    EXPECT_EQ(deck.detections, 1);
}

TEST(CardWatchTest, EachCardPlacedAndRemovedIsToldOnce) {
    CardDeck deck;
    deck.cards = {CardDeck::NewCard({1, 1, 1, 1}), CardDeck::NewCard({2, 2, 2, 2}),
                  CardDeck::NewCard({3, 3, 3, 3})};
    // Card 1 on; a failed exchange (no removal); off; card 2 on; replaced by card 3 at once.
    const std::vector<int> field{
        0, 0, CardDeck::kLineFailure, 0, CardDeck::kNoCard, CardDeck::kNoCard, 1, 1, 2, 2};
    deck.onDetect = [&field](CardDeck& d, int n) {
        d.inField = field[std::min(static_cast<std::size_t>(n - 1), field.size() - 1)];
    };
    std::vector<std::string> events;
    const WatchEnd end = WatchCards(deck, StopAfter(deck, 12), [&](const CardEvent& e) {
        events.push_back(std::string(e.kind == CardEventKind::kPlaced ? "+" : "-") +
                         SerialHex(e.serial));
    });
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(end.placed, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"+01010101", "-01010101", "+02020202", "-02020202",
                                                "+03030303"}));

    CardDeck gone(LibraryKind::kCorvex);
    gone.inField = CardDeck::kLinkGone;
    const WatchEnd failed = WatchCards(gone, StopAfter(gone, 50), [](const CardEvent&) {});
    EXPECT_FALSE(failed.stopped);
    EXPECT_EQ(failed.fault, kUnavailable);
}

// A room card: block 4 and sector 1's trailer with the issuer's keys.
class DeskRun : public ::testing::Test {
  protected:
    void SetUp() override {
        room.blocks[4] = Block{0x52, 0x4F, 0x4F, 0x4D};
        room.trailers[1] = TrailerTemplate{"issuer-a", "issuer-b"};
        names.Set("issuer-a", kIssuerA);
        names.Set("issuer-b", kIssuerB);
        transport.AddEverySector(KeyType::kA, kTransportKey, KeyOrigin{"--transport-key", 0});
    }

    CardTemplate room;
    NamedKeys names;
    KeyRing transport;
};

TEST_F(DeskRun, ABatchGoesOnPastAFailedCardAndNeverIssuesACardTwice) {
    CardDeck deck;
    for (std::uint8_t i = 1; i <= 5; ++i) {
        deck.cards.push_back(CardDeck::NewCard({i, i, i, i}));
    }
    // Card 3 was keyed elsewhere: the transport key does not open its sector 1.
    Block foreign = BlockOf(deck.cards[2], TrailerOf(1));
    std::copy(kOther.begin(), kOther.end(), foreign.begin());
    PutBlock(&deck.cards[2], TrailerOf(1), foreign);
    deck.inField = 0;
    // The clerk takes each card off once it is reported and puts the next one on, except that
    // card 2 is left on the encoder for a few detections first.
    int next = 1;
    int leftFor = 0;
    deck.onDetect = [&](CardDeck& d, int) {
        if (leftFor > 0 && --leftFor == 0) {
            d.inField = next++;
        }
    };
    BatchSettings settings;
    settings.count = 5;
    settings.poll = StopAfter(deck, 2000);
    BatchCallbacks callbacks;
    std::vector<int> waitedFor;
    callbacks.waiting = [&](int index) { waitedFor.push_back(index); };
    callbacks.finished = [&](const CardIssue& issue) {
        if (next < 5) {
            leftFor = issue.index == 2 ? 4 : 1;
        }
    };
    const BatchReport batch = IssueBatch(deck, transport, SessionSettings{.retries = 0}, room,
                                         names, settings, callbacks);
    EXPECT_EQ(batch.end, BatchEnd::kDone);
    ASSERT_EQ(batch.cards.size(), 5u);
    EXPECT_EQ(batch.Issued(), 4);
    EXPECT_EQ(batch.Failed(), 1);
    EXPECT_EQ(waitedFor, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(deck.beeps, 4) << "a beep for each card issued";
    for (std::size_t i = 0; i < 5; ++i) {
        const CardIssue& issue = batch.cards[i];
        EXPECT_EQ(issue.index, static_cast<int>(i + 1));
        EXPECT_EQ(issue.serial.bytes[0], i + 1) << "each card once, in turn";
        const CardImage& image = deck.cards[i];
        if (i == 2) {
            ASSERT_FALSE(issue.Issued());
            EXPECT_EQ(issue.failure->fault, kAuthFailed);
            EXPECT_EQ(issue.failure->block, 4);
            EXPECT_EQ(BlockOf(image, 4), Block{}) << "nothing written";
            continue;
        }
        EXPECT_TRUE(issue.Issued()) << i;
        EXPECT_EQ(BlockOf(image, 4), *room.blocks[4]);
        EXPECT_EQ(ToHex(BlockOf(image, TrailerOf(1))), "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    }
}

TEST_F(DeskRun, ABatchStopsBetweenCardsWhenAsked) {
    CardDeck deck;
    deck.cards = {CardDeck::NewCard({1, 1, 1, 1})};
    deck.inField = 0;
    bool stop = false;
    BatchSettings settings;
    settings.count = 3;
    settings.poll = FastPoll();
    settings.poll.stopRequested = [&stop] { return stop; };
    BatchCallbacks callbacks;
    callbacks.finished = [&stop](const CardIssue&) { stop = true; };
    const BatchReport batch =
        IssueBatch(deck, transport, SessionSettings{}, room, names, settings, callbacks);
    EXPECT_EQ(batch.end, BatchEnd::kStopped);
    ASSERT_EQ(batch.cards.size(), 1u);
    EXPECT_TRUE(batch.cards[0].Issued()) << "the card on the encoder was finished first";
}

TEST_F(DeskRun, ACopyWaitsForAnotherCardAndGivesItTheSourcesBlocksAndKeys) {
    for (const bool withTrailers : {false, true}) {
        CardDeck deck;
        // The source: issued with the issuer's keys in sector 1, data in every data block.
        CardImage source = CardDeck::NewCard({0xA1, 0xB2, 0xC3, 0xD4});
        for (int b = 1; b < kBlocks; ++b) {
            if (!IsTrailer(b)) {
                PutBlock(&source, b, Block{static_cast<std::uint8_t>(b), 0x55});
            }
        }
        PutBlock(&source, TrailerOf(1),
                 *ParseHexArray<kBlockSize>("A0A1A2A3A4A5FF078069B0B1B2B3B4B5"));
        deck.cards = {source, CardDeck::NewCard({9, 8, 7, 6})};
        deck.inField = 0;
        KeyRing keys;
        keys.AddEverySector(KeyType::kA, kTransportKey, KeyOrigin{"--transport-key", 0});
        keys.Add(1, KeyType::kA, kIssuerA, KeyOrigin{"key file", 2});
        int swapAt = 0;
        CopySettings settings;
        settings.includeTrailers = withTrailers;
        settings.poll = StopAfter(deck, 2000);
        CopyCallbacks callbacks;
        callbacks.read = [&](const DumpResult&) { swapAt = deck.detections + 3; };
        deck.onDetect = [&](CardDeck& d, int n) {
            if (swapAt > 0 && n >= swapAt) {
                d.inField = 1;
            } else if (swapAt > 0) {
                d.inField = CardDeck::kNoCard;  // off the encoder, the next not yet on
            }
        };
        const CopyReport copy =
            CopyCard(deck, keys, SessionSettings{.retries = 0}, settings, callbacks);
        ASSERT_EQ(copy.end, CopyEnd::kCopied) << withTrailers;
        ASSERT_TRUE(copy.target);
        EXPECT_EQ(SerialHex(*copy.target), "09080706");
        EXPECT_TRUE(copy.written.failures.empty()) << copy.written.failures[0].message;
        const CardImage& target = deck.cards[1];
        EXPECT_EQ(BlockOf(target, 0), BlockOf(CardDeck::NewCard({9, 8, 7, 6}), 0))
            << "block 0 is the target's own";
        for (int b = 1; b < kBlocks; ++b) {
            if (!IsTrailer(b)) {
                EXPECT_EQ(BlockOf(target, b), BlockOf(source, b)) << b;
            } else if (withTrailers) {
                EXPECT_EQ(BlockOf(target, b), BlockOf(source, b)) << "the source's keys " << b;
            } else {
                EXPECT_EQ(BlockOf(target, b), BlockOf(CardDeck::NewCard({}), b)) << b;
            }
        }
        if (withTrailers) {
            EXPECT_NE(std::find(copy.notes.begin(), copy.notes.end(),
                                "sector 1: key A from the source card"),
                      copy.notes.end());
        }
    }
}

TEST_F(DeskRun, AKeyCheckNamesTheLineThatOpenedEachSectorAsKeyAAndKeyB) {
    CardDeck deck;
    CardImage card = CardDeck::NewCard({1, 2, 3, 4});
    // Sector 2: key A the issuer's, key B another; sector 5: keys no line of the list holds.
    PutBlock(&card, TrailerOf(2), *ParseHexArray<kBlockSize>("A0A1A2A3A4A5FF078069123456789ABC"));
    PutBlock(&card, TrailerOf(5), *ParseHexArray<kBlockSize>("010101010101FF078069020202020202"));
    deck.cards = {card};
    deck.inField = 0;
    KeyRing keys;
    std::string error;
    const std::string list = "# candidates\nFFFFFFFFFFFF\nA0A1A2A3A4A5\n123456789ABC\n";
    for (const KeyType type : {KeyType::kA, KeyType::kB}) {
        ASSERT_TRUE(AddKeyListText(list, type, &keys, &error)) << error;
    }
    CardSession session(deck, keys, SessionSettings{.retries = 0});
    const KeyTable table = CheckKeys(session, keys, std::nullopt, {});
    EXPECT_FALSE(table.stoppedBy);
    EXPECT_EQ(table.Checked(), 32);
    EXPECT_EQ(table.Found(), 30);
    const auto origin = [](const std::optional<KeyCandidate>& c) {
        return c ? c->origin.Text() : std::string("-");
    };
    EXPECT_EQ(origin(table.sectors[0].keyA), "key list line 2");
    EXPECT_EQ(origin(table.sectors[0].keyB), "key list line 2");
    EXPECT_EQ(origin(table.sectors[2].keyA), "key list line 3");
    EXPECT_EQ(origin(table.sectors[2].keyB), "key list line 4");
    EXPECT_EQ(origin(table.sectors[5].keyA), "-");
    EXPECT_EQ(origin(table.sectors[5].keyB), "-");

    // The card taken off in the middle ends the check with "no card".
    deck.onDetect = [](CardDeck& d, int n) { d.inField = n > 6 ? CardDeck::kNoCard : 0; };
    CardSession again(deck, keys, SessionSettings{.retries = 0});
    const KeyTable cut = CheckKeys(again, keys, KeyType::kB, {});
    ASSERT_TRUE(cut.stoppedBy);
    EXPECT_EQ(cut.stoppedBy->fault, kNoCard);
    EXPECT_LT(cut.Checked(), 16);
}

TEST(SerialCheckTest, ADumpOfAnotherCardIsToldByItsRecordOrItsBlockZero) {
    CardDump raw;
    raw.image = CardDeck::NewCard({1, 2, 3, 4});
    raw.present.fill(true);
    const CardSerial same{{1, 2, 3, 4}, 0};
    const CardSerial other{{9, 9, 9, 9}, 0};
    EXPECT_FALSE(CompareSerial(raw, same));
    const auto mismatch = CompareSerial(raw, other);
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(ToHex(mismatch->image), "01020304");
    EXPECT_EQ(ToHex(mismatch->card), "09090909");
    raw.serial = std::array<std::uint8_t, 4>{9, 9, 9, 9};  // a JSON dump's UID wins
    EXPECT_FALSE(CompareSerial(raw, other));
    CardDump partial;  // neither a record nor block 0: nothing to tell
    EXPECT_FALSE(CompareSerial(partial, other));
}

}  // namespace
}  // namespace cardkit
