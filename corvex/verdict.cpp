#include "corvex/verdict.h"

#include "corvex/exchange.h"
#include "corvex/link.h"
#include "corvex/results.h"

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
            return reply.bytes[2] == 1 ? kOk : kFailed;
        }
        if (reply.DataCount() < rule.dataBytes) {
            // Leftover record bytes are no data: treat the reply as a stray one.
            PortResync();
            return kFailed;
        }
        return kOk;
    }
    if (rule.refusalKind && kind == *rule.refusalKind) {
        return kFailed;
    }
    PortResync();
    return kFailed;
}

}  // namespace rfenc::corvex
