// SPDX-License-Identifier: MIT
// A request's params, read strictly: each method names the members it takes (a member it does not
// take is refused by name, so a typo never goes unnoticed), each member has one reader and one
// range. Messages name the member ("params.block") and never quote a value that may be a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardkit/card/geometry.h"
#include "tools/cardkit/library/card_library.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/service/answer.h"
#include "tools/rfencd/service/key_store.h"

namespace rfencd {

// The event names a client can subscribe to.
inline constexpr std::string_view kEventNames[] = {"card.placed", "card.removed", "encoder.lost",
                                                   "encoder.back", "lease.changed"};

struct RequestParams {
    RequestParams() = default;
    RequestParams(const RequestParams&) = delete;
    RequestParams& operator=(const RequestParams&) = delete;
    ~RequestParams();  // wipes the block data and every string of the params as they came

    Json raw = Json::object();                // the params as they came (wiped at the end)
    std::optional<std::string> encoder;       // "encoder"
    std::optional<Milliseconds> deadline;     // "deadlineMs"
    int block = -1;                           // "block"
    std::optional<cardkit::Block> data;       // "data"
    KeyChoice keys;                           // "key", "keys", "transportKey"
    std::optional<cardkit::KeyType> keyType;  // "keyType"
    const Json* templateValue = nullptr;      // "template" as an object (inside raw)
    std::string templateName;                 // "template" as a name
    bool force = false;                       // "force"
    int units = 10;                           // "units"
    std::int32_t number = 0;                  // "number"
    cardkit::LockCode lockCode{};             // "code"
    bool plain = false;                       // "plain"
    std::optional<Milliseconds> leaseTime;    // "ms"
    std::vector<std::string> events;          // "events"; empty: all of them
};

// What readers need to know of the service.
struct ParamLimits {
    Milliseconds maxDeadline;
    Milliseconds maxLease;
    bool allowInlineKeys;
};

// Reads `params` (absent: null; an object, else refused) into *out. `members` lists the members
// the method takes, a '!' after a name marking it required ("block! data! key keys force");
// "deadlineMs" is taken by every method.
std::optional<Failure> ReadParams(std::string_view methodName, std::string_view members,
                                  Json params, const ParamLimits& limits, RequestParams* out);

// The member names of a list, without the '!' ("block data key keys force").
std::vector<std::string> MemberNames(std::string_view members);

}  // namespace rfencd
