// SPDX-License-Identifier: MIT
// The card session over the stub corvex table: retries from a safe point, verified writes,
// trailers whose new keys must open the sector, candidate keys, and waiting for a card.
#include "tools/cardkit/run/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "stub_corvex.h"
#include "tools/cardkit/card/card_image.h"
#include "tools/cardkit/library/corvex_library.h"
#include "tools/cardkit/library/fault.h"

namespace cardkit {
namespace {

using test::Card;

// Has no zero byte, which the stub's binary key load would refuse.
const Key kUserKey{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        // The stub card is one static object that outlives each test. Without this reset the
        // recorded calls and scripted failures of one test would reach the next.
        Card() = test::StubCard{};
        Card().sectorKey = kUserKey;
        ASSERT_TRUE(lib.Open(0).ok);
    }
    SessionSettings Settings() {
        SessionSettings settings;
        // The callback holds a pointer to the fixture and collects the notes for the test to
        // check. A test may change the returned settings before it builds its session.
        settings.note = [this](const std::string& n) { notes.push_back(n); };
        return settings;
    }
    std::size_t Count(const std::string& call) const {
        // The text must equal what the stub records, such as "read 5" or "auth 2 mode 0". Calls
        // that failed are counted too.
        return static_cast<std::size_t>(std::count(Card().calls.begin(), Card().calls.end(), call));
    }

    CorvexLibrary lib{test::StubCorvexExports()};
    KeyRing keys;
    std::vector<std::string> notes;
};

TEST_F(Session, WriteIsReadBackAndAMismatchIsARefusalNamingTheBlock) {
    keys.AddEverySector(KeyType::kA, kUserKey, {"key file", 1});
    CardSession session(lib, keys, Settings());
    const Block data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_FALSE(session.Write(5, data));
    EXPECT_EQ(Count("read 5"), 1u);

    Card().corruptWrites = {6};
    const auto failure = session.Write(6, data);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kRefused);
    EXPECT_EQ(failure->message,
              "block 6 (sector 1, key A): written, but the card does not read back what was "
              "written (3 attempts)");
    EXPECT_EQ(Count("write 6"), 3u);
}

TEST_F(Session, FailuresThatComeAndGoAreCommunicationFailures) {
    keys.AddEverySector(KeyType::kA, kUserKey, {"key file", 1});
    SessionSettings settings = Settings();
    settings.retries = 1;
    CardSession session(lib, keys, settings);
    Block data{};
    // First the authentication fails, on the retry the read: no refusal repeats.
    Card().failOnce = {"auth 1 mode 0", "read 4"};
    const auto failure = session.Read(4, &data);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kCommFailure) << failure->message;
    EXPECT_NE(failure->message.find("block 4 (sector 1, key A): no answer or garbled answers"),
              std::string::npos)
        << failure->message;
}

TEST_F(Session, NoAnswerAtAllIsACommunicationFailureNotNoCard) {
    keys.AddEverySector(KeyType::kA, kUserKey, {"key file", 1});
    Card().failAlways = {"rf_card", "load 2 mode 0"};
    CardSession session(lib, keys, Settings());
    Block data{};
    const auto failure = session.Read(9, &data);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kCommFailure) << failure->message;
    EXPECT_NE(failure->message.find("block 9 (sector 2, key A): no valid answer from the encoder"),
              std::string::npos)
        << failure->message;

    // The same with the encoder answering key loads: the card is gone.
    Card().failAlways = {"rf_card"};
    const auto noCard = session.Read(9, &data);
    ASSERT_TRUE(noCard);
    EXPECT_EQ(noCard->fault, kNoCard) << noCard->message;
}

TEST_F(Session, TrailerWriteWhoseAnswerIsLostIsFoundDoneWithTheNewKey) {
    // The stub now takes its keys from the trailers in the image and shows key A as zeros. A plain
    // comparison therefore cannot prove a trailer write; opening the sector with the new key can.
    Card().trailerKeys = true;
    const Block oldTrailer{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0x07,
                           0x80, 0x69, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
    // Block 7 is the trailer of sector 1. Its first six bytes equal kUserKey, so the key in the
    // ring opens the sector before the write.
    PutBlock(&Card().image, 7, oldTrailer);
    keys.AddEverySector(KeyType::kA, kUserKey, {"key file", 1});
    CardSession session(lib, keys, Settings());
    const Block newTrailer{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0x07,
                           0x80, 0x69, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    // The stub stores the block and then reports an error, so the card already wants the new key
    // when the session retries with the old one known.
    Card().answerLostOnce = {7};
    EXPECT_FALSE(session.Write(7, newTrailer));
    EXPECT_EQ(BlockOf(Card().image, 7), newTrailer);
    ASSERT_NE(session.OpenedWith(1), nullptr);
    EXPECT_EQ(session.OpenedWith(1)->origin.Text(), "key file line 1");  // before the write
    EXPECT_EQ(Count("write 7"), 1u);  // found done: not written twice
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.back().find("done on retry 1"), std::string::npos);
    // The digits are the first three bytes of the new key A, which must not appear in any note.
    for (const std::string& note : notes) {
        EXPECT_EQ(note.find("112233"), std::string::npos) << note;
    }
}

TEST_F(Session, TrailerThatDidNotTakeIsNotReportedWritten) {
    Card().trailerKeys = true;
    PutBlock(&Card().image, 7,
             Block{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0x07, 0x80, 0x69, 0, 0, 0, 0, 0, 1});
    keys.AddEverySector(KeyType::kA, kUserKey, {"key file", 1});
    CardSession session(lib, keys, Settings());
    Card().corruptWrites = {7};  // the new key A lands with a flipped bit
    const auto failure = session.Write(
        7, Block{0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0x07, 0x80, 0x69, 1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kRefused);
    EXPECT_NE(failure->message.find("block 7 (sector 1, key A): the trailer was written, but "
                                    "neither its new keys nor the old ones open the sector"),
              std::string::npos)
        << failure->message;
}

TEST_F(Session, CandidatesAreTriedInOrderAndTheOneThatWorkedIsKnownByItsLine) {
    // The wrong key comes first and the right one second. The differing line numbers 2 and 5 let
    // the test tell which entry opened the sector.
    keys.AddEverySector(KeyType::kA, Key{1, 1, 1, 1, 1, 1}, {"key list", 2});
    keys.AddEverySector(KeyType::kA, kUserKey, {"key list", 5});
    CardSession session(lib, keys, Settings());
    Block data{};
    EXPECT_FALSE(session.Read(8, &data));
    ASSERT_NE(session.OpenedWith(2), nullptr);
    EXPECT_EQ(session.OpenedWith(2)->Text(), "key A (key list line 5)");
    // One authentication for each candidate: the first is refused, the second opens the sector.
    EXPECT_EQ(Count("auth 2 mode 0"), 2u);
    // The next block of the sector needs no new authentication; the next sector starts with
    // the key that worked.
    EXPECT_FALSE(session.Read(9, &data));
    EXPECT_FALSE(session.Read(12, &data));
    EXPECT_EQ(Count("auth 2 mode 0"), 2u);
    EXPECT_EQ(Count("auth 3 mode 0"), 1u);
}

TEST_F(Session, KeyBIsTriedWhenNoKeyTypeIsChosenAndOnlyItWhenChosen) {
    Card().keyBSet = true;
    Card().keyB.fill(Key{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5});
    keys.AddEverySector(KeyType::kA, Key{9, 9, 9, 9, 9, 9}, {"key file", 1});
    keys.AddEverySector(KeyType::kB, Key{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, {"key file", 1});
    CardSession either(lib, keys, Settings());
    Block data{};
    EXPECT_FALSE(either.Read(4, &data));
    EXPECT_EQ(either.OpenedWith(1)->type, KeyType::kB);

    SessionSettings onlyA = Settings();
    onlyA.keyType = KeyType::kA;
    onlyA.retries = 0;
    CardSession a(lib, keys, onlyA);
    const auto failure = a.Read(4, &data);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kAuthFailed);
}

TEST_F(Session, SectorWithoutAKnownKeyIsRefusedWithoutAnExchange) {
    keys.Add(0, KeyType::kA, kUserKey, {"key list", 1});
    SessionSettings settings = Settings();
    settings.hints.giveKey = "give one with --transport-key";  // the front end's words
    CardSession session(lib, keys, settings);
    Block data{};
    const auto failure = session.Read(4, &data);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kAuthFailed);
    EXPECT_NE(failure->message.find("no key known for this sector (give one with --transport-key)"),
              std::string::npos)
        << failure->message;
    EXPECT_TRUE(Card().calls.empty());
}

TEST_F(Session, WaitPollsUntilACardComesOrTheTimeEnds) {
    SessionSettings settings = Settings();
    settings.waitSeconds = 5;
    std::vector<int> shown;
    settings.waiting = [&](int left) { shown.push_back(left); };
    Card().cardAfterCalls = 2;
    CardSession session(lib, keys, settings);
    CardSerial serial;
    EXPECT_FALSE(session.Start(&serial));
    EXPECT_EQ(Count("rf_card"), 3u);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 5);
    EXPECT_EQ(shown.back(), 0);  // the indicator is cleared

    Card() = test::StubCard{};
    Card().cardAfterCalls = 1000;
    settings.waitSeconds = 1;
    CardSession none(lib, keys, settings);
    const auto start = std::chrono::steady_clock::now();
    const auto failure = none.Start(&serial);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->fault, kNoCard);
    EXPECT_NE(failure->message.find("no card came within 1 s"), std::string::npos)
        << failure->message;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

}  // namespace
}  // namespace cardkit
