// SPDX-License-Identifier: MIT
// A mutex that serves waiting threads in the order they came (a ticket lock).
//
// std::mutex promises no order: a thread that unlocks and locks again at once usually wins, so
// under load one caller can wait for many turns of the others (a short call, or the close, behind
// a stream of failing exchanges). Here each locker draws a ticket and waits until it is served;
// the wait of a caller is bounded by the turns of the callers that came before it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rfenc {

class FairMutex {
  public:
    FairMutex() = default;
    FairMutex(const FairMutex&) = delete;
    FairMutex& operator=(const FairMutex&) = delete;

    void lock() {
        std::unique_lock guard(state_);
        const std::uint64_t ticket = nextTicket_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(state_);
            ++serving_;
        }
        // Every waiter checks whether its ticket is up; only the next one goes on.
        turn_.notify_all();
    }

    // How many lockers have drawn a ticket so far, the one being served included (for tests,
    // which line threads up in a known order).
    std::uint64_t TicketsDrawn() {
        std::lock_guard guard(state_);
        return nextTicket_;
    }

  private:
    std::mutex state_;
    std::condition_variable turn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace rfenc
