// SPDX-License-Identifier: MIT
// What the server's connections share: the settings, the access rules, the Dispatcher, and the
// list of open connections the server counts and closes on its way out. Inside the server only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/core/settings.h"
#include "tools/rfencd/server/access.h"

namespace rfencd {

// One open connection, as the server sees it. Both calls come from any thread and hand their work
// to the connection's strand; each takes the caller's only reference to the connection along,
// so that the connection is never freed on a thread of the Dispatcher's.
class Connection {
  public:
    virtual ~Connection() = default;
    // Closes the connection soon (a WebSocket with 1001, going away).
    virtual void Shutdown(std::shared_ptr<Connection> self) = 0;
    // Sends a response (to the request `tag` names) or a notification (tag 0).
    virtual void Deliver(std::shared_ptr<Connection> self, Json message, std::uint64_t tag) = 0;
};

// Lets threads outside the server (the Dispatcher's) hand work to a connection while the server
// runs. Once the server has stopped, its io_context may be gone: the work is dropped.
class Gate {
  public:
    template <typename Work>
    void IfOpen(Work&& work) {
        const std::lock_guard lock(mutex_);
        if (open_) {
            work();
        }
    }
    void Close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }

  private:
    std::mutex mutex_;
    bool open_ = true;
};

struct ServerShared {
    ServerShared(ServerSettings serverSettings, AccessRules rules, Dispatcher& target,
                 std::string serviceVersion, std::function<Json()> serviceSummary)
        : settings(std::move(serverSettings)),
          access(std::move(rules)),
          dispatcher(target),
          version(std::move(serviceVersion)),
          summary(std::move(serviceSummary)) {}

    const ServerSettings settings;
    const AccessRules access;
    Dispatcher& dispatcher;
    const std::string version;
    const std::function<Json()> summary;

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // False once the server has stopped: a connection freed after that tells the Dispatcher
    // nothing, for it may be gone.
    std::atomic<bool> dispatcherReachable{true};

    // Counts a connection just accepted; false (and not counted) past the limit and the few
    // more that are let in to be told so.
    bool Admit(bool* overLimit);
    void Register(std::uint64_t id, std::weak_ptr<Connection> connection);
    // The connection is gone.
    void Release(std::uint64_t id);
    // Asks every connection to close and waits for them, at most `limit`; false when some are
    // still open then.
    bool CloseAll(Milliseconds limit);

  private:
    std::mutex mutex_;
    std::condition_variable allClosed_;
    std::size_t open_ = 0;  // admitted, registered or not yet
    std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
};

// A connection number, unique in this process and never reused.
std::uint64_t NextConnectionId();

}  // namespace rfencd
