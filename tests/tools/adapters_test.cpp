// SPDX-License-Identifier: MIT
// The adapters call each library the way it wants to be called.
#include <gtest/gtest.h>

#include <cstring>

#include "stub_corvex.h"
#include "tools/cardkit/library/corvex_library.h"
#include "tools/cardkit/library/pendrel_library.h"

namespace cardkit {
namespace {

using test::Card;

class CorvexAdapter : public ::testing::Test {
  protected:
    // The stub card is global and outlives the fixture, so it is reset before each test. Otherwise
    // a card removed by one test would still be absent in the next. A failed ASSERT here makes
    // gtest skip the test body.
    void SetUp() override {
        Card() = test::StubCard{};
        ASSERT_TRUE(lib.Open(0).ok);
    }
    CorvexLibrary lib{test::StubCorvexExports(), [] { return std::string("031009041435"); }};
};

// A key or block containing 0x00 must go through the hex call, and one without it must not. The
// call log is cleared before each load or write because the checks look at its first entry.
TEST_F(CorvexAdapter, KeysAndBlocksWithAZeroByteTravelAsHexText) {
    const struct {
        Key key;
        bool asHex;
    } keys[] = {{{1, 2, 3, 4, 5, 6}, false}, {{1, 2, 0, 4, 5, 6}, true}};
    for (const auto& c : keys) {
        Card().calls.clear();
        const Outcome loaded = lib.LoadKey(KeyType::kB, 17, c.key);
        EXPECT_TRUE(loaded.ok) << loaded.code;
        EXPECT_EQ(Card().loaded, c.key);
        // The hex call, when used, comes before the load itself, so it is the first entry and the
        // load is the last. Key B on sector 17 is logged as mode 4.
        EXPECT_EQ(Card().calls.front() == "hex key", c.asHex);
        // Sector and mode travel as given; the library packs them.
        EXPECT_EQ(Card().calls.back(), "load 17 mode 4");
    }

    // Matches the last key loaded by the loop above. Sector 1 is authenticated because block 5,
    // used below, lies in it: 5 / 4 = 1.
    Card().sectorKey = Key{1, 2, 0, 4, 5, 6};
    ASSERT_TRUE(lib.Authenticate(KeyType::kA, 1).ok);
    const Block withZero{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    Block noZero = withZero;
    noZero[0] = 0x01;
    for (const Block& data : {withZero, noZero}) {
        Card().calls.clear();
        ASSERT_TRUE(lib.WriteBlock(5, data).ok);
        // The two blocks differ in byte 0 alone and contain no other zero, so that byte tells
        // which route is expected.
        EXPECT_EQ(Card().calls.front() == "hex block", data[0] == 0);
        Block back{};
        ASSERT_TRUE(lib.ReadBlock(5, &back).ok);  // the buffer passes corvex's non-zero check
        EXPECT_EQ(back, data);
    }
}

// The first serial byte, A1, becomes the top byte of the value. The pendrel test expects the same
// byte order from a library that delivers its number the other way round.
TEST_F(CorvexAdapter, SerialIsTakenMostSignificantByteFirst) {
    CardSerial serial;
    ASSERT_TRUE(lib.DetectCard(&serial).ok);
    EXPECT_EQ(serial.value, 0xA1B2C3D4u);
    EXPECT_EQ(serial.bytes, (std::array<std::uint8_t, 4>{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST_F(CorvexAdapter, StatusAndFailuresKeepTheLibrarysCodes) {
    std::string status;
    ASSERT_TRUE(lib.Status(&status).ok);
    EXPECT_EQ(status, "2003100901");

    Card().present = false;
    CardSerial serial;
    // Both failures below carry the code -1, so the step is what tells a missing card from a
    // refused read.
    const Outcome none = lib.DetectCard(&serial);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.step, Step::kCard);
    EXPECT_EQ(none.code, -1);

    Block data{};
    const Outcome refused = lib.ReadBlock(9, &data);
    EXPECT_EQ(refused.step, Step::kRead);
    EXPECT_EQ(refused.code, -1);
    EXPECT_EQ(data, Block{});  // untouched on failure

    // An operation the library lacks is flagged as notOffered, which callers can tell apart from a
    // call that was made and failed.
    EXPECT_TRUE(lib.Display(5).notOffered);
    EXPECT_TRUE(lib.ComOpen(0).notOffered);
}

// pendrel stubs: record what the adapter passed.
struct PendrelRecord {
    // 0xEE matches neither selector the test expects, 4 and 9, so a load that never reached the
    // stub can't pass for a correct one. The -1 lengths below serve the same purpose.
    std::uint8_t selector1 = 0xEE, selector2 = 0xEE;
    std::string keyText;
    std::int32_t headerLength = -1, dataLength = -1;
    std::size_t dataBytesTouched = 0;
    // An input rather than a record: the test sets what the senddata stub will return.
    std::int32_t sendResult = 0;
};
// The stub lambdas capture nothing, so this static is how they share state with the tests. It is
// not reset between tests; a test must set or cause whatever it then checks.
PendrelRecord& Rec() {
    static PendrelRecord r;
    return r;
}

PendrelExports StubPendrel() {
    PendrelExports e{};
    e.rf_init = [](std::int32_t, std::int32_t) -> ReaderHandle { return 77; };
    e.rf_exit = [](ReaderHandle) -> std::int32_t { return 0; };
    e.rf_card = [](ReaderHandle, std::uint8_t, std::uint32_t* serial) -> std::int32_t {
        *serial = 0xD4C3B2A1;  // first byte received least significant
        return 0;
    };
    e.rf_load_key_hex = [](ReaderHandle, std::uint8_t s1, std::uint8_t s2,
                           const char* text) -> std::int32_t {
        Rec().selector1 = s1;
        Rec().selector2 = s2;
        Rec().keyText = text;
        return 0;
    };
    // Succeeds only for the selector pair of the last key load, so an adapter that encodes the key
    // type or sector differently in the two calls fails here.
    e.rf_authentication = [](ReaderHandle, std::uint8_t s1, std::uint8_t s2) -> std::int32_t {
        return s1 == Rec().selector1 && s2 == Rec().selector2 ? 0 : 1;
    };
    e.senddata = [](std::int32_t headerLength, std::uint8_t* header, std::int32_t dataLength,
                    std::uint8_t* data, std::intptr_t, std::intptr_t) -> std::int32_t {
        Rec().headerLength = headerLength;
        Rec().dataLength = dataLength;
        // As the library does: after header byte 1 = C5 it takes 10 data bytes and stores their
        // checksum at data[10], and it stores the header checksum at header[headerLength].
        const std::int32_t l = header[1] == 0xC5 ? 10 : dataLength;
        // Both stores land one past the bytes passed in, so the adapter must hand over buffers
        // with room to spare: headerLength + 1 for the header and l + 1 for the data.
        header[headerLength] = 0x5A;
        data[l] = 0x5A;
        Rec().dataBytesTouched = static_cast<std::size_t>(l) + 1;
        // Result 3 stands for no answer and leaves the data as sent. Other results overwrite its
        // first two bytes with 02 4F on success or 02 4E on failure, so the answer arrives in the
        // buffer that carried the request.
        if (Rec().sendResult != 3) {
            data[0] = 0x02;
            data[1] = Rec().sendResult == 0 ? 0x4F : 0x4E;
        }
        return Rec().sendResult;
    };
    e.initC = [](std::int32_t, std::int32_t) -> std::intptr_t { return 5; };
    return e;
}

TEST(PendrelAdapter, SerialAndSelectorsAsPendrelWantsThem) {
    PendrelLibrary lib(StubPendrel());
    ASSERT_TRUE(lib.Open(0).ok);
    CardSerial serial;
    ASSERT_TRUE(lib.DetectCard(&serial).ok);
    // The stub returns 0xD4C3B2A1, whose lowest byte, A1, was received first and must come out
    // first.
    EXPECT_EQ(serial.bytes, (std::array<std::uint8_t, 4>{0xA1, 0xB2, 0xC3, 0xD4}));

    ASSERT_TRUE(lib.LoadKey(KeyType::kB, 9, Key{0x00, 0x01, 0xAB, 0xCD, 0xEF, 0xFF}).ok);
    EXPECT_EQ(Rec().selector1, 4);  // key type
    EXPECT_EQ(Rec().selector2, 9);  // sector
    EXPECT_EQ(Rec().keyText, "0001ABCDEFFF");
    EXPECT_TRUE(lib.Authenticate(KeyType::kB, 9).ok);
    // Key A yields a different first selector from the 4 recorded for key B, so the stub refuses
    // it although the sector is the same.
    EXPECT_FALSE(lib.Authenticate(KeyType::kA, 9).ok);
    EXPECT_TRUE(lib.SetClock(nullptr).notOffered);
}

// Result 4 is a failure that still brings two bytes, and they must reach the caller. Result 3 must
// give an empty answer, not the 11 22 still sitting in the send buffer.
TEST(PendrelAdapter, SendGivesTheAnswerOnlyWhenTwoBytesCame) {
    PendrelLibrary lib(StubPendrel());
    ASSERT_TRUE(lib.ComOpen(0).ok);
    const struct {
        std::int32_t result;
        std::string answer;
    } cases[] = {{0, "\x02\x4F"}, {4, "\x02\x4E"}, {3, ""}};
    for (const auto& c : cases) {
        Rec().sendResult = c.result;
        std::vector<std::uint8_t> answer;
        lib.ComSend({0xA0, 0x01, 0x02}, {0x11, 0x22}, &answer);
        EXPECT_EQ(std::string(answer.begin(), answer.end()), c.answer) << c.result;
    }
    // A C5 header makes the library take 10 data bytes and a checksum: the buffer holds them.
    Rec().sendResult = 0;
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(lib.ComSend({0xA0, 0xC5}, std::vector<std::uint8_t>(10, 0x33), &answer).ok);
    EXPECT_EQ(Rec().headerLength, 2);
    // The length passed is that of the payload, without the extra checksum byte. The stub touches
    // 10 + 1 = 11 bytes.
    EXPECT_EQ(Rec().dataLength, 10);
    EXPECT_EQ(Rec().dataBytesTouched, 11u);
}

}  // namespace
}  // namespace cardkit
