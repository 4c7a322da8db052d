// SPDX-License-Identifier: MIT
#include "pendrel/com_exchanges.h"

#include <array>
#include <span>

#include "pendrel/com_link.h"
#include "pendrel/com_trace.h"
#include "pendrel/tick_timing.h"

namespace rfenc::pendrel {

namespace {

// Writes `frame` (its content bytes followed by its checksum): the first byte through `firstByte`,
// the rest through `port`, with `pauseMs` between them.
bool SendFrame(std::span<const std::uint8_t> frame, os::Handle firstByte, os::Handle port,
               os::DWORD pauseMs) {
    if (!WriteExactly(firstByte, frame.first(1))) {
        return false;
    }
    if (pauseMs != 0) {
        PauseAtLeast(pauseMs);
    }
    return WriteExactly(port, frame.subspan(1));
}

// Bytes that arrived after an earlier exchange stopped waiting are no answer to this one.
void DiscardWaitingInput(os::Handle port) {
    com_wire::Purged();
    os::PurgeComm(port, os::kPurgeRxClear);
}

}  // namespace

std::int32_t GetData(std::int32_t requestLength, std::uint8_t* request, std::int32_t replyLength,
                     std::uint8_t* reply, os::Handle firstByte, os::Handle port) {
    // A negative length would place a checksum before the caller's buffer.
    if (requestLength < 0 || replyLength < 0 || request == nullptr ||
        (replyLength != 0 && reply == nullptr)) {
        return kComSendFailed;
    }
    const auto requestSize = static_cast<std::size_t>(requestLength);
    const auto replySize = static_cast<std::size_t>(replyLength);
    const std::span<std::uint8_t> frame(request, requestSize + 1);
    frame[requestSize] = Checksum(frame.first(requestSize));

    DiscardWaitingInput(port);
    if (requestSize != 0) {
        if (!SendFrame(frame, firstByte, port, com_timing::kRequestFirstBytePause)) {
            com_wire::FrameNotSent("request", frame, kComSendFailed);
            return kComSendFailed;
        }
        com_wire::FrameSent("request", frame);
    } else {
        PauseAtLeast(com_timing::kRequestFirstBytePause);
    }
    if (!DrainOutput(port, com_timing::kRequestDrainLimit)) {
        com_wire::OutputNotDrained(com_timing::kRequestDrainLimit, kComSendFailed);
        return kComSendFailed;
    }
    if (replySize == 0) {
        return kComOk;
    }

    const std::span<std::uint8_t> answer(reply, replySize + 1);
    std::uint8_t sum = 0;
    for (std::size_t position = 0; position <= replySize; ++position) {
        if (!ReceiveByte(port, answer[position], com_timing::kReplyByteWindow)) {
            com_wire::NoAnswer("reply", answer.first(position), answer.size(),
                               com_timing::kReplyByteWindow, kComNoAnswer);
            return kComNoAnswer;
        }
        if (position < replySize) {
            sum = static_cast<std::uint8_t>(sum + answer[position]);
        }
    }
    com_wire::Received("reply", answer);
    if (sum != answer[replySize]) {
        com_wire::BadSum(sum, answer[replySize], kComBadAnswer);
        return kComBadAnswer;
    }

    // Sent from a buffer of our own, so the caller's request and reply stay as they are. Whether
    // the device hears it does not change the outcome: the reply is already complete.
    PauseAtLeast(com_timing::kAckPause);
    static constexpr std::array<std::uint8_t, 2> kAck{kAck0, kAck1};
    if (WriteExactly(port, kAck)) {
        com_wire::FrameSent("acknowledgement", kAck);
    } else {
        com_wire::FrameNotSent("acknowledgement (the reply stands)", kAck, kComOk);
    }
    return kComOk;
}

std::int32_t SendData(std::int32_t headerLength, std::uint8_t* header, std::int32_t dataLength,
                      std::uint8_t* data, os::Handle firstByte, os::Handle port) {
    if (headerLength < 0 || header == nullptr || data == nullptr) {
        return kComSendFailed;
    }
    // Decided from the header as the caller left it: with a header length of 1, byte 1 is about
    // to be overwritten by the header checksum. The fixed block length stands whatever length
    // the caller gave, so only a length that is used must not be negative.
    const bool fixedBlock = header[1] == kFixedBlockHeader;
    if (!fixedBlock && dataLength < 0) {
        return kComSendFailed;
    }
    const std::size_t blockSize =
        fixedBlock ? kFixedBlockLength : static_cast<std::size_t>(dataLength);
    const auto headerSize = static_cast<std::size_t>(headerLength);
    const std::span<std::uint8_t> headerFrame(header, headerSize + 1);
    const std::span<std::uint8_t> block(data, blockSize + 1);
    headerFrame[headerSize] = Checksum(headerFrame.first(headerSize));
    block[blockSize] = Checksum(block.first(blockSize));

    DiscardWaitingInput(port);
    if (headerSize != 0) {
        if (!SendFrame(headerFrame, firstByte, port, 0)) {
            com_wire::FrameNotSent("header", headerFrame, kComSendFailed);
            return kComSendFailed;
        }
        com_wire::FrameSent("header", headerFrame);
    }
    if (!DrainOutput(port, com_timing::kHeaderDrainLimit)) {
        com_wire::OutputNotDrained(com_timing::kHeaderDrainLimit, kComSendFailed);
        return kComSendFailed;
    }
    if (blockSize == 0) {
        return kComOk;
    }

    PauseAtLeast(com_timing::kBeforeDataBlockPause);
    if (!WriteExactly(port, block)) {
        com_wire::FrameNotSent("data block", block, kComNoAnswer);
        return kComNoAnswer;
    }
    com_wire::FrameSent("data block", block);
    PauseAtLeast(com_timing::kBeforeAnswerPause);
    for (std::size_t position = 0; position < 2; ++position) {
        if (!ReceiveByte(port, block[position], com_timing::kAnswerByteWindow)) {
            com_wire::NoAnswer("answer", block.first(position), 2, com_timing::kAnswerByteWindow,
                               kComNoAnswer);
            return kComNoAnswer;
        }
    }
    com_wire::Received("answer", block.first(2));
    if (block[0] != kAck0 || block[1] != kAck1) {
        com_wire::NotAcknowledged(kComBadAnswer);
        return kComBadAnswer;
    }
    return kComOk;
}

}  // namespace rfenc::pendrel
