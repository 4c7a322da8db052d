// SPDX-License-Identifier: MIT
#include "tools/rfencd/service/job_queue.h"

#include <algorithm>

namespace rfencd {

bool JobQueue::Push(Job& job) {
    if (Full()) {
        return false;
    }
    jobs_.push_back(std::move(job));
    return true;
}

std::optional<Job> JobQueue::PopFront() {
    if (jobs_.empty()) {
        return std::nullopt;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

std::vector<Job> JobQueue::TakeExpired(Clock::time_point now) {
    return TakeIf([now](const Job& job) { return job.deadline <= now; });
}

std::vector<Job> JobQueue::TakeFrom(std::uint64_t peerId) {
    return TakeIf([peerId](const Job& job) { return job.peerId == peerId; });
}

std::vector<Job> JobQueue::TakeAll() {
    return TakeIf([](const Job&) { return true; });
}

std::optional<Clock::time_point> JobQueue::EarliestDeadline() const {
    if (jobs_.empty()) {
        return std::nullopt;
    }
    return std::min_element(jobs_.begin(), jobs_.end(),
                            [](const Job& a, const Job& b) { return a.deadline < b.deadline; })
        ->deadline;
}

}  // namespace rfencd
