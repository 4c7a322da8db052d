// SPDX-License-Identifier: MIT
#include "platform/fair_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits (bounded, to catch a hang) until `count` lockers have drawn a ticket.
bool TicketsReach(rfenc::FairMutex& mutex, std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (mutex.TicketsDrawn() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(FairMutex, WaitersAreServedInTheOrderTheyCame) {
    rfenc::FairMutex mutex;
    std::vector<int> served;  // guarded by `mutex`
    std::vector<std::thread> threads;
    mutex.lock();
    constexpr int kWaiters = 8;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            const std::lock_guard guard(mutex);
            served.push_back(i);
        });
        ASSERT_TRUE(TicketsReach(mutex, static_cast<std::uint64_t>(i) + 2)) << "waiter " << i;
    }
    mutex.unlock();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(FairMutex, AHolderThatLocksAgainAtOnceGoesBehindTheWaiter) {
    rfenc::FairMutex mutex;
    std::vector<char> order;  // guarded by `mutex`
    mutex.lock();
    std::thread waiter([&] {
        const std::lock_guard guard(mutex);
        order.push_back('w');
    });
    ASSERT_TRUE(TicketsReach(mutex, 2));
    // The holder lets go and takes the lock again at once, as a stream of exchanges does.
    mutex.unlock();
    mutex.lock();
    order.push_back('h');
    mutex.unlock();
    waiter.join();
    EXPECT_EQ(order, (std::vector<char>{'w', 'h'}));
}

}  // namespace
