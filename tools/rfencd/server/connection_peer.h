// SPDX-License-Identifier: MIT
// The Peer the Dispatcher holds for one connection, and the Reply it answers one request with.
// Neither keeps the connection alive: a message for a connection that has gone, or for a server
// that has stopped, is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/rfencd/core/rpc.h"
#include "tools/rfencd/server/server_shared.h"

namespace rfencd {

// Hands `message` to the connection when it and the server are still there.
void DeliverTo(const std::weak_ptr<Connection>& connection, Gate& gate, Json message,
               std::uint64_t tag);

class ConnectionPeer final : public Peer {
  public:
    ConnectionPeer(std::uint64_t id, bool lasting, std::string origin,
                   std::weak_ptr<Connection> connection, std::shared_ptr<Gate> gate)
        : id_(id),
          lasting_(lasting),
          origin_(std::move(origin)),
          connection_(std::move(connection)),
          gate_(std::move(gate)) {}

    std::uint64_t Id() const override { return id_; }
    bool Lasting() const override { return lasting_; }
    std::string_view Origin() const override { return origin_; }
    // Only a WebSocket hears notifications.
    void Notify(Json notification) override {
        if (lasting_) {
            DeliverTo(connection_, *gate_, std::move(notification), 0);
        }
    }

    // The Reply to the request `tag` (not 0) names.
    Reply ReplyFor(std::uint64_t tag) const;

  private:
    const std::uint64_t id_;
    const bool lasting_;
    const std::string origin_;
    const std::weak_ptr<Connection> connection_;
    const std::shared_ptr<Gate> gate_;
};

}  // namespace rfencd
