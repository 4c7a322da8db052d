// SPDX-License-Identifier: MIT
// The methods on the service itself, its encoders' states, leases and events.
#include <algorithm>

#include "tools/rfencd/service/encoder_worker.h"
#include "tools/rfencd/service/event_hub.h"
#include "tools/rfencd/service/key_store.h"
#include "tools/rfencd/service/method_table.h"
#include "tools/rfencd/service/templates.h"
#include "tools/rfencd/service/version.h"

namespace rfencd {

namespace {

// A lease that names no time.
constexpr Milliseconds kDefaultLease{10000};

}  // namespace

Answer ServiceInfo(CallContext& call, const RequestParams& /*params*/) {
    const ServiceSettings& settings = call.service.settings;
    Json encoders = Json::array();
    for (const auto& worker : call.service.workers) {
        encoders.push_back(worker->Name());
    }
    return Json{{"service", "rfencd"},
                {"version", ServiceVersion()},
                {"encoders", encoders},
                {"keys", call.service.keys.Names()},
                {"templates", TemplateNames(settings)},
                {"inlineKeys", settings.allowInlineKeys},
                {"limits",
                 {{"queueLimit", settings.queueLimit},
                  {"defaultDeadlineMs", settings.defaultDeadline.count()},
                  {"maxDeadlineMs", settings.maxDeadline.count()},
                  {"maxLeaseMs", settings.maxLease.count()},
                  {"cardPollMs", settings.cardPoll.count()},
                  {"retries", settings.retries}}}};
}

Answer ServiceStatus(CallContext& call, const RequestParams& /*params*/) {
    Json encoders = Json::array();
    for (const auto& worker : call.service.workers) {
        encoders.push_back(worker->Status());
    }
    return Json{{"encoders", encoders},
                {"subscribers", call.service.hub.Count()},
                {"connection", call.peerId}};
}

Answer ListEncoders(CallContext& call, const RequestParams& /*params*/) {
    Json encoders = Json::array();
    for (const auto& worker : call.service.workers) {
        const EncoderSettings& settings = worker->Settings();
        const bool serial = worker->Kind() == cardkit::LibraryKind::kCorvex;
        encoders.push_back({{"name", worker->Name()},
                            {"library", cardkit::LibraryName(worker->Kind())},
                            {"port", serial ? Json("COM" + std::to_string(settings.port)) : Json()},
                            {"link", serial ? "serial" : "usb"},
                            {"emulated", settings.emulate},
                            {"state", StateName(worker->State())}});
    }
    return Json{{"encoders", encoders}};
}

Answer OpenEncoder(CallContext& call, const RequestParams& /*params*/) {
    return call.worker->OpenNow();
}

Answer CloseEncoder(CallContext& call, const RequestParams& /*params*/) {
    return call.worker->CloseNow();
}

Answer AcquireLease(CallContext& call, const RequestParams& params) {
    const Milliseconds time =
        params.leaseTime.value_or(std::min(kDefaultLease, call.service.settings.maxLease));
    return call.worker->Acquire(call.peerId, time);
}

Answer ReleaseLease(CallContext& call, const RequestParams& /*params*/) {
    const bool released = call.worker->ReleaseLease(call.peerId);
    return Json{{"encoder", call.worker->Name()}, {"released", released}};
}

Answer Subscribe(CallContext& call, const RequestParams& params) {
    std::vector<std::string> events = params.events;
    call.service.hub.Subscribe(call.peer, events);
    if (events.empty()) {
        events.assign(std::begin(kEventNames), std::end(kEventNames));
    }
    if (std::find(events.begin(), events.end(), "card.placed") != events.end()) {
        for (const auto& worker : call.service.workers) {
            worker->Greet(call.peer);
        }
    }
    return Json{{"events", events}};
}

Answer Unsubscribe(CallContext& call, const RequestParams& /*params*/) {
    const bool was = call.service.hub.Subscribed(call.peerId);
    call.service.hub.Unsubscribe(call.peerId);
    return Json{{"unsubscribed", was}};
}

}  // namespace rfencd
