// SPDX-License-Identifier: MIT
#include "corvex/frame_text.h"

#include <array>
#include <string_view>

#include "corvex/frames.h"
#include "platform/trace/wire_trace.h"

namespace rfenc::corvex {

namespace {

constexpr std::size_t kHeaderBytes = 3;  // marker, length, code or kind
constexpr std::size_t kCheckDigits = 2;

// Indexed by command code, so the order must follow the CommandCode values; entry 0 serves frames
// too short to hold a code.
constexpr std::array<std::string_view, 10> kCommandNames{
    "?",    "detect card",  "read block", "write block", "load key",
    "beep", "authenticate", "halt",       "status",      "set clock"};

std::string_view ReplyKindName(std::uint8_t kind) {
    switch (kind) {
        case 2:
            return "card";
        case 3:
            return "no card";
        case 4:
            return "block";
        case 5:
            return "no block";
        case 6:
            return "written";
        case 7:
            return "key loaded";
        case 8:
            return "status";
        case 9:
            return "authenticated";
        case 10:
            return "halted";
        default:
            return "unknown";
    }
}

// The mask drops the parity bit and keeps the five code bits: 0x84 on the line is code 4. A frame
// without a third byte gives 0, which is no command code, so nothing in it is taken for a key.
std::uint8_t CodeOf(std::span<const std::uint8_t> frame) {
    return frame.size() > 2 ? static_cast<std::uint8_t>(frame[2] & 0x1Fu) : 0;
}

// The payload byte whose two digits start at frame[3 + 2 * index].
std::uint8_t PayloadByte(std::span<const std::uint8_t> frame, std::size_t index) {
    // Payload byte 0 sits at frame[3] and frame[4]. For a load-key frame going on with B1 30, the
    // digits are '1' and '0' once bit 7 is dropped, and the result is 0x10.
    const std::size_t at = kHeaderBytes + 2 * index;
    if (frame.size() < at + 2) {
        return 0;
    }
    return static_cast<std::uint8_t>((ReplyCharValue(frame[at]) & 0x0Fu) * 16u +
                                     (ReplyCharValue(frame[at + 1]) & 0x0Fu));
}

// Marks the two digits of payload byte `index` (counted from frame[3]).
void MarkByte(std::vector<bool>& secret, std::size_t index) {
    // Payload byte 1 covers positions 5 and 6. The size test inside the loop lets a frame that was
    // cut short have the digits it does hold marked, without writing past the flags.
    for (std::size_t at = kHeaderBytes + 2 * index; at < kHeaderBytes + 2 * index + 2; ++at) {
        if (at < secret.size()) {
            secret[at] = true;
        }
    }
}

// Marks the last two digits: the check.
void MarkCheck(std::vector<bool>& secret) {
    // At least five bytes are needed, so that the two marked positions can never fall on the
    // marker, length or code. The check is masked because it is 255 minus the payload sum and
    // would give away the sum of the key bytes.
    if (secret.size() >= kHeaderBytes + kCheckDigits) {
        secret[secret.size() - 1] = true;
        secret[secret.size() - 2] = true;
    }
}

// The key bytes of a trailer's 16 data bytes, which start at payload byte `first`.
void MarkTrailerKeys(std::vector<bool>& secret, std::size_t first) {
    // `first` is 1 for a write command, whose block number comes before the data, and 0 for a
    // reply, whose data starts right after the header.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        if (trace::IsTrailerKeyByte(offset)) {
            MarkByte(secret, first + offset);
        }
    }
}

// " payload DIGITS check DIGITS" (or " data ..."): the digits after the header, the last two
// being the check.
void AppendDigits(std::string& out, std::string_view label, std::span<const std::uint8_t> frame,
                  const std::vector<bool>& secret) {
    // Also guards the iterator below: `secret` has one flag per frame byte, so stepping three
    // flags in is valid only when the frame is at least that long.
    if (frame.size() <= kHeaderBytes) {
        return;
    }
    const auto digits = frame.subspan(kHeaderBytes);
    const std::vector<bool> digitSecrets(secret.begin() + kHeaderBytes, secret.end());
    // With fewer than two digits the split falls at 0 and whatever is there is printed as the
    // check. A load-key frame has 16 digits, split into 14 of payload and 2 of check.
    const std::size_t checkAt = digits.size() >= kCheckDigits ? digits.size() - kCheckDigits : 0;
    out += ' ';
    out += label;
    out += ' ';
    trace::AppendMaskedText(
        out, digits.first(checkAt),
        std::vector<bool>(digitSecrets.begin(), digitSecrets.begin() + static_cast<long>(checkAt)));
    out += " check ";
    trace::AppendMaskedText(
        out, digits.subspan(checkAt),
        std::vector<bool>(digitSecrets.begin() + static_cast<long>(checkAt), digitSecrets.end()));
}

}  // namespace

std::vector<bool> CommandSecrets(std::span<const std::uint8_t> frame) {
    std::vector<bool> secret(frame.size(), false);
    switch (CodeOf(frame)) {
        // The sector byte, payload byte 0, stays readable. In the 19-byte frame the key digits are
        // positions 5 to 16 and the check digits 17 and 18.
        case kCmdLoadKey:
            // Sector byte, then the six key bytes.
            for (std::size_t index = 1; index <= 6; ++index) {
                MarkByte(secret, index);
            }
            MarkCheck(secret);
            break;
        case kCmdWriteBlock:
            // Block number, then the 16 data bytes.
            if (trace::IsSectorTrailer(PayloadByte(frame, 0))) {
                MarkTrailerKeys(secret, 1);
                MarkCheck(secret);
            }
            break;
        default:
            break;
    }
    return secret;
}

// A block reply holds data only and does not say which block it came from, so whether it contains
// keys has to be worked out from the command and handed on as `holdsTrailer`.
bool ReadsSectorTrailer(std::span<const std::uint8_t> frame) {
    return CodeOf(frame) == kCmdReadBlock && trace::IsSectorTrailer(PayloadByte(frame, 0));
}

std::vector<bool> ReplySecrets(std::span<const std::uint8_t> reply, bool holdsTrailer) {
    std::vector<bool> secret(reply.size(), false);
    if (holdsTrailer) {
        MarkTrailerKeys(secret, 0);
        MarkCheck(secret);
    }
    return secret;
}

std::string DescribeCommand(std::span<const std::uint8_t> frame) {
    const std::vector<bool> secret = CommandSecrets(frame);
    std::string out;
    trace::AppendMaskedHex(out, frame, secret);
    // Five bits allow codes up to 31 while the name table ends at 9, hence the bounds test before
    // the lookup.
    const std::uint8_t code = CodeOf(frame);
    out += " | code " + std::to_string(code) + " (" +
           std::string(code < kCommandNames.size() ? kCommandNames[code] : "?") + ")";
    AppendDigits(out, "payload", frame, secret);
    trace::AppendMaskedNote(out, secret);
    return out;
}

std::string DescribeReply(std::span<const std::uint8_t> reply, bool holdsTrailer) {
    const std::vector<bool> secret = ReplySecrets(reply, holdsTrailer);
    std::string out;
    trace::AppendMaskedHex(out, reply, secret);
    // Too short to have a kind byte: only the bytes themselves are shown, with no kind, digits or
    // verdict.
    if (reply.size() < kHeaderBytes) {
        return out;
    }
    const auto kind = static_cast<std::uint8_t>(reply[2] & 0x1Fu);
    out += " | kind " + std::to_string(kind) + " (" + std::string(ReplyKindName(kind)) + ")";
    AppendDigits(out, "data", reply, secret);
    // The check judged as the exchange judges it, on a copy laid out as the exchange lays it out.
    ReplyRecord record;
    const std::size_t body = reply.size() - kHeaderBytes;
    if (body >= kCheckDigits && body + 2 <= record.bytes.size()) {
        // Byte 0 must hold the reply length less 1. A block reply of 37 bytes has a body of 34, so
        // 36 is stored and DecodeReply finds the check in bytes 34 and 35.
        record.bytes[0] = static_cast<std::uint8_t>(body + 2);
        record.bytes[1] = static_cast<std::uint8_t>(reply[2] & 0x7Fu);
        for (std::size_t i = 0; i < body; ++i) {
            record.bytes[2 + i] = reply[kHeaderBytes + i];
        }
        out += DecodeReply(record) != 0 ? " ok" : " bad";
    }
    trace::AppendMaskedNote(out, secret);
    return out;
}

}  // namespace rfenc::corvex
