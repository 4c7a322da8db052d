// SPDX-License-Identifier: MIT
// A client of the service as its server half is one: a Peer that keeps the notifications it is
// sent, and calls through the Dispatcher that wait (bounded) for their one reply.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/rfencd/core/log.h"
#include "tools/rfencd/core/rpc.h"

namespace rfencd_test {

using rfencd::Json;
using namespace std::chrono_literals;

class FakePeer : public rfencd::Peer {
  public:
    explicit FakePeer(bool lasting = true) : id_(++next_), lasting_(lasting) {}
    std::uint64_t Id() const override { return id_; }
    bool Lasting() const override { return lasting_; }
    std::string_view Origin() const override { return "http://127.0.0.1:7519"; }
    void Notify(Json notification) override {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(notification));
        }
        changed_.notify_all();
    }

    // The params of the first `method` notification not taken yet (within `timeout`).
    std::optional<Json> TakeEvent(const std::string& method,
                                  std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<Json> found;
        changed_.wait_for(lock, timeout, [&] {
            for (auto it = events_.begin(); it != events_.end(); ++it) {
                if ((*it)["method"] == method) {
                    found = (*it)["params"];
                    events_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<Json> Events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    static inline std::atomic<std::uint64_t> next_{0};
    std::uint64_t id_;
    bool lasting_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Json> events_;
};

// A request sent, its reply to come.
class Pending {
  public:
    // Every reply (there must be exactly one).
    void Got(Json response) {
        {
            const std::lock_guard lock(mutex_);
            if (response_) {
                ADD_FAILURE() << "a second reply: " << response.dump();
            }
            response_ = std::move(response);
        }
        changed_.notify_all();
    }
    // The reply, waiting at most `timeout` (a hang fails the test).
    Json Wait(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return response_.has_value(); })) {
            ADD_FAILURE() << "no reply within " << timeout.count() << " ms";
            return Json();
        }
        return *response_;
    }
    bool Done() const {
        const std::lock_guard lock(mutex_);
        return response_.has_value();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Json> response_;
};

inline Json Request(const std::string& method, Json params = Json::object(), Json id = 1) {
    Json request = {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}};
    if (!params.is_null()) {
        request["params"] = std::move(params);
    }
    return request;
}

inline std::shared_ptr<Pending> Send(rfencd::Dispatcher& service,
                                     const std::shared_ptr<FakePeer>& peer, Json request) {
    auto pending = std::make_shared<Pending>();
    service.Call(peer, std::move(request), [pending](Json response) { pending->Got(response); });
    return pending;
}

inline Json Call(rfencd::Dispatcher& service, const std::shared_ptr<FakePeer>& peer,
                 const std::string& method, Json params = Json::object()) {
    return Send(service, peer, Request(method, std::move(params)))->Wait();
}

// The error code of a response (0 for a result).
inline int CodeOf(const Json& response) {
    return response.contains("error") ? response["error"]["code"].get<int>() : 0;
}

// Every log line while it lives.
class LogCapture {
  public:
    LogCapture() {
        rfencd::SetLogMinimum(rfencd::LogLevel::kDebug);
        rfencd::SetLogSink([this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() {
        rfencd::SetLogSink({});
        rfencd::SetLogMinimum(rfencd::LogLevel::kInfo);
    }
    std::vector<std::string> Lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace rfencd_test
