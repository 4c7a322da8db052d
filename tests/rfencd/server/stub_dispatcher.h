// SPDX-License-Identifier: MIT
// A Dispatcher for the server's tests: it answers a few methods the way the service may (at once,
// later from a thread of its own, never), sends notifications, and counts what reached it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/rfencd/core/rpc.h"

namespace rfencd::test {

class StubDispatcher final : public Dispatcher {
  public:
    ~StubDispatcher() override {
        for (std::thread& thread : threads_) {
            thread.join();
        }
        for (Reply& reply : held_) {
            reply(ErrorResponse(nullptr, code::kInternalError, "the test ended"));
        }
    }

    // echo: params back as the result. peer: what the service learns of the connection.
    // later: answers after params.ms from another thread. never: answers when the test ends.
    // notify: params.count notifications "tick" of params.size bytes, from another thread,
    // then the answer.
    void Call(const std::shared_ptr<Peer>& peer, Json request, Reply reply) override {
        calls_.fetch_add(1);
        const std::string method = request["method"];
        const Json id = request.contains("id") ? request["id"] : Json();
        const Json params = request.contains("params") ? request["params"] : Json::object();
        const auto answer = [notification = !request.contains("id"), id](Json result) {
            return notification ? Json() : ResultResponse(id, std::move(result));
        };
        const std::lock_guard lock(mutex_);
        if (method == "echo") {
            reply(answer(params));
        } else if (method == "peer") {
            reply(answer({{"id", peer->Id()},
                          {"lasting", peer->Lasting()},
                          {"origin", std::string(peer->Origin())}}));
        } else if (method == "later") {
            threads_.emplace_back([reply, answer, ms = params.value("ms", 10)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                reply(answer("late"));
            });
        } else if (method == "never") {
            held_.push_back(std::move(reply));
        } else if (method == "notify") {
            threads_.emplace_back([this, peer, reply, answer, count = params.value("count", 1),
                                   size = params.value("size", 0)] {
                for (int i = 0; i < count; ++i) {
                    peer->Notify(Notification(
                        "tick",
                        {{"n", i}, {"pad", std::string(static_cast<std::size_t>(size), 'x')}}));
                }
                notified_ = true;
                reply(answer({{"sent", count}}));
            });
        } else {
            reply(ErrorResponse(id, code::kMethodNotFound, "no such method"));
        }
    }

    void Closed(std::uint64_t peerId) override {
        const std::lock_guard lock(mutex_);
        closed_.push_back(peerId);
        closedChanged_.notify_all();
    }

    int Calls() const { return calls_.load(); }
    // Waits (bounded) until the Dispatcher has heard that `peerId` closed.
    bool WaitClosed(std::uint64_t peerId, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return closedChanged_.wait_for(lock, limit, [&] {
            return std::find(closed_.begin(), closed_.end(), peerId) != closed_.end();
        });
    }
    // Waits (bounded) until a "notify" request has sent all its notifications.
    bool WaitNotified(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!notified_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return notified_;
    }

  private:
    std::atomic<int> calls_{0};
    std::mutex mutex_;
    std::condition_variable closedChanged_;
    std::vector<std::uint64_t> closed_;
    std::vector<std::thread> threads_;
    std::vector<Reply> held_;
    std::atomic<bool> notified_{false};
};

}  // namespace rfencd::test
