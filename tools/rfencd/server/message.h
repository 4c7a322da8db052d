// SPDX-License-Identifier: MIT
// Reading one JSON-RPC 2.0 message as it came off a WebSocket or out of a POST body: either a
// request the Dispatcher may see, or the error response JSON-RPC prescribes (-32700 for text that
// is no JSON, -32600 for JSON that is no request). Nothing here reaches the Dispatcher, and
// nothing throws.
#pragma once

#include <cstddef>
#include <string_view>

#include "tools/rfencd/core/rpc.h"

namespace rfencd {

// Deeper nesting than this is refused (-32600): no method takes it, and it only costs stack
// wherever a value is walked.
inline constexpr int kMaxMessageDepth = 32;

struct IncomingMessage {
    // A request in the shape Dispatcher::Call() promises; null when `error` is set.
    Json request;
    // The response to send instead; null when `request` is set.
    Json error;
    // The request has no "id": a notification, which gets no response.
    bool notification = false;

    bool ok() const { return error.is_null(); }
};

// Reads `text`. A JSON array (a batch) is refused with one -32600 response: send one request per
// message.
IncomingMessage ReadMessage(std::string_view text);

// The id a response to `message` carries: its "id" when that is a string, a number or null,
// else null.
Json ResponseId(const Json& message);

}  // namespace rfencd
