// SPDX-License-Identifier: MIT
#include "emulator/usb_protocol.h"

#include <algorithm>
#include <utility>

namespace rfenc::emu {
namespace {

// Turns a stream of request bytes into replies. Feed gathers bytes in pending_, which lasts
// between calls, so a request may arrive in pieces. UsbBodyLength tells how much follows the
// five-byte header, Handle carries the request out on the encoder and builds the answer, and the
// fault plan is applied before the reply is returned. Block writes also set a flag that the caller
// collects with TakeCardWritten.
constexpr std::size_t kHeaderSize = 5;

Bytes Ack(bool ok) {
    return Bytes{kAckFirst, ok ? kAck : kNak};
}
Bytes Status(bool ok) {
    return Bytes{ok ? std::uint8_t{0} : kUsbStatusRefused};
}

// A data reply; a refused one carries a check byte one off the right sum.
Bytes Data(std::span<const std::uint8_t> data, bool ok) {
    Bytes out(data.begin(), data.end());
    // Data 01 02 ends in 03 when accepted and 04 when refused. The cast wraps, so data FF refused
    // ends in 00.
    out.push_back(static_cast<std::uint8_t>(Sum8(data.data(), data.size()) + (ok ? 0 : 1)));
    return out;
}

bool IsAckForm(const Bytes& b) {
    return b.size() == 2 && b[0] == kAckFirst;
}

}  // namespace

// The length leaves out the sum byte that follows a body. Zero means a known opcode without a
// body, while nothing means an unknown opcode, which Feed treats as no header at all.
std::optional<std::size_t> UsbBodyLength(std::uint8_t opcode) {
    switch (opcode) {
        case usb_op::kLoadKey:
        case usb_op::kLoadKeyAlt:
        case usb_op::kDisplay:
            return 8;
        case usb_op::kWrite:
            return 16;
        case usb_op::kSelect:
            return 4;
        case usb_op::kCard:
        case usb_op::kAuthenticate:
        case usb_op::kRead:
        case usb_op::kBeep:
        case usb_op::kHalt:
        case usb_op::kRequest:
        case usb_op::kAnticoll:
            return 0;
        default:
            return std::nullopt;
    }
}

FaultForms UsbFaultForms() {
    FaultForms forms;
    forms.corrupt = [](Bytes& b) {
        if (IsAckForm(b)) {
            b[1] = kNak;
        } else if (b.size() == 1) {
            b[0] = static_cast<std::uint8_t>(b[0] ^ 0xFF);
        } else if (!b.empty()) {
            // The last byte of a data reply is its check. A right 03 becomes 04, and an already
            // refused 04 becomes 05, so a refusal cannot turn into a success.
            ++b.back();
        }
    };
    // Acknowledgement -> status byte 0x00; status byte or data reply -> acknowledgement.
    forms.wrongKind = [](Bytes& b, const Fault&) {
        b = IsAckForm(b) ? Bytes{0x00} : Bytes{kAckFirst, kAck};
    };
    return forms;
}

UsbEncoderCore::UsbEncoderCore(Encoder encoder, FaultPlan faults)
    : encoder_(std::move(encoder)), faults_(std::move(faults)), forms_(UsbFaultForms()) {}

bool UsbEncoderCore::TakeCardWritten() {
    return std::exchange(cardWritten_, false);
}

std::vector<Reply> UsbEncoderCore::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Reply> replies;
    while (pending_.size() >= kHeaderSize) {
        const std::uint8_t opcode = pending_[1];
        auto bodyLength = UsbBodyLength(opcode);
        // The fifth byte is the sum of the first four: 00 40 03 00 needs 43, and its opcode must
        // be known too.
        if (pending_[0] != 0x00 || !bodyLength || Sum8(pending_.data(), 4) != pending_[4]) {
            // Not a request header: slide by one byte to find the next one.
            ++counters_.malformed;
            pending_.erase(pending_.begin());
            continue;
        }
        // A body brings its own sum byte: kSelect takes 5 + 4 + 1 = 10 bytes and kWrite 22, while
        // a request without a body is just the header.
        const std::size_t total = kHeaderSize + (*bodyLength > 0 ? *bodyLength + 1 : 0);
        if (pending_.size() < total) {
            // The header stays in pending_ and is checked again when more bytes arrive.
            break;
        }
        std::span<const std::uint8_t> body(pending_.data() + kHeaderSize, *bodyLength);
        // A wrong body sum does not start a new search for a header. The whole request is
        // consumed, and Handle answers it with a refusal.
        const bool bodyOk =
            *bodyLength == 0 || Sum8(body.data(), body.size()) == pending_[total - 1];
        ++counters_.commands;
        Reply reply{Handle(opcode, pending_[2], pending_[3], body, bodyOk), {}};
        // Erase only after Handle has run, because body points into pending_.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
        // Replies are numbered from 1, and the number is passed to the fault plan.
        faults_.Apply(++counters_.replies, reply, forms_);
        replies.push_back(std::move(reply));
    }
    return replies;
}

Bytes UsbEncoderCore::Handle(std::uint8_t opcode, std::uint8_t p1, std::uint8_t p2,
                             std::span<const std::uint8_t> body, bool bodyOk) {
    switch (opcode) {
        case usb_op::kLoadKey:
        case usb_op::kLoadKeyAlt: {
            // Body: selector 1 (key type), selector 2 (sector), 6 key bytes.
            Key key{};
            std::copy(body.begin() + 2, body.begin() + 8, key.begin());
            // bodyOk is tested first so that a damaged key never reaches the encoder.
            return Ack(bodyOk && encoder_.LoadKey(body[1], KeyTypeFromSelector(body[0]), key));
        }
        case usb_op::kCard:
        case usb_op::kAnticoll: {
            auto serial = encoder_.DetectCard();
            return Data(serial.value_or(Serial{}), serial.has_value());
        }
        case usb_op::kAuthenticate:
            // The parameters follow the order of the load-key body: key type first, then sector.
            return Ack(encoder_.Authenticate(p2, KeyTypeFromSelector(p1)));
        case usb_op::kRead: {
            auto block = encoder_.Read(p1);
            return Data(block.value_or(Block{}), block.has_value());
        }
        case usb_op::kWrite: {
            Block data{};
            std::copy(body.begin(), body.end(), data.begin());
            bool written = bodyOk && encoder_.Write(p1, data);
            // Keeps an earlier success: a refused write must not clear a flag the caller has not
            // collected yet.
            cardWritten_ = cardWritten_ || written;
            return Ack(written);
        }
        case usb_op::kBeep:
            ++counters_.beeps;
            counters_.lastBeep = p1;
            return Status(true);
        case usb_op::kHalt:
            return Status(encoder_.Halt());
        case usb_op::kDisplay:
            // On a wrong sum the display keeps its old content and update count.
            if (bodyOk) {
                std::copy(body.begin(), body.begin() + 7, display_.digits.begin());
                display_.magnitude = body[7];
                ++display_.updates;
            }
            return Ack(bodyOk);
        case usb_op::kRequest: {
            const std::array<std::uint8_t, 2> atqa{kUsbAtqaLow, 0x00};
            return Data(atqa, encoder_.CardPresent());
        }
        case usb_op::kSelect: {
            auto serial = encoder_.DetectCard();
            // The card is tested before its serial is read. Without a match the same answer goes
            // out with a wrong check.
            bool match = bodyOk && serial && std::equal(body.begin(), body.end(), serial->begin());
            const std::array<std::uint8_t, 4> answer{kUsbSak, 0x00, 0x00, 0x00};
            return Data(answer, match);
        }
        // Feed does not get here, since UsbBodyLength knows only the opcodes handled above. A new
        // opcode must be added in both places.
        default:
            return Bytes{};
    }
}

}  // namespace rfenc::emu
