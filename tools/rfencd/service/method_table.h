// SPDX-License-Identifier: MIT
// The service's methods, one row each (as git's and proxmark3's command tables): its name, the
// params it takes, how it runs, its handler and the summary docs/service.md gives. Dispatch,
// params checking, the lease rule and the log follow from the row.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/service/answer.h"
#include "tools/rfencd/service/params.h"

namespace rfencd {

class EncoderWorker;
class KeyStore;
class EventHub;
class WatchedLibrary;
struct ServiceSettings;

enum class Runs {
    // Answered at once on the caller's thread; touches no library.
    kAtOnce,
    // Queued on the encoder's worker and run in turn; needs the encoder open; refused while
    // another connection holds the encoder's lease.
    kInTurn,
    // As kInTurn, on an encoder in any state (opening and closing it).
    kInTurnAnyState,
};

// What the service gives a handler.
struct ServiceParts {
    const ServiceSettings& settings;
    const KeyStore& keys;
    EventHub& hub;
    const std::vector<std::unique_ptr<EncoderWorker>>& workers;
};

struct CallContext {
    ServiceParts& service;
    std::uint64_t peerId = 0;
    bool lasting = false;
    std::shared_ptr<Peer> peer;         // kAtOnce only
    EncoderWorker* worker = nullptr;    // the encoder the request names (kInTurn*: always)
    WatchedLibrary* library = nullptr;  // kInTurn on an open encoder
};

using Handler = Answer (*)(CallContext& call, const RequestParams& params);

struct MethodRow {
    std::string_view name;
    std::string_view params;  // the members it takes, '!' after a required one
    Runs runs;
    bool writesCard;   // may change the card: an answer lost during it is "outcome unknown"
    bool lastingOnly;  // leases and events: a WebSocket connection only
    Handler handler;
    std::string_view summary;
};

const std::vector<MethodRow>& MethodTable();
const MethodRow* FindMethod(std::string_view name);

// The handlers, by family (service_methods.cpp, card_methods.cpp, card_runs.cpp,
// device_methods.cpp).
Answer ServiceInfo(CallContext& call, const RequestParams& params);
Answer ServiceStatus(CallContext& call, const RequestParams& params);
Answer ListEncoders(CallContext& call, const RequestParams& params);
Answer OpenEncoder(CallContext& call, const RequestParams& params);
Answer CloseEncoder(CallContext& call, const RequestParams& params);
Answer AcquireLease(CallContext& call, const RequestParams& params);
Answer ReleaseLease(CallContext& call, const RequestParams& params);
Answer Subscribe(CallContext& call, const RequestParams& params);
Answer Unsubscribe(CallContext& call, const RequestParams& params);
Answer DetectCard(CallContext& call, const RequestParams& params);
Answer ReadBlock(CallContext& call, const RequestParams& params);
Answer WriteBlock(CallContext& call, const RequestParams& params);
Answer DumpCard(CallContext& call, const RequestParams& params);
Answer IssueCard(CallContext& call, const RequestParams& params);
Answer FormatCard(CallContext& call, const RequestParams& params);
Answer LockCode(CallContext& call, const RequestParams& params);
Answer Beep(CallContext& call, const RequestParams& params);
Answer Display(CallContext& call, const RequestParams& params);
Answer SetClock(CallContext& call, const RequestParams& params);

}  // namespace rfencd
