// SPDX-License-Identifier: MIT
// The fourteen exports that talk to the encoder: one request, one exchange, one reply check.
#include <cstring>

#include "include/pendrel.h"
#include "pendrel/hex_text.h"
#include "pendrel/requests.h"
#include "pendrel/usb_link.h"
#include "pendrel/wire_trace.h"

namespace {

using namespace rfenc::pendrel;

// In bytes. The text form takes two characters per byte, so the length test below asks for 12, the
// same number as PENDREL_KEY_HEX_SIZE.
constexpr std::size_t kKeySize = 6;

// The answer of a command whose sound reply says no, with the reason in the wire trace.
int32_t NotDone(wire::Refusal why) {
    wire::Refused(why, PENDREL_NOT_DONE);
    return PENDREL_NOT_DONE;
}

// Judges only the reply's content. Callers rule out a failed exchange first, or the trace would
// record a refusal for a reply that never came.
int32_t Acknowledged(const Acknowledgement& reply) {
    return IsAcknowledgement(reply) ? PENDREL_OK : NotDone(wire::Refusal::kNoAcknowledgement);
}

// For commands that report only done / not done, a failed exchange is "not done".
template <std::size_t RequestSize>
int32_t AcknowledgedCommand(ReaderHandle reader,
                            const std::array<std::uint8_t, RequestSize>& request) {
    Acknowledgement reply{};
    // Codes 3 and 4 both become 1 here, so the host can't tell a refusal from a lost reply. After
    // a 1 from rf_write the block may therefore have been written all the same.
    if (UsbTransact(reader, request, reply) != kTransactOk) {
        return PENDREL_NOT_DONE;
    }
    return Acknowledged(reply);
}

// The fixed kHeaderSize parameter admits only requests without a body. Any first reply byte other
// than kStatusDone counts as a refusal.
int32_t StatusCommand(ReaderHandle reader, const std::array<std::uint8_t, kHeaderSize>& request) {
    StatusReply reply{};
    if (UsbTransact(reader, request, reply) != kTransactOk) {
        return PENDREL_NOT_DONE;
    }
    return reply[0] == kStatusDone ? PENDREL_OK : NotDone(wire::Refusal::kNotDone);
}

// Key loads pass a failed exchange's code on. The text is measured so that a short one is never
// read past its end.
int32_t LoadKeyHex(ReaderHandle reader, std::uint8_t op, std::uint8_t selector1,
                   std::uint8_t selector2, const char* keyHex) {
    // The null test must come first because HasAtLeast has to look at the text. A longer text
    // passes, and its characters after the twelfth are ignored.
    if (keyHex == nullptr || !HasAtLeast(keyHex, 2 * kKeySize)) {
        return PENDREL_NOT_DONE;
    }
    // The selectors fill bytes 0 and 1 and the key fills bytes 2 to 7. subspan<2>() keeps a fixed
    // length of 6, which ties the conversion to exactly 12 characters.
    std::array<std::uint8_t, 2 + kKeySize> body{selector1, selector2};
    HexToBytes(keyHex, std::span(body).subspan<2>());
    // The first parameter is the body length here, 2 + 6 = 8, where rf_write passes the block
    // number and rf_disp8 a zero.
    const auto request = MakeRequest(op, 2 + kKeySize, 0x00, body);
    Acknowledgement reply{};
    // The code goes to the host unchanged, so the exchange codes must keep the values of
    // PENDREL_WRITE_FAILED and PENDREL_READ_FAILED.
    if (const int code = UsbTransact(reader, request, reply); code != kTransactOk) {
        return code;
    }
    return Acknowledged(reply);
}

// Reads a block; the caller's output is touched only when the reply is sound.
template <typename Deliver>
int32_t ReadBlock(ReaderHandle reader, std::uint8_t block, Deliver deliver) {
    DataReply<PENDREL_BLOCK_SIZE> reply{};
    if (const int code = UsbTransact(reader, MakeRequest(opcode::kReadBlock, block), reply);
        code != kTransactOk) {
        return code;
    }
    // The low eight bits of the data's sum must equal the byte behind the data: sixteen bytes of
    // 0x11 add up to 0x110, so the check byte has to be 0x10.
    if (!DataCheckMatches(reply)) {
        return NotDone(wire::Refusal::kBadSum);
    }
    // The span ends before the check byte, so deliver gets the 16 data bytes alone.
    deliver(std::span<const std::uint8_t, PENDREL_BLOCK_SIZE>(reply.data(), PENDREL_BLOCK_SIZE));
    return PENDREL_OK;
}

int32_t WriteBlock(ReaderHandle reader, std::uint8_t block,
                   const std::array<std::uint8_t, PENDREL_BLOCK_SIZE>& data) {
    return AcknowledgedCommand(reader, MakeRequest(opcode::kWriteBlock, block, 0x00, data));
}

// rf_request, rf_anticoll and rf_select: done when the exchange was and the data add up.
template <std::size_t Size>
int32_t SoundData(int code, const std::array<std::uint8_t, Size>& reply) {
    // The exchange code has to be tested before the sum. A failed exchange can leave the reply all
    // zero, and zeros add up to a zero check byte, so the sum test alone would report success.
    if (code != kTransactOk) {
        return PENDREL_NOT_DONE;
    }
    return DataCheckMatches(reply) ? PENDREL_OK : NotDone(wire::Refusal::kBadSum);
}

// The first byte received is the least significant: 78 56 34 12 gives 0x12345678.
std::uint32_t SerialOf(const DataReply<4>& reply) {
    return SerialFromWire(std::span<const std::uint8_t, 4>(reply.data(), 4));
}

}  // namespace

extern "C" {

int32_t PENDREL_CALL rf_loadkey_hex(ReaderHandle reader, uint8_t selector1, uint8_t selector2,
                                    const char* keyHex) {
    return LoadKeyHex(reader, opcode::kLoadKey, selector1, selector2, keyHex);
}

int32_t PENDREL_CALL rf_load_key_hex(ReaderHandle reader, uint8_t selector1, uint8_t selector2,
                                     const char* keyHex) {
    // Differs from rf_loadkey_hex only in the opcode; the text rules and results are the same.
    return LoadKeyHex(reader, opcode::kLoadKeyAlternate, selector1, selector2, keyHex);
}

int32_t PENDREL_CALL rf_card(ReaderHandle reader, uint8_t mode, uint32_t* serial) {
    if (serial == nullptr) {
        return PENDREL_NOT_DONE;
    }
    DataReply<4> reply{};
    if (const int code = UsbTransact(reader, MakeRequest(opcode::kCard, mode), reply);
        code != kTransactOk) {
        return code;
    }
    *serial = SerialOf(reply);
    // The serial is already stored at this point, so a result of 1 can leave a damaged one with
    // the caller. After 3 or 4 the variable keeps its old value.
    return DataCheckMatches(reply) ? PENDREL_OK : NotDone(wire::Refusal::kBadSum);
}

int32_t PENDREL_CALL rf_authentication(ReaderHandle reader, uint8_t selector1, uint8_t selector2) {
    return AcknowledgedCommand(reader, MakeRequest(opcode::kAuthenticate, selector1, selector2));
}

int32_t PENDREL_CALL rf_read(ReaderHandle reader, uint8_t block, uint8_t* data) {
    if (data == nullptr) {
        return PENDREL_NOT_DONE;
    }
    return ReadBlock(reader, block, [data](std::span<const std::uint8_t, PENDREL_BLOCK_SIZE> b) {
        std::memcpy(data, b.data(), b.size());
    });
}

int32_t PENDREL_CALL rf_read_hex(ReaderHandle reader, uint8_t block, char* hex) {
    if (hex == nullptr) {
        return PENDREL_NOT_DONE;
    }
    return ReadBlock(reader, block, [hex](std::span<const std::uint8_t, PENDREL_BLOCK_SIZE> b) {
        // Writes 32 characters and no NUL, so a host that wants a C string must add its own.
        BytesToHex(b, hex);
    });
}

int32_t PENDREL_CALL rf_write(ReaderHandle reader, uint8_t block, const uint8_t* data) {
    if (data == nullptr) {
        return PENDREL_NOT_DONE;
    }
    std::array<std::uint8_t, PENDREL_BLOCK_SIZE> body{};
    std::memcpy(body.data(), data, body.size());
    return WriteBlock(reader, block, body);
}

int32_t PENDREL_CALL rf_write_hex(ReaderHandle reader, uint8_t block, const char* hex) {
    // Only a null or short text is refused. Characters that are not hex digits are still
    // converted, and the result is written to the card.
    if (hex == nullptr || !HasAtLeast(hex, PENDREL_BLOCK_HEX_SIZE)) {
        return PENDREL_NOT_DONE;
    }
    std::array<std::uint8_t, PENDREL_BLOCK_SIZE> body{};
    HexToBytes(hex, body);
    return WriteBlock(reader, block, body);
}

int32_t PENDREL_CALL rf_beep(ReaderHandle reader, uint8_t beep) {
    return StatusCommand(reader, MakeRequest(opcode::kBeep, beep));
}

int32_t PENDREL_CALL rf_halt(ReaderHandle reader) {
    return StatusCommand(reader, MakeRequest(opcode::kHalt, 0x00));
}

int32_t PENDREL_CALL rf_disp8(ReaderHandle reader, int32_t number, int32_t /*unused*/) {
    // The number counts hundredths, so 12345 stands for 123.45.
    return AcknowledgedCommand(reader,
                               MakeRequest(opcode::kDisplay, 0x00, 0x00, DisplayBody(number)));
}

// rf_request, rf_anticoll and rf_select write their output on every return; it means something
// only on result 0. The reply starts zeroed, so a failed exchange leaves zeros, not stack bytes.
int32_t PENDREL_CALL rf_request(ReaderHandle reader, uint8_t mode, uint32_t* answer) {
    if (answer == nullptr) {
        return PENDREL_NOT_DONE;
    }
    DataReply<2> reply{};
    // The code is kept rather than returned at once, because the output is stored before the
    // result is judged. Reply bytes 34 12 give the answer 0x1234.
    const int code = UsbTransact(reader, MakeRequest(opcode::kRequest, mode), reply);
    *answer = static_cast<uint32_t>(reply[0]) | static_cast<uint32_t>(reply[1]) << 8u;
    return SoundData(code, reply);
}

int32_t PENDREL_CALL rf_anticoll(ReaderHandle reader, uint8_t parameter, uint32_t* serial) {
    if (serial == nullptr) {
        return PENDREL_NOT_DONE;
    }
    DataReply<4> reply{};
    const int code = UsbTransact(reader, MakeRequest(opcode::kAnticollision, parameter), reply);
    *serial = SerialOf(reply);
    return SoundData(code, reply);
}

int32_t PENDREL_CALL rf_select(ReaderHandle reader, uint32_t serial, uint8_t* size) {
    if (size == nullptr) {
        return PENDREL_NOT_DONE;
    }
    DataReply<4> reply{};
    const int code =
        UsbTransact(reader, MakeRequest(opcode::kSelect, 0x00, 0x00, SerialToWire(serial)), reply);
    *size = reply[0];
    // The sum covers all four data bytes although only the first is handed out, so damage to the
    // other three also gives 1.
    return SoundData(code, reply);
}

}  // extern "C"
