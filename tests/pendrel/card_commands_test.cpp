// SPDX-License-Identifier: MIT
// The fourteen encoder commands: requests on the wire, results, and when outputs are written.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "include/pendrel.h"
#include "pendrel/hex_text.h"
#include "tests/pendrel/fake_driver.h"

namespace rfenc::pendrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The public handle that stands for the fake driver's device 5. Driver calls made for it must
// carry HandleOf(5), which the table tests check.
const ReaderHandle kReader = FakeDriver::ReaderOf(5);

class CardCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetFakeDriver(); }

    static Bytes Written() {
        // Takes the latest write, so a test with several commands sees the last request. With no
        // write it yields an empty vector, which fails the comparison instead of calling back() on
        // nothing.
        const auto writes = Fake().CallsOf(Op::Write);
        return writes.empty() ? Bytes{} : writes.back().bytes;
    }
};

// Every command with a request it must send, a reply that satisfies it and one that does not.
struct Command {
    // Doubles as the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<int32_t(ReaderHandle)> invoke;
    Bytes request;
    Bytes goodReply;
    // Has the same length as goodReply, so the exchange itself succeeds and only the check of the
    // content can refuse it.
    Bytes badReply;
    // When false, a failed exchange comes back as PENDREL_NOT_DONE and the caller can't tell it
    // from a refused reply.
    bool passesExchangeFailure;  // 3 / 4 instead of 1
};

uint32_t g_u32 = 0;
// Output targets for the table's lambdas, which capture nothing. The table tests look at status
// and traffic only; the values delivered are checked in the output tests further down.
uint8_t g_bytes[PENDREL_BLOCK_SIZE + 1] = {};
char g_text[PENDREL_BLOCK_HEX_SIZE + 1] = {};
const uint8_t kCounting[PENDREL_BLOCK_SIZE] = {0, 1, 2,  3,  4,  5,  6,  7,
                                               8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kZeros[PENDREL_BLOCK_SIZE] = {};

// Both bytes and their order count: the table also has 0x4F, 0x02 as a reply that must be refused.
const Bytes kAck = {0x02, 0x4F};
const Bytes kNotAck = {0x02, 0x4E};
// Sixteen data bytes and their sum modulo 256: 0 + 1 + ... + 15 = 120 = 0x78. The bad reply below
// is off by one in that sum.
const Bytes kBlockReply = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x78};
const Bytes kBadBlockReply = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x79};

// Requests start with five bytes: 0x00, the command, two parameters and the low byte of their sum.
// Data, if there is any, follows with a checksum of its own that leaves the header out. For
// rf_loadkey_hex the header gives 0x80 + 0x08 = 0x88, and the data 0x00, 0x02, 0xA0 to 0xA5 add up
// to 0x3D1, so 0xD1 is sent. Sums wrap silently: 0x83 + 0x60 + 0x3F = 0x122 goes out as 0x22.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"rf_card_mode0",
         [](ReaderHandle r) { return rf_card(r, 0, &g_u32); },
         {0x00, 0x82, 0x00, 0x00, 0x82},
         {0x11, 0x22, 0x33, 0x44, 0xAA},
         {0x11, 0x22, 0x33, 0x44, 0xAB},
         true},
        {"rf_card_mode1",
         [](ReaderHandle r) { return rf_card(r, 1, &g_u32); },
         {0x00, 0x82, 0x01, 0x00, 0x83},
         {1, 2, 3, 4, 10},
         {1, 2, 3, 4, 0},
         true},
        {"rf_loadkey_hex",
         [](ReaderHandle r) { return rf_loadkey_hex(r, 0x00, 0x02, "A0A1A2A3A4A5"); },
         {0x00, 0x80, 0x08, 0x00, 0x88, 0x00, 0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xD1},
         kAck,
         kNotAck,
         true},
        {"rf_load_key_hex",
         [](ReaderHandle r) { return rf_load_key_hex(r, 0x01, 0x05, "ffffffffffffEXTRA"); },
         {0x00, 0x81, 0x08, 0x00, 0x89, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         kAck,
         {0x4F, 0x02},
         true},
        {"rf_authentication",
         [](ReaderHandle r) { return rf_authentication(r, 0, 1); },
         {0x00, 0x83, 0x00, 0x01, 0x84},
         kAck,
         kNotAck,
         false},
        {"rf_authentication_sum_wraps",
         [](ReaderHandle r) { return rf_authentication(r, 0x60, 0x3F); },
         {0x00, 0x83, 0x60, 0x3F, 0x22},
         kAck,
         {0x00, 0x00},
         false},
        {"rf_read",
         [](ReaderHandle r) { return rf_read(r, 4, g_bytes); },
         {0x00, 0x84, 0x04, 0x00, 0x88},
         kBlockReply,
         kBadBlockReply,
         true},
        {"rf_read_hex",
         [](ReaderHandle r) { return rf_read_hex(r, 4, g_text); },
         {0x00, 0x84, 0x04, 0x00, 0x88},
         kBlockReply,
         kBadBlockReply,
         true},
        {"rf_write",
         [](ReaderHandle r) { return rf_write(r, 8, kCounting); },
         {0x00, 0x85, 0x08, 0x00, 0x8D, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x78},
         kAck,
         kNotAck,
         false},
        {"rf_write_zeros",
         [](ReaderHandle r) { return rf_write(r, 8, kZeros); },
         {0x00, 0x85, 0x08, 0x00, 0x8D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00},
         kAck,
         kNotAck,
         false},
        {"rf_write_hex_uses_first_32_of_40",
         [](ReaderHandle r) {
             // Mixed-case digits must give the same bytes as upper case, and the eight F
             // characters after the first 32 must not show up in the request.
             return rf_write_hex(r, 8, "000102030405060708090a0B0c0D0e0FFFFFFFFF");
         },
         {0x00, 0x85, 0x08, 0x00, 0x8D, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x78},
         kAck,
         kNotAck,
         false},
        {"rf_beep",
         [](ReaderHandle r) { return rf_beep(r, 10); },
         {0x00, 0x86, 0x0A, 0x00, 0x90},
         {0x00},
         {0x01},
         false},
        {"rf_halt",
         [](ReaderHandle r) { return rf_halt(r); },
         {0x00, 0x87, 0x00, 0x00, 0x87},
         {0x00},
         {0x4F},
         false},
        {"rf_disp8",
         [](ReaderHandle r) { return rf_disp8(r, 1234567, 99); },
         {0x00, 0x88, 0x00, 0x00, 0x88, 1, 2, 3, 4, 5, 6, 7, 0, 0x1C},
         kAck,
         kNotAck,
         false},
        {"rf_request",
         [](ReaderHandle r) { return rf_request(r, 1, &g_u32); },
         {0x00, 0x8D, 0x01, 0x00, 0x8E},
         {0x04, 0x00, 0x04},
         {0x04, 0x00, 0x05},
         false},
        {"rf_anticoll",
         [](ReaderHandle r) { return rf_anticoll(r, 0x26, &g_u32); },
         {0x00, 0x8E, 0x26, 0x00, 0xB4},
         {0x11, 0x22, 0x33, 0x44, 0xAA},
         {0x11, 0x22, 0x33, 0x44, 0x00},
         false},
        {"rf_select",
         [](ReaderHandle r) { return rf_select(r, 0x44332211u, g_bytes); },
         {0x00, 0x8F, 0x00, 0x00, 0x8F, 0x11, 0x22, 0x33, 0x44, 0xAA},
         {0x08, 0, 0, 0, 0x08},
         {0x08, 0, 0, 0, 0x09},
         false},
    };
    return commands;
}

class EachCommand : public CardCommandTest, public ::testing::WithParamInterface<Command> {};

TEST_P(EachCommand, SendsItsRequestAndAcceptsAGoodReply) {
    const Command& c = GetParam();
    Fake().replyBytes = c.goodReply;
    EXPECT_EQ(c.invoke(kReader), PENDREL_OK);
    ASSERT_EQ(Fake().CallsOf(Op::Write).size(), 1u);
    EXPECT_EQ(Written(), c.request);
    const auto reads = Fake().CallsOf(Op::Read);
    ASSERT_EQ(reads.size(), 1u);
    // The library asks for exactly the reply's length in a single read, which is why a reply that
    // is too short counts as a failed read and not as a bad reply.
    EXPECT_EQ(reads[0].a, c.goodReply.size());
    // Goes through all logged driver calls, not just the write and the read, so a stray call on
    // another handle is caught too.
    for (const Call& call : Fake().calls) {
        EXPECT_EQ(call.handle, FakeDriver::HandleOf(5));
    }
}

TEST_P(EachCommand, RefusesABadReply) {
    Fake().replyBytes = GetParam().badReply;
    EXPECT_EQ(GetParam().invoke(kReader), PENDREL_NOT_DONE);
}

TEST_P(EachCommand, ReportsAFailedExchange) {
    const Command& c = GetParam();
    const int writeFailed = c.passesExchangeFailure ? PENDREL_WRITE_FAILED : PENDREL_NOT_DONE;
    const int readFailed = c.passesExchangeFailure ? PENDREL_READ_FAILED : PENDREL_NOT_DONE;

    // The reply stays good in these steps, so the status can only come from the fault that is set.
    Fake().writeStatus = FT_IO_ERROR;
    Fake().replyBytes = c.goodReply;
    EXPECT_EQ(c.invoke(kReader), writeFailed) << "write refused";

    // Without this reset the write would still be refused and the read would never be reached.
    ResetFakeDriver();
    Fake().readStatus = FT_IO_ERROR;
    Fake().replyBytes = c.goodReply;
    EXPECT_EQ(c.invoke(kReader), readFailed) << "read refused";

    ResetFakeDriver();
    // One byte short must look the same to the caller as a driver error on the read. For rf_beep
    // and rf_halt this leaves no reply at all.
    Fake().replyBytes.assign(c.goodReply.begin(), c.goodReply.end() - 1);
    EXPECT_EQ(c.invoke(kReader), readFailed) << "reply one byte short";

    ResetFakeDriver();
    // A missing driver shows up at the first step of the exchange, so it is reported like a
    // refused write.
    Fake().bound = false;
    EXPECT_EQ(c.invoke(kReader), writeFailed) << "no driver";
}

INSTANTIATE_TEST_SUITE_P(Table, EachCommand, ::testing::ValuesIn(Commands()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// rf_disp8: seven digits and a magnitude byte.
struct DisplayCase {
    // Seven digits are not enough for 10000000: the first position is not reduced to one digit and
    // carries 10 as 0x0A. The magnitude byte is 0 for 1234567, 1 for 123456 and 2 for 99 and 0.
    int32_t number;
    Bytes body;  // d1..d7, magnitude, checksum
};

// The negative rows pin exact bytes. For -12345 the hundreds are -123, which as unsigned is
// 4294967173. Its last four digits give 7, 1, 7, 3, and the rest, 429496 = 0x68DB8, keeps only its
// low byte 0xB8. The remaining -45 splits into -4 and -5, sent as 0xFC and 0xFB. All eight bytes
// add up to 0x2C1, hence the checksum 0xC1.
class Display : public CardCommandTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(Display, LaysTheNumberOut) {
    Fake().replyBytes = kAck;
    // The last argument leaves no trace in the request: 1234567 gives the same bytes with 0 here
    // as with 99 in the command table.
    EXPECT_EQ(rf_disp8(kReader, GetParam().number, 0), PENDREL_OK);
    Bytes expected = {0x00, 0x88, 0x00, 0x00, 0x88};
    expected.insert(expected.end(), GetParam().body.begin(), GetParam().body.end());
    EXPECT_EQ(Written(), expected);
}

INSTANTIATE_TEST_SUITE_P(Numbers, Display,
                         ::testing::Values(DisplayCase{1234567, {1, 2, 3, 4, 5, 6, 7, 0, 0x1C}},
                                           DisplayCase{123456, {0, 1, 2, 3, 4, 5, 6, 1, 0x16}},
                                           DisplayCase{99, {0, 0, 0, 0, 0, 9, 9, 2, 0x14}},
                                           DisplayCase{9999999, {9, 9, 9, 9, 9, 9, 9, 0, 0x3F}},
                                           DisplayCase{10000000, {0x0A, 0, 0, 0, 0, 0, 0, 0, 0x0A}},
                                           DisplayCase{0, {0, 0, 0, 0, 0, 0, 0, 2, 0x02}},
                                           // Negative: the hundreds count as unsigned, the last two
                                           // digits keep their sign as low bytes.
                                           DisplayCase{-1, {0, 0, 0, 0, 0, 0, 0xFF, 2, 0x01}},
                                           DisplayCase{-12345,
                                                       {0xB8, 7, 1, 7, 3, 0xFC, 0xFB, 0, 0xC1}}),
                         [](const auto& testInfo) {
                             // Widened to 64 bits so that negating can't overflow. A minus sign is
                             // not allowed in a test name, so -1 becomes "minus1".
                             const int64_t n = testInfo.param.number;
                             return (n < 0 ? "minus" : "") + std::to_string(n < 0 ? -n : n);
                         });

// Outputs.

TEST_F(CardCommandTest, CardWritesTheSerialEvenOnABadCheckButNotOnAFailedExchange) {
    uint32_t serial = 0;
    Fake().replyBytes = {0x11, 0x22, 0x33, 0x44, 0xAA};
    EXPECT_EQ(rf_card(kReader, 0, &serial), PENDREL_OK);
    EXPECT_EQ(serial, 0x44332211u);

    // Cleared so that the value seen below must come from the refused reply and not from the call
    // before.
    serial = 0;
    Fake().replyBytes = {0x11, 0x22, 0x33, 0x44, 0xAB};
    EXPECT_EQ(rf_card(kReader, 0, &serial), PENDREL_NOT_DONE);
    EXPECT_EQ(serial, 0x44332211u);

    // A marker value: with only four of the five reply bytes the exchange fails, and the caller's
    // variable must keep what it held.
    serial = 0xDEADBEEF;
    Fake().replyBytes = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(rf_card(kReader, 0, &serial), PENDREL_READ_FAILED);
    EXPECT_EQ(serial, 0xDEADBEEFu);
}

TEST_F(CardCommandTest, ReadDeliversTheBlockOnlyOnSuccess) {
    std::array<uint8_t, PENDREL_BLOCK_SIZE> block;
    // 0xEE does not occur in the replies used here, so a single byte written too early would show.
    block.fill(0xEE);
    Fake().replyBytes = kBadBlockReply;
    EXPECT_EQ(rf_read(kReader, 4, block.data()), PENDREL_NOT_DONE);
    for (uint8_t b : block) {
        EXPECT_EQ(b, 0xEE);
    }
    Fake().readStatus = FT_IO_ERROR;
    Fake().replyBytes = kBlockReply;
    EXPECT_EQ(rf_read(kReader, 4, block.data()), PENDREL_READ_FAILED);
    EXPECT_EQ(block[0], 0xEE);

    // Clears the read error, which would otherwise make the good reply fail as well.
    ResetFakeDriver();
    Fake().replyBytes = kBlockReply;
    EXPECT_EQ(rf_read(kReader, 4, block.data()), PENDREL_OK);
    EXPECT_EQ(Bytes(block.begin(), block.end()), Bytes(kBlockReply.begin(), kBlockReply.end() - 1));
}

TEST_F(CardCommandTest, ReadHexWritesExactly32UpperCaseCharactersOnlyOnSuccess) {
    char text[40];
    // The buffer is longer than the 32 characters of a block. A '#' still in place at index 32
    // proves that no terminating zero is written, so callers must add their own.
    std::memset(text, '#', sizeof text);
    Fake().replyBytes = kBadBlockReply;
    EXPECT_EQ(rf_read_hex(kReader, 4, text), PENDREL_NOT_DONE);
    EXPECT_EQ(std::string(text, sizeof text), std::string(40, '#'));

    Fake().replyBytes = {0xAB, 0xCD, 0xEF, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x60};
    // 0xAB + 0xCD + 0xEF + 0x09 + 0xF0 = 0x360
    EXPECT_EQ(rf_read_hex(kReader, 4, text), PENDREL_OK);
    // The length is given explicitly because the text has no terminator.
    EXPECT_EQ(std::string(text, 33), "ABCDEF090000000000000000000000F0#");

    Fake().replyBytes = kBlockReply;
    EXPECT_EQ(rf_read_hex(kReader, 4, text), PENDREL_OK);
    EXPECT_EQ(std::string(text, 33), "000102030405060708090A0B0C0D0E0F#");
}

TEST_F(CardCommandTest, RequestAnticollSelectWriteTheirOutputOnEveryReturn) {
    uint32_t answer = 0xFFFFFFFF;
    Fake().replyBytes = {0x04, 0x00, 0x04};
    EXPECT_EQ(rf_request(kReader, 1, &answer), PENDREL_OK);
    EXPECT_EQ(answer, 4u);
    // 0x44 + 0x03 = 0x47 does not match the check byte 0x00, so the call is refused, yet the
    // answer is stored, low byte first: 0x0344. The upper half is cleared as well, as the start
    // value 0xFFFFFFFF shows.
    Fake().replyBytes = {0x44, 0x03, 0x00};
    EXPECT_EQ(rf_request(kReader, 1, &answer), PENDREL_NOT_DONE);
    EXPECT_EQ(answer, 0x0344u);

    uint32_t serial = 0;
    Fake().replyBytes = {0x11, 0x22, 0x33, 0x44, 0x00};
    EXPECT_EQ(rf_anticoll(kReader, 0, &serial), PENDREL_NOT_DONE);
    EXPECT_EQ(serial, 0x44332211u);

    uint8_t size = 0;
    // Only the first reply byte is the result; the next three count towards the checksum alone.
    Fake().replyBytes = {0x08, 1, 2, 3, 0x00};
    EXPECT_EQ(rf_select(kReader, 0x44332211u, &size), PENDREL_NOT_DONE);
    EXPECT_EQ(size, 0x08);

    // A failed exchange leaves zeros, never leftover stack bytes.
    ResetFakeDriver();
    Fake().writeStatus = FT_IO_ERROR;
    // Filled with ones so that the zeros expected below must have been written by the calls.
    // rf_card differs: it leaves its output alone when the exchange fails.
    answer = serial = 0xFFFFFFFF;
    size = 0xFF;
    EXPECT_EQ(rf_request(kReader, 1, &answer), PENDREL_NOT_DONE);
    EXPECT_EQ(rf_anticoll(kReader, 0, &serial), PENDREL_NOT_DONE);
    EXPECT_EQ(rf_select(kReader, 1, &size), PENDREL_NOT_DONE);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(size, 0u);
}

TEST_F(CardCommandTest, SerialFromCardGoesBackToSelectByteForByte) {
    uint32_t serial = 0;
    // The sum is 0x338, so the check byte is 0x38; without the cast the braces would reject it as
    // a narrowing conversion.
    Fake().replyBytes = {0xDE, 0xAD, 0xBE, 0xEF, static_cast<uint8_t>(0xDE + 0xAD + 0xBE + 0xEF)};
    ASSERT_EQ(rf_card(kReader, 0, &serial), PENDREL_OK);
    uint8_t size = 0;
    Fake().replyBytes = {0x08, 0, 0, 0, 0x08};
    ASSERT_EQ(rf_select(kReader, serial, &size), PENDREL_OK);
    const Bytes request = Written();
    // The serial follows the five header bytes and must come back in the order in which the card
    // sent it.
    EXPECT_EQ(Bytes(request.begin() + 5, request.begin() + 9), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

// Input that is refused before anything is sent.
TEST_F(CardCommandTest, ShortTextsAndNullPointersSendNothing) {
    // One character below the 12 that a key needs; the block text is likewise one below its 32.
    const char shortKey[] = "A0A1A2A3A4A";                        // 11 characters
    const char shortBlock[] = "000102030405060708090A0B0C0D0E0";  // 31 characters
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"short key", [&] { return rf_loadkey_hex(kReader, 0, 0, shortKey); }},
        {"short key alt", [&] { return rf_load_key_hex(kReader, 0, 0, shortKey); }},
        {"empty key", [&] { return rf_loadkey_hex(kReader, 0, 0, ""); }},
        {"short block", [&] { return rf_write_hex(kReader, 1, shortBlock); }},
        {"null key", [] { return rf_loadkey_hex(kReader, 0, 0, nullptr); }},
        {"null key alt", [] { return rf_load_key_hex(kReader, 0, 0, nullptr); }},
        {"null serial", [] { return rf_card(kReader, 0, nullptr); }},
        {"null block", [] { return rf_read(kReader, 0, nullptr); }},
        {"null hex out", [] { return rf_read_hex(kReader, 0, nullptr); }},
        {"null data", [] { return rf_write(kReader, 0, nullptr); }},
        {"null hex in", [] { return rf_write_hex(kReader, 0, nullptr); }},
        {"null answer", [] { return rf_request(kReader, 0, nullptr); }},
        {"null anticoll", [] { return rf_anticoll(kReader, 0, nullptr); }},
        {"null size", [] { return rf_select(kReader, 0, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        ResetFakeDriver();
        // PENDREL_NOT_DONE alone proves little, as a refused reply returns it too. The good
        // acknowledgement and the empty call log show that the input was turned down before any
        // driver call.
        Fake().replyBytes = kAck;
        EXPECT_EQ(call(), PENDREL_NOT_DONE) << name;
        EXPECT_TRUE(Fake().calls.empty()) << name;
    }
}

// The hex rule: a-f equal A-F; other characters give their arithmetic value.
TEST(HexText, ReadsEveryCharacterByTheArithmetic) {
    struct Case {
        char high, low;
        uint8_t value;
    };
    // The expected values fit one rule: characters from 'A' up count from 10, with lower case
    // folded, and those below count from '0'. Thus 'G' is 16, ':' is 10 and a space is -16, or
    // 0xF0. The high value times 16 is added to the low one, not OR-ed, and cut to a byte: "1g"
    // gives 0x10 + 0x10 = 0x20.
    const Case cases[] = {
        {'0', '0', 0x00}, {'9', 'F', 0x9F}, {'a', 'f', 0xAF},    {'A', 'f', 0xAF}, {'f', 'F', 0xFF},
        {'0', 'G', 0x10}, {'0', 'g', 0x10}, {'1', 'g', 0x20},    {'G', '0', 0x00}, {'0', ':', 0x0A},
        {'0', ' ', 0xF0}, {'0', 'z', 0x23}, {'0', '\xC1', 0x8A}, {'0', '@', 0x10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexPairValue(c.high, c.low), c.value) << c.high << c.low;
    }
}

TEST_F(CardCommandTest, WriteHexSendsWhatTheHexRuleYields) {
    Fake().replyBytes = kAck;
    // Characters that are not hex digits are no reason to refuse the text. "zz" shows both the
    // carry and the cut: 0x23 * 16 + 0x23 = 0x253, sent as 0x53.
    EXPECT_EQ(rf_write_hex(kReader, 2, "0G1gG0zz0:0 abAB000000000000000000"), PENDREL_OK);
    const Bytes request = Written();
    // Five header bytes, sixteen data bytes and one checksum.
    ASSERT_EQ(request.size(), 22u);
    EXPECT_EQ(Bytes(request.begin() + 5, request.begin() + 13),
              (Bytes{0x10, 0x20, 0x00, 0x53, 0x0A, 0xF0, 0xAB, 0xAB}));
}

// Stubs: no argument read, nothing sent, always 0.
TEST_F(CardCommandTest, StubsSendNothingAndReturnZero) {
    // Not a handle from the fake driver; the stubs must return 0 all the same.
    const ReaderHandle bogus = 0;
    const std::vector<std::function<int32_t()>> stubs = {
        [] { return lib_ver(-1); },
        [] { return set_host_check(1); },
        [] { return set_host_485(1); },
        [&] { return rf_comm_check(bogus, 1); },
        [&] { return rf_ctl_mode(bogus, 1); },
        [&] { return rf_disp_mode(bogus, 1); },
        [&] { return rf_get_status(bogus, 1); },
        [&] { return rf_gettimehex(bogus, 1); },
        [&] { return rf_reset(bogus, 1); },
        [&] { return rf_restore(bogus, 1); },
        [&] { return rf_setbright(bogus, 1); },
        [&] { return rf_settimehex(bogus, 1); },
        [&] { return rf_transfer(bogus, 1); },
        [&] { return rf_decrement(bogus, 1, 2); },
        [&] { return rf_increment(bogus, 1, 2); },
        [&] { return rf_initval(bogus, 1, 2); },
        [&] { return rf_readval(bogus, 1, 2); },
        [&] { return rf_srd_snr(bogus, 1, 2); },
        [&] { return rf_decrypt(bogus, 1, 2, 3); },
        [&] { return rf_encrypt(bogus, 1, 2, 3); },
        [&] { return rf_srd_eeprom(bogus, 1, 2, 3); },
        [&] { return rf_swr_eeprom(bogus, 1, 2, 3); },
        [&] { return rf_HL_initval(bogus, 1, 2, 3, 4); },
        [&] { return rf_HL_read(bogus, 1, 2, 3, 4); },
        [&] { return rf_HL_readhex(bogus, 1, 2, 3, 4); },
        [&] { return rf_HL_write(bogus, 1, 2, 3, 4); },
        [&] { return rf_HL_writehex(bogus, 1, 2, 3, 4); },
        [&] { return rf_HL_decrement(bogus, 1, 2, 3, 4, 5, 6); },
        [&] { return rf_HL_increment(bogus, 1, 2, 3, 4, 5, 6); },
        [&] { return rf_changeb3(bogus, 1, 2, 3, 4, 5, 6, 7, 8); },
    };
    // The stubs carry no names, so a failure gives the position in the list, counted from 0.
    for (std::size_t i = 0; i < stubs.size(); ++i) {
        EXPECT_EQ(stubs[i](), PENDREL_OK) << "stub " << i;
    }
    EXPECT_TRUE(Fake().calls.empty());
}

}  // namespace
}  // namespace rfenc::pendrel::test
