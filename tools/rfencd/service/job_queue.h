// SPDX-License-Identifier: MIT
// The requests waiting for one encoder, in the order they came, each with the time it must have
// started by. Bounded: a full queue takes no more (the caller answers "busy"). Not locked itself:
// the worker's lock guards it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/service/params.h"

namespace rfencd {

using Clock = std::chrono::steady_clock;

struct MethodRow;

// A request on its way to an encoder, and how to answer it.
struct Job {
    std::uint64_t peerId = 0;
    bool lasting = false;
    const MethodRow* row = nullptr;
    std::shared_ptr<RequestParams> params;
    Json id;                    // the request's id (null for a notification)
    bool notification = false;  // answered with nothing
    Reply reply;
    Clock::time_point queued{};
    Clock::time_point deadline{};
};

class JobQueue {
  public:
    explicit JobQueue(std::size_t limit) : limit_(limit) {}

    std::size_t Size() const { return jobs_.size(); }
    bool Empty() const { return jobs_.empty(); }
    bool Full() const { return jobs_.size() >= limit_; }
    std::size_t Limit() const { return limit_; }

    // False (the job untouched) when the queue is full.
    bool Push(Job& job);
    std::optional<Job> PopFront();
    // The jobs whose deadline is at or before `now`, taken out.
    std::vector<Job> TakeExpired(Clock::time_point now);
    // The jobs of one connection, taken out.
    std::vector<Job> TakeFrom(std::uint64_t peerId);
    std::vector<Job> TakeAll();
    // The jobs `pred` holds true of, taken out (the others keep their order).
    template <typename Pred>
    std::vector<Job> TakeIf(Pred pred) {
        std::vector<Job> taken;
        std::deque<Job> kept;
        for (Job& job : jobs_) {
            if (pred(job)) {
                taken.push_back(std::move(job));
            } else {
                kept.push_back(std::move(job));
            }
        }
        jobs_ = std::move(kept);
        return taken;
    }
    std::optional<Clock::time_point> EarliestDeadline() const;

  private:
    std::size_t limit_;
    std::deque<Job> jobs_;
};

}  // namespace rfencd
