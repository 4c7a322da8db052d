// SPDX-License-Identifier: MIT
#include "corvex/verdict.h"

#include "corvex/exchange.h"
#include "corvex/link.h"
#include "corvex/results.h"
#include "corvex/wire_trace.h"

namespace rfenc::corvex {

std::int32_t ExchangeAndJudge(CommandRecord& command, os::DWORD pauseMs, const ReplyRule& rule,
                              ReplyRecord& reply) {
    if (!ExchangeCommand(command, pauseMs, reply)) {
        return kFailed;
    }
    const std::uint8_t kind = reply.Kind();
    if (kind == rule.successKind) {
        if (rule.statusInD0) {
            // d0 is record byte 2 whatever the body's length: a body of one or two bytes is not
            // decoded, and its first byte stands there as received.
            if (reply.bytes[2] != 1) {
                wire::Judged(wire::Refusal::kNotDone, reply.bytes[2], 1);
                return kFailed;
            }
            return kOk;
        }
        if (reply.DataCount() < rule.dataBytes) {
            // Leftover record bytes are no data: treat the reply as a stray one.
            wire::Judged(wire::Refusal::kTooShort, static_cast<unsigned>(reply.DataCount()),
                         static_cast<unsigned>(rule.dataBytes));
            PortResync();
            return kFailed;
        }
        return kOk;
    }
    if (rule.refusalKind && kind == *rule.refusalKind) {
        wire::Judged(wire::Refusal::kRefused, kind, rule.successKind);
        return kFailed;
    }
    wire::Judged(wire::Refusal::kWrongKind, kind, rule.successKind);
    PortResync();
    return kFailed;
}

}  // namespace rfenc::corvex
