#include "corvex/verdict.h"

#include <algorithm>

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
        const std::size_t needed = std::max<std::size_t>(rule.dataBytes, rule.statusInD0 ? 1 : 0);
        if (reply.DataCount() < needed) {
            // Leftover record bytes are no data: treat the reply as a stray one.
            PortResync();
            return kFailed;
        }
        if (rule.statusInD0 && reply.Data()[0] != 1) {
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
