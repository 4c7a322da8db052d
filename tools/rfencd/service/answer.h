// SPDX-License-Identifier: MIT
// What a method answers: a result, or a failure with its code (core/rpc.h), a message for people
// and data for programs. Messages and data never hold a key: they name keys, blocks and sectors.
#pragma once

#include <string>
#include <variant>

#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/library/fault.h"
#include "tools/cardkit/run/session.h"
#include "tools/rfencd/core/rpc.h"

namespace rfencd {

struct Failure {
    int code = code::kInternalError;
    std::string message;
    Json data = Json::object();
};

using Answer = std::variant<Json, Failure>;

inline bool Failed(const Answer& answer) {
    return std::holds_alternative<Failure>(answer);
}

// The response object for a request's id.
Json ResponseFor(const Json& id, const Answer& answer);

// The code of a card core fault: the same number, the same meaning (no card, key refused, ...).
int CodeOfFault(cardkit::Fault fault);

// A block that failed after its retries: its fault's code, the card core's message (which names
// the block, the sector, the key type and what happened, never a key) and the block in data.
Failure FailureOf(const cardkit::BlockFailure& failure);

// A block as 32 hex digits; a trailer's key A and key B as '*' (12 each): no reply shows a key.
std::string MaskedBlockHex(const cardkit::Block& data, int block);

// A name a request gave (an encoder, a template, a method) as messages and the log show it: the
// name itself when it is a plain name, else "?" (QuotedName: 'name', else "of that name"), so no
// key text a client put in the wrong member is ever echoed.
std::string ShownName(std::string_view name);
std::string QuotedName(std::string_view name);

}  // namespace rfencd
