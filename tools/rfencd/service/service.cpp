// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/service.h"

#include <algorithm>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/service/method_table.h"

namespace rfencd {

namespace {

Failure InvalidRequest(std::string message) {
    return Failure{code::kInvalidRequest, std::move(message)};
}

bool IsId(const Json& id) {
    return id.is_string() || id.is_number() || id.is_null();
}

}  // namespace

Service::Service(const ServiceSettings& settings, KeyStore keys)
    : settings_(settings),
      keys_(std::move(keys)),
      hub_([this] {
          for (const auto& worker : workers_) {
              worker->Wake();
          }
      }),
      parts_{settings_, keys_, hub_, workers_} {}

Service::~Service() {
    {
        const std::lock_guard lock(timeMutex_);
        timeStop_ = true;
    }
    timeWake_.notify_all();
    if (timekeeper_.joinable()) {
        timekeeper_.join();
    }
    for (const auto& worker : workers_) {
        worker->Stop();
    }
    workers_.clear();
    Log(LogLevel::kInfo, "service.stopped");
}

void Service::AddEncoder(const EncoderSettings& settings, std::unique_ptr<EncoderDevice> device) {
    workers_.push_back(std::make_unique<EncoderWorker>(settings, std::move(device), parts_,
                                                       [this] { KickTimekeeper(); }));
}

void Service::Run() {
    timekeeper_ = std::thread([this] { TimekeeperLoop(); });
    for (const auto& worker : workers_) {
        worker->Start();
    }
}

void Service::KickTimekeeper() {
    {
        const std::lock_guard lock(timeMutex_);
        timeKicked_ = true;
    }
    timeWake_.notify_all();
}

void Service::TimekeeperLoop() {
    std::unique_lock lock(timeMutex_);
    while (!timeStop_) {
        timeKicked_ = false;
        lock.unlock();
        auto next = Clock::time_point::max();
        const auto now = Clock::now();
        for (const auto& worker : workers_) {
            next = std::min(next, worker->ExpireDue(now));
        }
        lock.lock();
        const auto woken = [this] { return timeStop_ || timeKicked_; };
        if (next == Clock::time_point::max()) {
            timeWake_.wait(lock, woken);
        } else {
            timeWake_.wait_until(lock, next, woken);
        }
    }
}

EncoderWorker* Service::Resolve(const RequestParams& params, Failure* failure) const {
    std::string names;
    for (const auto& worker : workers_) {
        names += (names.empty() ? "" : ", ") + worker->Name();
        if (params.encoder && worker->Name() == *params.encoder) {
            return worker.get();
        }
    }
    if (workers_.empty()) {
        *failure = {code::kNoEncoder, "the service has no encoder configured"};
    } else if (params.encoder) {
        *failure = {code::kNoEncoder, "no encoder " + QuotedName(*params.encoder) +
                                          " (the service has " + names + ")"};
    } else if (workers_.size() == 1) {
        return workers_.front().get();
    } else {
        *failure = {code::kInvalidParams, "params.encoder is missing: name one of " + names};
    }
    return nullptr;
}

void Service::Handle(const std::shared_ptr<Peer>& peer, Json& request, const Json& id,
                     bool notification, Reply& reply, bool* handedOver) {
    const auto started = Clock::now();
    const std::string& method = request["method"].get_ref<const std::string&>();
    const auto answer = [&](const Answer& result) {
        *handedOver = true;
        const Failure* failure = std::get_if<Failure>(&result);
        Log(failure != nullptr ? LogLevel::kInfo : LogLevel::kDebug, "request",
            {{"connection", peer->Id()},
             {"method", ShownName(method)},
             {"result", failure != nullptr ? CodeName(failure->code) : "ok"}});
        reply(notification ? Json() : ResponseFor(id, result));
    };
    const MethodRow* row = FindMethod(method);
    if (row == nullptr) {
        return answer(Failure{
            code::kMethodNotFound,
            "no method " + QuotedName(method) + " (the methods are named in docs/service.md)"});
    }
    if (row->lastingOnly && !peer->Lasting()) {
        return answer(Failure{code::kNotAllowed,
                              std::string(row->name) +
                                  " needs a WebSocket connection (/v1/ws): a one-shot POST ends "
                                  "with its answer"});
    }
    auto params = std::make_shared<RequestParams>();
    Json given = request.contains("params") ? std::move(request["params"]) : Json();
    const ParamLimits limits{settings_.maxDeadline, settings_.maxLease, settings_.allowInlineKeys};
    if (auto failure = ReadParams(row->name, row->params, std::move(given), limits, params.get())) {
        return answer(*failure);
    }
    EncoderWorker* worker = nullptr;
    const std::vector<std::string> members = MemberNames(row->params);
    const bool namesEncoder = row->runs != Runs::kAtOnce ||
                              std::find(members.begin(), members.end(), "encoder") != members.end();
    if (namesEncoder) {
        Failure failure;
        worker = Resolve(*params, &failure);
        if (worker == nullptr) {
            return answer(failure);
        }
    }
    if (row->runs == Runs::kAtOnce) {
        CallContext call{parts_, peer->Id(), peer->Lasting(), peer, worker, nullptr};
        return answer(row->handler(call, *params));
    }
    Job job;
    job.peerId = peer->Id();
    job.lasting = peer->Lasting();
    job.row = row;
    job.params = std::move(params);
    job.id = id;
    job.notification = notification;
    job.reply = std::move(reply);
    job.queued = started;
    job.deadline = started + job.params->deadline.value_or(settings_.defaultDeadline);
    *handedOver = true;
    worker->Submit(std::move(job));
}

void Service::Call(const std::shared_ptr<Peer>& peer, Json request, Reply reply) {
    bool handedOver = false;
    Json id = nullptr;
    try {
        std::optional<Failure> invalid;
        if (!request.is_object()) {
            invalid = InvalidRequest("a request is a JSON object");
        } else {
            if (request.contains("id")) {
                id = IsId(request["id"]) ? request["id"] : Json();
            }
            if (request.contains("id") && !IsId(request["id"])) {
                invalid = InvalidRequest("the id must be a string, a number or null");
            } else if (!request.contains("jsonrpc") || request["jsonrpc"] != "2.0") {
                invalid = InvalidRequest("jsonrpc must be \"2.0\"");
            } else if (!request.contains("method") || !request["method"].is_string()) {
                invalid = InvalidRequest("method must be a string");
            } else if (request.contains("params") && !request["params"].is_object() &&
                       !request["params"].is_array()) {
                invalid = InvalidRequest("params must be an object");
            }
        }
        if (invalid) {
            handedOver = true;
            Log(LogLevel::kInfo, "request",
                {{"connection", peer->Id()}, {"result", "invalid_request"}});
            reply(ResponseFor(id, *invalid));
            return;
        }
        const bool notification = !request.contains("id");
        Handle(peer, request, id, notification, reply, &handedOver);
    } catch (const std::exception&) {
        if (!handedOver) {
            handedOver = true;
            reply(ResponseFor(id,
                              Failure{code::kInternalError, "the service failed on this request"}));
        }
    }
}

void Service::Closed(std::uint64_t peerId) {
    hub_.Unsubscribe(peerId);
    for (const auto& worker : workers_) {
        worker->PeerClosed(peerId);
    }
}

Json Service::Summary() const {
    Json encoders = Json::array();
    for (const auto& worker : workers_) {
        encoders.push_back(
            {{"name", worker->Name()}, {"library", cardkit::LibraryName(worker->Kind())}});
    }
    return Json{{"encoders", encoders}};
}

}  // namespace rfencd
