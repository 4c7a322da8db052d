#include "corvex/exchange.h"

#include "corvex/link.h"
#include "corvex/port_context.h"

namespace rfenc::corvex {

namespace {

constexpr os::DWORD kHeaderBytes = 3;
constexpr unsigned kMaxBody = 128;
constexpr int kReadAttempts = 1;
// The most bytes the driver's input queue can hold: draining stops there even on a line that
// never falls quiet.
constexpr int kMaxDrainedBytes = 1024;

// Before a command on a link that is out of step: let a late reply arrive and throw it away, so
// that the reply read next belongs to this command.
void WaitForQuietLine() {
    for (int drained = 0; drained < kMaxDrainedBytes && ByteArrives(); ++drained) {
    }
}

// After a reply on a link that is out of step: a serial encoder answers commands in order, so
// when another reply follows at once, the one just taken was a late answer to an earlier
// command and ours is the one behind it. Which is which cannot be told for sure: fail.
bool ReplyStandsAlone() {
    return !ByteArrives();
}

bool ReceiveReply(ReplyRecord& reply) {
    std::uint8_t* r = reply.bytes.data();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (PortRead(gPortContext.port, r, kHeaderBytes) != static_cast<int>(kHeaderBytes)) {
            PortResync();
            continue;
        }
        if ((r[0] & kFrameMarker) == 0) {
            break;
        }
        // Keep the reply length less 1 and the kind; the body lands from byte 2 on.
        r[0] = static_cast<std::uint8_t>((r[1] & 0x7Fu) - 1u);
        r[1] = static_cast<std::uint8_t>(r[2] & 0x7Fu);
        const auto body = static_cast<std::uint8_t>(r[0] - 2u);
        if (body < 1 || body > kMaxBody) {
            break;
        }
        if (PortRead(gPortContext.port, r + 2, body) != static_cast<int>(body)) {
            PortResync();
            continue;
        }
        if (DecodeReply(reply) == 0) {
            continue;
        }
        return true;
    }
    PortResync();
    return false;
}

}  // namespace

bool ExchangeCommand(CommandRecord& command, os::DWORD pauseMs, ReplyRecord& reply) {
    const bool wasOutOfStep = gPortContext.outOfStep != 0;
    DiscardWaitingInput();
    if (wasOutOfStep) {
        WaitForQuietLine();
    }
    const std::uint8_t length = EncodeCommand(command);
    if (PortWrite(gPortContext.port, command.bytes.data(), length) == 0) {
        PortResync();
        return false;
    }
    os::Sleep(pauseMs);
    if (!ReceiveReply(reply)) {
        return false;
    }
    if (wasOutOfStep) {
        if (!ReplyStandsAlone()) {
            PortResync();
            return false;
        }
        gPortContext.outOfStep = 0;
    }
    return true;
}

bool SendCommand(CommandRecord& command) {
    DiscardWaitingInput();
    const std::uint8_t length = EncodeCommand(command);
    if (PortWrite(gPortContext.port, command.bytes.data(), length) == 0) {
        PortResync();
        return false;
    }
    return true;
}

}  // namespace rfenc::corvex
