// SPDX-License-Identifier: MIT
// The lock of one serial port. Every port call takes it, and the uncontended lock and unlock
// are a single atomic instruction each; a contended lock sleeps in the kernel until the holder
// lets go. Three states: free, held, held with a thread waiting (only then does unlock wake one).
#pragma once

#include <atomic>

namespace rfenc::os::posix {

class PortMutex {
  public:
    void lock() {
        int expected = kFree;
        if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
            return;
        }
        // Taken while marked contended, so the holder's unlock wakes the next waiter too.
        while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
            state_.wait(kContended, std::memory_order_relaxed);
        }
    }

    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kContended) {
            state_.notify_one();
        }
    }

  private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kContended = 2;

    std::atomic<int> state_{kFree};
};

}  // namespace rfenc::os::posix
