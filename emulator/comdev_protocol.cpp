// SPDX-License-Identifier: MIT
#include "emulator/comdev_protocol.h"

#include <algorithm>

#include "emulator/usb_protocol.h"

namespace rfenc::emu {
namespace {

// Appends the 8-bit sum that ends each data reply. The default id RFCD0001 adds up to 0x1E0, so
// its reply is nine bytes ending in E0.
Bytes WithSum(Bytes data) {
    data.push_back(Sum8(data.data(), data.size()));
    return data;
}

bool IsAckForm(const Bytes& b) {
    return b.size() == 2 && b[0] == kAckFirst;
}

}  // namespace

// Tells the fault plan how to damage this protocol's replies. An acknowledgement has no checksum,
// so it is recognised by its form: two bytes starting with 0x02.
FaultForms ComDeviceFaultForms() {
    FaultForms forms;
    forms.corrupt = [](Bytes& b) {
        if (IsAckForm(b)) {
            b[1] = kNak;
        } else if (!b.empty()) {
            // The last byte is the checksum, so adding one (FF wraps to 00) makes the sum wrong
            // while the data stays intact.
            ++b.back();
        }
    };
    // Data reply -> acknowledgement; acknowledgement -> a one-byte data reply (00 and its sum).
    forms.wrongKind = [](Bytes& b, const Fault&) {
        b = IsAckForm(b) ? Bytes{0x00, 0x00} : Bytes{kAckFirst, kAck};
    };
    return forms;
}

ComDeviceCore::ComDeviceCore(FaultPlan faults, ComDeviceId id)
    : faults_(std::move(faults)), forms_(ComDeviceFaultForms()), id_(id) {}

// Takes bytes in pieces of any size: an incomplete frame stays in pending_ for the next call, and
// one call may complete several frames and return several replies. Each step either removes bytes,
// falls back to kIdle or returns false to wait, so the loop ends.
std::vector<Reply> ComDeviceCore::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Reply> replies;
    for (bool progress = true; progress && !pending_.empty();) {
        switch (state_) {
            case State::kIdle:
                progress = StepIdle(replies);
                break;
            case State::kAwaitAck:
                progress = StepAwaitAck();
                break;
            case State::kAwaitData:
                progress = StepAwaitData(replies);
                break;
        }
    }
    return replies;
}

void ComDeviceCore::Send(Bytes bytes, std::vector<Reply>& replies) {
    Reply reply{std::move(bytes), {}};
    // Replies are numbered from 1 for the fault plan, and counted before a fault can change them.
    faults_.Apply(++counters_.replies, reply, forms_);
    replies.push_back(std::move(reply));
}

// count must not exceed pending_.size(); the step functions check the length before they call
// this.
void ComDeviceCore::Drop(std::size_t count) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
}

bool ComDeviceCore::StepIdle(std::vector<Reply>& replies) {
    const std::uint8_t first = pending_[0];
    const bool isRequest =
        first == comdev::kGetId || first == comdev::kGetCounter || first == comdev::kGetBlock;
    // Length without the checksum: a request is 1 byte, so 01 arrives as 01 01; a header is 3
    // bytes, so A0 10 05 arrives as A0 10 05 B5.
    const std::size_t frameLength = isRequest ? 1 : comdev::kHeaderLength;
    if (!isRequest && first != comdev::kHeader) {
        ++counters_.malformed;
        Drop(1);
        return true;
    }
    if (pending_.size() < frameLength + 1) {
        return false;
    }
    if (Sum8(pending_.data(), frameLength) != pending_[frameLength]) {
        ++counters_.malformed;
        // Only the first byte goes, not the whole frame, so that a good frame starting inside the
        // bad one is still found.
        Drop(1);
        return true;
    }
    if (isRequest) {
        ++counters_.commands;
        Drop(frameLength + 1);
        if (first == comdev::kGetId) {
            Send(WithSum(Bytes(id_.begin(), id_.end())), replies);
        } else if (first == comdev::kGetCounter) {
            const auto n = static_cast<std::uint32_t>(messages_.size());
            // Most significant byte first: 258 messages give 00 00 01 02 and the sum 03. Messages
            // of every type count, empty ones included.
            Send(WithSum({static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}),
                 replies);
        } else {
            Send(WithSum(Bytes(lastBlock_.begin(), lastBlock_.end())), replies);
        }
        state_ = State::kAwaitAck;
        return true;
    }
    const std::uint8_t type = pending_[1];
    // For type 0xC5 the length is fixed at 10 and the LEN byte is ignored, though it still counts
    // in the header's checksum.
    const std::size_t length = type == comdev::kBlockType ? comdev::kBlockLength : pending_[2];
    if (length > comdev::kMaxMessage) {
        ++counters_.malformed;
        Drop(1);
        return true;
    }
    ++counters_.commands;
    Drop(frameLength + 1);
    if (length == 0) {
        // The host sends no data block and waits for nothing.
        messages_.push_back({type, {}});
        return true;
    }
    // Kept in members because the data block may come in a later Feed call. The header itself gets
    // no answer; only the data block does.
    dataType_ = type;
    dataLength_ = length;
    state_ = State::kAwaitData;
    return true;
}

bool ComDeviceCore::StepAwaitAck() {
    // The host went on without acknowledging. The byte is not dropped: StepIdle reads it again as
    // the start of a new frame.
    if (pending_[0] != kAckFirst) {
        ++counters_.missedAcks;
        state_ = State::kIdle;
        return true;
    }
    if (pending_.size() < 2) {
        return false;
    }
    // The first byte of an acknowledgement is also the counter request, so the second one decides:
    // 02 4F is an acknowledgement, while 02 02 is a missed one followed by a counter request, left
    // in pending_ for StepIdle.
    if (pending_[1] == kAck) {
        ++counters_.acks;
        Drop(2);
    } else {
        // Not an acknowledgement after all; read these bytes as a new frame.
        ++counters_.missedAcks;
    }
    state_ = State::kIdle;
    return true;
}

bool ComDeviceCore::StepAwaitData(std::vector<Reply>& replies) {
    // Waits for the whole block and its checksum; until then no byte is looked at, whatever its
    // value.
    if (pending_.size() < dataLength_ + 1) {
        return false;
    }
    const bool ok = Sum8(pending_.data(), dataLength_) == pending_[dataLength_];
    if (ok) {
        Bytes data(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(dataLength_));
        if (dataType_ == comdev::kBlockType) {
            // Must come before data is moved into messages_. The block has exactly the size of
            // lastBlock_, since StepIdle fixed the length for this type.
            std::copy(data.begin(), data.end(), lastBlock_.begin());
        }
        messages_.push_back({dataType_, std::move(data)});
    }
    // The block is removed even when its sum is wrong; the host has to send header and data again.
    // Such a block is answered with 02 4E but not counted as malformed.
    Drop(dataLength_ + 1);
    // Straight back to kIdle: the host does not acknowledge this answer, unlike the reply to a
    // request.
    state_ = State::kIdle;
    Send(Bytes{kAckFirst, ok ? kAck : kNak}, replies);
    return true;
}

}  // namespace rfenc::emu
