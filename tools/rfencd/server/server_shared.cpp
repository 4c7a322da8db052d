// SPDX-License-Identifier: MIT
#include "tools/rfencd/server/server_shared.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace rfencd {

namespace {

// Connections past the limit that are still read and told "503 too many connections"; past
// these, a connection is closed at once.
constexpr std::size_t kRefusedConnections = 8;

}  // namespace

std::uint64_t NextConnectionId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool ServerShared::Admit(bool* overLimit) {
    const std::lock_guard lock(mutex_);
    if (open_ >= settings.maxConnections + kRefusedConnections) {
        return false;
    }
    *overLimit = open_ >= settings.maxConnections;
    ++open_;
    return true;
}

void ServerShared::Register(std::uint64_t id, std::weak_ptr<Connection> connection) {
    const std::lock_guard lock(mutex_);
    connections_[id] = std::move(connection);
}

void ServerShared::Release(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    connections_.erase(id);
    if (open_ > 0 && --open_ == 0) {
        allClosed_.notify_all();
    }
}

bool ServerShared::CloseAll(Milliseconds limit) {
    // Asked again every little while: a connection accepted just before the listeners closed
    // is asked too.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        std::vector<std::weak_ptr<Connection>> open;
        {
            const std::lock_guard lock(mutex_);
            if (open_ == 0) {
                return true;
            }
            for (const auto& [id, connection] : connections_) {
                open.push_back(connection);
            }
        }
        for (const auto& weak : open) {
            if (auto connection = weak.lock()) {
                Connection* target = connection.get();
                target->Shutdown(std::move(connection));
            }
        }
        std::unique_lock lock(mutex_);
        const auto next = std::min(deadline, std::chrono::steady_clock::now() + Milliseconds(100));
        if (allClosed_.wait_until(lock, next, [this] { return open_ == 0; })) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

}  // namespace rfencd
