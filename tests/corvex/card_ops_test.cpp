// SPDX-License-Identifier: MIT
// Card operations against a scripted encoder: the frame each one sends, its result for every
// reply kind, whether the link is resynchronised, and what it does to the caller's memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "tests/corvex/corvex_fixture.h"

namespace corvex_test {
namespace {

// Everything an operation may write to: a serial number and a byte buffer.
struct Memory {
    // A recognisable filler, so that a write to the serial shows up in the comparison.
    std::uint32_t serial = 0xA5A5A5A5u;
    std::array<std::uint8_t, 40> bytes{};
    // The filler must not be zero: the read operations refuse a buffer with a zero in its first 16
    // bytes. 40 bytes leave room to notice a write past the 34 that the longest output takes.
    Memory() { bytes.fill(0x5A); }
    // Compares the serial and all 40 bytes, so one check covers both what was written and what had
    // to stay.
    bool operator==(const Memory&) const = default;
    char* Text() { return reinterpret_cast<char*>(bytes.data()); }
};

// Serves every operation as a reply: its first byte 0x01 is a good status, its first four bytes
// make a serial number, and all 16 make a block.
const Bytes kBlockData{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                       0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// Free of zero bytes, which rf_load_key refuses, and equal to the text "FFFFFFFFFFFF", so both key
// operations expect the same frame.
const std::array<std::uint8_t, 6> kKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Holds no zero byte, since rf_write refuses a block that has one.
const std::array<std::uint8_t, 16> kWriteData{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                              0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01};

Bytes Ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Builds the expected write frame: 3 head bytes, 2 block digits, 32 data digits and 2 check
// digits, 39 (0x27) in all.
Bytes WriteFrame(std::uint8_t block, const std::array<std::uint8_t, 16>& data) {
    Bytes frame{0x10, 0x27, 0x03};
    std::string digits = HexOf(block);
    unsigned sum = block;
    for (std::uint8_t d : data) {
        digits += HexOf(d);
        sum += d;
    }
    // The check brings the low byte of the sum to 0xFF. Block 4 with kWriteData sums to 2045, low
    // byte 253, so the check is 2 and goes out as "02".
    digits += HexOf(static_cast<std::uint8_t>(255 - (sum & 0xFF)));
    const Bytes tail = Ascii(digits);
    frame.insert(frame.end(), tail.begin(), tail.end());
    return frame;
}

// The 19-byte key frame for sector byte 0x14 and an all-0xFF key.
const Bytes kKeyFrame{0x10, 0x93, 0x84, 0xB1, 0xB4, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6,
                      0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0xB1};

// One row of the operation table: how to call it, the frame it must send and how it treats
// replies. The parameterised tests below take all they know about an operation from here.
struct CardOp {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<std::int32_t(ReaderHandle, Memory&)> call;
    Bytes frame;
    std::uint8_t successKind;
    // The one other reply kind that fails without a resync; nullopt when every wrong kind causes
    // one.
    std::optional<std::uint8_t> refusalKind;
    // Sorts the row into StatusOps when true and into DataOps when false.
    bool statusInD0;
    // Fewest decoded bytes a success reply must carry; the short-reply test sends one less.
    std::size_t dataNeeded;
    std::function<void(Memory&)> onSuccess;  // what a success does to the caller's memory
};

// Stands in for an empty std::function, which would throw when the success test calls it.
void NoOutput(Memory&) {}

// Both key rows expect sector byte 0x14 although their arguments differ: 4 with 17 and 0xF4 with 1
// agree in the low four bits, mode 4 and sector 1.
std::vector<CardOp> CardOps() {
    // The first four bytes of kBlockData, 01 being the most significant.
    const auto storeSerial = [](Memory& m) { m.serial = 0x01234567u; };
    return {
        {"rf_card",
         [](ReaderHandle h, Memory& m) { return rf_card(h, 0x26, &m.serial); },
         {0x10, 0x03, 0x81},
         2,
         3,
         false,
         4,
         storeSerial},
        {"rf_request",
         [](ReaderHandle h, Memory& m) { return rf_request(h, 0x52, &m.serial); },
         {0x10, 0x03, 0x81},
         2,
         3,
         false,
         4,
         storeSerial},
        {"rf_load_key", [](ReaderHandle h, Memory&) { return rf_load_key(h, 4, 17, kKey.data()); },
         kKeyFrame, 7, std::nullopt, true, 1, NoOutput},
        {"rf_load_key_hex",
         [](ReaderHandle h, Memory&) { return rf_load_key_hex(h, 0xF4, 1, "FFFFFFFFFFFF"); },
         kKeyFrame, 7, std::nullopt, true, 1, NoOutput},
        {"rf_authentication",
         [](ReaderHandle h, Memory&) { return rf_authentication(h, 4, 17); },
         {0x10, 0x87, 0x06, 0xB1, 0xB4, 0xC5, 0x42},
         9,
         std::nullopt,
         true,
         1,
         NoOutput},
        {"rf_read",
         [](ReaderHandle h, Memory& m) { return rf_read(h, 4, m.bytes.data()); },
         {0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0x42},
         4,
         5,
         false,
         16,
         [](Memory& m) {
             // 16 data bytes and a closing zero: the caller's buffer needs 17 bytes, and those
             // after it must keep the filler.
             std::memcpy(m.bytes.data(), kBlockData.data(), 16);
             m.bytes[16] = 0;
         }},
        {"rf_read_hex",
         [](ReaderHandle h, Memory& m) { return rf_read_hex(h, 4, m.Text()); },
         {0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0x42},
         4,
         5,
         false,
         16,
         [](Memory& m) {
             // 32 upper-case digits and two zeros, so the text buffer needs 34 bytes.
             std::memcpy(m.bytes.data(), "0123456789ABCDEFFEDCBA9876543210", 32);
             m.bytes[32] = 0;
             m.bytes[33] = 0;
         }},
        {"rf_write", [](ReaderHandle h, Memory&) { return rf_write(h, 4, kWriteData.data()); },
         WriteFrame(4, kWriteData), 6, std::nullopt, true, 1, NoOutput},
        {"rf_write_hex",
         [](ReaderHandle h, Memory&) {
             // The lower-case text of kWriteData has to give the same frame as the binary call.
             return rf_write_hex(h, 4, "112233445566778899aabbccddeeff01");
         },
         WriteFrame(4, kWriteData), 6, std::nullopt, true, 1, NoOutput},
        {"rf_halt",
         [](ReaderHandle h, Memory&) { return rf_halt(h); },
         {0x10, 0x03, 0x87},
         10,
         std::nullopt,
         true,
         1,
         NoOutput},
    };
}

// Runs each test once for every row, on the link OpenLink provides. The status and data fixtures
// derive from it to reuse Run with fewer rows.
class CardOperation : public OpenLink, public ::testing::WithParamInterface<CardOp> {
  protected:
    // Runs the operation against one reply; returns the result, memory left in `memory`.
    std::int32_t Run(const Bytes& reply, Memory& memory) {
        // Clears the record first, so frames and resyncs counted afterwards belong to this call
        // alone, even when a test loops over many replies.
        Forget();
        Answer({reply});
        return GetParam().call(handle, memory);
    }
};

TEST_P(CardOperation, SuccessSendsTheFrameAndWritesTheOutputs) {
    const CardOp& op = GetParam();
    Memory memory;
    // The same reply suits status and data operations, as kBlockData starts with 0x01 and is long
    // enough for the largest read.
    EXPECT_EQ(Run(ReplyFrame(op.successKind, kBlockData), memory), 0);
    EXPECT_EQ(Frames(), std::vector<Bytes>{op.frame});
    EXPECT_EQ(Resyncs(), 0u);
    // Starts from the same filler, so bytes that onSuccess does not set are expected unchanged.
    Memory expected;
    op.onSuccess(expected);
    EXPECT_EQ(memory, expected);
    const auto pauses = fake().CallsOf(Op::Sleep);
    // Stops here when there was no pause, because back() on an empty list is undefined.
    ASSERT_FALSE(pauses.empty());
    // Only the two write operations send 39 bytes; their last pause is 2, that of the others 1.
    EXPECT_EQ(pauses.back().a, op.frame.size() == 39 ? 2u : 1u);  // pause after writing
}

TEST_P(CardOperation, EveryOtherKindFailsAndLeavesMemoryAlone) {
    const CardOp& op = GetParam();
    // The kind is the low five bits of its byte, hence 32 values.
    for (std::uint8_t kind = 0; kind < 32; ++kind) {
        if (kind == op.successKind) {
            continue;
        }
        Memory memory;
        // Bits 5 and 6 of the kind byte do not change the kind.
        EXPECT_EQ(Run(ReplyFrame(static_cast<std::uint8_t>(kind | 0x60), kBlockData), memory), -1)
            << "kind " << int{kind};
        // For rf_card, kind 3 is a plain refusal without a resync, while the 30 kinds other than 2
        // and 3 each cause one.
        const bool refusal = op.refusalKind && *op.refusalKind == kind;
        EXPECT_EQ(Resyncs(), refusal ? 0u : 1u) << "kind " << int{kind};
        EXPECT_EQ(memory, Memory{}) << "kind " << int{kind};
    }
}

// The operations whose success reply carries a status byte.
class StatusOperation : public CardOperation {};

TEST_P(StatusOperation, StatusOtherThanOneIsARefusal) {
    const CardOp& op = GetParam();
    // 0x81 is 0x01 with bit 7 set: the status is compared whole.
    for (std::uint8_t status : std::initializer_list<std::uint8_t>{0x00, 0x02, 0x81, 0xFF}) {
        Memory memory;
        EXPECT_EQ(Run(ReplyFrame(op.successKind, {status}), memory), -1) << int{status};
        // The reply was well formed, so a refusal leaves the link in step.
        EXPECT_EQ(Resyncs(), 0u);
        EXPECT_EQ(memory, Memory{});
    }
}

// The operations that copy data out of the reply.
class DataOperation : public CardOperation {};

TEST_P(DataOperation, ReplyTooShortForTheOperationIsOutOfStep) {
    const CardOp& op = GetParam();
    Memory memory;
    // One byte less than needed: 3 for a serial number, 15 for a block.
    const Bytes shortData(kBlockData.begin(),
                          kBlockData.begin() + static_cast<std::ptrdiff_t>(op.dataNeeded - 1));
    EXPECT_EQ(Run(ReplyFrame(op.successKind, shortData), memory), -1);
    EXPECT_EQ(Resyncs(), 1u);
    EXPECT_EQ(memory, Memory{});
}

// A status is record byte 2 as it stands: a body of one or two bytes is not decoded, so its first
// raw byte is the status. Only a raw 0x01 says yes; nothing is resynchronised either way.
TEST_P(StatusOperation, ShortBodyIsItsRawFirstByte) {
    const CardOp& op = GetParam();
    struct Row {
        // Counts the whole reply, so it is 3 plus the size of the body.
        std::uint8_t length;
        std::string body;
        std::int32_t result;
    };
    // "01" fails because its first raw byte is the character '0' (0x30); decoded as hex it would
    // have been a good status.
    for (const Row& row : {Row{0x04, "\x01", 0}, Row{0x04, "1", -1}, Row{0x04, "\x81", -1},
                           Row{0x05, "\x01\xFF", 0}, Row{0x05, "01", -1}, Row{0x05, "FF", -1}}) {
        Memory memory;
        EXPECT_EQ(Run(RawReply(0x10, row.length, op.successKind, row.body), memory), row.result)
            << "length " << int{row.length} << " body " << row.body;
        EXPECT_EQ(Resyncs(), 0u);
        EXPECT_EQ(memory, Memory{});
    }
}

TEST_P(CardOperation, FailedExchangeLeavesMemoryAlone) {
    Memory memory;
    EXPECT_EQ(Run(Bytes{}, memory), -1);  // the encoder stays silent
    // Silence costs two resyncs, where a reply of the wrong kind costs one.
    EXPECT_EQ(Resyncs(), 2u);
    EXPECT_EQ(memory, Memory{});
    EXPECT_EQ(fake().Count(Op::WriteFile), 1u);  // one attempt
}

TEST_P(CardOperation, ClosedLinkAnswersTenAndSendsNothing) {
    rf_exit(handle);
    // Drops what closing the link recorded, so the empty call list below speaks for the operation
    // alone.
    Forget();
    Memory memory;
    EXPECT_EQ(GetParam().call(handle, memory), CORVEX_LINK_CLOSED);
    EXPECT_TRUE(fake().Calls().empty());
    EXPECT_EQ(memory, Memory{});
}

// Six rows: both key loads, authentication, both writes and halt.
std::vector<CardOp> StatusOps() {
    std::vector<CardOp> ops = CardOps();
    std::erase_if(ops, [](const CardOp& op) { return !op.statusInD0; });
    return ops;
}

// The other four rows: card, request and both reads. Each row of CardOps falls into exactly one of
// the two lists.
std::vector<CardOp> DataOps() {
    std::vector<CardOp> ops = CardOps();
    std::erase_if(ops, [](const CardOp& op) { return op.statusInD0; });
    return ops;
}

INSTANTIATE_TEST_SUITE_P(Ops, CardOperation, ::testing::ValuesIn(CardOps()),
                         [](const auto& param) { return std::string(param.param.name); });
// A derived fixture does not inherit the tests of CardOperation, so these rows run only the
// StatusOperation tests here.
INSTANTIATE_TEST_SUITE_P(Ops, StatusOperation, ::testing::ValuesIn(StatusOps()),
                         [](const auto& param) { return std::string(param.param.name); });
INSTANTIATE_TEST_SUITE_P(Ops, DataOperation, ::testing::ValuesIn(DataOps()),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- buffer tests: refused with -2 before anything happens, but only on an open link ----

struct RefusedCall {
    const char* what;
    std::function<std::int32_t(ReaderHandle)> call;
};

// Bad arguments, each of which must be refused by itself. Binary keys and blocks may hold no zero
// byte, texts must reach their full length, and read buffers must arrive with 16 non-zero bytes
// although they are only written to.
std::vector<RefusedCall> RefusedCalls() {
    return {
        {"key with a zero byte",
         [](ReaderHandle h) {
             const std::uint8_t key[6] = {1, 2, 3, 0, 5, 6};
             return rf_load_key(h, 0, 1, key);
         }},
        {"key text of 11 characters",
         [](ReaderHandle h) { return rf_load_key_hex(h, 0, 1, "FFFFFFFFFFF"); }},
        {"read into a zero-filled buffer",
         [](ReaderHandle h) {
             std::uint8_t buffer[17] = {};
             return rf_read(h, 4, buffer);
         }},
        {"read into a buffer with a zero at 15",
         [](ReaderHandle h) {
             std::uint8_t buffer[17];
             std::memset(buffer, 0x5A, sizeof buffer);
             // Index 15 is the last byte tested, so this catches a check that stops one short.
             buffer[15] = 0;
             return rf_read(h, 4, buffer);
         }},
        {"read text into a 15-character string",
         [](ReaderHandle h) {
             // 15 characters, with the rest of the array zero: one short of the 16 required.
             char buffer[34] = "XXXXXXXXXXXXXXX";
             return rf_read_hex(h, 4, buffer);
         }},
        {"block with a zero byte",
         [](ReaderHandle h) {
             std::uint8_t block[16];
             std::memset(block, 0x11, sizeof block);
             block[9] = 0;
             return rf_write(h, 4, block);
         }},
        {"block text of 31 characters",
         [](ReaderHandle h) { return rf_write_hex(h, 4, "0000000000000000000000000000000"); }},
        {"null serial", [](ReaderHandle h) { return rf_card(h, 0, nullptr); }},
        {"null key", [](ReaderHandle h) { return rf_load_key(h, 0, 1, nullptr); }},
        {"null key text", [](ReaderHandle h) { return rf_load_key_hex(h, 0, 1, nullptr); }},
        {"null read buffer", [](ReaderHandle h) { return rf_read(h, 4, nullptr); }},
        {"null read text", [](ReaderHandle h) { return rf_read_hex(h, 4, nullptr); }},
        {"null block", [](ReaderHandle h) { return rf_write(h, 4, nullptr); }},
        {"null block text", [](ReaderHandle h) { return rf_write_hex(h, 4, nullptr); }},
    };
}

class BufferTest : public OpenLink, public ::testing::WithParamInterface<RefusedCall> {};

TEST_P(BufferTest, RefusedBeforeTouchingThePort) {
    EXPECT_EQ(GetParam().call(handle), CORVEX_BAD_BUFFER);
    EXPECT_TRUE(fake().Calls().empty());
}

// The same bad arguments give a different result once the link is closed, which fixes the order of
// the two checks.
TEST_P(BufferTest, ClosedLinkIsTestedFirst) {
    rf_exit(handle);
    Forget();
    EXPECT_EQ(GetParam().call(handle), CORVEX_LINK_CLOSED);
    EXPECT_TRUE(fake().Calls().empty());
}

// Numbered, because the descriptions hold spaces, which test names may not.
INSTANTIATE_TEST_SUITE_P(Calls, BufferTest, ::testing::ValuesIn(RefusedCalls()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// ---- payloads ----

// The payload digits of the last frame, parity bits dropped.
std::string SentDigits(const std::vector<Bytes>& frames) {
    // Skips the 3 head bytes and turns 0xB4 back into '4'; the check digits stay at the end. At
    // least one frame must have been sent.
    std::string digits;
    for (std::size_t i = 3; i < frames.back().size(); ++i) {
        digits += static_cast<char>(frames.back()[i] & 0x7F);
    }
    return digits;
}

TEST_F(OpenLink, SerialNumberHasTheFirstByteMostSignificant) {
    // 0x12 + 0x34 + 0x56 + 0x78 is 0x114, and 255 - 0x14 gives the check EB. The length 0x0D is 3
    // plus these 10 digits.
    Answer({RawReply(0x10, 0x0D, 0x02, "12345678EB")});
    std::uint32_t serial = 0;
    EXPECT_EQ(rf_card(handle, 0, &serial), 0);
    EXPECT_EQ(serial, 0x12345678u);
}

TEST_F(OpenLink, KeyTextRulesAndLength) {
    struct Case {
        const char* text;
        const char* digits;  // key digits sent, after the sector byte, before the check
    };
    // In the last row "1a" gives 3A and "0a" gives 2A while "0A" stays 0A; ":0" gives A0 and "G0"
    // gives 00.
    for (const Case& c : {Case{"00FF00FF00FF", "00FF00FF00FF"},          // a zero byte is fine
                          Case{"A1B2C3D4E5F6trailing", "A1B2C3D4E5F6"},  // 12 characters used
                          Case{"1aba0a0A:0G0", "3ABA2A0AA000"}}) {       // rule A, no rejects
        Forget();
        Answer({ReplyFrame(7, {1})});
        EXPECT_EQ(rf_load_key_hex(handle, 0x60, 0x23, c.text), 0) << c.text;
        const std::string digits = SentDigits(Frames());
        // Only the low four bits count: 0x60 gives mode 0, and 0x23 gives sector 3.
        EXPECT_EQ(digits.substr(0, 2), "30") << c.text;  // sector 3, mode 0
        EXPECT_EQ(digits.substr(2, 12), c.digits) << c.text;
    }
}

TEST_F(OpenLink, BlockTextRuleB) {
    Answer({ReplyFrame(6, {1})});
    EXPECT_EQ(rf_write_hex(handle, 0x80, "00aAbBcCdDeEfF 0G1z2:3@4g5h6i7j8"), 0);
    // After block 80, "G1" gives 01, "z2" gives 32, ":3" gives A3 and "h6" gives 16. The 34
    // characters leave out the check.
    EXPECT_EQ(SentDigits(Frames()).substr(0, 34), "8000AABBCCDDEEFF000132A30405162738");
}

TEST_F(OpenLink, BlockNumberIsSentWhole) {
    // Kind 5 is the refusal of a read, hence the -1; the frame is what matters here.
    Answer({ReplyFrame(5, {})});
    std::uint8_t buffer[17];
    std::memset(buffer, 1, sizeof buffer);
    EXPECT_EQ(rf_read(handle, 0xFE, buffer), -1);
    // The check for 0xFE is 255 - 254, sent as "01".
    EXPECT_EQ(SentDigits(Frames()), "FE01");
}

// ---- forwarders and stub ----

TEST_F(OpenLink, ForwardersMapTheirArguments) {
    std::uint8_t data[17];
    char text[34];
    // Both buffers need non-zero bytes, or the reads would be refused.
    std::memset(data, 0x5A, sizeof data);
    std::memset(text, 'Z', sizeof text);
    Answer({ReplyFrame(4, kBlockData), ReplyFrame(4, kBlockData), ReplyFrame(6, {1}),
            ReplyFrame(6, {1})});
    // Only the low byte of the third argument picks the block: 0xABCD0104 and 0x204 mean block 4,
    // 0xFF05 and 0x105 block 5. The odd values around it must have no effect.
    EXPECT_EQ(rf_HL_read(handle, -7, 0xABCD0104u, 99, data, -1), 0);
    EXPECT_EQ(rf_HL_readhex(handle, 12345, 0x204u, -99, text, 77), 0);
    EXPECT_EQ(rf_HL_write(handle, -1, 0xFF05u, 0, kWriteData.data()), 0);
    EXPECT_EQ(rf_HL_writehex(handle, 0, 0x105u, 1, "112233445566778899AABBCCDDEEFF01"), 0);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 4u);
    const Bytes readBlock4{0x10, 0x87, 0x82, 0x30, 0xB4, 0xC6, 0x42};
    EXPECT_EQ(frames[0], readBlock4);
    EXPECT_EQ(frames[1], readBlock4);
    EXPECT_EQ(frames[2], WriteFrame(5, kWriteData));
    EXPECT_EQ(frames[3], WriteFrame(5, kWriteData));
    EXPECT_EQ(0, std::memcmp(data, kBlockData.data(), 16));
    EXPECT_EQ(std::string(text), "0123456789ABCDEFFEDCBA9876543210");
}

TEST_F(OpenLink, ForwardersPassTheTargetsResult) {
    rf_exit(handle);
    // A zero-filled buffer and the text "00" would be refused on an open link, so this result also
    // shows that the closed link is tested first.
    std::uint8_t data[17] = {};
    EXPECT_EQ(rf_HL_read(handle, 0, 4, 0, data, 0), CORVEX_LINK_CLOSED);
    EXPECT_EQ(rf_HL_writehex(handle, 0, 4, 0, "00"), CORVEX_LINK_CLOSED);
}

TEST_F(OpenLink, SelectAnswersEightWithoutTalking) {
    unsigned char answer = 0;
    EXPECT_EQ(rf_select(handle, 5, &answer), 0);
    EXPECT_EQ(answer, 8);
    rf_exit(handle);
    // Reset, so that the second call has to write the 8 itself, on a closed link and with handle
    // 0.
    answer = 0;
    EXPECT_EQ(rf_select(0, 0, &answer), 0);
    EXPECT_EQ(answer, 8);
    EXPECT_EQ(rf_select(0, 0, nullptr), CORVEX_BAD_BUFFER);
    EXPECT_TRUE(fake().LineWrites().empty());
}

}  // namespace
}  // namespace corvex_test
